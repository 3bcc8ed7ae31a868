/*
 * Shares a fixed number of permits among threads, with one mutex guarding the free count, the
 * queue and the state of each waiter. A caller that finds no permit puts the address of a Waiter
 * on its own stack into the queue and sleeps on the shared condition variable. Whoever grants or
 * rejects a waiter also takes it off the queue, so a waiter removes itself only when it is
 * canceled. Destroying a Permit runs Release, which hands the freed permit straight to a waiter if
 * there is one.
 */
#include "platform/http/ConcurrencyLimiter.h"

#include "platform/http/HttpHandler.h"

#include <stdexcept>
#include <string>

namespace kelvane::http {

std::shared_ptr<ConcurrencyLimiter> ConcurrencyLimiter::Create(const ConcurrencyLimiterOptions& options) {
    if (options.PermitLimit < 1)
        throw std::invalid_argument("The concurrency limiter's PermitLimit must be at least 1, not " +
                                    std::to_string(options.PermitLimit) + ".");
    if (options.QueueLimit < 0)
        throw std::invalid_argument("The concurrency limiter's QueueLimit must be 0 or more, not " +
                                    std::to_string(options.QueueLimit) + ".");
    if (options.Order != QueueProcessingOrder::OldestFirst &&
        options.Order != QueueProcessingOrder::NewestFirst)
        throw std::invalid_argument("The concurrency limiter's QueueProcessingOrder " +
                                    std::to_string(static_cast<int>(options.Order)) + " is not defined.");
    return std::shared_ptr<ConcurrencyLimiter>(new ConcurrencyLimiter(options));
}

std::unique_ptr<ConcurrencyLimiter::Permit> ConcurrencyLimiter::Acquire(std::stop_token cancel) {
    std::unique_lock lock(mutex_);
    if (cancel.stop_requested())
        throw HttpRequestError(HttpErrorKind::Canceled, "The request was canceled before it was sent.");
    if (available_ > 0 && queue_.empty()) {
        --available_;
        return std::make_unique<Permit>(shared_from_this());
    }
    if (options_.QueueLimit == 0) return nullptr;
    // With NewestFirst, a limit of 2 and waiters A and B, newcomer C rejects A and leaves B, C;
    // the next Release then grants C.
    if (static_cast<int>(queue_.size()) >= options_.QueueLimit) {
        if (options_.Order == QueueProcessingOrder::OldestFirst) return nullptr;
        // Newest first: the longest waiter gives way to the newcomer.
        queue_.front()->Value = Waiter::State::Rejected;
        queue_.pop_front();
        changed_.notify_all();
    }
    Waiter self;
    // The iterator stays valid while other entries come and go, because the queue is a linked
    // list.
    auto place = queue_.insert(queue_.end(), &self);
    // Returns on a settled state or on a stop request. A grant that arrives together with the stop
    // still counts, so its permit is not lost.
    changed_.wait(lock, cancel, [&] { return self.Value != Waiter::State::Waiting; });
    switch (self.Value) {
        case Waiter::State::Granted:
            return std::make_unique<Permit>(shared_from_this());
        case Waiter::State::Rejected:
            return nullptr;
        case Waiter::State::Waiting:
            break;
    }
    // Still Waiting means that nobody has popped this entry. It must go before the lock is
    // released, or the queue would keep a pointer to a dead stack variable.
    queue_.erase(place);
    throw HttpRequestError(HttpErrorKind::Canceled, "The request was canceled while it waited for a permit.");
}

void ConcurrencyLimiter::Release() {
    std::lock_guard lock(mutex_);
    ++available_;
    while (available_ > 0 && !queue_.empty()) {
        Waiter* next;
        if (options_.Order == QueueProcessingOrder::OldestFirst) {
            next = queue_.front();
            queue_.pop_front();
        } else {
            next = queue_.back();
            queue_.pop_back();
        }
        next->Value = Waiter::State::Granted;
        --available_;
    }
    // Wakes all, since the waiters share one condition variable and a single wake-up could reach
    // one whose state has not changed.
    changed_.notify_all();
}

int ConcurrencyLimiter::AvailablePermits() const {
    std::lock_guard lock(mutex_);
    return available_;
}

int ConcurrencyLimiter::QueuedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size());
}

}  // namespace kelvane::http

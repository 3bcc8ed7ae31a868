#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kelvane::http {

// Which waiting request gets the next free permit.
enum class QueueProcessingOrder {
    OldestFirst = 0,
    NewestFirst = 1,
};

struct ConcurrencyLimiterOptions {
    int PermitLimit = 1000;  // requests in flight at once; at least 1
    int QueueLimit = 0;      // requests allowed to wait; 0 or more
    QueueProcessingOrder Order = QueueProcessingOrder::OldestFirst;
};

// Admits at most PermitLimit holders at once; up to QueueLimit more wait in line. When the queue is
// full, OldestFirst turns the newcomer away, NewestFirst turns away the oldest waiter and queues the
// newcomer. Shared by threads.
class ConcurrencyLimiter : public std::enable_shared_from_this<ConcurrencyLimiter> {
  public:
    // Raises std::invalid_argument for a limit below 1, a negative queue or an unknown order.
    static std::shared_ptr<ConcurrencyLimiter> Create(const ConcurrencyLimiterOptions& options);

    // Held while the request is in flight; destroying it frees the permit.
    class Permit {
      public:
        explicit Permit(std::shared_ptr<ConcurrencyLimiter> owner) : owner_(std::move(owner)) {}
        ~Permit() { owner_->Release(); }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;

      private:
        std::shared_ptr<ConcurrencyLimiter> owner_;
    };

    // A permit, waiting in the queue as needed; nullptr when turned away. Raises HttpRequestError
    // (Canceled) when cancel is triggered first.
    std::unique_ptr<Permit> Acquire(std::stop_token cancel);

    int AvailablePermits() const;
    int QueuedCount() const;

  private:
    explicit ConcurrencyLimiter(const ConcurrencyLimiterOptions& options)
        : options_(options), available_(options.PermitLimit) {}
    struct Waiter {
        enum class State { Waiting, Granted, Rejected } Value = State::Waiting;
    };
    void Release();

    const ConcurrencyLimiterOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    int available_;
    std::list<Waiter*> queue_;  // oldest first
};

}  // namespace kelvane::http

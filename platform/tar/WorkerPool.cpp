/*
 * Worker threads loop in Run, taking work from queue_ under mutex_ and sleeping on wake_ until
 * Post or a stop wakes them.
 */
#include "platform/tar/WorkerPool.h"

#include <algorithm>

namespace kelvane::tar {

WorkerPool::WorkerPool(int threads) {
    threads_.reserve(static_cast<std::size_t>(std::max(threads, 1)));
    try {
        for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { Run(); });
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // No destructor runs for a half-built pool, and destroying a joinable thread ends the
        // program.
        for (auto& thread : threads_) thread.join();
        throw;
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void WorkerPool::Run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // After the wait, an empty queue means stopping_ is set, so queued work is drained
            // first.
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, so work can itself call Post.
        work();
    }
}

}  // namespace kelvane::tar

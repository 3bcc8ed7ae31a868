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

std::future<void> WorkerPool::Post(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    auto finished = task.get_future();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return finished;
}

void WorkerPool::Run() {
    for (;;) {
        std::packaged_task<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

}  // namespace kelvane::tar

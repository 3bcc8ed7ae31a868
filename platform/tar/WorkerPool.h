#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvane::tar {

// A fixed set of threads that run posted work in the order it was posted.
class WorkerPool {
  public:
    // Starts threads (at least 1) at once.
    explicit WorkerPool(int threads);
    // Runs what is still queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Size() const { return static_cast<int>(threads_.size()); }
    // The future is ready once the work has run; an error escaping the work is carried there, so
    // that the thread waiting for it gets it instead of the process ending.
    [[nodiscard]] std::future<void> Post(std::function<void()> work);

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kelvane::tar

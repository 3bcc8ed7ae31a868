#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "HandlerLifetime.h"
#include "hosting/VornAppService.h"

namespace kelvane::hosting {
namespace {

// A raise that took the service's handler just before the service stopped calls it after the service
// is gone: the entry still reaches the service's logger, and nothing of the service is touched.
TEST(HandlerLifetime, AHandlerTakenBeforeStopRunsAfterTheServiceIsGone) {
    VornAppService::SetDefaults();
    Logged logged;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
    // Runs ahead of the service's handler, and holds the raise there.
    auto gate = std::make_shared<const std::function<void(const std::exception_ptr&)>>(
        [&](const std::exception_ptr&) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
    UnobservedTaskErrorEvent().Add(gate);
    auto service = logged.MakeService(std::make_shared<FakeRegistry>());
    service->StartAsync({});
    std::thread task([] { ReportUnobservedTaskError(std::make_exception_ptr(std::runtime_error("late"))); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    service->StopAsync({});
    service.reset();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    task.join();
    UnobservedTaskErrorEvent().Remove(gate);
    EXPECT_EQ(logged.Count("LogUnobservedTaskException"), 1u);
}

}  // namespace
}  // namespace kelvane::hosting

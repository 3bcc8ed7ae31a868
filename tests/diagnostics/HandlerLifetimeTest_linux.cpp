#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "HandlerLifetime.h"
#include "platform/apphost/Errors.h"

namespace kelvane::hosting {
namespace {

// Standard error goes nowhere for a while: what the console handlers write during a race is noise.
class QuietStandardError {
  public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        int sink = ::open("/dev/null", O_WRONLY);
        ::dup2(sink, STDERR_FILENO);
        ::close(sink);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_ = -1;
};

// Stop, and the service going away, while background tasks of the registry keep raising errors.
TEST(HandlerLifetime, StopAndTeardownRaceWithRaisingTasks) {
    VornAppService::SetDefaults();
    QuietStandardError quiet;
    for (int round = 0; round < 200; ++round) {
        Logged logged;
        auto registry = std::make_shared<FireAndForgetHost>(logged.memory->CreateLogger("registry"));
        auto service = logged.MakeService(registry);
        service->StartAsync({});
        std::atomic<bool> stopRaising{false};
        std::atomic<int> started{0};
        for (int i = 0; i < 4; ++i) {
            registry->Run([&] {
                auto error = std::make_exception_ptr(std::runtime_error("x"));
                ++started;
                while (!stopRaising) ReportUnobservedTaskError(error);
            });
        }
        while (started < 4) std::this_thread::yield();
        // A wait that ends at once: the tasks go on raising while the handlers are put back and the
        // service goes away.
        std::stop_source cancelled;
        cancelled.request_stop();
        EXPECT_THROW(service->StopAsync(cancelled.get_token()), apphost::OperationCanceledError);
        service.reset();
        stopRaising = true;
        registry->DisposeAsync();
        EXPECT_EQ(registry->Count(), 0u);
    }
}

}  // namespace
}  // namespace kelvane::hosting

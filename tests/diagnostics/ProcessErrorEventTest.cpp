#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hosting/VornAppService.h"

namespace kelvane::hosting {
namespace {

ProcessErrorEvent::Handler Recorder(std::vector<std::string>& seen, std::string name, bool fail = false) {
    return std::make_shared<const std::function<void(const std::exception_ptr&)>>(
        [&seen, name, fail](const std::exception_ptr&) {
            seen.push_back(name);
            if (fail) throw std::runtime_error("handler failed");
        });
}

TEST(ProcessErrorEvent, RemovesTheHandlerObjectItWasGiven) {
    ProcessErrorEvent event;
    std::vector<std::string> seen;
    auto a = Recorder(seen, "a", /*fail=*/true);
    auto b = Recorder(seen, "b");
    auto lookalike = Recorder(seen, "b");
    event.Add(a);
    event.Add(b);
    event.Remove(lookalike);  // an equal-looking handler is another object
    event.Raise(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));  // a's failure does not stop b

    seen.clear();
    event.Remove(a);
    EXPECT_FALSE(event.Contains(a));
    EXPECT_TRUE(event.Contains(b));
    event.Raise(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"b"}));
}

TEST(VornAppService, NormalizationWorks) {
    EXPECT_TRUE(VornAppService::CanNormalize());
}

}  // namespace
}  // namespace kelvane::hosting

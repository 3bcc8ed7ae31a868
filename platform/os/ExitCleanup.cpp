#include "platform/os/ExitCleanup.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <vector>

namespace kelvane::os {
namespace {

// Never destroyed: EndProcess may run while another thread still registers.
struct Registry {
    std::timed_mutex mutex;
    std::vector<std::filesystem::path> paths;
};

Registry& Paths() {
    static auto* registry = new Registry();
    return *registry;
}

}  // namespace

void RemoveAtExit(const std::filesystem::path& path) {
    auto& registry = Paths();
    std::lock_guard lock(registry.mutex);
    registry.paths.push_back(path);
}

void KeepAtExit(const std::filesystem::path& path) {
    auto& registry = Paths();
    std::lock_guard lock(registry.mutex);
    auto found = std::find(registry.paths.begin(), registry.paths.end(), path);
    if (found != registry.paths.end()) registry.paths.erase(found);
}

void RunExitCleanup() noexcept {
    auto& registry = Paths();
    // A thread that holds the lock only ever does so briefly; one that cannot let go is not waited for.
    std::unique_lock lock(registry.mutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(500))) return;
    for (const auto& path : registry.paths) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    registry.paths.clear();
}

}  // namespace kelvane::os

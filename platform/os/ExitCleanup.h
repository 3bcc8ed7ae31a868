#pragma once

#include <filesystem>

namespace kelvane::os {

// Paths that go when the process ends through EndProcess. That way out runs no destructor, and
// work abandoned after its grace may still be blocked holding them: what it wrote is removed all
// the same.
void RemoveAtExit(const std::filesystem::path& path);
// The path is no longer to be removed (it was removed, or it became the run's result).
void KeepAtExit(const std::filesystem::path& path);
// Removes every path still registered, with everything below it; errors are ignored.
void RunExitCleanup() noexcept;

}  // namespace kelvane::os

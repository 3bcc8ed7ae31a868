#pragma once

#include <cstdlib>
#include <memory>

namespace kelvane::os {

// Owns what a C library hands out and gives it back with that library's own function, also when an
// error leaves the scope early.
template <auto Release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* handle) const noexcept {
        if (handle != nullptr) Release(handle);
    }
};

template <typename T, auto Release>
using CHandle = std::unique_ptr<T, ReleaseWith<Release>>;

// Memory a C library allocated with malloc for its caller to free.
struct FreeMemory {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

template <typename T>
using CMemory = std::unique_ptr<T, FreeMemory>;

}  // namespace kelvane::os

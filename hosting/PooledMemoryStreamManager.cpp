/*
 * Reuses byte buffers through a mutex-guarded free list, last returned first, and allocates
 * outside the lock when the list is empty.
 */
#include "hosting/PooledMemoryStreamManager.h"

namespace kelvane::hosting {

std::unique_ptr<PooledMemoryStreamManager::Buffer> PooledMemoryStreamManager::GetBuffer() {
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            auto buffer = std::move(free_.back());
            free_.pop_back();
            return buffer;
        }
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->reserve(BlockSize);
    return buffer;
}

void PooledMemoryStreamManager::ReturnBuffer(std::unique_ptr<Buffer> buffer) {
    // Capacity counts here, not size, because clear keeps the memory.
    if (!buffer || buffer->capacity() > MaximumBufferSize) return;
    buffer->clear();
    std::lock_guard lock(mutex_);
    if (free_.size() < MaximumFreeBuffers) free_.push_back(std::move(buffer));
}

}  // namespace kelvane::hosting

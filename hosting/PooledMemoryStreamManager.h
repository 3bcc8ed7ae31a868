#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvane::hosting {

// Hands out reusable byte buffers of at least BlockSize bytes, so that streams built in memory do not
// allocate afresh each time. Buffers that grew beyond MaximumBufferSize are not kept.
class PooledMemoryStreamManager {
  public:
    using Buffer = std::vector<std::byte>;
    std::size_t BlockSize = 128 * 1024;
    std::size_t MaximumBufferSize = 1024 * 1024;
    std::size_t MaximumFreeBuffers = 16;

    std::unique_ptr<Buffer> GetBuffer();
    void ReturnBuffer(std::unique_ptr<Buffer> buffer);

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Buffer>> free_;
};

}  // namespace kelvane::hosting

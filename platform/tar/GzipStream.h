#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "platform/tar/ByteStream.h"

namespace kelvane::tar {

// Deflates into a gzip stream (RFC 1952): default level, 15-bit window, memory level 8, default strategy.
class GzipWriter : public ByteSink {
  public:
    explicit GzipWriter(ByteSink& target);
    ~GzipWriter() override;
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    void Write(const void* data, std::size_t size) override;
    // Writes the gzip trailer; the target stays open.
    void Close() override;

  private:
    void Deflate(int flush);

    struct State;
    std::unique_ptr<State> state_;
    ByteSink& target_;
    std::vector<unsigned char> out_;
    bool closed_ = false;
};

class WorkerPool;

// Writes the same kind of gzip stream as GzipWriter, deflating blocks of the input on a pool's
// workers: each block is deflated with the 32 KiB of input before it as its dictionary and ended on
// a byte boundary, and the blocks are written in order as one member with one CRC and one length.
// The bytes written do not depend on the number of workers. Errors of a block, raised on a worker,
// are raised again by the Write or Close that writes out that block.
class ParallelGzipWriter : public ByteSink {
  public:
    static constexpr std::size_t kDefaultBlockSize = 256 * 1024;

    ParallelGzipWriter(ByteSink& target, WorkerPool& pool, std::size_t blockSize = kDefaultBlockSize);
    // Blocks still queued are dropped; those on a worker finish there, unseen.
    ~ParallelGzipWriter() override;
    ParallelGzipWriter(const ParallelGzipWriter&) = delete;
    ParallelGzipWriter& operator=(const ParallelGzipWriter&) = delete;

    void Write(const void* data, std::size_t size) override;
    // Writes the last blocks and the gzip trailer; the target stays open.
    void Close() override;

  private:
    struct Block;
    struct Shared;
    struct InFlight {
        std::shared_ptr<Block> block;
        std::future<void> deflated;  // carries the worker's error
    };
    static void DeflateBlock(Shared& shared, Block& block);
    void Submit(bool last);
    // Writes finished blocks in order; waits for them until no more than `inFlight` are left.
    void WriteFinished(std::size_t inFlight);

    ByteSink& target_;
    WorkerPool& pool_;
    std::size_t blockSize_;
    std::size_t maxInFlight_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Block> filling_;
    std::deque<InFlight> inFlight_;
    std::vector<std::shared_ptr<Block>> spare_;
    unsigned long crc_ = 0;
    std::uint64_t length_ = 0;
    bool headerWritten_ = false;
    bool closed_ = false;
};

// Inflates a gzip stream, members written one after another included. Raises DataError on input
// that is not gzip or ends early.
class GzipReader : public ByteSource {
  public:
    explicit GzipReader(ByteSource& source);
    ~GzipReader() override;
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    std::size_t Read(void* buffer, std::size_t size) override;

  private:
    bool Refill();
    void EnsureInput(std::size_t count);

    struct State;
    std::unique_ptr<State> state_;
    ByteSource& source_;
    std::vector<unsigned char> in_;
    bool sourceDone_ = false;
    bool finished_ = false;
};

}  // namespace kelvane::tar

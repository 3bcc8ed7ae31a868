#pragma once

#include <cstddef>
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

#include "platform/tar/GzipStream.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace kelvane::tar {
namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr int kGzipWindowBits = 15 + 16;  // 15-bit window, gzip wrapper
constexpr int kMemoryLevel = 8;
// zlib counts in 32-bit units; larger writes are fed in parts.
constexpr std::size_t kMaxFeed = 1u << 30;

std::string ZlibMessage(const z_stream& z, int rc) {
    if (z.msg != nullptr) return z.msg;
    return "zlib error " + std::to_string(rc);
}

}  // namespace

struct GzipWriter::State {
    z_stream z{};
};

GzipWriter::GzipWriter(ByteSink& target) : state_(std::make_unique<State>()), target_(target), out_(kChunk) {
    int rc = deflateInit2(&state_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                          Z_DEFAULT_STRATEGY);
    if (rc != Z_OK)
        throw std::runtime_error("Unable to start gzip compression: " + ZlibMessage(state_->z, rc));
}

GzipWriter::~GzipWriter() {
    deflateEnd(&state_->z);
}

void GzipWriter::Deflate(int flush) {
    auto& z = state_->z;
    for (;;) {
        z.next_out = out_.data();
        z.avail_out = static_cast<uInt>(out_.size());
        int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip compression failed: " + ZlibMessage(z, rc));
        std::size_t produced = out_.size() - z.avail_out;
        if (produced > 0) target_.Write(out_.data(), produced);
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
    }
}

void GzipWriter::Write(const void* data, std::size_t size) {
    if (closed_) throw std::logic_error("gzip stream already closed");
    auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        std::size_t part = std::min(size, kMaxFeed);
        state_->z.next_in = const_cast<unsigned char*>(bytes);
        state_->z.avail_in = static_cast<uInt>(part);
        Deflate(Z_NO_FLUSH);
        bytes += part;
        size -= part;
    }
}

void GzipWriter::Close() {
    if (closed_) return;
    state_->z.next_in = nullptr;
    state_->z.avail_in = 0;
    Deflate(Z_FINISH);
    closed_ = true;
}

struct GzipReader::State {
    z_stream z{};
};

GzipReader::GzipReader(ByteSource& source) : state_(std::make_unique<State>()), source_(source), in_(kChunk) {
    int rc = inflateInit2(&state_->z, kGzipWindowBits);
    if (rc != Z_OK)
        throw std::runtime_error("Unable to start gzip decompression: " + ZlibMessage(state_->z, rc));
}

GzipReader::~GzipReader() {
    inflateEnd(&state_->z);
}

bool GzipReader::Refill() {
    if (sourceDone_) return false;
    std::size_t got = source_.Read(in_.data(), in_.size());
    if (got == 0) {
        sourceDone_ = true;
        return false;
    }
    state_->z.next_in = in_.data();
    state_->z.avail_in = static_cast<uInt>(got);
    return true;
}

void GzipReader::EnsureInput(std::size_t count) {
    auto& z = state_->z;
    while (z.avail_in < count && !sourceDone_) {
        std::size_t kept = z.avail_in;
        std::copy_n(z.next_in, kept, in_.data());
        std::size_t got = source_.Read(in_.data() + kept, in_.size() - kept);
        if (got == 0) sourceDone_ = true;
        z.next_in = in_.data();
        z.avail_in = static_cast<uInt>(kept + got);
    }
}

std::size_t GzipReader::Read(void* buffer, std::size_t size) {
    auto& z = state_->z;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t produced = 0;
    size = std::min(size, kMaxFeed);
    while (produced == 0 && size > 0 && !finished_) {
        if (z.avail_in == 0 && !Refill()) throw DataError("Unexpected end of gzip data");
        z.next_out = out;
        z.avail_out = static_cast<uInt>(size);
        int rc = inflate(&z, Z_NO_FLUSH);
        produced = size - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after a member is ignored, as gzip tools do.
            EnsureInput(2);
            if (z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b) {
                inflateReset(&z);
            } else {
                finished_ = true;
            }
        } else if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            throw DataError("Invalid gzip data: " + ZlibMessage(z, rc));
        } else if (rc == Z_BUF_ERROR && z.avail_in != 0) {
            throw DataError("Invalid gzip data: " + ZlibMessage(z, rc));
        }
    }
    return produced;
}

}  // namespace kelvane::tar

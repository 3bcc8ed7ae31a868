#include "platform/tar/GzipStream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/tar/WorkerPool.h"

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

// Keeps zlib's types out of the header. On the heap the z_stream also keeps one address, which
// zlib needs because its internal state points back to it.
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

// Runs zlib until the input set by the caller is used up or, with Z_FINISH, until the trailer is
// out. A full output buffer may hide pending bytes, so without Z_FINISH the loop ends only when a
// round leaves room in it.
void GzipWriter::Deflate(int flush) {
    auto& z = state_->z;
    for (;;) {
        z.next_out = out_.data();
        z.avail_out = static_cast<uInt>(out_.size());
        int rc = deflate(&z, flush);
        // Z_BUF_ERROR is let through: when the round before filled the buffer exactly, this one
        // may find nothing to do, and the test below then ends the loop.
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

// Overwrites the input buffer, so it may be called only when avail_in is 0.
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

// Gathers `count` unread bytes in a row unless the source ends first. Unread bytes move to the
// front and new ones go behind them: with 1 byte left and a count of 2, that byte lands in in_[0]
// and the source is read from in_[1] on.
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

// Goes on until a byte is out, because a result of 0 tells the caller that the data has ended,
// while zlib may take in a header or trailer without producing anything.
std::size_t GzipReader::Read(void* buffer, std::size_t size) {
    auto& z = state_->z;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t produced = 0;
    size = std::min(size, kMaxFeed);
    while (produced == 0 && size > 0 && !finished_) {
        // `finished_` is set only behind a complete member, so running dry here means a cut
        // stream; an empty source ends here too.
        if (z.avail_in == 0 && !Refill()) throw DataError("Unexpected end of gzip data");
        z.next_out = out;
        z.avail_out = static_cast<uInt>(size);
        int rc = inflate(&z, Z_NO_FLUSH);
        produced = size - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after a member is ignored, as gzip tools do.
            EnsureInput(2);
            // The two bytes that open a gzip member may be split between two reads, hence the
            // EnsureInput above. The reset keeps next_in and avail_in, so the next member
            // continues from the same buffer.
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

namespace {

constexpr std::size_t kWindow = 32 * 1024;

// The header zlib writes for the settings above, so that both writers start their members alike.
const std::array<unsigned char, 10>& GzipHeader() {
    // Compresses nothing once and keeps the first 10 bytes, the length of a gzip header without
    // optional fields.
    static const std::array<unsigned char, 10> header = [] {
        z_stream z{};
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("Unable to start gzip compression: " + ZlibMessage(z, Z_MEM_ERROR));
        std::array<unsigned char, 64> out{};
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        deflateEnd(&z);
        std::array<unsigned char, 10> first{};
        std::copy_n(out.begin(), first.size(), first.begin());
        return first;
    }();
    return header;
}

// Bits above the 32nd are dropped: 4294967301 is stored as 05 00 00 00.
void PutLittleEndian32(unsigned char* out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

}  // namespace

struct ParallelGzipWriter::Block {
    std::vector<unsigned char> input;  // the dictionary, then the block's own bytes
    std::size_t dictionary = 0;
    bool last = false;
    std::vector<unsigned char> output;
    std::size_t outputSize = 0;
    unsigned long crc = 0;

    std::size_t Size() const { return input.size() - dictionary; }
};

// What the workers share with the writer, kept alive by the work they hold.
struct ParallelGzipWriter::Shared {
    // A raw deflate stream with the writer's settings, reset for each block.
    struct Deflater {
        z_stream z{};
        Deflater() {
            // Negative window bits ask for raw deflate data. The blocks form one member, so a
            // header or trailer around each would break the stream.
            int rc =
                deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, kMemoryLevel, Z_DEFAULT_STRATEGY);
            if (rc != Z_OK)
                throw std::runtime_error("Unable to start gzip compression: " + ZlibMessage(z, rc));
        }
        ~Deflater() { deflateEnd(&z); }
        Deflater(const Deflater&) = delete;
        Deflater& operator=(const Deflater&) = delete;
    };

    std::mutex mutex;
    // Deflaters waiting for reuse, guarded by the mutex. A worker that finds none makes its own
    // and leaves it here.
    std::vector<std::unique_ptr<Deflater>> idle;
    bool abandoned = false;
};

// Compresses one block on a worker, holding the mutex just to take and return a deflater. When an
// exception is raised, the deflater is destroyed instead of returned.
void ParallelGzipWriter::DeflateBlock(Shared& shared, Block& block) {
    std::unique_ptr<Shared::Deflater> deflater;
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.idle.empty()) {
            deflater = std::move(shared.idle.back());
            shared.idle.pop_back();
        }
    }
    if (!deflater) deflater = std::make_unique<Shared::Deflater>();
    auto& z = deflater->z;
    // Clears what the previous block left behind, so the output does not depend on which deflater
    // was taken. The dictionary has to be set after this and before the first deflate.
    deflateReset(&z);
    if (block.dictionary > 0)
        deflateSetDictionary(&z, block.input.data(), static_cast<uInt>(block.dictionary));
    z.next_in = block.input.data() + block.dictionary;
    z.avail_in = static_cast<uInt>(block.Size());
    // A block that is not the last ends with an empty stored block, which leaves it on a byte boundary.
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    // Meant to let one pass suffice; the loop still doubles the buffer if it fills up.
    std::size_t bound = deflateBound(&z, static_cast<uLong>(block.Size())) + 16;
    if (block.output.size() < bound) block.output.resize(bound);
    std::size_t produced = 0;
    for (;;) {
        z.next_out = block.output.data() + produced;
        z.avail_out = static_cast<uInt>(block.output.size() - produced);
        int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip compression failed: " + ZlibMessage(z, rc));
        produced = block.output.size() - z.avail_out;
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
        if (z.avail_out == 0) block.output.resize(block.output.size() * 2);
    }
    block.outputSize = produced;
    // The dictionary is left out because its bytes were counted in earlier blocks.
    block.crc = crc32(0L, block.input.data() + block.dictionary, static_cast<uInt>(block.Size()));
    std::lock_guard lock(shared.mutex);
    shared.idle.push_back(std::move(deflater));
}

// The block size is held between 1 and 2^30 so that it fits zlib's counters. A pool of 4 allows 8
// blocks in flight before Write waits for the oldest.
ParallelGzipWriter::ParallelGzipWriter(ByteSink& target, WorkerPool& pool, std::size_t blockSize)
    : target_(target),
      pool_(pool),
      blockSize_(std::clamp<std::size_t>(blockSize, 1, kMaxFeed)),
      // Enough queued that no worker waits while this thread reads the next files.
      maxInFlight_(2 * static_cast<std::size_t>(pool.Size())),
      shared_(std::make_shared<Shared>()),
      crc_(crc32(0L, nullptr, 0)) {}

// Does not wait: posted work holds its own references to the shared state and its block, so it can
// outlive the writer.
ParallelGzipWriter::~ParallelGzipWriter() {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
}

void ParallelGzipWriter::Write(const void* data, std::size_t size) {
    if (closed_) throw std::logic_error("gzip stream already closed");
    auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (!filling_) {
            filling_ = std::make_shared<Block>();
            filling_->input.reserve(blockSize_);
        }
        // A full block goes to a worker only once more input follows: the last one is told so.
        if (filling_->Size() == blockSize_) Submit(false);
        // A full block has just been replaced, so at least one byte fits. A first write of 600 KiB
        // with the default size submits two blocks of 256 KiB and leaves 88 KiB in `filling_`.
        std::size_t part = std::min(size, blockSize_ - filling_->Size());
        filling_->input.insert(filling_->input.end(), bytes, bytes + part);
        bytes += part;
        size -= part;
    }
}

void ParallelGzipWriter::Close() {
    if (closed_) return;
    // Without input, one empty last block still supplies the end of the deflate data.
    if (!filling_) filling_ = std::make_shared<Block>();
    Submit(true);
    // Waits for the whole queue, since the trailer needs the checksum and length of all the input.
    WriteFinished(0);
    std::array<unsigned char, 8> trailer{};
    PutLittleEndian32(trailer.data(), crc_);
    PutLittleEndian32(trailer.data() + 4, length_);  // the length modulo 2^32
    target_.Write(trailer.data(), trailer.size());
    closed_ = true;
}

void ParallelGzipWriter::Submit(bool last) {
    std::shared_ptr<Block> block = std::move(filling_);
    block->last = last;
    auto deflated = pool_.Post([shared = shared_, block] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->abandoned) return;
        }
        DeflateBlock(*shared, *block);
    });
    inFlight_.push_back({block, std::move(deflated)});
    if (!last) {
        if (spare_.empty()) {
            filling_ = std::make_shared<Block>();
            filling_->input.reserve(kWindow + blockSize_);
        } else {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
        std::size_t dictionary = std::min(kWindow, block->input.size());
        filling_->input.assign(block->input.end() - static_cast<std::ptrdiff_t>(dictionary),
                               block->input.end());
        filling_->dictionary = dictionary;
    }
    WriteFinished(maxInFlight_);
}

void ParallelGzipWriter::WriteFinished(std::size_t inFlight) {
    while (!inFlight_.empty()) {
        if (inFlight_.size() <= inFlight &&
            inFlight_.front().deflated.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        std::shared_ptr<Block> block = std::move(inFlight_.front().block);
        std::future<void> deflated = std::move(inFlight_.front().deflated);
        inFlight_.pop_front();
        try {
            deflated.get();
        } catch (...) {
            closed_ = true;
            throw;
        }
        if (!headerWritten_) {
            target_.Write(GzipHeader().data(), GzipHeader().size());
            headerWritten_ = true;
        }
        target_.Write(block->output.data(), block->outputSize);
        crc_ = crc32_combine(crc_, block->crc, static_cast<z_off_t>(block->Size()));
        length_ += block->Size();
        if (!block->last) spare_.push_back(std::move(block));
    }
}

}  // namespace kelvane::tar

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/tar/GzipStream.h"
#include "platform/tar/WorkerPool.h"
#include "support/TarInspect.h"

using kelvane::tar::ByteSink;
using kelvane::tar::ByteSource;
using kelvane::tar::DataError;
using kelvane::tar::GzipReader;
using kelvane::tar::GzipWriter;
using kelvane::tar::ParallelGzipWriter;
using kelvane::tar::WorkerPool;

namespace {

struct StringSink : ByteSink {
    std::string data;
    void Write(const void* p, std::size_t n) override { data.append(static_cast<const char*>(p), n); }
    void Close() override {}
};

// Hands out its bytes in small pieces, so that readers meet every boundary.
struct StringSource : ByteSource {
    std::string data;
    std::size_t offset = 0;
    std::size_t piece;
    explicit StringSource(std::string d, std::size_t p = 7) : data(std::move(d)), piece(p) {}
    std::size_t Read(void* buffer, std::size_t size) override {
        std::size_t n = std::min({size, piece, data.size() - offset});
        std::memcpy(buffer, data.data() + offset, n);
        offset += n;
        return n;
    }
};

std::string Compress(const std::string& text) {
    StringSink sink;
    GzipWriter gzip(sink);
    gzip.Write(text.data(), text.size());
    gzip.Close();
    return sink.data;
}

std::string Decompress(const std::string& gz, std::size_t piece = 7) {
    StringSource source(gz, piece);
    GzipReader reader(source);
    std::string out;
    char buffer[1000];
    for (std::size_t n; (n = reader.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

// Written in pieces of an awkward size, so that writes straddle block boundaries.
std::string CompressInParallel(const std::string& text, WorkerPool& pool) {
    StringSink sink;
    ParallelGzipWriter gzip(sink, pool);
    for (std::size_t at = 0; at < text.size(); at += 50'000)
        gzip.Write(text.data() + at, std::min<std::size_t>(50'000, text.size() - at));
    gzip.Close();
    return sink.data;
}

std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A sink that fails on its nth write, as a full disk does.
struct FailingSink : ByteSink {
    int left;
    explicit FailingSink(int n) : left(n) {}
    void Write(const void*, std::size_t) override {
        if (--left < 0) throw std::runtime_error("disk full");
    }
    void Close() override {}
};

}  // namespace

TEST(GzipStream, RoundTripsAndWritesGzipHeader) {
    for (const std::string& text :
         {std::string(), std::string("hello"), std::string(3'000'000, 'a'), RandomBytes(700'000, 1)}) {
        std::string gz = Compress(text);
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
        EXPECT_EQ(gz[2], 8);  // deflate
        EXPECT_EQ(Decompress(gz), text);
        EXPECT_EQ(Decompress(gz, 1 << 20), text);
    }
}

TEST(GzipStream, ReadsMembersOneAfterAnotherAndIgnoresTrailingZeros) {
    std::string both = Compress("first ") + Compress("second");
    EXPECT_EQ(Decompress(both), "first second");
    EXPECT_EQ(Decompress(Compress("x") + std::string(10, '\0')), "x");
}

TEST(GzipStream, RejectsDataThatIsNotCompleteGzip) {
    std::string gz = Compress(RandomBytes(10'000, 2));
    std::string corrupt = gz;
    corrupt[gz.size() / 2] = static_cast<char>(corrupt[gz.size() / 2] ^ 0x55);
    for (const std::string& bad :
         {std::string(), std::string("plain text, not gzip"), gz.substr(0, gz.size() - 5), corrupt}) {
        EXPECT_THROW(Decompress(bad), DataError) << bad.size();
    }
}

// Blocks are deflated apart and joined into one member; whatever the number of workers, the bytes
// are the same and every reader gets the input back, across block boundaries and at the edges.
TEST(ParallelGzipStream, OneMemberThatAnyReaderInflates) {
    constexpr std::size_t kBlock = ParallelGzipWriter::kDefaultBlockSize;
    // Repeats 20 KiB apart: found across a boundary only through the block's dictionary.
    std::string repeated;
    std::string piece = RandomBytes(20'000, 3);
    while (repeated.size() < 6 * kBlock) repeated += piece;
    struct Case {
        const char* what;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one byte", "x"},
        {"one byte short of a block", std::string(kBlock - 1, 'a')},
        {"exactly one block", RandomBytes(kBlock, 4)},
        {"a boundary one byte into the input's end", RandomBytes(kBlock + 1, 5)},
        {"matches across boundaries", repeated},
        {"random, many blocks", RandomBytes(5 * kBlock + 17, 6)},
    };
    WorkerPool one(1), two(2), eight(8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string gz = CompressInParallel(c.input, one);
        EXPECT_EQ(CompressInParallel(c.input, two), gz);
        EXPECT_EQ(CompressInParallel(c.input, eight), gz);
        std::string serial = Compress(c.input);
        EXPECT_EQ(gz.substr(0, 10), serial.substr(0, 10));  // the same header as the serial writer's
        EXPECT_EQ(Decompress(gz), c.input);
        EXPECT_EQ(Decompress(gz, 1 << 20), c.input);
        // libarchive (its raw reader takes no empty data)
        if (!c.input.empty()) {
            EXPECT_EQ(kelvane::testing::detail::Decompress(gz), c.input);
        }
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(LittleEndian32(gz, gz.size() - 8), LittleEndian32(serial, serial.size() - 8));  // CRC-32
        EXPECT_EQ(LittleEndian32(gz, gz.size() - 4), c.input.size());
        // Without the dictionary each block would store its first 20 KiB again.
        EXPECT_LT(gz.size(), serial.size() + serial.size() / 10 + 64);
    }
}

// A sink that fails stops the writer with its error, with blocks still on the workers, and
// leaves nothing running that uses the writer.
TEST(ParallelGzipStream, TheTargetsErrorEndsTheStream) {
    const std::string input = RandomBytes(20 * ParallelGzipWriter::kDefaultBlockSize, 7);
    WorkerPool pool(4);
    for (int failAt : {0, 1, 5}) {
        SCOPED_TRACE(failAt);
        FailingSink sink(failAt);
        auto write = [&] {
            ParallelGzipWriter gzip(sink, pool);
            gzip.Write(input.data(), input.size());
            gzip.Close();
        };
        EXPECT_THROW(write(), std::runtime_error);
    }
    // The pool still serves.
    EXPECT_EQ(Decompress(CompressInParallel(input, pool)), input);
}

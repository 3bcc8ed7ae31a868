#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/tar/GzipStream.h"

using kelvane::tar::ByteSink;
using kelvane::tar::ByteSource;
using kelvane::tar::DataError;
using kelvane::tar::GzipReader;
using kelvane::tar::GzipWriter;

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

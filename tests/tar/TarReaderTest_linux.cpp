#include <gtest/gtest.h>

#include "platform/tar/ByteStream.h"
#include "platform/tar/GzipStream.h"
#include "platform/tar/PaxTarWriter.h"
#include "platform/tar/TarReader.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

using kelvane::tar::DataError;
using kelvane::tar::EntryType;
using kelvane::tar::FileSink;
using kelvane::tar::FileSource;
using kelvane::tar::GzipReader;
using kelvane::tar::GzipWriter;
using kelvane::tar::PaxTarWriter;
using kelvane::tar::TarEntry;
using kelvane::tar::TarReader;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;

namespace {

struct Listed {
    std::string path;
    EntryType type;
    std::string data;
    std::string link;
};

std::vector<Listed> ReadAll(kelvane::tar::ByteSource& source) {
    TarReader reader(source);
    std::vector<Listed> all;
    TarEntry entry;
    while (reader.Next(entry))
        all.push_back({entry.path, entry.type, reader.ReadAllData(std::size_t{1} << 30).value(), entry.linkTarget});
    return all;
}

class TarReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("tree/short.txt", "short");
        // The path inside tree is 90 + 1 + 64 = 155 characters long, more than the 100-byte name
        // field holds.
        dir.Write("tree/" + std::string(90, 'd') + "/" + std::string(60, 'f') + ".txt", "long");
        std::filesystem::create_symlink("short.txt", dir.Path() / "tree/link");
    }
    TempDir dir;
};

// Archives made by GNU tar in each format it writes are read the same way.
TEST_F(TarReaderTest, ReadsEveryCommonFormat) {
    for (const char* format : {"v7", "ustar", "gnu", "posix"}) {
        auto out = dir.Path() / (std::string(format) + ".tar");
        // Naming the members one by one fixes their order in the archive, which the indexes below
        // depend on.
        std::vector<std::string> args = {
            "/usr/bin/tar", "--format", format, "-cf", out.string(), "-C", (dir.Path() / "tree").string(),
            "short.txt",    "link"};
        // v7 and ustar cannot hold the long name.
        if (std::string(format) == "gnu" || std::string(format) == "posix")
            args.push_back(std::string(90, 'd') + "/" + std::string(60, 'f') + ".txt");
        auto made = RunProcess(args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        FileSource source(out);
        auto all = ReadAll(source);
        // Stops before all[0] and all[1] are read if entries are missing.
        ASSERT_GE(all.size(), 2u) << format;
        EXPECT_EQ(all[0].path, "short.txt");
        EXPECT_EQ(all[0].type, EntryType::Regular);
        EXPECT_EQ(all[0].data, "short");
        EXPECT_EQ(all[1].path, "link");
        EXPECT_EQ(all[1].type, EntryType::SymbolicLink);
        EXPECT_EQ(all[1].link, "short.txt");
        // The third entry exists just for the formats given the long name.
        if (all.size() == 3) {
            EXPECT_EQ(all[2].path, std::string(90, 'd') + "/" + std::string(60, 'f') + ".txt");
            EXPECT_EQ(all[2].data, "long");
        }
    }
}

TEST_F(TarReaderTest, ReadsOurGzippedPaxArchive) {
    auto out = dir.Path() / "ours.tar.gz";
    {
        // Each stage writes into the one declared before it, so closing goes the other way: tar,
        // then gzip, then file. Closing gzip before tar would leave the tar writer without an open
        // stream for its last bytes.
        FileSink file(out);
        GzipWriter gzip(file);
        PaxTarWriter tar(gzip);
        tar.AddFile(dir.Path() / "tree/short.txt", "a/short.txt");
        tar.AddFile(dir.Path() / "tree/link", "a/link");
        tar.Close();
        gzip.Close();
        file.Close();
    }
    // The reading side opens the file after the block above has closed and destroyed the writers.
    FileSource file(out);
    GzipReader gzip(file);
    auto all = ReadAll(gzip);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path, "a/short.txt");
    EXPECT_EQ(all[0].data, "short");
    EXPECT_EQ(all[1].link, "short.txt");
}

// Reading with a limit gives the whole entry up to it, none past it, and the next entry after either.
TEST_F(TarReaderTest, ReadsAnEntryUpToALimit) {
    dir.Write("tree/big.bin", std::string(200'000, 'b'));
    auto out = dir.Path() / "limits.tar";
    {
        FileSink file(out);
        PaxTarWriter tar(file);
        for (int i = 0; i < 3; ++i) {
            tar.AddFile(dir.Path() / "tree/short.txt", "short" + std::to_string(i));
            tar.AddFile(dir.Path() / "tree/big.bin", "big" + std::to_string(i));
        }
        tar.Close();
        file.Close();
    }
    struct Case {
        std::size_t limit;
        bool shortFits, bigFits;
    };
    const Case cases[] = {{4, false, false}, {5, true, false}, {199'999, true, false}, {200'000, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        FileSource source(out);
        TarReader reader(source);
        TarEntry entry;
        int entries = 0;
        while (reader.Next(entry)) {
            ++entries;
            const bool isShort = entry.path.starts_with("short");
            auto data = reader.ReadAllData(c.limit);
            ASSERT_EQ(data.has_value(), isShort ? c.shortFits : c.bigFits) << entry.path;
            if (data) {
                EXPECT_EQ(*data, isShort ? "short" : std::string(200'000, 'b'));
            }
        }
        EXPECT_EQ(entries, 6);
    }
}

TEST_F(TarReaderTest, RaisesDataErrorOnBadArchives) {
    auto good = dir.Path() / "good.tar";
    ASSERT_EQ(RunProcess({"/usr/bin/tar", "--format", "posix", "-cf", good.string(), "-C",
                          (dir.Path() / "tree").string(), "short.txt"})
                  .exitCode,
              0);
    std::string bytes;
    {
        FileSource source(good);
        char buffer[4096];
        // Read returns the number of bytes it delivered, and 0 ends the loop.
        for (std::size_t n; (n = source.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    }
    std::string badChecksum = bytes;
    // Changing one byte of the first header's name makes its stored checksum wrong.
    badChecksum[0] = 'X';
    // The cases are text that is no archive, an archive cut inside a block (1100 - 1024 leaves 76
    // of 512 bytes), and the changed header. The size in the failure message tells which one
    // failed.
    for (const std::string& content : {std::string(2000, 'x'), bytes.substr(0, 1100), badChecksum}) {
        dir.Write("bad.tar", content);
        FileSource source(dir.Path() / "bad.tar");
        EXPECT_THROW(ReadAll(source), DataError) << content.size();
    }
}

TEST(TarReader, PassesSourceErrorsThrough) {
    // Fails on the first read, before the reader has seen any archive bytes.
    struct Failing : kelvane::tar::ByteSource {
        std::size_t Read(void*, std::size_t) override { throw std::runtime_error("disk gone"); }
    } failing;
    try {
        ReadAll(failing);
        FAIL() << "no error";
    } catch (const DataError&) {
        FAIL() << "source error turned into a data error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk gone");
    }
}

}  // namespace

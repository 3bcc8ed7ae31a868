/*
 * Checks the archives a PaxTarWriter produces in three ways: block by block with a small pax
 * parser, through libarchive, and by running GNU tar on them. The fixture lays out a source tree
 * in a temporary directory and packs seven files into out.tar before each of its tests, which then
 * refer to entries by their position in that list. ReadRaw turns the archive bytes into extended
 * headers and entries for the first check. A separate test without the fixture covers the inputs
 * AddFile has to refuse.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/tar/ByteStream.h"
#include "platform/tar/PaxTarWriter.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

using kelvane::tar::FileSink;
using kelvane::tar::PaxTarWriter;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using ::testing::HasSubstr;

namespace {

// An extended header is listed as an entry of its own, with type 'x' and no records; its records
// go to the entry that follows it.
struct RawEntry {
    std::string headerName;  // name field of the ustar header
    char type = 0;
    std::map<std::string, std::string> pax;  // records of the extended header before it
    std::vector<std::string> paxKeys;        // their keys in order
};

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Walks the raw blocks of an uncompressed archive, pairing each entry with its extended header.
std::vector<RawEntry> ReadRaw(const std::string& tar) {
    std::vector<RawEntry> entries;
    std::map<std::string, std::string> pending;
    std::vector<std::string> pendingKeys;
    std::size_t at = 0;
    // A trailing piece shorter than one 512-byte block is ignored, which keeps the header fields
    // read below inside the buffer.
    while (at + 512 <= tar.size()) {
        std::string_view block(tar.data() + at, 512);
        // An all-zero block marks the end of the archive.
        if (block.find_first_not_of('\0') == std::string_view::npos) break;
        // A name that fills all 100 bytes has no terminating zero, hence the bounded strnlen.
        std::string name(block.substr(0, 100).data(), strnlen(block.data(), 100));
        // The size is stored as octal text: 00000002734 stands for 1500.
        std::size_t size = std::stoul(std::string(block.substr(124, 11)), nullptr, 8);
        char type = block[156];
        at += 512;
        if (type == 'x') {
            std::string_view records(tar.data() + at, size);
            while (!records.empty()) {
                auto blank = records.find(' ');
                // The length at the start of a record counts the whole record, including its own
                // digits, the blank and the final newline. For "17 path=app/link" plus newline,
                // blank is 2, so the 17 - 2 - 2 = 13 characters from offset 3 are "path=app/link".
                std::size_t length = std::stoul(std::string(records.substr(0, blank)));
                std::string_view record = records.substr(blank + 1, length - blank - 2);
                auto eq = record.find('=');
                std::string key(record.substr(0, eq));
                pending[key] = std::string(record.substr(eq + 1));
                // The map sorts its keys and merges repeated ones, so the order and number of the
                // records are kept here.
                pendingKeys.push_back(key);
                records.remove_prefix(length);
            }
            entries.push_back({name, type, {}, {}});
        } else {
            entries.push_back({name, type, pending, pendingKeys});
            // The records apply to one entry and must not carry over to the next.
            pending.clear();
            pendingKeys.clear();
        }
        // Data is padded to whole blocks: 1500 bytes take 1536, 10 bytes take 512 and an empty
        // file takes none. Without the rounding the next header would be read from the wrong
        // offset.
        at += (size + 511) / 512 * 512;
    }
    return entries;
}

// Uses lutimes, which changes a symbolic link itself rather than its target. A failed ASSERT_EQ
// leaves this helper but not its caller, which carries on with the failure recorded.
void SetTimes(const std::filesystem::path& p, time_t seconds, long micros) {
    timeval times[2] = {{seconds, micros}, {seconds, micros}};
    ASSERT_EQ(lutimes(p.c_str(), times), 0);
}

// Keeps the order of the given list, which the tests rely on when they index entries. The writer
// is closed before the sink because it writes into it.
void WriteArchive(const std::filesystem::path& out,
                  const std::vector<std::pair<std::filesystem::path, std::string>>& files) {
    FileSink sink(out);
    PaxTarWriter writer(sink);
    for (const auto& [disk, name] : files) writer.AddFile(disk, name);
    writer.Close();
    sink.Close();
}

class PaxTarWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto file = dir.Write("src/data.txt", "some data\n");
        // The set-user-ID bit shows whether mode bits above 0777 are kept.
        chmod(file.c_str(), 04751);
        // The extra 750000 microseconds show that the fraction is dropped and not rounded up to
        // 1700000001.
        SetTimes(file, 1'700'000'000, 750'000);
        dir.Write("src/empty", "");
        // At 123 characters this single path component exceeds the 100-byte name field of a ustar
        // header, so the full path has to come from the extended header.
        longName = std::string(120, 'n') + ".js";
        dir.Write("src/" + longName, std::string(1500, 'z'));
        std::filesystem::create_symlink("data.txt", dir.Path() / "src/link");
        // Longer than the 100-byte link name field. The target does not exist, so the link has to
        // be recorded without following it.
        longTarget = std::string(150, 't');
        std::filesystem::create_symlink(longTarget, dir.Path() / "src/longlink");
        ASSERT_EQ(mkfifo((dir.Path() / "src/fifo").c_str(), 0600), 0);
        // The umask applies to the mode given to mkfifo but not to chmod; a umask of 022 would
        // strip group write from 0620.
        chmod((dir.Path() / "src/fifo").c_str(), 0620);
        archivePath = dir.Path() / "out.tar";
        auto src = dir.Path() / "src";
        // Positions 0 to 6 in this list are the file numbers the tests count by.
        WriteArchive(archivePath, {{src / "data.txt", "app/data.txt"},
                                   {src / "empty", "app/empty"},
                                   {src / longName, "app/deep/" + longName},
                                   {src / "link", "app/link"},
                                   {src / "longlink", "app/longlink"},
                                   {src / "fifo", "app/fifo"},
                                   {"/dev/null", "null"}});
    }

    TempDir dir;
    std::string longName;
    std::string longTarget;
    std::filesystem::path archivePath;
};

TEST_F(PaxTarWriterTest, EveryEntryHasItsExtendedHeaderWithPathAndWholeSecondMtime) {
    auto raw = ReadRaw(ReadFile(archivePath));
    ASSERT_EQ(raw.size(), 14u);
    // The extended header names contain the id of the writing process, which is this test process.
    const std::string pid = std::to_string(getpid());
    // Each pair is an entry path and the name of its extended header. An empty second value leaves
    // the header name unchecked, and a path without a directory is expected under "./".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"app/data.txt", "app/PaxHeaders." + pid + "/data.txt"},
        {"app/empty", "app/PaxHeaders." + pid + "/empty"},
        {"app/deep/" + longName, ""},
        {"app/link", "app/PaxHeaders." + pid + "/link"},
        {"app/longlink", "app/PaxHeaders." + pid + "/longlink"},
        {"app/fifo", "app/PaxHeaders." + pid + "/fifo"},
        {"null", "./PaxHeaders." + pid + "/null"}};
    // Extended headers sit at even positions and their entries at odd ones: file 3, the short
    // link, is raw[6] and raw[7].
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& header = raw[2 * i];
        const auto& entry = raw[2 * i + 1];
        EXPECT_EQ(header.type, 'x');
        if (!expected[i].second.empty()) {
            EXPECT_EQ(header.headerName, expected[i].second);
        }
        EXPECT_EQ(entry.pax.at("path"), expected[i].first);
        EXPECT_EQ(entry.paxKeys[0], "path");
        EXPECT_EQ(entry.paxKeys[1], "mtime");
        EXPECT_EQ(entry.pax.at("mtime").find('.'), std::string::npos);
        EXPECT_EQ(entry.pax.count("atime") + entry.pax.count("ctime"), 0u);
    }
    EXPECT_EQ(raw[1].pax.at("mtime"), "1700000000");
    // Only the keywords that must be there: a symbolic link adds "linkpath", nothing else is added.
    EXPECT_EQ(raw[1].paxKeys.size(), 2u);
    // The target is expected in the extended header even when, as here, it would fit the ustar
    // link field.
    EXPECT_EQ(raw[7].pax.at("linkpath"), "data.txt");
    EXPECT_EQ(raw[9].pax.at("linkpath"), longTarget);
    EXPECT_EQ(raw[9].paxKeys.size(), 3u);
    EXPECT_EQ(raw[13].paxKeys.size(), 2u);
    // The ustar type flags are '0' for a regular file, '2' for a symbolic link, '6' for a FIFO and
    // '3' for a character device.
    std::vector<char> types;
    for (std::size_t i = 1; i < raw.size(); i += 2) types.push_back(raw[i].type);
    EXPECT_EQ(types, std::vector<char>({'0', '0', '0', '2', '2', '6', '3'}));
}

// The loop ends at any result other than ARCHIVE_OK, so a read error partway shows up as a wrong
// entry count after it.
TEST_F(PaxTarWriterTest, LibarchiveReadsTypesModesIdsTimesAndData) {
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    ASSERT_EQ(archive_read_open_filename(a, archivePath.c_str(), 10240), ARCHIVE_OK);
    struct Seen {
        std::string path;
        int type;
        int perm;
        std::string link;
        std::string data;
    };
    std::vector<Seen> seen;
    archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string data(static_cast<std::size_t>(archive_entry_size(e)), '\0');
        if (!data.empty()) {
            ASSERT_EQ(archive_read_data(a, data.data(), data.size()), archive_entry_size(e));
        }
        EXPECT_EQ(archive_entry_uid(e), getuid());
        EXPECT_EQ(archive_entry_gid(e), getgid());
        EXPECT_STREQ(archive_entry_uname(e), getpwuid(getuid())->pw_name);
        EXPECT_FALSE(archive_entry_atime_is_set(e));
        EXPECT_FALSE(archive_entry_ctime_is_set(e));
        // Nothing has been collected yet at data.txt, the one file whose time the fixture sets.
        if (seen.empty()) {
            EXPECT_EQ(archive_entry_mtime(e), 1'700'000'000);
            EXPECT_EQ(archive_entry_mtime_nsec(e), 0);
        }
        // /dev/null is character device 1, 3 on Linux.
        if (archive_entry_filetype(e) == AE_IFCHR) {
            EXPECT_EQ(archive_entry_rdevmajor(e), 1u);
            EXPECT_EQ(archive_entry_rdevminor(e), 3u);
        }
        // The strings are copied because libarchive reuses the entry for the next header.
        // archive_entry_symlink gives null for an entry that is no symbolic link, and a
        // std::string must not be built from null.
        seen.push_back({archive_entry_pathname(e), static_cast<int>(archive_entry_filetype(e)),
                        static_cast<int>(archive_entry_perm(e)),
                        archive_entry_symlink(e) ? archive_entry_symlink(e) : "", data});
    }
    archive_read_free(a);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].path, "app/data.txt");
    EXPECT_EQ(seen[0].perm, 04751);
    EXPECT_EQ(seen[0].data, "some data\n");
    EXPECT_EQ(seen[1].data, "");
    EXPECT_EQ(seen[2].path, "app/deep/" + longName);
    EXPECT_EQ(seen[2].data, std::string(1500, 'z'));
    EXPECT_EQ(seen[3].type, AE_IFLNK);
    EXPECT_EQ(seen[3].link, "data.txt");
    EXPECT_EQ(seen[4].link, longTarget);
    EXPECT_EQ(seen[5].type, AE_IFIFO);
    EXPECT_EQ(seen[5].perm, 0620);
    EXPECT_EQ(seen[6].type, AE_IFCHR);
}

TEST_F(PaxTarWriterTest, GnuTarListsAndExtractsWithoutComplaint) {
    auto listed = RunProcess({"/usr/bin/tar", "--list", "--verbose", "--numeric-owner", "--full-time", "-f",
                              archivePath.string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    // Mode 04751 as tar prints it: the "s" is the set-user-ID bit in the owner's execute place.
    EXPECT_THAT(listed.out,
                HasSubstr("-rwsr-x--x " + std::to_string(getuid()) + "/" + std::to_string(getgid())));
    EXPECT_THAT(listed.out, HasSubstr("app/link -> data.txt"));
    EXPECT_THAT(listed.out, HasSubstr("prw--w----"));
    auto out = dir.Path() / "x";
    std::filesystem::create_directory(out);
    // Extracting just app/deep avoids creating the device node, which needs privileges, and still
    // checks the long name with its data.
    auto extracted =
        RunProcess({"/usr/bin/tar", "-xf", archivePath.string(), "-C", out.string(), "app/deep"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(ReadFile(out / "app/deep" / longName), std::string(1500, 'z'));
}

// A refused name gives std::invalid_argument, a logic_error, so it can be told apart from the
// std::runtime_error for a socket.
TEST(PaxTarWriter, RefusesSocketsAndUnsafeNames) {
    TempDir dir;
    auto file = dir.Write("f", "x");
    auto socketPath = dir.Path() / "sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the last byte is left alone, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket file at socketPath, and closing the descriptor later does not
    // remove it.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    FileSink sink(dir.Path() / "out.tar");
    PaxTarWriter writer(sink);
    EXPECT_THROW(writer.AddFile(socketPath, "sock"), std::runtime_error);
    close(fd);
    // A ".." is refused as a whole path component, wherever it stands.
    for (const char* name : {"", "/abs", "..", "../up", "a/../b", "a/..", "a/b/.."}) {
        EXPECT_THROW(writer.AddFile(file, name), std::invalid_argument) << name;
    }
    // Dots inside a longer component are fine. The same writer is used after the refusals above,
    // so a refused call must leave it usable.
    for (const char* name : {"a..b", "..a/b", "a/...", "./a"})
        EXPECT_NO_THROW(writer.AddFile(file, name)) << name;
    EXPECT_THROW(writer.AddFile(dir.Path() / "missing", "missing"), std::filesystem::filesystem_error);
}

}  // namespace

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
#include "support/TarInspect.h"
#include "support/TempDir.h"

using kelvane::tar::FileSink;
using kelvane::tar::PaxTarWriter;
using kelvane::testing::InspectArchive;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using ::testing::HasSubstr;

namespace {

// Sets access and modification time alike, on the link itself if the path is a symbolic link. The
// assertion ends just this helper when it fails; the caller continues.
void SetTimes(const std::filesystem::path& p, time_t seconds, long micros) {
    timeval times[2] = {{seconds, micros}, {seconds, micros}};
    ASSERT_EQ(lutimes(p.c_str(), times), 0);
}

// The list order becomes the entry order. Closing runs from the writer to the sink, since the
// writer needs an open sink until it is done.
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
        // Includes the set-user-ID bit, so a writer that masks modes with 0777 would fail the
        // comparison.
        chmod(file.c_str(), 04751);
        // Three quarters of a second past the whole second; the archive must still say 1700000000
        // with no nanoseconds.
        SetTimes(file, 1'700'000'000, 750'000);
        dir.Write("src/empty", "");
        // The file name alone has 123 characters and cannot be split at a slash to fit the
        // 100-byte ustar name field.
        longName = std::string(120, 'n') + ".js";
        dir.Write("src/" + longName, std::string(1500, 'z'));
        std::filesystem::create_symlink("data.txt", dir.Path() / "src/link");
        // Exceeds the 100-byte ustar link field and names no existing file, so following the link
        // would fail.
        longTarget = std::string(150, 't');
        std::filesystem::create_symlink(longTarget, dir.Path() / "src/longlink");
        ASSERT_EQ(mkfifo((dir.Path() / "src/fifo").c_str(), 0600), 0);
        // Sets the exact mode, since the umask may remove bits from the one passed to mkfifo.
        chmod((dir.Path() / "src/fifo").c_str(), 0620);
        archivePath = dir.Path() / "out.tar";
        auto src = dir.Path() / "src";
        // The table of expected values below must list the files in this same order.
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

TEST_F(PaxTarWriterTest, EveryEntryHasItsTypeMetadataAndExtendedHeader) {
    auto entries = InspectArchive(ReadFileBytes(archivePath));
    const std::string pid = std::to_string(getpid());
    // One row per archived file. The rows are filled by position, so a new member has to be added
    // to each row at the same place.
    struct Expected {
        std::string name;
        std::string paxHeaderName;  // empty: too long to check
        char rawType;
        int type;
        int mode;
        std::string link;
        std::string data;
    };
    // The process id in the header names is that of this test, which runs the writer itself.
    // Symbolic links have mode 0777 on Linux.
    const std::vector<Expected> expected = {
        {"app/data.txt", "app/PaxHeaders." + pid + "/data.txt", '0', AE_IFREG, 04751, "", "some data\n"},
        {"app/empty", "app/PaxHeaders." + pid + "/empty", '0', AE_IFREG, 0644, "", ""},
        {"app/deep/" + longName, "", '0', AE_IFREG, 0644, "", std::string(1500, 'z')},
        {"app/link", "app/PaxHeaders." + pid + "/link", '2', AE_IFLNK, 0777, "data.txt", ""},
        {"app/longlink", "app/PaxHeaders." + pid + "/longlink", '2', AE_IFLNK, 0777, longTarget, ""},
        {"app/fifo", "app/PaxHeaders." + pid + "/fifo", '6', AE_IFIFO, 0620, "", ""},
        {"null", "./PaxHeaders." + pid + "/null", '3', AE_IFCHR, 0666, "", ""}};
    // Must stop the test on a mismatch, because the loop and the checks after it index entries by
    // the table's positions.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = entries[i];
        const auto& x = expected[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(e.name, x.name);
        if (!x.paxHeaderName.empty()) {
            EXPECT_EQ(e.paxHeaderName, x.paxHeaderName);
        }
        EXPECT_EQ(e.rawType, x.rawType);
        EXPECT_EQ(e.type, x.type);
        // The mode of /dev/null belongs to the machine and not to the fixture, so the value in its
        // row is not compared.
        if (x.type != AE_IFCHR) {
            EXPECT_EQ(e.mode, x.mode);
        }
        EXPECT_EQ(e.linkTarget, x.link);
        EXPECT_EQ(e.data, x.data);
        EXPECT_EQ(e.uid, getuid());
        EXPECT_EQ(e.gid, getgid());
        EXPECT_EQ(e.userName, getpwuid(getuid())->pw_name);
        EXPECT_FALSE(e.atimeSet);
        EXPECT_FALSE(e.ctimeSet);
        EXPECT_EQ(e.mtimeNanoseconds, 0);
        // "path" and "mtime" first; "linkpath" for a link; nothing else fits its ustar field here.
        ASSERT_GE(e.pax.size(), 2u);
        EXPECT_EQ(e.pax[0], std::make_pair(std::string("path"), x.name));
        // Compares the record with the entry's own parsed time, as the fixture sets a known time
        // for data.txt alone. Equality with a plain integer also rules out a fraction in the
        // record.
        EXPECT_EQ(e.pax[1], std::make_pair(std::string("mtime"), std::to_string(e.mtime)));
        // A link has its target as a third record, even the short "data.txt" that would fit the
        // ustar field.
        if (x.rawType == '2') {
            ASSERT_EQ(e.pax.size(), 3u);
            EXPECT_EQ(e.pax[2], std::make_pair(std::string("linkpath"), x.link));
        } else {
            EXPECT_EQ(e.pax.size(), 2u);
        }
    }
    // Entry 0 is data.txt and entry 6 is /dev/null, which is character device 1, 3 on Linux.
    EXPECT_EQ(entries[0].mtime, 1'700'000'000);
    EXPECT_EQ(entries[6].deviceMajor, 1u);
    EXPECT_EQ(entries[6].deviceMinor, 3u);
}

TEST_F(PaxTarWriterTest, GnuTarListsAndExtractsWithoutComplaint) {
    auto listed = RunProcess({"/usr/bin/tar", "--list", "--verbose", "--numeric-owner", "--full-time", "-f",
                              archivePath.string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // tar can print warnings and still exit with 0, so its error output is checked as well.
    EXPECT_EQ(listed.err, "");
    EXPECT_THAT(listed.out,
                HasSubstr("-rwsr-x--x " + std::to_string(getuid()) + "/" + std::to_string(getgid())));
    EXPECT_THAT(listed.out, HasSubstr("app/link -> data.txt"));
    // The FIFO's mode 0620, with "p" as the file type.
    EXPECT_THAT(listed.out, HasSubstr("prw--w----"));
    auto out = dir.Path() / "x";
    std::filesystem::create_directory(out);
    // Limited to one directory so that tar need not create the device node, which takes
    // privileges.
    auto extracted =
        RunProcess({"/usr/bin/tar", "-xf", archivePath.string(), "-C", out.string(), "app/deep"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(ReadFileBytes(out / "app/deep" / longName), std::string(1500, 'z'));
}

TEST(PaxTarWriter, RefusesSocketsAndUnsafeNames) {
    TempDir dir;
    auto file = dir.Write("f", "x");
    auto socketPath = dir.Path() / "sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure provides the
    // terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    FileSink sink(dir.Path() / "out.tar");
    PaxTarWriter writer(sink);
    EXPECT_THROW(writer.AddFile(socketPath, "sock"), std::runtime_error);
    // The socket file stays on disk after this, but it is no longer needed.
    close(fd);
    // Covers an empty name, an absolute one, and ".." as the first, middle, last or sole
    // component.
    for (const char* name : {"", "/abs", "..", "../up", "a/../b", "a/..", "a/b/.."}) {
        EXPECT_THROW(writer.AddFile(file, name), std::invalid_argument) << name;
    }
    // These contain dots but no ".." component, so a plain search for ".." in the name would
    // wrongly reject the first two and "a/...".
    for (const char* name : {"a..b", "..a/b", "a/...", "./a"})
        EXPECT_NO_THROW(writer.AddFile(file, name)) << name;
    EXPECT_THROW(writer.AddFile(dir.Path() / "missing", "missing"), std::filesystem::filesystem_error);
}

// A regular file's data must be the size its header gives: a source that ends early or goes on
// past it ends the entry with an error naming the file, as a file shrinking or growing meanwhile.
TEST(PaxTarWriter, DataOfAnotherSizeThanTheHeaderSaysIsRefused) {
    class Counted final : public kelvane::tar::ByteSource {
      public:
        explicit Counted(std::size_t size) : left_(size) {}
        std::size_t Read(void* buffer, std::size_t size) override {
            std::size_t n = std::min(size, left_);
            std::memset(buffer, 'x', n);
            left_ -= n;
            return n;
        }

      private:
        std::size_t left_;
    };
    struct Case {
        std::size_t actual;
        const char* error;  // empty: accepted
    };
    const std::vector<Case> cases = {{1000, ""}, {999, "shrank"}, {1001, "grew"}, {0, "shrank"}, {300000, "grew"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actual);
        TempDir dir;
        FileSink sink(dir.Path() / "out.tar");
        PaxTarWriter writer(sink);
        kelvane::os::FileMetadata meta;
        meta.kind = kelvane::os::FileKind::Regular;
        meta.size = 1000;
        Counted data(c.actual);
        if (std::string(c.error).empty()) {
            EXPECT_NO_THROW(writer.AddEntry("f", meta, &data, "/app/f"));
            continue;
        }
        try {
            writer.AddEntry("f", meta, &data, "/app/f\n");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("File '/app/f\\n' ") + c.error + " while it was archived");
        }
    }
}

}  // namespace

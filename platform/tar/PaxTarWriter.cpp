#include "platform/tar/PaxTarWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/os/OpenedFile.h"
#include "platform/os/PathText.h"
#include "platform/text/LineText.h"

namespace kelvane::tar {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kCopyChunk = 256 * 1024;

// Field offsets and widths of the ustar header.
struct Field {
    std::size_t offset;
    std::size_t width;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};
constexpr std::size_t kTypeFlag = 156;
constexpr Field kLinkName{157, 100};
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};
constexpr Field kUname{265, 32};
constexpr Field kGname{297, 32};
constexpr Field kDevMajor{329, 8};
constexpr Field kDevMinor{337, 8};
constexpr Field kPrefix{345, 155};

using Block = std::array<char, kBlock>;

// Largest value an octal field holds: width - 1 digits and a terminating NUL.
constexpr std::uint64_t MaxOctal(const Field& f) {
    // An octal digit holds 3 bits: a width of 8 gives 21 bits and a maximum of 2097151, a width of
    // 12 gives 33 bits, one byte short of 8 GiB.
    return (std::uint64_t{1} << (3 * (f.width - 1))) - 1;
}

void PutText(Block& block, const Field& f, std::string_view text) {
    // Text as long as the field fills it without a closing NUL; shorter text relies on the block
    // having been zeroed.
    std::memcpy(block.data() + f.offset, text.data(), std::min(text.size(), f.width));
}

void PutOctal(Block& block, const Field& f, std::uint64_t value) {
    // Capping keeps a large value from losing its top digits and turning into an unrelated small
    // one.
    value = std::min(value, MaxOctal(f));
    char* end = block.data() + f.offset + f.width - 1;
    *end = '\0';
    // Fills from the right with leading zeros: 0644 in the mode field becomes "0000644" and a NUL.
    for (char* p = end - 1; p >= block.data() + f.offset; --p) {
        *p = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
}

// Name in the ustar fields: whole when it fits, split at a "/" into prefix and name when that fits,
// else cut (the extended header carries the full name).
void PutName(Block& block, std::string_view name) {
    if (name.size() <= kName.width) {
        PutText(block, kName, name);
        return;
    }
    // Takes the first slash that leaves no more than 100 bytes for the name. With 150 bytes and
    // slashes at 40 and 80, the first leaves 109, too many, and the second leaves 69, so the
    // prefix gets 80 bytes.
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
        // Later slashes make the prefix longer still, so none of them can fit.
        if (slash > kPrefix.width) break;
        std::string_view rest = name.substr(slash + 1);
        // The closing slash of a directory name leaves an empty rest, which cannot serve as a
        // name.
        if (!rest.empty() && rest.size() <= kName.width) {
            PutText(block, kPrefix, name.substr(0, slash));
            PutText(block, kName, rest);
            return;
        }
    }
    PutText(block, kName, name.substr(0, kName.width));
}

// Has to be the last change to a header, because the checksum covers the whole block, with its own
// field counted as blanks.
void Seal(Block& block) {
    std::memset(block.data() + kChecksum.offset, ' ', kChecksum.width);
    PutText(block, kMagic, std::string_view("ustar\0", 6));
    PutText(block, kVersion, "00");
    unsigned sum = 0;
    // char may be signed; without the cast, bytes from 0x80 up would be subtracted.
    for (char c : block) sum += static_cast<unsigned char>(c);
    // A width of 7 gives six digits and a NUL, and the blank follows. The largest possible sum,
    // 512 times 255 or 130560, fits in six octal digits.
    PutOctal(block, Field{kChecksum.offset, 7}, sum);
    block[kChecksum.offset + 7] = ' ';
}

std::size_t DecimalDigits(std::size_t n) {
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// One pax record: "<length> <key>=<value>\n", the length counting itself.
void AppendRecord(std::string& out, std::string_view key, std::string_view value) {
    std::size_t rest = key.size() + value.size() + 3;  // blank, "=", line end
    std::size_t length = rest + DecimalDigits(rest);
    // Adding the digits can lengthen the number itself: a rest of 98 gives 100, which has three
    // digits, so the length becomes 101. For "path" and "a" the rest is 8 and the record is "9
    // path=a" with its line end.
    if (DecimalDigits(length) != DecimalDigits(rest)) length = rest + DecimalDigits(length);
    out += std::to_string(length);
    out += ' ';
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

char TypeFlagOf(os::FileKind kind, const std::filesystem::path& path) {
    switch (kind) {
        case os::FileKind::Regular:
            return '0';
        case os::FileKind::SymbolicLink:
            return '2';
        case os::FileKind::CharacterDevice:
            return '3';
        case os::FileKind::BlockDevice:
            return '4';
        case os::FileKind::Directory:
            return '5';
        case os::FileKind::Fifo:
            return '6';
        case os::FileKind::Socket:
            // Raised before AddFile writes anything, so the archive stays as it was.
            throw std::runtime_error("Unable to archive socket '" + os::PathToUtf8(path) + "'");
        case os::FileKind::Other:
            break;
    }
    throw std::runtime_error("Unable to archive file of unknown type '" + os::PathToUtf8(path) + "'");
}

// The default pattern of extended header names: "%d/PaxHeaders.%p/%f".
std::string ExtendedHeaderName(std::string_view entryName, const std::string& processId) {
    std::string_view trimmed = entryName;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    // Without the trimming above, a directory would have an empty last part. For process 12,
    // "a/b/" gives "a/PaxHeaders.12/b" and "x" gives "./PaxHeaders.12/x".
    auto slash = trimmed.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view(".") : trimmed.substr(0, slash);
    std::string_view file = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    std::string name(dir);
    name += "/PaxHeaders.";
    name += processId;
    name += '/';
    name += file;
    return name;
}

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::string_view data) : data_(data) {}
    std::size_t Read(void* buffer, std::size_t size) override {
        std::size_t n = std::min(size, data_.size());
        std::memcpy(buffer, data_.data(), n);
        data_.remove_prefix(n);
        return n;
    }

  private:
    std::string_view data_;
};

}  // namespace

PaxTarWriter::PaxTarWriter(ByteSink& target)
    : target_(target), processId_(std::to_string(os::CurrentProcessId())) {}

bool PaxTarWriter::IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    // `start` may equal the size after a closing slash; substr allows that and yields an empty
    // part.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        // Compares whole parts, so "a/../b" is refused while "a..b" passes.
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Keeps the answer, so an id is looked up once per writer however many files share it.
const std::string& PaxTarWriter::UserNameOf(std::uint64_t id) {
    auto it = userNames_.find(id);
    if (it == userNames_.end()) it = userNames_.emplace(id, os::UserName(id)).first;
    return it->second;
}

const std::string& PaxTarWriter::GroupNameOf(std::uint64_t id) {
    auto it = groupNames_.find(id);
    if (it == groupNames_.end()) it = groupNames_.emplace(id, os::GroupName(id)).first;
    return it->second;
}

void PaxTarWriter::WriteBlockPadding(std::uint64_t size) {
    static const Block zeros{};
    // A size of 1000 leaves a tail of 488 and gets 24 zero bytes; a multiple of 512 gets none.
    std::size_t tail = static_cast<std::size_t>(size % kBlock);
    if (tail != 0) target_.Write(zeros.data(), kBlock - tail);
}

void PaxTarWriter::AddFile(const std::filesystem::path& diskPath, const std::string& entryName) {
    AddFile(diskPath, entryName, os::ReadFileMetadata(diskPath));
}

void PaxTarWriter::AddFile(const std::filesystem::path& diskPath, const std::string& entryName,
                           const os::FileMetadata& meta) {
    if (meta.kind != os::FileKind::Regular) {
        AddEntry(entryName, meta, nullptr, diskPath);
        return;
    }
    OpenedFileSource source(os::OpenedFile::OpenListed(diskPath, meta));
    AddEntry(entryName, meta, &source, diskPath);
}

void PaxTarWriter::AddData(const std::string& entryName, os::FileMetadata meta, std::string_view data) {
    meta.kind = os::FileKind::Regular;
    meta.size = data.size();
    MemorySource source(data);
    AddEntry(entryName, meta, &source, std::filesystem::path());
}

void PaxTarWriter::AddEntry(const std::string& entryName, const os::FileMetadata& meta, ByteSource* data,
                            const std::filesystem::path& shownPath) {
    if (closed_) throw std::logic_error("tar archive already closed");
    if (!IsSafeEntryName(entryName)) throw std::invalid_argument("Unsafe tar entry name '" + entryName + "'");
    char type = TypeFlagOf(meta.kind, shownPath);
    std::string name = entryName;
    if (type == '5' && name.back() != '/') name += '/';
    const std::string& userName = UserNameOf(meta.userId);
    const std::string& groupName = GroupNameOf(meta.groupId);
    std::uint64_t mtime = meta.modifiedSeconds < 0 ? 0 : static_cast<std::uint64_t>(meta.modifiedSeconds);

    std::string records;
    AppendRecord(records, "path", name);
    AppendRecord(records, "mtime", std::to_string(meta.modifiedSeconds));
    if (type == '2') AppendRecord(records, "linkpath", meta.linkTarget);
    if (meta.size > MaxOctal(kSize)) AppendRecord(records, "size", std::to_string(meta.size));
    if (meta.userId > MaxOctal(kUid)) AppendRecord(records, "uid", std::to_string(meta.userId));
    if (meta.groupId > MaxOctal(kGid)) AppendRecord(records, "gid", std::to_string(meta.groupId));
    if (userName.size() >= kUname.width) AppendRecord(records, "uname", userName);
    if (groupName.size() >= kGname.width) AppendRecord(records, "gname", groupName);
    if (meta.deviceMajor > MaxOctal(kDevMajor))
        AppendRecord(records, "SCHILY.devmajor", std::to_string(meta.deviceMajor));
    if (meta.deviceMinor > MaxOctal(kDevMinor))
        AppendRecord(records, "SCHILY.devminor", std::to_string(meta.deviceMinor));

    auto fillCommon = [&](Block& block) {
        PutOctal(block, kUid, meta.userId);
        PutOctal(block, kGid, meta.groupId);
        PutOctal(block, kMtime, mtime);
        if (userName.size() < kUname.width) PutText(block, kUname, userName);
        if (groupName.size() < kGname.width) PutText(block, kGname, groupName);
    };

    Block extended{};
    PutName(extended, ExtendedHeaderName(name, processId_));
    PutOctal(extended, kMode, 0644);
    PutOctal(extended, kSize, records.size());
    fillCommon(extended);
    extended[kTypeFlag] = 'x';
    Seal(extended);
    target_.Write(extended.data(), kBlock);
    target_.Write(records.data(), records.size());
    WriteBlockPadding(records.size());

    Block header{};
    PutName(header, name);
    PutOctal(header, kMode, meta.permissions);
    PutOctal(header, kSize, meta.size);
    fillCommon(header);
    header[kTypeFlag] = type;
    if (type == '2') PutText(header, kLinkName, meta.linkTarget);
    if (type == '3' || type == '4') {
        PutOctal(header, kDevMajor, meta.deviceMajor);
        PutOctal(header, kDevMinor, meta.deviceMinor);
    }
    Seal(header);
    target_.Write(header.data(), kBlock);
    if (type != '0') return;

    // The data is streamed; a file whose size changes meanwhile would leave the archive unreadable
    // or the file cut.
    if (data == nullptr) throw std::logic_error("no data for a regular file");
    auto changed = [&](const char* how) {
        return std::runtime_error("File '" + text::EscapeToOneLine(os::PathToUtf8(shownPath)) + "' " + how +
                                  " while it was archived");
    };
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(meta.size, kCopyChunk)));
    std::uint64_t left = meta.size;
    while (left > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        std::size_t got = data->Read(buffer.data(), want);
        if (got == 0) throw changed("shrank");
        target_.Write(buffer.data(), got);
        left -= got;
    }
    char more = 0;
    if (data->Read(&more, 1) != 0) throw changed("grew");
    WriteBlockPadding(meta.size);
}

void PaxTarWriter::Close() {
    if (closed_) return;
    // Two zero blocks mark the end of a tar archive. The target stays open for its owner to close.
    static const Block zeros{};
    target_.Write(zeros.data(), kBlock);
    target_.Write(zeros.data(), kBlock);
    closed_ = true;
}

}  // namespace kelvane::tar

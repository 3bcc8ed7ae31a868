/*
 * Reads and writes files through standard streams and turns their failures into filesystem_error
 * with the path and an error code. Streams carry no such code, so errno is cleared before an
 * operation and read once it has failed.
 */
#include "platform/tar/ByteStream.h"

#include <cerrno>
#include <system_error>

namespace kelvane::tar {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path) {
    // errno can still be 0 after a failure; EIO keeps the exception from carrying a code that
    // means success.
    int error = errno != 0 ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

FileSink::FileSink(const std::filesystem::path& path) : path_(path) {
    errno = 0;
    out_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out_) Fail("Unable to create file", path_);
}

void FileSink::Write(const void* data, std::size_t size) {
    errno = 0;
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out_) Fail("Unable to write file", path_);
}

void FileSink::Close() {
    if (!out_.is_open()) return;
    errno = 0;
    out_.flush();
    out_.close();
    if (!out_) Fail("Unable to write file", path_);
}

FileSource::FileSource(const std::filesystem::path& path) : path_(path) {
    errno = 0;
    in_.open(path, std::ios::binary | std::ios::in);
    if (!in_) Fail("Unable to open file", path_);
}

std::size_t FileSource::Read(void* buffer, std::size_t size) {
    errno = 0;
    in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    auto got = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) Fail("Unable to read file", path_);
    // A short read at the end sets failbit too. Clearing it leaves eofbit, so the next Read
    // returns 0.
    if (got < size) in_.clear(in_.rdstate() & ~std::ios::failbit);
    return got;
}

}  // namespace kelvane::tar

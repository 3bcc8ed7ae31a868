/*
 * Looks up files under a root folder and reads their bytes, reporting a missing file through
 * Exists and an unreadable one by an exception.
 */
#include "platform/apphost/FileProvider.h"

#include "platform/apphost/Errors.h"
#include "platform/os/PathText.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace kelvane::apphost {

FileInfo PhysicalFileProvider::GetFileInfo(std::string_view subpath) const {
    FileInfo info;
    std::filesystem::path path = root_ / os::PathFromUtf8(subpath);
    info.Name = os::PathToUtf8(path.filename());
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // A missing path, a failed status query or a directory ends here, with only Name filled in.
    if (ec || !std::filesystem::is_regular_file(status)) return info;
    info.Exists = true;
    // The absolute path is stored because ReadAll opens PhysicalPath without consulting root_.
    info.PhysicalPath = os::PathToUtf8(std::filesystem::absolute(path, ec).lexically_normal());
    if (ec) info.PhysicalPath = os::PathToUtf8(path);
    info.Length = std::filesystem::file_size(path, ec);
    auto written = std::filesystem::last_write_time(path, ec);
    if (!ec) info.LastModified = std::chrono::file_clock::to_sys(written);
    return info;
}

std::string PhysicalFileProvider::ReadAll(const FileInfo& file) const {
    std::ifstream in(os::PathFromUtf8(file.PhysicalPath), std::ios::binary);
    std::ostringstream content;
    // An empty file sets the fail bit on content, not on in, so it yields an empty string rather
    // than an error.
    if (in) content << in.rdbuf();
    if (!in || in.bad()) throw ConfigurationError("Could not read the file '" + file.PhysicalPath + "'.");
    return content.str();
}

}  // namespace kelvane::apphost

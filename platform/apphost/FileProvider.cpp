#include "platform/apphost/FileProvider.h"

#include "platform/apphost/Errors.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace kelvane::apphost {

FileInfo PhysicalFileProvider::GetFileInfo(std::string_view subpath) const {
    FileInfo info;
    std::filesystem::path path = root_ / std::filesystem::path(subpath);
    info.Name = path.filename().string();
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return info;
    info.Exists = true;
    info.PhysicalPath = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec) info.PhysicalPath = path.string();
    info.Length = std::filesystem::file_size(path, ec);
    auto written = std::filesystem::last_write_time(path, ec);
    if (!ec) info.LastModified = std::chrono::file_clock::to_sys(written);
    return info;
}

std::string PhysicalFileProvider::ReadAll(const FileInfo& file) const {
    std::ifstream in(file.PhysicalPath, std::ios::binary);
    std::ostringstream content;
    if (in) content << in.rdbuf();
    if (!in || in.bad()) throw ConfigurationError("Could not read the file '" + file.PhysicalPath + "'.");
    return content.str();
}

}  // namespace kelvane::apphost

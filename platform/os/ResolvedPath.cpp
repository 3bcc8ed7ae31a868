#include "platform/os/ResolvedPath.h"

#include <system_error>

namespace kelvane::os {
namespace {

using String = std::filesystem::path::string_type;
using Char = std::filesystem::path::value_type;

bool IsSeparator(Char c) {
    return c == Char('/') || c == std::filesystem::path::preferred_separator;
}

bool IsDots(const String& name) {
    return name == String{Char('.')} || name == String{Char('.'), Char('.')};
}

std::filesystem::path Resolve(const String& text, bool followLast) {
    const std::size_t root = detail::RootLength(text);
    String trimmed = text;
    while (trimmed.size() > root && trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
    const bool endsInSeparator = trimmed.size() != text.size();
    std::size_t split = trimmed.size();
    while (split > root && !IsSeparator(trimmed[split - 1])) --split;
    String name = trimmed.substr(split);
    String parent = trimmed.substr(0, split);

    if (followLast || endsInSeparator || name.empty() || IsDots(name)) {
        if (auto real = detail::ResolveExisting(std::filesystem::path(trimmed.empty() ? String{Char('.')} : trimmed)))
            return *real;
        if (name.empty())
            throw std::filesystem::filesystem_error("Unable to resolve path", std::filesystem::path(text),
                                                    std::make_error_code(std::errc::no_such_file_or_directory));
    }
    std::filesystem::path base = parent.empty() ? Resolve(String{Char('.')}, true) : Resolve(parent, true);
    if (name == String{Char('.')}) return base;
    if (name == String{Char('.'), Char('.')}) return base.parent_path();
    return base / name;
}

}  // namespace

std::filesystem::path ResolvePath(const std::filesystem::path& path, bool followLast) {
    return Resolve(detail::AbsoluteText(path).native(), followLast);
}

}  // namespace kelvane::os

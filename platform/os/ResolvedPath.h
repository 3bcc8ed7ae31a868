#pragma once

#include <filesystem>
#include <optional>

namespace kelvane::os {

// A path as the file system resolves it, so that one resolution serves every check, read and
// write: for the longest part of the path that exists, every symbolic link, "." and ".." is
// followed the way the system follows them when it opens the path (on Linux a ".." after a link
// leads out of the link's target; Windows removes ".." from the text first); the rest, which cannot
// hold a link, is appended as written. With followLast false, a link in the last part of the path
// stays as it is, so that the result names what examining the path without following links
// finds there. Raises std::filesystem::filesystem_error where a link cannot be followed (a loop,
// a part that is no directory, a folder that cannot be searched).
std::filesystem::path ResolvePath(const std::filesystem::path& path, bool followLast = true);

// The absolute, lexically normal form of a path, made by the system's own rules for text (on
// Windows also for "\\server\share\..." and "\\?\..." forms, and at any length); nothing is
// looked up on disk.
std::filesystem::path FullPath(const std::filesystem::path& path);

// The form in which to hand a path to the system so that its length never matters: on Windows
// "\\?\C:\..." or "\\?\UNC\server\share\..." (see detail::ExtendedPath), elsewhere the path itself.
std::filesystem::path SystemPath(const std::filesystem::path& path);

namespace detail {
// The system's own resolution of a path that exists; none when a part of it does not.
std::optional<std::filesystem::path> ResolveExisting(const std::filesystem::path& path);
// The path made absolute by the system's rules for text (Windows only; on Linux the path as it is).
std::filesystem::path AbsoluteText(const std::filesystem::path& path);
// How many characters of the path name its root ("/", "C:\\", "\\\\server\\share\\"); 0 for a relative one.
std::size_t RootLength(const std::filesystem::path::string_type& path);
}  // namespace detail

}  // namespace kelvane::os

#include "platform/http/ResponseHeadReader.h"

#include <charconv>

#include "platform/http/HttpSyntax.h"
#include "platform/text/Ascii.h"

namespace kelvane::http {

namespace {

// A line end is CR LF or a bare LF; what stays inside the line must be a field value, or a field
// could hide another (a bare CR shows the rest as a line of its own to some readers).
std::string_view WithoutLineEnd(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

ResponseHeadReader::Line ResponseHeadReader::Read(std::string_view raw) {
    const std::string_view line = WithoutLineEnd(raw);
    const bool interim = !complete_ && inBlock_ && head_.StatusCode < 200;
    const LineKind kind = complete_ ? LineKind::Trailer : interim ? LineKind::Interim : LineKind::Head;
    if (!complete_ && line.starts_with("HTTP/")) {
        // A new status line: an interim answer before it is forgotten.
        head_ = HttpResponseHead{};
        inBlock_ = true;
        const auto space = line.find(' ');
        head_.Version = std::string(line.substr(5, space == std::string_view::npos ? line.npos : space - 5));
        if (space != std::string_view::npos) {
            const auto code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), head_.StatusCode);
        }
        return {head_.StatusCode < 200 ? LineKind::Interim : LineKind::Head, std::nullopt};
    }
    if (line.empty()) {
        if (!complete_ && head_.StatusCode >= 200) complete_ = true;
        inBlock_ = false;
        return {kind, std::nullopt};
    }
    if (const auto fault = FieldLineFault(line)) return {kind, std::string(*fault)};
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return {kind, std::nullopt};
    auto name = std::string(text::TrimAscii(line.substr(0, colon)));
    auto value = std::string(text::TrimAscii(line.substr(colon + 1)));
    if (kind == LineKind::Trailer)
        head_.Trailers.Add(std::move(name), std::move(value));
    else if (kind == LineKind::Head)
        head_.Headers.Add(std::move(name), std::move(value));
    return {kind, std::nullopt};
}

}  // namespace kelvane::http

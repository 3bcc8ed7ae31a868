#include "platform/grpcweb/Status.h"

#include <array>

#include "platform/text/Ascii.h"
#include "platform/text/LineText.h"

namespace kelvane::grpcweb {

namespace {

// Indexed by the numeric code, so the order must follow StatusCode's values from 0 to 16.
constexpr std::array<std::string_view, 17> kCanonicalNames = {
    "OK",        "CANCELLED",       "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS",  "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
    "ABORTED",   "OUT_OF_RANGE",    "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
    "DATA_LOSS", "UNAUTHENTICATED",
};

const std::string_view* NameOf(StatusCode code) {
    const auto index = static_cast<int>(code);
    if (index < 0 || index >= static_cast<int>(kCanonicalNames.size())) return nullptr;
    return &kCanonicalNames[static_cast<std::size_t>(index)];
}

}  // namespace

std::string CanonicalName(StatusCode code) {
    if (const auto* name = NameOf(code)) return std::string(*name);
    return std::to_string(static_cast<int>(code));
}

std::string MixedCaseName(StatusCode code) {
    const auto* name = NameOf(code);
    if (name == nullptr) return std::to_string(static_cast<int>(code));
    if (*name == "OK") return "OK";
    std::string mixed;
    bool startOfWord = true;
    for (const char c : *name) {
        if (c == '_') {
            startOfWord = true;
            continue;
        }
        // Only the first letter of each word stays a capital: DEADLINE_EXCEEDED becomes
        // DeadlineExceeded.
        mixed += startOfWord ? c : text::ToLowerAscii(c);
        startOfWord = false;
    }
    return mixed;
}

std::string Status::ToString() const {
    return "Status(StatusCode=\"" + MixedCaseName(Code) + "\", Detail=\"" + text::EscapeToOneLine(Detail) + "\")";
}

// The base class is initialised before status_, so ToString reads the status before it is moved
// from.
RpcError::RpcError(Status status) : std::runtime_error(status.ToString()), status_(std::move(status)) {}

}  // namespace kelvane::grpcweb

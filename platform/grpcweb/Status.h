#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane::grpcweb {

// The status codes of a call. A peer may send a number without a name; it is kept as it came.
enum class StatusCode : int {
    OK = 0,
    Cancelled = 1,
    Unknown = 2,
    InvalidArgument = 3,
    DeadlineExceeded = 4,
    NotFound = 5,
    AlreadyExists = 6,
    PermissionDenied = 7,
    ResourceExhausted = 8,
    FailedPrecondition = 9,
    Aborted = 10,
    OutOfRange = 11,
    Unimplemented = 12,
    Internal = 13,
    Unavailable = 14,
    DataLoss = 15,
    Unauthenticated = 16,
};

// "PERMISSION_DENIED"; the decimal number for a code without a name.
std::string CanonicalName(StatusCode code);
// "PermissionDenied", "DeadlineExceeded"; "OK" stays in capitals; the decimal number for a code
// without a name.
std::string MixedCaseName(StatusCode code);

// How a call ended: its code and the detail text that the server or this layer gave.
struct Status {
    StatusCode Code = StatusCode::OK;
    std::string Detail;

    Status() = default;
    Status(StatusCode code, std::string detail) : Code(code), Detail(std::move(detail)) {}
    bool Ok() const { return Code == StatusCode::OK; }
    // Status(StatusCode="PermissionDenied", Detail="...")
    std::string ToString() const;
};

// A call that ended with a status other than OK. Its message is the status's text form; it never
// holds a credential.
class RpcError : public std::runtime_error {
  public:
    explicit RpcError(Status status);
    const Status& GetStatus() const noexcept { return status_; }
    StatusCode Code() const noexcept { return status_.Code; }
    const std::string& Detail() const noexcept { return status_.Detail; }

  private:
    Status status_;
};

}  // namespace kelvane::grpcweb

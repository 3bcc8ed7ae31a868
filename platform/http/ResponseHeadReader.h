#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/HttpHandler.h"

namespace kelvane::http {

// Reads a response's header lines as the transport hands them over, one line per call, line end
// included: status lines, fields, the blank line that ends a block. An interim (1xx) block is
// forgotten once the next status line comes; fields after the final head are the trailers, kept in
// the head's Trailers.
class ResponseHeadReader {
  public:
    enum class LineKind {
        Interim,  // a line of a 1xx block
        Head,     // a line of the final head
        Trailer,  // a field after the head
    };
    struct Line {
        LineKind Kind;
        // Set when the line breaks HTTP: a control character inside a field, a folded line.
        std::optional<std::string> Fault;
    };

    Line Read(std::string_view line);

    // The final head's blank line has come.
    bool Complete() const { return complete_; }
    const HttpResponseHead& Head() const { return head_; }

  private:
    HttpResponseHead head_;
    bool complete_ = false;
    bool inBlock_ = false;
};

}  // namespace kelvane::http

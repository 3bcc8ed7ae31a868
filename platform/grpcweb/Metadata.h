#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::grpcweb {

// Call metadata: text entries sent as request headers. Keys are kept in lower case, as they go on
// the wire; a key may hold only a-z, 0-9, "-", "_" and "."; a value only printable ASCII (blank
// to "~"). Binary ("-bin") entries are not supported.
class Metadata {
  public:
    using Entry = std::pair<std::string, std::string>;

    // Raises std::invalid_argument for a key or value that cannot be sent; the message names the
    // key, never the value.
    void Add(std::string_view key, std::string value);
    const std::vector<Entry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

  private:
    std::vector<Entry> entries_;
};

}  // namespace kelvane::grpcweb

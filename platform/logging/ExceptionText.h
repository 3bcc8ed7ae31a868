#pragma once

#include <exception>
#include <string>

namespace kelvane::logging {

// The full text of an error: "<type>: <message>", then each nested error on its own line as
// " ---> <type>: <message>". Empty for an absent error.
std::string DescribeException(const std::exception_ptr& error);

}  // namespace kelvane::logging

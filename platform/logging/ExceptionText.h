#pragma once

#include <exception>
#include <string>
#include <typeinfo>

namespace kelvane::logging {

// The full text of an error: "<type>: <message>", then each nested error on its own line as
// " ---> <type>: <message>". Empty for an absent error.
std::string DescribeException(const std::exception_ptr& error);

// The readable name of a type ("kelvane::apphost::Host").
std::string DemangledTypeName(const std::type_info& type);

}  // namespace kelvane::logging

#include "platform/logging/ExceptionText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/text/LineText.h"

namespace kelvane::logging {

namespace {}  // namespace

std::string DemangledTypeName(const std::type_info& type) {
    int status = 0;
    // The demangled name is a malloc'ed buffer that the caller owns, hence std::free as deleter.
    // If demangling fails, the raw name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    std::string text = status == 0 && name ? std::string(name.get()) : std::string(type.name());
    // An error raised with std::throw_with_nested shows under its own type.
    constexpr std::string_view kNested = "std::_Nested_exception<";
    // Cuts the prefix and the closing bracket: "std::_Nested_exception<std::runtime_error>"
    // becomes "std::runtime_error".
    if (text.starts_with(kNested) && text.ends_with('>'))
        text = text.substr(kNested.size(), text.size() - kNested.size() - 1);
    return text;
}

namespace {

void Append(std::string& out, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        out += DemangledTypeName(typeid(e));
        out += ": ";
        // A message may carry a server's text; every error keeps to its own line.
        out += text::EscapeToOneLine(e.what());
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            out += "\n ---> ";
            Append(out, std::current_exception());
        }
    } catch (...) {
        out += "unknown error";
    }
}

}  // namespace

std::string DescribeException(const std::exception_ptr& error) {
    std::string out;
    if (error) Append(out, error);
    return out;
}

}  // namespace kelvane::logging

/*
 * Turns a stored log value into text according to the format part of its placeholder. Format
 * visits the variant and picks the rule by the type held; numbers first pass their spec through
 * ParseSpec, while a custom formatter gets the raw spec. A number spec that cannot be understood
 * is not an error but falls back to the general form.
 */
#include "platform/logging/LogValue.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>

namespace kelvane::logging {

namespace {

struct NumberSpec {
    char kind = 0;  // 'F', 'D', 'X', 'x' or 0 for the general form
    int digits = -1;
};

NumberSpec ParseSpec(std::string_view spec) {
    NumberSpec result;
    if (spec.empty()) return result;
    char k = spec[0];
    if (k == 'f') k = 'F';
    if (k == 'd') k = 'D';
    if (k != 'F' && k != 'D' && k != 'X' && k != 'x') return result;
    // Keeps "no digits given" apart from zero: "F" prints two decimals, "F0" none.
    int digits = -1;
    if (spec.size() > 1) {
        digits = 0;
        for (char c : spec.substr(1)) {
            // The bound is tested before the digit is added, so 999 is the largest count accepted;
            // "F1000" drops the whole spec, as "F2x" does.
            if (!std::isdigit(static_cast<unsigned char>(c)) || digits > 99) return {};
            digits = digits * 10 + (c - '0');
        }
    }
    result.kind = k;
    result.digits = digits;
    return result;
}

std::string FormatDouble(double v, const NumberSpec& spec) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Of the kinds, only F matters to a double; D and X give the general form below.
    if (spec.kind == 'F') return fmt::format("{:.{}f}", v, spec.digits < 0 ? 2 : spec.digits);
    std::string text = fmt::format("{}", v);
    // The value is finite here, so an "e" can only be the exponent mark: 1e+20 becomes 1E+20.
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

template <class T>
std::string FormatInteger(T v, const NumberSpec& spec) {
    switch (spec.kind) {
        case 'F': {
            int n = spec.digits < 0 ? 2 : spec.digits;
            // The decimals are appended as zeros instead of converting to double, which would lose
            // digits of large integers: 42 with F2 gives "42.00".
            return n == 0 ? fmt::format("{}", v) : fmt::format("{}.{}", v, std::string(n, '0'));
        }
        case 'D': {
            std::string digits =
                fmt::format("{}", v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
            if (spec.digits > 0 && digits.size() < static_cast<std::size_t>(spec.digits))
                digits.insert(0, spec.digits - digits.size(), '0');
            return v < 0 ? "-" + digits : digits;
        }
        case 'X':
            // The digit count is a minimum width filled with zeros: 255 with X4 gives "00FF".
            return fmt::format("{:0{}X}", v, spec.digits < 0 ? 0 : spec.digits);
        case 'x':
            return fmt::format("{:0{}x}", v, spec.digits < 0 ? 0 : spec.digits);
        default:
            return fmt::format("{}", v);
    }
}

}  // namespace

LogValue LogValue::Custom(CustomFormatter formatter) {
    LogValue value;
    // An empty function leaves the value absent, so it prints "(null)" where calling it would
    // throw.
    if (formatter) value.value_ = std::move(formatter);
    return value;
}

std::string LogValue::Format(std::string_view spec) const {
    struct Visitor {
        std::string_view spec;
        std::string operator()(std::monostate) const { return "(null)"; }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
        std::string operator()(std::int64_t v) const { return FormatInteger(v, ParseSpec(spec)); }
        std::string operator()(std::uint64_t v) const { return FormatInteger(v, ParseSpec(spec)); }
        std::string operator()(double v) const { return FormatDouble(v, ParseSpec(spec)); }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const CustomFormatter& f) const { return f(spec); }
    };
    return std::visit(Visitor{spec}, value_);
}

}  // namespace kelvane::logging

#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace kelvane::logging {

// A type T takes part in log messages when `std::string FormatLogValue(const T&, std::string_view spec)`
// is found by argument-dependent lookup; spec is the text after ":" in the placeholder (may be empty).
template <class T>
concept LogFormattable = requires(const T& v, std::string_view spec) {
    { FormatLogValue(v, spec) } -> std::convertible_to<std::string>;
};

// One value of a structured log entry. Formatting is culture-invariant; an absent value prints "(null)".
class LogValue {
  public:
    using CustomFormatter = std::function<std::string(std::string_view spec)>;
    using Storage =
        std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, CustomFormatter>;

    LogValue() = default;
    LogValue(std::nullptr_t) {}
    LogValue(bool v) : value_(v) {}
    LogValue(char c) : value_(std::string(1, c)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) LogValue(T v) {
        if constexpr (std::is_signed_v<T>)
            value_ = static_cast<std::int64_t>(v);
        else
            value_ = static_cast<std::uint64_t>(v);
    }
    template <std::floating_point T>
    LogValue(T v) : value_(static_cast<double>(v)) {}
    LogValue(std::string v) : value_(std::move(v)) {}
    LogValue(std::string_view v) : value_(std::string(v)) {}
    LogValue(const char* v) {
        if (v) value_ = std::string(v);
    }
    template <class T>
    LogValue(const std::optional<T>& v) {
        if (v) *this = LogValue(*v);
    }
    template <LogFormattable T>
    requires(!std::is_arithmetic_v<T>) LogValue(const T& v)
        : value_(CustomFormatter([copy = v](std::string_view spec) { return FormatLogValue(copy, spec); })) {}

    // A value formatted by the given function.
    static LogValue Custom(CustomFormatter formatter);

    bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
    const Storage& Get() const { return value_; }

    // The value as text. Numbers honour "F<n>" (fixed, "." as separator), "D<n>" and "X<n>"; texts ignore
    // spec.
    std::string Format(std::string_view spec = {}) const;

  private:
    Storage value_;
};

}  // namespace kelvane::logging

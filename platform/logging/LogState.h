#pragma once

#include "platform/logging/LogValue.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::logging {

// Key under which a structured entry carries its message template.
inline constexpr std::string_view kOriginalFormatKey = "{OriginalFormat}";

// Number of placeholders ("{Name}", "{Name,align}", "{Name:format}") in a message template; "{{" and "}}"
// are escaped braces.
constexpr std::size_t PlaceholderCount(std::string_view tmpl) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '{') {
            if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
                ++i;
                continue;
            }
            auto close = tmpl.find('}', i);
            if (close == std::string_view::npos) break;
            ++count;
            i = close;
        }
    }
    return count;
}

// State of one structured log entry: the message template with its values, bound to the placeholders by
// position. Properties lists each value under its placeholder's name, then the template under
// "{OriginalFormat}".
class LogState {
  public:
    LogState() = default;
    // A plain text (also used for scopes): no placeholders are read from it.
    explicit LogState(std::string text);
    LogState(std::string_view messageTemplate, std::vector<LogValue> values);

    const std::string& OriginalFormat() const { return template_; }
    const std::vector<std::pair<std::string, LogValue>>& Properties() const { return properties_; }
    // The value of the named property (names compare exactly), or nullptr.
    const LogValue* Find(std::string_view name) const;

    // The message: the template with each placeholder replaced by its formatted value.
    std::string ToString() const;

  private:
    std::string template_;
    bool plain_ = false;
    std::vector<LogValue> values_;
    std::vector<std::pair<std::string, LogValue>> properties_;
};

// Formats a message template with values by position (an absent or missing value prints "(null)").
std::string FormatMessageTemplate(std::string_view messageTemplate, const std::vector<LogValue>& values);

}  // namespace kelvane::logging

/*
 * Parses message templates and binds values to their placeholders by position. ParseTemplate is
 * the one walker behind both uses: FormatMessageTemplate turns the pieces into text, and the
 * LogState constructor turns the placeholders into named properties. ILogger's convenience Log
 * joins the two by building a state and passing it on with FormatLogState, so the text is made
 * only if a logger calls the formatter.
 */
#include "platform/logging/LogState.h"

#include "platform/logging/ILogger.h"

namespace kelvane::logging {

namespace {

struct Hole {
    std::string_view name;
    int align = 0;
    std::string_view format;
};

// Walks a template, handing literal text and placeholders to the callbacks in order.
template <class Literal, class Placeholder>
void ParseTemplate(std::string_view tmpl, Literal&& literal, Placeholder&& placeholder) {
    std::size_t i = 0;
    std::size_t start = 0;
    while (i < tmpl.size()) {
        char c = tmpl[i];
        if ((c == '{' || c == '}') && i + 1 < tmpl.size() && tmpl[i + 1] == c) {
            // Emits the pending text with the first brace of the pair and skips the second: "a{{b"
            // gives "a{" and then "b".
            literal(tmpl.substr(start, i + 1 - start));
            i += 2;
            start = i;
            continue;
        }
        if (c == '{') {
            auto close = tmpl.find('}', i);
            // With no closing brace, start stays where it is, so the final literal call emits the
            // rest unchanged, brace included.
            if (close == std::string_view::npos) break;
            literal(tmpl.substr(start, i - start));
            std::string_view body = tmpl.substr(i + 1, close - i - 1);
            Hole hole;
            // The format is split off before the alignment, so a comma inside a format stays
            // there: "{N,8:F2}" has alignment 8 and format "F2", while "{T:a,b}" has format "a,b"
            // and no alignment.
            auto colon = body.find(':');
            if (colon != std::string_view::npos) {
                hole.format = body.substr(colon + 1);
                body = body.substr(0, colon);
            }
            auto comma = body.find(',');
            if (comma != std::string_view::npos) {
                std::string_view alignText = body.substr(comma + 1);
                bool negative = !alignText.empty() && alignText[0] == '-';
                if (negative) alignText.remove_prefix(1);
                int align = 0;
                // The bound is tested before each multiplication, which keeps the width at 99999
                // or less and the int from overflowing. Characters other than digits are skipped.
                for (char d : alignText)
                    if (d >= '0' && d <= '9' && align < 10000) align = align * 10 + (d - '0');
                hole.align = negative ? -align : align;
                body = body.substr(0, comma);
            }
            hole.name = body;
            placeholder(hole);
            i = close + 1;
            start = i;
            continue;
        }
        // A single closing brace outside a placeholder gets here and remains literal text.
        ++i;
    }
    literal(tmpl.substr(start));
}

// Width counts bytes, and longer text is never cut. "ab" with 5 gets three spaces in front, with
// -5 three behind.
std::string Pad(std::string text, int align) {
    std::size_t width = static_cast<std::size_t>(align < 0 ? -align : align);
    if (text.size() >= width) return text;
    std::string fill(width - text.size(), ' ');
    return align < 0 ? text + fill : fill + text;
}

}  // namespace

std::string FormatMessageTemplate(std::string_view messageTemplate, const std::vector<LogValue>& values) {
    std::string out;
    std::size_t index = 0;
    ParseTemplate(
        messageTemplate, [&](std::string_view text) { out.append(text); },
        [&](const Hole& hole) {
            std::string text = index < values.size() ? values[index].Format(hole.format) : "(null)";
            // Advances for each placeholder whatever its name, so a repeated name takes the next
            // value and does not reuse the earlier one. Surplus values are not printed.
            ++index;
            out.append(hole.align ? Pad(std::move(text), hole.align) : text);
        });
    return out;
}

LogState::LogState(std::string text) : template_(std::move(text)), plain_(true) {
    properties_.emplace_back(std::string(kOriginalFormatKey), LogValue(template_));
}

LogState::LogState(std::string_view messageTemplate, std::vector<LogValue> values)
    : template_(messageTemplate), values_(std::move(values)) {
    std::size_t index = 0;
    ParseTemplate(
        template_, [](std::string_view) {},
        [&](const Hole& hole) {
            // A placeholder without a value still gets a property, holding an absent value, so
            // Properties agrees with the "(null)" in the message.
            properties_.emplace_back(std::string(hole.name),
                                     index < values_.size() ? values_[index] : LogValue());
            ++index;
        });
    properties_.emplace_back(std::string(kOriginalFormatKey), LogValue(template_));
}

// Returns the first match when a name occurs twice. The pointer refers into this state and must
// not outlive it.
const LogValue* LogState::Find(std::string_view name) const {
    for (const auto& [key, value] : properties_)
        if (key == name) return &value;
    return nullptr;
}

std::string LogState::ToString() const {
    // Plain text may contain braces that are not placeholders, so it must not go through the
    // template parser.
    if (plain_) return template_;
    return FormatMessageTemplate(template_, values_);
}

std::string FormatLogState(const LogState& state, const std::exception_ptr&) {
    return state.ToString();
}

void ILogger::Log(LogLevel level, EventId eventId, std::string_view messageTemplate,
                  std::vector<LogValue> values, const std::exception_ptr& error) {
    // Tested first so that a disabled level does not pay for parsing the template and building the
    // properties.
    if (!IsEnabled(level)) return;
    LogState state(messageTemplate, std::move(values));
    Log(level, eventId, state, error, FormatLogState);
}

}  // namespace kelvane::logging

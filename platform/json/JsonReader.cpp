#include "platform/json/JsonReader.h"

#include <fmt/format.h>
#include <charconv>

#include "platform/text/Ascii.h"
#include "platform/text/Utf8.h"

namespace kelvane::json {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// These bytes may not directly follow a number or literal. The check makes "truex" or "1.2.3" fail
// as one bad token instead of as a missing comma.
bool IsWordByte(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
           c == '+' || c == '-';
}

// The character of a one-letter escape (\n, \", ...), or 0 when the letter is no such escape.
char SimpleEscape(char letter) {
    // Each pair is the escape letter followed by the character it stands for, so the loop steps by
    // two and compares only the letters. 'u' is absent and yields 0, which leaves it to the
    // caller.
    constexpr std::string_view pairs = "\"\"\\\\//b\bf\fn\nr\rt\t";
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i] == letter) return pairs[i + 1];
    }
    return 0;
}

std::string DescribeByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The range starts at 0x21, so a space is shown as "byte 0x20" rather than as an empty-looking
    // pair of quotes.
    if (byte >= 0x21 && byte < 0x7F) return fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02X}", byte);
}

// Decides between ".key" and "['key']" in a path. Only ASCII letters, digits and '_' pass, and not
// with a digit first or an empty key.
bool IsPlainKey(std::string_view key) {
    if (key.empty() || IsDigit(key.front())) return false;
    for (const char c : key) {
        if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
    }
    return true;
}

// Whether a number text that a double cannot hold is too large (rather than too small).
bool Overflows(std::string_view number) {
    // Adds the position of the first significant digit to the written exponent and looks at the
    // sign of the sum. "1e400" gives 1 + 400 = 401, too large; "0.001e-400" gives -2 - 400 = -402,
    // too small.
    std::size_t i = number.starts_with('-') ? 1 : 0;
    std::int64_t magnitude = 0;  // decimal exponent of the first significant digit, roughly
    bool significant = false;
    for (; i < number.size() && IsDigit(number[i]); ++i) {
        if (number[i] != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && IsDigit(number[i]); ++i) {
            // Once a significant digit is found, further fraction digits no longer change the
            // magnitude.
            if (significant) continue;
            if (number[i] != '0')
                significant = true;
            else
                --magnitude;
        }
    }
    // With zeros only, the value is zero whatever the exponent says.
    if (!significant) return false;
    std::int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        for (; i < number.size() && IsDigit(number[i]); ++i) {
            // Digits are dropped once the exponent reaches a billion, so it stays below 10^10 and
            // cannot overflow 64 bits, however many digits the text has.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // A rough sum is enough because GetDouble() asks only about numbers already out of range,
    // whose sum lies far from 0.
    return magnitude + exponent > 0;
}

}  // namespace

std::string_view DescribeToken(JsonTokenType type) {
    switch (type) {
        case JsonTokenType::None:
            return "nothing";
        case JsonTokenType::StartObject:
            return "an object";
        case JsonTokenType::EndObject:
            return "the end of an object";
        case JsonTokenType::StartArray:
            return "an array";
        case JsonTokenType::EndArray:
            return "the end of an array";
        case JsonTokenType::PropertyName:
            return "a property name";
        case JsonTokenType::String:
            return "a string";
        case JsonTokenType::Number:
            return "a number";
        case JsonTokenType::True:
            return "true";
        case JsonTokenType::False:
            return "false";
        case JsonTokenType::Null:
            return "null";
    }
    return "an unknown token";
}

// The reader keeps a view and no copy, so the text must outlive the reader and every span taken
// from it. After a byte order mark lineStart_ stays 0, so byte positions on the first line include
// its three bytes.
JsonReader::JsonReader(std::string_view utf8, JsonReaderOptions options) : text_(utf8), options_(options) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

// Each pass handles one state. Only a comma makes the loop go round again, since it changes the
// state without being a token.
bool JsonReader::Read() {
    for (;;) {
        if (expect_ == Expect::Done) return false;
        SkipWhiteSpace();
        switch (expect_) {
            case Expect::Value:
                if (AtEnd()) {
                    // type_ is still None only before the first token; after a property name the
                    // second message applies.
                    if (type_ == JsonTokenType::None) ThrowAtCursor("The document is empty");
                    ThrowAtCursor("Unexpected end of the document; expected a value");
                }
                ReadValueToken();
                return true;
            case Expect::FirstKeyOrEnd:
            case Expect::KeyOrEnd: {
                if (AtEnd()) ThrowAtCursor("Unexpected end of the document; expected a property name or '}'");
                const char c = Peek();
                if (c == '}') {
                    // KeyOrEnd is entered only after a comma, so a '}' here means a trailing
                    // comma. An empty object arrives as FirstKeyOrEnd and passes.
                    if (expect_ == Expect::KeyOrEnd && !options_.AllowTrailingCommas) {
                        ThrowAtCursor("A trailing comma before '}' is not allowed");
                    }
                    Close('}');
                    return true;
                }
                if (c != '"')
                    ThrowAtCursor(
                        fmt::format("Expected a property name in double quotes, found {}", DescribeByte(c)));
                ReadStringToken(JsonTokenType::PropertyName);
                Frame& frame = stack_.back();
                // The frame needs its own copy for the path, because reading the value overwrites
                // string_.
                frame.Key = string_;
                frame.HasKey = true;
                // The colon is consumed together with the name, so the next Read() starts at the
                // value. The token's recorded position still points at the name.
                SkipWhiteSpace();
                if (AtEnd()) ThrowAtCursor("Unexpected end of the document; expected ':'");
                if (Peek() != ':')
                    ThrowAtCursor(
                        fmt::format("Expected ':' after a property name, found {}", DescribeByte(Peek())));
                ++pos_;
                expect_ = Expect::Value;
                return true;
            }
            case Expect::FirstValueOrEnd:
            case Expect::ValueOrEnd:
                if (AtEnd()) ThrowAtCursor("Unexpected end of the document; expected a value or ']'");
                if (Peek() == ']') {
                    if (expect_ == Expect::ValueOrEnd && !options_.AllowTrailingCommas) {
                        ThrowAtCursor("A trailing comma before ']' is not allowed");
                    }
                    Close(']');
                    return true;
                }
                ReadValueToken();
                return true;
            case Expect::CommaOrEnd: {
                // stack_ cannot be empty here: AfterValue() chooses CommaOrEnd only while a
                // container is open.
                const bool inObject = stack_.back().IsObject;
                const char closer = inObject ? '}' : ']';
                if (AtEnd())
                    ThrowAtCursor(
                        fmt::format("Unexpected end of the document; expected ',' or '{}'", closer));
                const char c = Peek();
                if (c == ',') {
                    ++pos_;
                    expect_ = inObject ? Expect::KeyOrEnd : Expect::ValueOrEnd;
                    continue;
                }
                if (c == closer) {
                    Close(closer);
                    return true;
                }
                ThrowAtCursor(fmt::format("Expected ',' or '{}' after {}, found {}", closer,
                                          inObject ? "a property value" : "an array element",
                                          DescribeByte(c)));
            }
            case Expect::EndOfDocument:
                // Text after the top-level value is noticed only here, so a caller must call
                // Read() once more after that value to have it checked.
                if (!AtEnd())
                    ThrowAtCursor(
                        fmt::format("Unexpected {} after the end of the JSON value", DescribeByte(Peek())));
                expect_ = Expect::Done;
                type_ = JsonTokenType::None;
                span_ = {};
                string_.clear();
                return false;
            case Expect::Done:
                return false;
        }
    }
}

void JsonReader::Skip() {
    // Nothing reads the skipped text, so only its form is checked, not what its escapes mean.
    struct Skipping {
        bool& flag;
        explicit Skipping(bool& f) : flag(f) { flag = true; }
        ~Skipping() { flag = false; }
    } skipping(skipping_);
    if (type_ == JsonTokenType::PropertyName) Read();
    if (type_ != JsonTokenType::StartObject && type_ != JsonTokenType::StartArray) return;
    const std::size_t depth = stack_.size();
    // Read() raises at the end of the document while a container is open, so this ends.
    do {
        Read();
    } while (stack_.size() >= depth);
}

// Comments are handled here too, so they may stand wherever white space may.
void JsonReader::SkipWhiteSpace() {
    while (!AtEnd()) {
        const char c = Peek();
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pos_;
        } else if (c == '\n') {
            ++pos_;
            // Only '\n' starts a new line, so "\r\n" counts once. lineStart_ is the offset just
            // after it, from which byte positions are computed.
            ++line_;
            lineStart_ = pos_;
        } else if (c == '/') {
            if (!options_.AllowComments) ThrowAtCursor("Comments are not allowed");
            SkipComment();
        } else {
            return;
        }
    }
}

void JsonReader::SkipComment() {
    if (pos_ + 1 >= text_.size()) ThrowAtCursor("Unexpected '/' at the end of the document");
    const char kind = text_[pos_ + 1];
    if (kind == '/') {
        // Stops in front of the '\n', leaving it to SkipWhiteSpace(), which counts the line.
        pos_ += 2;
        while (!AtEnd() && Peek() != '\n') ++pos_;
    } else if (kind == '*') {
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) ThrowAtCursor("Unterminated comment");
        // The jump to the comment's end passes over its line breaks, so they are counted here;
        // otherwise later errors would name a wrong line.
        for (std::size_t i = pos_ + 2; i < end; ++i) {
            if (text_[i] == '\n') {
                ++line_;
                lineStart_ = i + 1;
            }
        }
        pos_ = end + 2;
    } else {
        ThrowAtCursor("Unexpected character '/'");
    }
}

// Must run before pos_ moves past the token's first byte, since it records the start that later
// errors report. It also drops the previous token's decoded text.
void JsonReader::BeginToken() {
    tokenLine_ = line_;
    tokenColumn_ = pos_ - lineStart_ + 1;
    escaped_ = false;
    string_.clear();
}

void JsonReader::ReadValueToken() {
    // The index rises before the element is read, so an error inside the element already names it.
    // It starts at -1, which makes the first element 0; Read() handles ']' beforehand, so a
    // trailing comma adds nothing.
    if (!stack_.empty() && !stack_.back().IsObject) ++stack_.back().Index;
    BeginToken();
    const char c = Peek();
    switch (c) {
        case '{':
            Open(true);
            return;
        case '[':
            Open(false);
            return;
        case '"':
            ReadStringToken(JsonTokenType::String);
            // Called here and not in ReadStringToken(), which also reads property names, and those
            // are followed by a colon and a value.
            AfterValue();
            return;
        case 't':
            ReadLiteral("true", JsonTokenType::True);
            return;
        case 'f':
            ReadLiteral("false", JsonTokenType::False);
            return;
        case 'n':
            ReadLiteral("null", JsonTokenType::Null);
            return;
        default:
            if (c == '-' || IsDigit(c)) {
                ReadNumberToken();
                return;
            }
            ThrowAtCursor(fmt::format("Unexpected {}; expected a JSON value", DescribeByte(c)));
    }
}

void JsonReader::ReadStringToken(JsonTokenType type) {
    BeginToken();
    const std::size_t start = ++pos_;
    for (;;) {
        if (AtEnd()) ThrowAtCursor("Unexpected end of the document inside a string");
        const char c = Peek();
        if (c == '"') break;
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20)
            ThrowAtCursor(fmt::format("Unescaped control character {} in a string", DescribeByte(c)));
        if (c == '\\') {
            escaped_ = true;
            if (pos_ + 1 >= text_.size()) ThrowAtCursor("Unexpected end of the document inside a string");
            const char e = text_[pos_ + 1];
            if (const char simple = SimpleEscape(e); simple != 0) {
                string_.push_back(simple);
                pos_ += 2;
                continue;
            }
            switch (e) {
                case 'u': {
                    const auto unit = [&](std::size_t at) -> int {
                        if (at + 4 > text_.size()) return -1;
                        int value = 0;
                        for (std::size_t i = at; i < at + 4; ++i) {
                            const int digit = text::HexDigitValue(text_[i]);
                            if (digit < 0) return -1;
                            value = value * 16 + digit;
                        }
                        return value;
                    };
                    const int first = unit(pos_ + 2);
                    if (first < 0) ThrowAtCursor("Invalid \\u escape: expected four hexadecimal digits");
                    char32_t codePoint = static_cast<char32_t>(first);
                    if (first >= 0xDC00 && first <= 0xDFFF) {
                        if (!skipping_) ThrowAtCursor("Invalid \\u escape: a lone low surrogate");
                        codePoint = 0xFFFD;
                    }
                    if (first >= 0xD800 && first <= 0xDBFF) {
                        const int second =
                            (pos_ + 7 < text_.size() && text_[pos_ + 6] == '\\' && text_[pos_ + 7] == 'u')
                                ? unit(pos_ + 8)
                                : -1;
                        if (second >= 0xDC00 && second <= 0xDFFF) {
                            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) +
                                        (static_cast<char32_t>(second) - 0xDC00);
                            pos_ += 6;
                        } else if (!skipping_) {
                            ThrowAtCursor("Invalid \\u escape: a high surrogate without its low surrogate");
                        } else {
                            codePoint = 0xFFFD;
                        }
                    }
                    text::AppendUtf8(string_, codePoint);
                    pos_ += 4;
                    break;
                }
                default:
                    ThrowAtCursor(
                        fmt::format("Invalid escape sequence '\\' followed by {}", DescribeByte(e)));
            }
            pos_ += 2;
        } else if (byte < 0x80) {
            string_.push_back(c);
            ++pos_;
        } else {
            const text::Utf8Sequence sequence = text::DecodeUtf8(text_, pos_);
            if (sequence.Length == 0) ThrowAtCursor("Invalid UTF-8 in a string");
            string_.append(text_.substr(pos_, sequence.Length));
            pos_ += sequence.Length;
        }
    }
    span_ = text_.substr(start, pos_ - start);
    ++pos_;
    type_ = type;
}

void JsonReader::ReadNumberToken() {
    const std::size_t start = pos_;
    // Requires at least one digit, which refuses "-", "1." and "1e".
    const auto digits = [&] {
        if (AtEnd() || !IsDigit(Peek())) ThrowAtCursor("Invalid number: expected a digit");
        while (!AtEnd() && IsDigit(Peek())) ++pos_;
    };
    if (Peek() == '-') ++pos_;
    // A leading zero stands alone. In "01" the '1' is left over and fails the word byte check
    // below.
    if (!AtEnd() && Peek() == '0') {
        ++pos_;
    } else {
        digits();
    }
    if (!AtEnd() && Peek() == '.') {
        ++pos_;
        digits();
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
        ++pos_;
        if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
        digits();
    }
    if (!AtEnd() && IsWordByte(Peek()))
        ThrowAtCursor(fmt::format("Invalid number: unexpected {}", DescribeByte(Peek())));
    span_ = text_.substr(start, pos_ - start);
    type_ = JsonTokenType::Number;
    AfterValue();
}

void JsonReader::ReadLiteral(std::string_view word, JsonTokenType type) {
    // substr() shortens the piece at the end of the text, so a cut-off word such as "tru" simply
    // compares unequal. The second condition refuses "nullable".
    if (text_.substr(pos_, word.size()) != word ||
        (pos_ + word.size() < text_.size() && IsWordByte(text_[pos_ + word.size()]))) {
        ThrowAtCursor(fmt::format("Invalid literal; expected '{}'", word));
    }
    span_ = text_.substr(pos_, word.size());
    pos_ += word.size();
    type_ = type;
    AfterValue();
}

void JsonReader::Open(bool isObject) {
    // Checked before the push, so with MaxDepth 64 the 64th open container is accepted and the
    // 65th fails.
    if (stack_.size() >= options_.MaxDepth) {
        ThrowAtCursor(fmt::format("The nesting depth exceeds the maximum of {}", options_.MaxDepth));
    }
    // Without a key or index yet, the new frame adds nothing to the path, so a start token's path
    // names the container itself.
    stack_.push_back(Frame{isObject, false, {}, -1});
    span_ = text_.substr(pos_, 1);
    ++pos_;
    type_ = isObject ? JsonTokenType::StartObject : JsonTokenType::StartArray;
    expect_ = isObject ? Expect::FirstKeyOrEnd : Expect::FirstValueOrEnd;
}

void JsonReader::Close(char closer) {
    BeginToken();
    span_ = text_.substr(pos_, 1);
    ++pos_;
    // The pop must come before AfterValue(), which has to judge the parent's state. The closed
    // container counts as one finished value there.
    stack_.pop_back();
    type_ = closer == '}' ? JsonTokenType::EndObject : JsonTokenType::EndArray;
    AfterValue();
}

void JsonReader::AfterValue() {
    expect_ = stack_.empty() ? Expect::EndOfDocument : Expect::CommaOrEnd;
}

// The reference is to the reader's own buffer, which the next token overwrites; copy it to keep
// it.
const std::string& JsonReader::GetString() const {
    if (type_ != JsonTokenType::String && type_ != JsonTokenType::PropertyName) ThrowUnexpected("a string");
    return string_;
}

bool JsonReader::GetBoolean() const {
    if (type_ == JsonTokenType::True) return true;
    if (type_ == JsonTokenType::False) return false;
    ThrowUnexpected("a boolean");
}

namespace {
template <class Integer>
Integer ParseInteger(const JsonReader& reader, std::string_view bits) {
    if (reader.TokenType() != JsonTokenType::Number) reader.ThrowUnexpected("a number");
    const std::string_view text = reader.ValueSpan();
    if (text.find_first_of(".eE") != std::string_view::npos) {
        reader.ThrowError(fmt::format("The number {} is not an integer", text));
    }
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range ends here as well: 2147483648 fails for 32 bits and fits 64.
    if (error != std::errc{} || end != text.data() + text.size()) {
        reader.ThrowError(fmt::format("The number {} does not fit a {}-bit integer", text, bits));
    }
    return value;
}
}  // namespace

std::int32_t JsonReader::GetInt32() const {
    return ParseInteger<std::int32_t>(*this, "32");
}

std::int64_t JsonReader::GetInt64() const {
    return ParseInteger<std::int64_t>(*this, "64");
}

double JsonReader::GetDouble() const {
    if (type_ != JsonTokenType::Number) ThrowUnexpected("a number");
    double value = 0;
    const auto [end, error] = std::from_chars(span_.data(), span_.data() + span_.size(), value);
    // from_chars reports too large and too small alike, so Overflows() looks at the text to tell
    // them apart. A number too small becomes zero with its sign kept: "-1e-400" gives -0.0.
    if (error == std::errc::result_out_of_range) {
        if (Overflows(span_)) ThrowError(fmt::format("The number {} is too large for a double", span_));
        return span_.starts_with('-') ? -0.0 : 0.0;
    }
    if (error != std::errc{} || end != span_.data() + span_.size()) {
        ThrowError(fmt::format("The number {} cannot be read as a double", span_));
    }
    return value;
}

// Joins the frames from the outermost inwards, each adding its current key or index.
std::string JsonReader::PathOf(std::size_t frames) const {
    std::string path = "$";
    for (std::size_t i = 0; i < frames; ++i) {
        const Frame& frame = stack_[i];
        if (frame.IsObject) {
            if (!frame.HasKey) continue;
            if (IsPlainKey(frame.Key)) {
                path += '.';
                path += frame.Key;
            } else {
                path += "['";
                for (const char c : frame.Key) {
                    // Quotes and backslashes are escaped so that the key's end stays clear: it's
                    // becomes ['it\'s'].
                    if (c == '\'' || c == '\\') path += '\\';
                    path += c;
                }
                path += "']";
            }
        } else if (frame.Index >= 0) {
            path += fmt::format("[{}]", frame.Index);
        }
    }
    return path;
}

std::string JsonReader::CurrentPath() const {
    return PathOf(stack_.size());
}

// Gives the token's start, not the cursor, which has already moved past the token.
JsonLocation JsonReader::CurrentLocation() const {
    return {CurrentPath(), tokenLine_, tokenColumn_};
}

void JsonReader::ThrowError(const std::string& problem) const {
    throw JsonException(problem, CurrentLocation());
}

void JsonReader::ThrowUnexpected(std::string_view expected) const {
    ThrowError(fmt::format("Expected {}, found {}", expected, DescribeToken(type_)));
}

void JsonReader::ThrowAtCursor(const std::string& problem) const {
    ThrowAt(problem, pos_);
}

// The offset must lie on the current line, as line_ and lineStart_ describe only that one. With
// lineStart_ 10, offset 14 is byte 5.
void JsonReader::ThrowAt(const std::string& problem, std::size_t offset) const {
    throw JsonException(problem, JsonLocation{CurrentPath(), line_, offset - lineStart_ + 1});
}

}  // namespace kelvane::json

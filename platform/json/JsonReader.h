#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JsonException.h"

namespace kelvane::json {

enum class JsonTokenType {
    None,  // before the first Read and after the end of the document
    StartObject,
    EndObject,
    StartArray,
    EndArray,
    PropertyName,
    String,
    Number,
    True,
    False,
    Null,
};

// "a string", "an object", "true", ...: how a token kind is named in messages.
std::string_view DescribeToken(JsonTokenType type);

struct JsonReaderOptions {
    // Settings files allow // and /* */ comments and a comma before a closing bracket; the
    // manifest allows neither.
    bool AllowComments = false;
    bool AllowTrailingCommas = false;
    // Containers that may be open at once: this many nested arrays or objects read, one more fails.
    std::size_t MaxDepth = 64;
};

// A strict pull reader over one UTF-8 JSON document held in memory. Read() moves to the next
// token and returns false once the document has ended (nothing but white space after the one
// top-level value). Every malformed input raises a JsonException that names the problem, the
// JSON path, the line and the byte position; the reader never reads past its text.
//
// The reader refuses invalid UTF-8, control characters inside strings, lone surrogate escapes,
// numbers outside the JSON grammar, an empty document and text after the top-level value. A UTF-8
// byte order mark at the very start is skipped.
class JsonReader {
  public:
    explicit JsonReader(std::string_view utf8, JsonReaderOptions options = {});

    bool Read();

    // Skips the current token's whole value: on a property name its value, on the start of an
    // object or array everything up to and including its end; on any other token nothing. The
    // skipped text must be well formed, but a lone surrogate escape in it is no error (its text
    // then holds U+FFFD in its place).
    void Skip();

    JsonTokenType TokenType() const noexcept { return type_; }

    // The token's bytes as they stand in the document: for a string or a property name the bytes
    // between the quotes with escapes unresolved, for a number its text, for a literal its word.
    std::string_view ValueSpan() const noexcept { return span_; }
    // Whether ValueSpan() of a string or property name holds an escape sequence.
    bool ValueIsEscaped() const noexcept { return escaped_; }

    // The unescaped text of a string or property name; a JsonException on any other token.
    const std::string& GetString() const;
    // true or false; a JsonException on any other token.
    bool GetBoolean() const;
    // A number token in integer form within the range; a JsonException otherwise.
    std::int32_t GetInt32() const;
    std::int64_t GetInt64() const;
    // A number token whose value is finite as a double; a JsonException otherwise.
    double GetDouble() const;

    // Containers open around the current token (a start token counts its own container).
    std::size_t CurrentDepth() const noexcept { return stack_.size(); }
    // The JSON path of the current token: "$", "$.key", "$.list[2]", "$['odd key']".
    std::string CurrentPath() const;
    // Line and byte position (from 1) of the current token's first byte.
    std::size_t LineNumber() const noexcept { return tokenLine_; }
    std::size_t BytePositionInLine() const noexcept { return tokenColumn_; }
    JsonLocation CurrentLocation() const;

    // Raises a JsonException for the current token: the problem followed by its location.
    [[noreturn]] void ThrowError(const std::string& problem) const;
    // "Expected <what>, found <the current token>" at the current token.
    [[noreturn]] void ThrowUnexpected(std::string_view expected) const;

  private:
    struct Frame {
        bool IsObject = false;
        bool HasKey = false;
        std::string Key;
        std::int64_t Index = -1;
    };
    enum class Expect {
        Value,
        FirstKeyOrEnd,
        KeyOrEnd,
        FirstValueOrEnd,
        ValueOrEnd,
        CommaOrEnd,
        EndOfDocument,
        Done
    };

    void SkipWhiteSpace();
    void SkipComment();
    bool AtEnd() const noexcept { return pos_ >= text_.size(); }
    char Peek() const noexcept { return text_[pos_]; }
    void BeginToken();
    void ReadValueToken();
    void ReadStringToken(JsonTokenType type);
    void ReadNumberToken();
    void ReadLiteral(std::string_view word, JsonTokenType type);
    void Open(bool isObject);
    void Close(char closer);
    void AfterValue();
    std::string PathOf(std::size_t frames) const;
    [[noreturn]] void ThrowAtCursor(const std::string& problem) const;
    [[noreturn]] void ThrowAt(const std::string& problem, std::size_t offset) const;

    std::string_view text_;
    JsonReaderOptions options_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t lineStart_ = 0;
    std::vector<Frame> stack_;
    Expect expect_ = Expect::Value;

    JsonTokenType type_ = JsonTokenType::None;
    std::string_view span_;
    bool escaped_ = false;
    std::string string_;
    std::size_t tokenLine_ = 1;
    std::size_t tokenColumn_ = 1;
    bool skipping_ = false;
};

}  // namespace kelvane::json

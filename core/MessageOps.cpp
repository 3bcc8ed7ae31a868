/*
 * Compares, hashes and prints protobuf messages through descriptors and reflection. Equality
 * compares serialized bytes, while HashOf and ValueHash call each other down the message tree, and
 * AppendMessage and AppendValue do the same to build the text. Whatever MessageEquals calls equal
 * must also hash alike, so a change to either side has to be checked against the other. Identifier
 * messages are recognised by the file that declares them and print as their canonical text at any
 * depth.
 */
#include "core/MessageOps.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/time_util.h>
#include <google/protobuf/wrappers.pb.h>

#include "core/VornGuidInternals.h"

namespace kelvane::core {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

namespace {

void DiscardLog(pb::LogLevel, const char*, int, const std::string&) {}

constexpr std::string_view kIdentifierFile = "core/vorn_uuids.proto";

// Lets both halves count: 0x0000000100000002 folds to 2 ^ 1 = 3.
std::uint32_t Fold64(std::uint64_t v) {
    return static_cast<std::uint32_t>(v) ^ static_cast<std::uint32_t>(v >> 32);
}

// FNV-1a over the bytes: equal texts hash equally.
std::uint32_t TextHash(const std::string& text) {
    std::uint32_t h = 2166136261u;
    // Reading as unsigned char keeps bytes above 0x7f from being sign-extended into the upper bits
    // of the hash.
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Matching the declaring file covers all the wrapper types at once; each holds its value in field
// 1, which the callers rely on.
bool IsWrapper(const pb::Descriptor* d) {
    return d->file()->name() == "google/protobuf/wrappers.proto";
}

std::uint32_t HashOf(const pb::Message& m);

// Hash of one value of a field; index < 0 reads a singular field.
std::uint32_t ValueHash(const pb::Message& m, const FD* f, int index) {
    const pb::Reflection* r = m.GetReflection();
    const bool rep = index >= 0;
    // Reflection treats a getter of the wrong kind as a fatal error, so the choice must follow
    // cpp_type and the singular or repeated form of the field.
    switch (f->cpp_type()) {
        case FD::CPPTYPE_INT32:
            return static_cast<std::uint32_t>(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
        case FD::CPPTYPE_UINT32:
            return rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f);
        // Read as a number, so a value that the schema has no name for still hashes.
        case FD::CPPTYPE_ENUM:
            return static_cast<std::uint32_t>(rep ? r->GetRepeatedEnumValue(m, f, index)
                                                  : r->GetEnumValue(m, f));
        case FD::CPPTYPE_INT64:
            return Fold64(
                static_cast<std::uint64_t>(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f)));
        case FD::CPPTYPE_UINT64:
            return Fold64(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
        case FD::CPPTYPE_DOUBLE:
            // Hashing the bits follows MessageEquals: 0.0 and -0.0 count as different, and a NaN
            // matches itself.
            return Fold64(
                std::bit_cast<std::uint64_t>(rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f)));
        case FD::CPPTYPE_FLOAT:
            return std::bit_cast<std::uint32_t>(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
        case FD::CPPTYPE_BOOL:
            return (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? 1u : 0u;
        case FD::CPPTYPE_STRING: {
            // The returned reference may point into scratch, so scratch has to live until the hash
            // is done.
            std::string scratch;
            return TextHash(rep ? r->GetRepeatedStringReference(m, f, index, &scratch)
                                : r->GetStringReference(m, f, &scratch));
        }
        case FD::CPPTYPE_MESSAGE: {
            const pb::Message& sub = rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f);
            if (IsWrapper(sub.GetDescriptor())) {
                // A wrapper contributes its plain value; a wrapper without field 1 is the default.
                return ValueHash(sub, sub.GetDescriptor()->FindFieldByNumber(1), -1);
            }
            return HashOf(sub);
        }
    }
    return 0;
}

std::uint32_t HashOf(const pb::Message& m) {
    const pb::Descriptor* d = m.GetDescriptor();
    const pb::Reflection* r = m.GetReflection();
    std::uint32_t h = 1;
    for (int i = 0; i < d->field_count(); ++i) {
        const FD* f = d->field(i);
        if (f->is_repeated()) {
            // The factor 31 makes order count: the list 1, 2 gives 1 * 31 + 2 = 33, while 2, 1
            // gives 63. An empty list stays 0 and leaves h unchanged.
            std::uint32_t list = 0;
            const int n = r->FieldSize(m, f);
            for (int k = 0; k < n; ++k) list = list * 31u + ValueHash(m, f, k);
            h ^= list;
        } else if (r->HasField(m, f)) {
            h ^= ValueHash(m, f, -1);
            // The number tells apart oneof members that hold the same value: 7 in field 3 adds 7 ^
            // 3 = 4, in field 4 it adds 7 ^ 4 = 3. The real_ form leaves out the synthetic oneofs
            // behind proto3 optional fields.
            if (f->real_containing_oneof() != nullptr) h ^= static_cast<std::uint32_t>(f->number());
        }
    }
    const pb::UnknownFieldSet& unknown = r->GetUnknownFields(m);
    // The guard matters because TextHash of an empty text is its nonzero start value, which would
    // alter the hash of messages without unknown fields.
    if (!unknown.empty()) {
        std::string bytes;
        unknown.SerializeToString(&bytes);
        h ^= TextHash(bytes);
    }
    return h;
}

// A scalar printed by the library's own JSON writer, so that escaping and number forms follow it.
template <class Wrapper, class Value>
std::string LibraryJson(Value v) {
    // A wrapper message prints as its bare value in proto3 JSON, so text comes back already quoted
    // and escaped, bytes as quoted base64, and NaN as a quoted word.
    Wrapper w;
    w.set_value(v);
    std::string out;
    (void)pb::util::MessageToJsonString(w, &out);
    return out;
}

void AppendMessage(std::string& out, const pb::Message& m);

void AppendValue(std::string& out, const pb::Message& m, const FD* f, int index) {
    const pb::Reflection* r = m.GetReflection();
    const bool rep = index >= 0;
    switch (f->cpp_type()) {
        case FD::CPPTYPE_INT32:
            out += fmt::to_string(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
            return;
        case FD::CPPTYPE_UINT32:
            out += fmt::to_string(rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f));
            return;
        case FD::CPPTYPE_INT64:
            // The JSON mapping quotes 64-bit integers, since readers that hold numbers as doubles
            // lose digits above 2^53.
            out += fmt::format("\"{}\"", rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
            return;
        case FD::CPPTYPE_UINT64:
            out += fmt::format("\"{}\"", rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
            return;
        case FD::CPPTYPE_DOUBLE:
            out += LibraryJson<pb::DoubleValue>(rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
            return;
        case FD::CPPTYPE_FLOAT:
            out += LibraryJson<pb::FloatValue>(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
            return;
        case FD::CPPTYPE_BOOL:
            out += (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "true" : "false";
            return;
        case FD::CPPTYPE_ENUM: {
            const int number = rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
            const pb::EnumValueDescriptor* v = f->enum_type()->FindValueByNumber(number);
            // A number without a name in the enum is printed bare, such as 7, instead of being
            // dropped.
            out += v != nullptr ? fmt::format("\"{}\"", v->name()) : fmt::to_string(number);
            return;
        }
        case FD::CPPTYPE_STRING: {
            std::string scratch;
            const std::string& s = rep ? r->GetRepeatedStringReference(m, f, index, &scratch)
                                       : r->GetStringReference(m, f, &scratch);
            // Strings and bytes share one cpp_type; only type() separates them, and bytes need
            // base64.
            out += f->type() == FD::TYPE_BYTES ? LibraryJson<pb::BytesValue>(s)
                                               : LibraryJson<pb::StringValue>(s);
            return;
        }
        case FD::CPPTYPE_MESSAGE: {
            const pb::Message& sub = rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f);
            const pb::Descriptor* sd = sub.GetDescriptor();
            if (IsWrapper(sd)) {
                // Prints the inner value in place of an object, so a wrapped 5 appears as 5. An
                // absent wrapper field does not get here, because ListFields leaves it out.
                AppendValue(out, sub, sd->FindFieldByNumber(1), -1);
            } else if (sd->full_name() == pb::Timestamp::descriptor()->full_name()) {
                // CopyFrom fills a generated Timestamp from the generic message without a cast,
                // and TimeUtil needs that type. One second after the epoch prints as
                // 1970-01-01T00:00:01Z.
                pb::Timestamp ts;
                ts.CopyFrom(sub);
                out += fmt::format("\"{}\"", pb::util::TimeUtil::ToString(ts));
            } else {
                AppendMessage(out, sub);
            }
            return;
        }
    }
}

void AppendMessage(std::string& out, const pb::Message& m) {
    // ToDiagnosticString returns at once for an identifier message, so the two functions do not
    // call each other endlessly.
    if (IsIdentifierMessage(m.GetDescriptor())) {
        out += ToDiagnosticString(m);
        return;
    }
    const pb::Reflection* r = m.GetReflection();
    std::vector<const FD*> fields;
    r->ListFields(m, &fields);  // set fields only, by field number
    out += "{ ";
    bool first = true;
    for (const FD* f : fields) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format("\"{}\": ", f->json_name());
        // ListFields reports a repeated field only when it has elements, so no empty brackets are
        // printed.
        if (f->is_repeated()) {
            out += "[ ";
            const int n = r->FieldSize(m, f);
            for (int k = 0; k < n; ++k) {
                if (k > 0) out += ", ";
                AppendValue(out, m, f, k);
            }
            out += " ]";
        } else {
            AppendValue(out, m, f, -1);
        }
    }
    // The opening already ends in a blank, so a message with no set field prints as "{ }" and not
    // with two blanks.
    out += first ? "}" : " }";
}

}  // namespace

void InstallProtobufLogHandler() {
    pb::SetLogHandler(&DiscardLog);
}

bool IsIdentifierMessage(const pb::Descriptor* descriptor) {
    // Any message declared in that file counts, so each one there must keep unsigned 64-bit halves
    // in fields 1 and 2, which ToDiagnosticString reads without checking.
    return descriptor != nullptr && descriptor->file()->name() == kIdentifierFile;
}

bool MessageEquals(const pb::Message& a, const pb::Message& b) {
    if (&a == &b) return true;
    // Different types can encode to the same bytes, two empty messages for instance, so the type
    // check must come before the byte comparison.
    if (a.GetDescriptor() != b.GetDescriptor()) return false;
    // The encoding is canonical for these schemas (no maps), carries presence, writes doubles
    // by bit pattern and keeps the unknown fields in order.
    return a.SerializePartialAsString() == b.SerializePartialAsString();
}

bool MessageEquals(const pb::Message* a, const pb::Message* b) {
    // With at least one side null, the pointers are equal only when both are.
    if (a == nullptr || b == nullptr) return a == b;
    return MessageEquals(*a, *b);
}

std::int32_t MessageHash(const pb::Message& message) {
    return static_cast<std::int32_t>(HashOf(message));
}

std::string ToDiagnosticString(const pb::Message& message) {
    const pb::Descriptor* d = message.GetDescriptor();
    if (IsIdentifierMessage(d)) {
        // Field 1 is passed as the first half and field 2 as the second; an unset half reads as 0,
        // so a text still results.
        const pb::Reflection* r = message.GetReflection();
        return VornGuidInternals::ToCanonicalText(
            {r->GetUInt64(message, d->FindFieldByNumber(1)), r->GetUInt64(message, d->FindFieldByNumber(2))});
    }
    std::string out;
    AppendMessage(out, message);
    return out;
}

}  // namespace kelvane::core

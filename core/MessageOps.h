#pragma once

// Operations that every protocol message of the program shares, beside what protoc generates:
// value equality, the hash, and the one-line diagnostic text.

#include <cstdint>
#include <string>

#include <google/protobuf/message.h>

namespace kelvane::core {

// Routes the protobuf library's own log lines away from standard error. Called once at program
// start; safe to call again.
void InstallProtobufLogHandler();

// Value equality: the same message type, the same field values and the same preserved unknown
// fields in the same order. Doubles compare by their bit pattern (NaN equals the same NaN, 0.0
// differs from -0.0).
bool MessageEquals(const google::protobuf::Message& a, const google::protobuf::Message& b);
// Absent-aware form: two absent messages are equal, an absent and a present one are not.
bool MessageEquals(const google::protobuf::Message* a, const google::protobuf::Message* b);

// Hash consistent with MessageEquals, stable within one process run: starts at 1 and folds in
// every field that differs from its default, each list, the held oneof member and its case,
// and the unknown fields.
std::int32_t MessageHash(const google::protobuf::Message& message);

// The message on one line: "{ " members joined by ", " " }" in field-number order, in the
// proto3 JSON mapping. An identifier message, alone or nested, is its 36-character text.
std::string ToDiagnosticString(const google::protobuf::Message& message);

// Whether the descriptor is one of the identifier messages (two fixed64 halves).
bool IsIdentifierMessage(const google::protobuf::Descriptor* descriptor);

}  // namespace kelvane::core

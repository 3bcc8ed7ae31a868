// Response payloads parsed over the pieces they arrived in, never joined first.
#include <google/protobuf/type.pb.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/grpcweb/GrpcChannel.h"
#include "platform/grpcweb/ProtobufMarshaller.h"
#include "tests/grpcweb/FakeGrpcWebServer.h"

namespace kelvane::grpcweb {
namespace {

using google::protobuf::Field;

// Each piece in a buffer of its own, as bytes from separate reads would be.
ReceivedPayload Pieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
    ReceivedPayload payload;
    std::size_t from = 0;
    auto add = [&](std::size_t to) {
        if (to > from) {
            auto buffer = std::make_shared<char[]>(to - from);
            std::copy(bytes.begin() + from, bytes.begin() + to, buffer.get());
            payload.Append(buffer, std::string_view(buffer.get(), to - from));
        }
        from = to;
    };
    for (const auto cut : cuts) add(cut);
    add(bytes.size());
    return payload;
}

// Varints of several bytes, length-delimited texts with two-byte lengths and nested messages: every
// place a boundary can fall.
Field Sample() {
    Field field;
    field.set_kind(Field::TYPE_STRING);
    field.set_number(300);
    field.set_name(std::string(200, 'n'));
    field.set_json_name("j");
    field.set_oneof_index(-1);
    auto* option = field.add_options();
    option->set_name("deep");
    option->mutable_value()->set_type_url(std::string(130, 'u'));
    return field;
}

TEST(PayloadParse, ASplitMessageParsesAsTheWhole) {
    const auto marshaller = ProtobufMarshaller<Field>();
    const auto bytes = Sample().SerializeAsString();
    const auto whole = marshaller.Deserializer(ReceivedPayload(bytes)).SerializeAsString();
    EXPECT_EQ(whole, bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const auto payload = Pieces(bytes, {cut});
        EXPECT_EQ(payload.Pieces().size(), cut == 0 || cut == bytes.size() ? 1u : 2u);
        EXPECT_EQ(marshaller.Deserializer(payload).SerializeAsString(), bytes);
        for (std::size_t second = cut + 1; second < bytes.size(); second += 7)
            EXPECT_EQ(marshaller.Deserializer(Pieces(bytes, {cut, second})).SerializeAsString(), bytes);
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < bytes.size(); ++i) everyByte.push_back(i);
    const auto bytewise = Pieces(bytes, everyByte);
    EXPECT_EQ(bytewise.Pieces().size(), bytes.size());
    EXPECT_EQ(marshaller.Deserializer(bytewise).SerializeAsString(), bytes);
}

// The limits hold in pieces: 100 levels of nesting parse, 101 do not, nor a payload that ends on an
// end-group tag or inside a field.
TEST(PayloadParse, LimitsHoldAcrossPieces) {
    const auto marshaller = ProtobufMarshaller<Field>();
    auto groups = [](int depth) { return std::string(depth, '\x0B') + std::string(depth, '\x0C'); };
    struct Case {
        const char* name;
        std::string bytes;
        bool parses;
    };
    const Case cases[] = {
        {"nested 100 deep", groups(100), true},
        {"nested 101 deep", groups(101), false},
        {"ends on an end-group tag", std::string("\x08\x01\x0C", 3), false},
        {"cut inside a text", std::string("\x22\x05\x61\x62", 4), false},
        {"cut inside a varint", std::string("\x10\xAC", 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < c.bytes.size(); ++i) everyByte.push_back(i);
        for (const auto& payload : {ReceivedPayload(c.bytes), Pieces(c.bytes, everyByte)}) {
            if (c.parses)
                EXPECT_NO_THROW(marshaller.Deserializer(payload));
            else
                EXPECT_THROW(marshaller.Deserializer(payload), MessageParseError);
        }
    }
}

// A message longer than one read buffer reaches the parser in the buffers it was read into.
TEST(PayloadParse, TheChannelHandsOverTheBuffersItReadInto) {
    auto sample = Sample();
    sample.set_default_value(std::string(200 * 1024, 'd'));
    const auto bytes = sample.SerializeAsString();
    testing::FakeAnswer answer;
    answer.Body = {testing::GrpcWebFrame(bytes) + testing::TrailerFrame("grpc-status: 0\r\n")};
    GrpcChannelOptions options;
    options.HttpHandler =
        std::make_shared<testing::FakeGrpcWebServer>(std::vector<testing::FakeAnswer>{answer});
    const auto payload = GrpcChannel::ForAddress("https://portal.test", options)
                             ->CreateCallInvoker()
                             ->UnaryCall("/a.B/C", "", {});
    EXPECT_GE(payload.Pieces().size(), bytes.size() / (64 * 1024));
    EXPECT_TRUE(payload == bytes);
    EXPECT_EQ(ProtobufMarshaller<Field>().Deserializer(payload).SerializeAsString(), bytes);
}

}  // namespace
}  // namespace kelvane::grpcweb

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/http/ResponseHeadReader.h"

namespace kelvane::http {
namespace {

using Kind = ResponseHeadReader::LineKind;

struct Case {
    const char* name;
    std::vector<std::string> lines;
    int status;
    bool complete;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> trailers;
    std::vector<Kind> kinds;
    std::optional<std::string> fault;  // of the last line
};

TEST(ResponseHeadReader, ReadsHeadsInterimAnswersAndTrailers) {
    const Case cases[] = {
        {"HTTP/1.1 head",
         {"HTTP/1.1 200 OK\r\n", "Content-Type: application/grpc-web+proto\r\n", "grpc-status:0\r\n", "\r\n"},
         200,
         true,
         {{"Content-Type", "application/grpc-web+proto"}, {"grpc-status", "0"}},
         {},
         {Kind::Head, Kind::Head, Kind::Head, Kind::Head},
         std::nullopt},
        {"interim answers are forgotten",
         {"HTTP/1.1 102 Processing\r\n", "x-wait: 1\r\n", "\r\n", "HTTP/2 103\r\n", "\r\n", "HTTP/2 200\r\n",
          "a: b\r\n", "\r\n"},
         200,
         true,
         {{"a", "b"}},
         {},
         {Kind::Interim, Kind::Interim, Kind::Interim, Kind::Interim, Kind::Interim, Kind::Head, Kind::Head,
          Kind::Head},
         std::nullopt},
        {"interim answers without end",
         {"HTTP/1.1 102 Processing\r\n", "\r\n", "HTTP/1.1 102 Processing\r\n", "\r\n"},
         102,
         false,
         {},
         {},
         {Kind::Interim, Kind::Interim, Kind::Interim, Kind::Interim},
         std::nullopt},
        {"trailers after the head, a second status line among them is no new head",
         {"HTTP/1.1 200 OK\r\n", "\r\n", "grpc-status: 13\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         200,
         true,
         {},
         {{"grpc-status", "13"}},
         {Kind::Head, Kind::Head, Kind::Trailer, Kind::Trailer, Kind::Trailer},
         std::nullopt},
        {"a bare CR hides a field inside a value",
         {"HTTP/1.1 200 OK\r\n", "x-a: 1\rgrpc-status: 13\r\n"},
         200,
         false,
         {},
         {},
         {Kind::Head, Kind::Head},
         "a header field holds a control character"},
        {"a NUL in a trailer",
         {"HTTP/1.1 200 OK\r\n", "\r\n", std::string("grpc-status: 0\0 13\r\n", 20)},
         200,
         true,
         {},
         {},
         {Kind::Head, Kind::Head, Kind::Trailer},
         "a header field holds a control character"},
        {"a folded field",
         {"HTTP/1.1 200 OK\r\n", "x-a: 1\r\n", " grpc-status: 13\r\n"},
         200,
         false,
         {{"x-a", "1"}},
         {},
         {Kind::Head, Kind::Head, Kind::Head},
         "a header field is folded onto a second line"},
        {"bare LF line ends",
         {"HTTP/1.1 204 No Content\n", "a:  spaced value \n", "\n"},
         204,
         true,
         {{"a", "spaced value"}},
         {},
         {Kind::Head, Kind::Head, Kind::Head},
         std::nullopt},
    };
    for (const auto& c : cases) {
        ResponseHeadReader reader;
        std::vector<Kind> kinds;
        std::optional<std::string> fault;
        for (const auto& line : c.lines) {
            const auto read = reader.Read(line);
            kinds.push_back(read.Kind);
            fault = read.Fault;
        }
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(reader.Head().StatusCode, c.status) << c.name;
        EXPECT_EQ(reader.Complete(), c.complete) << c.name;
        if (!c.fault) {
            EXPECT_EQ(reader.Head().Headers.Entries(), c.headers) << c.name;
            EXPECT_EQ(reader.Head().Trailers.Entries(), c.trailers) << c.name;
        }
    }
}

}  // namespace
}  // namespace kelvane::http

#pragma once
// One proxy decision: what ChooseProxy decides for a request is what libcurl does with it, whatever
// proxy and NO_PROXY variables the process holds. The proxy named here listens nowhere, so a request
// sent through it fails and one sent directly reaches the server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "http/MakeRequest.h"
#include "platform/http/HttpProxy.h"
#include "platform/http/SocketHandler.h"
#include "platform/http/SystemProxy.h"
#include "platform/os/EnvironmentVariables.h"

namespace kelvane::http {

struct ProxyDecisionRow {
    const char* host;     // of the request
    const char* noProxy;  // nullptr: unset
    bool direct;
};

// Rows where libcurl's own NO_PROXY reading differs from the tool's are marked.
inline const ProxyDecisionRow kProxyDecisionRows[] = {
    {"localhost", nullptr, false},
    {"localhost", "localhost", true},
    {"localhost", ".localhost", true},
    {"localhost", "LOCALHOST.", true},
    {"localhost", "other.test, localhost", true},
    {"localhost", "foo,*", true},         // libcurl: "*" only as the whole list
    {"localhost", "[localhost]", true},   // libcurl: no match
    {"localhost", "calhost", false},
    {"localhost", "127.0.0.1", false},
    {"localhost", "127.0.0.0/8", false},
    {"localhost", "*", true},
    {"127.0.0.1", nullptr, false},
    {"127.0.0.1", "127.0.0.1", true},
    {"127.0.0.1", "[127.0.0.1]", true},    // libcurl: no match
    {"127.0.0.1", ".0.0.1", false},
    {"127.0.0.1", "0.0.1", false},
    {"127.0.0.1", "127.0.0.0/8", true},
    {"127.0.0.1", "127.0.0.1/32", true},
    {"127.0.0.1", "127.0.0.1/32x", false},  // libcurl: 32, a match
    {"127.0.0.1", "127.0.0.0/33", false},
    {"127.0.0.1", "127.0.0.2", false},
    {"127.0.0.1", "10.0.0.0/8 127.0.0.0/24", true},
    {"127.0.0.1", "localhost", false},
};

inline void SetVariable(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Each row for the hosts given, against a server on 127.0.0.1 at the port that answers the request
// (its URI a path) with 200; the caller sets up trust.
inline void CheckProxyDecisions(const std::vector<std::string>& hosts, int port, const HttpRequest& request) {
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : names) saved.emplace_back(name, os::EnvironmentVariable(name));
    for (const char* name : names) SetVariable(name, nullptr);
    SetVariable("HTTPS_PROXY", "http://127.0.0.1:1");
    for (const auto& row : kProxyDecisionRows) {
        bool wanted = false;
        for (const auto& host : hosts) wanted = wanted || host == row.host;
        if (!wanted) continue;
        SCOPED_TRACE(std::string(row.host) + " NO_PROXY=" + (row.noProxy ? row.noProxy : "(unset)"));
        SetVariable("NO_PROXY", row.noProxy);
        auto sent = request;
        sent.Uri = "https://" + std::string(row.host) + ":" + std::to_string(port) + request.Uri;
        EXPECT_EQ(SystemProxyFor(sent.Uri).empty(), row.direct) << SystemProxyFor(sent.Uri);
        SocketHandler handler;
        try {
            const auto response = handler.Send(std::move(sent));
            EXPECT_TRUE(row.direct) << "went direct";
            EXPECT_EQ(response.Head.StatusCode, 200);
        } catch (const HttpRequestError& error) {
            EXPECT_FALSE(row.direct) << "went through the proxy: " << error.what();
        }
    }
    for (const auto& [name, value] : saved) SetVariable(name, value ? value->c_str() : nullptr);
}

}  // namespace kelvane::http

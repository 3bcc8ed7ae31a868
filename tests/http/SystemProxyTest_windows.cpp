#include <winsock2.h>

#include <windows.h>

#include "platform/http/HttpProxy.h"
#include "platform/http/SystemProxy.h"

#include <gtest/gtest.h>

// On Windows the choice is the program's own, so the socket handler always gets an answer: the
// process environment first, then the user's internet settings (a fresh wine prefix names none).
TEST(SystemProxyOnWindows, AnswersFromTheEnvironmentOrTheInternetSettings) {
    auto internet = kelvane::os::ReadInternetProxySettings();
    const std::string uri = "https://portal.example.com/vorn.app.AppGrpcService/Exists";
    auto expectedWithout = kelvane::http::ChooseProxy(uri, {}, internet);

    SetEnvironmentVariableW(L"HTTPS_PROXY", L"envproxy:3128");
    EXPECT_EQ(kelvane::http::SystemProxyFor(uri), "http://envproxy:3128");
    SetEnvironmentVariableW(L"NO_PROXY", L".example.com");
    EXPECT_EQ(kelvane::http::SystemProxyFor(uri), "");
    SetEnvironmentVariableW(L"HTTPS_PROXY", nullptr);
    SetEnvironmentVariableW(L"NO_PROXY", nullptr);
    EXPECT_EQ(kelvane::http::SystemProxyFor(uri), expectedWithout);
}

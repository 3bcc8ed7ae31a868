#include "hosting/VornHttpHandlerUtility.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "platform/http/SystemProxy.h"
#include "platform/os/EnvironmentVariables.h"
#include "platform/text/LineText.h"

namespace kelvane::hosting {

namespace {

// A whole number of seconds from 1 to a day in the variable, the default when it is unset; any
// other value is refused, as a bad setting is.
std::chrono::milliseconds SecondsFromEnvironment(std::string_view name, std::chrono::milliseconds fallback) {
    const auto text = os::EnvironmentVariable(name);
    if (!text) return fallback;
    long seconds = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    if (error != std::errc() || end != text->data() + text->size() || seconds < 1 || seconds > 86400)
        throw std::invalid_argument(std::string(name) + " must be a whole number of seconds from 1 to 86400, not '" +
                                    text::EscapeToOneLine(*text) + "'.");
    return std::chrono::seconds(seconds);
}

}  // namespace

std::shared_ptr<http::SocketHandler> VornHttpHandlerUtility::Create() {
    using namespace std::chrono_literals;
    http::SocketHandlerSettings settings;
    settings.KeepAliveIdle = 60s;
    settings.KeepAliveInterval = 30s;
    settings.PooledConnectionLifetime = 5min;
    settings.StallTimeout = SecondsFromEnvironment("KELVANE_HTTP_STALL_SECONDS", 90s);
    settings.AnswerTimeout = SecondsFromEnvironment("KELVANE_HTTP_ANSWER_SECONDS", 5min);
    settings.ProxyFor = http::SystemProxyFor;
    return std::make_shared<http::SocketHandler>(std::move(settings));
}

}  // namespace kelvane::hosting

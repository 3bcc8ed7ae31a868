#pragma once

#include <string>

#include "platform/http/HttpHandler.h"

namespace kelvane::http {

inline HttpRequest MakeRequest(std::string method, std::string uri, HttpBodyKind body = HttpBodyKind::None,
                               std::string content = {}) {
    HttpRequest request;
    request.Method = std::move(method);
    request.Uri = std::move(uri);
    request.BodyKind = body;
    request.Content = std::move(content);
    return request;
}

}  // namespace kelvane::http

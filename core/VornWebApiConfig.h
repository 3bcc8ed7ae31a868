#pragma once

// Configuration of a client of the platform's web API.

#include <string>

namespace kelvane::core {

class VornWebApiConfig {
  public:
    // The platform's public web-API endpoint; built once, shared by every instance.
    static const std::string& DefaultBaseAddress();

    VornWebApiConfig() : BaseAddress(DefaultBaseAddress()) {}

    // Absolute URI under which the web API's endpoints are reached.
    std::string BaseAddress;
};

}  // namespace kelvane::core

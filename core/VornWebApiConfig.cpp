/*
 * Builds the default endpoint text on the first call and returns that one string thereafter.
 */
#include "core/VornWebApiConfig.h"

namespace kelvane::core {

const std::string& VornWebApiConfig::DefaultBaseAddress() {
    static const std::string address = "https://webapi.vorn.app/";
    return address;
}

}  // namespace kelvane::core

#pragma once

#include "platform/apphost/ConfigurationPath.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::apphost {

class ConfigurationBuilder;

// One layer of settings: flat colon-separated keys with optional values (a JSON null is a key with no value).
class IConfigurationProvider {
  public:
    virtual ~IConfigurationProvider() = default;
    // Whether the key is present; value receives its value (absent for a key without value).
    virtual bool TryGet(std::string_view key, std::optional<std::string>& value) const = 0;
    virtual void Set(std::string_view key, std::optional<std::string> value) = 0;
    virtual void Load() = 0;
    // Appends the keys of the direct children of parentPath (empty: the top level), each once.
    virtual void GetChildKeys(std::vector<std::string>& keys, std::string_view parentPath) const = 0;
    // The provider's description, as settings listings show it.
    virtual std::string ToString() const = 0;
};

// Describes a layer and builds its provider.
class IConfigurationSource {
  public:
    virtual ~IConfigurationSource() = default;
    virtual std::shared_ptr<IConfigurationProvider> Build(ConfigurationBuilder& builder) = 0;
};

// A provider over an in-memory table, which Load fills.
class ConfigurationProvider : public IConfigurationProvider {
  public:
    using Data = std::map<std::string, std::optional<std::string>, KeyLess>;

    bool TryGet(std::string_view key, std::optional<std::string>& value) const override;
    void Set(std::string_view key, std::optional<std::string> value) override;
    void Load() override {}
    void GetChildKeys(std::vector<std::string>& keys, std::string_view parentPath) const override;
    std::string ToString() const override;

  protected:
    Data data_;
};

}  // namespace kelvane::apphost

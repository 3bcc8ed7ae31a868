#pragma once

#include "platform/apphost/ConfigurationProvider.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::apphost {

class ConfigurationSection;

// Read access to layered settings; later providers win. Keys are colon paths, matched ignoring case.
class IConfiguration {
  public:
    virtual ~IConfiguration() = default;
    virtual std::optional<std::string> Get(std::string_view key) const = 0;
    virtual ConfigurationSection GetSection(std::string_view key) const = 0;
    // The direct children in settings key order.
    virtual std::vector<ConfigurationSection> GetChildren() const = 0;
};

// A top-level configuration: it owns the list of providers.
class ConfigurationRoot final : public IConfiguration {
  public:
    explicit ConfigurationRoot(std::vector<std::shared_ptr<IConfigurationProvider>> providers);

    std::optional<std::string> Get(std::string_view key) const override;
    ConfigurationSection GetSection(std::string_view key) const override;
    std::vector<ConfigurationSection> GetChildren() const override;
    // Sets the value in every provider.
    void Set(std::string_view key, std::optional<std::string> value);

    const std::vector<std::shared_ptr<IConfigurationProvider>>& Providers() const { return providers_; }
    // The sorted, distinct child keys of a path across all providers.
    std::vector<std::string> ChildKeys(std::string_view parentPath) const;
    // The provider that supplies the key's value (the last that has the key), or nullptr.
    const IConfigurationProvider* ProviderOf(std::string_view key) const;

  private:
    std::vector<std::shared_ptr<IConfigurationProvider>> providers_;
};

// A view of one path of a root; the root must outlive it.
class ConfigurationSection final : public IConfiguration {
  public:
    ConfigurationSection(const ConfigurationRoot& root, std::string path);

    std::optional<std::string> Get(std::string_view key) const override;
    ConfigurationSection GetSection(std::string_view key) const override;
    std::vector<ConfigurationSection> GetChildren() const override;

    const std::string& Path() const { return path_; }
    std::string Key() const { return std::string(SectionKey(path_)); }
    std::optional<std::string> Value() const { return root_->Get(path_); }
    // Whether the section has a value that is not absent or any child key.
    bool Exists() const;
    bool HasChildren() const { return !root_->ChildKeys(path_).empty(); }
    // Whether some layer has this very key, also with no value (a JSON null).
    bool HasKey() const { return root_->ProviderOf(path_) != nullptr; }

  private:
    const ConfigurationRoot* root_;
    std::string path_;
};

// The list of sources a configuration is built from, in layering order.
class ConfigurationBuilder {
  public:
    std::vector<std::shared_ptr<IConfigurationSource>>& Sources() { return sources_; }
    const std::vector<std::shared_ptr<IConfigurationSource>>& Sources() const { return sources_; }
    ConfigurationBuilder& Add(std::shared_ptr<IConfigurationSource> source);
    // Builds and loads every provider; a source that fails to load fails the build.
    std::shared_ptr<ConfigurationRoot> Build();

  private:
    std::vector<std::shared_ptr<IConfigurationSource>> sources_;
};

// One setting as the debug view hands it to its value rule.
struct ConfigurationDebugViewContext {
    std::string_view Path;
    std::string_view Key;
    std::optional<std::string_view> Value;
    const IConfigurationProvider* Provider = nullptr;
};
using DebugViewValueRule = std::function<std::string(const ConfigurationDebugViewContext&)>;

// The whole tree, one line per section: "key=value (provider)" for a value, "key:" otherwise, children
// indented by two blanks. The value rule (default: the value itself) decides what is shown.
std::string GetDebugView(const ConfigurationRoot& root, const DebugViewValueRule& valueRule = {});

}  // namespace kelvane::apphost

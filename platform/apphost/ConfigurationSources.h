#pragma once

#include "platform/apphost/Configuration.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::apphost {

using KeyValueList = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Fixed in-memory settings.
class MemoryConfigurationSource final : public IConfigurationSource {
  public:
    explicit MemoryConfigurationSource(KeyValueList initialData = {})
        : initialData_(std::move(initialData)) {}
    std::shared_ptr<IConfigurationProvider> Build(ConfigurationBuilder& builder) override;

  private:
    KeyValueList initialData_;
};

class MemoryConfigurationProvider final : public ConfigurationProvider {
  public:
    explicit MemoryConfigurationProvider(const KeyValueList& initialData);
    std::string ToString() const override { return "MemoryConfigurationProvider"; }
};

// Environment variables whose name begins with the prefix (ignoring case), the prefix removed and
// "__" read as ":". Variables is a seam for tests; absent means the process environment.
class EnvironmentVariablesConfigurationSource final : public IConfigurationSource {
  public:
    explicit EnvironmentVariablesConfigurationSource(
        std::string prefix = {},
        std::optional<std::vector<std::pair<std::string, std::string>>> variables = {})
        : prefix_(std::move(prefix)), variables_(std::move(variables)) {}
    std::shared_ptr<IConfigurationProvider> Build(ConfigurationBuilder& builder) override;

  private:
    std::string prefix_;
    std::optional<std::vector<std::pair<std::string, std::string>>> variables_;
};

class EnvironmentVariablesConfigurationProvider final : public ConfigurationProvider {
  public:
    EnvironmentVariablesConfigurationProvider(
        std::string prefix, std::optional<std::vector<std::pair<std::string, std::string>>> variables);
    void Load() override;
    std::string ToString() const override;

  private:
    std::string prefix_;
    std::optional<std::vector<std::pair<std::string, std::string>>> variables_;
};

// The command line as settings: "--key=value", "--key value", "/key value" and "/key=value"; a key with
// no value after it and arguments of any other form are skipped.
class CommandLineConfigurationSource final : public IConfigurationSource {
  public:
    explicit CommandLineConfigurationSource(std::vector<std::string> args) : args_(std::move(args)) {}
    std::shared_ptr<IConfigurationProvider> Build(ConfigurationBuilder& builder) override;

  private:
    std::vector<std::string> args_;
};

class CommandLineConfigurationProvider final : public ConfigurationProvider {
  public:
    explicit CommandLineConfigurationProvider(std::vector<std::string> args) : args_(std::move(args)) {}
    void Load() override;
    std::string ToString() const override { return "CommandLineConfigurationProvider"; }

  private:
    std::vector<std::string> args_;
};

// A whole other configuration as one layer.
class ChainedConfigurationSource final : public IConfigurationSource {
  public:
    explicit ChainedConfigurationSource(std::shared_ptr<IConfiguration> configuration)
        : configuration_(std::move(configuration)) {}
    std::shared_ptr<IConfigurationProvider> Build(ConfigurationBuilder& builder) override;

  private:
    std::shared_ptr<IConfiguration> configuration_;
};

class ChainedConfigurationProvider final : public IConfigurationProvider {
  public:
    explicit ChainedConfigurationProvider(std::shared_ptr<IConfiguration> configuration)
        : configuration_(std::move(configuration)) {}
    bool TryGet(std::string_view key, std::optional<std::string>& value) const override;
    void Set(std::string_view key, std::optional<std::string> value) override;
    void Load() override {}
    void GetChildKeys(std::vector<std::string>& keys, std::string_view parentPath) const override;
    std::string ToString() const override { return "ChainedConfigurationProvider"; }

    // The wrapped configuration; a ConfigurationRoot when it is a top-level one.
    const std::shared_ptr<IConfiguration>& Configuration() const { return configuration_; }

  private:
    std::shared_ptr<IConfiguration> configuration_;
};

}  // namespace kelvane::apphost

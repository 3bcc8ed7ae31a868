#pragma once

#include "platform/apphost/Configuration.h"
#include "platform/apphost/FileProvider.h"

#include <chrono>
#include <memory>
#include <string>

namespace kelvane::apphost {

// A settings file read through a file provider; Path is the name relative to the provider's root.
class FileConfigurationSource : public IConfigurationSource {
  public:
    std::shared_ptr<IFileProvider> FileProvider;
    std::string Path;
    bool Optional = false;
    bool ReloadOnChange = false;  // files are read once; kept for listings
    std::chrono::milliseconds ReloadDelay{250};
};

// A provider that reads its settings from a file source.
class FileConfigurationProvider : public ConfigurationProvider {
  public:
    explicit FileConfigurationProvider(std::shared_ptr<FileConfigurationSource> source)
        : source_(std::move(source)) {}
    const FileConfigurationSource& Source() const { return *source_; }
    // Reads the file: a missing optional file gives no settings; a missing required one, or one that
    // cannot be read or parsed, raises ConfigurationError naming the file.
    void Load() override;
    // "<kind> for '<path>' (Optional)" or "(Required)".
    std::string ToString() const override;

  protected:
    virtual std::string Kind() const = 0;
    virtual void Parse(const std::string& content) = 0;

  private:
    std::shared_ptr<FileConfigurationSource> source_;
};

// A JSON settings file (comments and trailing commas allowed). Objects nest keys with ":", arrays
// number their elements from 0, null is a key without value, and a repeated key is an error.
class JsonConfigurationSource final : public FileConfigurationSource,
                                      public std::enable_shared_from_this<JsonConfigurationSource> {
  public:
    std::shared_ptr<IConfigurationProvider> Build(ConfigurationBuilder& builder) override;
    // A source for one file of a folder, optional, read once.
    static std::shared_ptr<JsonConfigurationSource> ForFile(const std::filesystem::path& folder,
                                                            std::string name, bool optional = true);
};

class JsonConfigurationProvider final : public FileConfigurationProvider {
  public:
    using FileConfigurationProvider::FileConfigurationProvider;

  protected:
    std::string Kind() const override { return "JsonConfigurationProvider"; }
    void Parse(const std::string& content) override;
};

}  // namespace kelvane::apphost

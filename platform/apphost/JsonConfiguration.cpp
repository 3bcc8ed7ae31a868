/*
 * Loads a JSON settings file into the flat key and value map of a configuration provider. A source
 * describes the file and builds a provider that shares ownership of it; the provider's Load finds
 * and reads the file, then passes the text to Parse, which flattens the document into data_.
 * Failures while reading or parsing surface as one error type that names the file and nests the
 * cause.
 */
#include "platform/apphost/JsonConfiguration.h"

#include "platform/apphost/Errors.h"
#include "platform/json/JsonValue.h"

#include <exception>

namespace kelvane::apphost {

namespace {

// Walks the tree depth first, extending path at each level: {"a":{"b":[true,null]}} gives "a:b:0"
// the value "True" and "a:b:1" no value.
void Flatten(const json::JsonValue& value, const std::string& path, ConfigurationProvider::Data& data) {
    auto add = [&](std::optional<std::string> text) {
        // Different spellings can meet in one key: {"a":{"b":1},"a:b":2} reaches "a:b" twice and
        // fails.
        if (!data.emplace(path, std::move(text)).second)
            throw ConfigurationError("The settings file repeats the key '" + path + "'.");
    };
    switch (value.ValueKind) {
        case json::JsonValue::Kind::Object:
            // An empty object would otherwise leave no trace, so its key is kept without a value.
            // At the top there is no key to keep, and {} gives no settings.
            if (value.Members.empty() && !path.empty()) add(std::nullopt);
            for (const auto& member : value.Members)
                Flatten(member.Value, CombinePath(path, member.Key), data);
            break;
        case json::JsonValue::Kind::Array:
            if (value.Elements.empty() && !path.empty()) add(std::nullopt);
            for (std::size_t i = 0; i < value.Elements.size(); ++i)
                Flatten(value.Elements[i], CombinePath(path, std::to_string(i)), data);
            break;
        case json::JsonValue::Kind::Null:
            add(std::nullopt);
            break;
        case json::JsonValue::Kind::Boolean:
            add(value.GetBoolean() ? "True" : "False");
            break;
        default:
            add(value.Text);
            break;
    }
}

}  // namespace

void FileConfigurationProvider::Load() {
    const auto& source = *source_;
    FileInfo file;
    if (source.FileProvider) file = source.FileProvider->GetFileInfo(source.Path);
    if (!file.Exists) {
        // Old settings are cleared so that a reload after the file has gone does not keep them.
        if (source.Optional) {
            data_.clear();
            return;
        }
        throw ConfigurationError("The settings file '" + source.Path + "' is required and does not exist.");
    }
    std::string where = file.PhysicalPath.empty() ? source.Path : file.PhysicalPath;
    try {
        std::string content = source.FileProvider->ReadAll(file);
        data_.clear();
        Parse(content);
    } catch (const std::exception& e) {
        // Parse may have failed at any point; clearing here leaves the provider empty, not partly
        // loaded.
        data_.clear();
        std::throw_with_nested(
            ConfigurationError("Could not load the settings file '" + where + "': " + e.what()));
    }
}

std::string FileConfigurationProvider::ToString() const {
    return Kind() + " for '" + source_->Path + "' (" + (source_->Optional ? "Optional" : "Required") + ")";
}

// shared_from_this needs a source already owned by a shared_ptr, as ForFile creates it; one on the
// stack would throw.
std::shared_ptr<IConfigurationProvider> JsonConfigurationSource::Build(ConfigurationBuilder&) {
    return std::make_shared<JsonConfigurationProvider>(shared_from_this());
}

std::shared_ptr<JsonConfigurationSource> JsonConfigurationSource::ForFile(const std::filesystem::path& folder,
                                                                          std::string name, bool optional) {
    auto source = std::make_shared<JsonConfigurationSource>();
    source->FileProvider = std::make_shared<PhysicalFileProvider>(folder);
    source->Path = std::move(name);
    source->Optional = optional;
    source->ReloadOnChange = false;
    return source;
}

void JsonConfigurationProvider::Parse(const std::string& content) {
    json::JsonReaderOptions options;
    options.AllowComments = true;
    options.AllowTrailingCommas = true;
    json::JsonValue document = json::JsonValue::Parse(content, options);
    if (!document.IsObject())
        throw ConfigurationError(std::string("A settings file must hold a JSON object at its top, not ") +
                                 (document.IsArray() ? "an array." : "a single value."));
    // Filled apart from data_ and moved in only when complete, so an error midway leaves data_
    // untouched here.
    Data data;
    Flatten(document, {}, data);
    data_ = std::move(data);
}

}  // namespace kelvane::apphost

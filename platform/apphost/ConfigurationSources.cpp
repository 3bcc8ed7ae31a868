/*
 * Provides the concrete layers of a configuration: a fixed list, environment variables,
 * command-line arguments and another configuration. Each source passes its settings to a new
 * provider on Build. The memory provider fills its table when constructed, while the environment
 * and command-line providers do so only in Load. The chained provider holds no table and forwards
 * lookups to the configuration it wraps.
 */
#include "platform/apphost/ConfigurationSources.h"

#include "platform/os/EnvironmentVariables.h"

namespace kelvane::apphost {

namespace {
std::string ReplaceDoubleUnderscores(std::string_view name) {
    std::string key;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Pairs are taken from the left and a single underscore stays: "A__B" becomes "A:B" and
        // "A___B" becomes "A:_B".
        if (name[i] == '_' && i + 1 < name.size() && name[i + 1] == '_') {
            key += kKeyDelimiter;
            ++i;
        } else {
            key += name[i];
        }
    }
    return key;
}
}  // namespace

std::shared_ptr<IConfigurationProvider> MemoryConfigurationSource::Build(ConfigurationBuilder&) {
    return std::make_shared<MemoryConfigurationProvider>(initialData_);
}

MemoryConfigurationProvider::MemoryConfigurationProvider(const KeyValueList& initialData) {
    // When the list repeats a key, in whatever letter case, the last value stays.
    for (const auto& [key, value] : initialData) data_.insert_or_assign(key, value);
}

std::shared_ptr<IConfigurationProvider> EnvironmentVariablesConfigurationSource::Build(
    ConfigurationBuilder&) {
    return std::make_shared<EnvironmentVariablesConfigurationProvider>(prefix_, variables_);
}

EnvironmentVariablesConfigurationProvider::EnvironmentVariablesConfigurationProvider(
    std::string prefix, std::optional<std::vector<std::pair<std::string, std::string>>> variables)
    : prefix_(std::move(prefix)), variables_(std::move(variables)) {}

void EnvironmentVariablesConfigurationProvider::Load() {
    // Only an absent list falls back to the process environment, read anew on each Load; a
    // supplied empty list means no variables.
    auto variables = variables_ ? *variables_ : os::EnvironmentVariables();
    Data data;
    for (const auto& [name, value] : variables) {
        // The prefix is compared with the raw name, before underscores are replaced, so "APP__"
        // matches "APP__Key" and "APP:" does not.
        if (name.size() < prefix_.size() ||
            !KeyEquals(std::string_view(name).substr(0, prefix_.size()), prefix_))
            continue;
        std::string key = ReplaceDoubleUnderscores(std::string_view(name).substr(prefix_.size()));
        // A name equal to the prefix leaves no key and is dropped.
        if (!key.empty()) data.insert_or_assign(std::move(key), value);
    }
    // The finished table replaces the old one whole, so a reload drops vanished variables, and an
    // exception on the way leaves the old table intact.
    data_ = std::move(data);
}

std::string EnvironmentVariablesConfigurationProvider::ToString() const {
    std::string text = "EnvironmentVariablesConfigurationProvider";
    if (!prefix_.empty()) text += " Prefix: '" + prefix_ + "'";
    return text;
}

std::shared_ptr<IConfigurationProvider> CommandLineConfigurationSource::Build(ConfigurationBuilder&) {
    return std::make_shared<CommandLineConfigurationProvider>(args_);
}

void CommandLineConfigurationProvider::Load() {
    Data data;
    for (std::size_t i = 0; i < args_.size(); ++i) {
        std::string_view arg = args_[i];
        std::string_view body;
        if (arg.starts_with("--"))
            body = arg.substr(2);
        else if (arg.starts_with("/"))
            body = arg.substr(1);
        else
            continue;
        // Only the first "=" separates, so "--a=b=c" sets "a" to "b=c".
        auto eq = body.find('=');
        std::string key;
        std::string value;
        if (eq != std::string_view::npos) {
            key = std::string(body.substr(0, eq));
            value = std::string(body.substr(eq + 1));
        } else {
            if (i + 1 >= args_.size()) continue;
            key = std::string(body);
            // The next argument is taken as the value whatever its form, and advancing i keeps it
            // from being read as a key: "--a --b" sets "a" to "--b".
            value = args_[++i];
        }
        if (!key.empty()) data.insert_or_assign(std::move(key), std::move(value));
    }
    data_ = std::move(data);
}

std::shared_ptr<IConfigurationProvider> ChainedConfigurationSource::Build(ConfigurationBuilder&) {
    return std::make_shared<ChainedConfigurationProvider>(configuration_);
}

bool ChainedConfigurationProvider::TryGet(std::string_view key, std::optional<std::string>& value) const {
    if (!configuration_) return false;
    // A root can tell a key without a value from a missing key, so its null still hides earlier
    // layers. Any other configuration offers only Get, and there a key without a value counts as
    // missing.
    if (auto* root = dynamic_cast<const ConfigurationRoot*>(configuration_.get())) {
        if (!root->ProviderOf(key)) return false;
        value = root->Get(key);
        return true;
    }
    value = configuration_->Get(key);
    return value.has_value();
}

void ChainedConfigurationProvider::Set(std::string_view key, std::optional<std::string> value) {
    // IConfiguration has no Set, so a write reaches only a wrapped root and is otherwise dropped.
    // The cast of a null pointer yields null, which covers an absent configuration.
    if (auto* root = dynamic_cast<ConfigurationRoot*>(configuration_.get())) root->Set(key, std::move(value));
}

void ChainedConfigurationProvider::GetChildKeys(std::vector<std::string>& keys,
                                                std::string_view parentPath) const {
    if (!configuration_) return;
    // The top level is listed directly because an empty key on a wrapped section "A" would give
    // the path "A:" and miss its children.
    if (parentPath.empty()) {
        for (auto& child : configuration_->GetChildren()) keys.push_back(child.Key());
    } else {
        for (auto& child : configuration_->GetSection(parentPath).GetChildren()) keys.push_back(child.Key());
    }
}

}  // namespace kelvane::apphost

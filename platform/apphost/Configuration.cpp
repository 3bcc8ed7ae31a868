/*
 * Stacks setting providers into one configuration in which the last provider holding a key decides
 * its value. The builder turns its sources into loaded providers in order, and the root searches
 * them from last to first. A section is only a pointer to the root and a path, so its lookups go
 * back to the root's providers and see later changes. Child listings merge the keys of all
 * providers, and the debug view walks those listings recursively.
 */
#include "platform/apphost/Configuration.h"

#include <algorithm>

namespace kelvane::apphost {

bool ConfigurationProvider::TryGet(std::string_view key, std::optional<std::string>& value) const {
    auto it = data_.find(key);
    if (it == data_.end()) return false;
    // A key stored without a value still returns true and clears whatever the caller's variable
    // held.
    value = it->second;
    return true;
}

void ConfigurationProvider::Set(std::string_view key, std::optional<std::string> value) {
    // When the key exists in another letter case, the entry keeps its first spelling and only the
    // value changes.
    data_.insert_or_assign(std::string(key), std::move(value));
}

void ConfigurationProvider::GetChildKeys(std::vector<std::string>& keys, std::string_view parentPath) const {
    if (parentPath.empty()) {
        for (const auto& [key, value] : data_) {
            // Without a delimiter, find gives npos and substr returns the whole key.
            auto end = key.find(kKeyDelimiter);
            keys.push_back(key.substr(0, end));
        }
        return;
    }
    // The delimiter belongs to the prefix: for parent "A" it is "A:", so "A" itself and "AB:C"
    // stay out, while "A:B:C" yields "B".
    std::string prefix = std::string(parentPath) + std::string(kKeyDelimiter);
    // Keys are ordered ignoring case, so every key below the prefix follows it.
    for (auto it = data_.lower_bound(prefix); it != data_.end(); ++it) {
        const std::string& key = it->first;
        if (key.size() < prefix.size() || !KeyEquals(std::string_view(key).substr(0, prefix.size()), prefix))
            break;
        auto rest = std::string_view(key).substr(prefix.size());
        keys.emplace_back(rest.substr(0, rest.find(kKeyDelimiter)));
    }
}

std::string ConfigurationProvider::ToString() const {
    return "ConfigurationProvider";
}

ConfigurationRoot::ConfigurationRoot(std::vector<std::shared_ptr<IConfigurationProvider>> providers)
    : providers_(std::move(providers)) {}

std::optional<std::string> ConfigurationRoot::Get(std::string_view key) const {
    std::optional<std::string> value;
    // The search stops at the first provider that has the key, even with no value, so a null in a
    // later layer hides a text in an earlier one.
    for (auto it = providers_.rbegin(); it != providers_.rend(); ++it)
        if ((*it)->TryGet(key, value)) return value;
    return std::nullopt;
}

// Searches in the same order as Get, so it names the provider whose answer Get returns. The
// pointer remains owned by the root's list.
const IConfigurationProvider* ConfigurationRoot::ProviderOf(std::string_view key) const {
    std::optional<std::string> value;
    for (auto it = providers_.rbegin(); it != providers_.rend(); ++it)
        if ((*it)->TryGet(key, value)) return it->get();
    return nullptr;
}

void ConfigurationRoot::Set(std::string_view key, std::optional<std::string> value) {
    for (auto& provider : providers_) provider->Set(key, value);
}

ConfigurationSection ConfigurationRoot::GetSection(std::string_view key) const {
    return ConfigurationSection(*this, std::string(key));
}

std::vector<std::string> ConfigurationRoot::ChildKeys(std::string_view parentPath) const {
    std::vector<std::string> keys;
    for (const auto& provider : providers_) provider->GetChildKeys(keys, parentPath);
    // std::unique drops only adjacent repeats, so the sort must come first. Being stable, it
    // leaves spellings that differ only in letter case in provider order, and the first of them is
    // kept.
    std::stable_sort(keys.begin(), keys.end(), ConfigurationKeyLess);
    keys.erase(
        std::unique(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return KeyEquals(a, b); }),
        keys.end());
    return keys;
}

std::vector<ConfigurationSection> ConfigurationRoot::GetChildren() const {
    std::vector<ConfigurationSection> children;
    for (auto& key : ChildKeys({})) children.emplace_back(*this, key);
    return children;
}

ConfigurationSection::ConfigurationSection(const ConfigurationRoot& root, std::string path)
    : root_(&root), path_(std::move(path)) {}

std::optional<std::string> ConfigurationSection::Get(std::string_view key) const {
    return root_->Get(CombinePath(path_, key));
}

ConfigurationSection ConfigurationSection::GetSection(std::string_view key) const {
    return ConfigurationSection(*root_, CombinePath(path_, key));
}

std::vector<ConfigurationSection> ConfigurationSection::GetChildren() const {
    std::vector<ConfigurationSection> children;
    for (auto& key : root_->ChildKeys(path_)) children.emplace_back(*root_, CombinePath(path_, key));
    return children;
}

bool ConfigurationSection::Exists() const {
    return Value().has_value() || HasChildren();
}

ConfigurationBuilder& ConfigurationBuilder::Add(std::shared_ptr<IConfigurationSource> source) {
    if (source) sources_.push_back(std::move(source));
    return *this;
}

std::shared_ptr<ConfigurationRoot> ConfigurationBuilder::Build() {
    std::vector<std::shared_ptr<IConfigurationProvider>> providers;
    // Loops over a copy because each source receives this builder and may change its list; sources
    // added meanwhile take no part in this build.
    for (auto& source : std::vector(sources_)) {
        auto provider = source->Build(*this);
        // A source may yield no provider, and then adds no layer.
        if (!provider) continue;
        provider->Load();
        providers.push_back(std::move(provider));
    }
    return std::make_shared<ConfigurationRoot>(std::move(providers));
}

namespace {
void AppendDebugView(const ConfigurationRoot& root, std::string_view parent, const std::string& indent,
                     const DebugViewValueRule& rule, std::string& out) {
    for (const auto& key : root.ChildKeys(parent)) {
        std::string path = CombinePath(parent, key);
        const IConfigurationProvider* provider = root.ProviderOf(path);
        std::optional<std::string> value;
        if (provider) provider->TryGet(path, value);
        // A mere parent has no provider and a key may be stored without a value; both print as
        // "key:". With only "A:B" set to "1", the output is "A:" and, indented below it, "B=1"
        // with the provider.
        if (value) {
            // The context holds views of locals of this loop, so a rule must not keep them after
            // it returns.
            ConfigurationDebugViewContext context{path, key, std::string_view(*value), provider};
            out += indent + key + "=" + (rule ? rule(context) : *value) + " (" + provider->ToString() + ")\n";
        } else {
            out += indent + key + ":\n";
        }
        // Runs in both cases, since a section can have a value and children at once.
        AppendDebugView(root, path, indent + "  ", rule, out);
    }
}
}  // namespace

std::string GetDebugView(const ConfigurationRoot& root, const DebugViewValueRule& valueRule) {
    std::string out;
    AppendDebugView(root, {}, {}, valueRule, out);
    return out;
}

}  // namespace kelvane::apphost

#include "platform/cli/Parser.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/cli/CommandLineStringSplitter.h"
#include "platform/cli/OptionStyle.h"
#include "platform/cli/SecretMask.h"
#include "platform/os/PathText.h"
#include "platform/text/Ascii.h"
#include "platform/text/LineText.h"

namespace kelvane::cli {

// Fills a ParseResult; the only writer of its fields.
class ParseResultBuilder {
  public:
    explicit ParseResultBuilder(const RootCommand& root) : root_(root) {
        result_.root_ = &root;
        result_.command_ = &root;
    }
    void SetCommand(const Command& command) { result_.command_ = &command; }
    // An error may quote what was typed, and what was typed may be a secret.
    void AddError(const std::string& error) {
        result_.errors_.push_back(MaskSecretText(error, root_.SecretForms()));
    }
    // What was typed as an error quotes it: its secrets hidden, then on its one line.
    std::string Shown(std::string_view typed) const {
        return text::EscapeToOneLine(MaskSecretText(typed, root_.SecretForms()));
    }
    void RequestHelp() { result_.helpRequested_ = true; }
    void RequestVersion() { result_.versionRequested_ = true; }
    void SetSuggestions(std::vector<std::string> suggestions) {
        result_.suggestions_ = std::move(suggestions);
    }
    void SetHelpText(std::string text) { result_.helpText_ = std::move(text); }
    void SetValues(const Symbol& symbol, std::vector<std::string> values) {
        result_.values_[&symbol] = std::move(values);
    }
    bool HasErrors() const { return !result_.errors_.empty(); }
    ParseResult Take() { return std::move(result_); }

  private:
    const RootCommand& root_;
    ParseResult result_;
};

const std::vector<std::string>* ParseResult::Tokens(const Symbol& symbol) const {
    auto it = values_.find(&symbol);
    return it == values_.end() ? nullptr : &it->second;
}

namespace {

constexpr const char* HelpName = "--help";
constexpr const char* VersionName = "--version";
const char* const HelpAliases[] = {"-h", "/h", "-?", "/?"};

bool IsHelpToken(const std::string& token, const Command& command) {
    if (token == HelpName) return true;
    // A command with its own "-h" keeps it; the other help forms always mean help.
    if (token == "-h") return command.FindOption(token) == nullptr;
    return token == "/h" || token == "-?" || token == "/?";
}

// Tokens that the parser reads as options or commands, so that no option takes them as its value.
bool IsKnownToken(const std::string& token, const Command& command, bool atRoot) {
    // A dash alone does not make a token known: in "--count -5" the "-5" is taken as the value
    // unless it names an option of the command, while "--count --help" leaves "--count" without a
    // value. "--version" counts only at the root, where that flag exists.
    return command.FindOption(token) != nullptr || command.FindSubcommand(token) != nullptr ||
           IsHelpToken(token, command) || (atRoot && token == VersionName);
}

struct JoinedValue {
    const OptionBase* option;
    std::string value;
};

// "--name:value", "--name=value", "-a:value", "-a=value" and "-avalue".
std::optional<JoinedValue> SplitJoined(const std::string& token, const Command& command) {
    if (token.size() < 2 || token[0] != '-') return std::nullopt;
    // The first separator splits, so "--path=a:b" gives "a:b". When the part before it names no
    // option, the token falls through to the short form, where "-fx=1" gives "-f" the value "x=1".
    auto separator = token.find_first_of(":=");
    if (separator != std::string::npos && separator > 0) {
        if (const auto* option = command.FindOption(token.substr(0, separator)))
            return JoinedValue{option, token.substr(separator + 1)};
    }
    if (token.size() > 2 && token[1] != '-') {
        const auto* option = command.FindOption(token.substr(0, 2));
        if (option != nullptr) {
            auto rest = token.substr(2);
            // A boolean alias takes attached text only if it reads as a boolean; otherwise
            // "-verbose" would be mistaken for "-v" with the value "erbose".
            if (!option->IsBoolean() || option->Accepts(rest)) return JoinedValue{option, rest};
        }
    }
    return std::nullopt;
}

// Rewrites the tokens into the forms CLI11 reads unambiguously: every option value joined to
// the option's name by "=", every help form as "--help".
// "--name=value" keeps a value that begins with "-" a value; CLI11 refuses an empty one in
// that form, so that one goes as a token of its own.
void AddValued(std::vector<std::string>& out, const OptionBase& option, const std::string& value) {
    if (value.empty()) {
        out.push_back(option.Name());
        out.push_back(value);
    } else {
        out.push_back(option.Name() + "=" + value);
    }
}

// An option without its value is reported here: CLI11 would take the next option as the value.
std::vector<std::string> Normalize(const RootCommand& root, const std::vector<std::string>& tokens,
                                   ParseResultBuilder& builder) {
    std::vector<std::string> out;
    const Command* current = &root;
    bool onlyArguments = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        if (onlyArguments) {
            out.push_back(token);
            continue;
        }
        if (token == "--") {
            onlyArguments = true;
            out.push_back(token);
            continue;
        }
        if (const auto* subcommand = current->FindSubcommand(token)) {
            current = subcommand;
            out.push_back(token);
            continue;
        }
        if (IsHelpToken(token, *current)) {
            out.push_back(HelpName);
            continue;
        }
        if (const auto* option = current->FindOption(token)) {
            bool hasNext = i + 1 < tokens.size();
            if (option->IsBoolean()) {
                if (hasNext && option->Accepts(tokens[i + 1]))
                    out.push_back(option->Name() + "=" + tokens[++i]);
                else
                    out.push_back(option->Name());
            } else if (hasNext && !IsKnownToken(tokens[i + 1], *current, current == &root)) {
                AddValued(out, *option, tokens[++i]);
            } else if (token == "-h") {
                out.push_back(HelpName);  // a command's own "-h" without a value still asks for help
            } else {
                builder.AddError(
                    fmt::format("Required argument missing for option: '{}'.", builder.Shown(token)));
            }
            continue;
        }
        if (auto joined = SplitJoined(token, *current)) {
            AddValued(out, *joined->option, joined->value);
            continue;
        }
        out.push_back(token);
    }
    return out;
}

std::string Lower(const std::string& text) {
    return text::ToLowerAscii(text);
}

// Levenshtein distance with one row kept: row[j] is the cost of turning the part of a read so far
// into the first j bytes of b. "psuh" to "push" costs 2, since a swap counts as two substitutions.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the diagonal for the next column, so it is saved before being
            // overwritten.
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// What a mistyped token may have meant: the command's subcommand and option names closest to it.
std::vector<std::string> SimilarNames(const std::string& token, const Command& command) {
    std::vector<std::string> names;
    for (const auto& subcommand : command.Subcommands()) names.push_back(subcommand->Name());
    for (const auto& option : command.Options()) names.push_back(option->Name());
    std::vector<std::string> best;
    // The starting limit is itself accepted, as ties are kept: a token of 4 bytes starts at max(1,
    // 1) + 1 = 2, so names up to 2 edits away qualify, and 9 bytes allow 4. A closer name empties
    // the list and lowers the limit.
    size_t bestDistance = std::max<size_t>(1, token.size() / 3) + 1;
    auto lowered = Lower(token);
    for (const auto& name : names) {
        size_t distance = EditDistance(lowered, Lower(name));
        if (distance < bestDistance) {
            bestDistance = distance;
            best.clear();
        }
        if (distance == bestDistance) best.push_back(name);
    }
    return best;
}

std::string UnrecognizedMessage(const std::string& token, const Command& command) {
    auto message = fmt::format("Unrecognized command or argument '{}'.", token);
    auto similar = SimilarNames(token, command);
    if (similar.size() == 1) {
        message += fmt::format("\nDid you mean '{}'?", similar.front());
    } else if (!similar.empty()) {
        message += "\nDid you mean one of the following?";
        for (const auto& name : similar) message += "\n  " + name;
    }
    return message;
}

// The CLI11 mirror of our tree, made afresh for every parse.
struct Mirror {
    // The maps point into this app; being on the heap, it keeps its address when the Mirror is
    // returned.
    std::unique_ptr<CLI::App> app;
    std::map<const Command*, CLI::App*> apps;
    std::map<const Symbol*, CLI::Option*> symbols;
};

// For the alias "-f" and the name "--file" this gives "-f,--file", CLI11's form for several names
// of one option.
std::string JoinNames(const OptionBase& option) {
    std::string names;
    for (const auto& alias : option.Aliases()) names += alias + ",";
    return names + option.Name();
}

void MirrorCommand(const Command& command, CLI::App& app, Mirror& mirror) {
    mirror.apps[&command] = &app;
    // Unknown tokens are collected instead of raising an error, so that Parse can report them with
    // suggestions and masking.
    app.allow_extras();
    // CLI11 refuses two options with one name, so "-h" is left out here when the command defines
    // it. This must come before the options are added.
    app.set_help_flag(command.FindOption("-h") != nullptr ? HelpName : "-h,--help",
                      "Show help and usage information (also -?, /h and /?)");
    for (const auto& option : command.Options()) {
        CLI::Option* mirrored = nullptr;
        if (option->IsBoolean()) {
            mirrored =
                app.add_flag(JoinNames(*option))->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        } else {
            mirrored = app.add_option(JoinNames(*option))->type_name(option->TypeName());
        }
        mirrored->description(option->Description());
        mirror.symbols[option.get()] = mirrored;
    }
    for (const auto& argument : command.Arguments()) {
        auto* mirrored =
            app.add_option(argument->Name(), argument->Description())->type_name(argument->TypeName());
        mirror.symbols[argument.get()] = mirrored;
    }
    for (const auto& subcommand : command.Subcommands())
        MirrorCommand(*subcommand, *app.add_subcommand(subcommand->Name(), subcommand->Description()),
                      mirror);
}

Mirror MirrorTree(const RootCommand& root) {
    Mirror mirror;
    mirror.app = std::make_unique<CLI::App>(root.Description(), root.Name());
    mirror.app->set_version_flag(VersionName, root.Version(), "Show version information");
    // Said outright, so that what the secret masks take for an option is what the parse takes.
    mirror.app->allow_windows_style_options(TakesSlashOptions());
    MirrorCommand(root, *mirror.app, mirror);
    return mirror;
}

// The commands the parse selected, root first.
std::vector<const Command*> SelectedChain(const RootCommand& root, const Mirror& mirror) {
    std::vector<const Command*> chain{&root};
    // Goes down one level per pass and ends at a command with no parsed child. It also works after
    // CLI11 threw, as the parse counts remain.
    for (;;) {
        const Command* next = nullptr;
        for (const auto& subcommand : chain.back()->Subcommands())
            if (mirror.apps.at(subcommand.get())->parsed() > 0) next = subcommand.get();
        if (next == nullptr) return chain;
        chain.push_back(next);
    }
}

void CheckValues(const Command& command, const Mirror& mirror, ParseResultBuilder& builder) {
    auto check = [&](const auto& symbol, const char* kind) {
        const auto* mirrored = mirror.symbols.at(symbol.get());
        if (mirrored->count() == 0) return;
        auto values = mirrored->results();
        for (const auto& value : values)
            if (!symbol->Accepts(value))
                builder.AddError(fmt::format("Cannot parse argument '{}' for {} '{}' as expected type '{}'.",
                                             builder.Shown(value), kind, symbol->Name(), symbol->TypeName()));
        builder.SetValues(*symbol, std::move(values));
    };
    for (const auto& option : command.Options()) check(option, "option");
    for (const auto& argument : command.Arguments()) check(argument, "argument");
}

std::string TrimmedHelp(const CLI::App& app) {
    // CLI11 hands the request on to the parsed subcommand, so the root app gives the help of the
    // selected command.
    auto text = app.help();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text + "\n";
}

// "[suggest]" or "[suggest:<position>]": the position, if any, inside the rest of the line.
std::optional<std::optional<size_t>> SuggestDirective(const std::string& token) {
    // The outer optional says whether the token is a directive, the inner one whether it has a
    // position.
    if (token == "[suggest]") return std::optional<size_t>{};
    const std::string prefix = "[suggest:";
    if (token.size() > prefix.size() + 1 && token.compare(0, prefix.size(), prefix) == 0 &&
        token.back() == ']') {
        // In "[suggest:12]" the prefix takes 9 of 12 characters and the bracket one, leaving "12".
        // At most nine digits are accepted, so the number fits even a 32-bit unsigned long.
        auto digits = token.substr(prefix.size(), token.size() - prefix.size() - 1);
        if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) &&
            digits.size() < 10)
            return std::optional<size_t>{std::stoul(digits)};
    }
    return std::nullopt;
}

std::vector<std::string> Completions(const RootCommand& root, const std::vector<std::string>& tokens,
                                     std::optional<size_t> position) {
    // The tokens are joined again by single blanks, so the position counts bytes of this rebuilt
    // line, not of what was typed. A position past the end changes nothing.
    std::string line;
    for (const auto& token : tokens) line += (line.empty() ? "" : " ") + token;
    if (position && *position < line.size()) line.resize(*position);
    auto words = SplitCommandLine(line);
    std::string partial;
    // A last word with no blank after it is still being typed: with a subcommand "push", the line
    // "push --fo" completes "--fo" within it, while a cut at position 5 leaves "push " and offers
    // all its names.
    if (!words.empty() && !line.empty() && line.back() != ' ') {
        partial = words.back();
        words.pop_back();
    }
    const Command* command = &root;
    for (const auto& word : words)
        if (const auto* subcommand = command->FindSubcommand(word)) command = subcommand;

    std::set<std::string> names;
    for (const auto& subcommand : command->Subcommands()) names.insert(subcommand->Name());
    for (const auto& option : command->Options()) {
        names.insert(option->Name());
        names.insert(option->Aliases().begin(), option->Aliases().end());
    }
    names.insert(HelpName);
    for (const char* alias : HelpAliases)
        if (IsHelpToken(alias, *command)) names.insert(alias);
    if (command == &root) names.insert(VersionName);

    std::vector<std::string> matches;
    // Case is ignored for matching only; the names come out as declared, in the set's sorted
    // order, and an empty partial matches them all.
    auto lowered = Lower(partial);
    for (const auto& name : names)
        if (Lower(name).compare(0, lowered.size(), lowered) == 0) matches.push_back(name);
    return matches;
}

}  // namespace

ParseResult Parse(const RootCommand& root, const std::vector<std::string>& arguments) {
    ParseResultBuilder builder(root);
    if (!arguments.empty()) {
        if (auto directive = SuggestDirective(arguments.front())) {
            builder.SetSuggestions(Completions(
                root, std::vector<std::string>(arguments.begin() + 1, arguments.end()), *directive));
            return builder.Take();
        }
    }

    auto mirror = MirrorTree(root);
    auto tokens = Normalize(root, arguments, builder);
    std::reverse(tokens.begin(), tokens.end());  // CLI11 takes its vector last token first
    bool parsed = false;
    try {
        mirror.app->parse(tokens);
        parsed = true;
    } catch (const CLI::CallForHelp&) {
        builder.RequestHelp();
    } catch (const CLI::CallForAllHelp&) {
        builder.RequestHelp();
    } catch (const CLI::CallForVersion&) {
        // Alone only: "--version push ..." must not end in success with the command never run.
        if (arguments.size() == 1)
            builder.RequestVersion();
        else
            builder.AddError("--version option cannot be combined with other arguments.");
    } catch (const CLI::ParseError& error) {
        builder.AddError(builder.Shown(error.what()));
    }

    auto chain = SelectedChain(root, mirror);
    builder.SetCommand(*chain.back());
    if (parsed) {
        // A token that is no option may still carry a secret: errors show it masked.
        const auto masked = root.ShownArguments() ? root.ShownArguments()(arguments)
                                                  : MaskSecrets(arguments, root.SecretNames());
        std::map<std::string, std::string> shownOf;
        for (size_t i = 0; i < arguments.size() && i < masked.size(); ++i)
            if (masked[i] != arguments[i]) shownOf.emplace(arguments[i], masked[i]);
        for (const auto* command : chain)
            for (const auto& token : mirror.apps.at(command)->remaining()) {
                const auto known = shownOf.find(token);
                auto shown =
                    known != shownOf.end() ? known->second : MaskJoinedSecret(token, root.SecretNames());
                builder.AddError(UnrecognizedMessage(builder.Shown(shown), *command));
            }
        if (!chain.back()->Subcommands().empty() && !chain.back()->Action())
            builder.AddError("Required command was not provided.");
        for (const auto* command : chain) CheckValues(*command, mirror, builder);
    }
    if (builder.HasErrors() || !parsed || !chain.back()->Action())
        builder.SetHelpText(TrimmedHelp(*mirror.app));
    return builder.Take();
}

ParseResult ParseCommandLine(const RootCommand& root, std::string_view commandLine) {
    auto tokens = SplitCommandLine(commandLine);
    if (!tokens.empty()) {
        // Only the file name is compared, so "/opt/tool push" loses its first token when the root
        // is named "tool".
        auto first = os::PathToUtf8(os::PathFromUtf8(tokens.front()).filename());
        if (first == root.Name() || first == root.Name() + ".exe") tokens.erase(tokens.begin());
    }
    return Parse(root, tokens);
}

}  // namespace kelvane::cli

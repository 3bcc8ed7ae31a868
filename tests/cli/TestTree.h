/*
 * Provides the command tree that the parser and invocation tests share. Options and commands are
 * kept as members besides being added to the tree, so a test can pass an option to GetValue,
 * replace an action or compare a command's address with the one in a result. The constructor links
 * options to commands and commands to the root. Tests build a tree of their own, so actions or
 * secret names they set do not reach each other.
 */
#pragma once

#include <memory>

#include "platform/cli/Command.h"

namespace kelvane::cli::testing {

// A tree shaped like the tool's: push (-f, -a, -h as --host), manifest verify (-d, -v),
// package (-d, -s defaulting to true, -o). Actions return 0 unless a test sets its own.
struct TestTree {
    std::shared_ptr<Option<std::string>> file =
        std::make_shared<Option<std::string>>("--file", std::vector<std::string>{"-f"}, "The file");
    std::shared_ptr<Option<std::string>> token =
        std::make_shared<Option<std::string>>("--authToken", std::vector<std::string>{"-a"}, "The token");
    std::shared_ptr<Option<std::string>> host =
        std::make_shared<Option<std::string>>("--host", std::vector<std::string>{"-h"}, "The host");
    // This one object is added to both verify and package, so the same member reads --dir
    // whichever of them was parsed.
    std::shared_ptr<Option<std::string>> dir =
        std::make_shared<Option<std::string>>("--dir", std::vector<std::string>{"-d"}, "The directory");
    std::shared_ptr<Option<bool>> verbose =
        std::make_shared<Option<bool>>("--verbose", std::vector<std::string>{"-v"}, "Verbose");
    std::shared_ptr<Option<bool>> strip =
        std::make_shared<Option<bool>>("--strip", std::vector<std::string>{"-s"}, "Strip");
    std::shared_ptr<Option<std::string>> out =
        std::make_shared<Option<std::string>>("--out", std::vector<std::string>{"-o"}, "Output");
    std::shared_ptr<Command> push = std::make_shared<Command>("push", "Pushes");
    std::shared_ptr<Command> manifest = std::make_shared<Command>("manifest", "Manifest actions");
    std::shared_ptr<Command> verify = std::make_shared<Command>("verify", "Verify");
    std::shared_ptr<Command> package = std::make_shared<Command>("package", "Package");
    RootCommand root{"kelvane", "Root description"};

    // The member initialisers have run by now, so the objects linked here already exist.
    TestTree() {
        // With this factory package reads true when --strip is absent; --verbose has none and
        // reads as an empty optional.
        strip->DefaultValueFactory = [] { return true; };
        push->Add(file);
        push->Add(token);
        push->Add(host);
        verify->Add(dir);
        verify->Add(verbose);
        package->Add(dir);
        package->Add(strip);
        package->Add(out);
        // manifest and the root get no action; a line that ends at either is expected to report a
        // missing command.
        for (auto* command : {push.get(), verify.get(), package.get()})
            command->SetAction([](const ParseResult&, std::stop_token) { return 0; });
        manifest->Add(verify);
        root.Add(push);
        root.Add(manifest);
        root.Add(package);
        root.SetVersion("1.2.3");
    }
};

}  // namespace kelvane::cli::testing

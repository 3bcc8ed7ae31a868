// The test portal as a process of its own, for scripts and for runs of the Windows build.
//   test_portal [--file SCENARIO-FILE] [DIRECTIVE...]
// Prints "<port> <CA file>", then one line of JSON per call as each ends; serves until standard
// input closes. The directives are those of TestPortal.h; the file's come first.
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "support/TestPortal.h"

int main(int argc, char** argv) {
    using kelvane::testing::PortalScenario;
    try {
        std::vector<std::string> directives;
        std::vector<std::string> given;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--file" && i + 1 < argc) {
                auto fromFile = PortalScenario::ReadDirectives(argv[++i]);
                directives.insert(directives.end(), fromFile.begin(), fromFile.end());
            } else {
                given.push_back(arg);
            }
        }
        directives.insert(directives.end(), given.begin(), given.end());
        kelvane::testing::TestPortal portal(PortalScenario::Parse(directives));
        std::mutex out;
        portal.OnCall([&out](const kelvane::testing::PortalCall& call) {
            std::lock_guard lock(out);
            std::cout << call.ToJson() << std::endl;
        });
        portal.Start();
        {
            std::lock_guard lock(out);
            std::cout << portal.Port() << ' ' << portal.CaFile().string() << std::endl;
        }
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        portal.Stop();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 2;
    }
}

// Reads the manifest out of a package file, for bench/package.sh to measure time and peak memory.
#include <cstdio>
#include <exception>

#include "console/AppPackager.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: package_manifest_read <package>\n", stderr);
        return 2;
    }
    try {
        auto manifest = kelvane::console::AppPackager::GetManifestFromExistingPackage(argv[1]);
        std::printf("%s\n", manifest.Version.value_or("").c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

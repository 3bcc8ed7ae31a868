#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hosting/IConsole.h"
#include "manifest/AppManifestJson.h"
#include "platform/os/FileMetadata.h"

namespace kelvane::tar {
class PaxTarWriter;
class WorkerPool;
}  // namespace kelvane::tar

namespace kelvane::console {

// Turns an app directory into one package file, and reads the manifest back out of a package.
class AppPackager {
  public:
    // One packaging run, built from the validated manifest.
    struct Config {
        Config() = default;
        // Raises an error when a list, a list entry or the client's "deploy" is absent.
        Config(const manifest::AppManifestJson::AppManifest& manifest, const std::string& appDirectory,
               bool strip, const std::optional<std::string>& outputName);

        std::string AppDirectory;
        // Built as the temporary folder joined with "vornapp-" and the dashed version; the run then
        // names by it the private directory it creates, that name followed by "-" and a random suffix.
        std::string WorkingDirectory;
        std::optional<std::string> ClientDirectory;
        std::vector<std::string> ServerDirectories;
        std::vector<std::string> NodeModulesDirectories;
        std::string OutputFile;
        bool Strip = true;
        // Where TarPackage writes: set by the run to a new file beside the output, renamed to the
        // output once complete. Empty: the output itself.
        std::string PackageFile;
        // Once triggered, writing an archive stops between blocks with OperationCanceledError.
        std::stop_token Stop;
        // The run's compression workers, shared by its archives; none: each archive is compressed
        // on the thread that writes it.
        tar::WorkerPool* Compression = nullptr;

        // A path as the file system resolves it: `path` with the links of its parents followed and
        // its last part as named, `target` with that last part followed as well.
        struct ResolvedPath {
            std::string path;
            std::string target;
        };
        // The paths above (the app, client, server and node-modules directories, the output),
        // keyed by their text, each resolved once before anything is written; the checks, the
        // reads and the writes all use that resolution. A path missing here is resolved when used.
        std::map<std::string, ResolvedPath> Resolved;
        // Where the package goes: the output with every link followed to its end.
        std::string PackageTarget;
        // The manifest as it was read and validated, packed as it is; none: read when packed.
        std::optional<std::string> ManifestBytes;
        os::FileMetadata ManifestMetadata;
        // Called with a file's path after the walk has listed it and before it is opened: a seam
        // for tests of what may happen in between.
        std::function<void(const std::string&)> BeforeOpen;

        const ResolvedPath& Resolve(const std::string& path) const;
    };

    // Relative paths never archived, compared ignoring case.
    static constexpr std::array<std::string_view, 3> ForceStripPaths = {
        "node_modules/sqlite3", "node_modules/@vornsdk/dev-tools", "node_modules/@types"};

    // Leaves nothing behind but the package, and that only when it is complete: the working
    // directory and the package's temporary file go on every way out, also when `stop` ends the run.
    // Where more than one processor is available, the two inner archives are written at once and
    // compressed on a pool of workers; on one processor everything runs on the calling thread.
    bool CreatePackageAsync(hosting::IConsole& console, const std::optional<std::string>& appDirectory,
                            bool strip, const std::optional<std::string>& outputName,
                            std::stop_token stop = {});
    std::optional<manifest::AppManifestJson::AppManifest> LoadManifestAsync(hosting::IConsole& console,
                                                                            const std::string& appDirectory);

    // Passed on to Config::BeforeOpen of each run.
    std::function<void(const std::string&)> BeforeOpen;

    static void TarClient(const Config& config);
    static void TarServer(const Config& config);
    static void TarPackage(const Config& config);
    // Adds every file below directory (or directory itself when it names a file) under prefix.
    // With `written`, an entry whose name it holds already is left out, and the others are added to it.
    static void AddDirectoryToTar(const Config& config, tar::PaxTarWriter& writer,
                                  const std::string& baseDirectory, const std::string& directory,
                                  const std::string& prefix, std::unordered_set<std::string>* written = nullptr);
    // False when the relative path ends with one of ForceStripPaths.
    static bool ForceStripFiles(std::string_view relativePath);

    // The validated manifest of a package file; raises when there is none.
    static manifest::AppManifestJson::AppManifest GetManifestFromExistingPackage(
        const std::string& packagePath);
};

// Path texts as the packager forms them, with the system's separator.
namespace paths {
// Appends second to first with one separator between them; an empty part yields the other.
std::string Join(std::string_view first, std::string_view second);
// As Join, but a rooted second path replaces the first.
std::string Combine(std::string_view first, std::string_view second);
// The absolute, lexically normal form of a path, without a trailing separator unless it is the
// root's own ("/", "C:\\").
std::string FullPath(const std::string& path);
}  // namespace paths

// Whether a text can stand inside a file name: no NUL, no control character, no path separator.
bool CanStandInFileName(std::string_view text);

}  // namespace kelvane::console

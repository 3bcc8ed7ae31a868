#include "console/AppPackager.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "console/ArgumentEcho.h"
#include "console/ManifestFile.h"
#include "core/Errors.h"
#include "manifest/AppManifestJsonSerializerContext.h"
#include "manifest/AppManifestValidation.h"
#include "platform/os/EnvironmentVariables.h"
#include "platform/os/FileMetadata.h"
#include "platform/os/OperationCanceledError.h"
#include "platform/os/PathText.h"
#include "platform/os/SystemFacts.h"
#include "platform/os/UniqueFiles.h"
#include "platform/tar/ByteStream.h"
#include "platform/tar/GzipStream.h"
#include "platform/tar/PaxTarWriter.h"
#include "platform/tar/TarReader.h"
#include "platform/tar/WorkerPool.h"
#include "platform/text/Ascii.h"

namespace kelvane::console {
namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);
constexpr std::string_view kManifestFileName = "vorn-manifest.json";
// One thread reads the files of an archive for its compressors; more than this many leaves workers
// waiting on it.
constexpr int kMaxCompressionWorkers = 32;

bool IsSeparator(char c) {
    return c == '/' || c == kSeparator;
}

bool IsRooted(std::string_view path) {
    if (path.empty()) return false;
    if (IsSeparator(path.front())) return true;
    // Drive letters only mean something where the separator is a backslash.
    return kSeparator == '\\' && path.size() >= 2 && path[1] == ':';
}

// The system's temporary folder as the environment names it, even when it does not serve: creating
// the working directory below it then fails and says so.
std::string TemporaryFolder() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (!ec) return os::PathToUtf8(folder);
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        auto value = os::EnvironmentVariable(name);
        if (value && !value->empty()) return *value;
    }
    // Variables that are set but empty name no folder: an empty result would put the working
    // directory in the current one.
    if (kSeparator == '/') return "/tmp";
    return os::PathToUtf8(folder);
}

std::string DashedVersion(std::string version) {
    std::replace(version.begin(), version.end(), '.', '-');
    return version;
}

using paths::FullPath;

// Paths compare ignoring case where the separator is a backslash.
bool SamePathText(std::string_view a, std::string_view b) {
    if (kSeparator == '/') return a == b;
    return text::EqualsIgnoreCase(a, b);
}

// The part of full below base, "" for base itself; none when full does not lie below base.
std::optional<std::string> RelativeTo(const std::string& full, const std::string& base) {
    if (SamePathText(full, base)) return std::string();
    if (full.size() <= base.size() || !SamePathText(std::string_view(full).substr(0, base.size()), base))
        return std::nullopt;
    if (!IsSeparator(base.back()) && !IsSeparator(full[base.size()])) return std::nullopt;
    std::string relative = full.substr(base.size());
    relative.erase(0, relative.find_first_not_of(std::string{'/', kSeparator}));
    // Entry names hold "/" alone, also for a backslash inside a file name.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

using ManifestContext = manifest::AppManifestJson::AppManifestJsonSerializerContext;

// Bytes that are not UTF-8 are refused, as verify refuses them; the JSON reader skips one byte-order mark.
std::optional<manifest::AppManifestJson::AppManifest> ReadManifest(std::string_view bytes) {
    return ManifestContext::Default().Deserialize(bytes);
}

std::optional<os::FileMetadata> MetadataIfPresent(const std::string& path) {
    try {
        return os::ReadFileMetadata(os::PathFromUtf8(path));
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

void ThrowIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw os::OperationCanceledError();
}

// Passes writes on until the run is asked to stop.
class StoppableSink final : public tar::ByteSink {
  public:
    StoppableSink(tar::ByteSink& target, std::stop_token stop) : target_(target), stop_(std::move(stop)) {}
    void Write(const void* data, std::size_t size) override {
        ThrowIfStopped(stop_);
        target_.Write(data, size);
    }
    void Close() override { target_.Close(); }

  private:
    tar::ByteSink& target_;
    std::stop_token stop_;
};

// Opens the target, writes the entries through gzip and pax, and closes the three in order.
// On an error the destructors release them without finishing the archive.
template <typename AddEntries>
void WriteArchive(const std::string& target, const AppPackager::Config& config, AddEntries&& addEntries) {
    tar::FileSink file(os::PathFromUtf8(target));
    std::unique_ptr<tar::ByteSink> gzip;
    if (config.Compression)
        gzip = std::make_unique<tar::ParallelGzipWriter>(file, *config.Compression);
    else
        gzip = std::make_unique<tar::GzipWriter>(file);
    StoppableSink compressed(*gzip, config.Stop);
    tar::PaxTarWriter writer(compressed);
    addEntries(writer);
    writer.Close();
    compressed.Close();
    file.Close();
}

// What a run writes besides the package: the working directory, and the package's temporary file
// until it is renamed into place. Whatever is still held when the run leaves, by success, error or
// interrupt, is removed.
class RunFiles {
  public:
    RunFiles() = default;
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;
    ~RunFiles() {
        for (const auto& path : held_) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }

    std::string Hold(const fs::path& path) {
        held_.push_back(path);
        return os::PathToUtf8(path);
    }
    // Removes a held path now; its errors escape.
    void Remove(const fs::path& path) {
        fs::remove_all(path);
        Release(path);
    }
    // The path has become the run's result and stays.
    void Release(const fs::path& path) { std::erase(held_, path); }

  private:
    std::vector<fs::path> held_;
};

// One call of AddDirectoryToTar: the fixed parts of the walk, and what it must pass over.
struct DirectoryWalk {
    const AppPackager::Config& config;
    tar::PaxTarWriter& writer;
    std::string base;  // full path
    std::string prefix;
    std::optional<os::FileMetadata> workingDirectory;
    std::optional<os::FileMetadata> outputFile;

    std::string Relative(const std::string& full) const {
        auto relative = RelativeTo(full, base);
        if (!relative) throw std::runtime_error("The path '" + full + "' lies outside '" + base + "'");
        return *relative;
    }

    std::string JoinEntry(const std::string& full) const {
        std::string relative = Relative(full);
        if (prefix.empty()) return relative;
        if (relative.empty()) return prefix;
        if (prefix.back() == '/' || relative.front() == '/') return prefix + relative;
        return prefix + "/" + relative;
    }

    bool Skipped(const os::FileMetadata& meta) const {
        return (workingDirectory && meta.SameFileAs(*workingDirectory)) ||
               (outputFile && meta.SameFileAs(*outputFile));
    }

    void Start(const std::string& directory) {
        std::string full = FullPath(directory);
        if (!AppPackager::ForceStripFiles(Relative(full))) return;
        std::error_code ec;
        auto status = fs::status(os::PathFromUtf8(full), ec);
        if (!fs::exists(status))
            throw fs::filesystem_error("Could not find a part of the path", os::PathFromUtf8(full),
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        if (!fs::is_directory(status)) {
            writer.AddFile(os::PathFromUtf8(full), JoinEntry(full));
            return;
        }
        Visit(full);
    }

    void Visit(const std::string& full) {
        ThrowIfStopped(config.Stop);
        std::vector<std::string> subdirectories;
        for (const auto& item : fs::directory_iterator(os::PathFromUtf8(full))) {
            std::string child = full;
            if (!IsSeparator(child.back())) child += kSeparator;
            child += os::PathToUtf8(item.path().filename());
            os::FileMetadata meta = os::ReadFileMetadata(item.path());
            if (Skipped(meta)) continue;
            if (meta.kind == os::FileKind::Directory) {
                subdirectories.push_back(std::move(child));
                continue;
            }
            if (config.Strip && child.size() >= 3 && child.compare(child.size() - 3, 3, ".ts") == 0) continue;
            writer.AddFile(item.path(), JoinEntry(child), meta);
        }
        for (const auto& subdirectory : subdirectories) {
            if (AppPackager::ForceStripFiles(Relative(subdirectory))) Visit(subdirectory);
        }
    }
};

// The file a new package replaces: an output named by a link keeps leading where it led.
fs::path ReplacedFile(const std::string& output) {
    std::error_code ec;
    fs::path path = os::PathFromUtf8(output);
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::weakly_canonical(path, ec);
    return ec ? path : target;
}

// A new file beside the package, so that renaming it into place replaces the package at once.
fs::path NewFileBeside(const fs::path& package) {
    try {
        return os::CreateUniqueFile(package.native() + fs::path::value_type('.'));
    } catch (const fs::filesystem_error& e) {
        // Named as the package, which the user knows; the temporary name means nothing to them.
        throw fs::filesystem_error("Unable to create file", package, e.code());
    }
}

std::string ManifestPath(const std::string& appDirectory) {
    return paths::Combine(appDirectory, kManifestFileName);
}

std::string OutputPath(const AppPackager::Config& config) {
    return paths::Combine(config.AppDirectory, config.OutputFile);
}

// Refuses, before anything is written, a configuration that would reach outside the app directory
// or overwrite the manifest.
void CheckConfig(const AppPackager::Config& config) {
    std::string app = FullPath(config.AppDirectory);
    std::error_code ec;
    fs::path realApp = fs::canonical(os::PathFromUtf8(app), ec);
    auto checkInside = [&](const std::string& directory) {
        std::string full = FullPath(directory);
        // A path that cannot be resolved may lead anywhere: it is refused like one that leaves.
        bool inside = RelativeTo(full, app).has_value() && !realApp.empty();
        if (inside) {
            std::error_code resolveError;
            fs::path real = fs::weakly_canonical(os::PathFromUtf8(full), resolveError);
            inside = !resolveError && RelativeTo(os::PathToUtf8(real), os::PathToUtf8(realApp)).has_value();
        }
        if (!inside)
            throw std::runtime_error("The path '" + directory + "' lies outside the app directory '" +
                                     config.AppDirectory + "'");
    };
    if (config.ClientDirectory) checkInside(*config.ClientDirectory);
    for (const auto& d : config.ServerDirectories) checkInside(d);
    for (const auto& d : config.NodeModulesDirectories) checkInside(d);

    std::string output = OutputPath(config);
    std::string manifest = ManifestPath(config.AppDirectory);
    if (SamePathText(FullPath(output), FullPath(manifest)) ||
        fs::equivalent(os::PathFromUtf8(output), os::PathFromUtf8(manifest), ec))
        throw std::runtime_error("The output file '" + output + "' is the manifest file");
    // A link lying in the app must not carry the package out of it; an output named outside the
    // app was chosen as such.
    if (RelativeTo(FullPath(output), app)) {
        std::error_code resolveError;
        fs::path real = fs::weakly_canonical(os::PathFromUtf8(FullPath(output)), resolveError);
        bool escapes =
            fs::is_symlink(fs::symlink_status(os::PathFromUtf8(output), ec)) ||
            (!resolveError && !realApp.empty() && !RelativeTo(os::PathToUtf8(real), os::PathToUtf8(realApp)));
        if (escapes)
            throw std::runtime_error("The output file '" + output +
                                     "' is reached through a link in the app directory '" +
                                     config.AppDirectory + "'");
    }
}

// The working directory is deleted once the package is written, and holds the inner archives.
void CheckOutputOutsideWorkingDirectory(const AppPackager::Config& config) {
    std::string output = OutputPath(config);
    auto below = [](const std::string& path, const std::string& directory) {
        if (RelativeTo(FullPath(path), FullPath(directory))) return true;
        std::error_code pathError, directoryError;
        fs::path realPath = fs::weakly_canonical(os::PathFromUtf8(path), pathError);
        fs::path realDirectory = fs::weakly_canonical(os::PathFromUtf8(directory), directoryError);
        return !pathError && !directoryError &&
               RelativeTo(os::PathToUtf8(realPath), os::PathToUtf8(realDirectory));
    };
    if (below(output, config.WorkingDirectory))
        throw std::runtime_error("The output file '" + output + "' lies in the working directory '" +
                                 config.WorkingDirectory + "'");
}

// The first manifest candidate of a package whose text reads as a manifest; the package is streamed.
template <typename ReadCandidate>
auto FindManifestInPackage(const std::string& packagePath, ReadCandidate&& read)
    -> std::decay_t<decltype(*read(std::string()))> {
    tar::FileSource file(os::PathFromUtf8(packagePath));
    tar::GzipReader gzip(file);
    tar::TarReader reader(gzip);
    // The rest of the compressed stream is still checked to its end, as a whole read would.
    auto drain = [&gzip] {
        char rest[64 * 1024];
        while (gzip.Read(rest, sizeof rest) > 0) {
        }
    };
    tar::TarEntry entry;
    while (reader.Next(entry)) {
        if (entry.type != tar::EntryType::Regular || entry.size <= 0) continue;
        if (entry.path != kManifestFileName && entry.path != "/vorn-manifest.json") continue;
        // Refused by the size its header gives, and by what it holds should that differ.
        if (entry.size > static_cast<std::int64_t>(ManifestContext::MaxDocumentSize))
            throw ManifestContext::DocumentTooLarge();
        auto data = reader.ReadAllData(ManifestContext::MaxDocumentSize);
        if (!data) throw ManifestContext::DocumentTooLarge();
        auto found = read(*data);
        if (found) {
            drain();
            return std::move(*found);
        }
    }
    drain();
    throw core::NotFoundError("vorn-manifest.json not found in the tarball");
}

// None where only one processor would run them, or where the process may start no more threads:
// the archives are then compressed on the thread that writes them.
std::unique_ptr<tar::WorkerPool> StartCompressionWorkers() {
    int processors = os::UsableProcessorCount();
    if (processors <= 1) return nullptr;
    try {
        return std::make_unique<tar::WorkerPool>(std::min(processors, kMaxCompressionWorkers));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

// The client and the server archive, each on a thread of its own when there are workers to
// compress them. The client's error comes first, as when they are written one after the other: it
// makes the server's archive give up, while an error of the server's lets the client's finish.
void WriteInnerArchives(const AppPackager::Config& config) {
    if (!config.Compression || !config.ClientDirectory || config.ClientDirectory->empty()) {
        AppPackager::TarClient(config);
        AppPackager::TarServer(config);
        return;
    }
    std::stop_source serverStop;
    std::stop_callback forwardStop(config.Stop, [&serverStop] { serverStop.request_stop(); });
    AppPackager::Config serverConfig = config;
    serverConfig.Stop = serverStop.get_token();
    std::exception_ptr clientError, serverError;
    std::thread client;
    try {
        client = std::thread([&] {
            try {
                AppPackager::TarClient(config);
            } catch (...) {
                clientError = std::current_exception();
                serverStop.request_stop();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: one after the other, as on one processor.
        AppPackager::TarClient(config);
        AppPackager::TarServer(config);
        return;
    }
    try {
        AppPackager::TarServer(serverConfig);
    } catch (...) {
        serverError = std::current_exception();
    }
    client.join();
    if (clientError) std::rethrow_exception(clientError);
    if (serverError) std::rethrow_exception(serverError);
}

void AddDirectories(const AppPackager::Config& config, tar::PaxTarWriter& writer,
                    const std::vector<std::string>& directories) {
    for (const auto& directory : directories)
        AppPackager::AddDirectoryToTar(config, writer, config.AppDirectory, directory, "app");
}

}  // namespace

namespace paths {

std::string Join(std::string_view first, std::string_view second) {
    if (first.empty()) return std::string(second);
    if (second.empty()) return std::string(first);
    std::string joined(first);
    if (!IsSeparator(first.back()) && !IsSeparator(second.front())) joined += kSeparator;
    joined += second;
    return joined;
}

std::string Combine(std::string_view first, std::string_view second) {
    if (IsRooted(second)) return std::string(second);
    return Join(first, second);
}

std::string FullPath(const std::string& path) {
    fs::path normal = fs::absolute(os::PathFromUtf8(path)).lexically_normal();
    std::string full = os::PathToUtf8(normal);
    // "C:" without its separator names the current directory of drive C, not its root.
    const std::size_t root = std::max<std::size_t>(os::PathToUtf8(normal.root_path()).size(), 1);
    while (full.size() > root && IsSeparator(full.back())) full.pop_back();
    return full;
}

}  // namespace paths

AppPackager::Config::Config(const manifest::AppManifestJson::AppManifest& manifest,
                            const std::string& appDirectory, bool strip,
                            const std::optional<std::string>& outputName)
    : AppDirectory(appDirectory), Strip(strip) {
    std::string dashed = DashedVersion(manifest.Version.value_or(""));
    WorkingDirectory = paths::Join(TemporaryFolder(), "vornapp-" + dashed);
    auto required = [](const auto& value) -> const auto& {
        if (!value) throw core::ArgumentMissingError("path2");
        return *value;
    };
    const auto& package = required(manifest.Package);
    if (package.Client) ClientDirectory = paths::Combine(AppDirectory, required(package.Client->Deploy));
    const auto& server = required(package.Server);
    for (const auto& entry : required(server.Deploy))
        ServerDirectories.push_back(paths::Combine(AppDirectory, required(entry)));
    for (const auto& entry : required(server.NodeModules))
        NodeModulesDirectories.push_back(paths::Combine(AppDirectory, required(entry)));
    OutputFile = outputName && !outputName->empty() ? *outputName : "vornapp-" + dashed + ".pkg";
}

bool AppPackager::CreatePackageAsync(hosting::IConsole& console,
                                     const std::optional<std::string>& appDirectory, bool strip,
                                     const std::optional<std::string>& outputName, std::stop_token stop) {
    std::string directory =
        appDirectory && !appDirectory->empty() ? *appDirectory : os::PathToUtf8(fs::current_path());
    auto manifest = LoadManifestAsync(console, directory);
    if (!manifest) return false;
    Config config(*manifest, directory, strip, outputName);
    config.Stop = stop;
    CheckConfig(config);

    RunFiles files;
    // Private to this run, so that no other run, of this version or any, can see or change it.
    auto workingDirectory = os::CreatePrivateDirectory(os::PathFromUtf8(config.WorkingDirectory + "-"));
    if (!workingDirectory) {
        console.WriteLine("Unable to create temporary directory: " + config.WorkingDirectory);
        return false;
    }
    config.WorkingDirectory = files.Hold(*workingDirectory);
    CheckOutputOutsideWorkingDirectory(config);
    auto workers = StartCompressionWorkers();
    config.Compression = workers.get();
    WriteInnerArchives(config);

    fs::path package = ReplacedFile(OutputPath(config));
    config.PackageFile = files.Hold(NewFileBeside(package));
    TarPackage(config);
    // Everything that can still fail comes before the rename, so that a failed run leaves the
    // earlier package as it was.
    files.Remove(os::PathFromUtf8(config.WorkingDirectory));
    ThrowIfStopped(stop);
    fs::rename(os::PathFromUtf8(config.PackageFile), package);
    files.Release(os::PathFromUtf8(config.PackageFile));
    return true;
}

std::optional<manifest::AppManifestJson::AppManifest> AppPackager::LoadManifestAsync(
    hosting::IConsole& console, const std::string& appDirectory) {
    std::string path = ManifestPath(appDirectory);
    std::error_code ec;
    // Only a regular file: a FIFO or a device under the name would hold the run forever.
    if (!fs::is_regular_file(os::PathFromUtf8(path), ec)) {
        console.WriteLine("No manifest file '" + ShownArgument(path) + "' found");
        return std::nullopt;
    }
    const auto text = ReadManifestFile(path);
    try {
        if (!text) throw ManifestContext::DocumentTooLarge();
        auto manifest = ReadManifest(*text);
        if (!manifest) throw std::runtime_error("Unable to find or decode the manifest");
        manifest::Validate(*manifest, &console);
        // The version names the working directory and the package file.
        if (!CanStandInFileName(manifest->Version.value_or("")))
            throw core::ArgumentError("version cannot stand in a file name");
        console.WriteLine("Manifest file is valid");
        return manifest;
    } catch (const std::exception& e) {
        console.WriteLine(std::string("Manifest validation error: ") + e.what());
        return std::nullopt;
    }
}

manifest::AppManifestJson::AppManifest AppPackager::GetManifestFromExistingPackage(
    const std::string& packagePath) {
    return FindManifestInPackage(packagePath, [](const std::string& text) {
        auto manifest = ReadManifest(text);
        if (manifest) manifest::Validate(*manifest);
        return manifest;
    });
}

bool CanStandInFileName(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '/' || c == '\\';
    });
}

bool AppPackager::ForceStripFiles(std::string_view relativePath) {
    return std::none_of(ForceStripPaths.begin(), ForceStripPaths.end(), [&](std::string_view stripped) {
        return text::EndsWithIgnoreCase(relativePath, stripped);
    });
}

void AppPackager::AddDirectoryToTar(const Config& config, tar::PaxTarWriter& writer,
                                    const std::string& baseDirectory, const std::string& directory,
                                    const std::string& prefix) {
    DirectoryWalk walk{config,
                       writer,
                       FullPath(baseDirectory),
                       prefix,
                       MetadataIfPresent(config.WorkingDirectory),
                       MetadataIfPresent(OutputPath(config))};
    walk.Start(directory);
}

void AppPackager::TarClient(const Config& config) {
    if (!config.ClientDirectory || config.ClientDirectory->empty()) return;
    WriteArchive(paths::Combine(config.WorkingDirectory, "client.tar.gz"), config,
                 [&](tar::PaxTarWriter& writer) {
                     AddDirectoryToTar(config, writer, *config.ClientDirectory, *config.ClientDirectory,
                                       "app/client/dist");
                 });
}

void AppPackager::TarServer(const Config& config) {
    WriteArchive(paths::Combine(config.WorkingDirectory, "server.tar.gz"), config,
                 [&](tar::PaxTarWriter& writer) {
                     AddDirectories(config, writer, config.ServerDirectories);
                     AddDirectories(config, writer, config.NodeModulesDirectories);
                 });
}

void AppPackager::TarPackage(const Config& config) {
    std::string target = config.PackageFile.empty() ? OutputPath(config) : config.PackageFile;
    WriteArchive(target, config, [&](tar::PaxTarWriter& writer) {
        if (config.ClientDirectory && !config.ClientDirectory->empty())
            writer.AddFile(os::PathFromUtf8(paths::Combine(config.WorkingDirectory, "client.tar.gz")),
                           "client.tar.gz");
        writer.AddFile(os::PathFromUtf8(paths::Combine(config.WorkingDirectory, "server.tar.gz")),
                       "server.tar.gz");
        // The manifest's content, also when the app holds it as a link: a link entry would leave
        // the package without a manifest to read back.
        fs::path manifest = os::PathFromUtf8(ManifestPath(config.AppDirectory));
        if (fs::is_symlink(manifest)) manifest = fs::canonical(manifest);
        writer.AddFile(manifest, std::string(kManifestFileName));
    });
}

}  // namespace kelvane::console

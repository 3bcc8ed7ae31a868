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
#include "platform/os/ExitCleanup.h"
#include "platform/os/FileMetadata.h"
#include "platform/os/OpenedFile.h"
#include "platform/os/OperationCanceledError.h"
#include "platform/os/PathText.h"
#include "platform/os/ResolvedPath.h"
#include "platform/os/SystemFacts.h"
#include "platform/os/UniqueFiles.h"
#include "platform/tar/ByteStream.h"
#include "platform/tar/GzipStream.h"
#include "platform/tar/PaxTarWriter.h"
#include "platform/tar/TarReader.h"
#include "platform/tar/WorkerPool.h"
#include "platform/text/Ascii.h"
#include "platform/text/LineText.h"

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
    // Entry names hold "/" alone. Where a backslash is no separator it stays, and the entry that
    // would hold it is refused.
    if (kSeparator == '\\') std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

using ManifestContext = manifest::AppManifestJson::AppManifestJsonSerializerContext;

// Bytes that are not UTF-8 are refused, as verify refuses them; the JSON reader skips one byte-order mark.
std::optional<manifest::AppManifestJson::AppManifest> ReadManifest(std::string_view bytes) {
    return ManifestContext::Default().Deserialize(bytes);
}

std::optional<os::FileMetadata> MetadataIfPresent(const fs::path& path) {
    try {
        return os::ReadFileMetadata(path);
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
            os::KeepAtExit(path);
        }
    }

    // Also removed should the process end while a thread of the run is still at work on it.
    std::string Hold(const fs::path& path) {
        held_.push_back(path);
        os::RemoveAtExit(path);
        return os::PathToUtf8(path);
    }
    // Removes a held path now; its errors escape.
    void Remove(const fs::path& path) {
        fs::remove_all(path);
        Release(path);
    }
    // The path has become the run's result and stays.
    void Release(const fs::path& path) {
        std::erase(held_, path);
        os::KeepAtExit(path);
    }

  private:
    std::vector<fs::path> held_;
};

std::string Shown(const std::string& path) {
    return text::EscapeToOneLine(path);
}

// Resolves a path once (see os::ResolvePath); errors escape.
AppPackager::Config::ResolvedPath ResolveOnce(const std::string& text) {
    fs::path named = os::ResolvePath(os::PathFromUtf8(text), false);
    return {os::PathToUtf8(named), os::PathToUtf8(os::ResolvePath(named, true))};
}

// The same, none where a link cannot be followed.
std::optional<AppPackager::Config::ResolvedPath> TryResolve(const std::string& text) {
    try {
        return ResolveOnce(text);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

std::optional<os::FileMetadata> MetadataIfPresent(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return MetadataIfPresent(fs::path(os::PathFromUtf8(path)));
}

// Where backslashes are no separator, a name holding one would turn into folders in the archive,
// or into an entry of another's name: such a file is refused.
void CheckEntryPath(const std::string& relative, const fs::path& disk) {
    if (kSeparator == '/' && relative.find('\\') != std::string::npos)
        throw std::runtime_error("The file name '" + Shown(os::PathToUtf8(disk)) +
                                 "' holds a backslash, which an archive entry name cannot carry");
}

// One call of AddDirectoryToTar: the fixed parts of the walk, and what it must pass over.
struct DirectoryWalk {
    const AppPackager::Config& config;
    tar::PaxTarWriter& writer;
    std::string base;  // full path, as the entry names are formed from it
    std::string prefix;
    std::optional<os::FileMetadata> workingDirectory;
    std::optional<os::FileMetadata> outputFile;
    std::unordered_set<std::string>* written;

    std::string Relative(const std::string& full) const {
        auto relative = RelativeTo(full, base);
        if (!relative) throw std::runtime_error("The path '" + full + "' lies outside '" + base + "'");
        return *relative;
    }

    std::string JoinEntry(const std::string& relative) const {
        if (prefix.empty()) return relative;
        if (relative.empty()) return prefix;
        if (prefix.back() == '/' || relative.front() == '/') return prefix + relative;
        return prefix + "/" + relative;
    }

    bool Skipped(const os::FileMetadata& meta) const {
        return (workingDirectory && meta.SameFileAs(*workingDirectory)) ||
               (outputFile && meta.SameFileAs(*outputFile));
    }

    // A name is written once to an archive: a folder reached again adds nothing new.
    bool FirstOfItsName(const std::string& name) const {
        if (!written) return true;
        return written->insert(kSeparator == '/' ? name : text::ToLowerAscii(name)).second;
    }

    void Add(const std::string& relative, const os::FileMetadata& meta, const fs::path& disk,
             os::DirectoryReader* listing, const os::DirectoryReader::Entry* listed) {
        CheckEntryPath(relative, disk);
        std::string name = JoinEntry(relative);
        if (!FirstOfItsName(name)) return;
        if (meta.kind != os::FileKind::Regular) {
            writer.AddEntry(name, meta, nullptr, disk);
            return;
        }
        if (config.BeforeOpen) config.BeforeOpen(os::PathToUtf8(disk));
        tar::OpenedFileSource source(listing ? listing->OpenListed(*listed) : os::OpenedFile::OpenListed(disk, meta));
        writer.AddEntry(name, meta, &source, disk);
    }

    void Start(const std::string& directory) {
        std::string full = FullPath(directory);
        std::string relative = Relative(full);
        if (!AppPackager::ForceStripFiles(relative)) return;
        const auto& resolved = config.Resolve(directory);
        auto notFound = [&] {
            return fs::filesystem_error("Could not find a part of the path", os::PathFromUtf8(full),
                                        std::make_error_code(std::errc::no_such_file_or_directory));
        };
        auto named = MetadataIfPresent(resolved.path);
        if (!named) throw notFound();
        os::FileMetadata meta = *named;
        std::string at = resolved.path;
        // A link named as a deploy path is walked where it leads when that is a directory, and
        // packed as the link it is otherwise.
        if (meta.kind == os::FileKind::SymbolicLink) {
            auto target = MetadataIfPresent(resolved.target);
            if (!target) throw notFound();
            if (target->kind == os::FileKind::Directory) {
                meta = *target;
                at = resolved.target;
            }
        }
        if (meta.kind != os::FileKind::Directory) {
            Add(relative, meta, os::PathFromUtf8(at), nullptr, nullptr);
            return;
        }
        Visit(os::PathFromUtf8(at), meta, relative);
    }

    // Lists the directory through one handle and opens its files through it; the directory itself
    // must still be the one its parent listed.
    void Visit(const fs::path& directory, const os::FileMetadata& listed, const std::string& relative) {
        ThrowIfStopped(config.Stop);
        std::vector<std::pair<os::DirectoryReader::Entry, std::string>> subdirectories;
        {
            os::DirectoryReader listing(directory, &listed);
            os::DirectoryReader::Entry item;
            while (listing.Next(item)) {
                if (Skipped(item.metadata)) continue;
                std::string child = relative.empty() ? item.name : relative + "/" + item.name;
                if (item.metadata.kind == os::FileKind::Directory) {
                    subdirectories.emplace_back(item, std::move(child));
                    continue;
                }
                const std::string& name = item.name;
                if (config.Strip && name.size() >= 3 && name.compare(name.size() - 3, 3, ".ts") == 0) continue;
                Add(child, item.metadata, listing.PathOf(item.name), &listing, &item);
            }
        }
        for (const auto& [item, child] : subdirectories) {
            if (AppPackager::ForceStripFiles(child)) Visit(directory / os::PathFromUtf8(item.name), item.metadata, child);
        }
    }
};

// Where the package goes: the output with its links followed to their end, also to a file that
// does not exist yet, so that the package replaces what a link leads to, never the link itself.
fs::path FinalTarget(const fs::path& named) {
    fs::path at = named;
    for (int hops = 0; hops < 40; ++hops) {
        auto meta = MetadataIfPresent(at);
        if (!meta || meta->kind != os::FileKind::SymbolicLink) return at;
        fs::path target = os::PathFromUtf8(meta->linkTarget);
        at = os::ResolvePath(IsRooted(meta->linkTarget) ? target : at.parent_path() / target, false);
    }
    throw fs::filesystem_error("Unable to create file", named,
                               std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// A new file beside the package, so that renaming it into place replaces the package at once.
fs::path NewFileBeside(const fs::path& package, const fs::path& shown) {
    try {
        return os::CreateUniqueFile(package.native() + fs::path::value_type('.'));
    } catch (const fs::filesystem_error& e) {
        // Named as the package, which the user knows; the temporary name means nothing to them.
        throw fs::filesystem_error("Unable to create file", shown, e.code());
    }
}

std::string ManifestPath(const std::string& appDirectory) {
    return paths::Combine(appDirectory, kManifestFileName);
}

std::string OutputPath(const AppPackager::Config& config) {
    return paths::Combine(config.AppDirectory, config.OutputFile);
}

// Renaming over a device, a FIFO or a socket would replace it for everyone who uses it.
void CheckReplaceable(const std::string& output, const fs::path& target) {
    auto meta = MetadataIfPresent(target);
    if (meta && meta->kind != os::FileKind::Regular && meta->kind != os::FileKind::Directory)
        throw std::runtime_error("The output file '" + Shown(output) + "' is not a regular file");
}

// Resolves every path of the run once and refuses, before anything is written, a configuration
// that would reach outside the app directory or overwrite the manifest.
void CheckConfig(AppPackager::Config& config) {
    std::string app = FullPath(config.AppDirectory);
    auto resolvedApp = TryResolve(config.AppDirectory);
    const std::string realApp = resolvedApp ? resolvedApp->target : std::string();
    if (resolvedApp) config.Resolved[config.AppDirectory] = *resolvedApp;
    auto insideApp = [&](const std::string& real) {
        return !realApp.empty() && RelativeTo(real, realApp).has_value();
    };
    auto checkInside = [&](const std::string& directory) {
        std::string full = FullPath(directory);
        // A path whose links cannot be followed to their end tells nothing of where it leads: it is
        // refused like one that leaves.
        auto resolved = TryResolve(directory);
        bool inside = RelativeTo(full, app).has_value() && resolved && insideApp(resolved->path) &&
                      insideApp(resolved->target);
        if (!inside)
            throw std::runtime_error("The path '" + directory + "' lies outside the app directory '" +
                                     config.AppDirectory + "'");
        config.Resolved[directory] = *resolved;
    };
    if (config.ClientDirectory) checkInside(*config.ClientDirectory);
    for (const auto& d : config.ServerDirectories) checkInside(d);
    for (const auto& d : config.NodeModulesDirectories) checkInside(d);

    std::string output = OutputPath(config);
    std::string manifest = ManifestPath(config.AppDirectory);
    auto resolvedOutput = ResolveOnce(output);
    const fs::path target = FinalTarget(os::PathFromUtf8(resolvedOutput.path));
    const std::string realManifest = ManifestPath(realApp);
    auto targetFile = MetadataIfPresent(target);
    auto manifestFile = realApp.empty() ? std::nullopt : MetadataIfPresent(os::PathFromUtf8(realManifest));
    if (SamePathText(FullPath(output), FullPath(manifest)) ||
        (!realApp.empty() && SamePathText(os::PathToUtf8(target), realManifest)) ||
        (targetFile && manifestFile && targetFile->SameFileAs(*manifestFile)))
        throw std::runtime_error("The output file '" + output + "' is the manifest file");
    // A link lying in the app must not carry the package out of it; an output named outside the
    // app was chosen as such.
    if (RelativeTo(FullPath(output), app)) {
        auto named = MetadataIfPresent(os::PathFromUtf8(resolvedOutput.path));
        bool escapes = (named && named->kind == os::FileKind::SymbolicLink) ||
                       (!realApp.empty() && (!insideApp(resolvedOutput.path) || !insideApp(os::PathToUtf8(target))));
        if (escapes)
            throw std::runtime_error("The output file '" + output +
                                     "' is reached through a link in the app directory '" +
                                     config.AppDirectory + "'");
    }
    CheckReplaceable(output, target);
    config.Resolved[output] = resolvedOutput;
    config.PackageTarget = os::PathToUtf8(target);
}

// The working directory is deleted once the package is written, and holds the inner archives.
void CheckOutputOutsideWorkingDirectory(const AppPackager::Config& config) {
    if (RelativeTo(config.PackageTarget, config.WorkingDirectory))
        throw std::runtime_error("The output file '" + OutputPath(config) + "' lies in the working directory '" +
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
                    const std::vector<std::string>& directories, std::unordered_set<std::string>* written) {
    for (const auto& directory : directories)
        AppPackager::AddDirectoryToTar(config, writer, config.AppDirectory, directory, "app", written);
}

// Whether one of the server's directories is another, or lies below another.
bool StartsOverlap(const AppPackager::Config& config) {
    std::vector<std::string> starts;
    for (const auto* list : {&config.ServerDirectories, &config.NodeModulesDirectories})
        for (const auto& directory : *list) starts.push_back(FullPath(directory));
    for (std::size_t i = 0; i < starts.size(); ++i)
        for (std::size_t j = 0; j < starts.size(); ++j)
            if (i != j && RelativeTo(starts[i], starts[j])) return true;
    return false;
}

// The name of the working directory below the temporary folder.
std::string WorkingDirectoryName(const AppPackager::Config& config) {
    return os::PathToUtf8(os::PathFromUtf8(config.WorkingDirectory).filename());
}

// The temporary folder as the file system resolves it; as named where that fails, so that creating
// the working directory fails and says so.
std::string ResolvedTemporaryFolder() {
    std::string folder = TemporaryFolder();
    auto resolved = TryResolve(folder);
    return resolved ? resolved->target : folder;
}

struct LoadedManifest {
    manifest::AppManifestJson::AppManifest manifest;
    std::string bytes;
    os::FileMetadata metadata;
};

// Reads the manifest once, through one handle, and validates those bytes, which are then the ones
// packed. shownPath names it in messages; realPath is where it is read, none when the app
// directory cannot be resolved.
std::optional<LoadedManifest> LoadManifest(hosting::IConsole& console, const std::string& shownPath,
                                           const std::optional<std::string>& realPath) {
    // Only a regular file: a FIFO or a device under the name would hold the run forever.
    auto content = realPath ? ReadRegularManifestFile(*realPath, shownPath) : std::nullopt;
    if (!content) {
        console.WriteLine("No manifest file '" + ShownArgument(shownPath) + "' found");
        return std::nullopt;
    }
    try {
        if (!content->bytes) throw ManifestContext::DocumentTooLarge();
        auto manifest = ReadManifest(*content->bytes);
        if (!manifest) throw std::runtime_error("Unable to find or decode the manifest");
        manifest::Validate(*manifest, &console);
        // The version names the working directory and the package file.
        if (!CanStandInFileName(manifest->Version.value_or("")))
            throw core::ArgumentError("version cannot stand in a file name");
        console.WriteLine("Manifest file is valid");
        return LoadedManifest{std::move(*manifest), std::move(*content->bytes), content->metadata};
    } catch (const std::exception& e) {
        console.WriteLine(std::string("Manifest validation error: ") + e.what());
        return std::nullopt;
    }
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
    std::string full = os::PathToUtf8(os::FullPath(os::PathFromUtf8(path)));
    // "C:" without its separator names the current directory of drive C, not its root.
    const std::size_t root = std::max<std::size_t>(os::detail::RootLength(os::PathFromUtf8(full).native()), 1);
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

const AppPackager::Config::ResolvedPath& AppPackager::Config::Resolve(const std::string& path) const {
    auto found = Resolved.find(path);
    if (found != Resolved.end()) return found->second;
    // A configuration built by hand: resolved here, once.
    auto& cache = const_cast<std::map<std::string, ResolvedPath>&>(Resolved);
    return cache.emplace(path, ResolveOnce(path)).first->second;
}

bool AppPackager::CreatePackageAsync(hosting::IConsole& console,
                                     const std::optional<std::string>& appDirectory, bool strip,
                                     const std::optional<std::string>& outputName, std::stop_token stop) {
    std::string directory =
        appDirectory && !appDirectory->empty() ? *appDirectory : os::PathToUtf8(fs::current_path());
    auto resolvedApp = TryResolve(directory);
    auto loaded = LoadManifest(console, ManifestPath(directory),
                               resolvedApp ? std::optional(ManifestPath(resolvedApp->target)) : std::nullopt);
    if (!loaded) return false;
    Config config(loaded->manifest, directory, strip, outputName);
    config.Stop = stop;
    config.BeforeOpen = BeforeOpen;
    config.ManifestBytes = std::move(loaded->bytes);
    config.ManifestMetadata = loaded->metadata;
    if (resolvedApp) config.Resolved[directory] = *resolvedApp;
    CheckConfig(config);

    RunFiles files;
    // Private to this run, so that no other run, of this version or any, can see or change it; made
    // in the temporary folder as resolved once.
    auto workingDirectory = os::CreatePrivateDirectory(
        os::PathFromUtf8(paths::Join(ResolvedTemporaryFolder(), WorkingDirectoryName(config)) + "-"));
    if (!workingDirectory) {
        console.WriteLine("Unable to create temporary directory: " + config.WorkingDirectory);
        return false;
    }
    config.WorkingDirectory = files.Hold(*workingDirectory);
    CheckOutputOutsideWorkingDirectory(config);
    auto workers = StartCompressionWorkers();
    config.Compression = workers.get();
    WriteInnerArchives(config);

    // The package and its temporary file are handed to the system in the form no length limits.
    fs::path package = os::SystemPath(os::PathFromUtf8(config.PackageTarget));
    config.PackageFile = files.Hold(NewFileBeside(package, os::PathFromUtf8(config.PackageTarget)));
    TarPackage(config);
    // Everything that can still fail comes before the rename, so that a failed run leaves the
    // earlier package as it was.
    files.Remove(os::PathFromUtf8(config.WorkingDirectory));
    ThrowIfStopped(stop);
    CheckReplaceable(OutputPath(config), package);
    fs::rename(os::PathFromUtf8(config.PackageFile), package);
    files.Release(os::PathFromUtf8(config.PackageFile));
    return true;
}

std::optional<manifest::AppManifestJson::AppManifest> AppPackager::LoadManifestAsync(
    hosting::IConsole& console, const std::string& appDirectory) {
    auto resolved = TryResolve(appDirectory);
    auto loaded = LoadManifest(console, ManifestPath(appDirectory),
                               resolved ? std::optional(ManifestPath(resolved->target)) : std::nullopt);
    if (!loaded) return std::nullopt;
    return std::move(loaded->manifest);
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
                                    const std::string& prefix, std::unordered_set<std::string>* written) {
    DirectoryWalk walk{config,
                       writer,
                       FullPath(baseDirectory),
                       prefix,
                       MetadataIfPresent(config.WorkingDirectory),
                       MetadataIfPresent(config.PackageTarget.empty() ? OutputPath(config) : config.PackageTarget),
                       written};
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
                     // Only directories listed twice, or one inside another, can give one name twice.
                     std::unordered_set<std::string> names;
                     std::unordered_set<std::string>* written = StartsOverlap(config) ? &names : nullptr;
                     AddDirectories(config, writer, config.ServerDirectories, written);
                     AddDirectories(config, writer, config.NodeModulesDirectories, written);
                 });
}

void AppPackager::TarPackage(const Config& config) {
    std::string target = config.PackageFile.empty() ? OutputPath(config) : config.PackageFile;
    // The manifest that was validated; a configuration built by hand has it read now, once.
    std::optional<ManifestFileContent> read;
    if (!config.ManifestBytes) {
        const std::string manifest = ManifestPath(config.AppDirectory);
        read = ReadRegularManifestFile(manifest, manifest);
        if (!read || !read->bytes) throw std::runtime_error("No manifest file '" + Shown(manifest) + "' to pack");
    }
    const std::string& bytes = read ? *read->bytes : *config.ManifestBytes;
    const os::FileMetadata& metadata = read ? read->metadata : config.ManifestMetadata;
    WriteArchive(target, config, [&](tar::PaxTarWriter& writer) {
        if (config.ClientDirectory && !config.ClientDirectory->empty())
            writer.AddFile(os::PathFromUtf8(paths::Combine(config.WorkingDirectory, "client.tar.gz")),
                           "client.tar.gz");
        writer.AddFile(os::PathFromUtf8(paths::Combine(config.WorkingDirectory, "server.tar.gz")),
                       "server.tar.gz");
        // The manifest's content, also when the app holds it as a link: a link entry would leave
        // the package without a manifest to read back.
        writer.AddData(std::string(kManifestFileName), metadata, bytes);
    });
}

}  // namespace kelvane::console

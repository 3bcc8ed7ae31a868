// A small mutation driver for a fuzz target where libFuzzer cannot build it (g++, or headers that
// clang refuses). Runs every seed file, then random mutations of them, under whatever sanitizers
// the build uses: standalone-fuzz <seconds> <seed files or folders>...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The length is passed along, so zero bytes inside the input count. The result is ignored: a
// failure shows by ending the process.
void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// Binary mode keeps the bytes as stored. An empty file adds an empty seed, which the mutations
// below can handle.
void AddSeed(const std::filesystem::path& path, std::vector<std::string>& seeds) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    seeds.push_back(text.str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <seconds> <seeds>...\n", argv[0]);
        return 2;
    }
    const auto seconds = std::chrono::seconds(std::stoi(argv[1]));
    std::vector<std::string> seeds;
    for (int i = 2; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
                if (entry.is_regular_file()) AddSeed(entry.path(), seeds);
            }
        } else {
            AddSeed(argv[i], seeds);
        }
    }
    // Folders without files leave no seeds, and the loop below indexes seeds[pick(seeds.size())],
    // so there must be at least one.
    if (seeds.empty()) seeds.emplace_back("{}");
    for (const auto& seed : seeds) Run(seed);

    static const std::string alphabet =
        "{}[]:,\"\\/*0123456789.eE+-tfnul \n\tabxyz\x00\x7f\xc3\xa9\xed\xa0\x80";
    // The fixed seed repeats the same draws on each run; the time limit decides how many are used.
    std::mt19937_64 random(20261221);
    // Gives 0 to bound - 1, and 0 for a bound of 0, where the remainder would be undefined; an
    // empty seed in case 4 relies on this.
    const auto pick = [&](std::size_t bound) { return bound == 0 ? 0 : random() % bound; };
    const auto end = std::chrono::steady_clock::now() + seconds;
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::string input = seeds[pick(seeds.size())];
        for (std::size_t n = 1 + pick(4); n > 0; --n) {
            // The position may equal the size, so inserts can append; the cases that need an
            // existing byte check for it.
            const std::size_t at = pick(input.size() + 1);
            switch (pick(5)) {
                case 0:
                    input.insert(at, 1, alphabet[pick(alphabet.size())]);
                    break;
                case 1:
                    if (at < input.size()) input.erase(at, 1 + pick(8));
                    break;
                case 2:
                    if (at < input.size()) input[at] = alphabet[pick(alphabet.size())];
                    break;
                case 3:
                    // substr copies the 1 to 32 bytes first, so inserting them into the same
                    // string is sound.
                    if (at < input.size()) input.insert(at, input.substr(at, 1 + pick(32)));
                    break;
                case 4: {
                    const std::string& other = seeds[pick(seeds.size())];
                    const std::size_t from = pick(other.size());
                    input.insert(at, other.substr(from, pick(64)));
                    break;
                }
            }
        }
        Run(input);
        // Every 16th input below 4096 bytes becomes a seed, so mutations build up over
        // generations. The move must follow Run and the size check.
        if (++runs % 16 == 0 && input.size() < 4096) seeds.push_back(std::move(input));
        // Cutting back drops the newest entries; the files' seeds stand first and stay, up to
        // 10000.
        if (seeds.size() > 20000) seeds.resize(10000);
    }
    std::printf("%llu runs, no failure\n", static_cast<unsigned long long>(runs));
    return 0;
}

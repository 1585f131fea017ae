// Replays seed inputs through a fuzz target where libFuzzer is not linked (the test build): each
// file named on the command line, and each file in each folder named, goes once through
// LLVMFuzzerTestOneInput, in name order. A target's invariant check aborts on a fault, so the
// run fails; a run that finds no seed fails too, so a lost corpus is not a silent pass.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Adds the file, or the regular files directly inside the folder, to files.
bool Collect(const fs::path& arg, std::vector<fs::path>& files) {
    std::error_code error;
    if (fs::is_regular_file(arg, error)) {
        files.push_back(arg);
        return true;
    }
    if (!fs::is_directory(arg, error)) {
        std::fprintf(stderr, "replay: %s is neither a seed file nor a folder of seeds\n",
                     arg.c_str());
        return false;
    }
    std::vector<fs::path> found;
    for (fs::directory_iterator it(arg, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) found.push_back(it->path());
    }
    if (error) {
        std::fprintf(stderr, "replay: cannot list %s: %s\n", arg.c_str(), error.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

std::optional<std::vector<char>> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool Replay(const fs::path& file) {
    const std::optional<std::vector<char>> bytes = ReadAll(file);
    if (!bytes) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    std::printf("replay: %s (%zu bytes)\n", file.filename().c_str(), bytes->size());
    std::fflush(stdout);
    // A copy of exactly the seed's size, as libFuzzer passes it, so that the address sanitizer
    // sees a read past the end of the input.
    const std::size_t size = bytes->size();
    const auto input = std::make_unique<std::uint8_t[]>(size);
    if (size > 0) std::memcpy(input.get(), bytes->data(), size);
    LLVMFuzzerTestOneInput(input.get(), size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEED-FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!Collect(argv[i], files)) return 1;
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no seed files found\n");
        return 1;
    }
    for (const fs::path& file : files) {
        if (!Replay(file)) return 1;
    }
    std::printf("replay: %zu seeds, no fault\n", files.size());
    return 0;
}

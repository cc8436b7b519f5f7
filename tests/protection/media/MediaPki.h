// The test PKI that testca writes, made once per build of testca into <build>/tests-data/
// media-pki-<time of testca> and shared by the tests of the key media (each test runs as a
// process of its own, and making it takes seconds). Made in a folder of its own and renamed
// into place, so tests that start together never see half of it; a new testca makes anew.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace media_test {

// The PKI of a seed, made today (the seed of the media tests is 7; another seed gives the
// same names with other keys).
inline std::string pkiOfSeed(int seed) {
    namespace fs = std::filesystem;
    const auto made = fs::last_write_time(PROJECT_BIN_DIR "/testca").time_since_epoch().count();
    const std::string suffix = seed == 7 ? "" : "-seed-" + std::to_string(seed);
    const fs::path target = fs::path(PROJECT_BIN_DIR).parent_path() / "tests-data" /
                            ("media-pki-" + std::to_string(static_cast<uint64_t>(made)) + suffix);
    if (!fs::exists(target / "index.txt")) {
        fs::create_directories(target.parent_path());
        const fs::path part = target.string() + ".part" + std::to_string(::getpid());
        fs::remove_all(part);
        const std::string command = std::string(PROJECT_BIN_DIR "/testca --seed ") +
                                    std::to_string(seed) + " --out '" + part.string() + "'";
        if (std::system(command.c_str()) == 0) {
            std::error_code ec;
            fs::rename(part, target, ec); // another test may have been first: either is whole
        }
        fs::remove_all(part);
    }
    return target.string();
}

inline std::string mediaPki() { return pkiOfSeed(7); }

inline std::vector<uint8_t> pkiFile(const std::string& name) {
    std::ifstream in(mediaPki() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string pkiPassword(const std::string& entity) { return entity + "-password"; }

} // namespace media_test

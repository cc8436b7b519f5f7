// The test PKI as testca writes it (certificates, requests, containers, CRLs and OCSP
// samples), made once per build of testca and shared by the test programs that read it:
// ctest runs every test in a process of its own, and making the PKI takes seconds. The
// folder is made under a temporary name and renamed into place, so a test never sees half
// of it; a rebuilt testca makes a new one.
#pragma once

#include "TestPki.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pki {

// The day the shared PKI is made for.
inline SystemTime now() { return SystemTime{2026, 6, 0, 1, 0, 0, 0, 0}; }

inline testca::PkiSettings settings() {
    testca::PkiSettings s;
    s.now = now();
    return s;
}

// The folder of the PKI of the seed; "" when testca cannot make it.
inline std::string folder(uint64_t seed = 5) {
    namespace fs = std::filesystem;
    const std::string testca = std::string(PROJECT_BIN_DIR) + "/testca";
    struct stat info {};
    if (stat(testca.c_str(), &info) != 0) {
        return {};
    }
    const std::string base = std::string(PROJECT_BIN_DIR) + "/../tests-data";
    const std::string made = base + "/pki-" + std::to_string(seed) + "-" +
                             std::to_string(info.st_mtim.tv_sec) + "." +
                             std::to_string(info.st_mtim.tv_nsec);
    if (fs::exists(made + "/pki/index.txt")) {
        return made + "/pki";
    }
    std::error_code ignored;
    fs::create_directories(base, ignored);
    std::string pattern = base + "/making-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        return {};
    }
    const std::string command = testca + " --seed " + std::to_string(seed) + " --out " + pattern +
                                "/pki --now 2026-06-01 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        fs::remove_all(pattern, ignored);
        return {};
    }
    if (std::rename(pattern.c_str(), made.c_str()) != 0) {
        fs::remove_all(pattern, ignored); // another test made it first
    }
    return fs::exists(made + "/pki/index.txt") ? made + "/pki" : std::string();
}

} // namespace pki

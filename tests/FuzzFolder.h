// A private folder for a fuzz target's files, made once at its start below $TMPDIR (or
// /tmp) and removed when the run ends (libFuzzer ends through exit()).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace fuzzing {

inline const char* privateFolder(const char* name) {
    static std::string folder;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::abort();
    }
    folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder.c_str();
}

} // namespace fuzzing

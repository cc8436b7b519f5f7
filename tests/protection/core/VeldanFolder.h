// A folder with a copy of Veldan.so and a chosen set of outside libraries (fakes that log
// their loading and unloading), and the loaded copy's exports. Each test gets its own
// folder, so each gets a fresh library with its own state.
#pragma once

#include "tests/platform/TestConfigDir.h"
#include "protection/include/Veldan.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class VeldanFolder {
public:
    // files: pairs of (source file, name in the folder); sources are relative to the build's
    // bin/ folder unless they start with "fake:" (the fakes folder).
    explicit VeldanFolder(const std::vector<std::pair<std::string, std::string>>& files) {
        folder_ = config_.path() / "lib";
        std::filesystem::create_directories(folder_);
        log_ = (config_.path() / "load.log").string();
        ::setenv("VD_TEST_LOG", log_.c_str(), 1);
        put("Veldan.so", "Veldan.so");
        put("libplatform_prompts.so", "libplatform_prompts.so");
        for (const auto& [from, to] : files) {
            put(from, to);
        }
        std::string path = (folder_ / "Veldan.so").string();
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << ::dlerror();
    }
    ~VeldanFolder() { ::unsetenv("VD_TEST_LOG"); }

    // The full set of fakes: every library present and complete.
    static std::vector<std::pair<std::string, std::string>> fullSet() {
        return {{"fake:fake_morlack.so", "Morlack.so"}, {"fake:fake_tessaly.so", "Tessaly.so"},
                {"fake:fake_ostrel.so", "Ostrel.so"},   {"fake:fake_prusk.so", "Prusk.so"},
                {"fake:fake_quindar.so", "Quindar.so"}, {"fake:fake_halvit.so", "Halvit.so"},
                {"fake:fake_qvdlg.so", "Qvdlg.so"}};
    }
    // fullSet() with one library replaced (or removed, when replacement is empty).
    static std::vector<std::pair<std::string, std::string>> fullSetWith(const std::string& name,
                                                                       const std::string& source) {
        std::vector<std::pair<std::string, std::string>> files;
        for (auto& f : fullSet()) {
            if (f.second != name) {
                files.push_back(f);
            } else if (!source.empty()) {
                files.emplace_back(source, name);
            }
        }
        return files;
    }

    template <typename F> F fn(const char* name) const {
        return reinterpret_cast<F>(::dlsym(handle_, name));
    }
    // The library of that name in the folder, when it is loaded now (nullptr otherwise).
    void* loaded(const std::string& name) const {
        std::string path = (folder_ / name).string();
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) {
            ::dlclose(h);
        }
        return h;
    }
    void* symbolOf(const std::string& library, const char* name) const {
        std::string path = (folder_ / library).string();
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        void* s = h ? ::dlsym(h, name) : nullptr;
        if (h) {
            ::dlclose(h);
        }
        return s;
    }
    // The lines the fakes logged so far, and forget them.
    std::vector<std::string> takeLog() {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::ofstream(log_, std::ios::trunc);
        return lines;
    }

private:
    void put(const std::string& from, const std::string& to) {
        std::filesystem::path source = from.rfind("fake:", 0) == 0
                                           ? std::filesystem::path(VELDAN_FAKES_DIR) / from.substr(5)
                                           : std::filesystem::path(PROJECT_BIN_DIR) / from;
        std::filesystem::copy_file(source, folder_ / to);
    }

    TestConfigDir config_;
    std::filesystem::path folder_;
    std::string log_;
    void* handle_ = nullptr;
};

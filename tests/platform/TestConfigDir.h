// A private configuration folder for one test: $TARNEYA_CONFIG_DIR points at a fresh
// temporary folder for the life of the object, so the registry hives and the data-protection
// key of the test never touch the user's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class TestConfigDir {
public:
    TestConfigDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info ? info->test_suite_name() : "t") + "-" +
                           (info ? info->name() : "x");
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = std::filesystem::temp_directory_path() /
                ("tarneya-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        ::setenv("TARNEYA_CONFIG_DIR", path_.c_str(), 1);
    }
    ~TestConfigDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        ::unsetenv("TARNEYA_CONFIG_DIR");
    }
    TestConfigDir(const TestConfigDir&) = delete;
    TestConfigDir& operator=(const TestConfigDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

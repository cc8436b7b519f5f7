// What the other libraries compile against includes nothing private: every header of
// protection/include includes only its neighbours and the outside libraries' public
// headers, and the trust rules' headers (which the dialogs library compiles too) only those
// and their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The quoted includes of the headers of a folder that do not begin with one of allowed.
std::vector<std::string> strayIncludes(const std::string& folder,
                                       const std::vector<std::string>& allowed) {
    const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(std::string(PROJECT_SOURCE_DIR) + "/" + folder)) {
        if (entry.path().extension() != ".h") {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, match, include)) {
                continue;
            }
            const std::string target = match[1];
            bool ok = false;
            for (const std::string& prefix : allowed) {
                ok = ok || target.rfind(prefix, 0) == 0;
            }
            if (!ok) {
                stray.push_back(entry.path().filename().string() + ": " + target);
            }
        }
    }
    return stray;
}

TEST(PublicHeaders, IncludeNothingPrivate) {
    EXPECT_EQ(strayIncludes("protection/include", {"protection/include/", "outside/"}),
              std::vector<std::string>{});
    EXPECT_EQ(strayIncludes("protection/trust/include",
                            {"protection/include/", "protection/trust/include/", "outside/"}),
              std::vector<std::string>{});
}

} // namespace

// What the other libraries compile against includes nothing private. The build compiles
// every public header alone with only copies of the public headers on the include path
// (PublicHeaders.cmake), so a public header that includes a private one fails the build of
// this program. Here: that include path reaches the public headers and no private header
// by any spelling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Whether a file that includes Include compiles with the public headers alone.
bool compilesAlone(const std::string& include) {
    const fs::path folder = fs::temp_directory_path() / ("public-headers-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path probe = folder / "probe.cpp";
    std::ofstream(probe) << "#include " << include << "\n";
    const std::string command = std::string("'" CXX_COMPILER "' -std=c++20 -fsyntax-only -I '" PUBLIC_HEADERS_DIR
                                            "/public' '") +
                                probe.string() + "' 2>/dev/null";
    const bool compiled = std::system(command.c_str()) == 0;
    fs::remove_all(folder);
    return compiled;
}

TEST(PublicHeaders, IncludeNothingPrivate) {
    const struct {
        const char* include;
        bool reached;
    } cases[] = {
        {"\"protection/include/Veldan.h\"", true},
        {"\"dialogs/include/Qvdlg.h\"", true},
        {"<outside/ostrel/Ostrel.h>", true},
        {"<protection/engine/PkiEngine.h>", false},
        {"\"protection/include/../engine/PkiEngine.h\"", false},
        {"\"outside/ostrel/ObjectBase.h\"", false},    // an outside library's own header
        {"\"dialogs/check/CertificateCheck.h\"", false},
        {"\"protection/trust/include/Trust.h\"", false}, // only the trust rules' own see it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compilesAlone(c.include), c.reached) << c.include;
    }
}

} // namespace

// testca: writes the test PKI into a folder, reproducibly from a seed.
//
//   testca --seed N --out DIR
//
// DIR receives NAME.cer (DER certificates), NAME.req (their certificate requests),
// NAME.key (key containers), passwords.txt (the container passwords) and index.txt (who
// issued what). The libraries are loaded from the program's own folder.
#include "TestPki.h"

#include "platform/DynamicLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: testca --seed N --out DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    std::string seedText;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seed") == 0) {
            seedText = argv[i + 1];
        } else if (std::strcmp(argv[i], "--out") == 0) {
            out = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || out.empty() || seedText.empty()) {
        return usage();
    }
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(seedText.c_str(), &end, 10);
    if (!end || *end != '\0') {
        return usage();
    }
    std::string program = platform::executablePath();
    std::string folder = program.substr(0, program.rfind('/'));
    testca::Environment environment;
    std::string error;
    if (!environment.open(folder, seed, error)) {
        std::fprintf(stderr, "testca: %s\n", error.c_str());
        return 1;
    }
    try {
        auto entities = testca::makePki(environment);
        if (!testca::writePki(entities, out, error)) {
            std::fprintf(stderr, "testca: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "testca: %s\n", failure.what());
        return 1;
    }
    return 0;
}

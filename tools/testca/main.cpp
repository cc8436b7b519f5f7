// testca: writes the test PKI into a folder, reproducibly from a seed, or serves it.
//
//   testca --seed N --out DIR [--now YYYY-MM-DD] [--crl-url BASE] [--gateway-codes N,T,D]
//   testca serve --port N --pki DIR [--now YYYY-MM-DD] [--seed N]
//
// DIR receives NAME.cer (DER certificates), NAME.req (their certificate requests),
// NAME.key (key containers), passwords.txt (the container passwords), index.txt (who
// issued what), the CAs' CRLs (root-ca-full.crl, intermediate-ca-full.crl and
// intermediate-ca-delta.crl), ocsp/ with OCSP requests and their answers and tsp/ with a
// time-stamp request and its answers. --now dates the short-lived certificates (today, UTC, when not given), so
// the same seed and the same day give the same bytes; --crl-url is the address under which
// the CRLs are published (certificates name BASE/<issuer>-full.crl); --gateway-codes gives
// the gateways' certificates (gateway-norva, gateway-tavir, gateway-dks) the EDRPOU codes
// a client's parameters name (cert_code_norva, _tavir, _dks; eight digits each) instead of
// 20000001 to 20000003. The libraries are loaded from the program's own folder.
#include "TestPki.h"

#include "platform/DynamicLibrary.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: testca --seed N --out DIR [--now YYYY-MM-DD] [--crl-url BASE]\n"
                 "                    [--gateway-codes NORVA,TAVIR,DKS]\n"
                 "       testca serve --port N --pki DIR [--now YYYY-MM-DD] [--seed N]\n");
    return 2;
}

bool parseDay(const std::string& text, SystemTime& out) {
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &year, &month, &day, &tail) != 3 ||
        year < 1950 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    out = SystemTime{static_cast<uint16_t>(year), static_cast<uint16_t>(month), 0,
                     static_cast<uint16_t>(day), 0, 0, 0, 0};
    int64_t fileTime = 0;
    return veldan::engine::toFileTime(out, fileTime);
}

SystemTime today() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return SystemTime{static_cast<uint16_t>(parts.tm_year + 1900),
                      static_cast<uint16_t>(parts.tm_mon + 1), 0,
                      static_cast<uint16_t>(parts.tm_mday), 0, 0, 0, 0};
}

// Three EDRPOU codes of eight digits, separated by commas.
bool parseCodes(const std::string& text, std::array<std::string, 3>& out) {
    std::array<std::string, 3> codes;
    size_t at = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const size_t end = i + 1 < codes.size() ? text.find(',', at) : text.size();
        if (end == std::string::npos) {
            return false;
        }
        codes[i] = text.substr(at, end - at);
        if (codes[i].size() != 8 ||
            codes[i].find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        at = end + 1;
    }
    out = codes;
    return true;
}

bool parseNumber(const std::string& text, unsigned long long limit, unsigned long long& out) {
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0' && out <= limit;
}

// The answers of the PKI in folder on 127.0.0.1 (port 0: a free one, printed).
int serveCommand(int argc, char** argv) {
    std::string pki;
    unsigned long long port = 0;
    unsigned long long seed = 1;
    bool portGiven = false;
    testca::PkiSettings settings;
    settings.now = today();
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string value = argv[i + 1];
        if (std::strcmp(argv[i], "--port") == 0 && parseNumber(value, 65535, port)) {
            portGiven = true;
        } else if (std::strcmp(argv[i], "--pki") == 0) {
            pki = value;
        } else if (std::strcmp(argv[i], "--seed") == 0 && parseNumber(value, UINT64_MAX, seed)) {
        } else if (std::strcmp(argv[i], "--now") == 0 && parseDay(value, settings.now)) {
        } else {
            return usage();
        }
    }
    if (argc % 2 != 0 || pki.empty() || !portGiven) {
        return usage();
    }
    std::string program = platform::executablePath();
    testca::Environment environment;
    std::string error;
    if (!environment.open(program.substr(0, program.rfind('/')), seed, error)) {
        std::fprintf(stderr, "testca: %s\n", error.c_str());
        return 1;
    }
    try {
        testca::serve(environment, pki, static_cast<int>(port), settings, error);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    std::fprintf(stderr, "testca: %s\n", error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) {
        return serveCommand(argc, argv);
    }
    std::string out;
    std::string seedText;
    testca::PkiSettings settings;
    settings.now = today();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seed") == 0) {
            seedText = argv[i + 1];
        } else if (std::strcmp(argv[i], "--out") == 0) {
            out = argv[i + 1];
        } else if (std::strcmp(argv[i], "--now") == 0) {
            if (!parseDay(argv[i + 1], settings.now)) {
                return usage();
            }
        } else if (std::strcmp(argv[i], "--crl-url") == 0) {
            settings.crlUrl = argv[i + 1];
        } else if (std::strcmp(argv[i], "--gateway-codes") == 0) {
            if (!parseCodes(argv[i + 1], settings.gatewayCodes)) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || out.empty() || seedText.empty() || settings.crlUrl.empty()) {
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
        auto entities = testca::makePki(environment, settings);
        if (!testca::writePki(entities, out, error) ||
            !testca::writeRevocation(environment, entities, settings, out, error) ||
            !testca::writeTimeStamps(environment, entities, settings, out, error)) {
            std::fprintf(stderr, "testca: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "testca: %s\n", failure.what());
        return 1;
    }
    return 0;
}

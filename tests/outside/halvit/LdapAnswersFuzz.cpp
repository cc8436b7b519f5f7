// libFuzzer target: what an LDAP directory answers, as Halvit decodes it. The input is an
// issuer text, a line break, then attribute values separated by the four bytes "\n--\n";
// every value goes through the certificate and CRL choices, and the text through the
// name and filter writers. Nothing may crash or leak.
#include "outside/halvit/Directory.h"
#include "outside/ostrel/Factory.h"
#include "protection/engine/PkiEngine.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

PkiEngine* engine() {
    static PkiEngine* e = [] {
        PkiEngine* made = veldan::engine::create().release();
        made->Formats = ostrel::theInterface();
        return made;
    }();
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = input.find('\n');
    const std::string issuer = input.substr(0, lineEnd);
    std::vector<halvit::Bytes> values;
    if (lineEnd != std::string::npos) {
        size_t at = lineEnd + 1;
        while (at <= input.size()) {
            size_t next = input.find("\n--\n", at);
            std::string value = input.substr(at, next == std::string::npos ? std::string::npos : next - at);
            values.emplace_back(value.begin(), value.end());
            if (next == std::string::npos) {
                break;
            }
            at = next + 4;
        }
    }
    uint8_t serial[20] = {};
    halvit::selectCertificate(engine(), values, issuer, serial);
    halvit::selectCrl(engine(), values, issuer, false);
    halvit::selectCrl(engine(), values, issuer, true);
    for (const halvit::Bytes& value : values) {
        halvit::isCaCertificateOf(engine(), value, issuer);
    }
    halvit::issuerToDn(issuer);
    halvit::exactCertificateFilter(issuer, issuer);
    halvit::caEntryFilter(engine(), issuer);
    return 0;
}

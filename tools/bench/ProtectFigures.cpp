// See ProtectFigures.h. The library runs as the client runs it: loaded from the build's
// bin/ folder, its parameters in a registry of its own (offline, CRLs checked), the test
// PKI's certificates and CRLs in its storage.
#include "ProtectFigures.h"

#include "Figures.h"
#include "TestPki.h"

#include "dialogs/QvParametersRegistry.h"
#include "outside/prusk/FolderMedia.h"
#include "platform/DynamicLibrary.h"
#include "platform/RegistryStore.h"
#include "protection/engine/PkiEngine.h"
#include "protection/include/Veldan.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// 10 * 2^20 = 10,485,760 bytes.
constexpr size_t kReportSize = 10u << 20;

// One test at the end covers a failed opening as well, since the stream then stays in its failed
// state through the write.
void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The library's work parameters: the storage folder, everything else off, offline.
void writeParameters(const std::string& storage) {
    // protectFigures sets TARNEYA_CONFIG_DIR before calling this, so that the sections go to the
    // temporary folder's registry.
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, "");
    Qv_FILE_STORAGE_PARAMETERS files;
    files.Certificates = storage;
    files.CheckCRLsFlag = true;
    files.CheckedStateExpirationPeriod = "600";
    Qv_TSP_SERVER_PARAMETERS tsp;
    // Each server is given the loopback address and port 1, so no setting here names a host
    // outside this machine.
    tsp.server = {"127.0.0.1", "1"};
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    ocsp.server = {"127.0.0.1", "1"};
    Qv_LDAP_SERVER_PARAMETERS ldap;
    ldap.LDAPServerName = "127.0.0.1";
    ldap.LDAPServerTCPPort = "1";
    ldap.LDAPServerAnonimousAccessFlag = true;
    // Writing stops at the first section that fails, and one message stands for all of them.
    if (!registry.WriteSection(files) || !registry.WriteSection(Qv_PROXY_SERVER_PARAMETERS{}) ||
        !registry.WriteSection(tsp) || !registry.WriteSection(ocsp) ||
        !registry.WriteSection(ldap) ||
        !registry.WriteSection(Qv_KEY_MEDIA_PARAMETERS{"", "", false}) ||
        !registry.WriteSection(Qv_MODE_PARAMETERS{true})) {
        throw std::runtime_error("cannot write the work parameters");
    }
}

// Holds the loaded library between VdInitialize and VdFinalize. If the constructor throws, the
// destructor does not run, so VdFinalize is called only after a successful start.
class Library {
public:
    explicit Library(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW)) {
        if (!handle_) {
            throw std::runtime_error(std::string("cannot load Veldan.so: ") + ::dlerror());
        }
        protect_ = fn<VdProtectDataFn>("VdProtectData");
        free_ = fn<VdFreeDataFn>("VdFreeData");
        // The code starts at -1, so the message shows -1 if the library reports no code of its
        // own.
        int32_t code = -1;
        if (fn<VdInitializeFn>("VdInitialize")(1, &code, nullptr) != 1) {
            throw std::runtime_error("VdInitialize: " + std::to_string(code));
        }
    }
    ~Library() { fn<VdVoidFn>("VdFinalize")(); }

    // The cast is unchecked: F must be the export's real signature. A missing export throws here
    // rather than crashing at the call.
    template <typename F> F fn(const char* name) const {
        auto f = reinterpret_cast<F>(::dlsym(handle_, name));
        if (!f) {
            throw std::runtime_error(std::string("no export ") + name);
        }
        return f;
    }
    // Drops the key held before reading the next, which lets one Library act first as the director
    // and then as the gateway. The device is the medium's index, as laid out in protectFigures.
    void readKey(int32_t device, const std::string& password) {
        fn<VdVoidFn>("VdResetPrivateKey")();
        KeyMediaInfo media{};
        media.KMDeviceIndex = device;
        // The record is zeroed and the copy stops one byte short of the field, so the password
        // stays terminated; a longer one would be cut.
        std::strncpy(media.KeysPassword, password.c_str(), sizeof media.KeysPassword - 1);
        int32_t code = -1;
        if (fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(nullptr, &media, nullptr, nullptr, nullptr,
                                                       nullptr, &code, nullptr) != 1) {
            throw std::runtime_error("VdReadPrivateKey: " + std::to_string(code));
        }
    }
    // One export does all the operations and the flags choose which. An empty certificate is
    // passed as a null pointer with length 0.
    Bytes protect(const Bytes& data, int32_t flags, const Bytes& cert = {}) {
        uint8_t* out = nullptr;
        int32_t length = 0, code = -1;
        if (protect_(data.data(), static_cast<int32_t>(data.size()), &out, &length, flags,
                     nullptr, cert.empty() ? nullptr : cert.data(),
                     static_cast<int32_t>(cert.size()), nullptr, nullptr, nullptr, &code,
                     nullptr) != 1) {
            throw std::runtime_error("VdProtectData " + std::to_string(flags) + ": " +
                                     std::to_string(code));
        }
        // The result is copied first, then the library's buffer goes back through the library's
        // own VdFreeData, not through this program's allocator.
        Bytes result(out, out + length);
        free_(out, length);
        return result;
    }

private:
    void* handle_;
    VdProtectDataFn protect_ = nullptr;
    VdFreeDataFn free_ = nullptr;
};

} // namespace

void protectFigures() {
    const std::string program = platform::executablePath();
    // Cuts the program's name off its path: /build/bin/bench gives /build/bin, where Veldan.so is
    // looked for.
    const std::string bin = program.substr(0, program.rfind('/'));
    // mkdtemp writes the folder's name over the six X characters, so this must be a writable array
    // and not a literal pointer.
    char pattern[] = "/tmp/bench-protect-XXXXXX";
    if (!mkdtemp(pattern)) {
        throw std::runtime_error("no temporary folder");
    }
    const fs::path folder = pattern;
    std::vector<testca::Entity> pki;
    testca::Environment env;
    std::string error;
    testca::PkiSettings settings;
    settings.now = veldan::engine::utcNow();
    // The steps run in order and stop at the first failure, whose text is in error. The PKI is
    // assigned inside the condition and used further down.
    if (!env.open(bin, 2, error) || !testca::writePki(pki = testca::makePki(env, settings),
                                                      (folder / "pki").string(), error) ||
        !testca::writeRevocation(env, pki, settings, (folder / "pki").string(), error)) {
        throw std::runtime_error(error);
    }
    fs::create_directories(folder / "storage");
    for (const char* name : {"root-ca.cer", "intermediate-ca.cer", "director.cer",
                             "gateway-norva.cer", "root-ca-full.crl", "intermediate-ca-full.crl",
                             "intermediate-ca-delta.crl"}) {
        fs::copy_file(folder / "pki" / name, folder / "storage" / name);
    }
    // The order here fixes the device numbers used below: a-medium holds the director's key for
    // readKey(0), b-medium the gateway's for readKey(1).
    const char* keys[] = {"director", "gateway-norva"};
    for (int i = 0; i < 2; ++i) {
        const fs::path device = folder / "media" / (std::string(1, char('a' + i)) + "-medium");
        fs::create_directories(device);
        write(prusk::filePath(device.string(), PR_KEY_FILE),
              testca::entityNamed(pki, keys[i]).container);
    }
    ::setenv("TARNEYA_CONFIG_DIR", (folder / "config").c_str(), 1);
    ::setenv(PR_MEDIA_ROOT_ENV, (folder / "media").c_str(), 1);
    writeParameters((folder / "storage").string());

    Bytes report(kReportSize);
    for (size_t i = 0; i < report.size(); ++i) {
        // The first term repeats every 256 bytes; the shift adds one every 4096, so byte 0 is 0
        // and byte 4096 is 1, and neighbouring 4096-byte blocks differ.
        report[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    }
    const Bytes gateway = testca::entityNamed(pki, "gateway-norva").certificate;
    const Bytes director = testca::entityNamed(pki, "director").certificate;
    double protectMs = 0, openMs = 0;
    try {
        // Declared inside the try block, so the library is finalized before the folder with its
        // storage and media is removed, on success and on failure.
        Library veldan(bin + "/Veldan.so");
        Bytes sent;
        veldan.readKey(0, testca::entityNamed(pki, "director").password);
        // Each round starts from a fresh copy of the report, and that copy is in the time. The
        // message of the last round stays in sent for the opening below.
        protectMs = bestMilliseconds([&] {
            Bytes message = report;
            for (int i = 0; i < 3; ++i) {
                message = veldan.protect(message, 0x03);
            }
            // The inner call makes the envelope for the gateway's certificate, the outer one signs
            // it.
            sent = veldan.protect(veldan.protect(message, 0x09, gateway), 0x03);
        });
        veldan.readKey(1, testca::entityNamed(pki, "gateway-norva").password);
        // Undoes the layers in reverse: the outer signature, the envelope with the sender's
        // certificate, then the three inner signatures. The comparison with the report is inside
        // the timed part.
        openMs = bestMilliseconds([&] {
            Bytes opened = veldan.protect(veldan.protect(sent, 0x02), 0x08, director);
            for (int i = 0; i < 3; ++i) {
                opened = veldan.protect(opened, 0x02);
            }
            if (opened != report) {
                throw std::runtime_error("the gateway's report differs from the client's");
            }
        });
    } catch (...) {
        // With an error code remove_all does not throw, so a failed removal cannot replace the
        // exception being passed on.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // The reference: four GOST 34.311 hashes of the 10 MB, at Morlack's speed of this run.
    const double hashMs = 4 * (double(kReportSize) / (1 << 20)) / morlackGost34311() * 1000;
    // Goes to stderr, which keeps the standard output to the figure lines.
    std::fprintf(stderr, "reference: four GOST 34.311 hashes of 10 MB: %.1f ms\n", hashMs);
    std::printf("protect-10mb: %.1f ms ratio %.2f\n", protectMs, protectMs / hashMs);
    std::printf("open-10mb: %.1f ms ratio %.2f\n", openMs, openMs / hashMs);
    std::fflush(stdout);
}

} // namespace bench

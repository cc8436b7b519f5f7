// libFuzzer target: any bytes as the current user's hive file, read by the work-parameter
// readers of both libraries (the protection library's reader, the dialogs library's
// section and server readers) and mirrored to the machine hive as the library start does.
// Nothing may fault, and the mirror never carries a password over.
#include "protection/core/RegistryMirror.h"
#include "protection/core/WorkParameters.h"

#include "dialogs/QvParametersRegistry.h"
#include "tests/FuzzFolder.h"

#include <cstdio>
#include <cstdlib>

namespace reg = platform::registry;

namespace {

bool HoldsPassword(const reg::Key& key) {
    for (const auto& [name, value] : key.values()) {
        if (value.type != reg::ValueType::Line && veldan::isPasswordValue(name)) {
            return true;
        }
    }
    for (const auto& [folded, child] : key.subkeys()) {
        if (HoldsPassword(*child)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The hives and the data-protection key live in a folder of the fuzzing run.
    const char* folder = fuzzing::privateFolder("fuzz-work-parameters");
    if (::setenv("TARNEYA_CONFIG_DIR", folder, 1) != 0) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A plain write: the reading is under test, and a flush to disk per input is slow.
    FILE* hive = std::fopen(reg::hiveFile(reg::Root::CurrentUser).c_str(), "wb");
    if (!hive || std::fwrite(data, 1, size, hive) != size || std::fclose(hive) != 0) {
        std::abort();
    }
    std::remove(reg::hiveFile(reg::Root::LocalMachine).c_str());

    veldan::WorkParametersReader reader;
    (void)reader.readAll();

    QvParametersRegistry sections(reg::Root::CurrentUser, "");
    for (int section = QvParametersRegistry::FileStorage; section <= QvParametersRegistry::Mode;
         ++section) {
        (void)sections.ReadSection(section);
    }
    for (int n : {1, 2}) {
        Qv_HTTP_SERVER_PARAMETERS server{};
        Qv_PROXY_SERVER_PARAMETERS proxy{};
        (void)sections.ReadHttpRequestor(n, &server, &proxy);
    }

    if (veldan::mirrorParameters(reg::Root::CurrentUser, veldan::kDefaultRegistryPath,
                                 reg::Root::LocalMachine, "") == 0) {
        auto copy = reg::loadHive(reg::Root::LocalMachine);
        const reg::Key* top = copy ? copy->find(veldan::kDefaultRegistryPath) : nullptr;
        if (!top || HoldsPassword(*top)) {
            std::abort();
        }
    }
    return 0;
}

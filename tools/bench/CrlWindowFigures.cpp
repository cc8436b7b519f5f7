// See CrlWindowFigures.h. The CRL is made and signed by the test PKI's intermediate CA; its
// serials come in no order, as a CA lists them by the time of revocation, so that the
// storage sorts its index.
#include "CrlWindowFigures.h"
#include "Figures.h"
#include "StorageContext.h"

#include "TestPki.h"

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/common/SortedListView.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/storage/CRLsForm.h"
#include "dialogs/storage/StorageSession.h"
#include "platform/DynamicLibrary.h"
#include "platform/SafeFile.h"
#include "protection/include/VdEngineRevocation.h"

#include <QApplication>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// Measures in time and memory what a CRLs window costs over a storage with one large CRL. For each
// size the parent writes the CRL and its issuer's certificate to a temporary folder, then starts
// this same program again and waits for it. The child opens the storage, shows the window twice
// and looks up one revoked serial, printing figures between the steps. A process for each size
// keeps the peak memory of one out of the other's. Both sides must agree on the argument order,
// the folder layout and the serial of the first entry.
extern char** environ;

namespace bench {

namespace {

// A line of /proc/self/status ("VmHWM", "VmRSS") in megabytes.
double statusMb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can match only there, so this tests for a prefix;
        // the colon keeps a longer field name from matching.
        if (line.rfind(field + ":", 0) == 0) {
            // The conversion skips the blanks before the number and stops at the unit: "VmRSS:
            // 204800 kB" gives 200.
            return std::stod(line.substr(field.size() + 1)) / 1024.0; // kB
        }
    }
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

// A CRL of that many entries; the serials are a permutation of 32-bit numbers, listed in
// the order of their revocation times.
testca::Bytes crlOf(testca::Environment& env, const testca::Entity& ca,
                    const testca::PkiSettings& settings, uint32_t entries) {
    testca::CrlPlan plan{7, -1, settings.now, true, testca::plusSeconds(settings.now, 86400), {}};
    plan.entries.reserve(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        // The product wraps at 32 bits, which puts the serials out of order: entries 0, 1 and 2
        // get 0, 2654435761 and 1013904226.
        const uint32_t serial = i * 2654435761u; // odd: no two alike
        testca::CrlEntryPlan entry;
        // A fixed byte ahead of the four varying ones, so that entry 0, whose product is 0, still
        // has a serial other than zero. crlWindowChild builds the same serial for its look-up.
        entry.serial[15] = 0x40;
        for (int b = 0; b < 4; ++b) {
            // Most significant byte first: entry 1, 0x9E3779B1, fills bytes 16 to 19 with 9E 37 79
            // B1.
            entry.serial[16 + b] = static_cast<uint8_t>(serial >> (24 - 8 * b));
        }
        // One second apart and all before now: the first entry lies as many seconds back as there
        // are entries, the last just one. The cast comes before the minus, as an unsigned negation
        // would wrap.
        entry.time = testca::plusSeconds(settings.now, -int64_t(entries - i));
        entry.reason = static_cast<int32_t>(i % 3);
        plan.entries.push_back(entry);
    }
    return testca::makeCrl(env, ca, plan);
}

} // namespace

void crlWindowFigures() {
    const std::string program = platform::executablePath();
    testca::Environment env;
    std::string error;
    if (!env.open(program.substr(0, program.rfind('/')), 5, error)) {
        throw std::runtime_error(error);
    }
    testca::PkiSettings settings;
    const std::vector<testca::Entity> pki = testca::makePki(env, settings);
    const testca::Entity& ca = testca::entityNamed(pki, "intermediate-ca");
    for (const uint32_t entries : {100000u, 1000000u}) {
        // Declared inside the loop because mkdtemp overwrites the X's in place; the second size
        // needs a fresh pattern.
        char pattern[] = "/tmp/bench-crl-window-XXXXXX";
        if (!mkdtemp(pattern)) {
            throw std::runtime_error("no temporary folder");
        }
        const std::string folder = pattern;
        const std::string storage = folder + "/storage";
        std::filesystem::create_directories(storage);
        platform::writeFileAtomic(storage + "/intermediate-ca.cer", ca.certificate.data(),
                                  ca.certificate.size());
        const testca::Bytes crl = crlOf(env, ca, settings, entries);
        platform::writeFileAtomic(storage + "/intermediate-ca.crl", crl.data(), crl.size());
        const std::string size = std::to_string(entries);
        figure("crl-window-" + size + "-entries-file", double(crl.size()) / (1u << 20), "MB");
        // The child reads the folder from argv[2] and the size from argv[3]. The pointers borrow
        // from strings that live past the spawn, and the null ends the list.
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kCrlWindowChild),
                        const_cast<char*>(folder.c_str()), const_cast<char*>(size.c_str()),
                        nullptr};
        pid_t child = 0;
        int status = 0;
        // The wait runs only if the spawn succeeded, and holds the loop until the child is done
        // with the folder. A child killed by a signal counts as failed, like one with a nonzero
        // exit status.
        const bool ran =
            posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0 &&
            waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::error_code ignored;
        // Removed before the result is acted on, so a failed child leaves no folder behind; the
        // error code keeps a failed removal from throwing.
        std::filesystem::remove_all(folder, ignored);
        if (!ran) {
            throw std::runtime_error("the CRLs window of " + size + " entries did not show");
        }
    }
}

int crlWindowChild(char** argv) {
    try {
        const std::string folder = argv[2];
        const std::string size = argv[3];
        const std::string program = platform::executablePath();
        testca::Environment env;
        std::string error;
        if (!env.open(program.substr(0, program.rfind('/')), 6, error)) {
            throw std::runtime_error(error);
        }
        // A platform set by the caller stands. This has to come before the QApplication, which
        // picks its platform plugin when constructed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        qputenv("TARNEYA_CONFIG_DIR", QByteArray::fromStdString(folder + "/config"));
        // QApplication keeps a reference to argc and uses the argument array for its whole life,
        // so these are locals declared ahead of it.
        int argc = 1;
        char name[] = "bench";
        char* args[] = {name, nullptr};
        QApplication application(argc, args);
        const DialogsInitRecord init{};
        if (qvdlg::initialize(&init) != 1) {
            throw std::runtime_error("the dialogs library did not start");
        }
        Qv_FILE_STORAGE_PARAMETERS section;
        section.Certificates = folder + "/storage";
        section.CheckedStateExpirationPeriod = "600";
        if (!qvdlg::library().registry->WriteSection(section)) {
            throw std::runtime_error("the storage section was not written");
        }
        StorageContext stores(env);
        veldan::storage::CrlStore& crls = stores.crls;
        // Taken with Qt, the dialogs library and the store objects up but the session not yet
        // open, so it is the baseline for the memory figures below.
        const double before = statusMb("VmRSS");
        qvdlg::storage::StorageSession session(stores.context, nullptr);
        // The form lives for one call only, so the second call builds a new window over the
        // session that is still open. Building, painting and destroying it all fall within the
        // caller's timing.
        auto opened = [&] {
            TCRLsForm form(session, false, nullptr);
            form.show();
            for (int i = 0; i < 3; ++i) { // laid out and painted
                QApplication::processEvents();
            }
            if (form.CRLListView->rowCount() != 1) {
                throw std::runtime_error("the CRLs window does not list the CRL");
            }
        };
        // The first figure covers opening the storage as well as the window; the clock restarts
        // for the second, which has the window alone.
        auto start = Clock::now();
        if (!session.open(true)) {
            throw std::runtime_error("the storage did not open");
        }
        opened();
        figure("crl-window-open-" + size + "-entries", millisecondsSince(start), "ms");
        start = Clock::now();
        opened();
        figure("crl-window-again-" + size + "-entries", millisecondsSince(start), "ms");
        // VmHWM never falls, so the peak is read here, before the look-up can raise it, and again
        // afterwards.
        figure("crl-window-" + size + "-entries-peak-rss", statusMb("VmHWM"), "MB");
        figure("crl-window-" + size + "-entries-rss-before", before, "MB");
        figure("crl-window-" + size + "-entries-heap-held", heapMb(), "MB");

        // The first revocation look-up checks the CRL's signature and makes its index; the
        // storage holds the index from then on.
        char issuer[VD_ENGINE_NAME_SIZE] = {};
        {
            StorageNode node = nullptr;
            testca::Ref crl;
            PkiEngine* e = env.engine();
            // Each call feeds the next: the node gives the CRL, and the CRL gives the issuer's
            // name that the look-up below needs.
            if (crls.Ops->First(&crls, &node) != VD_STORAGE_OK ||
                crls.Ops->GetCrl(&crls, node, &crl.object) != VD_STORAGE_OK ||
                PkiOps_GetCrlInfo(e)(e, env.formats(), crl.object, issuer, nullptr, nullptr,
                                     nullptr, nullptr, nullptr) != 1) {
                throw std::runtime_error("the stored CRL does not read");
            }
        }
        const testca::PkiSettings settings;
        // Entry 0 has the product 0, so the last four bytes stay zero and only byte 15 is set.
        uint8_t serial[20] = {};
        serial[15] = 0x40; // the first entry's
        int32_t revoked = 0;
        start = Clock::now();
        // Asked as of the time the CRL was planned around, which is later than the entry's
        // revocation, so the answer must be revoked; a bare success status is not enough.
        if (crls.Ops->CheckRevocationAt(&crls, issuer, serial, &revoked, &settings.now, nullptr) !=
                VD_STORAGE_OK ||
            revoked != 1) {
            throw std::runtime_error("the CRL's first entry is not found revoked");
        }
        figure("crl-window-" + size + "-entries-first-lookup", millisecondsSince(start), "ms");
        figure("crl-window-" + size + "-entries-peak-rss-after-lookup", statusMb("VmHWM"), "MB");
        figure("crl-window-" + size + "-entries-heap-held-after-lookup", heapMb(), "MB");
        return 0;
    } catch (const std::exception& e) {
        // Errors go to stderr, apart from the figures, and the exit status 1 makes the waiting
        // parent throw.
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}

} // namespace bench

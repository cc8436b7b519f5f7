// See ViewerFigures.h. The CRLs are made and signed by the test PKI's intermediate CA; the
// certificates are one certificate of the test PKI with many serials (the storage reads, it
// does not check signatures).
#include "ViewerFigures.h"
#include "CertificateWindowFigures.h"
#include "Figures.h"

#include "TestPki.h"

#include "dialogs/check/CertificateList.h"
#include "dialogs/check/CertificateListView.h"
#include "dialogs/viewers/FieldFrame.h"
#include "dialogs/viewers/TabFrames.h"
#include "dialogs/viewers/ViewCADataForm.h"
#include "platform/DynamicLibrary.h"
#include "platform/SafeFile.h"
#include "protection/include/VdEngineRevocation.h"
#include "protection/storage/CertificateStore.h"

#include <QApplication>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace bench {

namespace {

// Lets the window lay itself out and paint.
void settle() {
    // Handling one event can post others, such as a paint after a layout, so the queue is worked
    // through more than once.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

testca::Bytes crlOf(testca::Environment& env, const testca::Entity& ca,
                    const testca::PkiSettings& settings, uint32_t entries) {
    testca::CrlPlan plan;
    // The number of entries doubles as the CRL number, so CRLs of different sizes also differ in
    // number.
    plan.number = entries;
    plan.thisUpdate = settings.now;
    plan.nextUpdate = testca::plusSeconds(settings.now, 86400);
    plan.entries.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        testca::CrlEntryPlan& entry = plan.entries[i];
        // The index goes big-endian into the last four of the serial's 20 bytes, which keeps every
        // entry distinct: entry 999999 ends in 20 0F 42 3F.
        entry.serial[16] = static_cast<uint8_t>(i >> 24) | 0x20;
        entry.serial[17] = static_cast<uint8_t>(i >> 16);
        entry.serial[18] = static_cast<uint8_t>(i >> 8);
        entry.serial[19] = static_cast<uint8_t>(i);
        entry.time = testca::plusSeconds(settings.now, -3600);
        entry.reason = static_cast<int32_t>(i % 4);
    }
    return testca::makeCrl(env, ca, plan);
}

// Opening the CRL viewer on the CRL, its list of entries shown and painted.
void crlViewer(testca::Environment& env, const testca::Entity& ca,
               const testca::PkiSettings& settings, uint32_t entries) {
    const std::string size = std::to_string(entries);
    // The decoded CRL outlives the next block while its DER bytes do not, so the encoded form is
    // freed before the memory baseline is read.
    OstObject* crl = nullptr;
    {
        const testca::Bytes der = crlOf(env, ca, settings, entries);
        Blob blob = testca::view(der);
        PkiEngine* e = env.engine();
        // The clock starts after crlOf, which keeps making and signing the CRL out of the decode
        // figure.
        const auto start = Clock::now();
        if (PkiOps_DecodeCrl(e)(e, env.formats(), &blob, &crl) != 1) {
            throw std::runtime_error("the CRL of " + size + " entries did not decode");
        }
        figure("crl-decode-" + size + "-entries", millisecondsSince(start), "ms");
    }
    // The baseline already includes the decoded CRL, so the memory figure is only what the viewer
    // adds to it.
    const double before = heapMb();
    const auto start = Clock::now();
    {
        const qvdlg::viewers::ViewerEngine engine(env.engine(), env.formats());
        TViewCADataForm form(false, nullptr);
        form.ShowObject(qvdlg::viewers::ObjectKind::Crl, engine, crl);
        form.show();
        auto* frame = form.findChild<TCRLTabFrame*>();
        // Without this check a viewer that stayed empty would yield a very good but meaningless
        // figure.
        if (!frame || !frame->CRLFrame->HasEntries()) {
            throw std::runtime_error("the CRL viewer shows no entries");
        }
        // The detailed view is switched on before settle(), so that laying it out and painting it
        // falls inside the measured time.
        frame->ShowDetailed();
        settle();
        figure("viewer-crl-open-" + size + "-entries", millisecondsSince(start), "ms");
        // Memory is read while the form is still open, since the figure is of what an open viewer
        // holds.
        figure("viewer-crl-open-" + size + "-entries-memory", heapMb() - before, "MB");
        form.close();
    }
    // The release waits until the block above has destroyed the form, which was handed this same
    // object.
    crl->ops->Release(crl);
}

// The offset of the 8 serial bytes in a certificate of the test PKI: tbsCertificate's
// version [0], then INTEGER of 8 bytes.
size_t serialOffset(const testca::Bytes& der) {
    // Three things have to agree: the version's A0 03, the INTEGER tag 02 five bytes further on,
    // and its length 08. The result, i + 7, is an index into the whole certificate;
    // certificateList adds 4 to 7 to it to reach the low half of the serial.
    for (size_t i = 0; i + 10 < der.size() && i < 32; ++i) {
        if (der[i] == 0xA0 && der[i + 1] == 0x03 && der[i + 5] == 0x02 && der[i + 6] == 0x08) {
            return i + 7;
        }
    }
    throw std::runtime_error("no serial found in the certificate");
}

// The certificate list of the storage windows over a folder of count certificates: filled
// from the storage and painted.
void certificateList(testca::Environment& env, const std::vector<testca::Entity>& pki,
                     const testca::PkiSettings& settings, uint32_t count) {
    char pattern[] = "/tmp/bench-viewers-XXXXXX";
    if (!mkdtemp(pattern)) {
        throw std::runtime_error("no temporary folder");
    }
    const std::string folder = pattern;
    testca::Bytes cert = testca::entityNamed(pki, "director").certificate;
    // One search is enough, because the loop overwrites bytes in place and never moves the serial.
    const size_t at = serialOffset(cert);
    for (uint32_t i = 0; i < count; ++i) {
        // For i = 9999 the four bytes are 10 00 27 0F. The upper half of the serial keeps the
        // original's bytes, so the files differ only here and in their names.
        cert[at + 4] = static_cast<uint8_t>(i >> 24) | 0x10;
        cert[at + 5] = static_cast<uint8_t>(i >> 16);
        cert[at + 6] = static_cast<uint8_t>(i >> 8);
        cert[at + 7] = static_cast<uint8_t>(i);
        platform::writeFileAtomic(folder + "/c" + std::to_string(i) + ".cer", cert.data(),
                                  cert.size());
    }
    {
        // The block closes the list and the storage before the folder beneath them is removed.
        veldan::storage::CertificateStore certificates(env.engine(), env.formats());
        if (certificates.Ops->Open(&certificates, folder.c_str(), 0, 0) != VD_STORAGE_OK) {
            throw std::runtime_error("the certificate folder did not open");
        }
        // Only the engine, the formats and the certificate storage are filled in; no CRL storage
        // is set for this list.
        DialogsContext context{};
        context.Engine = env.engine();
        context.Formats = env.formats();
        context.Certificates = &certificates;
        const std::string size = std::to_string(count);
        // Taken after the storage is open, so what Open itself allocated is left out, while the
        // rows and the list count.
        const double before = heapMb();
        const auto start = Clock::now();
        std::vector<qvdlg::check::CertificateRow> rows =
            qvdlg::check::FillCertificateList(context, 0, 0, 0, settings.now);
        // This is a part of total and not a time beside it, as both run from the same start. With
        // 80 ms here and 120 ms in total, filling and painting took 40 ms.
        const double read = millisecondsSince(start);
        CertificateListView list(false, nullptr);
        // The fixed size gives every count the same visible area, so a difference between the
        // figures comes from the number of rows.
        list.resize(760, 400);
        // The rows are handed over here and must not be used afterwards, so the check below asks
        // the list for its count.
        list.Fill(std::move(rows));
        list.show();
        settle();
        if (list.rowCount() != static_cast<int>(count)) {
            throw std::runtime_error("the list does not hold every certificate");
        }
        const double total = millisecondsSince(start);
        figure("certificates-list-open-" + size, total, "ms");
        figure("certificates-list-open-" + size + "-of-it-reading-the-storage", read, "ms");
        figure("certificates-list-open-" + size + "-memory", heapMb() - before, "MB");
    }
    // A failed removal is ignored, because the figures are already printed and stay valid without
    // it.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

void viewerFigures() {
    const std::string program = platform::executablePath();
    testca::Environment env;
    std::string error;
    if (!env.open(program.substr(0, program.rfind('/')), 2, error)) {
        throw std::runtime_error(error);
    }
    testca::PkiSettings settings;
    const std::vector<testca::Entity> pki = testca::makePki(env, settings);
    // This has to precede the QApplication, which picks its platform plugin when it is
    // constructed. A platform the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication takes argc by reference and keeps using argv, so these are declared before it
    // in order to outlive it.
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const testca::Entity& ca = testca::entityNamed(pki, "intermediate-ca");
    // The sizes are a factor of ten apart, so linear growth shows as about ten times the time. All
    // the windows share the one application object, since Qt allows only one at a time.
    for (uint32_t entries : {100000u, 1000000u}) {
        crlViewer(env, ca, settings, entries);
    }
    for (uint32_t count : {1000u, 10000u}) {
        certificateList(env, pki, settings, count);
    }
    // These figures need the application as well, so they must run before this function returns
    // and destroys it.
    certificateWindowFigures(env, pki);
}

} // namespace bench

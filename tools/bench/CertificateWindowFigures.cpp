// See CertificateWindowFigures.h. The certificates are the director's of the test PKI, each
// with a serial and an owner's name of its own (their signatures no longer check; the
// storage and the window do not check them).
#include "CertificateWindowFigures.h"
#include "EditedCertificate.h"
#include "Figures.h"
#include "StorageContext.h"

#include "TestPki.h"

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/check/CertificateListView.h"
#include "dialogs/common/DialogRunner.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/storage/CertificatesForm.h"
#include "platform/SafeFile.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// The certificate again with the serial and the owner's common name of number n.
testca::Bytes numbered(const testca::Bytes& der, uint32_t n) {
    return editedCertificate(der, [n](X509* cert) {
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> subject(
            X509_NAME_dup(X509_get_subject_name(cert)), X509_NAME_free);
        const int at = subject ? X509_NAME_get_index_by_NID(subject.get(), NID_commonName, -1) : -1;
        const std::string owner = "Користувач " + std::to_string(100000 + (n * 7919u) % 100000);
        return at >= 0 &&
               X509_NAME_ENTRY_set_data(X509_NAME_get_entry(subject.get(), at), MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(owner.data()),
                                        static_cast<int>(owner.size())) == 1 &&
               X509_set_subject_name(cert, subject.get()) == 1 &&
               ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), 0x1000000000ull + n) == 1;
    });
}

// Plays the operator: notes when the window is on the screen and when its list holds every
// row, then closes it with OK.
class TimingRunner : public qvdlg::DialogRunner {
public:
    TimingRunner(Clock::time_point start, int rows) : start_(start), rows_(rows) {}
    double shownMs = -1;
    double filledMs = -1;

    int run(QDialog& dialog) override {
        dialog.show();
        QApplication::processEvents();
        shownMs = millisecondsSince(start_);
        auto* list = dialog.findChild<CertificateListView*>(QStringLiteral("CListView"));
        if (!list) {
            return QDialog::Rejected;
        }
        // Woken by the list's new rows, or at the latest after a minute.
        QEventLoop loop;
        QObject::connect(list->model(), &QAbstractItemModel::modelReset, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        while (list->rowCount() < rows_ && millisecondsSince(start_) < 60000) {
            loop.exec();
        }
        QApplication::processEvents(); // painted
        if (list->rowCount() == rows_) {
            filledMs = millisecondsSince(start_);
        }
        return QDialog::Accepted;
    }

private:
    Clock::time_point start_;
    int rows_;
};

// The window over a folder of count certificates; the figures printed when print is set.
void windowOver(testca::Environment& env, const testca::Bytes& der, uint32_t count, bool print) {
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/bench-window-XXXXXX"));
    if (!folder.isValid()) {
        throw std::runtime_error("no temporary folder");
    }
    const std::string storage = folder.path().toStdString() + "/storage";
    QDir().mkpath(QString::fromStdString(storage));
    for (uint32_t i = 0; i < count; ++i) {
        const testca::Bytes cert = numbered(der, i);
        platform::writeFileAtomic(storage + "/c" + std::to_string(i) + ".cer", cert.data(),
                                  cert.size());
    }
    qputenv("TARNEYA_CONFIG_DIR", (folder.path() + QStringLiteral("/config")).toUtf8());
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, QV_DEFAULT_REGISTRY_PATH);
    Qv_FILE_STORAGE_PARAMETERS section;
    section.Certificates = storage;
    section.AutoRefreshFlag = true;
    section.CheckedStateExpirationPeriod = "3600";
    if (!registry.WriteSection(section)) {
        throw std::runtime_error("the storage section was not written");
    }

    StorageContext stores(env);
    const auto start = Clock::now();
    auto runner = std::make_shared<TimingRunner>(start, static_cast<int>(count));
    const std::shared_ptr<qvdlg::DialogRunner> previous = qvdlg::installRunner(runner);
    const int32_t shown = qvdlg::ShowCertificatesDialog(&stores.context, nullptr);
    qvdlg::installRunner(previous);
    if (shown != 1 || runner->filledMs < 0) {
        throw std::runtime_error("the certificates window did not list every certificate");
    }
    if (!print) {
        return;
    }
    const std::string size = std::to_string(count);
    figure("certificates-window-show-" + size, runner->shownMs, "ms");
    figure("certificates-window-all-rows-" + size, runner->filledMs, "ms");
}

} // namespace

void certificateWindowFigures(testca::Environment& env, const std::vector<testca::Entity>& pki) {
    const testca::Bytes& der = testca::entityNamed(pki, "director").certificate;
    const QByteArray configBefore = qgetenv("TARNEYA_CONFIG_DIR");
    DialogsInitRecord init{};
    if (!qvdlg::initialize(&init)) {
        throw std::runtime_error("the dialogs library did not start");
    }
    // Once over a few certificates first, so that what the first window of a process costs
    // (fonts, styles) is in neither figure.
    windowOver(env, der, 10, false);
    for (uint32_t count : {1000u, 10000u}) {
        windowOver(env, der, count, true);
    }
    if (configBefore.isEmpty()) {
        qunsetenv("TARNEYA_CONFIG_DIR");
    } else {
        qputenv("TARNEYA_CONFIG_DIR", configBefore);
    }
}

} // namespace bench

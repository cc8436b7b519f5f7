// The search-and-check window through its export, headless, against the real CA network
// of the tests: testca serve (OCSP), slapd loaded with the test PKI, the build's Quindar.so
// and Halvit.so, the storages over a fresh folder; the clock pinned to the PKI's now. One
// good, one revoked and one unknown certificate, the operator's "Так" for a doubtful one,
// and screenshots of each window.
#include "tests/PinLibrary.h"
#include "tests/Screenshot.h"
#include "tests/dialogs/DialogsTestKit.h"
#include "tests/protection/PkiFolder.h"
#include "tests/servers/ServerProcess.h"

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/check/GetOrCheckCertificateForm.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/logic/LibraryState.h"
#include "outside/halvit/Halvit.h"
#include "platform/DynamicLibrary.h"
#include "protection/network/NetworkModule.h"
#include "protection/storage/CertificateStore.h"
#include "protection/storage/CrlStore.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

// Calls the exported dialog function as a client program would and plays the operator through
// scripted windows. The OCSP and LDAP servers, the LDAP library and the test clock are set up
// once; before each test a new storage folder, both stores, the context and the saved settings are
// made again. A test may rewrite the settings, then fills a request and passes it to run, which
// returns the dialog's answer or -1 when the windows shown were not those scripted. Certificate
// objects gather in held_ and are released at the end, while the engine still exists.
class CheckWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void goodCertificateByOcspShownOnSuccess();
    void revokedCertificateIsRefused();
    void unknownCertificateIsNotFound();
    void certificateFromLdapIsCheckedAndStored();
    void doubtfulCertificateTakenWithYes();
    void listedCertificateCheckedFromTheList();

private:
    void writeParameters(bool ocspFirst, int ocspPort);
    int32_t run(GetOrCheckCertificateRequest& request, const testkit::ScriptedRunner::Step& step,
                bool expectWindow = true);
    OstObject* certificate(const std::string& name);
    QString verdict(QDialog& window) const {
        return testkit::find<QLabel>(window, "ResultLabel")->text();
    }

    QTemporaryDir config_;
    QTemporaryDir storage_;
    std::unique_ptr<testservers::ServerProcess> serve_;
    std::unique_ptr<testservers::ServerProcess> slapd_;
    testca::Environment env_;
    std::vector<testca::Entity> entities_;
    std::unique_ptr<veldan::storage::CertificateStore> certificates_;
    // Built with a raw pointer to certificates_, so it must go first. The member order and the
    // explicit resets both see to that.
    std::unique_ptr<veldan::storage::CrlStore> crls_;
    std::unique_ptr<veldan::Connector> connector_;
    // Holds the library that ldap_ comes from, so it must stay open for as long as ldap_ is used.
    platform::DynamicLibrary halvit_;
    HalvitInterface* ldap_ = nullptr;
    DialogsContext context_{};
    // Certificates decoded here or handed back by the dialog; each gets one Release in
    // cleanupTestCase.
    std::vector<OstObject*> held_;
};

void CheckWindowTest::initTestCase() {
    // Set before the settings are first written, in init, so the tests work in a temporary folder
    // and leave the user's own configuration alone.
    qputenv("TARNEYA_CONFIG_DIR", config_.path().toUtf8());
    const std::string pki = pki::folder();
    QVERIFY2(!pki.empty(), "testca did not make the test PKI");
    std::string error;
    QVERIFY2(env_.open(PROJECT_BIN_DIR, 17, error), error.c_str());
    entities_ = testca::readPki(env_, pki, {}, pki::settings());
    // Port 0 lets the system pick a free port, and writeParameters later gets the real one from
    // serve_->port(). The responder's date is fixed to the same day as the pinned clock, otherwise
    // its answers would look too old or too new.
    serve_ = std::make_unique<testservers::ServerProcess>(std::vector<std::string>{
        std::string(PROJECT_BIN_DIR) + "/testca", "serve", "--port", "0", "--pki", pki, "--now",
        "2026-06-01"});
    QVERIFY2(serve_->ready(), "testca serve did not start");
    slapd_ = std::make_unique<testservers::ServerProcess>(std::vector<std::string>{
        "/usr/bin/python3", PROJECT_SOURCE_DIR "/tests/servers/slapd_test.py", "--pki", pki});
    QVERIFY2(slapd_->ready(), "slapd did not start");
    connector_ = std::make_unique<veldan::Connector>(PROJECT_BIN_DIR);
    QVERIFY(connector_->load());
    QVERIFY(PinLibrary(std::string(PROJECT_BIN_DIR) + "/Halvit.so"));
    QVERIFY(halvit_.open(std::string(PROJECT_BIN_DIR) + "/Halvit.so"));
    ldap_ = reinterpret_cast<HalvitGetInterfaceFn>(halvit_.symbol("GetInterface"))();
    QVERIFY(ldap_);
    // Paired with Finalize in cleanupTestCase. The client works with the engine of env_, which
    // therefore has to be open by now.
    ldap_->ops->Initialize(ldap_, env_.engine());
    // Pins the time used by the check itself. The two stores have clocks of their own, which init
    // sets to the same moment.
    qvdlg::setCheckClockForTests([] { return pki::now(); });
    qvdlg::resetForTests();
    DialogsInitRecord init{};
    init.Flags = 1;
    QCOMPARE(QvdlgInitialize(&init), 1);
}

// Works from the dependents down: certificate objects, the CRL store, the certificate store, then
// the LDAP client. The engine and the loaded library are members and outlive them all.
void CheckWindowTest::cleanupTestCase() {
    for (OstObject* object : held_) {
        object->ops->Release(object);
    }
    crls_.reset();
    certificates_.reset();
    // Null when initTestCase stopped before it obtained the interface.
    if (ldap_) {
        ldap_->ops->Finalize(ldap_);
    }
    qvdlg::setCheckClockForTests(nullptr);
}

void CheckWindowTest::init() {
    // A fresh storage folder with the CA certificates, the responder's and the CRLs.
    crls_.reset();
    // Both stores are dropped before their folder is deleted and filled again, so neither outlives
    // the files it was opened over.
    certificates_.reset();
    fs::remove_all(storage_.path().toStdString());
    fs::create_directories(storage_.path().toStdString());
    // No user certificate is copied. A test that needs one in the storage adds it, and any "Qv-"
    // file found later was written by the check.
    for (const char* name : {"root-ca.cer", "intermediate-ca.cer", "ocsp.cer", "root-ca-full.crl",
                             "intermediate-ca-full.crl"}) {
        fs::copy_file(pki::folder() + "/" + name, storage_.path().toStdString() + "/" + name);
    }
    certificates_ = std::make_unique<veldan::storage::CertificateStore>(env_.engine(), env_.formats());
    crls_ = std::make_unique<veldan::storage::CrlStore>(env_.engine(), env_.formats(), certificates_.get());
    // Without the pinned clock the stores would judge certificates and CRLs by today's date, and
    // the results would change as the test PKI ages.
    certificates_->setClock([] { return pki::now(); });
    crls_->setClock([] { return pki::now(); });
    // Starts from an empty context, so nothing the dialog left in it during one test can affect
    // the next.
    context_ = DialogsContext{};
    context_.Engine = env_.engine();
    context_.Formats = env_.formats();
    context_.Certificates = certificates_.get();
    context_.Crls = crls_.get();
    context_.Connector = connector_.get();
    context_.Ldap = ldap_;
    // The default for a test is OCSP first with a live responder; tests that need something else
    // call writeParameters again.
    writeParameters(true, serve_->port());
}

// Writes each section anew on every call, so a second call within a test fully replaces what init
// wrote.
void CheckWindowTest::writeParameters(bool ocspFirst, int ocspPort) {
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, QV_DEFAULT_REGISTRY_PATH);
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = storage_.path().toStdString();
    storage.CheckCRLsFlag = true;
    // Needed by the LDAP test, which counts the files stored after a certificate came from the
    // network.
    storage.SaveCFromOCSPLDAPFlag = true;
    storage.CheckedStateExpirationPeriod = "600";
    QVERIFY(registry.WriteSection(storage));
    QVERIFY(registry.WriteSection(Qv_PROXY_SERVER_PARAMETERS{}));
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    ocsp.ProcessOCSPFlag = true;
    ocsp.ProcessOCSPBeforeFSFlag = ocspFirst;
    // The port is a separate text next to the address, which lets a test point the same address at
    // a closed port.
    ocsp.server = {"http://127.0.0.1/ocsp", std::to_string(ocspPort)};
    QVERIFY(registry.WriteSection(ocsp));
    Qv_LDAP_SERVER_PARAMETERS ldap;
    ldap.UseLDAPServerFlag = true;
    ldap.LDAPServerName = "127.0.0.1";
    ldap.LDAPServerTCPPort = std::to_string(slapd_->port());
    ldap.LDAPServerAnonimousAccessFlag = true;
    ldap.LookupCertificateInLDAPFlag = true;
    QVERIFY(registry.WriteSection(ldap));
    QVERIFY(registry.WriteSection(Qv_MODE_PARAMETERS{false}));
}

// Returns a pointer the caller only borrows: the object is put into held_ and must not be released
// by the test as well.
OstObject* CheckWindowTest::certificate(const std::string& name) {
    const testca::Bytes& der = testca::entityNamed(entities_, name).certificate;
    // Blob takes a non-const pointer, hence the cast; the bytes stay owned by entities_.
    Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    OstObject* cert = nullptr;
    env_.engine()->Ops->DecodeCertificate(env_.engine(), env_.formats(), &blob, &cert);
    held_.push_back(cert);
    return cert;
}

// With expectWindow false no step is scripted, so any window that appears counts as unexpected and
// gives -1. That value cannot be mistaken for the answers the tests compare with, 0 and 1.
int32_t CheckWindowTest::run(GetOrCheckCertificateRequest& request,
                             const testkit::ScriptedRunner::Step& step, bool expectWindow) {
    testkit::ScopedRunner runner;
    if (expectWindow) {
        runner->then(step);
    }
    const int32_t answer = QvdlgGetOrCheckCertificateDialog(&context_, &request, nullptr);
    if (!runner->unexpected().isEmpty() || !runner->allStepsUsed()) {
        qWarning("the windows shown were not those the test expected");
        return -1;
    }
    return answer;
}

void CheckWindowTest::goodCertificateByOcspShownOnSuccess() {
    GetOrCheckCertificateRequest request{};
    request.Certificate = certificate("director");
    // A successful check closes without a window unless this is set, as the LDAP test below shows,
    // and this test needs the window for its verdict and screenshot.
    request.ShowOnSuccess = 1;
    const int32_t answer = run(request, [this](QDialog& window) {
        QCOMPARE(verdict(window), QStringLiteral("Сертифікат знайдено та перевірено"));
        SaveScreenshot(&window, QStringLiteral("CheckWindow-good"));
    });
    QCOMPARE(answer, 1);
    QCOMPARE(request.Result, 0);
}

void CheckWindowTest::revokedCertificateIsRefused() {
    GetOrCheckCertificateRequest request{};
    request.Certificate = certificate("revoked");
    const int32_t answer = run(request, [this](QDialog& window) {
        QCOMPARE(verdict(window), QStringLiteral("Сертифікат не чинний (за протоколом OCSP)"));
        // For a revoked certificate the accepting button must be hidden, so the operator can only
        // close the window.
        QVERIFY(!testkit::find<QPushButton>(window, "OKYesButton")->isVisible());
        SaveScreenshot(&window, QStringLiteral("CheckWindow-revoked"));
        testkit::click(window, "CloseNoButton");
    });
    // Two separate results: the return value says whether the certificate may be used, and Result
    // says why not.
    QCOMPARE(answer, 0);
    QCOMPARE(request.Result, static_cast<int32_t>(VdCertificateRevokedByOcsp));
}

void CheckWindowTest::unknownCertificateIsNotFound() {
    // A serial the CA never issued: the storage, the catalogue and the responder know none.
    const std::string issuer = [this] {
        char name[VD_ENGINE_NAME_SIZE] = {};
        env_.engine()->Ops->GetIssuerAndSerial(env_.engine(), env_.formats(), certificate("director"),
                                               name, nullptr, nullptr);
        return std::string(name);
    }();
    uint8_t serial[20] = {};
    serial[18] = 0x7E;
    serial[19] = 0x57;
    GetOrCheckCertificateRequest request{};
    request.Issuer = issuer.c_str();
    request.SerialNumber = serial;
    const int32_t answer = run(request, [this](QDialog& window) {
        QCOMPARE(verdict(window), QStringLiteral("Сертифікат не знайдено"));
        SaveScreenshot(&window, QStringLiteral("CheckWindow-unknown"));
        testkit::click(window, "CloseNoButton");
    });
    QCOMPARE(answer, 0);
    QCOMPARE(request.Result, static_cast<int32_t>(VdCertificateNotFound));
    // After a failed search the request must not carry a certificate, so the caller has nothing to
    // release.
    QCOMPARE(request.Certificate, nullptr);
}

void CheckWindowTest::certificateFromLdapIsCheckedAndStored() {
    // With OCSP no longer first, the search asks the catalogue before the responder, and the
    // certificate comes from LDAP.
    writeParameters(false, serve_->port());
    std::array<uint8_t, 20> serial{};
    testca::serialOf(env_, testca::entityNamed(entities_, "accountant"), serial.data());
    char issuer[VD_ENGINE_NAME_SIZE] = {};
    env_.engine()->Ops->GetIssuerAndSerial(env_.engine(), env_.formats(), certificate("accountant"),
                                           issuer, nullptr, nullptr);
    GetOrCheckCertificateRequest request{};
    request.Issuer = issuer;
    request.SerialNumber = serial.data();
    // The empty step is not used: ShowOnSuccess is not set and the check succeeds, so no window
    // may appear.
    const int32_t answer = run(request, {}, false);
    QCOMPARE(answer, 1);
    QCOMPARE(request.Result, 0);
    QVERIFY(request.Certificate != nullptr);
    // A certificate found by the search passes to the caller, so the test takes charge of
    // releasing it.
    held_.push_back(static_cast<OstObject*>(request.Certificate));
    int stored = 0;
    for (const auto& item : fs::directory_iterator(storage_.path().toStdString())) {
        // The folder held no "Qv-" file before the search, so a count of 1 means the certificate
        // was stored once.
        stored += item.path().filename().string().rfind("Qv-", 0) == 0 ? 1 : 0;
    }
    QCOMPARE(stored, 1);
}

void CheckWindowTest::doubtfulCertificateTakenWithYes() {
    // The responder first, and unreachable; the chain with its CRLs is valid.
    writeParameters(true, testservers::closedPort());
    GetOrCheckCertificateRequest request{};
    request.Certificate = certificate("director");
    const int32_t answer = run(request, [this](QDialog& window) {
        QCOMPARE(verdict(window),
                 QStringLiteral("Статус сертифіката можливо визначений не вірно. Використати його?"));
        QCOMPARE(testkit::find<QPushButton>(window, "OKYesButton")->text(), QStringLiteral("Так"));
        QCOMPARE(testkit::find<QPushButton>(window, "CloseNoButton")->text(), QStringLiteral("Ні"));
        SaveScreenshot(&window, QStringLiteral("CheckWindow-doubtful"));
        testkit::click(window, "OKYesButton");
    });
    QCOMPARE(answer, 1);
    // The operator's yes turns the answer into 1, but Result keeps the OCSP failure. A caller can
    // so tell this from a full success, which gives 0.
    QCOMPARE(request.Result, static_cast<int32_t>(VdOcspRequestFailed));
}

// The callback returns a number that shows where it stopped: 0 when the list was not as expected,
// -1 when the windows were not, otherwise the picture now shown on the director's row.
void CheckWindowTest::listedCertificateCheckedFromTheList() {
    // As a storage window does inside its context call: the list of the users, "Перевірити"
    // on the director's row, the window, then the row's tick.
    fs::copy_file(pki::folder() + "/director.cer", storage_.path().toStdString() + "/director.cer");
    fs::copy_file(pki::folder() + "/expired.cer", storage_.path().toStdString() + "/expired.cer");
    const int32_t done = qvdlg::contextCall(&context_, true, []() -> int32_t {
        // The storage has to be open before FillCertificateList can read the users from it.
        if (!qvdlg::OpenFileStorage(true, qvdlg::check::StorageMode::boxes, nullptr)) {
            return 0;
        }
        CertificateListView list(false, nullptr);
        const auto& users = qvdlg::check::certificateKinds().at(qvdlg::check::kUsersKind);
        list.Fill(qvdlg::check::FillCertificateList(qvdlg::library().context, users.filter,
                                                    users.type, users.subtype, pki::now()));
        // The two files copied above must be the only users listed, sorted upwards by the first
        // column.
        if (list.rowCount() != 2 || list.SortColumn() != 0 || list.Descending()) {
            return 0;
        }
        // "Expired User" sorts before "Петренко": a second click on the owner turns it.
        list.ColumnClick(0);
        const int director = list.rowAt(0);
        // Before the check the row must carry the plain certificate picture; otherwise the final
        // comparison would not prove that the check changed it.
        if (!list.Descending() || list.RowOf(director)->picture != qvdlg::check::kRowCertificate) {
            return 0;
        }
        // CheckSelectedCertificate works on the list's selection, so exactly the director's row is
        // selected.
        list.selectOnly(director);
        testkit::ScopedRunner runner;
        runner->then([](QDialog& window) {
            QCOMPARE(testkit::find<QLabel>(window, "ResultLabel")->text(),
                     QStringLiteral("Сертифікат знайдено та перевірено"));
            SaveScreenshot(&window, QStringLiteral("CheckWindow-listed"));
            testkit::click(window, "CloseNoButton");
        });
        qvdlg::CheckSelectedCertificate(list, nullptr);
        return runner->allStepsUsed() && runner->unexpected().isEmpty()
                   ? list.RowOf(director)->picture
                   : -1;
    });
    QCOMPARE(done, static_cast<int32_t>(qvdlg::check::kRowChecked));
}

QTEST_MAIN(CheckWindowTest)
#include "CheckWindowTest.moc"

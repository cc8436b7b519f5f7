// The certificate and CRL windows and the typed choice through their exports, with the
// scripted runner and prompts, the test PKI's certificates and CRLs in a fresh storage
// folder and a fake connection to the CA: opening (missing folder, unreadable file), the
// opening kind and sort order, search, delete, the automatic pick and the ticked choice,
// and the web download with no, one and two web points.
#include "tests/dialogs/DialogsTestKit.h"
#include "tests/protection/PkiFolder.h"

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/check/CertificateListView.h"
#include "platform/qt/ScriptedPrompts.h"
#include "dialogs/storage/CRLsForm.h"
#include "dialogs/storage/CertificatesForm.h"
#include "dialogs/state/ProcessStateForm.h"
#include "outside/halvit/Halvit.h"
#include "protection/include/VdConnector.h"
#include "protection/include/VdEngineKeys.h"
#include "protection/storage/CertificateStore.h"
#include "protection/storage/CrlStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;
using testca::Bytes;

namespace {

// The CA's web server: an address maps to a file, or fails (absent or nullopt). Every blob
// handed out must come back.
struct FakeConnector : ConnectorBinding {
    // Only declared here: the table below casts to the complete struct, and the constructor needs
    // that table, so its body has to follow both.
    FakeConnector();
    std::map<std::string, std::optional<Bytes>> files;
    // Filled before the address is looked up, so failed downloads are recorded too and a test can
    // check which addresses were tried, not just which were served.
    std::vector<std::string> downloads;
    // These two counters run on over the whole test class: init() empties files and downloads but
    // leaves the counters alone. Comparing them with each other still works after several data
    // rows, while comparing either with a fixed number would not.
    int handedOut = 0;
    int returned = 0;
};

// The cast holds because this table is installed by FakeConnector's constructor alone. A plain
// ConnectorBinding given the same table would be read as a larger object than it is.
FakeConnector& connectorOf(ConnectorBinding* self) {
    return *static_cast<FakeConnector*>(self);
}

// The entries are matched to the fields of ConnectorBindingOps by position, so they must keep that
// order. Lambdas without captures turn into plain function pointers, which is why each one that
// needs state reaches it through self. The two entries that answer 0 with unnamed parameters are
// stubs.
const ConnectorBindingOps kConnectorOps = {
    [](ConnectorBinding*) -> int32_t { return 1; },
    [](ConnectorBinding*) {},
    [](ConnectorBinding* self, Blob* blob) {
        // A blob without data is not counted, and a released one is cleared, so releasing the same
        // blob twice neither frees twice nor pushes returned above handedOut.
        if (blob && blob->Data) {
            ++connectorOf(self).returned;
            std::free(blob->Data);
            *blob = Blob{};
        }
    },
    [](ConnectorBinding*, const Blob*, const char*, const char*, int32_t, Blob*) -> int32_t {
        return 0;
    },
    [](ConnectorBinding*, const Blob*, const char*, const char*, int32_t, int32_t, const char*,
       const char*, char*, const char*, Blob*) -> int32_t { return 0; },
    [](ConnectorBinding* self, const char* address, int32_t, const char*, const char*, char*,
       const char*, Blob* result, int32_t) -> int32_t {
        FakeConnector& c = connectorOf(self);
        c.downloads.emplace_back(address);
        auto it = c.files.find(address);
        // An address missing from the map and one mapped to nullopt both answer 0 and leave the
        // result blob untouched. The second form lets a data row name a point that is expected to
        // be tried and to fail.
        if (it == c.files.end() || !it->second) {
            return 0;
        }
        ++c.handedOut;
        result->Length = static_cast<int32_t>(it->second->size());
        // The caller gets its own copy, made with malloc because the release entry of this table
        // uses std::free. Changing one side means changing the other.
        result->Data = static_cast<uint8_t*>(std::malloc(it->second->size()));
        std::memcpy(result->Data, it->second->data(), it->second->size());
        return 1;
    },
};

// The base is an aggregate, so the table goes into its first field and the remaining fields are
// set to null.
FakeConnector::FakeConnector()
    : ConnectorBinding{&kConnectorOps, nullptr, nullptr, nullptr, nullptr, nullptr} {}

// The LDAP catalogue: Connect answers connectResult; the full and delta CRL searches answer
// their codes, with the bytes when the code is 0.
struct FakeLdap : HalvitInterface {
    FakeLdap();
    int32_t connectResult = 0;
    int32_t fullResult = 0;
    // With the defaults a connection succeeds, the full CRL is handed out and the delta search
    // answers 6, which the first row of ldapDownload_data expects to pass without a message.
    int32_t deltaResult = 6;
    Bytes full, delta;
    std::vector<std::string> asked; // "full:<issuer>" / "delta:<issuer>"
    // Unlike the web fake's counters, these start from zero in every ldapDownload row, because the
    // test assigns a new FakeLdap over the old one.
    int connects = 0, disconnects = 0, handedOut = 0, returned = 0;
};

FakeLdap& ldapOf(HalvitInterface* self) {
    return *static_cast<FakeLdap*>(self);
}

// Shared by the full and delta entries. The question is noted before the result is looked at, so a
// search that fails still appears in asked; the blob is filled and counted only for result 0, and
// for other codes it stays as the caller passed it.
int32_t handCrl(HalvitInterface* self, const char* kind, const char* issuer, int32_t result,
                const Bytes& bytes, Blob* out) {
    FakeLdap& l = ldapOf(self);
    l.asked.push_back(std::string(kind) + ":" + issuer);
    if (result == 0) {
        ++l.handedOut;
        out->Length = static_cast<int32_t>(bytes.size());
        out->Data = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(out->Data, bytes.data(), bytes.size());
    }
    return result;
}

// Matched by position to the fields of HalvitInterfaceOps, like the connector's table. The entries
// for full and delta CRLs differ only in the kind, result and bytes they pass to handCrl.
const HalvitInterfaceOps kLdapOps = {
    [](HalvitInterface*, PkiEngine*) -> int32_t { return 0; },
    [](HalvitInterface* self, const char*, int32_t, const char*, const char*) -> int32_t {
        // Refused connections count as well. ldapDownload compares connects with disconnects at
        // its end, so the dialog is expected to disconnect even after Connect answered an error.
        ++ldapOf(self).connects;
        return ldapOf(self).connectResult;
    },
    [](HalvitInterface* self) -> int32_t {
        ++ldapOf(self).disconnects;
        return 0;
    },
    [](HalvitInterface*, const char*, const char*, Blob*) -> int32_t { return 5; },
    [](HalvitInterface* self, const char* issuer, Blob* out) -> int32_t {
        return handCrl(self, "full", issuer, ldapOf(self).fullResult, ldapOf(self).full, out);
    },
    [](HalvitInterface* self, const char* issuer, Blob* out) -> int32_t {
        return handCrl(self, "delta", issuer, ldapOf(self).deltaResult, ldapOf(self).delta, out);
    },
    [](HalvitInterface* self, Blob* blob) -> int32_t {
        if (blob && blob->Data) {
            ++ldapOf(self).returned;
            std::free(blob->Data);
            *blob = Blob{};
        }
        return 0;
    },
    [](HalvitInterface*) -> int32_t { return 0; },
};

FakeLdap::FakeLdap() : HalvitInterface{&kLdapOps} {}

// Opened in binary mode so that the DER bytes come through unchanged. A file that cannot be opened
// gives empty Bytes and no error, so a misspelt name shows up only later, as an empty CRL.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The texts come in the order the prompts were shown. Tests compare the whole list, so an
// unexpected extra message fails them just as a missing one does.
QStringList texts(const prompts::ScriptedPrompts& prompts) {
    QStringList list;
    for (const auto& asked : prompts.asked()) {
        list << asked.text;
    }
    return list;
}

// A column's texts as the list shows them, from the top.
QStringList column(QTreeView* list, int c) {
    QStringList out;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        // The index here is a position on the screen, counted through the view's model. The list's
        // own text() and RowOf() take a row number instead, which rowAt() gives for a position;
        // after a sort the two can differ.
        out << list->model()->index(i, c).data().toString();
    }
    return out;
}

CertificateListView* certificateList(QDialog& window) {
    return testkit::find<CertificateListView>(window, "CListView");
}

// The certificates window reads the storages and fills its list on a thread of its own:
// its list once that is done.
CertificateListView* listedCertificates(QDialog& window) {
    auto* form = qobject_cast<TCertificatesForm*>(&window);
    // qWaitFor keeps the event loop turning, so the window can take over what its reading thread
    // delivers. On a wrong window type or after 10 s the failure is recorded with qFail, because
    // QVERIFY returns without a value and cannot stand in a function that returns one. The list is
    // still returned, so the calling step runs on.
    if (!form || !QTest::qWaitFor([form] { return !form->Reading(); }, 10000)) {
        QTest::qFail("the certificates window did not list the storage", __FILE__, __LINE__);
    }
    return certificateList(window);
}

// Shows another kind, as the operator's choice in the box does, and waits for its list.
void showKind(QDialog& window, int kind) {
    auto* kinds = testkit::find<QComboBox>(window, "ControlComboBoxEx");
    // Setting the index from code does not make QComboBox emit activated, which Qt keeps for a
    // choice by the user. The signal is therefore emitted by hand on the next line.
    kinds->setCurrentIndex(kind);
    emit kinds->activated(kind);
    listedCertificates(window);
}

// The row shown with that owner (-1 without one).
int rowOf(SortedListView* list, const QString& owner) {
    // The loop goes down the list as shown and returns the row number behind the position, not the
    // position itself. With two equal owners the upper one is taken.
    for (int i = 0; i < list->rowCount(); ++i) {
        if (list->text(list->rowAt(i), 0) == owner) {
            return list->rowAt(i);
        }
    }
    return -1;
}

void selectRow(SortedListView* list, const QString& owner) {
    list->clearSelection();
    list->selectOnly(rowOf(list, owner));
}

QString selectedOwner(SortedListView* list) {
    const QList<int> rows = list->selectedRows();
    // Anything but exactly one selected row gives an empty string, so comparing the result with an
    // owner also proves that nothing else is selected.
    return rows.size() == 1 ? list->text(rows.first(), 0) : QString();
}

// A tick as the operator's click on the box sets it.
void tick(QTreeView* list, int shownAt) {
    // The first argument of index() is a shown position, so tick(list, 2) marks the third line on
    // the screen whatever row lies behind it.
    list->model()->setData(list->model()->index(shownAt, 0), Qt::Checked, Qt::CheckStateRole);
}

void clickHeader(QTreeView* list, int c) {
    emit list->header()->sectionClicked(c);
}

const QString kNotAllRead = QStringLiteral("Не всі файли з сертифікатами були зчитані");

// A certificate storage whose reading waits until the test opens the gate (3 s at the
// most) and may then answer another result than its own: the certificates window is seen
// while the storage is read.
class GatedStore : public veldan::storage::CertificateStore {
public:
    // The store's usual table is copied and only Open is replaced, so find, remove and the rest
    // behave as in the real store. Ops then points at the member copy, which lives exactly as long
    // as the store does.
    GatedStore(PkiEngine* engine, OstrelInterface* formats)
        : CertificateStore(engine, formats), gatedOps_(veldan::storage::certificateStorageOps()) {
        gatedOps_.Open = [](CertificateStorage* s, const char* folder, int32_t autoRefresh,
                            int32_t deleteBadFiles) {
            auto* self = static_cast<GatedStore*>(s);
            {
                // The lock lives in its own block, so it is released before the real reading
                // starts. The predicate covers a gate opened before the wait begins, when
                // notify_all would find nobody waiting, and spurious wake-ups. After 3 s the
                // reading goes on regardless, so a test that fails before openGate() does not
                // hang.
                std::unique_lock<std::mutex> lock(self->gateLock_);
                self->gateOpened_.wait_for(lock, std::chrono::seconds(3),
                                           [self] { return self->gateOpen_; });
            }
            // Called through the shared table, not through s->Ops: that one points at this very
            // lambda and would call it again without end.
            const int32_t read =
                veldan::storage::certificateStorageOps().Open(s, folder, autoRefresh, deleteBadFiles);
            // Set once the real Open has returned. A test that sees it true right after the export
            // returned knows that the export did not leave the reading behind.
            self->readEnded = true;
            // The real reading takes place even when another answer is set; only the code given
            // back changes. An empty answer passes the store's own result through.
            return self->answer.value_or(read);
        };
        Ops = &gatedOps_;
    }

    void openGate() {
        {
            // The flag is changed under the same mutex the waiting side checks it with. Otherwise
            // the change could fall between its check and its sleep, and the reading would wait
            // out the full 3 s.
            std::lock_guard<std::mutex> lock(gateLock_);
            gateOpen_ = true;
        }
        gateOpened_.notify_all();
    }

    // Atomic because the reading sets it while the test looks at it from the window's step, and no
    // lock is held on either side.
    std::atomic<bool> readEnded{false};
    // Has no lock of its own: the test must set it before the export is called, that is before the
    // reading starts.
    std::optional<int32_t> answer;

private:
    CertificateStorageOps gatedOps_;
    std::mutex gateLock_;
    std::condition_variable gateOpened_;
    bool gateOpen_ = false;
};

// The process-state windows on the screen, by their texts.
QStringList processStates() {
    QStringList shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden windows that have not been destroyed yet are skipped, so an empty list means that
        // no progress window can be seen, not that none exists.
        if (auto* state = qobject_cast<TProcessStateForm*>(window); state && state->isVisible()) {
            shown << state->StateLabel->text();
        }
    }
    return shown;
}

} // namespace

// The test environment is opened once in initTestCase(), while the folder, stores, context and
// settings are made afresh by init(), which Qt Test runs before each test function and each data
// row. A test that needs another folder, store or client therefore changes it after init() and
// before it calls the export.
class StorageWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void missingFolderShowsNoWindow();
    void unreadableFileIsWarnedAndKept();
    void certificateWindowOpensOnUsersSortedByOwner();
    void certificateWindowShowsWhileTheStorageIsRead();
    void readingEndsWhateverTheWindowDoes_data();
    void readingEndsWhateverTheWindowDoes();
    void searchMatchesTheBeginningOfTheOwner();
    void deleteRemovesOnlyTheRowsRemoved();
    void checkShowsTheSelectedRowsCertificate();
    void automaticPickTakesTheOnlyCertificate();
    void tickedChoiceNeedsATickAndHoldsNoEmptyHolders();
    void cancelledChoiceLeavesTheResult();
    void freeSkipsEmptyHolders();
    void crlWindowListsAndDownloads_data();
    void crlWindowListsAndDownloads();
    void serverFromCertificateReadsTheUnsavedFolder();
    void ldapDownload_data();
    void ldapDownload();

private:
    void writeStorageSection(const std::string& folder, bool checkCrls = true);
    OstObject* decode(const Bytes& der);
    GatedStore& gateTheStorage();
    Bytes withPoints(const std::string& name, uint8_t serial, const std::vector<std::string>& points);

    QTemporaryDir config_;
    QTemporaryDir storage_;
    std::string folder_;
    testca::Environment env_;
    std::vector<testca::Entity> entities_;
    // crls_ is built with a raw pointer to this store. Declared after it, crls_ is destroyed
    // first; every explicit reset in this class keeps the same order. Both stores use the engine
    // of env_, which is declared earlier and so outlives them.
    std::unique_ptr<veldan::storage::CertificateStore> certificates_;
    std::unique_ptr<veldan::storage::CrlStore> crls_;
    FakeConnector connector_;
    FakeLdap ldap_;
    // Holds plain pointers to the members above and owns none of them. Whenever a store is
    // replaced, its pointer here has to be set again, as gateTheStorage() does.
    DialogsContext context_{};
};

void StorageWindowsTest::initTestCase() {
    // Set before the dialogs are initialized and before the first settings section is written.
    qputenv("TARNEYA_CONFIG_DIR", config_.path().toUtf8());
    const std::string pki = pki::folder();
    // When a check in initTestCase() fails, Qt Test runs none of the test functions, so they can
    // rely on the PKI folder and the opened environment.
    QVERIFY2(!pki.empty(), "testca did not make the test PKI");
    std::string error;
    QVERIFY2(env_.open(PROJECT_BIN_DIR, 23, error), error.c_str());
    entities_ = testca::readPki(env_, pki, {"intermediate-ca"}, pki::settings());
    qvdlg::resetForTests();
    DialogsInitRecord init{};
    init.Flags = 1;
    QCOMPARE(QvdlgInitialize(&init), 1);
}

void StorageWindowsTest::cleanupTestCase() {
    crls_.reset();
    certificates_.reset();
}

void StorageWindowsTest::init() {
    // The stores from the previous test go first, before their folder is deleted and filled again.
    crls_.reset();
    certificates_.reset();
    folder_ = storage_.path().toStdString() + "/storage";
    // Tests leave files behind, such as broken.cer, reissued.cer or downloaded CRLs. Removing the
    // whole folder keeps them out of the next test's counts.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The row counts in the tests follow from this list: 3 users (director, accountant, expired),
    // 2 CAs and 1 time-stamp server make the 6 rows that cancelledChoiceLeavesTheResult expects
    // without a filter. The two CRLs likewise give "1 + saved" once a test has removed one of
    // them. Adding a file here changes those numbers.
    for (const char* name : {"root-ca.cer", "intermediate-ca.cer", "tsp.cer", "director.cer",
                             "accountant.cer", "expired.cer", "root-ca-full.crl",
                             "intermediate-ca-full.crl"}) {
        fs::copy_file(pki::folder() + "/" + name, folder_ + "/" + name);
    }
    certificates_ = std::make_unique<veldan::storage::CertificateStore>(env_.engine(), env_.formats());
    crls_ = std::make_unique<veldan::storage::CrlStore>(env_.engine(), env_.formats(), certificates_.get());
    // Starts from a zeroed context, so StorageOpened is 0 and Ldap is null until a test says
    // otherwise. The checks of StorageOpened after an export depend on this.
    context_ = DialogsContext{};
    context_.Engine = env_.engine();
    context_.Formats = env_.formats();
    context_.Certificates = certificates_.get();
    context_.Crls = crls_.get();
    context_.Connector = &connector_;
    connector_.files.clear();
    connector_.downloads.clear();
    writeStorageSection(folder_);
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, QV_DEFAULT_REGISTRY_PATH);
    QVERIFY(registry.WriteSection(Qv_PROXY_SERVER_PARAMETERS{}));
}

void StorageWindowsTest::writeStorageSection(const std::string& folder, bool checkCrls) {
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, QV_DEFAULT_REGISTRY_PATH);
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = folder;
    storage.CheckCRLsFlag = checkCrls;
    storage.CheckedStateExpirationPeriod = "600";
    // A failing QVERIFY leaves only this helper. The failure is recorded, but the calling test
    // goes on with whatever section was stored before.
    QVERIFY(registry.WriteSection(storage));
}

GatedStore& StorageWindowsTest::gateTheStorage() {
    // The CRL store goes before the certificate store it was built on, which the assignment to
    // certificates_ below destroys. Both are then built anew and the context is pointed at them.
    crls_.reset();
    auto gated = std::make_unique<GatedStore>(env_.engine(), env_.formats());
    // The reference is taken before the unique_ptr is moved. The move passes on ownership but not
    // the object's address, so the reference stays good until certificates_ is reset.
    GatedStore& store = *gated;
    certificates_ = std::move(gated);
    crls_ = std::make_unique<veldan::storage::CrlStore>(env_.engine(), env_.formats(), certificates_.get());
    context_.Certificates = certificates_.get();
    context_.Crls = crls_.get();
    return store;
}

OstObject* StorageWindowsTest::decode(const Bytes& der) {
    // The blob borrows der's bytes for the length of the call; the cast is there because Blob
    // holds a non-const pointer. The decoded object belongs to the caller, who must release it, as
    // withPoints() does with the CA certificate.
    Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    OstObject* cert = nullptr;
    env_.engine()->Ops->DecodeCertificate(env_.engine(), env_.formats(), &blob, &cert);
    return cert;
}

// The entity's certificate issued again by the intermediate CA with these CRL points.
Bytes StorageWindowsTest::withPoints(const std::string& name, uint8_t serial,
                                     const std::vector<std::string>& points) {
    PkiEngine* e = env_.engine();
    PkiIssueOptions o{};
    // The last two bytes of the serial number are set, so serial 0x10 gives a number ending in
    // 7A10. crlWindowListsAndDownloads finds the reissued certificate by that ending in the list's
    // third column.
    o.serial[18] = 0x7A;
    o.serial[19] = serial;
    // Valid from 1 January 2024 to 31 December 2049.
    o.notBefore = SystemTime{2024, 1, 0, 1, 0, 0, 0, 0};
    o.notAfter = SystemTime{2049, 12, 0, 31, 0, 0, 0, 0};
    o.pathLength = -1;
    o.keyUsage = -1;
    std::string list;
    for (const std::string& p : points) {
        // Each point is closed by a zero character and the list by one more: two points "a" and
        // "b" become a, 0, b, 0, 0. The zero has to be appended as a char, since appending the
        // literal "\0" would add nothing.
        list += p + '\0';
    }
    list += '\0';
    // Points into list, so list must stay alive and unchanged until the certificate has been
    // reissued.
    o.crlPoints = list.c_str();
    const testca::Entity& ca = testca::entityNamed(entities_, "intermediate-ca");
    const Bytes& subject = testca::entityNamed(entities_, name).certificate;
    Blob der{static_cast<int32_t>(subject.size()), const_cast<uint8_t*>(subject.data())};
    OstObject* caCert = decode(ca.certificate);
    Blob out{};
    const int32_t made = PkiOps_ReissueCertificate(e)(e, env_.formats(), &der, caCert,
                                                      env_.signer(*ca.signatureKey), &o, &out);
    // Released before the result is looked at, so the failing path gives the CA certificate back
    // too.
    caCert->ops->Release(caCert);
    if (made != 1) {
        // Empty bytes stand for failure here; the caller checks for them before it writes the
        // file.
        return {};
    }
    // Copied out first, because the blob's memory belongs to the engine and is given back on the
    // next line.
    Bytes bytes(out.Data, out.Data + out.Length);
    e->Ops->FreeBlob(e, &out);
    return bytes;
}

void StorageWindowsTest::missingFolderShowsNoWindow() {
    const std::string missing = folder_ + "/not-there";
    // Overwrites the section init() has just written, so the dialog finds a folder that does not
    // exist while the real one still stands beside it.
    writeStorageSection(missing);
    testkit::ScopedRunner runner;
    prompts::ScopedScriptedPrompts prompts;
    prompts->answerButton(prompts::IdOk);
    QCOMPARE(QvdlgShowCertificatesDialog(&context_, nullptr), 0);
    QVERIFY(runner->shown().isEmpty());
    QCOMPARE(texts(prompts.get()),
             QStringList{QStringLiteral("Каталог з сертифікатами та СВС не існує або немає доступу до нього")});
    QVERIFY(!fs::exists(missing)); // opening never makes the folder
    QCOMPARE(context_.StorageOpened, 0);
}

void StorageWindowsTest::unreadableFileIsWarnedAndKept() {
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the storage is read.
    std::ofstream(folder_ + "/broken.cer") << "not a certificate";
    testkit::ScopedRunner runner;
    runner->then([](QDialog& window) { QCOMPARE(window.objectName(), QStringLiteral("TCertificatesForm")); });
    prompts::ScopedScriptedPrompts prompts;
    prompts->answerButton(prompts::IdOk);
    QCOMPARE(QvdlgShowCertificatesDialog(&context_, nullptr), 0); // closed otherwise than with OK
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(texts(prompts.get()), QStringList{kNotAllRead});
    QVERIFY(fs::exists(folder_ + "/broken.cer")); // the operator's folder is never changed
    QCOMPARE(context_.StorageOpened, 1);          // copied back: later dialogs find it open
}

void StorageWindowsTest::certificateWindowOpensOnUsersSortedByOwner() {
    testkit::ScopedRunner runner;
    runner->then([](QDialog& window) {
        auto* kinds = testkit::find<QComboBox>(window, "ControlComboBoxEx");
        QCOMPARE(kinds->currentText(), QStringLiteral("Користувачів ЦСК"));
        CertificateListView* list = listedCertificates(window);
        QStringList owners = column(list, 0);
        QCOMPARE(owners.size(), 3); // director, accountant, expired: no CA, no server
        QStringList sorted = owners;
        // The expected order uses localeAwareCompare, so the test agrees with the list in any
        // locale. A plain comparison of QStrings goes by code units and could order the same names
        // differently.
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
        QCOMPARE(owners, sorted);
        QCOMPARE(column(list, 1), QStringList(3, QStringLiteral("Test Intermediate CA")));
        QVERIFY(!testkit::find<QPushButton>(window, "DeleteButton")->isEnabled());
        testkit::screenshot(window, QStringLiteral("dialogs-storage-certificates"));
        // The list opens sorted by this column, so the first click on it already turns the order
        // round.
        clickHeader(list, 0); // the sort column again: descending
        std::reverse(sorted.begin(), sorted.end());
        QCOMPARE(column(list, 0), sorted);
        clickHeader(list, 2); // another column: ascending by it
        QStringList serials = column(list, 2);
        QVERIFY(std::is_sorted(serials.begin(), serials.end(), [](const QString& a, const QString& b) {
            return QString::localeAwareCompare(a, b) < 0;
        }));
        showKind(window, 1);
        QCOMPARE(column(list, 0), (QStringList{QStringLiteral("Test Intermediate CA"),
                                               QStringLiteral("Test Root CA")}));
        showKind(window, 5);
        QCOMPARE(column(list, 0), QStringList{QStringLiteral("Test Time-Stamp Server")});
        testkit::click(window, "OKButton");
    });
    QCOMPARE(QvdlgShowCertificatesDialog(&context_, nullptr), 1);
    QVERIFY(runner->allStepsUsed());
}

void StorageWindowsTest::certificateWindowShowsWhileTheStorageIsRead() {
    // The gated store must be in the context before the export is called. From the start of the
    // reading the step has 3 s for its checks of the waiting window; after that the gate gives way
    // by itself.
    GatedStore& storage = gateTheStorage();
    testkit::ScopedRunner runner;
    runner->then([&storage](QDialog& window) {
        QVERIFY(!storage.readEnded); // on the screen before the storage is read
        auto* form = qobject_cast<TCertificatesForm*>(&window);
        QVERIFY(form && form->Reading());
        QCOMPARE(processStates(), QStringList{QStringLiteral("Зчитування файлів з сертифікатами та СВС...")});
        auto* kinds = testkit::find<QComboBox>(window, "ControlComboBoxEx");
        QVERIFY(!kinds->isEnabled());
        QVERIFY(!certificateList(window)->isEnabled());
        QVERIFY(!testkit::find<QPushButton>(window, "CheckButton")->isEnabled());
        // OK stays usable during the reading, unlike the kind box, the list and the check button.
        // The "closed while read" rows below rely on it.
        QVERIFY(testkit::find<QPushButton>(window, "OKButton")->isEnabled());
        storage.openGate();
        QCOMPARE(column(listedCertificates(window), 0).size(), 3);
        QVERIFY(kinds->isEnabled());
        QVERIFY(processStates().isEmpty());
        testkit::click(window, "OKButton");
    });
    QCOMPARE(QvdlgShowCertificatesDialog(&context_, nullptr), 1);
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(context_.StorageOpened, 1);
}

// The window closed while the storage is read, or the reading failing under the open
// window: either way the reading ends before the export returns, what it came to is told
// and the storages are marked open only when they opened.
void StorageWindowsTest::readingEndsWhateverTheWindowDoes_data() {
    QTest::addColumn<bool>("closeEarly");
    QTest::addColumn<bool>("unreadableFile");
    // Only values from 0 up are handed to the store as its answer, so a code to be forced must not
    // be negative.
    QTest::addColumn<int>("answer"); // -1: the storage's own
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("opened");
    QTest::newRow("closed while read") << true << false << -1 << QStringList() << 1 << 1;
    QTest::newRow("closed while read, a file unreadable")
        << true << true << -1 << QStringList{kNotAllRead} << 1 << 1;
    // The folder itself is sound in this row: the real reading runs and its result is replaced.
    // The window then closes by itself, which gives result 0 and leaves StorageOpened at 0.
    QTest::newRow("the reading fails") << false << false << VD_STORAGE_FAILURE
                                       << QStringList{QStringLiteral("Виникла помилка при зчитуванні файлів з сертифікатами")}
                                       << 0 << 0;
}

void StorageWindowsTest::readingEndsWhateverTheWindowDoes() {
    QFETCH(bool, closeEarly);
    QFETCH(bool, unreadableFile);
    QFETCH(int, answer);
    if (unreadableFile) {
        std::ofstream(folder_ + "/broken.cer") << "not a certificate";
    }
    GatedStore& storage = gateTheStorage();
    if (answer >= 0) {
        storage.answer = answer;
    }
    testkit::ScopedRunner runner;
    prompts::ScopedScriptedPrompts prompts;
    prompts->answerButton(prompts::IdOk);
    runner->then([&storage, closeEarly](QDialog& window) {
        if (closeEarly) {
            testkit::click(window, "OKButton");
            QVERIFY(!window.isVisible());
            // Opened only after the window has gone, so the reading is certain to end later than
            // the window. The export still has to wait for it, which the check of readEnded right
            // after the call proves.
            storage.openGate();
            return;
        }
        storage.openGate();
        // Storages that cannot be read close the window.
        QVERIFY(QTest::qWaitFor([&window] { return !window.isVisible(); }, 10000));
        QVERIFY(processStates().isEmpty());
    });
    QFETCH(int, result);
    QCOMPARE(QvdlgShowCertificatesDialog(&context_, nullptr), result);
    QVERIFY(runner->allStepsUsed());
    QVERIFY(storage.readEnded);
    QVERIFY(processStates().isEmpty());
    QFETCH(QStringList, told);
    QCOMPARE(texts(prompts.get()), told);
    QFETCH(int, opened);
    QCOMPARE(context_.StorageOpened, opened);
}

void StorageWindowsTest::searchMatchesTheBeginningOfTheOwner() {
    testkit::ScopedRunner runner;
    runner->then([](QDialog& window) {
        listedCertificates(window);
        // Kind 0 brings CAs, users and servers into one list. The search needs that, as it moves
        // from a CA to the time-stamp server.
        showKind(window, 0);
        CertificateListView* list = certificateList(window);
        selectRow(list, QStringLiteral("Test Root CA"));
        testkit::type(window, "SearchEdit", QStringLiteral("Intermediate")); // not a beginning
        QCOMPARE(selectedOwner(list), QStringLiteral("Test Root CA"));
        // Of the owners shown, "test t" begins "Test Time-Stamp Server", while "Test Root CA" and
        // "Test Intermediate CA" already differ at the sixth character. The earlier search for
        // "Intermediate" occurs inside a name but begins none, so the selection stayed where it
        // was.
        testkit::type(window, "SearchEdit", QStringLiteral("test t")); // any case
        QCOMPARE(selectedOwner(list), QStringLiteral("Test Time-Stamp Server"));
        QVERIFY(testkit::find<QPushButton>(window, "DeleteButton")->isEnabled());
    });
    QvdlgShowCertificatesDialog(&context_, nullptr);
    QVERIFY(runner->allStepsUsed());
}

void StorageWindowsTest::checkShowsTheSelectedRowsCertificate() {
    testkit::ScopedRunner runner;
    QString result;
    runner->then([](QDialog& window) {
        CertificateListView* list = listedCertificates(window);
        selectRow(list, QStringLiteral("Expired User"));
        // This click opens the check window, which is served by the second step. The lines after
        // it look at the list once that window has been closed again.
        testkit::click(window, "CheckButton");
        // The row keeps its picture: the certificate is outside its validity.
        const qvdlg::check::CertificateRow* row = list->RowOf(list->currentRow());
        QVERIFY(row);
        QCOMPARE(row->owner, QStringLiteral("Expired User"));
        QCOMPARE(row->picture, static_cast<int>(qvdlg::check::kRowExpired));
    });
    runner->then([&result](QDialog& check) {
        result = testkit::find<QLabel>(check, "ResultLabel")->text();
        testkit::click(check, "CloseNoButton");
    });
    QvdlgShowCertificatesDialog(&context_, nullptr);
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(runner->shown(), (QStringList{QStringLiteral("TCertificatesForm"),
                                           QStringLiteral("TGetOrCheckCertificateForm")}));
    QVERIFY(!result.isEmpty());
}

void StorageWindowsTest::deleteRemovesOnlyTheRowsRemoved() {
    testkit::ScopedRunner runner;
    prompts::ScopedScriptedPrompts prompts;
    // Answers are used in the order they are queued: Yes for the question whether to delete, then
    // OK for the error about the certificate that cannot be found.
    prompts->answerButton(prompts::IdYes);
    prompts->answerButton(prompts::IdOk);
    runner->then([this](QDialog& window) {
        CertificateListView* list = listedCertificates(window);
        list->selectAll();
        // One of the three leaves the storage behind the window's back: its row stays.
        int gone = -1;
        // Ends with the last shown row whose owner does not contain "Test". If there were none,
        // gone would stay -1 and there would be no row to take out.
        for (int i = 0; i < list->rowCount(); ++i) {
            gone = list->text(list->rowAt(i), 0).contains(QStringLiteral("Test")) ? gone
                                                                                  : list->rowAt(i);
        }
        const qvdlg::check::CertificateRow* key = list->RowOf(gone);
        QVERIFY(key);
        StorageNode node = nullptr;
        // The certificate is looked up by issuer and serial number and removed through the store
        // directly. The window is not told, so its list still shows a row that the storage no
        // longer has.
        QCOMPARE(certificates_->Ops->FindByIssuerAndSerial(certificates_.get(), key->issuer.c_str(),
                                                           key->serialNumber.data(), &node),
                 VD_STORAGE_OK);
        QCOMPARE(certificates_->Ops->Remove(certificates_.get(), node), VD_STORAGE_OK);
        const QString goneOwner = list->text(gone, 0);
        testkit::click(window, "DeleteButton");
        QCOMPARE(column(list, 0), QStringList{goneOwner});
        clickHeader(list, 1); // a sort brings no removed row back
        QCOMPARE(column(list, 0), QStringList{goneOwner});
    });
    QvdlgShowCertificatesDialog(&context_, nullptr);
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(texts(prompts.get()), (QStringList{QStringLiteral("Видалити сертифікат(и)?"),
                                                QStringLiteral("Виникла помилка про пошуку сертифіката")}));
    // All three files are gone, two through the button and one through the direct removal above.
    // The time-stamp server's file stays, since its row was not in the list when everything was
    // selected.
    for (const char* name : {"director.cer", "accountant.cer", "expired.cer"}) {
        QVERIFY2(!fs::exists(folder_ + "/" + name), name);
    }
    QVERIFY(fs::exists(folder_ + "/tsp.cer"));
}

void StorageWindowsTest::automaticPickTakesTheOnlyCertificate() {
    TypedCertificatesRequest request{};
    request.Flag = 1;
    request.Kind = 2;
    request.SubKind = 2;
    std::strcpy(request.Title, "TSP");
    request.SingleChoice = 1;
    request.AutoPick = 1;
    TypedCertificates result{};
    testkit::ScopedRunner runner;
    QCOMPARE(QvdlgGetTypedCertificatesDialog(&context_, &request, &result, nullptr), 1);
    QVERIFY(runner->shown().isEmpty());
    QCOMPARE(result.Count, 1);
    QVERIFY(result.Items && result.Items[0]);
    // Each item is a holder, a piece of memory with one certificate pointer inside, so the
    // certificate is reached by two steps.
    OstObject* chosen = *static_cast<OstObject**>(result.Items[0]);
    QVERIFY(chosen);
    char subject[VD_ENGINE_NAME_SIZE] = {};
    QVERIFY(env_.engine()->Ops->GetSubjectInfo(env_.engine(), env_.formats(), chosen, subject, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr));
    QVERIFY(QByteArray(subject).contains("Time-Stamp"));
    // Freeing also clears Count and Items, which lets the same result be passed to the second call
    // below.
    QvdlgFreeTypedCertificates(&context_, &result);
    QCOMPARE(result.Count, 0);
    QVERIFY(!result.Items);

    // With check boxes there is no automatic pick: the window is shown.
    request.SingleChoice = 0;
    // Queued only after the automatic pick, so the step is there for the second call alone. The
    // same single certificate matches, but without SingleChoice it has to be ticked in a window.
    runner->then([](QDialog& window) {
        QCOMPARE(certificateList(window)->rowCount(), 1);
        testkit::click(window, "CancelButton");
    });
    QCOMPARE(QvdlgGetTypedCertificatesDialog(&context_, &request, &result, nullptr), 0);
    QVERIFY(runner->allStepsUsed());
}

void StorageWindowsTest::tickedChoiceNeedsATickAndHoldsNoEmptyHolders() {
    TypedCertificatesRequest request{};
    request.Flag = 1;
    request.Kind = 4;
    std::strcpy(request.Title, "Users");
    TypedCertificates result{};
    testkit::ScopedRunner runner;
    prompts::ScopedScriptedPrompts prompts;
    prompts->answerButton(prompts::IdOk);
    runner->then([](QDialog& window) {
        // The step keeps running on the same open window after the refusal, so one step covers
        // both the message and the successful choice.
        testkit::click(window, "OKButton"); // nothing ticked: told, the window stays
        QVERIFY(window.result() != QDialog::Accepted);
        CertificateListView* list = certificateList(window);
        QCOMPARE(list->rowCount(), 3);
        tick(list, 0);
        tick(list, 2);
        // The ticks stay with their rows through a sort.
        auto ticked = [list] {
            QStringList owners;
            for (int i = 0; i < list->model()->rowCount(); ++i) {
                const QModelIndex shown = list->model()->index(i, 0);
                if (shown.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
                    owners << shown.data().toString();
                }
            }
            // Sorted by name because the header click changes the order on the screen; what must
            // stay equal is the set of ticked owners, not their positions.
            owners.sort();
            return owners;
        };
        const QStringList before = ticked();
        clickHeader(list, 0);
        QCOMPARE(ticked(), before);
        testkit::screenshot(window, QStringLiteral("dialogs-storage-typed-choice"));
        testkit::click(window, "OKButton");
    });
    QCOMPARE(QvdlgGetTypedCertificatesDialog(&context_, &request, &result, nullptr), 1);
    QCOMPARE(texts(prompts.get()), QStringList{QStringLiteral("Сертифікати не вибрані")});
    // Two of the three rows were ticked. The result counts the ticked ones and holds no gap for
    // the third.
    QCOMPARE(result.Count, 2);
    for (int i = 0; i < result.Count; ++i) {
        QVERIFY(result.Items[i] && *static_cast<OstObject**>(result.Items[i]));
    }
    QvdlgFreeTypedCertificates(&context_, &result);
}

void StorageWindowsTest::cancelledChoiceLeavesTheResult() {
    TypedCertificatesRequest request{};
    request.SingleChoice = 1;
    // The values 7 and this are marks that a real choice would not produce, so a changed field
    // shows at once. They are not memory of the engine and must not be passed to
    // QvdlgFreeTypedCertificates.
    TypedCertificates result{7, reinterpret_cast<void**>(this)};
    testkit::ScopedRunner runner;
    runner->then([](QDialog& window) {
        QCOMPARE(certificateList(window)->rowCount(), 6); // no filter: every one
        testkit::click(window, "CancelButton");
    });
    QCOMPARE(QvdlgGetTypedCertificatesDialog(&context_, &request, &result, nullptr), 0);
    QCOMPARE(result.Count, 7);
    QCOMPARE(result.Items, reinterpret_cast<void**>(this));
    // Without a request or a result nothing is shown.
    QCOMPARE(QvdlgGetTypedCertificatesDialog(&context_, nullptr, &result, nullptr), 0);
    QCOMPARE(QvdlgGetTypedCertificatesDialog(&context_, &request, nullptr, nullptr), 0);
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(runner->shown().size(), 1);
}

void StorageWindowsTest::freeSkipsEmptyHolders() {
    PkiEngine* e = env_.engine();
    // The array and the holders are allocated by the engine that the context carries. The three
    // entries cover a missing holder, a holder with a certificate and a holder with nothing in it.
    auto** items = static_cast<void**>(e->Ops->AllocatePages(e, 3 * sizeof(void*)));
    items[0] = nullptr;
    items[1] = e->Ops->AllocatePages(e, sizeof(void*));
    *static_cast<OstObject**>(items[1]) = decode(testca::entityNamed(entities_, "director").certificate);
    items[2] = e->Ops->AllocatePages(e, sizeof(void*));
    *static_cast<OstObject**>(items[2]) = nullptr;
    TypedCertificates result{3, items};
    QvdlgFreeTypedCertificates(&context_, &result);
    QCOMPARE(result.Count, 0);
    TypedCertificates none{2, nullptr};
    QvdlgFreeTypedCertificates(&context_, &none); // no items: nothing to free
    QvdlgFreeTypedCertificates(&context_, nullptr);
}

void StorageWindowsTest::crlWindowListsAndDownloads_data() {
    QTest::addColumn<QStringList>("points");
    QTest::addColumn<QStringList>("served");   // the file each point serves ("" fails)
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("saved");
    const QString full = QStringLiteral("intermediate-ca-full.crl");
    const QString delta = QStringLiteral("intermediate-ca-delta.crl");
    const QString noWeb = QStringLiteral("У сертифікаті не знайдено точок доступу до СВС за протоколом HTTP");
    const QString failed = QStringLiteral("Виникла помилка при завантаженні СВС з web-серверу");
    // Both addresses would serve a good CRL if asked. A dialog that fetched them would therefore
    // leave extra files and a recorded address that does not begin with http.
    QTest::newRow("no web point")
        << QStringList{"ftp://a.test/a.crl", "ldap://b.test/cn=CA"} << QStringList{full, full}
        << QStringList{noWeb} << QStringList{};
    QTest::newRow("one point")
        << QStringList{"http://a.test/crl/one.crl"} << QStringList{full} << QStringList{}
        << QStringList{"one.crl"};
    QTest::newRow("two points, both saved")
        << QStringList{"http://a.test/crl/first.crl", "https://b.test/crl/second.crl"}
        << QStringList{full, delta} << QStringList{} << QStringList{"first.crl", "second.crl"};
    // One saved CRL is enough: the failed point is passed over without a message. The error in the
    // next row appears once, and only because both points failed.
    QTest::newRow("first fails, second saved")
        << QStringList{"http://a.test/crl/first.crl", "http://b.test/crl/second.crl"}
        << QStringList{"", full} << QStringList{} << QStringList{"second.crl"};
    QTest::newRow("both fail")
        << QStringList{"http://a.test/crl/first.crl", "http://b.test/crl/second.crl"}
        << QStringList{"", ""} << QStringList{failed} << QStringList{};
    // The download itself succeeds, but the chosen certificate was issued by the intermediate CA
    // and the CRL served is the root's, so it is refused and not written.
    QTest::newRow("another CA's CRL is not kept")
        << QStringList{"http://a.test/crl/root.crl"} << QStringList{"root-ca-full.crl"}
        << QStringList{QStringLiteral("Завантажений СВС не належить ЦСК сертифіката або його ЕЦП не вірний")}
        << QStringList{};
    QTest::newRow("only the web points are fetched")
        << QStringList{"file:///etc/passwd", "http://b.test/crl/second.crl"} << QStringList{full, full}
        << QStringList{} << QStringList{"second.crl"};
}

void StorageWindowsTest::crlWindowListsAndDownloads() {
    QFETCH(QStringList, points);
    QFETCH(QStringList, served);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, saved);
    // Leaves the root's CRL as the only one, so the list starts with one row and grows by exactly
    // the CRLs that were saved.
    fs::remove(folder_ + "/intermediate-ca-full.crl");
    std::vector<std::string> list;
    for (int i = 0; i < points.size(); ++i) {
        list.push_back(points[i].toStdString());
        // points and served are paired by index. An empty name becomes nullopt, an address that
        // fails; any other is read from the PKI folder.
        connector_.files[list.back()] =
            served[i].isEmpty() ? std::nullopt
                                : std::optional<Bytes>(readFile(pki::folder() + "/" + served[i].toStdString()));
    }
    const Bytes reissued = withPoints("accountant", 0x10, list);
    QVERIFY(!reissued.empty());
    // The reissued certificate takes the place of the original, so the accountant is in the folder
    // once, with the points of this row. Both changes are made before the export reads the
    // storage.
    fs::remove(folder_ + "/accountant.cer");
    std::ofstream(folder_ + "/reissued.cer", std::ios::binary)
        .write(reinterpret_cast<const char*>(reissued.data()), static_cast<std::streamsize>(reissued.size()));
    testkit::ScopedRunner runner;
    prompts::ScopedScriptedPrompts prompts;
    for (int i = 0; i < messages.size(); ++i) {
        prompts->answerButton(prompts::IdOk);
    }
    QStringList before;
    QStringList after;
    runner->then([&](QDialog& window) {
        auto* crls = testkit::find<SortedListView>(window, "CRLListView");
        before = column(crls, 0);
        // init() left the context without an LDAP client. isVisibleTo asks about the button's own
        // state, whether or not the window itself is on the screen.
        QVERIFY(!testkit::find<QPushButton>(window, "LdapDownloadButton")->isVisibleTo(&window));
        testkit::screenshot(window, QStringLiteral("dialogs-storage-crls"));
        // Opens the choice of a certificate, served by the second step, so the column read
        // afterwards already includes what was downloaded.
        testkit::click(window, "WebDownloadButton");
        after = column(crls, 0);
        testkit::click(window, "OKButton");
    });
    runner->then([](QDialog& choice) { // the certificate whose CRLs are fetched
        CertificateListView* list = certificateList(choice);
        for (int i = 0; i < list->rowCount(); ++i) {
            if (list->text(list->rowAt(i), 2).endsWith(QStringLiteral("7A10"))) {
                list->selectOnly(list->rowAt(i));
            }
        }
        testkit::click(choice, "OKButton");
    });
    QCOMPARE(QvdlgShowCRLsDialog(&context_, nullptr), 1);
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(texts(prompts.get()), messages);
    QCOMPARE(before, QStringList{QStringLiteral("Test Root CA")});
    QCOMPARE(after.size(), 1 + saved.size());
    for (const QString& name : saved) {
        QVERIFY2(fs::exists(folder_ + "/" + name.toStdString()), qPrintable(name));
    }
    size_t crlFiles = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        // The comparison counts as 1 or 0, so this adds up the CRL files. The total catches a
        // refused CRL that was written under a name the row does not list.
        crlFiles += entry.path().extension() == ".crl";
    }
    QCOMPARE(crlFiles, static_cast<size_t>(1 + saved.size()));
    for (const std::string& url : connector_.downloads) {
        // rfind with position 0 can match only at the start, so this tests a prefix. It accepts
        // https addresses too, while ftp, ldap and file addresses fail.
        QVERIFY2(url.rfind("http", 0) == 0, url.c_str());
    }
    QCOMPARE(connector_.handedOut, connector_.returned);
}

// The work-parameters dialog's from-certificate step: the saved folder is missing, the
// page names the storage folder; the choice lists its certificates and nothing is written.
void StorageWindowsTest::serverFromCertificateReadsTheUnsavedFolder() {
    const std::string missing = folder_ + "/not-there";
    writeStorageSection(missing);
    testkit::ScopedRunner runner;
    prompts::ScopedScriptedPrompts prompts;
    prompts->answerButton(prompts::IdNo); // the close question
    int choices = 0;
    runner->then([&](QDialog& window) {
        QCOMPARE(window.objectName(), QStringLiteral("TSWorkParametersForm"));
        testkit::type(window, "CCRLsEdit", QString::fromStdString(folder_));
        // One TSP certificate: taken without a window.
        testkit::find<QCheckBox>(window, "GetTSCheckBox")->click();
        QCOMPARE(qvdlg::library().context.StorageOpened, 0); // read for the choice only
        testkit::find<QCheckBox>(window, "UseLDAPServerCheckBox")->click();
        // The first window shown is the parameters dialog itself, hence the minus 1. The count is
        // 1 because the LDAP box opened a choice, while the time-stamp certificate was picked
        // without one.
        choices = runner->shown().size() - 1;
        testkit::click(window, "CancelButton");
    });
    runner->then([](QDialog& choice) { // the two CA certificates of the unsaved folder
        QCOMPARE(certificateList(choice)->rowCount(), 2);
        testkit::click(choice, "CancelButton");
    });
    QCOMPARE(QvdlgShowWorkParametersDialog(&context_, nullptr), 0);
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(choices, 1);
    QCOMPARE(runner->shown(), (QStringList{QStringLiteral("TSWorkParametersForm"),
                                           QStringLiteral("TTypedCertificatesForm")}));
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, QV_DEFAULT_REGISTRY_PATH);
    Qv_FILE_STORAGE_PARAMETERS stored;
    QVERIFY(registry.ReadSection(&stored));
    // The folder typed on the page served the choice but was not saved: after Cancel the settings
    // still name the missing one.
    QCOMPARE(stored.Certificates, missing);
    QCOMPARE(context_.StorageOpened, 0);
}

void StorageWindowsTest::ldapDownload_data() {
    QTest::addColumn<bool>("use");
    QTest::addColumn<bool>("client");
    QTest::addColumn<int>("connect");
    QTest::addColumn<int>("full");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QString>("fullFile");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("saved");
    const QString root = QStringLiteral("root-ca-full.crl");
    const QStringList both{QStringLiteral("full"), QStringLiteral("delta")};
    QTest::newRow("full saved, no delta") << true << true << 0 << 0 << 6 << root << QStringList{}
                                          << both << 1;
    // Code 6 for the full CRL ends the download silently, while code 5 in the next row brings a
    // message. In both the delta would answer 0, so asking for it would show in the asked list.
    QTest::newRow("no full CRL: no delta asked")
        << true << true << 0 << 6 << 0 << root << QStringList{} << QStringList{QStringLiteral("full")} << 0;
    QTest::newRow("not in the catalogue")
        << true << true << 0 << 5 << 0 << root
        << QStringList{QStringLiteral("СВС вказаного ЦСК нема у LDAP-каталозі")}
        << QStringList{QStringLiteral("full")} << 0;
    QTest::newRow("server off") << true << true << 1 << 0 << 0 << root
                                << QStringList{QStringLiteral("LDAP-cервер відключений")}
                                << QStringList{} << 0;
    // The CRL served belongs to the intermediate CA, but the root's was asked for. It is refused
    // before the delta search, so only "full" is expected.
    QTest::newRow("another CA's CRL is not kept")
        << true << true << 0 << 0 << 6 << QStringLiteral("intermediate-ca-full.crl")
        << QStringList{QStringLiteral("Завантажений СВС не належить ЦСК сертифіката або його ЕЦП не вірний")}
        << QStringList{QStringLiteral("full")} << 0;
    QTest::newRow("LDAP switched off")
        << false << true << 0 << 0 << 0 << root
        << QStringList{QStringLiteral("Використання LDAP-сервера відключене")} << QStringList{} << 0;
    QTest::newRow("no LDAP client")
        << true << false << 0 << 0 << 0 << root
        << QStringList{QStringLiteral("Бібліотека доступу до LDAP-сервера не ініціалізована")}
        << QStringList{} << 0;
}

// The hidden LDAP download: the chosen CA certificate's issuer's CRLs from the catalogue.
void StorageWindowsTest::ldapDownload() {
    QFETCH(bool, use);
    QFETCH(bool, client);
    QFETCH(int, connect);
    QFETCH(int, full);
    QFETCH(int, delta);
    QFETCH(QString, fullFile);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, asked);
    QFETCH(int, saved);
    // Only the intermediate CA's CRL is left, which makes the expected number of rows 1 + saved.
    fs::remove(folder_ + "/root-ca-full.crl");
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, QV_DEFAULT_REGISTRY_PATH);
    Qv_LDAP_SERVER_PARAMETERS ldap;
    ldap.UseLDAPServerFlag = use;
    ldap.LDAPServerName = "ldap.test";
    ldap.LDAPServerTCPPort = "389";
    ldap.LDAPServerAnonimousAccessFlag = true;
    QVERIFY(registry.WriteSection(ldap));
    // Brings back the default codes and empties the counters and the asked list of the previous
    // row. The new object carries the same table, so the assignment keeps the fake usable.
    ldap_ = FakeLdap{};
    ldap_.connectResult = connect;
    ldap_.fullResult = full;
    ldap_.deltaResult = delta;
    ldap_.full = readFile(pki::folder() + "/" + fullFile.toStdString());
    // A null client stands for a missing LDAP library. The context is prepared before the export,
    // as it is for the stores.
    context_.Ldap = client ? &ldap_ : nullptr;
    testkit::ScopedRunner runner;
    prompts::ScopedScriptedPrompts prompts;
    for (int i = 0; i < messages.size(); ++i) {
        prompts->answerButton(prompts::IdOk);
    }
    int rows = -1;
    runner->then([&](QDialog& window) {
        // Called directly because the button for it is hidden in the window. The choice is served
        // by the second step, which every row must use, even those where LDAP is off or the client
        // is missing.
        qobject_cast<TCRLsForm*>(&window)->LdapDownloadClick();
        rows = testkit::find<SortedListView>(window, "CRLListView")->rowCount();
        testkit::click(window, "OKButton");
    });
    runner->then([](QDialog& choice) { // two CA certificates: the intermediate one is taken
        CertificateListView* list = certificateList(choice);
        QCOMPARE(list->rowCount(), 2);
        selectRow(list, QStringLiteral("Test Intermediate CA"));
        testkit::click(choice, "OKButton");
    });
    QCOMPARE(QvdlgShowCRLsDialog(&context_, nullptr), 1);
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(texts(prompts.get()), messages);
    QStringList kinds;
    for (const std::string& a : ldap_.asked) {
        // Entries look like "full:" followed by the issuer, so the part before the colon is the
        // kind. The intermediate CA was chosen, but the name must be that of its issuer, the root.
        kinds << QString::fromStdString(a.substr(0, a.find(':')));
        QVERIFY2(a.find("Test Root CA") != std::string::npos, a.c_str()); // the CA's issuer
    }
    QCOMPARE(kinds, asked);
    QCOMPARE(rows, 1 + saved);
    int named = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        // Saved CRLs are named "CA-", eight characters and "-Full.crl", so 3 + 8 + 9 = 20
        // characters with the ending at index 11. The length is checked before substr(11), which
        // would throw on a name shorter than 11. The CRL copied by init() begins otherwise and is
        // not counted.
        named += name.rfind("CA-", 0) == 0 && name.size() == 3 + 8 + 9 && name.substr(11) == "-Full.crl";
    }
    QCOMPARE(named, saved);
    // Holds for every row: where no connection is tried both are 0, and a refused one must be
    // closed like a good one.
    QCOMPARE(ldap_.disconnects, ldap_.connects);
    QCOMPARE(ldap_.handedOut, ldap_.returned);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it,
// below.
QTEST_MAIN(StorageWindowsTest)
#include "StorageWindowsTest.moc"

// The search for a certificate and the check of its status, without widgets: the storage
// first, then the LDAP catalogue and the OCSP server for a certificate the storage lacks;
// the status from a checked mark, OCSP, or the chain of issuers with their CRLs (missing
// CRLs downloaded). Every step is written to the report; the window only renders it.
//
// What a chain, a CRL, an OCSP answer and a certificate from the network must be to count is
// decided by the trust library (protection/trust/include/Trust.h, TrustNetwork.h), which the
// protection library's status services call too; here are the steps around those rules,
// their texts and result codes. Beyond the plain steps:
//  - an unreadable storage section ends with code 4 and an exception inside with 0xFFFF,
//    so a failed check never reads as success; a search needs issuer and serial, or a key
//    identifier (code 2 otherwise), and never takes whatever the storage holds first;
//  - both revoked flags start clear in every check;
//  - a certificate from OCSP or LDAP is stored (under a name of the storage's choosing)
//    only after the check found it valid;
//  - the operator is offered "Так" only for an undetermined status (OCSP unreachable, no
//    valid CRL) over a verified chain, and only without Strict; a revoked certificate or a
//    broken chain is refused with its code.
#pragma once

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/check/CheckObjects.h"
#include "dialogs/check/CheckReport.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/viewers/ViewerEngine.h"
#include "protection/trust/include/TrustNetwork.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qvdlg::check {

// What the check needs from around it. The window gives the real clock, process-state
// window, proxy prompt and message boxes; tests script them.
class CheckEnvironment {
public:
    virtual ~CheckEnvironment() = default;
    virtual SystemTime now() = 0; // UTC
    virtual void* showState(const QString& text, int picture) = 0;
    virtual void hideState(void* handle) = 0;
    // The proxy prompt with the user preset; true when confirmed.
    virtual bool askProxyCredentials(QString& user, QString& password) = 0;
    virtual void warn(const QString& text) = 0;
    virtual void error(const QString& text) = 0;
};

// The process-state window of a step, hidden on every way out.
class StateWindow {
public:
    StateWindow(CheckEnvironment& environment, const QString& text, int picture)
        : environment_(environment), handle_(environment.showState(text, picture)) {}
    ~StateWindow() { hide(); }
    StateWindow(const StateWindow&) = delete;
    StateWindow& operator=(const StateWindow&) = delete;
    void hide() {
        if (shown_) {
            shown_ = false;
            environment_.hideState(handle_);
        }
    }

private:
    CheckEnvironment& environment_;
    void* handle_;
    bool shown_ = true;
};

// The process-state window while the storages are read.
std::unique_ptr<StateWindow> storageReadingWindow(CheckEnvironment& environment);

// The present time, UTC: the clock of the windows' environments.
SystemTime utcNow();

// The request as the caller gave it; texts Windows-1251.
struct CheckRequest {
    OstObject* certificate = nullptr; // the caller's, or nullptr to search
    std::optional<std::string> issuer;
    std::optional<std::array<uint8_t, 20>> serial;
    std::optional<std::string> keyIdIssuer;
    std::optional<std::array<uint8_t, 32>> keyId;
    std::optional<SystemTime> checkTime;
    bool strict = false;
    bool checkPrivateKey = false;
};

// The request of the library's export, its fields cut at their sizes, as the check takes it.
CheckRequest requestOf(const GetOrCheckCertificateRequest& in);

enum class StorageMode { silent, report, boxes };

// What reading the storages needs, taken from the storage section on the caller's thread.
struct StoragePlan {
    std::string folder; // Windows-1251
    int32_t refresh = 0;
    uint32_t period = 0; // of the checked marks
};

// What reading the storages came to.
struct StorageRead {
    int32_t certificates = VD_STORAGE_FAILURE; // CertificateStorage::Open
    int32_t crls = VD_STORAGE_FAILURE;         // CrlStorage::Open; not tried when the first failed
    bool failed = false;                       // an exception inside
    // Both storages open, every file taken or not.
    bool opened() const;
};

using NameBuffer = std::array<char, VD_ENGINE_NAME_SIZE>;

// The rules' names the storage windows and the tests use.
using trust::isWebAddress;
using trust::safeCrlFileName;
using ChainResult = trust::Verdict;

// The trust rules' tables over the caller's context: its engine, formats and storages.
inline trust::Tables TrustTables(const DialogsContext& context) {
    return trust::Tables{context.Engine, context.Formats, context.Certificates, context.Crls};
}

// The trust rules' download of a certificate's CRLs through the lent connector, with the
// proxy values whose credentials were obtained: the check and the CRL window both use it.
// A refused proxy ends it (its credentials forgotten).
trust::CrlDownload DownloadCrlsThroughConnector(DialogsContext& context,
                                                CheckEnvironment& environment,
                                                const Qv_PROXY_SERVER_PARAMETERS& proxy,
                                                OstObject* certificate);

class CertificateCheck {
public:
    // context: the library's copy of the caller's context (its storages, engine, network
    // objects and proxy fields).
    CertificateCheck(DialogsContext& context, QvParametersRegistry& registry,
                     CheckEnvironment& environment, CheckReport& report);
    ~CertificateCheck();
    CertificateCheck(const CertificateCheck&) = delete;
    CertificateCheck& operator=(const CertificateCheck&) = delete;

    // Opens (open = true) or closes both storages of the context; failures go to the
    // report (report), a box (boxes) or nowhere (silent).
    bool OpenFileStorage(bool open, StorageMode mode);
    // OpenFileStorage(true, mode) in its three parts, so that a window can read the storages
    // on another thread while it stays live. PlanStorageRead, on the caller's thread: the
    // section and the folder; nullopt when they do not serve (told as mode says).
    // ReadStorages, on any thread, showing nothing: both storages read, the certificates
    // closed again when the CRLs fail. EndStorageRead, on the caller's thread: what the
    // reading came to told as mode says; true (the storages marked open) when both opened.
    std::optional<StoragePlan> PlanStorageRead(StorageMode mode);
    StorageRead ReadStorages(const StoragePlan& plan) const;
    bool EndStorageRead(const StoragePlan& plan, const StorageRead& read, StorageMode mode);

    void SetRequest(const CheckRequest& request);
    // True when the certificate was found and found valid.
    bool CheckCertificate();
    int32_t ResultCode() const { return resultCode_; }

    // The request's certificate: the caller's, one found, or nullptr.
    OstObject* Certificate() const { return certificate_; }
    // Hands a certificate found by the search to the caller (who releases it); the
    // caller's own is returned as it is.
    OstObject* TakeCertificate();
    // The operator refused a doubtful certificate ("Ні"): its checked mark goes.
    void Refuse();

    // A row of a storage window's list ("Перевірити"): checks the stored certificate
    // strictly, with its key's period, now; false (nothing done) when the storage no longer
    // holds it. Then the row's new picture (CertificateList.h), read after the window closed.
    bool CheckListed(const std::string& issuer, const std::array<uint8_t, 20>& serial);
    int ListedPicture(const std::string& issuer, const std::array<uint8_t, 20>& serial);

    // The steps, also called by the storage windows and the tests. The chain check reports
    // its faults when report is set (downloads report always).
    ChainResult CheckChain(OstObject* certificate, bool report);
    bool DownloadCrlsForCertificate(OstObject* certificate);
    bool FindInLdap();
    bool CheckByOcsp();

    bool RevokedByOcsp() const { return revokedByOcsp_; }
    bool RevokedByCrl() const { return revokedByCrl_; }
    const SystemTime& CheckTime() const { return checkTime_; }
    const Qv_FILE_STORAGE_PARAMETERS& StorageParameters() const { return storage_; }
    const viewers::ViewerEngine& Engine() const { return engine_; }

private:
    using Identity = trust::Identity;
    class ChainReport;

    // The order of the check (CertificateCheck.cpp).
    bool readStorageSection();
    bool storageFailure(const QString& text, StorageMode mode);
    bool checkBody();
    bool search();
    bool check();
    bool finalFailure51();
    bool unusable();
    bool conclude(bool ocspFailed, ChainResult chain);
    bool valid();
    void adopt(OstObject* found);

    // The chain and CRLs (ChainCheck.cpp, CrlDownload.cpp).
    trust::Tables tables() const;
    trust::CheckTime checkTime() const;
    trust::ChainSettings chainSettings() const;
    void reportChainFault(const trust::ChainFault& fault);
    // A walk that found a certificate revoked by a CRL sets RevokedByCrl.
    void noteRevocation(const trust::ChainResult& chain);
    void downloadFailure(const QString& message, int picture);

    // OCSP (NetworkSteps.cpp).
    bool ocspStatus(trust::OcspAnswer& answer);
    void ocspResult(const QString& text, int picture);
    bool ocspFailure(const QString& text, int picture);
    void keepFromNetwork();

    // Shared (CheckSupport.cpp).
    bool readIdentity(OstObject* certificate, Identity& id) const;
    bool markedValid(OstObject* certificate, const Identity& id) const;
    bool keyPeriodExpiredAt(OstObject* certificate, const SystemTime& time, bool& expired) const;
    bool offline();
    bool obtainProxy(const Qv_PROXY_SERVER_PARAMETERS& proxy);
    QString localCheckTime() const;
    QString revocationTexts(int32_t type, int32_t kind) const;
    QString commonName(const std::string& name) const;
    QString serialText(const uint8_t serial[20]) const;
    QString IssuerSerialText(const std::string& name, const uint8_t serial[20]) const;
    QString IssuerKeyIdText(const std::string& name, const uint8_t keyId[32]) const;
    void step(const QString& title, int picture);
    void result(const QString& text, int picture);

    DialogsContext& context_;
    QvParametersRegistry& registry_;
    CheckEnvironment& environment_;
    CheckReport& report_;
    viewers::ViewerEngine engine_;

    CheckRequest request_;
    OstObject* certificate_ = nullptr;
    bool ownsCertificate_ = false; // found here: released unless handed out
    Bytes fromNetwork_;            // a certificate from OCSP or LDAP, stored once found valid
    Qv_FILE_STORAGE_PARAMETERS storage_;
    SystemTime checkTime_{};
    bool checkTimeGiven_ = false;
    bool revokedByOcsp_ = false;
    bool revokedByCrl_ = false;
    bool statusFromOcsp_ = false;
    int32_t resultCode_ = 0;
    size_t ocspStep_ = 0; // the steps shown when the OCSP step began
};

} // namespace qvdlg::check

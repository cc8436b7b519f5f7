// The search for a certificate and the check of its status, without widgets: the storage
// first, then the LDAP catalogue and the OCSP server for a certificate the storage lacks;
// the status from a checked mark, OCSP, or the chain of issuers with their CRLs (missing
// CRLs downloaded). Every step is written to the report; the window only renders it.
//
// Rules of ours beyond the plain steps (each answers a way the plain steps go wrong):
//  - an unreadable storage section ends with code 4 and an exception inside with 0xFFFF,
//    so a failed check never reads as success; a search needs issuer and serial, or a key
//    identifier (code 2 otherwise), and never takes whatever the storage holds first;
//  - both revoked flags start clear in every check;
//  - a checked mark counts, and is set, only for the very certificate stored (byte for
//    byte), and only by a check at the present time; validity at the check time is always
//    tested;
//  - an issuer must be a CA (basicConstraints cA, keyCertSign where a key usage is given,
//    its path length honoured), a chain ends at a self-signed certificate that the storage
//    holds, after at most ten certificates and without visiting one twice;
//  - a CRL counts only when it checks with its issuer's key; a download keeps only such
//    CRLs, never older than the stored one, under a safe ".crl" name, from http(s) only;
//  - an OCSP answer counts only when it answers our request (certificate identifier and
//    nonce), is current, and comes from the certificate's CA or a responder that CA issued
//    for OCSP; revoked means revoked at the check time;
//  - a certificate from OCSP or LDAP must be the one searched for and pass the chain
//    check; it is stored (under a name of the storage's choosing) only after the check
//    found it valid, and never when self-signed;
//  - the operator is offered "Так" only for an undetermined status (OCSP unreachable, no
//    valid CRL) over a verified chain, and only without Strict; a revoked certificate or a
//    broken chain is refused with its code.
#pragma once

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/check/CheckObjects.h"
#include "dialogs/check/CheckReport.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/viewers/ViewerEngine.h"

#include <QString>

#include <array>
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

enum class StorageMode { silent, report, boxes };
using NameBuffer = std::array<char, VD_ENGINE_NAME_SIZE>;

// The file name a downloaded CRL is saved under: the address's last part made safe, with
// the ".crl" extension ("downloaded.crl" when nothing is left).
std::string safeCrlFileName(const std::string& url);
// Only plain web addresses are fetched (no file:, ftp:, ldap: or whatever else a point
// names): "http://" or "https://" in any case, with something after it.
bool isWebAddress(const std::string& url);
enum class ChainResult { valid, undetermined, invalid };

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

    // The steps, also called by the storage windows and the tests.
    ChainResult CheckChain(OstObject* certificate, bool report);
    bool DownloadCrlsForCertificate(OstObject* certificate);
    bool FindInLdap();
    bool CheckByOcsp();

    bool RevokedByOcsp() const { return revokedByOcsp_; }
    bool RevokedByCrl() const { return revokedByCrl_; }
    void SetEndCertificate(bool end) { isEndCertificate_ = end; }
    const SystemTime& CheckTime() const { return checkTime_; }
    const Qv_FILE_STORAGE_PARAMETERS& StorageParameters() const { return storage_; }
    const viewers::ViewerEngine& Engine() const { return engine_; }

private:
    struct ChainWalk;
    struct Identity; // names, serial and key identifiers of a certificate (CheckSteps.h)
    enum class CrlKept { kept, notNewer, notGenuine, writeFailed };

    // The order of the check (CertificateCheck.cpp).
    bool readStorageSection();
    bool checkBody();
    bool search();
    bool check();
    bool finalFailure51();
    bool unusable();
    bool conclude(bool ocspFailed, ChainResult chain);
    bool valid();
    void adopt(OstObject* found);

    // The chain and CRLs (ChainCheck.cpp, CrlDownload.cpp).
    ChainResult chainLevel(OstObject* certificate, ChainWalk& walk);
    ChainResult checkCrlsOf(OstObject* certificate, const Identity& id, OstObject* issuer,
                            ChainWalk& walk);
    void chainFailure(const ChainWalk& walk, const QString& message, int picture);
    bool downloadCrls(OstObject* certificate, OstObject* issuer);
    void downloadFailure(const QString& message, int picture);
    CrlKept keepCrl(const Bytes& der, const std::string& url, OstObject* issuer);
    OstObject* findIssuer(const std::string& issuer, const uint8_t* keyId);
    bool mayIssue(OstObject* issuer, int intermediates) const;

    // OCSP (NetworkSteps.cpp).
    bool ocspStatus(OstObject* response, const Identity& asked);
    void ocspResult(const QString& text, int picture);
    bool ocspFailure(const QString& text, int picture);
    bool responderChainValid(OstObject* responder);
    bool chainAfterOcsp(OstObject* certificate);
    void keepFromNetwork();

    // Shared (CheckSupport.cpp).
    bool readIdentity(OstObject* certificate, Identity& id) const;
    bool sameAsStored(StorageNode node, OstObject* certificate) const;
    bool markedValid(OstObject* certificate, const Identity& id) const;
    void markChecked(OstObject* certificate, const Identity& id);
    bool expiredAt(OstObject* certificate, const SystemTime& time, bool& expired) const;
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
    bool isEndCertificate_ = false;
    bool revokedByOcsp_ = false;
    bool revokedByCrl_ = false;
    bool statusFromOcsp_ = false;
    int32_t resultCode_ = 0;
    size_t ocspStep_ = 0; // the steps shown when the OCSP step began
};

} // namespace qvdlg::check

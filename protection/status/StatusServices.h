// The certificate status services: whether a certificate may be used at a time, from a
// checked mark of the storage, by OCSP, by the chain with CRLs, after fetching a missing
// certificate from OCSP or LDAP, or (interactive) through the search-and-check window; the
// finds of the storage; the CRL download of a certificate. Every decision is a VdErrorCode
// (0 = usable).
//
// What is decided here beyond the plain steps:
//  - a checked mark counts only for the very certificate (byte for byte) that was checked,
//    and validity at the time is tested with or without a mark;
//  - a certificate's signature is always checked against its issuer, also after an OCSP
//    "good"; an issuer must be a CA (basicConstraints cA, keyCertSign when a key usage is
//    there, its path length honoured), a CRL issuer needs cRLSign when a key usage is there;
//  - chains end after ten certificates and never visit one twice: a loop is 50;
//  - trust anchors come only from the storage the user filled: a certificate fetched by LDAP
//    or carried in an OCSP answer is stored only after its chain checked, and a self-signed
//    one from the network is refused (50);
//  - OCSP: only "good" is good ("unknown" is undetermined, 81); the answer must be fresh,
//    answer our request (nonce, certificate id) and come from the issuing CA or a responder
//    it issued for OCSP (veldan::engine::checkOcspResponse);
//  - a downloaded CRL is checked (issuer name and key identifier, signature, the issuer's
//    cRLSign) before the storage keeps it under a safe name.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/halvit/Halvit.h"
#include "protection/core/WorkParameters.h"
#include "protection/include/VdEngine.h"
#include "protection/include/VdStorage.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace veldan {

class NetworkModule;

struct StatusDependencies {
    PkiEngine* engine = nullptr;
    OstrelInterface* formats = nullptr;
    CertificateStorage* certificates = nullptr;
    CrlStorage* crls = nullptr;
    WorkParametersReader* parameters = nullptr;
    NetworkModule* network = nullptr;  // nullptr: no network
    HalvitInterface* ldap = nullptr;   // nullptr: no LDAP client
    bool* opened = nullptr;            // the storages are open (the dialogs may change it)
    std::function<SystemTime()> clock; // UTC now
    // The search-and-check window (interactive mode): 0 with the certificate found (a new
    // reference in *found), else its code. Empty: silent.
    std::function<int32_t(OstObject* certificate, const char* issuer, const uint8_t* serial,
                          const SystemTime* time, OstObject** found)>
        checkWindow;
};

// Every operation gives 1 while the module is not started (no engine) and 49 while the
// storages are not open (but open itself).
class StatusServices {
public:
    StatusDependencies d;
    bool isOpen() const { return d.opened && *d.opened; }

    // Opens (re-reads) both storages on the parameters' folder: 0, 4 or 49. Files that do not
    // decode are never deleted.
    int32_t open();
    int32_t addCertificate(const Blob& der);
    int32_t removeCertificate(OstObject* certificate);

    // The status of the certificate of issuer and serial, or of *certificate when given
    // (then issuer and serial may be null); with only issuer and serial, *certificate
    // receives the certificate (a new reference). time nullptr: now.
    int32_t checkStatus(const char* issuer, const uint8_t* serial, OstObject** certificate,
                        const SystemTime* time);
    int32_t checkChain(OstObject* certificate, const SystemTime* time, bool firstLevel);
    // The OCSP check; *certificate may be null on entry (then filled from the answer).
    int32_t checkOcsp(const char* issuer, const uint8_t* serial, OstObject** certificate,
                      const SystemTime* time);
    // The certificate from LDAP (stored when the parameters say so and its chain checks).
    int32_t lookUpLdap(const char* issuer, const uint8_t serial[20], OstObject** certificate);

    int32_t findBySubject(const char* subject, const SystemTime* time, OstObject** certificate);
    int32_t findByKeyId(const uint8_t keyId[32], OstObject** certificate);
    // The newest certificate of an EDRPOU (edrpou) or DRFO code, checked.
    int32_t findByCode(bool edrpou, const char* code, bool stampOnly, const SystemTime* time,
                       OstObject** certificate);

    // Downloads the CRLs of the certificate's distribution points; not forced, nothing is
    // downloaded while the issuer has a valid CRL. 0, 2 no usable address, 10 a download
    // failed, 0xFFFF a CRL was not kept, or the network's code.
    int32_t downloadCrls(OstObject* certificate, bool forced);

private:
    struct ChainState {
        int depth = 0;
        int intermediates = 0; // CA certificates between this one's issuer and the leaf
        bool skipRevocation = false; // the first certificate's status came from OCSP
        std::set<std::vector<uint8_t>> visited;
    };
    int32_t chain(OstObject* certificate, const SystemTime* time, bool firstLevel,
                  ChainState& state);
    // The chain of a certificate whose own status an OCSP answer gave: its signature, its
    // issuer's right and the issuers' chain, not its own CRL entry.
    int32_t chainAfterOcsp(OstObject* certificate, const SystemTime* time);
    int32_t checkCrls(OstObject* certificate, OstObject* issuer, const std::string& issuerName,
                      const uint8_t serial[20], const uint8_t issuerKeyId[32],
                      const SystemTime& now);
    // The issuer of a certificate in the storage by name and key identifier: 0, 49, 51.
    int32_t findIssuer(const std::string& issuerName, const uint8_t keyId[32], bool hasKeyId,
                       const SystemTime* time, OstObject** issuer);
    int32_t findWith(int32_t storageResult, StorageNode node, const SystemTime* time, bool check,
                     OstObject** certificate);
    int32_t silentCheck(const char* issuer, const uint8_t* serial, OstObject** certificate,
                        const SystemTime* time);
    // Marks the node when it holds exactly this certificate.
    void mark(StorageNode node, OstObject* certificate);
    int32_t validAt(OstObject* certificate, const SystemTime* time);
    // The certificate's DER (empty when it cannot be encoded).
    std::vector<uint8_t> derOf(OstObject* certificate);
    bool sameCertificate(StorageNode node, OstObject* certificate);
    bool online();
    SystemTime now() const;
};

} // namespace veldan

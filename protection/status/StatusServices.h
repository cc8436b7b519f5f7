// The certificate status services: whether a certificate may be used at a time, from a
// checked mark of the storage, by OCSP, by the chain with CRLs, after fetching a missing
// certificate from OCSP or LDAP, or (interactive) through the search-and-check window; the
// finds of the storage; the CRL download of a certificate. Every decision is a VdErrorCode
// (0 = usable).
//
// The rules themselves (what a chain, a CRL, an OCSP answer and a certificate from the
// network must be to count) are the trust library's (protection/trust/include/Trust.h,
// TrustNetwork.h), which the dialogs library's check window calls too; here are only the
// steps around them and their result codes. Beyond the plain steps:
//  - files that do not decode are never deleted by the storages;
//  - an OCSP answer of "unknown" refuses the certificate (83), as one of "revoked" at the
//    time does; one the rules do not take is 82 (84, 85 for its signer);
//  - a certificate fetched by LDAP or carried in an OCSP answer is stored only after its
//    chain checked, and a self-issued one from the network is refused (50).
#pragma once

#include "outside/halvit/Halvit.h"
#include "protection/core/WorkParameters.h"
#include "protection/include/VdEngine.h"
#include "protection/include/VdStorage.h"
#include "protection/trust/include/Trust.h"

#include <functional>
#include <string>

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
    // The user's own certificate (the held key's), whose issuer is the own CA of "only the own
    // CA's CRLs"; nullptr or empty: none known.
    std::function<OstObject*()> ownCertificate;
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
    // The chain of the certificate with its CRLs.
    int32_t checkChain(OstObject* certificate, const SystemTime* time);
    // The OCSP check; *certificate may be null on entry (then filled from the answer).
    int32_t checkOcsp(const char* issuer, const uint8_t* serial, OstObject** certificate,
                      const SystemTime* time);
    // The certificate from LDAP (stored when the parameters say so and its chain checks).
    int32_t lookUpLdap(const char* issuer, const uint8_t serial[20], OstObject** certificate);

    int32_t findBySubject(const char* subject, const SystemTime* time, OstObject** certificate);
    // The newest certificate of an EDRPOU (edrpou) or DRFO code, checked.
    int32_t findByCode(bool edrpou, const char* code, bool stampOnly, const SystemTime* time,
                       OstObject** certificate);

    // The check of another folder's storages against this one: every certificate of others
    // (first to last), or every CRL, must be issued by a CA of this storage as the rules
    // allow (its signature checks with the CA's key, and the CA may issue certificates or
    // sign CRLs), and that CA's own status must check now. 0, or the code of the first that
    // fails.
    int32_t checkIssued(CertificateStorage* others);
    int32_t checkIssued(CrlStorage* others);

    // Downloads the CRLs of the certificate's distribution points; not forced, nothing is
    // downloaded while the issuer has a valid CRL. 0 (a CRL kept, or one as new held), 2 no
    // usable address, 50 the certificate cannot be read, 0xFFFF no CRL could be kept (its
    // CA is not stored, or none was its CA's), or the network's code (10: every download
    // failed).
    int32_t downloadCrls(OstObject* certificate, bool forced);

private:
    // Missing CRLs a chain walk meets are downloaded when the parameters say so.
    class CrlFetcher : public trust::ChainObserver {
    public:
        explicit CrlFetcher(StatusServices& services) : services_(services) {}
        bool fetchCrls(OstObject* certificate, OstObject*) override {
            return services_.d.parameters->parameters().storage.autoDownloadCrls &&
                   services_.downloadCrls(certificate, true) == 0;
        }

    private:
        StatusServices& services_;
    };

    trust::Tables tables() const;
    trust::ChainSettings chainSettings() const;
    trust::CheckTime checkTime(const SystemTime* time) const;
    // The code of a chain the rules found not valid (0 when valid), and of a fault.
    static int32_t chainCode(const trust::ChainResult& chain);
    static int32_t faultCode(trust::Fault fault);
    // The check of another folder: 0 when it may run (started, this storage open, the other
    // given), and the status of a CA found for it.
    int32_t readyToCheck(const void* others) const;
    int32_t checkIssuer(trust::Fault found, trust::ObjectRef& issuer);
    // The certificate a storage look-up found, once its status checks.
    int32_t findWith(int32_t storageResult, StorageNode node, const SystemTime* time,
                     OstObject** certificate);
    int32_t silentCheck(const char* issuer, const uint8_t* serial, OstObject** certificate,
                        const SystemTime* time);
    bool online();
    SystemTime now() const;
};

} // namespace veldan

// The trust rules for what comes from the network (Trust.h has the rest): whether an OCSP
// answer may be taken, whether a downloaded CRL may be kept (and the one download of a
// certificate's CRLs both libraries run), and whether a certificate from OCSP or LDAP may
// be used and stored.
//
//  - An OCSP answer is taken only when it is successful, names the request's certificate
//    identifier (whose key hash is the issuing CA's key identifier), echoes the request's
//    nonce, was produced within kOcspClockSkewSeconds of the present and is still current,
//    and is signed by a certificate of the storage whose chain is valid now: the issuing CA
//    itself (its name and key), or a certificate that CA issued for OCSP (the OCSP-signing
//    usage and the OCSP-server kind). Only "good" is good; "unknown" is not. A revoked
//    status counts from its revocation time on.
//  - A certificate the answer carries must be the one asked about (byte for byte when it was
//    given, its issuer and serial when it was not).
//  - A taken answer of "unknown", or of revoked at the time, refuses the certificate. Any
//    other leaves it as good as its chain, walked at the time with its own revocation known
//    from the answer; one with a good status and a valid chain may then be stored.
//  - A downloaded CRL is kept only when it is the CRL of the certificate's CA (issuer name and
//    key identifier), that CA is in the storage and may sign CRLs, the signature checks with
//    its key, and it is not older than a stored CRL of the same CA and kind; it is saved
//    under a plain ".crl" name. Only http(s) addresses are fetched.
//  - A certificate from the network is taken only when it is the one asked for and not
//    self-issued (never a trust anchor), and stored only once its chain was found valid.
#pragma once

#include "protection/trust/include/Trust.h"

#include <functional>

namespace trust {

inline constexpr int64_t kOcspClockSkewSeconds = 300;

// Seconds since 1601 of a UTC time; false when the fields are no valid time.
bool secondsOf(const SystemTime& time, int64_t& out);

// ---- OCSP ----

enum class OcspFault {
    none,
    caNotFound,          // the issuing CA is not in the storage
    requestFailed,       // the request could not be made
    unreadable,          // the answer does not decode, or its parts cannot be read
    notSuccessful,       // a response status other than successful
    otherCertificate,    // about another certificate or another CA
    nonce,               // without the request's nonce: a replay
    stale,               // produced at another time, or no longer current
    responderNotFound,   // the signer named is not in the storage
    responderUnreadable,
    responderInvalid,    // the signer's chain is not valid now
    notAResponder,       // neither the CA nor a responder the CA issued for OCSP
    badSignature,
    statusUnreadable,
    carriesOther,        // the certificate carried is not the one asked about
    carriedUnreadable,
    encodingFailed,      // the certificate asked about could not be encoded to compare
};

// The question: the certificate asked about (or its issuer and serial), its CA from the
// storage, the request as sent and read back.
struct OcspRequest {
    OstObject* certificate = nullptr; // the caller's, or nullptr
    Identity asked;                   // issuer and serial asked about
    ObjectRef ca;
    Bytes der;
    ObjectRef decoded;
};

// certificate given: about it; otherwise issuer and serial (both given). The time element
// is set when the check is for a given time.
OcspFault makeOcspRequest(const Tables& tables, OstObject* certificate, const std::string* issuer,
                          const Serial* serial, const CheckTime& time, OcspRequest& out);

struct OcspAnswer {
    int32_t certStatus = -1;     // OST_OCSP_GOOD, OST_OCSP_REVOKED, OST_OCSP_UNKNOWN
    SystemTime revocationTime{};
    int32_t type = 1;            // revoked: the system's numbering of its reason
    int32_t kind = 0;
    bool revokedAtTime = false;  // revoked at or before the time the check is for
    ObjectRef carried;           // the certificate carried, when none was given
    bool good() const { return certStatus == OST_OCSP_GOOD; }
    bool unknown() const { return certStatus == OST_OCSP_UNKNOWN; }
};

// Whether the answer (DER) to the request may be taken. The responder's chain is walked at
// the present with the settings (fetches through the observer; its faults are not told).
OcspFault takeOcspAnswer(const Tables& tables, const OcspRequest& request, const Bytes& response,
                         const CheckTime& time, const ChainSettings& settings,
                         ChainObserver* observer, OcspAnswer& out);

// What a taken answer leaves the certificate.
enum class OcspUse {
    refused,     // "unknown", or revoked at the time
    chainFailed, // its chain is not valid (the chain says why)
    usable,      // good, or revoked only after the time, on a valid chain
};

struct OcspOutcome {
    OcspUse use = OcspUse::refused;
    ChainResult chain; // chainFailed, usable: the walk of its chain
    bool keep = false; // usable with a good status: to be stored (storeFromNetwork) when the
                       // parameters keep certificates from the network
};

// certificate: the one asked about, or nullptr for the one the answer carried. The chain is
// walked with the settings and the observer, the certificate's own revocation taken from the
// answer.
OcspOutcome useOcspAnswer(const Tables& tables, const OcspAnswer& answer, OstObject* certificate,
                          const CheckTime& time, const ChainSettings& settings,
                          ChainObserver* observer);

// ---- certificates from the network ----

enum class Taken { yes, unreadable, notAsked, selfIssued };

// A certificate LDAP or an OCSP answer gave may stand for the one of issuer and serial.
Taken mayTakeFromNetwork(const Tables& tables, OstObject* certificate, const std::string& issuer,
                         const Serial& serial);
// Stores it once its chain was found valid (never a self-issued one): true when stored or
// already held.
bool storeFromNetwork(const Tables& tables, OstObject* certificate, Verdict chain);

// ---- CRLs from the network ----

// Only plain web addresses are fetched: "http://" or "https://" in any case, with something
// after it.
bool isWebAddress(const std::string& url);
// The file name a downloaded CRL is saved under: the address's last part made safe, with the
// ".crl" extension ("downloaded.crl" when nothing is left).
std::string safeCrlFileName(const std::string& url);

// Whose CRL is wanted: the issuer's name and key identifier.
struct CrlSource {
    std::string issuer;
    KeyId keyId{};
};
// The CRL source of a certificate: its issuer and authority key identifier.
bool crlSourceOf(const Tables& tables, OstObject* certificate, CrlSource& out);

enum class CrlKept { kept, notNewer, notGenuine, writeFailed };
// Keeps the CRL under fileName in the storage when it may be kept.
CrlKept keepCrl(const Tables& tables, const Bytes& der, const std::string& fileName,
                const CrlSource& source);

enum class Fetched { ok, failed, stop };
// Fetches one address into der; stop ends the download (a refused proxy, a cancel).
using Fetch = std::function<Fetched(const std::string& url, Bytes& der)>;

enum class PointResult { absent, notWeb, failed, stopped, kept, notNewer, notGenuine, writeFailed, notTried };

struct CrlDownload {
    bool sourceRead = false;  // the certificate's issuer and key identifier were read
    bool caStored = false;    // the storage holds that CA
    std::array<std::string, 2> address;
    std::array<PointResult, 2> result{PointResult::notTried, PointResult::notTried};
    int count(PointResult what) const;
    bool anyWeb() const;
    int fetched() const { return count(PointResult::kept) + count(PointResult::notNewer); }
};

// The certificate's two distribution points, each fetched when it is a web address and
// kept when it may be; a write failure or a stop ends it.
CrlDownload downloadCrls(const Tables& tables, OstObject* certificate, const Fetch& fetch);

} // namespace trust

// The rules that decide whether a certificate can be trusted, written once for both
// libraries: the protection library's status services and the dialogs library's check
// window call them and keep only their own steps, texts and result codes. No Qt; the
// rules work on the engine and storage tables both libraries receive through the C
// interface, and take the present time as an argument.
//
// This header: what a certificate says of itself, the right of a CA to issue, the
// checked marks of the storage, and the chain walk with its CRLs. TrustNetwork.h: OCSP
// answers, downloaded CRLs and certificates from the network.
//
// The rules (each the stricter of the forms the two libraries had before):
//  - every certificate of a chain is within its validity at the time, and has a subject key
//    identifier; one that is not self-signed names its issuer by authority key identifier;
//  - an issuer is a CA (basicConstraints cA, keyCertSign where a key usage is given) whose
//    path length allows the CA certificates below it; a CRL issuer is a CA with cRLSign
//    where a key usage is given;
//  - a chain ends at a self-signed certificate that the storage holds byte for byte, after at
//    most kMaxChainLength certificates, and never visits a certificate twice;
//  - the first certificate's own revocation is always looked up when CRL checks are on;
//    with "only the own CA's CRLs" the issuers above it are looked up only when issued by the
//    own CA;
//  - an issuer's CRLs count when one is in force at the later of the present and the time
//    (two of different numbers when a full and a delta CRL are asked for); every CRL of the
//    issuer (its name and key identifier) is checked with the issuer's key once, and one that
//    does not check makes the chain invalid, whether or not another one is in force (the CRL
//    storage, which calls the same rule, never counts it);
//  - a checked mark counts, and is set, only for the very certificate stored (byte for byte)
//    and only by a check at the present time.
#pragma once

#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngine.h"
#include "protection/include/VdStorage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trust {

using Bytes = std::vector<uint8_t>;
using Serial = std::array<uint8_t, 20>;
using KeyId = std::array<uint8_t, 32>;

constexpr int kMaxChainLength = 10;

// What both libraries hold: the engine, the factory and the two storages.
struct Tables {
    PkiEngine* engine = nullptr;
    OstrelInterface* formats = nullptr;
    CertificateStorage* certificates = nullptr;
    CrlStorage* crls = nullptr;
};

// The time a check is for, and the present of the caller's clock (UTC).
struct CheckTime {
    SystemTime now{};
    std::optional<SystemTime> at; // none: the present
    const SystemTime& time() const { return at ? *at : now; }
    bool present() const { return !at.has_value(); }
    static CheckTime presentAt(const SystemTime& now) { return CheckTime{now, std::nullopt}; }
};

// One reference of the factory, released when the holder goes.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(OstObject* object) : object_(object) {}
    ~ObjectRef() { reset(); }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ObjectRef(ObjectRef&& other) noexcept : object_(other.release()) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    OstObject* get() const { return object_; }
    OstObject** out() {
        reset();
        return &object_;
    }
    OstObject* release() {
        OstObject* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset(OstObject* object = nullptr) {
        if (object_) {
            object_->ops->Release(object_);
        }
        object_ = object;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    OstObject* object_ = nullptr;
};

// The object's table of the interface iid (its own table, which starts with the base), or
// nullptr when it does not offer it.
template <class Ops> const Ops* interfaceOps(OstObject* object, int32_t iid) {
    if (!object || !object->ops) {
        return nullptr;
    }
    OstObject* same = nullptr;
    if (object->ops->QueryInterface(object, iid, &same) != 0 || !same) {
        return nullptr;
    }
    same->ops->Release(same);
    return reinterpret_cast<const Ops*>(object->ops);
}

inline const OstCertificateOps* certificateOps(OstObject* object) {
    return interfaceOps<OstCertificateOps>(object, OST_IID_CERTIFICATE);
}

// The object's DER through the factory (empty when it cannot be encoded).
Bytes encodingOf(OstrelInterface* formats, OstObject* object);

// Names (Windows-1251), serial and key identifiers of a certificate.
struct Identity {
    std::string issuer;
    std::string subject;
    Serial serial{};
    KeyId authority{};
    KeyId own{};
    bool hasAuthority = false;
    bool hasOwn = false;
    // Issued by itself: its own name as issuer, and no other key named as the issuer's.
    bool selfSigned() const {
        return subject == issuer && (!hasAuthority || (hasOwn && authority == own));
    }
};

// False when the names or serial cannot be read, or a key identifier is damaged (an absent
// one is only marked absent).
bool readIdentity(const Tables& tables, OstObject* certificate, Identity& out);

// Within its validity at the time; false when that cannot be told.
bool validAt(const Tables& tables, OstObject* certificate, const SystemTime& time, bool& valid);

// The issuer may sign a certificate that has `intermediates` CA certificates below it.
bool mayIssue(OstObject* issuer, int intermediates);
// The issuer's CRLs may be believed: a CA with cRLSign where a key usage is given.
bool maySignCrls(OstObject* issuer);
// The CRL may be believed as the issuer's: the issuer may sign CRLs and the CRL's signature
// checks with its key. (Only the engine and the factory of the tables are used.)
bool crlSignedBy(const Tables& tables, OstObject* crl, OstObject* issuer);

// The storage holds this very certificate (byte for byte) at the node.
bool sameAsStored(const Tables& tables, StorageNode node, OstObject* certificate);
// The stored certificate carries a valid checked mark that may stand for a check at the time:
// only at the present, and only for the very bytes stored.
bool markedValid(const Tables& tables, OstObject* certificate, const Identity& id,
                 const CheckTime& time);
// Marks the stored certificate checked, when the check was at the present and the storage
// holds these very bytes.
void markValid(const Tables& tables, OstObject* certificate, const Identity& id,
               const CheckTime& time);

// ---- the chain walk ----

enum class Verdict { valid, undetermined, invalid };

enum class Fault {
    none,
    unreadable,        // a certificate of the chain cannot be read, or lacks a key identifier
    tooLong,           // more than kMaxChainLength certificates, or one met again
    expired,           // outside its validity at the time
    badSignature,      // a signature that does not check with its issuer's key
    issuerNotFound,    // no issuer of that name and key identifier in the storage
    storageFailed,     // the storage did not answer
    rootNotStored,     // a self-signed certificate that is not the one stored
    notACa,            // the issuer may not issue it
    noValidCrl,        // no CRL in force (or the issuer may not sign CRLs)
    unreadableCrl,     // a stored CRL that cannot be read
    crlsNotListed,     // the CRL storage did not list its CRLs
    badCrlSignature,   // a stored CRL of the issuer that does not check with its key
    revocationUnknown, // the CRLs could not answer for every entry
    revoked,           // listed in a CRL at or before the time
};

// The CA of the storage that issued the certificate: found by the issuer's name and the
// authority key identifier (by the name alone when the certificate names no key) as the
// storage has it at the time; the certificate's signature checks with its key, and it may
// issue a certificate with `intermediates` CA certificates below it. Fault::none with the
// issuer, else issuerNotFound, storageFailed, badSignature or notACa.
Fault findIssuer(const Tables& tables, OstObject* certificate, const Identity& id,
                 const SystemTime& at, int intermediates, ObjectRef& issuer);
// The CA of the storage that issued the CRL, the same way by the CRL's issuer name and
// authority key identifier; the CRL must be signed by it (crlSignedBy). Fault::none with the
// CA, else unreadableCrl, issuerNotFound, storageFailed or badCrlSignature.
Fault findCrlIssuer(const Tables& tables, OstObject* crl, const SystemTime& at, ObjectRef& ca);

struct ChainFault {
    Fault fault = Fault::none;
    Identity certificate;   // where the walk stood
    bool identityRead = false;
    // badCrlSignature: the CRL's issuer and authority key identifier.
    std::string crlIssuer;
    KeyId crlAuthority{};
    int32_t reason = 0;     // revoked: the X.509 reason code
};

struct ChainSettings {
    bool checkCrls = true;
    bool onlyOwnCaCrls = false;
    std::string ownCaName;        // the own CA's name (Windows-1251); empty: not known
    bool fullAndDelta = false;    // two CRLs in force of different numbers
    bool ownRevocationKnown = false; // the first certificate's status came from OCSP
};

// What a walk tells its caller while it runs.
class ChainObserver {
public:
    virtual ~ChainObserver() = default;
    // A fault as it is met. After the first undetermined one the walk goes on only to find
    // an invalid certificate above, and tells nothing more.
    virtual void failed(const ChainFault&) {}
    // The issuer of `certificate` has no CRL in force (failed() was told): fetch its CRLs.
    // True when the storage may hold one now.
    virtual bool fetchCrls(OstObject* /*certificate*/, OstObject* /*issuer*/) { return false; }
};

struct ChainResult {
    Verdict verdict = Verdict::invalid;
    ChainFault fault;           // the invalid fault, else the first undetermined one
    bool checkedBefore = false; // valid by the first certificate's checked mark
};

ChainResult checkChain(const Tables& tables, OstObject* certificate, const CheckTime& time,
                       const ChainSettings& settings, ChainObserver* observer = nullptr);

} // namespace trust

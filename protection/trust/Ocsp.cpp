// Whether an OCSP answer may be taken (TrustNetwork.h): the request and its CA, the
// answer's identifier, nonce and times, its signer in the storage, and its status.
#include "protection/trust/include/TrustNetwork.h"

#include "protection/include/VdEngineRevocation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace trust {

namespace {

// The extended key usage for signing OCSP answers, by which a CA delegates that task to another
// certificate.
constexpr char kOcspSigning[] = "1.3.6.1.5.5.7.3.9";
constexpr int32_t kServerType = 2;
constexpr int32_t kOcspServerSubtype = 3;

bool hasOcspSigning(PkiEngine* e, OstObject* certificate) {
    char oid[VD_ENGINE_TEXT_SIZE] = {};
    // Stops at the first index without an entry, and after 64 entries at the latest, so a
    // certificate with a very long list cannot hold up the check.
    for (int32_t i = 0; i < 64 && e->Ops->GetExtKeyUsage(e, certificate, i, oid); ++i) {
        oid[sizeof oid - 1] = '\0';
        if (std::strcmp(oid, kOcspSigning) == 0) {
            return true;
        }
    }
    return false;
}

bool samePublicKey(OstObject* a, OstObject* b) {
    const OstCertificateOps* opsA = certificateOps(a);
    const OstCertificateOps* opsB = certificateOps(b);
    uint8_t keyA[OST_KEY_SIZE];
    uint8_t keyB[OST_KEY_SIZE];
    // The lengths go in as the buffer sizes and come back as the key sizes, which is why both are
    // set anew for each call.
    int32_t lengthA = sizeof keyA;
    int32_t lengthB = sizeof keyB;
    return opsA && opsB && opsA->PublicKey(a, keyA, &lengthA, nullptr) == OST_OK &&
           opsB->PublicKey(b, keyB, &lengthB, nullptr) == OST_OK && lengthA == lengthB &&
           lengthA > 0 && lengthA <= OST_KEY_SIZE &&
           std::memcmp(keyA, keyB, static_cast<size_t>(lengthA)) == 0;
}

// The answer's own fields: it answers this request, and is current.
OcspFault answerFault(OstObject* request, OstObject* response, const Identity& ca,
                      const SystemTime& now) {
    const auto* requestOps = interfaceOps<OstOcspRequestOps>(request, OST_IID_OCSP_REQUEST);
    const auto* responseOps = interfaceOps<OstOcspResponseOps>(response, OST_IID_OCSP_RESPONSE);
    auto asked = std::make_unique<OstOcspRequestFields>();
    auto answer = std::make_unique<OstOcspResponseFields>();
    int64_t at = 0;
    if (!requestOps || !responseOps || !secondsOf(now, at) ||
        requestOps->Fields(request, asked.get()) != OST_OK ||
        responseOps->Fields(response, answer.get()) != OST_OK) {
        return OcspFault::unreadable;
    }
    // The request must name the key of the stored CA, and the answer must repeat the request's
    // identifier. The comparison spans the whole structure, so it relies on both Fields calls
    // filling unused bytes alike. Only the first single answer is looked at.
    if (answer->singleCount < 1 ||
        std::memcmp(asked->certId.issuerKeyHash, ca.own.data(), OST_HASH_SIZE) != 0 ||
        std::memcmp(&answer->single.certId, &asked->certId, sizeof(OstOcspCertId)) != 0) {
        return OcspFault::otherCertificate;
    }
    const int32_t length = asked->nonceLength;
    // The echoed nonce ties the answer to this very request; without it an earlier answer about
    // the same certificate would look just as good. A request without a nonce is therefore refused
    // too, before the length reaches memcmp.
    if (length <= 0 || length > OST_OCSP_NONCE_MAX || answer->nonceLength != length ||
        std::memcmp(answer->nonce, asked->nonce, static_cast<size_t>(length)) != 0) {
        return OcspFault::nonce;
    }
    const int64_t skew = kOcspClockSkewSeconds;
    int64_t produced = 0;
    int64_t thisUpdate = 0;
    // The skew allows for clocks that disagree, in both directions. With a skew of 300 seconds an
    // answer produced 299 seconds ago passes, and one produced 301 seconds ago or ahead is stale.
    if (!secondsOf(answer->producedAt, produced) ||
        !secondsOf(answer->single.thisUpdate, thisUpdate) || produced < at - skew ||
        produced > at + skew || thisUpdate > at + skew) {
        return OcspFault::stale;
    }
    // With a next update the answer may rest on older data, as long as that moment has not passed
    // by more than the skew. Without one there is no stated end, so the data itself must be as
    // fresh as the answer.
    if (answer->single.nextUpdatePresent) {
        int64_t nextUpdate = 0;
        if (!secondsOf(answer->single.nextUpdate, nextUpdate) || nextUpdate < at - skew) {
            return OcspFault::stale;
        }
    } else if (thisUpdate < at - skew) {
        return OcspFault::stale;
    }
    return OcspFault::none;
}

// The signer named by the answer, from the storage, with its chain valid now, and standing
// for the CA: the CA itself, or a certificate it issued for OCSP.
OcspFault responderFault(const Tables& tables, OstObject* response, const OcspRequest& request,
                         const Identity& ca, const CheckTime& time, const ChainSettings& settings,
                         ChainObserver* observer, ObjectRef& responder) {
    PkiEngine* e = tables.engine;
    std::array<char, VD_ENGINE_NAME_SIZE> name{};
    KeyId key{};
    if (!PkiOps_GetOcspResponderId(e)(e, tables.formats, response, name.data(), key.data())) {
        return OcspFault::unreadable;
    }
    name.back() = '\0';
    const bool byName = name[0] != '\0';
    const bool byKey = std::any_of(key.begin(), key.end(), [](uint8_t b) { return b != 0; });
    CertificateStorage* s = tables.certificates;
    StorageNode node = nullptr;
    // An OCSP answer names its signer by name or by key. The name wins if both are filled, and the
    // unused one is passed as null. The search uses the present time, as the chain check below
    // does.
    if ((!byName && !byKey) || !s ||
        s->Ops->FindByKeyId(s, byName ? name.data() : nullptr, byName ? nullptr : key.data(), &node,
                            &time.now) != VD_STORAGE_OK) {
        return OcspFault::responderNotFound;
    }
    Identity id;
    if (s->Ops->GetCertificate(s, node, responder.out()) != VD_STORAGE_OK ||
        !readIdentity(tables, responder.get(), id)) {
        return OcspFault::responderUnreadable;
    }
    // The responder signs now: its chain is walked at the present, whatever time the
    // certificate asked about is checked for.
    class Quiet : public ChainObserver {
    public:
        // Passes on requests for CRLs, which the responder's chain may need, and leaves every
        // other callback at its base behaviour, so the caller's observer hears nothing else of
        // this inner chain. Without an inner observer the answer is no.
        explicit Quiet(ChainObserver* inner) : inner_(inner) {}
        bool fetchCrls(OstObject* certificate, OstObject* issuer) override {
            return inner_ && inner_->fetchCrls(certificate, issuer);
        }

    private:
        ChainObserver* inner_;
    } quiet(observer);
    ChainSettings own = settings;
    // useOcspAnswer sets this flag for the certificate the answer speaks about. The answer proves
    // nothing about its own signer, so the caller's setting must not carry over to the responder.
    own.ownRevocationKnown = false;
    if (checkChain(tables, responder.get(), CheckTime::presentAt(time.now), own, &quiet).verdict !=
        Verdict::valid) {
        return OcspFault::responderInvalid;
    }
    // Name and key are compared rather than the encoding, so a renewed certificate of the CA with
    // the same key still counts as the CA.
    const bool theCa = id.subject == ca.subject && samePublicKey(responder.get(), request.ca.get());
    // A valid chain is not enough. The CA itself must have issued the responder, shown by name and
    // by key identifier, so a responder of another CA is refused even when that CA is trusted. The
    // OCSP usage then sets it apart from the CA's ordinary certificates.
    const bool delegated = id.issuer == ca.subject && id.hasAuthority && ca.hasOwn &&
                           id.authority == ca.own && hasOcspSigning(e, responder.get()) &&
                           e->Ops->IsCertificateOfKind(e, kServerType, kOcspServerSubtype,
                                                       responder.get());
    return theCa || delegated ? OcspFault::none : OcspFault::notAResponder;
}

} // namespace

// Counts whole seconds from the start of 1601, with no time zone applied and milliseconds dropped.
// 2 January 1601, 01:01:01 gives 1 day: 86400 + 3600 + 60 + 1 = 90061. On false out is not
// written.
bool secondsOf(const SystemTime& time, int64_t& out) {
    using namespace std::chrono;
    const year_month_day date{year{time.wYear}, month{time.wMonth}, day{time.wDay}};
    // date.ok() refuses days such as 30 February. A leap second written as 60 is refused as well.
    if (time.wYear < 1601 || !date.ok() || time.wHour > 23 || time.wMinute > 59 ||
        time.wSecond > 59) {
        return false;
    }
    const year_month_day epoch{year{1601}, month{1}, day{1}};
    // 64 bits are needed: in 32 bits the seconds would overflow after about 68 years.
    const int64_t days = (sys_days{date} - sys_days{epoch}).count();
    out = days * 86400 + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    return true;
}

// Takes either a certificate or an issuer with a serial; the certificate wins if both are given.
// The CA must be found first, because its key goes into a request made without the certificate.
OcspFault makeOcspRequest(const Tables& tables, OstObject* certificate, const std::string* issuer,
                          const Serial* serial, const CheckTime& time, OcspRequest& out) {
    PkiEngine* e = tables.engine;
    CertificateStorage* s = tables.certificates;
    // takeOcspAnswer reads this again to compare it with what the answer carries, so the
    // certificate must live as long as the request. Null there means that the answer has to supply
    // one.
    out.certificate = certificate;
    if (certificate) {
        if (!readIdentity(tables, certificate, out.asked)) {
            return OcspFault::requestFailed;
        }
    } else if (issuer && serial) {
        out.asked.issuer = *issuer;
        out.asked.serial = *serial;
    } else {
        return OcspFault::requestFailed;
    }
    // The CA that must stand behind the answer; a request for a certificate not at hand
    // names it by the stored CA's key.
    StorageNode node = nullptr;
    Identity ca;
    // Without an authority key identifier the CA is sought by name alone. It must have a key
    // identifier of its own, since answerFault and responderFault both compare against it.
    if (!s ||
        s->Ops->FindByKeyId(s, out.asked.issuer.c_str(),
                            out.asked.hasAuthority ? out.asked.authority.data() : nullptr, &node,
                            &time.time()) != VD_STORAGE_OK ||
        s->Ops->GetCertificate(s, node, out.ca.out()) != VD_STORAGE_OK ||
        !readIdentity(tables, out.ca.get(), ca) || !ca.hasOwn) {
        return OcspFault::caNotFound;
    }
    Blob made{};
    // Exactly one way of naming the certificate is passed and the other stays null. The time is
    // given only when the check is for a moment other than the present.
    if (!PkiOps_CreateOcspRequest(e)(e, tables.formats, certificate,
                                     certificate ? nullptr : out.asked.issuer.c_str(),
                                     certificate ? nullptr : out.asked.serial.data(),
                                     certificate ? nullptr : ca.own.data(), &made,
                                     time.present() ? nullptr : &time.time())) {
        e->Ops->FreeBlob(e, &made);
        return OcspFault::requestFailed;
    }
    out.der = made.Data && made.Length > 0 ? Bytes(made.Data, made.Data + made.Length) : Bytes();
    e->Ops->FreeBlob(e, &made);
    Blob view{static_cast<int32_t>(out.der.size()), out.der.data()};
    // The finished request is decoded again, so that answerFault compares the answer with the
    // identifier and nonce in the bytes that are really sent.
    if (out.der.empty() ||
        !PkiOps_DecodeOcspRequest(e)(e, tables.formats, &view, out.decoded.out())) {
        return OcspFault::requestFailed;
    }
    return OcspFault::none;
}

OcspFault takeOcspAnswer(const Tables& tables, const OcspRequest& request, const Bytes& responseDer,
                         const CheckTime& time, const ChainSettings& settings,
                         ChainObserver* observer, OcspAnswer& out) {
    PkiEngine* e = tables.engine;
    OstrelInterface* f = tables.formats;
    // Clears the result of an earlier answer, so that a fault returned below never leaves an old
    // status behind.
    out = OcspAnswer{};
    Identity ca;
    if (!request.ca || !request.decoded || !readIdentity(tables, request.ca.get(), ca)) {
        return OcspFault::caNotFound;
    }
    Blob view{static_cast<int32_t>(responseDer.size()), const_cast<uint8_t*>(responseDer.data())};
    ObjectRef response;
    int32_t responseStatus = -1;
    // GetOcspCertStatus is called several times in this method, each time for a few values with
    // null for the rest. Here only the status of the response as a whole is read, as nothing is
    // verified yet.
    if (responseDer.empty() || !PkiOps_DecodeOcspResponse(e)(e, f, &view, response.out()) ||
        !PkiOps_GetOcspCertStatus(e)(e, f, response.get(), nullptr, &responseStatus, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr)) {
        return OcspFault::unreadable;
    }
    // In OCSP 0 means successful; other values report an error of the responder, and such a
    // response holds no certificate status.
    if (responseStatus != 0) {
        return OcspFault::notSuccessful;
    }
    // Freshness is measured at the present even when the certificate is checked for another time,
    // because the answer is being fetched now.
    if (OcspFault fault = answerFault(request.decoded.get(), response.get(), ca, time.now);
        fault != OcspFault::none) {
        return fault;
    }
    ObjectRef responder;
    if (OcspFault fault = responderFault(tables, response.get(), request, ca, time, settings,
                                         observer, responder);
        fault != OcspFault::none) {
        return fault;
    }
    // Until here the answer's fields were claims, used to find the signer and to refuse early. The
    // certificate's status is read only after the signature holds, so this call must stay ahead of
    // the reads into out.
    if (!PkiOps_VerifyOcspResponse(e)(e, f, responder.get(), response.get())) {
        return OcspFault::badSignature;
    }
    if (!PkiOps_GetOcspCertStatus(e)(e, f, response.get(), nullptr, nullptr, &out.certStatus,
                                     nullptr, nullptr, nullptr, nullptr, nullptr)) {
        return OcspFault::statusUnreadable;
    }
    // No fault, yet no help either: useOcspAnswer gives an unknown status no use. The carried
    // certificate is not read in this case.
    if (out.unknown()) {
        return OcspFault::none;
    }
    if (!out.good()) {
        if (!PkiOps_GetOcspCertStatus(e)(e, f, response.get(), nullptr, nullptr, nullptr,
                                         &out.revocationTime, &out.type, &out.kind, nullptr,
                                         nullptr)) {
            return OcspFault::unreadable;
        }
        // Revocation counts from its own moment on. Revoked at 12:00 and checked for 11:59, the
        // certificate was not yet revoked; checked for 12:00 it was.
        out.revokedAtTime = e->Ops->CompareTimes(e, &time.time(), &out.revocationTime) >= 0;
    }
    // The certificate the answer carries: the one asked about, or (none at hand) taken.
    Blob carried{};
    // Carrying a certificate is optional, so a failed read counts as none carried; whether that is
    // a fault depends on the request below.
    const bool carries = PkiOps_GetOcspCertStatus(e)(e, f, response.get(), &carried, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr);
    const Bytes der = carries && carried.Data && carried.Length > 0
                          ? Bytes(carried.Data, carried.Data + carried.Length)
                          : Bytes();
    // der holds its own copy by now, and the blob is freed whether or not the call succeeded.
    e->Ops->FreeBlob(e, &carried);
    if (request.certificate) {
        // With the certificate at hand, an answer that carries none is fine, but one that is
        // carried must match byte for byte.
        if (!der.empty()) {
            const Bytes own = encodingOf(f, request.certificate);
            if (own.empty()) {
                return OcspFault::encodingFailed;
            }
            if (own != der) {
                return OcspFault::carriesOther;
            }
        }
        return OcspFault::none;
    }
    Blob certificate{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    // With no certificate at hand the answer is the only source of one, so an empty or undecodable
    // one is a fault.
    if (der.empty() || !e->Ops->DecodeCertificate(e, f, &certificate, out.carried.out())) {
        out.carried.reset();
        return OcspFault::carriedUnreadable;
    }
    switch (mayTakeFromNetwork(tables, out.carried.get(), request.asked.issuer,
                               request.asked.serial)) {
    case Taken::yes:
        return OcspFault::none;
    case Taken::unreadable:
        out.carried.reset();
        return OcspFault::carriedUnreadable;
    // Covers a certificate that was not asked for and a self-issued one. Dropping it, as in the
    // case above, keeps a caller from using out.carried after a fault.
    default:
        out.carried.reset();
        return OcspFault::carriesOther;
    }
}

OcspOutcome useOcspAnswer(const Tables& tables, const OcspAnswer& answer, OstObject* certificate,
                          const CheckTime& time, const ChainSettings& settings,
                          ChainObserver* observer) {
    OcspOutcome out;
    // Nothing to build on: the outcome keeps its defaults and no chain is checked. A revocation
    // later than the time asked about does not end here.
    if (answer.unknown() || answer.revokedAtTime) {
        return out;
    }
    // The answer says nothing about whether the certificate is genuine: its chain does.
    ChainSettings chainSettings = settings;
    // The answer has settled the revocation of this one certificate, so the chain check is told
    // not to ask for it again.
    chainSettings.ownRevocationKnown = true;
    // takeOcspAnswer fills carried only when the request was made without a certificate, so the
    // certificate passed here must be the one the request was made with.
    OstObject* subject = certificate ? certificate : answer.carried.get();
    out.chain = checkChain(tables, subject, time, chainSettings, observer);
    if (out.chain.verdict != Verdict::valid) {
        out.use = OcspUse::chainFailed;
        return out;
    }
    out.use = OcspUse::usable;
    // A certificate revoked after the time asked about gets this far with a valid chain and is
    // usable for that time, but keep stays false because its status is not good.
    out.keep = answer.good();
    return out;
}

} // namespace trust

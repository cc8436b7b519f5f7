// The revocations of the test PKI: CRLs made and signed through the engine's CA side (a
// full and a delta CRL for the intermediate CA, a full one for the root), and the answers
// of its OCSP responder, all dated around the settings' now.
#include "TestPki.h"

#include "protection/include/VdEngineRevocation.h"

#include "platform/SafeFile.h"

#include <cstring>
#include <stdexcept>

namespace testca {

namespace {

// Overwrites out.object without releasing what it held, so out must be an empty Ref. The caller's
// Ref then owns the decoded certificate.
void decode(Environment& env, const Bytes& der, Ref& out) {
    Blob blob = view(der);
    need(env.engine()->Ops->DecodeCertificate(env.engine(), env.formats(), &blob, &out.object),
         "a certificate of the PKI does not decode");
}

int compare(const SystemTime& a, const SystemTime& b) {
    return veldan::engine::CompareTimes(nullptr, &a, &b);
}

} // namespace

// The reference points into the vector given, so it is good only while that vector lives and is
// not changed. With a duplicate name the first entity wins.
const Entity& entityNamed(const std::vector<Entity>& entities, const std::string& name) {
    for (const Entity& entity : entities) {
        if (entity.name == name) {
            return entity;
        }
    }
    throw std::runtime_error("no entity " + name);
}

void serialOf(Environment& env, const Entity& entity, uint8_t serial[20]) {
    Ref cert;
    decode(env, entity.certificate, cert);
    need(env.engine()->Ops->GetIssuerAndSerial(env.engine(), env.formats(), cert.object, nullptr,
                                               serial, nullptr),
         "serial of " + entity.name);
}

// Builds a draft from the plan, adds the entries in plan order, encodes it unsigned and then has
// the engine sign that encoding against the CA's certificate. ca.signatureKey is dereferenced, so
// an entity that came from readPki must have been named in withKeys.
Bytes makeCrl(Environment& env, const Entity& ca, const CrlPlan& plan) {
    PkiEngine* e = env.engine();
    OstrelInterface* f = env.formats();
    uint8_t number[20];
    PkiOps_NumberToSerial(e)(e, plan.number, number);
    Ref crl;
    // A negative deltaBase means a full CRL. Base 0 is a valid base number and gives a delta CRL.
    if (plan.deltaBase < 0) {
        need(PkiOps_CreateCrl(e)(e, f, &plan.thisUpdate, plan.hasNextUpdate ? &plan.nextUpdate : nullptr,
                                 number, &crl.object),
             "a CRL draft");
    } else {
        // The engine's slot makes full CRLs; a delta CRL is started on the object itself.
        uint8_t base[20];
        PkiOps_NumberToSerial(e)(e, static_cast<uint32_t>(plan.deltaBase), base);
        // These two calls report success as 0, unlike the engine's slots around them, which report
        // it as true. The && keeps Start from being called on an object that was not created.
        need(f->ops->CreateObject(f, OST_CLASS_CRL, OST_IID_CRL, &crl.object) == 0 &&
                 reinterpret_cast<const OstCrlOps*>(crl.object->ops)
                         ->Start(crl.object, &plan.thisUpdate,
                                 plan.hasNextUpdate ? &plan.nextUpdate : nullptr, number, base) == 0,
             "a delta CRL draft");
    }
    for (const CrlEntryPlan& entry : plan.entries) {
        need(PkiOps_AddCrlEntry(e)(e, f, crl.object, entry.serial, &entry.time, entry.reason, nullptr),
             "a CRL entry");
    }
    Blob draft{};
    need(PkiOps_FinishCrl(e)(e, nullptr, crl.object, &draft), "the CRL's encoding");
    Bytes unsignedCrl = take(e, draft);
    Ref caCert;
    decode(env, ca.certificate, caCert);
    // This blob only points into unsignedCrl, so that vector has to stay alive until the signing
    // call below has returned.
    Blob in = view(unsignedCrl);
    Blob out{};
    need(PkiOps_SignCrl(e)(e, f, &in, env.signer(*ca.signatureKey), caCert.object, &out),
         "signing the CRL of " + ca.name);
    return take(e, out);
}

// Plans all three CRLs first and signs them at the end. The entities must include "root-ca" and
// "intermediate-ca", both with their signature keys open; otherwise makeCrl cannot sign.
std::vector<std::pair<std::string, Bytes>> makeCrls(Environment& env,
                                                    const std::vector<Entity>& entities,
                                                    const PkiSettings& settings) {
    const SystemTime& now = settings.now;
    CrlPlan root;
    root.number = 1;
    root.thisUpdate = plusSeconds(now, -2 * 86400);
    root.nextUpdate = plusSeconds(now, 30 * 86400);
    CrlPlan full;
    full.number = 10;
    // The full CRL is current at now with room on both sides: for a now of 1 June at midnight it
    // runs from 30 May to 6 June.
    full.thisUpdate = plusSeconds(now, -2 * 86400);
    full.nextUpdate = plusSeconds(now, 5 * 86400);
    CrlPlan delta;
    delta.number = 11;
    // Must stay equal to full.number, since the delta only makes sense on top of the full CRL made
    // beside it. Its own number, 11, is one higher so that it counts as the newer of the two.
    delta.deltaBase = 10;
    delta.thisUpdate = plusSeconds(now, -3600);
    delta.nextUpdate = plusSeconds(now, 86400);
    for (const Entity& entity : entities) {
        // Passes over entities that are not revoked (-2) and those the intermediate CA did not
        // issue, because its CRLs speak only for its own certificates. A reason of -1 is still a
        // revocation and goes on as an entry without a reason code.
        if (entity.revocation.reason == -2 || entity.issuer != "intermediate-ca") {
            continue;
        }
        CrlEntryPlan entry;
        serialOf(env, entity, entry.serial);
        entry.time = entity.revokedAt;
        entry.reason = entity.revocation.reason;
        full.entries.push_back(entry);
        // A released hold appears in both lists: with its own reason and time in the full CRL, and
        // as removeFromCRL, dated one day before now, in the delta. A reader of the full CRL alone
        // therefore still sees it as held.
        if (entity.revocation.releasedInDelta) {
            entry.time = plusSeconds(now, -86400);
            entry.reason = OST_REASON_REMOVE_FROM_CRL;
            delta.entries.push_back(entry);
        }
    }
    return {{"root-ca-full.crl", makeCrl(env, entityNamed(entities, "root-ca"), root)},
            {"intermediate-ca-full.crl", makeCrl(env, entityNamed(entities, "intermediate-ca"), full)},
            {"intermediate-ca-delta.crl",
             makeCrl(env, entityNamed(entities, "intermediate-ca"), delta)}};
}

Bytes ocspRequest(Environment& env, const Entity& entity) {
    PkiEngine* e = env.engine();
    Ref cert;
    decode(env, entity.certificate, cert);
    Blob out{};
    need(PkiOps_CreateOcspRequest(e)(e, env.formats(), cert.object, nullptr, nullptr, nullptr,
                                     &out, nullptr),
         "an OCSP request for " + entity.name);
    return take(e, out);
}

// Finds the certificate the request asks about, works out its status at now, picks the entity that
// signs for its issuer and has the engine make the answer. A request that does not decode throws.
// The responder's signature key must be open, as it is dereferenced below.
Bytes answerOcsp(Environment& env, const std::vector<Entity>& entities, const Bytes& requestDer,
                 const SystemTime& now, bool carry) {
    PkiEngine* e = env.engine();
    OstrelInterface* f = env.formats();
    Ref request;
    Blob der = view(requestDer);
    need(PkiOps_DecodeOcspRequest(e)(e, f, &der, &request.object), "the OCSP request");
    uint8_t keyHash[32];
    uint8_t serial[20];
    need(PkiOps_GetOcspRequestInfo(e)(e, nullptr, request.object, nullptr, keyHash, serial, nullptr,
                                      nullptr),
         "the OCSP request's identifier");
    // Stays null when no certificate of the PKI matches, which leads to the status "unknown"
    // rather than to an error.
    const Entity* subject = nullptr;
    for (const Entity& entity : entities) {
        Ref cert;
        decode(env, entity.certificate, cert);
        uint8_t s[20];
        uint8_t authority[32];
        // The serial alone does not name a certificate, since two CAs may give the same one, so
        // the issuer's key hash has to match as well.
        if (e->Ops->GetIssuerAndSerial(e, f, cert.object, nullptr, s, authority) &&
            std::memcmp(s, serial, 20) == 0 && std::memcmp(authority, keyHash, 32) == 0) {
            subject = &entity;
        }
    }
    // The status as it stands at now.
    int32_t revoked = subject ? 0 : 2;
    int32_t type = 1;
    int32_t kind = 0;
    // A revocation dated after now does not count yet, and one dated exactly at now does. A hold
    // released in the delta CRL counts as good here, so the answer agrees with the full and delta
    // CRLs taken together.
    if (subject && subject->revocation.reason != -2 && compare(subject->revokedAt, now) <= 0 &&
        !subject->revocation.releasedInDelta) {
        revoked = 1;
        // A revocation without a reason code (-1) is passed on as reason 0, the X.509 code for
        // unspecified.
        PkiOps_ReasonToStatus(e)(e, subject->revocation.reason < 0 ? 0 : subject->revocation.reason,
                                 &type, &kind);
    }
    // The intermediate CA delegates to the responder "ocsp"; the root answers itself.
    const std::string issuer = subject ? subject->issuer : "intermediate-ca";
    const Entity& responder = entityNamed(entities, issuer == "intermediate-ca" ? "ocsp" : issuer);
    Ref responderCert;
    decode(env, responder.certificate, responderCert);
    const SystemTime nextUpdate = plusSeconds(now, 3600);
    Blob out{};
    // Points into the entity's own bytes without a copy. It is handed over only if carry is set
    // and a certificate was found.
    Blob subjectCertificate = subject ? view(subject->certificate) : Blob{};
    need(PkiOps_CreateOcspResponse(e)(e, f, responderCert.object, env.signer(*responder.signatureKey),
                                      carry && subject ? &subjectCertificate : nullptr,
                                      request.object, revoked, type, kind,
                                      subject ? &subject->revokedAt : nullptr, &out, &now,
                                      &nextUpdate),
         "the OCSP response");
    return take(e, out);
}

namespace {

// A request about a serial the CA never gave, named by the CA's name and key identifier.
Bytes strangerRequest(Environment& env, const Entity& ca) {
    PkiEngine* e = env.engine();
    Ref cert;
    decode(env, ca.certificate, cert);
    char name[VD_ENGINE_NAME_SIZE];
    uint8_t keyId[32];
    // The null arguments are details of the certificate that this request does not need; only the
    // name and the key identifier are taken.
    need(e->Ops->GetSubjectInfo(e, env.formats(), cert.object, name, keyId, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
         "the CA's name and key identifier");
    uint8_t serial[20];
    std::memset(serial, 0, sizeof serial);
    // The serial is twelve zero bytes followed by eight bytes of 0x7E.
    std::memset(serial + 12, 0x7E, 8);
    Blob out{};
    // There is no certificate to ask about, so the first slot is null and the name, serial and key
    // identifier take its place. ocspRequest does the reverse.
    need(PkiOps_CreateOcspRequest(e)(e, env.formats(), nullptr, name, serial, keyId, &out, nullptr),
         "an OCSP request for a serial never issued");
    return take(e, out);
}

} // namespace

// Fails in two ways: a file or folder that cannot be written gives false with the error text,
// while a CRL, request or answer that cannot be made throws from need. Files written before a
// failure stay in the folder.
bool writeRevocation(Environment& env, const std::vector<Entity>& entities,
                     const PkiSettings& settings, const std::string& folder, std::string& error) {
    for (const auto& [name, der] : makeCrls(env, entities, settings)) {
        if (!platform::writeFileAtomic(folder + "/" + name, der.data(), der.size(), &error)) {
            return false;
        }
    }
    const std::string ocsp = folder + "/ocsp";
    if (!platform::makeFolders(ocsp)) {
        error = "cannot make " + ocsp;
        return false;
    }
    // All requests are made before the first is written, so a missing entity throws before any
    // file lands in ocsp/.
    std::vector<std::pair<std::string, Bytes>> requests;
    for (const char* name : {"director", "revoked", "held", "no-reason"}) {
        requests.emplace_back(name, ocspRequest(env, entityNamed(entities, name)));
    }
    requests.emplace_back("never-issued", strangerRequest(env, entityNamed(entities, "intermediate-ca")));
    for (const auto& [name, request] : requests) {
        // Answered from the same entities and the same now as the CRLs above, so both tell one
        // story. carry keeps its default, so these answers do not hold the certificate asked
        // about.
        const Bytes response = answerOcsp(env, entities, request, settings.now);
        if (!platform::writeFileAtomic(ocsp + "/" + name + ".ocsp-req", request.data(),
                                       request.size(), &error) ||
            !platform::writeFileAtomic(ocsp + "/" + name + ".ocsp-resp", response.data(),
                                       response.size(), &error)) {
            return false;
        }
    }
    return true;
}

} // namespace testca

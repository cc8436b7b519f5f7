// The time-stamp server of the test PKI: answers to time-stamp requests made through the
// engine's server side, signed by the "tsp" entity, and the ways a test asks it to answer
// wrongly (no token, a token for another hash or another request, another signer).
#include "TestPki.h"

#include "protection/include/VdEngineTsp.h"

#include "platform/SafeFile.h"

#include <cstring>
#include <stdexcept>

namespace testca {

namespace {

// A new unsigned request for the hash (with a fresh nonce).
Bytes requestFor(Environment& env, const Bytes& hash) {
    PkiEngine* e = env.engine();
    Blob imprint = view(hash);
    Blob out{};
    need(PkiOps_CreateTspRequest(e)(e, env.formats(), &imprint, &out, nullptr, nullptr),
         "a time-stamp request");
    return take(e, out);
}

// The imprint hash of a request.
Bytes imprintOf(Environment& env, const Bytes& requestDer) {
    PkiEngine* e = env.engine();
    Blob der = view(requestDer);
    Ref request;
    need(PkiOps_DecodeTspRequest(e)(e, env.formats(), &der, 0, &request.object),
         "the time-stamp request");
    OstTspRequestFields fields{};
    need(reinterpret_cast<const OstTspRequestOps*>(request.object->ops)
                 ->Fields(request.object, &fields) == 0,
         "the time-stamp request's fields");
    return Bytes(fields.imprint.hash, fields.imprint.hash + fields.imprint.length);
}

} // namespace

Bytes hashOf(Environment& env, const Bytes& data) {
    Bytes hash(32);
    VdCryptoProvider* p = env.provider();
    need(p->ops->Hash(p, nullptr, nullptr, data.data(), static_cast<uint32_t>(data.size()),
                      hash.data()) == VD_CP_OK,
         "a GOST 34.311 hash");
    return hash;
}

Bytes answerTsp(Environment& env, const std::vector<Entity>& entities, const Bytes& requestDer,
                const SystemTime& now, const TspAnswer& how) {
    PkiEngine* e = env.engine();
    OstrelInterface* f = env.formats();
    Blob out{};
    if (!how.token) {
        need(PkiOps_CreateTspResponse(e)(e, f, nullptr, OST_TSP_REJECTION, 1 << 2, nullptr, nullptr,
                                         nullptr, nullptr, &out),
             "a time-stamp rejection");
        return take(e, out);
    }
    // The request the token answers: the one asked, or a made-up one for the wrong answers.
    Bytes answered = requestDer;
    if (how.otherImprint) {
        Bytes hash = imprintOf(env, requestDer);
        hash[0] ^= 0x01;
        answered = requestFor(env, hash);
    } else if (how.otherNonce) {
        answered = requestFor(env, imprintOf(env, requestDer));
    }
    const Entity& signer = entityNamed(entities, how.signer);
    need(signer.signatureKey != nullptr, "the key of " + signer.name + " was not opened");
    Ref cert;
    Blob certDer = view(signer.certificate);
    need(e->Ops->DecodeCertificate(e, f, &certDer, &cert.object), "the signer's certificate");
    uint8_t serial[20] = {};
    for (int i = 0; i < 4; ++i) {
        serial[19 - i] = static_cast<uint8_t>(how.serial >> (8 * i));
    }
    Blob request = view(answered);
    need(PkiOps_CreateTspResponse(e)(e, f, &request, OST_TSP_GRANTED, 0, serial, &now,
                                     env.signer(*signer.signatureKey), cert.object, &out),
         "a time-stamp token");
    return take(e, out);
}

bool writeTimeStamps(Environment& env, const std::vector<Entity>& entities,
                     const PkiSettings& settings, const std::string& folder, std::string& error) {
    const std::string tsp = folder + "/tsp";
    if (!platform::makeFolders(tsp)) {
        error = "cannot make " + tsp;
        return false;
    }
    const Bytes request = requestFor(env, hashOf(env, Bytes{'r', 'e', 'p', 'o', 'r', 't'}));
    TspAnswer granted;
    TspAnswer rejected;
    rejected.token = false;
    const std::pair<const char*, Bytes> files[] = {
        {"report.tsq", request},
        {"granted.tsr", answerTsp(env, entities, request, settings.now, granted)},
        {"rejected.tsr", answerTsp(env, entities, request, settings.now, rejected)},
    };
    for (const auto& [name, bytes] : files) {
        if (!platform::writeFileAtomic(tsp + "/" + name, bytes.data(), bytes.size(), &error)) {
            return false;
        }
    }
    return true;
}

} // namespace testca

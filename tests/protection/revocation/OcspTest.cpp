// OCSP through the engine: requests carry the certificate's identifier, the time when
// asked and a fresh nonce; responses read back for every status, name their responder,
// carry the certificate asked for, and are read by the openssl command; and a response is
// believed only when it is a fresh answer to that very request from the issuing CA or a
// responder it authorised (checkOcspResponse): replays with another nonce, another CertID
// or a stale time are refused, and no changed byte passes.
#include "RevocationFixture.h"

#include "protection/engine/OcspCheck.h"

#include <openssl/x509.h>

#include <cstring>

namespace revocation {
namespace {

using veldan::engine::OcspVerdict;

class OcspTest : public RevocationTest {
protected:
    OstObject* decodeRequest(const Bytes& der) {
        Blob blob = view(der);
        OstObject* request = nullptr;
        EXPECT_EQ(PkiOps_DecodeOcspRequest(e)(e, f, &blob, &request), 1);
        return request;
    }
    OstObject* decodeResponse(const Bytes& der) {
        Blob blob = view(der);
        OstObject* response = nullptr;
        return PkiOps_DecodeOcspResponse(e)(e, f, &blob, &response) ? response : nullptr;
    }
    // A response made through the engine's responder side.
    Bytes respond(const Bytes& request, const char* responder, const char* signer,
                  int32_t revoked, const SystemTime& time, const Blob* carried = nullptr) {
        Held req(decodeRequest(request));
        Held cert(certificate(responder));
        const SystemTime next = testca::plusSeconds(time, 3600);
        Blob out{};
        EXPECT_EQ(PkiOps_CreateOcspResponse(e)(e, f, cert.object, env.signer(*entity(signer).signatureKey),
                                               carried, req.object, revoked, 2, 3, &time, &out,
                                               &time, &next),
                  1);
        return take(out);
    }
    OcspVerdict check(const Bytes& request, const Bytes& response, const char* issuer,
                      const SystemTime& now, veldan::engine::OcspStatus* status = nullptr) {
        Held req(decodeRequest(request));
        Held resp(decodeResponse(response));
        if (!resp.object) {
            return OcspVerdict::malformed;
        }
        Held ca(certificate(issuer));
        veldan::engine::OcspStatus ignored;
        return veldan::engine::checkOcspResponse(f, req.object, resp.object, ca.object, nullptr, now,
                                                 {}, status ? *status : ignored);
    }
    Bytes gost(const Bytes& data) {
        Bytes hash(32);
        VdCryptoProvider* p = env.provider();
        EXPECT_EQ(p->ops->Hash(p, nullptr, nullptr, data.data(), static_cast<uint32_t>(data.size()),
                               hash.data()),
                  VD_CP_OK);
        return hash;
    }
};

TEST_F(OcspTest, RequestsCarryTheIdentifierTheTimeAndAFreshNonce) {
    Held director(certificate("director"));
    Held ca(certificate("intermediate-ca"));
    // The expected hashes, from the DER as OpenSSL reads it.
    const Bytes& der = entity("director").certificate;
    const unsigned char* p = der.data();
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(x509, nullptr);
    unsigned char* nameDer = nullptr;
    const int nameLength = i2d_X509_NAME(X509_get_issuer_name(x509), &nameDer);
    const Bytes nameHash = gost(Bytes(nameDer, nameDer + nameLength));
    OPENSSL_free(nameDer);
    X509_free(x509);
    uint8_t caKeyId[32];
    uint8_t serial[20];
    char caName[VD_ENGINE_NAME_SIZE];
    ASSERT_EQ(e->Ops->GetSubjectInfo(e, f, ca.object, caName, caKeyId, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    testca::serialOf(env, entity("director"), serial);

    const SystemTime when = testca::plusSeconds(pki::now(), 125);
    Blob out{};
    ASSERT_EQ(PkiOps_CreateOcspRequest(e)(e, f, director.object, nullptr, nullptr, nullptr, &out, &when), 1);
    const Bytes timed = take(out);
    ASSERT_EQ(PkiOps_CreateOcspRequest(e)(e, f, nullptr, caName, serial, caKeyId, &out, nullptr), 1);
    const Bytes byName = take(out);
    for (const Bytes* request : {&timed, &byName}) {
        Held held(decodeRequest(*request));
        uint8_t names[32];
        uint8_t keys[32];
        uint8_t serials[20];
        int32_t timePresent = -1;
        SystemTime time{};
        ASSERT_EQ(PkiOps_GetOcspRequestInfo(e)(e, nullptr, held.object, names, keys, serials,
                                               &timePresent, &time),
                  1);
        EXPECT_EQ(Bytes(names, names + 32), nameHash);
        EXPECT_EQ(std::memcmp(keys, caKeyId, 32), 0);
        EXPECT_EQ(std::memcmp(serials, serial, 20), 0);
        EXPECT_EQ(timePresent, request == &timed ? 1 : 0);
        if (timePresent) {
            EXPECT_EQ(veldan::engine::CompareTimes(nullptr, &time, &when), 0);
        }
        EXPECT_EQ(run("openssl ocsp -req_text -reqin " + temporaryFile("request.der", *request) +
                      " >/dev/null 2>&1"),
                  0);
    }
    // Two requests for one certificate differ: each has its own nonce.
    EXPECT_NE(testca::ocspRequest(env, entity("director")), testca::ocspRequest(env, entity("director")));
}

TEST_F(OcspTest, ResponsesReadBackForEveryStatus) {
    Held responder(certificate("ocsp"));
    Held ca(certificate("intermediate-ca"));
    struct Case {
        const char* name;
        int32_t certStatus;
        int32_t type, kind;
    };
    const Case cases[] = {{"director", 0, 1, 0}, {"revoked", 1, 2, 3}, {"no-reason", 1, 2, 1},
                          {"held", 0, 1, 0},     {"never-issued", 2, 1, 0}};
    for (const Case& c : cases) {
        const std::string path = folder + "/ocsp/" + c.name + ".ocsp-resp";
        EXPECT_EQ(run("openssl ocsp -noverify -resp_text -respin " + path + " >/dev/null 2>&1"), 0)
            << c.name;
        Held response(decodeResponse(file(std::string("ocsp/") + c.name + ".ocsp-resp")));
        ASSERT_NE(response.object, nullptr) << c.name;
        EXPECT_EQ(PkiOps_VerifyOcspResponse(e)(e, f, responder.object, response.object), 1);
        EXPECT_EQ(PkiOps_VerifyOcspResponse(e)(e, f, ca.object, response.object), 0);
        int32_t responseStatus = -1;
        int32_t certStatus = -1;
        int32_t present = -1;
        SystemTime next{};
        ASSERT_EQ(PkiOps_GetOcspCertStatus(e)(e, f, response.object, nullptr, &responseStatus,
                                              &certStatus, nullptr, nullptr, nullptr, &present, &next),
                  1);
        EXPECT_EQ(responseStatus, 0);
        EXPECT_EQ(certStatus, c.certStatus) << c.name;
        EXPECT_EQ(present, 1);
        SystemTime revokedAt{};
        int32_t type = 0;
        int32_t kind = 0;
        EXPECT_EQ(PkiOps_GetOcspCertStatus(e)(e, f, response.object, nullptr, nullptr, nullptr,
                                              &revokedAt, &type, &kind, nullptr, nullptr),
                  c.certStatus == 1 ? 1 : 0)
            << c.name;
        if (c.certStatus == 1) {
            EXPECT_EQ(type, c.type) << c.name;
            EXPECT_EQ(kind, c.kind) << c.name;
        }
        char name[VD_ENGINE_NAME_SIZE] = "untouched";
        uint8_t keyId[32];
        EXPECT_EQ(PkiOps_GetOcspResponderId(e)(e, f, response.object, name, nullptr), 1);
        EXPECT_STREQ(name, "untouched");
        ASSERT_EQ(PkiOps_GetOcspResponderId(e)(e, f, response.object, name, keyId), 1);
        EXPECT_STREQ(name, "CN=Test OCSP Server, O=Tarneya Test PKI, C=UA");
    }
    // The certificate asked for travels in the response when the responder gives it.
    const Bytes request = testca::ocspRequest(env, entity("director"));
    Blob director = view(entity("director").certificate);
    Held response(decodeResponse(respond(request, "ocsp", "ocsp", 0, pki::now(), &director)));
    Blob carried{};
    ASSERT_EQ(PkiOps_GetOcspCertStatus(e)(e, f, response.object, &carried, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(take(carried), entity("director").certificate);
    // Without it there is none to give.
    Held plain(decodeResponse(respond(request, "ocsp", "ocsp", 0, pki::now())));
    EXPECT_EQ(PkiOps_GetOcspCertStatus(e)(e, f, plain.object, &carried, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr),
              0);
}

TEST_F(OcspTest, OnlyAFreshAnswerToThatRequestFromTheCaOrItsResponderIsBelieved) {
    const SystemTime now = pki::now();
    const Bytes request = testca::ocspRequest(env, entity("director"));
    const Bytes answer = testca::answerOcsp(env, entities, request, now);
    veldan::engine::OcspStatus status;
    ASSERT_EQ(check(request, answer, "intermediate-ca", now, &status), OcspVerdict::accepted);
    EXPECT_TRUE(status.good());
    EXPECT_EQ(check(request, answer, "intermediate-ca", testca::plusSeconds(now, 299)),
              OcspVerdict::accepted);

    const Bytes otherRequest = testca::ocspRequest(env, entity("director"));
    const Bytes revokedRequest = testca::ocspRequest(env, entity("revoked"));
    const Bytes rootRequest = testca::ocspRequest(env, entity("intermediate-ca"));
    Bytes unsuccessful;
    {
        OstObject* object = nullptr;
        ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_OCSP_RESPONSE, OST_IID_OCSP_RESPONSE, &object), 0);
        Held held(object);
        ASSERT_EQ(reinterpret_cast<const OstOcspResponseOps*>(object->ops)->BuildStatus(object, 6), 0);
        Blob out{};
        ASSERT_EQ(object->ops->Encode(object, &out), 0);
        unsuccessful = take(out);
    }
    const SystemTime later = testca::plusSeconds(now, 40 * 86400);
    struct Case {
        const char* what;
        Bytes request;
        Bytes response;
        const char* issuer;
        SystemTime at;
        OcspVerdict verdict;
    };
    const Case cases[] = {
        {"a replay for another request (other nonce)", otherRequest, answer, "intermediate-ca", now,
         OcspVerdict::nonceMismatch},
        {"another certificate's answer (other CertID)", request,
         testca::answerOcsp(env, entities, revokedRequest, now), "intermediate-ca", now,
         OcspVerdict::certIdMismatch},
        {"this answer held against another certificate's request", revokedRequest, answer,
         "intermediate-ca", now, OcspVerdict::certIdMismatch},
        {"another issuer than the request's", request, answer, "root-ca", now,
         OcspVerdict::certIdMismatch},
        {"stale: produced ten minutes ago", request, answer, "intermediate-ca",
         testca::plusSeconds(now, 600), OcspVerdict::notFresh},
        {"from the future", request, answer, "intermediate-ca", testca::plusSeconds(now, -600),
         OcspVerdict::notFresh},
        {"signed by a server without OCSP signing", request, respond(request, "tsp", "tsp", 0, now),
         "intermediate-ca", now, OcspVerdict::untrustedResponder},
        {"signed by another CA", request, respond(request, "root-ca", "root-ca", 0, now),
         "intermediate-ca", now, OcspVerdict::untrustedResponder},
        {"the CA's name with the responder's key", request,
         respond(request, "intermediate-ca", "ocsp", 0, now), "intermediate-ca", now,
         OcspVerdict::badSignature},
        {"a responder whose certificate has expired", request,
         testca::answerOcsp(env, entities, request, later), "intermediate-ca", later,
         OcspVerdict::untrustedResponder},
        {"not successful", request, unsuccessful, "intermediate-ca", now, OcspVerdict::notSuccessful},
        {"the CA answering itself", request, respond(request, "intermediate-ca", "intermediate-ca", 0, now),
         "intermediate-ca", now, OcspVerdict::accepted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.request, c.response, c.issuer, c.at), c.verdict) << c.what;
    }
    // The root answers for the intermediate CA itself.
    EXPECT_EQ(check(rootRequest, testca::answerOcsp(env, entities, rootRequest, now), "root-ca", now),
              OcspVerdict::accepted);

    // Revoked and unknown answers are believed, and only "good" is good.
    const Bytes revokedAnswer = testca::answerOcsp(env, entities, revokedRequest, now);
    ASSERT_EQ(check(revokedRequest, revokedAnswer, "intermediate-ca", now, &status), OcspVerdict::accepted);
    EXPECT_FALSE(status.good());
    EXPECT_EQ(status.certStatus, 1);
    EXPECT_EQ(status.reasonCode, 1);
    EXPECT_EQ(status.revocationType, 2);
    EXPECT_EQ(status.revocationKind, 3);
    const Bytes unknown = respond(request, "ocsp", "ocsp", 2, now);
    ASSERT_EQ(check(request, unknown, "intermediate-ca", now, &status), OcspVerdict::accepted);
    EXPECT_EQ(status.certStatus, 2);
    EXPECT_FALSE(status.good());
}

TEST_F(OcspTest, NoChangedByteOfAResponseIsBelieved) {
    const Bytes request = testca::ocspRequest(env, entity("revoked"));
    const Bytes answer = testca::answerOcsp(env, entities, request, pki::now());
    ASSERT_EQ(check(request, answer, "intermediate-ca", pki::now()), OcspVerdict::accepted);
    size_t decoded = 0;
    for (size_t i = 0; i < answer.size(); ++i) {
        Bytes changed = answer;
        changed[i] ^= 0x04;
        const OcspVerdict verdict = check(request, changed, "intermediate-ca", pki::now());
        EXPECT_NE(verdict, OcspVerdict::accepted) << i;
        decoded += verdict != OcspVerdict::malformed;
    }
    EXPECT_GT(decoded, answer.size() / 2); // most changes decode and are refused later
}

} // namespace
} // namespace revocation

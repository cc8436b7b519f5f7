// OCSP through the engine: requests carry the certificate's identifier, the time when
// asked and a fresh nonce; responses read back for every status, name their responder,
// carry the certificate asked for, and are read by the openssl command. Whether a response
// is believed is the trust rules' (tests/protection/trust/OcspAnswerTest.cpp).
#include "RevocationFixture.h"

#include <openssl/x509.h>

#include <cstring>

namespace revocation {
namespace {

class OcspTest : public RevocationTest {
protected:
    // A request that does not decode is a test failure in itself, but the caller still gets null
    // back.
    OstObject* decodeRequest(const Bytes& der) {
        Blob blob = view(der);
        OstObject* request = nullptr;
        EXPECT_EQ(PkiOps_DecodeOcspRequest(e)(e, f, &blob, &request), 1);
        return request;
    }
    // Records no failure of its own: the caller decides what null means.
    OstObject* decodeResponse(const Bytes& der) {
        Blob blob = view(der);
        OstObject* response = nullptr;
        return PkiOps_DecodeOcspResponse(e)(e, f, &blob, &response) ? response : nullptr;
    }
    // A response made through the engine's responder side.
    Bytes respond(const Bytes& request, const char* responder, const char* signer,
                  int32_t revoked, const SystemTime& time, const Blob* carried = nullptr) {
        // The certificate that names the responder and the key that signs are chosen separately,
        // by responder and signer. The next update is an hour (3600 seconds) after the given time.
        // A null carried leaves the certificate asked about out of the response.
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
    // Hashes with the test environment's provider, to work out the expected issuer name hash
    // without the request code under test. If hashing fails, the failure is recorded and the
    // result stays 32 zero bytes.
    Bytes gost(const Bytes& data) {
        Bytes hash(32);
        VdCryptoProvider* p = env.provider();
        EXPECT_EQ(p->ops->Hash(p, nullptr, nullptr, data.data(), static_cast<uint32_t>(data.size()),
                               hash.data()),
                  VD_CP_OK);
        return hash;
    }
};

// Builds the same identifier in two ways, from the certificate and from the CA's name, the serial
// and the key identifier, and expects equal fields from both. Only the first request is given a
// time.
TEST_F(OcspTest, RequestsCarryTheIdentifierTheTimeAndAFreshNonce) {
    Held director(certificate("director"));
    Held ca(certificate("intermediate-ca"));
    // The expected hashes, from the DER as OpenSSL reads it.
    const Bytes& der = entity("director").certificate;
    // d2i_X509 moves the pointer it is given past what it read, so it gets one of its own.
    const unsigned char* p = der.data();
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(x509, nullptr);
    unsigned char* nameDer = nullptr;
    // With a null buffer OpenSSL allocates the encoding, which must be released with OPENSSL_free.
    // The issuer name belongs to x509, so it has to be encoded before X509_free.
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

    // 125 seconds past the PKI's now, so a request that carried the current time instead would not
    // match.
    const SystemTime when = testca::plusSeconds(pki::now(), 125);
    Blob out{};
    ASSERT_EQ(PkiOps_CreateOcspRequest(e)(e, f, director.object, nullptr, nullptr, nullptr, &out, &when), 1);
    const Bytes timed = take(out);
    // No certificate is given here, so the identifier must come from the three values alone; the
    // null at the end asks for no time.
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
        // The pointer tells which request this is: 1 is expected for timed and 0 for byName. The
        // starting value -1 would match neither.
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

// Goes through the ready-made responses of the test PKI and then makes two of its own, with and
// without the carried certificate. Each ready-made one must check with the responder's certificate
// and not with that of the CA.
TEST_F(OcspTest, ResponsesReadBackForEveryStatus) {
    Held responder(certificate("ocsp"));
    Held ca(certificate("intermediate-ca"));
    struct Case {
        const char* name;
        int32_t certStatus;
        int32_t type, kind;
    };
    // The status is 0 for good, 1 for revoked and 2 for unknown. Type and kind are compared only
    // when the status is 1; the values in the other rows are never looked at. "held" is expected
    // to answer 0.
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
        // Without places for the revocation details the call succeeds for any certificate status.
        // The next update is asked for along with the flag that says whether it is there.
        ASSERT_EQ(PkiOps_GetOcspCertStatus(e)(e, f, response.object, nullptr, &responseStatus,
                                              &certStatus, nullptr, nullptr, nullptr, &present, &next),
                  1);
        EXPECT_EQ(responseStatus, 0);
        EXPECT_EQ(certStatus, c.certStatus) << c.name;
        EXPECT_EQ(present, 1);
        SystemTime revokedAt{};
        int32_t type = 0;
        int32_t kind = 0;
        // Asking for the revocation time, type and kind changes the result: it is 1 only for a
        // revoked certificate, since the others have no such details to give.
        EXPECT_EQ(PkiOps_GetOcspCertStatus(e)(e, f, response.object, nullptr, nullptr, nullptr,
                                              &revokedAt, &type, &kind, nullptr, nullptr),
                  c.certStatus == 1 ? 1 : 0)
            << c.name;
        if (c.certStatus == 1) {
            EXPECT_EQ(type, c.type) << c.name;
            EXPECT_EQ(kind, c.kind) << c.name;
        }
        // With null for the key identifier the call still succeeds but leaves the name alone; the
        // marker text proves it. The second call gives both places and gets the name.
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
    // Only the certificate is asked for, so the result of the call depends on whether the response
    // carries one.
    ASSERT_EQ(PkiOps_GetOcspCertStatus(e)(e, f, response.object, &carried, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(take(carried), entity("director").certificate);
    // Without it there is none to give.
    Held plain(decodeResponse(respond(request, "ocsp", "ocsp", 0, pki::now())));
    // The response is valid in itself; the call fails only because the certificate asked for is
    // not in it.
    EXPECT_EQ(PkiOps_GetOcspCertStatus(e)(e, f, plain.object, &carried, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr),
              0);
}

} // namespace
} // namespace revocation

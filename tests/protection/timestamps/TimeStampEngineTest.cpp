// Time stamps and the SignedData helpers through the engine: requests carry the imprint and
// a fresh nonce and, when signed, check only with their signer; the server side's tokens
// read back (signer, imprint, policy, serial, time), check only with the time-stamp
// server's certificate, answer only their own request (tokenAnswers) and name their signer
// by the signing-certificate attribute (tokenSignedBy); the SignedData helpers read an
// independent implementation's messages and refuse what is no signed data; and the openssl
// command reads every answer the test server writes.
#include "../revocation/RevocationFixture.h"

#include "tests/protection/DerPieces.h"

#include "protection/engine/EngineRevocation.h"
#include "protection/engine/EngineTsp.h"

#include "outside/ostrel/OstrelCms.h"

#include "platform/SafeFile.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

namespace revocation {
namespace {

using veldan::engine::TspVerdict;

// The DER of the TSTInfo content type's OID.
constexpr uint8_t kTstInfoOid[] = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                   0x0D, 0x01, 0x09, 0x10, 0x01, 0x04};

// A file that cannot be read is recorded as a failure without stopping the test, and the caller
// gets empty bytes. The caller's own decode or comparison then has to notice them.
Bytes vector(const std::string& name) {
    auto bytes = platform::readFile(std::string(PROJECT_SOURCE_DIR) +
                                    "/tests/vectors/cms/" + name);
    EXPECT_TRUE(bytes) << name;
    return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
}

using derpieces::join;
using derpieces::tlv;

// A signed-data ContentInfo of these parts: version 1, GOST 34.311, id-data content (none
// when empty), the certificate set's elements (none: no set) and the signers.
Bytes signedDataOf(const Bytes& content, const std::vector<Bytes>& certificates,
                   const Bytes& signerInfos) {
    // An AlgorithmIdentifier with the OID alone and no parameters element. The tests compare whole
    // encodings byte for byte, so adding a NULL here would change what they expect.
    const Bytes gost =
        tlv(0x30, tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01}));
    const Bytes data = tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01});
    // The elements are joined in the caller's order and never sorted. The bundle test depends on
    // this to build a set that is not in DER's order.
    Bytes set;
    for (const Bytes& c : certificates) {
        set.insert(set.end(), c.begin(), c.end());
    }
    // Optional parts vanish instead of being written empty: without content the inner SEQUENCE
    // holds just the id-data OID, and without certificates there is no [0] element. The signers'
    // SET is written even when it has no elements. So signedDataOf({}, {a, b}, {}) gives a plain
    // certificate bundle with neither content nor signers.
    const Bytes signedData =
        tlv(0x30, join({tlv(0x02, {1}), tlv(0x31, gost),
                        tlv(0x30, content.empty() ? data : join({data, tlv(0xA0, tlv(0x04, content))})),
                        certificates.empty() ? Bytes{} : tlv(0xA0, set), tlv(0x31, signerInfos)}));
    return tlv(0x30, join({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}),
                           tlv(0xA0, signedData)}));
}

// Wraps the calls the tests share, each turning engine blobs into plain bytes or an object
// pointer. A round trip runs request, answer, tokenOf, signedData, and each step takes the bytes
// the one before it gave.
class TimeStampEngineTest : public RevocationTest {
protected:
    // With a signer, the key and the certificate come from the same named entity, so the request
    // can later be checked with that entity's certificate. Without one, both arguments are null
    // and the request stays unsigned.
    Bytes request(const Bytes& hash, const char* signer = nullptr) {
        Blob imprint = view(hash);
        Blob out{};
        Held cert(signer ? certificate(signer) : nullptr);
        EXPECT_EQ(PkiOps_CreateTspRequest(e)(e, f, &imprint, &out,
                                             signer ? env.signer(*entity(signer).signatureKey)
                                                    : nullptr,
                                             cert.object),
                  1);
        return take(out);
    }
    // A refused request gives null and no test failure, so tests can expect a refusal. The flags
    // in checks name what the request must have: with VD_TSP_REQUEST_SIGNED an unsigned request is
    // refused, while 0 lets it through. The caller owns the object and puts it in a Held.
    OstObject* decodeRequest(const Bytes& der, int32_t checks = 0) {
        Blob blob = view(der);
        OstObject* out = nullptr;
        return PkiOps_DecodeTspRequest(e)(e, f, &blob, checks, &out) ? out : nullptr;
    }
    Bytes answer(const Bytes& req, testca::TspAnswer how = {}) {
        return testca::answerTsp(env, entities, req, pki::now(), how);
    }
    // The token of a response (empty when it has none).
    Bytes tokenOf(const Bytes& response, const Bytes* imprint = nullptr, int32_t* result = nullptr) {
        // The response must always decode, but the outcome of the check is handed to the caller
        // through result, because some tests want it to fail. Without an imprint the check gets
        // null and length 0 and compares no hash. A token left without data becomes empty bytes,
        // both for a failed check and for a rejection.
        Blob der = view(response);
        Held decoded;
        EXPECT_EQ(PkiOps_DecodeTspResponse(e)(e, f, &der, &decoded.object), 1);
        Blob token{};
        int32_t r = PkiOps_CheckTspResponse(e)(e, f, decoded.object, imprint ? imprint->data() : nullptr,
                                               imprint ? static_cast<int32_t>(imprint->size()) : 0,
                                               &token);
        if (result) {
            *result = r;
        }
        return token.Data ? take(token) : Bytes{};
    }
    // The output starts as a pointer that is neither null nor a real object. A decoder that fails
    // but leaves the output untouched would then return 1 here, and the comparison with r catches
    // it: success must give an object and failure must reset the output to null.
    OstObject* signedData(const Bytes& der) {
        Blob blob = view(der);
        OstObject* out = reinterpret_cast<OstObject*>(1);
        int32_t r = PkiOps_DecodeSignedData(e)(e, f, &blob, &out);
        EXPECT_EQ(r == 1, out != nullptr);
        return out;
    }

    // The base fixture is set up first, since the hash is computed through env.
    void SetUp() override {
        RevocationTest::SetUp();
        hash = testca::hashOf(env, Bytes{'r', 'e', 'p', 'o', 'r', 't'});
    }

    // The hash of the six bytes "report", used as the imprint of the requests. It is 32 bytes
    // long, as the comparison with the token's imprint needs.
    Bytes hash;
};

// Two unsigned requests over the same hash show that the nonce differs while the imprint stays,
// and a third, signed one shows the name and the signature check. The unsigned request also serves
// as the negative case for both of these.
TEST_F(TimeStampEngineTest, RequestsCarryTheImprintAFreshNonceAndCheckOnlyWithTheirSigner) {
    const Bytes plain = request(hash);
    const Bytes again = request(hash);
    const Bytes signedOne = request(hash, "ocsp");
    Held a(decodeRequest(plain));
    Held b(decodeRequest(again));
    // Both flags are demanded at once, so this decode also proves that a signed request carries a
    // nonce.
    Held s(decodeRequest(signedOne, VD_TSP_REQUEST_SIGNED | VD_TSP_REQUEST_NONCE));
    ASSERT_TRUE(a.object && b.object && s.object);
    EXPECT_EQ(decodeRequest(plain, VD_TSP_REQUEST_SIGNED), nullptr) << "an unsigned request";
    OstTspRequestFields fa{};
    OstTspRequestFields fb{};
    const auto* ops = veldan::engine::tspRequestOps(a.object);
    ASSERT_EQ(ops->Fields(a.object, &fa), 0);
    ASSERT_EQ(ops->Fields(b.object, &fb), 0);
    EXPECT_STREQ(fa.imprint.algorithm, OST_OID_GOST34311);
    EXPECT_EQ(Bytes(fa.imprint.hash, fa.imprint.hash + fa.imprint.length), hash);
    EXPECT_EQ(fa.nonce.length, OST_TSP_NONCE_SIZE);
    EXPECT_NE(std::memcmp(fa.nonce.value, fb.nonce.value, OST_TSP_NONCE_SIZE), 0);
    EXPECT_TRUE(fa.certReq);

    char name[VD_ENGINE_NAME_SIZE];
    EXPECT_EQ(PkiOps_GetTspRequestName(e)(e, f, a.object, name, 0), 0) << "no name unsigned";
    // The name given for a signed request is the issuer name of the signer's certificate, in the
    // same text form as GetIssuerAndSerial writes it, which is why the two strings can be compared
    // directly.
    ASSERT_EQ(PkiOps_GetTspRequestName(e)(e, f, s.object, name, 0), 1);
    char issuer[VD_ENGINE_NAME_SIZE];
    Held ocsp(certificate("ocsp"));
    Held tsp(certificate("tsp"));
    ASSERT_EQ(e->Ops->GetIssuerAndSerial(e, f, ocsp.object, issuer, nullptr, nullptr), 1);
    EXPECT_STREQ(name, issuer);
    EXPECT_EQ(PkiOps_VerifyTspRequest(e)(e, f, s.object, ocsp.object), 1);
    EXPECT_EQ(PkiOps_VerifyTspRequest(e)(e, f, s.object, tsp.object), 0) << "another certificate";
    EXPECT_EQ(PkiOps_VerifyTspRequest(e)(e, f, a.object, ocsp.object), 0) << "unsigned";
    // A changed byte of the imprint breaks the signature.
    Bytes changed = signedOne;
    // The imprint is found by its bytes, so the test does not depend on where the encoding places
    // it.
    auto at = std::search(changed.begin(), changed.end(), hash.begin(), hash.end());
    ASSERT_NE(at, changed.end());
    *at ^= 0x01;
    // Flipping one bit inside the hash leaves every DER length as it was, so the request must
    // still decode. The refusal that follows therefore comes from the signature and not from the
    // parser.
    Held c(decodeRequest(changed));
    ASSERT_NE(c.object, nullptr);
    EXPECT_EQ(PkiOps_VerifyTspRequest(e)(e, f, c.object, ocsp.object), 0);
}

// Follows one token from the response to its fields, then to the checks of signature, request and
// signer, and at last changes its bytes one at a time to see that some check refuses each change.
TEST_F(TimeStampEngineTest, TokensReadBackAndCheckOnlyWithTheServersCertificate) {
    const Bytes req = request(hash);
    const Bytes response = answer(req);
    int32_t result = 0;
    // The wrong imprint is 32 bytes long like the real one, so the check has to fail on the value
    // and not on the length.
    const Bytes wrong(32, 0x55);
    EXPECT_TRUE(tokenOf(response, &wrong, &result).empty());
    EXPECT_EQ(result, 0) << "a check for another imprint fails";
    const Bytes token = tokenOf(response, &hash, &result);
    EXPECT_EQ(result, 1);
    ASSERT_FALSE(token.empty());
    // Leaving the imprint out skips only the comparison: the same token comes back.
    EXPECT_EQ(tokenOf(response), token);

    Held data(signedData(token));
    ASSERT_NE(data.object, nullptr);
    char signer[VD_ENGINE_NAME_SIZE];
    uint8_t signerSerial[20];
    uint8_t imprint[32];
    char policy[VD_ENGINE_TEXT_SIZE];
    uint8_t serial[20];
    SystemTime time{};
    ASSERT_EQ(PkiOps_GetTstInfo(e)(e, f, data.object, signer, signerSerial, imprint, policy, serial,
                                   &time),
              1);
    Held tsp(certificate("tsp"));
    char tspIssuer[VD_ENGINE_NAME_SIZE];
    uint8_t tspSerial[20];
    ASSERT_EQ(e->Ops->GetIssuerAndSerial(e, f, tsp.object, tspIssuer, tspSerial, nullptr), 1);
    EXPECT_STREQ(signer, tspIssuer);
    EXPECT_EQ(std::memcmp(signerSerial, tspSerial, 20), 0);
    EXPECT_EQ(Bytes(imprint, imprint + 32), hash);
    EXPECT_STREQ(policy, OST_OID_TSP_POLICY);
    // The serial number fills a 20-byte field with its lowest byte last, so number 1 shows up in
    // serial[19].
    EXPECT_EQ(serial[19], 1);
    const SystemTime now = pki::now();
    EXPECT_EQ(veldan::engine::CompareTimes(nullptr, &time, &now), 0);

    Held ocsp(certificate("ocsp"));
    Held request(decodeRequest(req));
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, tsp.object, data.object), 1);
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, ocsp.object, data.object), 0);
    EXPECT_EQ(veldan::engine::tokenAnswers(f, request.object, data.object), TspVerdict::accepted);
    EXPECT_TRUE(veldan::engine::tokenSignedBy(f, data.object, tsp.object));
    EXPECT_FALSE(veldan::engine::tokenSignedBy(f, data.object, ocsp.object));
    // The certificate the token carries is the server's.
    Held carried;
    ASSERT_EQ(PkiOps_GetSignedDataCertificate(e)(e, f, data.object, 0, &carried.object), 1);
    Blob carriedDer{};
    ASSERT_EQ(carried.object->ops->Encode(carried.object, &carriedDer), 0);
    EXPECT_EQ(take(carriedDer), entity("tsp").certificate);
    // As in signedData, the output starts as a non-null pointer, so the test sees that an index
    // past the last certificate resets it to null. The token carries one certificate, hence index
    // 1 is already past the end.
    OstObject* none = reinterpret_cast<OstObject*>(1);
    EXPECT_EQ(PkiOps_GetSignedDataCertificate(e)(e, f, data.object, 1, &none), 0);
    EXPECT_EQ(none, nullptr);

    // No changed byte of what the signature covers (the TSTInfo onwards, but the carried
    // certificate) passes, or decodes.
    const Bytes& tspDer = entity("tsp").certificate;
    const auto certAt = std::search(token.begin(), token.end(), tspDer.begin(), tspDer.end());
    ASSERT_NE(certAt, token.end());
    const size_t certStart = static_cast<size_t>(certAt - token.begin());
    // The changes begin at the content type's OID; the version and digest algorithms before it are
    // left out.
    const size_t infoStart = static_cast<size_t>(
        std::search(token.begin(), token.end(), std::begin(kTstInfoOid), std::end(kTstInfoOid)) -
        token.begin());
    // Outside the certificate every third byte is tried. The first index that falls inside it is
    // one of its first three bytes, so its tag or length is still changed once, and the next step
    // then jumps by the certificate's whole size. With the certificate at 100 and i at 98, the
    // next index is 101, and the one after that is 101 plus the size, one byte past the end.
    for (size_t i = infoStart; i < token.size(); i += (i >= certStart && i < certStart + tspDer.size()) ? tspDer.size() : 3) {
        Bytes changed = token;
        changed[i] ^= 0x10;
        Blob blob = view(changed);
        Held other;
        // A change is caught when any one of the four steps refuses it, so only a token that
        // passes them all is a failure. The decode has to stay first: the later checks need the
        // object it gives.
        if (PkiOps_DecodeSignedData(e)(e, f, &blob, &other.object) &&
            PkiOps_VerifySignedObject(e)(e, f, tsp.object, other.object) &&
            veldan::engine::tokenAnswers(f, request.object, other.object) == TspVerdict::accepted &&
            veldan::engine::tokenSignedBy(f, other.object, tsp.object)) {
            ADD_FAILURE() << "byte " << i << " of " << token.size() << " changed";
        }
    }
}

// Shows that the two questions about a token are separate: tokenAnswers compares it with the
// request, and tokenSignedBy compares its signer with a certificate. A caller needs both, because
// each accepts tokens that the other refuses.
TEST_F(TimeStampEngineTest, ATokenAnswersOnlyItsOwnRequestAndNamesItsOwnSigner) {
    const Bytes req = request(hash);
    Held request(decodeRequest(req));
    // In the table the second flag of how makes the token cover another hash and the third gives
    // it another nonce. The row signed by "ocsp" still has the verdict accepted, since imprint and
    // nonce fit the request; just its signer is not the one expected.
    struct Case {
        const char* what;
        testca::TspAnswer how;
        TspVerdict verdict;
        const char* signer;
    } cases[] = {
        {"its own answer", {}, TspVerdict::accepted, "tsp"},
        {"another hash", {true, true, false, "tsp", 2}, TspVerdict::imprintMismatch, "tsp"},
        {"another request", {true, false, true, "tsp", 3}, TspVerdict::nonceMismatch, "tsp"},
        {"another signer", {true, false, false, "ocsp", 4}, TspVerdict::accepted, "ocsp"},
    };
    Held tsp(certificate("tsp"));
    for (const Case& c : cases) {
        Held data(signedData(tokenOf(answer(req, c.how))));
        ASSERT_NE(data.object, nullptr) << c.what;
        Held signer(certificate(c.signer));
        EXPECT_EQ(veldan::engine::tokenAnswers(f, request.object, data.object), c.verdict) << c.what;
        EXPECT_TRUE(veldan::engine::tokenSignedBy(f, data.object, signer.object)) << c.what;
        // The signature holds in every row, even for a wrong hash or nonce. A good signature alone
        // therefore never shows that a token belongs to this request.
        EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, signer.object, data.object), 1) << c.what;
        EXPECT_EQ(veldan::engine::tokenSignedBy(f, data.object, tsp.object),
                  std::string(c.signer) == "tsp")
            << c.what;
    }
    // A rejection carries no token: the check without an imprint gives an empty one.
    testca::TspAnswer rejected;
    // The check returns 1 here although there is no token, so a result of 1 must not be read as "a
    // token was given"; the token itself has to be looked at.
    rejected.token = false;
    int32_t result = 0;
    EXPECT_TRUE(tokenOf(answer(req, rejected), nullptr, &result).empty());
    EXPECT_EQ(result, 1);
}

// The messages come from files and not from this engine, so a mistake made alike in its writer and
// its reader would still show here. The first message brings its own signer certificate, which is
// then used for the detached one as well.
TEST_F(TimeStampEngineTest, SignedDataOfAnIndependentImplementationReadsAndChecks) {
    Held data(signedData(vector("signed-257.p7")));
    ASSERT_NE(data.object, nullptr);
    Held cert;
    ASSERT_EQ(PkiOps_GetSignedDataCertificate(e)(e, f, data.object, 0, &cert.object), 1);
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, cert.object, data.object), 1);
    Held tsp(certificate("tsp"));
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, tsp.object, data.object), 0);
    // Its signing time, as the vectors' notes give it.
    const auto* ops = veldan::engine::signedDataOps(data.object);
    SystemTime signingTime{};
    ASSERT_EQ(ops->SigningTime(data.object, 0, &signingTime), 0);
    EXPECT_EQ(signingTime.wYear, 2023);
    EXPECT_EQ(signingTime.wMonth, 11);
    EXPECT_EQ(signingTime.wHour, 22);
    Blob certDer{};
    ASSERT_EQ(cert.object->ops->Encode(cert.object, &certDer), 0);
    // This rules out a mismatch and nothing more: any other result code passes, so the line does
    // not prove that the attribute is present.
    EXPECT_NE(ops->SigningCertificateMatches(data.object, 0, &certDer), OST_E_BAD_SIGNATURE);
    f->ops->FreeBlob(f, &certDer);

    // The detached one checks with the content beside it, and not with another.
    Held detached(signedData(vector("signed-detached-257.p7")));
    ASSERT_NE(detached.object, nullptr);
    uint8_t key[OST_KEY_SIZE];
    int32_t length = 0;
    // VerifySignedObject takes no content from outside, so the detached message is checked one
    // level lower, with VerifySigner. That call wants the raw key, its length and the key's
    // parameters, which publicKeyOf draws from the certificate.
    veldan::engine::ObjectRef parameters;
    ASSERT_TRUE(veldan::engine::publicKeyOf(cert.object, key, length, parameters));
    const Bytes content = vector("content.txt");
    Blob blob = view(content);
    const auto* dops = veldan::engine::signedDataOps(detached.object);
    EXPECT_EQ(dops->VerifySigner(detached.object, 0, key, length, parameters.object, &blob), 0);
    Bytes other = content;
    // One bit of the last byte differs and the length stays the same, so the refusal can come only
    // from comparing the content's hash or signature.
    other.back() ^= 1;
    Blob otherBlob = view(other);
    EXPECT_EQ(dops->VerifySigner(detached.object, 0, key, length, parameters.object, &otherBlob),
              OST_E_BAD_SIGNATURE);
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, cert.object, detached.object), 0)
        << "no content to check";

    // What is no signed data does not decode.
    const Bytes whole = vector("signed-257.p7");
    // Each entry is refused for a different reason: another CMS content type, a bare certificate,
    // no bytes, an empty SEQUENCE, and a message one byte short of the length its header states.
    // signedData also checks that the output is null each time.
    for (const Bytes& bad : {vector("enveloped-257.p7"), vector("signer-257.cert.der"), Bytes{},
                             Bytes{0x30, 0x00}, Bytes(whole.begin(), whole.end() - 1)}) {
        Held none(signedData(bad));
        EXPECT_EQ(none.object, nullptr);
    }
}

// First builds a bundle through the helpers and reads it back, then adds a second signer to a
// finished token to see which calls still answer when the signer is no longer unique.
TEST_F(TimeStampEngineTest, HelpersBuildBundlesAndRefuseTwoSignersForATimeStamp) {
    Held data;
    ASSERT_EQ(PkiOps_CreateSignedDataObject(e)(e, f, &data.object), 1);
    for (const char* name : {"root-ca", "intermediate-ca"}) {
        Blob der = view(entity(name).certificate);
        ASSERT_EQ(PkiOps_AddCertificateToSignedData(e)(e, f, data.object, &der), 1);
    }
    Blob garbage = view(Bytes{0x30, 0x03, 0x02, 0x01, 0x01});
    EXPECT_EQ(PkiOps_AddCertificateToSignedData(e)(e, f, data.object, &garbage), 0);
    Blob wrapped{};
    ASSERT_EQ(PkiOps_WrapSignedData(e)(e, f, data.object, &wrapped), 1);
    // The bundle goes through its encoding before it is read, so the checks below look at what was
    // written and not at the object in memory.
    Held back(signedData(take(wrapped)));
    ASSERT_NE(back.object, nullptr);
    char type[OST_OID_TEXT_SIZE];
    const auto* ops = veldan::engine::signedDataOps(back.object);
    ASSERT_EQ(ops->ContentType(back.object, type, sizeof type), 0);
    EXPECT_STREQ(type, OST_OID_DATA);
    Held second;
    // Index 1 is the certificate added second, so the order of adding survives the encoding.
    ASSERT_EQ(PkiOps_GetSignedDataCertificate(e)(e, f, back.object, 1, &second.object), 1);
    Blob secondDer{};
    ASSERT_EQ(second.object->ops->Encode(second.object, &secondDer), 0);
    EXPECT_EQ(take(secondDer), entity("intermediate-ca").certificate);

    // A token with a second signer: no signer of the time stamp can be named.
    Held token(signedData(tokenOf(answer(request(hash)))));
    ASSERT_NE(token.object, nullptr);
    Held ocsp(certificate("ocsp"));
    const auto* tops = veldan::engine::signedDataOps(token.object);
    // The new signer signs the content already in the token and leaves the first signature alone.
    // That is why both certificates verify below.
    ASSERT_EQ(tops->AddSigner(token.object, ocsp.object, nullptr, env.signer(*entity("ocsp").signatureKey),
                              nullptr),
              0);
    char signer[VD_ENGINE_NAME_SIZE];
    uint8_t serial[20];
    // Asking for the signer's name and serial needs exactly one signer, so with two the whole call
    // fails, even though the other outputs are not asked for.
    EXPECT_EQ(PkiOps_GetTstInfo(e)(e, f, token.object, signer, serial, nullptr, nullptr, nullptr,
                                   nullptr),
              0);
    EXPECT_EQ(PkiOps_GetTstInfo(e)(e, f, token.object, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
              1)
        << "without the signer outputs the TSTInfo still reads";
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, ocsp.object, token.object), 1);
    Held tsp(certificate("tsp"));
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, tsp.object, token.object), 1);
    // The tsp signature is still good, as the line before shows, yet tokenSignedBy refuses: with
    // two signers it names neither.
    EXPECT_FALSE(veldan::engine::tokenSignedBy(f, token.object, tsp.object));

    char text[VD_ENGINE_TEXT_SIZE];
    // A policy without a text of its own comes back as its dotted OID, unchanged. The policy of
    // the tokens has a fixed text in a single-byte encoding, written below as escapes so that the
    // encoding of the source file does not matter.
    PkiOps_TspPolicyText(e)(e, "1.3.6.1.5.5.7.3.8", text);
    EXPECT_STREQ(text, "1.3.6.1.5.5.7.3.8");
    PkiOps_TspPolicyText(e)(e, OST_OID_TSP_POLICY, text);
    EXPECT_STREQ(text, "\xcf\xf0\xe0\xe2\xe8\xeb\xe0 \xf4\xee\xf0\xec\xf3\xe2\xe0\xed\xed\xff "
                       "\xef\xee\xe7\xed\xe0\xf7\xee\xea \xf7\xe0\xf1\xf3");
}

TEST_F(TimeStampEngineTest, TheOpensslCommandReadsEveryAnswerOfTheTestServer) {
    const Bytes req = request(hash);
    // The first two answers are files from the test folder; the third is made here and signed by
    // another entity, so the reader also meets a different signer certificate.
    std::vector<std::string> files = {folder + "/tsp/granted.tsr", folder + "/tsp/rejected.tsr"};
    testca::TspAnswer other;
    other.signer = "ocsp";
    files.push_back(temporaryFile("other.tsr", answer(req, other)));
    for (const std::string& file : files) {
        // The command prints the answer and its output is dropped, so the exit status tells only
        // whether the answer could be read. No signature is checked here.
        EXPECT_EQ(run("openssl ts -reply -in " + file + " -text >/dev/null 2>&1"), 0) << file;
    }
    EXPECT_EQ(run("openssl ts -query -in " + folder + "/tsp/report.tsq -text >/dev/null 2>&1"), 0);
}

} // namespace
} // namespace revocation

namespace revocation {
namespace {

// A signer whose signed attributes are not in DER order (messageDigest before contentType)
// keeps them as written: it checks, and it still checks once a time-stamp token is added to
// its unsigned attributes, which changes nothing else of the message.
TEST_F(TimeStampEngineTest, ASignerKeepsItsSignedAttributesAsWrittenWhenATokenIsAdded) {
    // The message is put together by hand from DER pieces, because the order of the signed
    // attributes has to be wrong on purpose. The content is the same "report" that the fixture's
    // hash covers.
    const Bytes content = {'r', 'e', 'p', 'o', 'r', 't'};
    const Bytes& certDer = entity("ocsp").certificate;
    const unsigned char* p = certDer.data();
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
    ASSERT_NE(x509, nullptr);
    // Each i2d function is called twice: with null it gives just the length, and then it writes
    // into a buffer of that size. It moves the pointer it is given past the written bytes, so q is
    // passed and not the buffer's own pointer.
    Bytes issuer(static_cast<size_t>(i2d_X509_NAME(X509_get_issuer_name(x509), nullptr)));
    unsigned char* q = issuer.data();
    i2d_X509_NAME(X509_get_issuer_name(x509), &q);
    Bytes serial(static_cast<size_t>(i2d_ASN1_INTEGER(X509_get0_serialNumber(x509), nullptr)));
    q = serial.data();
    i2d_ASN1_INTEGER(X509_get0_serialNumber(x509), &q);
    X509_free(x509);

    const Bytes contentType =
        tlv(0x30, join({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03}),
                        tlv(0x31, tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}))}));
    const Bytes messageDigest =
        tlv(0x30, join({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04}),
                        tlv(0x31, tlv(0x04, testca::hashOf(env, content)))}));
    // DER sorts the elements of a SET OF by their encoded bytes. Both attributes start with 0x30,
    // so the length byte decides: contentType has 11 + 13 = 24 bytes (0x18) and messageDigest 11 +
    // 36 = 47 (0x2F). Putting messageDigest first is therefore the wrong order, and this line
    // keeps that premise true.
    ASSERT_LT(contentType, messageDigest) << "written out of DER order";
    const Bytes attributes = join({messageDigest, contentType});
    // CMS signs the attributes under the SET tag 0x31, while the message carries the same bytes
    // under [0], 0xA0. Signing the form with 0xA0 would give a signature that does not check.
    const Bytes covered = tlv(0x31, attributes);
    OstSigner* signer = env.signer(*entity("ocsp").signatureKey);
    uint8_t signature[128];
    uint32_t length = 0;
    ASSERT_EQ(signer->ops->Sign(signer, covered.data(), static_cast<uint32_t>(covered.size()),
                                signature, sizeof signature, &length),
              0);
    // These are the fields of the SignerInfo without its outer SEQUENCE, so that the expected
    // message below can append the unsigned attributes and reuse the rest unchanged.
    const Bytes signerHead = join(
        {tlv(0x02, {1}), tlv(0x30, join({issuer, serial})),
         tlv(0x30, tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01})),
         tlv(0xA0, attributes),
         tlv(0x30, tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01})),
         tlv(0x04, Bytes(signature, signature + length))});
    const Bytes message = signedDataOf(content, {certDer}, tlv(0x30, signerHead));

    Held ocsp(certificate("ocsp"));
    Held data(signedData(message));
    ASSERT_NE(data.object, nullptr);
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, ocsp.object, data.object), 1);

    const Bytes token = tokenOf(answer(request(hash)));
    ASSERT_FALSE(token.empty());
    const char tokenOid[] = "1.2.840.113549.1.9.16.2.14";
    const auto* ops = veldan::engine::signedDataOps(data.object);
    Blob tokenBlob = view(token);
    ASSERT_EQ(ops->AddUnsignedAttribute(data.object, 0, tokenOid, &tokenBlob), 0);
    Blob encoded{};
    ASSERT_EQ(data.object->ops->Encode(data.object, &encoded), 0);
    // The OID bytes are tokenOid in DER: 1.2 becomes 1 * 40 + 2 = 42 (0x2A), and the end 16.2.14
    // becomes 10 02 0E. The attribute stands under [1], the tag of a signer's unsigned attributes.
    const Bytes unsignedAttributes = tlv(
        0xA1, tlv(0x30, join({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10,
                                         0x02, 0x0E}),
                              tlv(0x31, token)})));
    const Bytes stamped = take(encoded);
    // Comparing the whole message shows that encoding did not sort the signed attributes again.
    // Sorted attributes would no longer be the bytes that were signed.
    EXPECT_EQ(stamped,
              signedDataOf(content, {certDer}, tlv(0x30, join({signerHead, unsignedAttributes}))));

    Held again(signedData(stamped));
    ASSERT_NE(again.object, nullptr);
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, ocsp.object, again.object), 1);
    Blob value{};
    // The attribute's value comes back without the SET around it, so it equals the token as it was
    // added.
    ASSERT_EQ(ops->Attribute(again.object, 0, 1, tokenOid, &value), 0);
    EXPECT_EQ(take(value), token);
}

// A certificate bundle keeps its set as it came (in its order, whatever DER's order of a
// set would be) through either interface of the class; the bundle interface lists every
// element of the set, the message interface only the certificates, and removing one leaves
// the rest as they were.
TEST_F(TimeStampEngineTest, ABundleKeepsItsSetInOrderThroughEitherInterface) {
    Bytes first = entity("root-ca").certificate;
    Bytes second = entity("intermediate-ca").certificate;
    // Puts the larger encoding first, so an encoder that sorted the set would change the bytes and
    // fail the comparison.
    if (first < second) {
        std::swap(first, second); // against DER's order
    }
    const Bytes other = {0xA2, 0x03, 0x02, 0x01, 0x00}; // a choice of the set that is none
    const Bytes bundle = signedDataOf({}, {first, second, other}, {});

    struct Case {
        int32_t iid;
        int32_t listed; // what CertificateCount gives
    };
    for (const Case& c : {Case{OST_IID_SIGNED_DATA, 3}, Case{OST_IID_CMS_SIGNED_DATA, 2}}) {
        SCOPED_TRACE(c.iid);
        Held set;
        ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, c.iid, &set.object), 0);
        Blob der = view(bundle);
        ASSERT_EQ(set.object->ops->Decode(set.object, &der), 0);
        Blob encoded{};
        ASSERT_EQ(set.object->ops->Encode(set.object, &encoded), 0);
        EXPECT_EQ(take(encoded), bundle);

        // Both interfaces are called through OstBundleOps, so their tables must agree in the
        // layout of the calls used here.
        const auto* ops = reinterpret_cast<const OstBundleOps*>(set.object->ops);
        int32_t count = 0;
        ASSERT_EQ(ops->CertificateCount(set.object, &count), 0);
        EXPECT_EQ(count, c.listed);
        std::vector<Bytes> listed;
        for (int32_t i = 0; i < count; ++i) {
            Blob one{};
            ASSERT_EQ(ops->Certificate(set.object, i, &one), 0);
            listed.push_back(take(one));
        }
        std::vector<Bytes> expected = {first, second, other};
        // The element that is no certificate stands last, so cutting the list to two leaves
        // exactly the certificates.
        expected.resize(static_cast<size_t>(c.listed));
        EXPECT_EQ(listed, expected);
        Blob past{};
        EXPECT_EQ(ops->Certificate(set.object, count, &past), OST_ABSENT);

        // The removal is checked on the encoding and not on the list: the message interface does
        // not list the third element, but it must still be written.
        ASSERT_EQ(ops->RemoveCertificate(set.object, 0), 0);
        ASSERT_EQ(set.object->ops->Encode(set.object, &encoded), 0);
        EXPECT_EQ(take(encoded), signedDataOf({}, {second, other}, {}));
    }
}

} // namespace
} // namespace revocation

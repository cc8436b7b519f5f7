// Whether an OCSP answer is taken for the request it answers (trust::takeOcspAnswer): only a
// fresh answer to that very request, signed by the issuing CA or a responder it issued for
// OCSP whose certificate the storage holds on a valid chain; replays with another nonce,
// another CertID or a stale time are refused, and no changed byte passes.
#include "TrustFixture.h"

#include "protection/include/VdEngineRevocation.h"

#include <algorithm>

namespace trusttests {
namespace {

using trust::OcspFault;

// Gives the tests one call that sets the clock, builds the request's context and judges an answer,
// so that each case names just what differs.
class OcspAnswerTest : public TrustTest {
protected:
    void SetUp() override {
        TrustTest::SetUp();
        // With the tsp certificate in the storage, an answer signed by it is refused because it is
        // no responder, and not because its certificate cannot be found.
        prepare({}, {"tsp.cer"});
    }
    // The answer taken for the request about the subject's certificate, asked of the CA, at
    // the present of at.
    OcspFault take(const Bytes& requestDer, const Bytes& response, const char* subject,
                   const char* issuer, const SystemTime& at, trust::OcspAnswer* out = nullptr) {
        // The clock has to be set before checkTime is called below, which takes the present from
        // it. Setting it on each call also undoes what building other answers did to the clock.
        clock.time = at;
        trust::OcspRequest request;
        trust::ObjectRef certificate;
        Blob own = testca::view(entity(subject).certificate);
        EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &own, certificate.out()), 1);
        request.certificate = certificate.get();
        // The identity is read from the subject's certificate and not from the request, so a
        // request about another certificate is noticed as a mismatch.
        EXPECT_TRUE(trust::readIdentity(tables(), request.certificate, request.asked));
        Blob ca = testca::view(entity(issuer).certificate);
        EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &ca, request.ca.out()), 1);
        Blob der = testca::view(requestDer);
        EXPECT_EQ(PkiOps_DecodeOcspRequest(e)(e, f, &der, request.decoded.out()), 1);
        trust::OcspAnswer ignored;
        return trust::takeOcspAnswer(tables(), request, response, checkTime(std::nullopt),
                                     chainSettings(), nullptr, out ? *out : ignored);
    }
    // Makes an answer in which the signer, the status and the time can be chosen. The revocation
    // time is filled in for every status, so callers need not set it for a revoked answer.
    Bytes signedBy(const Bytes& request, const char* signer, int32_t status, const SystemTime& at) {
        clock.time = at;
        Answer plan;
        plan.signer = signer;
        plan.status = status;
        plan.revokedAt = at;
        return answer(request, plan);
    }
};

// One good answer is taken first, and then the table changes one circumstance at a time, so each
// refusal can be traced to that change.
TEST_F(OcspAnswerTest, OnlyAFreshAnswerToThatRequestFromTheCaOrItsResponderIsTaken) {
    const SystemTime now = pki::now();
    const Bytes request = testca::ocspRequest(env, entity("director"));
    const Bytes answer = testca::answerOcsp(env, entities, request, now);
    trust::OcspAnswer taken;
    ASSERT_EQ(take(request, answer, "director", "intermediate-ca", now, &taken), OcspFault::none);
    EXPECT_TRUE(taken.good());
    // An answer 299 seconds old is still taken, while the table's answer of 600 seconds is stale;
    // the limit lies between the two.
    EXPECT_EQ(take(request, answer, "director", "intermediate-ca", testca::plusSeconds(now, 299)),
              OcspFault::none);

    // A second request about the same certificate differs from the first in its nonce, so a
    // replayed answer can be refused for nothing else.
    const Bytes otherRequest = testca::ocspRequest(env, entity("director"));
    const Bytes revokedRequest = testca::ocspRequest(env, entity("revoked"));
    const Bytes rootRequest = testca::ocspRequest(env, entity("intermediate-ca"));
    Bytes unsuccessful;
    {
        testca::Ref object;
        ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_OCSP_RESPONSE, OST_IID_OCSP_RESPONSE, &object.object), 0);
        // Any response status other than 0 means that the responder gave no answer, so this
        // response has nothing signed in it and must be refused by its status.
        ASSERT_EQ(reinterpret_cast<const OstOcspResponseOps*>(object.object->ops)->BuildStatus(object.object, 6), 0);
        Blob out{};
        ASSERT_EQ(object.object->ops->Encode(object.object, &out), 0);
        unsuccessful.assign(out.Data, out.Data + out.Length);
        f->ops->FreeBlob(f, &out);
    }
    // Forty days, 3456000 seconds, is past the end of the responder's certificate. That row also
    // makes its answer at this time, so the answer itself is fresh and only the certificate has
    // expired.
    const SystemTime later = testca::plusSeconds(now, 40 * 86400);
    struct Case {
        const char* what;
        Bytes request;
        Bytes response;
        const char* subject;
        const char* issuer;
        SystemTime at;
        OcspFault fault;
    };
    // Making some of these answers moves the clock, which does no harm, since take sets it again
    // from the row's own time.
    const Case cases[] = {
        {"a replay for another request (other nonce)", otherRequest, answer, "director",
         "intermediate-ca", now, OcspFault::nonce},
        {"another certificate's answer (other CertID)", request,
         testca::answerOcsp(env, entities, revokedRequest, now), "director", "intermediate-ca", now,
         OcspFault::otherCertificate},
        {"this answer held against another certificate's request", revokedRequest, answer,
         "revoked", "intermediate-ca", now, OcspFault::otherCertificate},
        {"another issuer than the request's", request, answer, "director", "root-ca", now,
         OcspFault::otherCertificate},
        {"stale: produced ten minutes ago", request, answer, "director", "intermediate-ca",
         testca::plusSeconds(now, 600), OcspFault::stale},
        {"from the future", request, answer, "director", "intermediate-ca",
         testca::plusSeconds(now, -600), OcspFault::stale},
        {"signed by a server without OCSP signing", request, signedBy(request, "tsp", 0, now),
         "director", "intermediate-ca", now, OcspFault::notAResponder},
        {"signed by another CA", request, signedBy(request, "root-ca", 0, now), "director",
         "intermediate-ca", now, OcspFault::notAResponder},
        {"the CA's name with the responder's key", request,
         [&] {
             // The answer names the CA as its signer but is signed with the responder's key. The
             // CA would be accepted as a signer, so only the signature check can refuse this
             // answer. The local variable answer hides the fixture's method, hence the qualified
             // call below.
             clock.time = now;
             Answer plan;
             plan.signer = "intermediate-ca";
             plan.key = "ocsp";
             return TrustTest::answer(request, plan);
         }(),
         "director", "intermediate-ca", now, OcspFault::badSignature},
        {"a responder whose certificate has expired", request,
         testca::answerOcsp(env, entities, request, later), "director", "intermediate-ca", later,
         OcspFault::responderInvalid},
        {"not successful", request, unsuccessful, "director", "intermediate-ca", now,
         OcspFault::notSuccessful},
        {"the CA answering itself", request, signedBy(request, "intermediate-ca", 0, now),
         "director", "intermediate-ca", now, OcspFault::none},
        {"the root answering for the intermediate CA", rootRequest,
         testca::answerOcsp(env, entities, rootRequest, now), "intermediate-ca", "root-ca", now,
         OcspFault::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(take(c.request, c.response, c.subject, c.issuer, c.at), c.fault) << c.what;
    }

    // Revoked and unknown answers are taken, and only "good" is good.
    const Bytes revokedAnswer = testca::answerOcsp(env, entities, revokedRequest, now);
    // Being taken means that the answer can be relied on, not that the certificate is good:
    // callers must look at the status as well.
    ASSERT_EQ(take(revokedRequest, revokedAnswer, "revoked", "intermediate-ca", now, &taken),
              OcspFault::none);
    EXPECT_FALSE(taken.good());
    EXPECT_EQ(taken.certStatus, OST_OCSP_REVOKED);
    EXPECT_TRUE(taken.revokedAtTime);
    EXPECT_EQ(taken.type, 2);
    EXPECT_EQ(taken.kind, 3);
    ASSERT_EQ(take(request, signedBy(request, "ocsp", 2, now), "director", "intermediate-ca", now,
                   &taken),
              OcspFault::none);
    EXPECT_TRUE(taken.unknown());
    EXPECT_FALSE(taken.good());
}

TEST_F(OcspAnswerTest, NoChangedByteOfAnAnswerIsTaken) {
    const Bytes request = testca::ocspRequest(env, entity("revoked"));
    const Bytes answer = testca::answerOcsp(env, entities, request, pki::now());
    // The unchanged answer has to pass first; otherwise every refusal in the loop below could have
    // some other cause.
    ASSERT_EQ(take(request, answer, "revoked", "intermediate-ca", pki::now()), OcspFault::none);
    // The certificates an answer carries lie outside what its signature covers, and the rules
    // take the responder from the storage: a change in them changes nothing. They are the
    // DER the response gives back, found in the answer's bytes.
    std::vector<std::pair<size_t, size_t>> carried;
    {
        testca::Ref response;
        Blob der = testca::view(answer);
        ASSERT_EQ(PkiOps_DecodeOcspResponse(e)(e, f, &der, &response.object), 1);
        const auto* ops = reinterpret_cast<const OstOcspResponseOps*>(response.object->ops);
        Blob certificate{};
        // The loop ends at the first index without a certificate, and each blob is given back
        // before the next one is asked for.
        for (int32_t i = 0; ops->Certificate(response.object, i, &certificate) == OST_OK; ++i) {
            const auto at = std::search(answer.begin(), answer.end(), certificate.Data,
                                        certificate.Data + certificate.Length);
            ASSERT_NE(at, answer.end());
            const size_t start = static_cast<size_t>(at - answer.begin());
            carried.emplace_back(start, start + static_cast<size_t>(certificate.Length));
            f->ops->FreeBlob(f, &certificate);
        }
    }
    ASSERT_FALSE(carried.empty()) << "the answer carries its responder's certificate";
    // The ranges are half open: a certificate of 50 bytes found at 100 covers 100 to 149, and byte
    // 150 is tried again.
    auto inCarried = [&](size_t i) {
        return std::any_of(carried.begin(), carried.end(),
                           [i](const auto& range) { return i >= range.first && i < range.second; });
    };
    size_t read = 0;
    size_t tried = 0;
    for (size_t i = 0; i < answer.size(); ++i) {
        if (inCarried(i)) {
            continue;
        }
        ++tried;
        Bytes changed = answer;
        changed[i] ^= 0x04;
        const OcspFault fault = take(request, changed, "revoked", "intermediate-ca", pki::now());
        EXPECT_NE(fault, OcspFault::none) << i;
        // Counts the changes that still decoded and so reached the later rules.
        read += fault != OcspFault::unreadable;
    }
    // Without this, the loop could pass merely because the parser refused nearly everything. If
    // 300 bytes were tried, at least 151 changes must have been refused by a rule after decoding.
    EXPECT_GT(read, tried / 2); // most changes decode and are refused later
}

} // namespace
} // namespace trusttests

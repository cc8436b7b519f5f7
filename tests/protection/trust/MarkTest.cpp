// The checked mark of the storage stands for "valid now" of the very certificate stored: a
// check for another time neither sets one nor is answered by one, in the rules and in both
// libraries, and a look-alike of the stored certificate is never answered by its mark.
#include "TrustFixture.h"

namespace trusttests {
namespace {

const SystemTime kBeforeRevocation{2026, 4, 0, 1, 12, 0, 0, 0}; // "revoked" lost it on 2026-05-02

TEST_F(TrustTest, ACheckForAnotherTimeNeitherSetsNorTakesAMark) {
    prepare({}, {"revoked.cer"});
    OstObject* given = decode(entity("revoked").certificate);
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, &kBeforeRevocation), 0);
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), VdCertificateRevokedByCrl)
        << "the check for April left a mark that answered for now";

    qvdlg::check::CertificateCheck check(context, *registry, clock, report);
    qvdlg::check::CheckRequest request;
    request.certificate = given;
    request.checkTime = kBeforeRevocation;
    check.SetRequest(request);
    EXPECT_TRUE(check.CheckCertificate());
    request.checkTime.reset();
    check.SetRequest(request);
    EXPECT_FALSE(check.CheckCertificate());
    EXPECT_EQ(check.ResultCode(), VdCertificateRevokedByCrl);

    // The rules: a check at the present marks the stored certificate; the mark answers for
    // the present only.
    prepare({}, {"director.cer"});
    OstObject* director = decode(entity("director").certificate);
    trust::Identity id;
    ASSERT_TRUE(trust::readIdentity(tables(), director, id));
    const trust::CheckTime now = checkTime(std::nullopt);
    const trust::CheckTime then = checkTime(kBeforeRevocation);
    EXPECT_EQ(trust::checkChain(tables(), director, then, chainSettings()).verdict,
              trust::Verdict::valid);
    EXPECT_FALSE(trust::markedValid(tables(), director, id, now)) << "marked by a check for April";
    const trust::ChainResult first = trust::checkChain(tables(), director, now, chainSettings());
    EXPECT_EQ(first.verdict, trust::Verdict::valid);
    EXPECT_FALSE(first.checkedBefore);
    EXPECT_TRUE(trust::markedValid(tables(), director, id, now));
    EXPECT_FALSE(trust::markedValid(tables(), director, id, then));
    EXPECT_TRUE(trust::checkChain(tables(), director, now, chainSettings()).checkedBefore);

    // A look-alike (the director's issuer and serial, signed by another key) is not the
    // certificate the mark was set for: the mark neither answers for it nor is set by it.
    OstObject* lookAlike = decode(lookAlikeOf("director"));
    EXPECT_FALSE(trust::markedValid(tables(), lookAlike, id, now));
    const trust::ChainResult other = trust::checkChain(tables(), lookAlike, now, chainSettings());
    EXPECT_FALSE(other.checkedBefore);
    EXPECT_EQ(other.verdict, trust::Verdict::invalid);
    EXPECT_EQ(other.fault.fault, trust::Fault::badSignature);
}

} // namespace
} // namespace trusttests

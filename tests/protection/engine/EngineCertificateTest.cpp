// Certificate readers of the engine over the real Ostrel.so: the vector certificates'
// fields and texts, owner kinds, validity tests, and outputs cut at their limits for a
// certificate with overlong fields.
#include "CertificateFixture.h"
#include "MorlackProvider.h"
#include "OstrelLoader.h"
#include "TimeOf.h"
#include "protection/engine/PkiEngine.h"

#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using fixture::Bytes;
using fixture::Held;

namespace {

// In a unity build the same helper of a neighbour, taking const char*, may serve the calls.
[[maybe_unused]] std::string cp(const std::string& utf8) { return platform::utf8ToCp1251(utf8); }
// Identifier prefix to which OwnerKinds appends the suffixes of two roles.
const std::string kArc = OST_VENDOR_ARC;

// GoogleTest builds a new fixture object for each test, so each test gets its own engine. The
// Formats object comes from fixture::ostrel() instead, and a setting left on it may outlive the
// test that made it.
class EngineCertificates : public ::testing::Test {
protected:
    void SetUp() override { engine->Formats = fixture::ostrel(); }

    // The blob only points into der, and callers pass temporaries that die at the end of the full
    // expression. That is long enough for the call, but the certificate returned must not depend
    // on those bytes. Each caller hands the result to a Held.
    OstObject* decode(const Bytes& der) {
        Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        // Starts as a non-null dummy, so the check below also proves that a failed decode resets
        // the pointer to null. A success must come with an object, a failure with none.
        OstObject* cert = reinterpret_cast<OstObject*>(1);
        int32_t r = ops.DecodeCertificate(engine.get(), engine->Formats, &blob, &cert);
        EXPECT_EQ(r != 0, cert != nullptr);
        return cert;
    }

    // Must stay declared before ops: members are initialised in declaration order, and the
    // reference binds to a table reached through the engine.
    std::unique_ptr<PkiEngine> engine = veldan::engine::create();
    const PkiEngineOps& ops = *engine->Ops;
};

} // namespace

// Walks one vector certificate through the readers, feeding some results into later calls: the
// serial bytes into SerialToHex, the subject text into SplitName and HashName, the usage flags
// into KeyUsageText.
TEST_F(EngineCertificates, VectorCertificateFieldsAndTexts) {
    Held signer(decode(fixture::vectorFile("signer-257.cert.der")));
    Held sender(decode(fixture::vectorFile("sender-257.cert.der")));
    ASSERT_NE(signer.get(), nullptr);
    OstObject* c = signer.get();

    char issuer[VD_ENGINE_NAME_SIZE];
    uint8_t serial[20];
    uint8_t authority[32];
    ASSERT_EQ(ops.GetIssuerAndSerial(engine.get(), engine->Formats, c, issuer, serial, authority), 1);
    EXPECT_STREQ(issuer, "CN=signer m257, O=Test Enterprise, C=UA");
    char hex[VD_ENGINE_SERIAL_HEX_SIZE];
    ops.SerialToHex(engine.get(), serial, 0, hex);
    // The array has 20 bytes, yet the text has only the eight digits of a four-byte number, so the
    // unused bytes do not show up in it.
    EXPECT_STREQ(hex, "6DF13395");

    char subject[VD_ENGINE_NAME_SIZE];
    uint8_t keyId[32];
    // 7 is neither of the flag's two values, so reading 0 afterwards proves that the call wrote
    // it. The "x" in the text buffers does the same for an empty result.
    int32_t agreementPresent = 7;
    uint8_t agreementId[32];
    char email[VD_ENGINE_TEXT_SIZE] = "x";
    char edrpou[VD_ENGINE_CODE_SIZE] = "x";
    // A null argument means that the field is not wanted. The others are filled in one call, and a
    // field the certificate lacks comes back as an empty text or a zero flag.
    ASSERT_EQ(ops.GetSubjectInfo(engine.get(), engine->Formats, c, subject, keyId, &agreementPresent,
                                 agreementId, nullptr, nullptr, nullptr, email, edrpou, nullptr,
                                 nullptr, nullptr),
              1);
    EXPECT_STREQ(subject, issuer);
    // The certificate is its own issuer, so its subject key identifier and its authority key
    // identifier are the same 32 bytes.
    EXPECT_EQ(std::memcmp(keyId, authority, 32), 0);
    EXPECT_EQ(agreementPresent, 0);
    EXPECT_STREQ(email, "");
    EXPECT_STREQ(edrpou, "");

    // Room for 64 characters and the terminator; the country needs two and the terminator.
    char cn[65];
    char org[65];
    char country[3];
    ops.SplitName(engine.get(), engine->Formats, subject, nullptr, country, nullptr, nullptr, org,
                  nullptr, cn, nullptr, nullptr, nullptr);
    EXPECT_STREQ(cn, "signer m257");
    EXPECT_STREQ(org, "Test Enterprise");
    EXPECT_STREQ(country, "UA");

    SystemTime from{};
    SystemTime to{};
    int32_t periodPresent = 7;
    SystemTime periodStart{};
    // The key period has three outputs that count only together. With the last one null the call
    // still succeeds and fills the two validity dates, but skips the period.
    ASSERT_EQ(ops.GetValidity(engine.get(), c, &from, &to, &periodPresent, &periodStart, nullptr), 1);
    EXPECT_EQ(periodPresent, 7) << "an incomplete key-period request leaves its outputs alone";
    EXPECT_EQ(from.wYear, 2020);
    SystemTime periodEnd{};
    // Now all three period outputs are given and the dates are left out, so the flag is written:
    // 0, no key period.
    ASSERT_EQ(ops.GetValidity(engine.get(), c, nullptr, nullptr, &periodPresent, &periodStart, &periodEnd), 1);
    EXPECT_EQ(periodPresent, 0);

    uint8_t key[76];
    int32_t bits = 0;
    int32_t present = 7;
    uint8_t other[76];
    int32_t otherBits = 0;
    ASSERT_EQ(ops.GetPublicKeys(engine.get(), c, key, &bits, &present, other, &otherBits), 1);
    // The length is in bits but counts whole bytes: 257 bits need 33 bytes, which gives 264.
    EXPECT_EQ(bits, 33 * 8);
    EXPECT_EQ(present, 0);
    // The signer has no second key, as present shows, so there is nothing to match.
    EXPECT_EQ(ops.KeyAgreementMatch(engine.get(), c, sender.get()), 0);

    int32_t flags = 0;
    ASSERT_EQ(ops.GetKeyUsage(engine.get(), c, &flags), 1);
    char text[VD_ENGINE_TEXT_SIZE];
    ops.KeyUsageText(engine.get(), flags, text);
    // The engine's texts are in code page 1251 while this source is UTF-8, so the expected literal
    // is converted first.
    EXPECT_EQ(text, cp("ЕЦП, Неспростовність"));
    char oid[VD_ENGINE_TEXT_SIZE];
    EXPECT_EQ(ops.GetExtKeyUsage(engine.get(), c, 0, oid), 0);
    int32_t isCa = 7;
    EXPECT_EQ(ops.GetBasicConstraints(engine.get(), c, &isCa, nullptr), 0);
    int32_t mark = 7;
    EXPECT_EQ(ops.GetEnhancedMark(engine.get(), c, &mark), 0);
    EXPECT_EQ(ops.IsSelfIssued(engine.get(), c), 1);
    // The pairs of numbers are those of the table in OwnerKinds: (4,0) is what an end user gets,
    // (1,0) what a CA gets.
    EXPECT_EQ(ops.IsCertificateOfKind(engine.get(), 4, 0, c), 1);
    EXPECT_EQ(ops.IsCertificateOfKind(engine.get(), 1, 0, c), 0);

    uint8_t hash[32] = {};
    ops.HashName(engine.get(), engine->Formats, subject, hash); // no provider: nothing written
    EXPECT_EQ(hash[0] | hash[31], 0);

    OstObject* none = reinterpret_cast<OstObject*>(1);
    Blob garbage{3, const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>("abc"))};
    // Undecodable input must both return 0 and overwrite the dummy pointer with null.
    EXPECT_EQ(ops.DecodeCertificate(engine.get(), engine->Formats, &garbage, &none), 0);
    EXPECT_EQ(none, nullptr);
}

// The order matters: the first check needs the Formats object without a provider, the later ones
// need it with one.
TEST_F(EngineCertificates, SignatureChecks) {
    Held signer(decode(fixture::vectorFile("signer-257.cert.der")));
    Held sender(decode(fixture::vectorFile("sender-257.cert.der")));
    EXPECT_EQ(ops.VerifyCertificate(engine.get(), signer.get(), nullptr), 0); // no provider
    engine->Formats->ops->SetCryptoProvider(engine->Formats, fixture::morlackProvider());
    // With no issuer given, the self-issued signer passes. The next two lines name the issuer: the
    // sender passes against itself, and the signer fails against the sender's key.
    EXPECT_EQ(ops.VerifyCertificate(engine.get(), signer.get(), nullptr), 1);
    EXPECT_EQ(ops.VerifyCertificate(engine.get(), sender.get(), sender.get()), 1);
    EXPECT_EQ(ops.VerifyCertificate(engine.get(), signer.get(), sender.get()), 0);
    EXPECT_EQ(ops.VerifyWithCertificate43(engine.get(), sender.get(), sender.get()), 1);
    uint8_t hash[32] = {};
    ops.HashName(engine.get(), engine->Formats, "CN=a", hash);
    // Without a provider HashName leaves the buffer at zero, as the test above shows; with one it
    // has to write a hash.
    EXPECT_NE(std::vector<uint8_t>(hash, hash + 32), std::vector<uint8_t>(32, 0));
    // Takes the provider off again, because the test above and the first check here expect none.
    // The checks in between are EXPECTs, which do not leave the function, so this line is reached
    // when one of them fails.
    engine->Formats->ops->SetCryptoProvider(engine->Formats, nullptr);
}

// The rules the table holds: (2,0) is set along with any of (2,1), (2,2) and (2,3), but not for
// (2,4) alone. An OCSP usage displaces the administrator kind (3,0), while DVCS stands beside it.
// DVCS alone still counts as an end user, (4,0). The unknown pairs (2,9) and (5,0) are refused for
// every certificate.
TEST_F(EngineCertificates, OwnerKinds) {
    const std::string management = kArc + ".1.1.8.1";
    const std::string registration = kArc + ".1.1.8.2";
    const std::string tsp = "1.3.6.1.5.5.7.3.8";
    const std::string ocsp = "1.3.6.1.5.5.7.3.9";
    const std::string dvcs = "1.3.6.1.5.5.7.3.10";
    // Each digit of kinds answers one pair, in order. For "OCSP", 0100100000 has ones in the
    // second and fifth places, so (2,0) and (2,3) hold and the rest do not.
    struct Case {
        const char* what;
        bool ca;
        std::vector<std::string> usages;
        // IsCertificateOfKind for (1,0) (2,0) (2,1) (2,2) (2,3) (2,4) (3,0) (4,0) (2,9) (5,0)
        std::string kinds;
    } cases[] = {
        {"CA", true, {}, "1000000000"},
        {"CA with OCSP", true, {ocsp}, "1100100000"},
        {"management server", false, {management}, "0110000000"},
        {"time stamps", false, {tsp}, "0101000000"},
        {"OCSP", false, {ocsp}, "0100100000"},
        {"DVCS alone", false, {dvcs}, "0000010100"},
        {"registration administrator", false, {registration}, "0000001000"},
        {"administrator with DVCS", false, {registration, dvcs}, "0000011000"},
        {"administrator with OCSP", false, {registration, ocsp}, "0100100000"},
        {"end user", false, {"1.2.804.2.1.1.1.3.9"}, "0000000100"},
        {"several roles", false, {tsp, ocsp, management}, "0111100000"},
    };
    // The order must match the digit positions in the table; a new pair needs a new digit in every
    // row.
    const std::pair<int, int> kinds[] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3},
                                         {2, 4}, {3, 0}, {4, 0}, {2, 9}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made afresh for each row, so the basic constraints of a CA row do not carry over to the
        // next.
        fixture::Options o;
        o.extKeyUsages = c.usages;
        if (c.ca) {
            o.basicConstraints = std::make_pair(true, 0);
        }
        Held cert(decode(fixture::makeCertificate(o)));
        std::string got;
        for (auto [type, subtype] : kinds) {
            got += ops.IsCertificateOfKind(engine.get(), type, subtype, cert.get()) ? '1' : '0';
        }
        EXPECT_EQ(got, c.kinds);
    }
}

// The certificate is valid for ten years but its key period for only one, so the two kinds of
// expiry can be told apart.
TEST_F(EngineCertificates, ExpiryTests) {
    fixture::Options o;
    o.notBefore = "20200101000000Z";
    o.notAfter = "20300101000000Z";
    o.keyPeriod = std::make_pair("20200101000000Z", "20210101000000Z");
    Held cert(decode(fixture::makeCertificate(o)));
    // result is the return code, expired the flag written. Both ends of the validity are
    // inclusive, and one second outside either counts as expired. On an error the flag keeps its
    // 7. The key period plays no part: 2030-01-01 is not expired although that period ended in
    // 2021.
    struct Case {
        SystemTime time;
        int32_t result;
        int32_t expired;
    } cases[] = {
        {timeOf(2020, 1, 1), 1, 0},           // exactly the start
        {timeOf(2030, 1, 1), 1, 0},           // exactly the end
        {timeOf(2019, 12, 31, 23, 59, 59), 1, 1},
        {timeOf(2030, 1, 1, 0, 0, 1), 1, 1},
        {timeOf(2025, 13, 1), 0, 7},          // a time that cannot be converted: an error
    };
    for (const Case& c : cases) {
        int32_t expired = 7;
        EXPECT_EQ(ops.IsExpiredAt(engine.get(), engine->Formats, cert.get(), &c.time, &expired), c.result);
        EXPECT_EQ(expired, c.expired) << c.time.wYear << "-" << c.time.wMonth;
    }
    int32_t expired = 7;
    int32_t keyExpired = 7;
    // This reads the current time, so the two expected values hold only while the clock stands
    // between the end of the key period and the end of the validity.
    ASSERT_EQ(ops.CheckExpiryNow(engine.get(), engine->Formats, cert.get(), &expired, &keyExpired), 1);
    EXPECT_EQ(expired, 0); // valid until 2030
    EXPECT_EQ(keyExpired, 1); // the key period ended in 2021
    Held plain(decode(fixture::makeCertificate({})));
    ASSERT_EQ(ops.IsKeyPeriodExpiredNow(engine.get(), engine->Formats, plain.get(), &keyExpired), 1);
    // keyExpired still held 1 from the call before, so the 0 was written by this one.
    EXPECT_EQ(keyExpired, 0);
}

TEST_F(EngineCertificates, OverlongFieldsAreCutAtTheirLimits) {
    fixture::Options o;
    // C, O and CN come first so that they survive the cut of the whole name and SplitName can
    // still find them.
    o.subject = {{"C", "UA"}, {"O", std::string(100, 'O')}, {"CN", std::string(90, 'N')}};
    // Thirty values of 90 characters make 2700, more than the 2047 a name buffer holds, so the
    // text has to be cut.
    for (int i = 0; i < 30; ++i) {
        o.subject.push_back({"OU", std::string(90, static_cast<char>('a' + i % 26))});
    }
    o.issuer = o.subject;
    // One code is longer than the ten characters kept and the other is exactly ten, so both the
    // cut and the full fit are covered.
    o.directoryAttributes = {{OST_OID_ATTR_EDRPOU, "123456789012345"},
                             {OST_OID_ATTR_DRFO, "1234567890"}};
    // Type 1 is an e-mail address and type 2 a DNS name. The second e-mail is the overlong one, so
    // the result shows both which one is taken and where it is cut.
    o.altNames = {{1, "first@example.org"}, {2, std::string(300, 'd')}, {1, std::string(300, 'e')}};
    o.crlUrls = {"http://" + std::string(300, 'u')};
    Bytes der = fixture::makeCertificate(o);
    // A second, independent reader accepts the certificate, so a short result below comes from the
    // engine's limits and not from a malformed encoding.
    EXPECT_TRUE(fixture::opensslReads(der));
    Held cert(decode(der));
    ASSERT_NE(cert.get(), nullptr);

    // Each buffer is eight bytes longer than its limit and filled with '#', so that a write past
    // the limit leaves a trace.
    std::vector<char> subject(VD_ENGINE_NAME_SIZE + 8, '#');
    std::vector<char> email(VD_ENGINE_TEXT_SIZE + 8, '#');
    std::vector<char> dns(VD_ENGINE_TEXT_SIZE + 8, '#');
    std::vector<char> edrpou(VD_ENGINE_CODE_SIZE + 8, '#');
    std::vector<char> drfo(VD_ENGINE_CODE_SIZE + 8, '#');
    ASSERT_EQ(ops.GetSubjectInfo(engine.get(), engine->Formats, cert.get(), subject.data(), nullptr,
                                 nullptr, nullptr, nullptr, nullptr, dns.data(), email.data(),
                                 edrpou.data(), drfo.data(), nullptr, nullptr),
              1);
    EXPECT_EQ(std::strlen(subject.data()), 2047u);
    EXPECT_EQ(std::strlen(email.data()), 255u);
    EXPECT_EQ(std::string(email.data()), std::string(255, 'e')) << "the later e-mail wins";
    EXPECT_EQ(std::strlen(dns.data()), 255u);
    EXPECT_STREQ(edrpou.data(), "1234567890");
    EXPECT_STREQ(drfo.data(), "1234567890");
    // Compares the last seven of the eight spare bytes; the terminator belongs inside the limit,
    // before them.
    for (const auto* buffer : {&subject, &email, &dns, &edrpou, &drfo}) {
        EXPECT_EQ(std::string(buffer->end() - 7, buffer->end()), std::string(7, '#'));
    }
    std::vector<char> issuer(VD_ENGINE_NAME_SIZE + 8, '#');
    ASSERT_EQ(ops.GetIssuerAndSerial(engine.get(), engine->Formats, cert.get(), issuer.data(), nullptr, nullptr), 1);
    EXPECT_EQ(std::strlen(issuer.data()), 2047u);

    std::vector<char> cn(65 + 8, '#');
    std::vector<char> org(65 + 8, '#');
    // Works on the subject text already cut above, and cuts each part again, to 64 characters: 90
    // N and 100 O both become 64.
    ops.SplitName(engine.get(), engine->Formats, subject.data(), nullptr, nullptr, nullptr, nullptr,
                  org.data(), nullptr, cn.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(cn.data()), std::string(64, 'N'));
    EXPECT_EQ(std::string(org.data()), std::string(64, 'O'));
    EXPECT_EQ(cn[72], '#');

    std::vector<char> url(VD_ENGINE_TEXT_SIZE + 8, '#');
    ASSERT_EQ(ops.GetCrlPoint(engine.get(), cert.get(), 0, url.data()), 1);
    // The address has 7 + 300 = 307 characters, of which 255 are kept.
    EXPECT_EQ(std::strlen(url.data()), 255u);
    EXPECT_EQ(url[VD_ENGINE_TEXT_SIZE + 7], '#');

    std::vector<char> built(VD_ENGINE_NAME_SIZE + 8, '#');
    std::string longCn(100, 'Z');
    // Parts passed as null leave no trace, not even a separator, and the 100 characters of the
    // common name are cut to 64.
    ops.BuildName(engine.get(), engine->Formats, nullptr, "UA", nullptr, nullptr, nullptr, nullptr,
                  longCn.c_str(), nullptr, nullptr, nullptr, built.data());
    EXPECT_EQ(std::string(built.data()), "C=UA, CN=" + std::string(64, 'Z'));
}

TEST_F(EngineCertificates, SubjectInfoOfAMadeCertificate) {
    fixture::Options o;
    // CN is put before C on purpose: the subject text keeps the certificate's order.
    o.subject = {{"CN", "Петро"}, {"C", "UA"}};
    o.altNames = {{1, "a@b.ua"}, {2, "host.ua"}, {6, "http://x"}};
    o.directoryAttributes = {{OST_OID_ATTR_EDRPOU, "12345678"}, {OST_OID_ATTR_NBU_ID, "NBU1"},
                             {OST_OID_ATTR_SPFM_CODE, "S7"}};
    o.agreementKey = true;
    // Takes the identifier out, so that asking for it fails the first call below, while the second
    // passes null in its place and succeeds.
    o.subjectKeyId.clear();
    Held cert(decode(fixture::makeCertificate(o)));
    char subject[VD_ENGINE_NAME_SIZE];
    uint8_t keyId[32];
    EXPECT_EQ(ops.GetSubjectInfo(engine.get(), engine->Formats, cert.get(), subject, keyId, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              0) << "a requested subject key identifier the certificate lacks fails";
    int32_t present = 0;
    uint8_t agreementId[32];
    char address[VD_ENGINE_TEXT_SIZE] = "x";
    char phone[VD_ENGINE_TEXT_SIZE] = "x";
    char dns[VD_ENGINE_TEXT_SIZE];
    char email[VD_ENGINE_TEXT_SIZE];
    char codes[4][VD_ENGINE_CODE_SIZE];
    // The four codes come in a fixed order. The certificate has no attribute for the second one,
    // so codes[1] must be written as an empty text; the array is not initialised beforehand.
    ASSERT_EQ(ops.GetSubjectInfo(engine.get(), engine->Formats, cert.get(), subject, nullptr, &present,
                                 agreementId, address, phone, dns, email, codes[0], codes[1],
                                 codes[2], codes[3]),
              1);
    EXPECT_EQ(subject, cp("CN=Петро, C=UA"));
    EXPECT_EQ(present, 1);
    EXPECT_EQ(agreementId[0], 0x33);
    EXPECT_STREQ(address, "");
    EXPECT_STREQ(phone, "");
    EXPECT_STREQ(dns, "host.ua");
    EXPECT_STREQ(email, "a@b.ua");
    EXPECT_STREQ(codes[0], "12345678");
    EXPECT_STREQ(codes[1], "");
    EXPECT_STREQ(codes[2], "NBU1");
    EXPECT_STREQ(codes[3], "S7");
    Held again(decode(fixture::makeCertificate(o)));
    // Two certificates made from the same options carry the same agreement key, so they match.
    EXPECT_EQ(ops.KeyAgreementMatch(engine.get(), cert.get(), again.get()), 1);
    // Only the subject was changed in the options, so it differs from the issuer.
    EXPECT_EQ(ops.IsSelfIssued(engine.get(), cert.get()), 0);

    // A requested authority key identifier the certificate lacks fails the operation.
    o.authorityKeyId.clear();
    Held noAuthority(decode(fixture::makeCertificate(o)));
    uint8_t serial[20];
    uint8_t authority[32];
    // The same certificate passes when the authority identifier is not asked for and fails when it
    // is.
    EXPECT_EQ(ops.GetIssuerAndSerial(engine.get(), engine->Formats, noAuthority.get(), nullptr, serial, nullptr), 1);
    EXPECT_EQ(ops.GetIssuerAndSerial(engine.get(), engine->Formats, noAuthority.get(), nullptr, serial, authority), 0);
    // Objects that are no certificates are refused, not misread.
    OstObject* parameters = nullptr;
    // A valid object of another class, so the calls below must check what they are given rather
    // than rely on it being non-null.
    engine->Formats->ops->CreateObject(engine->Formats, OST_CLASS_KEY_PARAMETERS, OST_IID_KEY_PARAMETERS, &parameters);
    Held heldParameters(parameters);
    EXPECT_EQ(ops.VerifyWithCertificate(engine.get(), parameters, cert.get()), 0);
    EXPECT_EQ(ops.GetSubjectInfo(engine.get(), engine->Formats, parameters, subject, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              0);
}

// Subject alternative names are read up to the engine's bound: every name inside it is
// seen (the last one of a kind wins), none past it, whatever the certificate carries.
TEST_F(EngineCertificates, SubjectAltNamesAreReadUpToTheBound) {
    const int32_t limit = veldan::engine::kSubjectAltNameLimit;
    // The certificate starts as DNS names n0.ua, n1.ua and so on, and the entries of at replace
    // some with e-mails. One past the bound: index 1023 is the last one read and holds last@ua,
    // index 1024 is ignored, so the last DNS name seen is n1022.ua. Many past the bound: both
    // e-mails lie outside, so the e-mail is empty and n1023.ua is the last DNS name.
    struct Case {
        const char* what;
        int32_t count;                                   // names in the certificate
        std::vector<std::pair<int32_t, std::string>> at; // index, e-mail put there
        const char* email;
        const char* dns;
    } cases[] = {
        {"a few names", 4, {{0, "first@ua"}, {3, "last@ua"}}, "last@ua", "n2.ua"},
        {"the last name inside the bound",
         limit,
         {{0, "first@ua"}, {limit - 1, "last@ua"}},
         "last@ua",
         "n1022.ua"},
        {"one past the bound",
         limit + 1,
         {{limit - 1, "last@ua"}, {limit, "past@ua"}},
         "last@ua",
         "n1022.ua"},
        {"many past the bound",
         10 * limit,
         {{limit, "past@ua"}, {10 * limit - 1, "end@ua"}},
         "",
         "n1023.ua"},
    };
    // The counts follow the limit but the DNS names are literals, so a changed limit stops the
    // test here instead of failing row by row.
    ASSERT_EQ(limit, 1024) << "the expected DNS names above assume this bound";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Options o;
        for (int32_t i = 0; i < c.count; ++i) {
            o.altNames.push_back({2, "n" + std::to_string(i) + ".ua"});
        }
        // Runs after the filling loop because it overwrites by index; the number of names stays at
        // count.
        for (const auto& [index, email] : c.at) {
            o.altNames[static_cast<size_t>(index)] = {1, email};
        }
        Held cert(decode(fixture::makeCertificate(o)));
        ASSERT_NE(cert.get(), nullptr);
        char dns[VD_ENGINE_TEXT_SIZE];
        char email[VD_ENGINE_TEXT_SIZE];
        ASSERT_EQ(ops.GetSubjectInfo(engine.get(), engine->Formats, cert.get(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, dns, email, nullptr,
                                     nullptr, nullptr, nullptr),
                  1);
        // The buffers are not initialised, so the empty e-mail of the last row must be written by
        // the engine.
        EXPECT_STREQ(email, c.email);
        EXPECT_STREQ(dns, c.dns);
    }
}

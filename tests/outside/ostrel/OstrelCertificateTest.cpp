// Certificates through the factory: the vector certificates decode, re-encode byte for
// byte and give their fields; signatures check through a provider over Morlack; every
// extension reader on a made certificate; damaged input is refused, never misread.
#include "CertificateFixture.h"
#include "MorlackProvider.h"
#include "OstrelLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using fixture::Bytes;
using fixture::certOps;
using fixture::Held;

namespace {

// Writes upper-case digits, two for each byte with the high half first, to match the literals in
// the test tables.
std::string hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The reader argument is a pointer to a member that is itself a function pointer. It names a slot
// of the operations table, which lets one helper serve both the subject and the issuer name. The
// capacity passed on counts the terminating zero.
std::u16string wideField(OstObject* cert, int32_t (*OstCertificateOps::*reader)(OstObject*, char16_t*, int32_t)) {
    char16_t text[OST_NAME_MAX + 1];
    EXPECT_EQ((certOps(cert)->*reader)(cert, text, OST_NAME_MAX + 1), 0);
    return text;
}

Bytes encode(OstObject* object) {
    Blob blob{};
    EXPECT_EQ(object->ops->Encode(object, &blob), 0);
    Bytes out(blob.Data, blob.Data + blob.Length);
    fixture::ostrel()->ops->FreeBlob(fixture::ostrel(), &blob);
    return out;
}

// Installs a provider on the factory for the length of a block. The destructor sets null and does
// not restore an earlier provider, so scopes must not be nested: the end of an inner one would
// leave the outer one without its provider.
struct ProviderScope {
    explicit ProviderScope(VdCryptoProvider* p) {
        fixture::ostrel()->ops->SetCryptoProvider(fixture::ostrel(), p);
    }
    ~ProviderScope() { fixture::ostrel()->ops->SetCryptoProvider(fixture::ostrel(), nullptr); }
};

} // namespace

TEST(OstrelCertificate, VectorCertificatesGiveTheirFields) {
    struct Case {
        const char* file;
        const char* serial;
        std::u16string name;
        // Bit n of the X.509 KeyUsage is 1 << n here: the signer has digitalSignature and
        // nonRepudiation, 1 + 2 = 0x03, while the other two have keyAgreement, 1 << 4 = 0x10.
        int32_t keyUsage;
        const char* keyId;
    } cases[] = {
        {"signer-257.cert.der", "6DF13395", u"CN=signer m257, O=Test Enterprise, C=UA", 0x03,
         "E3A022E3F795DA2C91EA762F210DA069C352F2D4FD63CC3804C194DCD6B0B08B"},
        {"sender-257.cert.der", "2876488D", u"CN=sender m257, O=Test Enterprise, C=UA", 0x10,
         "E5859CD61B1EE49367D6AEFBF0478F5E6F016171CB0A435AA13C48D2B8064C76"},
        {"recipient-257.cert.der", "5F49ED0A", u"CN=recipient m257, O=Test Enterprise, C=UA",
         0x10, "083A282844DEBAC311F4B2320F1FBE171F4320AE5BEB29B1684CCCB746D16811"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes der = fixture::vectorFile(c.file);
        Held cert(fixture::decodeCertificate(der));
        ASSERT_NE(cert.get(), nullptr);
        EXPECT_EQ(encode(cert.get()), der) << "re-encoding differs";
        const OstCertificateOps* ops = certOps(cert.get());

        uint8_t serial[OST_SERIAL_SIZE];
        ASSERT_EQ(ops->Serial(cert.get(), serial), 0);
        // 20 bytes make 40 digits. The four-byte serials fill the last eight, so 32 zeros come
        // before them.
        EXPECT_EQ(hex(serial, 20), std::string(32, '0') + c.serial);
        EXPECT_EQ(wideField(cert.get(), &OstCertificateOps::SubjectName), c.name);
        // Subject and issuer carry the same name, so one expected text serves both readers.
        EXPECT_EQ(wideField(cert.get(), &OstCertificateOps::IssuerName), c.name);

        VdSystemTime from{};
        VdSystemTime to{};
        ASSERT_EQ(ops->Validity(cert.get(), &from, &to), 0);
        // The weekday counts from Sunday as 0, which makes Wednesday 3.
        EXPECT_EQ(std::make_tuple(from.wYear, from.wMonth, from.wDay, from.wHour, from.wDayOfWeek),
                  std::make_tuple(2020, 1, 1, 0, 3)); // a Wednesday
        EXPECT_EQ(std::make_tuple(to.wYear, to.wMonth, to.wDay), std::make_tuple(2040, 1, 1));

        int32_t flags = 0;
        ASSERT_EQ(ops->KeyUsage(cert.get(), &flags), 0);
        EXPECT_EQ(flags, c.keyUsage);
        uint8_t id[OST_KEY_ID_SIZE];
        ASSERT_EQ(ops->SubjectKeyId(cert.get(), id), 0);
        EXPECT_EQ(hex(id, 32), c.keyId);
        ASSERT_EQ(ops->AuthorityKeyId(cert.get(), id), 0); // written as a bare OCTET STRING
        EXPECT_EQ(hex(id, 32), c.keyId);

        uint8_t key[OST_KEY_SIZE];
        // The length goes in as the capacity of the buffer and comes out as the number of bytes
        // written, so it must be set before each call.
        int32_t length = OST_KEY_SIZE;
        OstObject* parameters = nullptr;
        ASSERT_EQ(ops->PublicKey(cert.get(), key, &length, &parameters), 0);
        // The reader also hands out a new object for the key parameters. Wrapping it at once keeps
        // it from leaking if a later ASSERT leaves the test.
        Held heldParameters(parameters);
        EXPECT_EQ(length, 33);
        OstCurve curve{};
        ASSERT_EQ(reinterpret_cast<const OstKeyParametersOps*>(parameters->ops)->Curve(parameters, &curve), 0);
        EXPECT_EQ(curve.namedCurve, 6);
        EXPECT_EQ(curve.littleEndian, 1);
        EXPECT_EQ(curve.hasDke, 0);

        // The issuer's DER as it stands (UTF8String country included), right after the
        // signature algorithm of the tbsCertificate.
        Blob issuer{};
        ASSERT_EQ(ops->NameDer(cert.get(), 0, &issuer), 0);
        Bytes issuerDer(issuer.Data, issuer.Data + issuer.Length);
        fixture::ostrel()->ops->FreeBlob(fixture::ostrel(), &issuer);
        // The issuer starts at 34: the outer header takes 4 bytes, that of the tbsCertificate 4,
        // the version 5 and the serial 6, which leaves 15 for the signature algorithm. The offset
        // holds only for serials of four bytes with a clear top bit, as all three have.
        EXPECT_EQ(issuerDer, Bytes(der.begin() + 34, der.begin() + 34 + static_cast<long>(issuerDer.size())));
        EXPECT_EQ(issuerDer[0], 0x30);

        char oid[OST_OID_TEXT_SIZE];
        // These certificates lack the extensions asked for from here on. Each reader has to say so
        // with OST_ABSENT, which callers can tell from a decoding error.
        EXPECT_EQ(ops->ExtKeyUsage(cert.get(), 0, oid, sizeof oid), OST_ABSENT);
        int32_t isCa = 0;
        int32_t pathLength = 0;
        EXPECT_EQ(ops->BasicConstraints(cert.get(), &isCa, &pathLength), OST_ABSENT);
        EXPECT_EQ(ops->KeyPeriod(cert.get(), &from, &to), OST_ABSENT);
        EXPECT_EQ(ops->AgreementKeyId(cert.get(), id), OST_ABSENT);
    }
}

// Each certificate is checked against the public key it carries itself, which works because these
// certificates are self-signed.
TEST(OstrelCertificate, SignaturesCheckThroughTheProvider) {
    VdCryptoProvider* provider = fixture::morlackProvider();
    ASSERT_NE(provider, nullptr);
    for (const char* file : {"signer-257.cert.der", "sender-257.cert.der", "recipient-257.cert.der"}) {
        SCOPED_TRACE(file);
        Bytes der = fixture::vectorFile(file);
        Held cert(fixture::decodeCertificate(der));
        ASSERT_NE(cert.get(), nullptr);
        uint8_t key[OST_KEY_SIZE];
        int32_t length = OST_KEY_SIZE;
        OstObject* parameters = nullptr;
        ASSERT_EQ(certOps(cert.get())->PublicKey(cert.get(), key, &length, &parameters), 0);
        Held heldParameters(parameters);

        // No provider is set at this point. From the second file on, this also checks that the
        // scope of the round before has cleared its provider.
        EXPECT_EQ(certOps(cert.get())->VerifySignature(cert.get(), key, length, parameters),
                  OST_E_NO_PROVIDER);
        {
            // A provider whose slots are not filled in is no provider, and no crash.
            static const VdCryptoProviderOps empty{};
            VdCryptoProvider bare{&empty, nullptr};
            // The inner block ends this scope before the real provider is installed. If it ended
            // later, its destructor would take the real provider away again.
            ProviderScope scope(&bare);
            EXPECT_EQ(certOps(cert.get())->VerifySignature(cert.get(), key, length, parameters),
                      OST_E_NO_PROVIDER);
        }
        // Stays in force until the end of the round, so the checks of the changed certificate and
        // of the changed key run through the same provider.
        ProviderScope scope(provider);
        EXPECT_EQ(certOps(cert.get())->VerifySignature(cert.get(), key, length, parameters), 0);

        // One changed byte of the signed part (in the subject's common name).
        Bytes changed = der;
        // The bytes at 45 belong to the issuer, which begins at 34. As the subject has the same
        // name, searching from 100 on passes over the issuer's copy and finds the one in the
        // subject.
        auto at = std::search(changed.begin() + 100, changed.end(), der.begin() + 45, der.begin() + 48);
        ASSERT_NE(at, changed.end());
        *at ^= 0x01;
        Held other(fixture::decodeCertificate(changed));
        // The changed certificate still has to decode. Only then does the error below come from
        // the signature and not from the parser.
        ASSERT_NE(other.get(), nullptr);
        EXPECT_EQ(certOps(other.get())->VerifySignature(other.get(), key, length, parameters),
                  OST_E_BAD_SIGNATURE);
        // Another certificate's key.
        key[3] ^= 0x40;
        // The key is the certificate's own with one bit flipped. Such a key may be refused as a
        // key or may fail the check, so any error will do.
        EXPECT_NE(certOps(cert.get())->VerifySignature(cert.get(), key, length, parameters), 0);
    }
}

TEST(OstrelCertificate, MadeCertificateGivesEveryExtension) {
    fixture::Options o;
    // The order of the entries matters, because the name is expected to read back in the same
    // order. The comma inside the organisation is there to test escaping.
    o.subject = {{"C", "UA"}, {"O", "Тест, ТОВ"}, {"CN", "Іван Петренко"}, {"SN", "Петренко"},
                 {"GN", "Іван"}, {"serialNumber", "1234"}};
    o.keyUsage = 0x11;
    o.extKeyUsages = {"1.3.6.1.5.5.7.3.8", "1.2.804.2.1.1.1.3.9"};
    o.basicConstraints = std::make_pair(true, 2);
    o.policies = {"1.2.804.2.1.1.1.2.2"};
    o.crlUrls = {"http://ca.example/full.crl", "http://ca.example/delta.crl"};
    o.altNames = {{1, "a@example.org"}, {2, "host.example"}};
    o.directoryAttributes = {{OST_OID_ATTR_EDRPOU, "12345678"}, {OST_OID_ATTR_DRFO, "1234567890"}};
    o.keyPeriod = std::make_pair("20200101000000Z", "20220101000000Z");
    o.agreementKey = true;
    o.enhancedMark = 1;
    Bytes der = fixture::makeCertificate(o);
    // A second, independent reader accepts the made certificate, so a failure further down points
    // to the factory and not to the fixture.
    EXPECT_TRUE(fixture::opensslReads(der));
    Held cert(fixture::decodeCertificate(der));
    ASSERT_NE(cert.get(), nullptr);
    EXPECT_EQ(encode(cert.get()), der);
    const OstCertificateOps* ops = certOps(cert.get());
    OstObject* c = cert.get();

    // A comma within a value gets a backslash before it, which keeps it apart from the commas that
    // separate the parts of the name.
    EXPECT_EQ(wideField(c, &OstCertificateOps::SubjectName),
              u"C=UA, O=Тест\\, ТОВ, CN=Іван Петренко, SN=Петренко, GN=Іван, serialNumber=1234");
    int32_t flags = 0;
    EXPECT_EQ(ops->KeyUsage(c, &flags), 0);
    EXPECT_EQ(flags, 0x11);
    char text[OST_OID_TEXT_SIZE];
    EXPECT_EQ(ops->ExtKeyUsage(c, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "1.2.804.2.1.1.1.3.9");
    // Two usages were made, so index 2 is the first past the end. Callers can walk a list upwards
    // until they meet OST_ABSENT.
    EXPECT_EQ(ops->ExtKeyUsage(c, 2, text, sizeof text), OST_ABSENT);
    EXPECT_EQ(ops->Policy(c, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "1.2.804.2.1.1.1.2.2");
    int32_t isCa = 0;
    int32_t pathLength = 0;
    EXPECT_EQ(ops->BasicConstraints(c, &isCa, &pathLength), 0);
    EXPECT_EQ(std::make_pair(isCa, pathLength), std::make_pair(1, 2));
    char url[64];
    EXPECT_EQ(ops->CrlPoint(c, 1, url, sizeof url), 0);
    EXPECT_STREQ(url, "http://ca.example/delta.crl");
    EXPECT_EQ(ops->CrlPoint(c, 2, url, sizeof url), OST_ABSENT);
    int32_t kind = 0;
    char16_t wide[64];
    EXPECT_EQ(ops->AltName(c, 0, &kind, wide, 64), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(std::u16string(wide), u"a@example.org");
    EXPECT_EQ(ops->AltName(c, 2, &kind, wide, 64), OST_ABSENT);
    EXPECT_EQ(ops->DirectoryAttribute(c, OST_OID_ATTR_DRFO, wide, 64), 0);
    EXPECT_EQ(std::u16string(wide), u"1234567890");
    // The extension is present but does not hold this attribute, and that too counts as absent
    // rather than as an error.
    EXPECT_EQ(ops->DirectoryAttribute(c, OST_OID_ATTR_NBU_ID, wide, 64), OST_ABSENT);
    VdSystemTime from{};
    VdSystemTime to{};
    EXPECT_EQ(ops->KeyPeriod(c, &from, &to), 0);
    EXPECT_EQ(to.wYear, 2022);
    uint8_t key[OST_KEY_SIZE];
    int32_t length = OST_KEY_SIZE;
    // The parameters output may be null when the caller wants only the key bytes.
    EXPECT_EQ(ops->AgreementPublicKey(c, key, &length, nullptr), 0);
    EXPECT_EQ(length, 33);
    EXPECT_EQ(key[0], 0x6B);
    uint8_t id[OST_KEY_ID_SIZE];
    EXPECT_EQ(ops->AgreementKeyId(c, id), 0);
    EXPECT_EQ(id[31], 0x33);
    int32_t mark = 0;
    EXPECT_EQ(ops->EnhancedMark(c, &mark), 0);
    EXPECT_EQ(mark, 1);
    // A text output is cut to its capacity, never overrun.
    char16_t small[5] = {u'x', u'x', u'x', u'x', u'!'};
    // The capacity of 4 includes the terminator, so "C=UA, ..." is cut to the three characters
    // "C=U" and the call still reports success. The fifth element lies beyond the stated capacity
    // and has to keep its mark.
    EXPECT_EQ(ops->SubjectName(c, small, 4), 0);
    EXPECT_EQ(std::u16string(small), u"C=U");
    EXPECT_EQ(small[4], u'!');
}

TEST(OstrelCertificate, BadDerIsRefused) {
    Bytes good = fixture::vectorFile("signer-257.cert.der");
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes wrongTag = good;
    wrongTag[0] = 0x31;
    // Skips the 4-byte outer header and takes the tbsCertificate whole: 4 bytes of header and 368
    // of content. It is well-formed DER, but it is no certificate.
    Bytes tbsOnly(good.begin() + 4, good.begin() + 4 + 4 + 368);
    Bytes longLength = good;
    // Byte 2 is the high byte of the two-byte outer length, so the certificate now claims at least
    // 0x7F00 = 32512 bytes.
    longLength[2] = 0x7F; // claims more than there is
    Bytes badSignatureBits = good;
    // The count is followed by the last 66 bytes of the file. A BIT STRING can leave at most 7
    // bits unused, so 9 is not possible.
    badSignatureBits[good.size() - 67] = 0x09; // unused-bits count of the signature BIT STRING
    struct Case {
        const char* what;
        Bytes der;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x30}},
        {"empty sequence", {0x30, 0x00}},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}},
        {"huge length", {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {"trailing byte", trailing},
        {"truncated", truncated},
        {"wrong outer tag", wrongTag},
        {"tbs alone", tbsOnly},
        {"length past the end", longLength},
        {"bad bit string", badSignatureBits},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
    };
    // The rows go from empty input to plain text. The huge length announces 0xFFFFFFFF bytes,
    // which would become -1 in a signed 32-bit length, and the indefinite length is allowed in BER
    // but not in DER.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t result = 0;
        Held cert(fixture::decodeCertificate(c.der, &result));
        EXPECT_EQ(cert.get(), nullptr);
        EXPECT_EQ(result, OST_E_DECODE);
    }
}

TEST(OstrelCertificate, DamagedExtensionIsAnErrorNotAbsent) {
    fixture::Options o;
    // Leaves one extension truly missing beside two damaged ones, so both answers can be compared
    // on one certificate.
    o.authorityKeyId.clear();
    o.directoryAttributes = {{OST_OID_ATTR_EDRPOU, "1"}};
    Bytes der = fixture::makeCertificate(o);
    // Break the inner tag of the subject key identifier and of the directory attributes.
    const uint8_t ski[] = {0x04, 0x22, 0x04, 0x20};
    // The pattern is an OCTET STRING of 0x22 = 34 bytes that holds another of 0x20 = 32, the key
    // identifier. Only the inner tag is changed, so all lengths around it still fit.
    auto at = std::search(der.begin(), der.end(), std::begin(ski), std::end(ski));
    ASSERT_NE(at, der.end());
    at[2] = 0x05;
    const uint8_t sda[] = {0x55, 0x1D, 0x09, 0x04};
    auto atSda = std::search(der.begin(), der.end(), std::begin(sda), std::end(sda));
    ASSERT_NE(atSda, der.end());
    atSda[6] = 0x31;
    Held cert(fixture::decodeCertificate(der));
    // The damage lies inside the extension values, so the certificate as a whole still decodes and
    // the error appears only when a reader asks for that extension.
    ASSERT_NE(cert.get(), nullptr);
    uint8_t id[OST_KEY_ID_SIZE];
    // Damaged and missing must stay distinct: a caller that saw OST_ABSENT here would go on as if
    // the certificate had never carried the extension.
    EXPECT_EQ(certOps(cert.get())->SubjectKeyId(cert.get(), id), OST_E_DECODE);
    EXPECT_EQ(certOps(cert.get())->AuthorityKeyId(cert.get(), id), OST_ABSENT);
    char16_t value[16];
    EXPECT_EQ(certOps(cert.get())->DirectoryAttribute(cert.get(), OST_OID_ATTR_EDRPOU, value, 16),
              OST_E_DECODE);
}

// The alternative names are decoded once per decoded certificate: every index gives its
// own name in order, a second decode into the same object gives the new certificate's
// names, and a damaged list stays an error on every call.
TEST(OstrelCertificate, AltNamesByIndexFollowTheDecodedCertificate) {
    fixture::Options many;
    for (int i = 0; i < 3000; ++i) {
        // The kind alternates with the index, 1 for even and 2 for odd, and the text holds the
        // index itself, so a name returned for the wrong index cannot pass.
        many.altNames.push_back({i % 2 ? 2 : 1, "n" + std::to_string(i)});
    }
    fixture::Options few;
    few.altNames = {{2, "other.ua"}};
    fixture::Options none;
    Bytes damaged = fixture::makeCertificate(few);
    const uint8_t san[] = {0x55, 0x1D, 0x11, 0x04};
    auto at = std::search(damaged.begin(), damaged.end(), std::begin(san), std::end(san));
    ASSERT_NE(at, damaged.end());
    // Bytes 0 to 2 are the extension's OID, byte 3 is the OCTET STRING tag and byte 4 its length,
    // a single byte because the list is so short. Byte 5 is therefore the tag of the list.
    at[5] = 0x31; // the GeneralNames SEQUENCE becomes a SET

    Held cert(fixture::decodeCertificate(fixture::makeCertificate(many)));
    ASSERT_NE(cert.get(), nullptr);
    OstObject* c = cert.get();
    const OstCertificateOps* ops = certOps(c);
    char16_t wide[16];
    int32_t kind = 0;
    for (int i = 0; i < 3000; ++i) {
        // ASSERT stops at the first wrong name, where EXPECT could report thousands.
        ASSERT_EQ(ops->AltName(c, i, &kind, wide, 16), 0) << i;
        ASSERT_EQ(kind, i % 2 ? 2 : 1) << i;
        std::string expected = "n" + std::to_string(i);
        ASSERT_EQ(std::u16string(wide), std::u16string(expected.begin(), expected.end())) << i;
    }
    EXPECT_EQ(ops->AltName(c, 3000, &kind, wide, 16), OST_ABSENT);
    // An index past the end is a normal answer, while a negative one is a mistake of the caller
    // and gets a different code.
    EXPECT_EQ(ops->AltName(c, -1, &kind, wide, 16), OST_E_ARGUMENT);

    // The rows are decoded one after another into the same object, so their order is part of the
    // test: each starts with whatever the one before has left behind. After 3000 names, the single
    // name of the first row must leave nothing at index 1.
    struct Case {
        const char* what;
        Bytes der;
        int32_t first; // the result for index 0, asked twice
        std::u16string name;
        int32_t second; // the result for index 1
    } cases[] = {
        {"another certificate", fixture::makeCertificate(few), 0, u"other.ua", OST_ABSENT},
        {"no alternative names", fixture::makeCertificate(none), OST_ABSENT, u"", OST_ABSENT},
        {"a damaged list", damaged, OST_E_DECODE, u"", OST_E_DECODE},
        {"the first one again", fixture::makeCertificate(many), 0, u"n0", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Blob blob{static_cast<int32_t>(k.der.size()), const_cast<uint8_t*>(k.der.data())};
        // Even the row with the damaged list decodes, since the fault is reported only when the
        // names are asked for.
        ASSERT_EQ(c->ops->Decode(c, &blob), 0);
        // The second round asks again when the list has already been tried once. A failure
        // remembered wrongly would turn into an absent or an empty list here.
        for (int round = 0; round < 2; ++round) {
            // Cleared before each call, so a name from an earlier row cannot stand in for the
            // empty text expected when there is no name.
            wide[0] = u'\0';
            EXPECT_EQ(ops->AltName(c, 0, &kind, wide, 16), k.first);
            EXPECT_EQ(std::u16string(wide), k.name);
        }
        EXPECT_EQ(ops->AltName(c, 1, &kind, wide, 16), k.second);
    }
}

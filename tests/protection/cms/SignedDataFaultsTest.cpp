// What a signed message must not get past: a changed byte in the content, the signed
// attributes, the signature or the carried certificate; a certificate the signer does not
// name; a signing time in the future; more than one signer or a carried certificate that
// is not the signer's; a certificate set padded up to and past its bound; and NULL or
// negative arguments.
#include "CmsFixture.h"

#include <cstring>
#include <functional>

namespace cms {

namespace {

// Builds good signed messages, spoils or misuses them in known ways, and pins the verdict or
// refusal that comes back. Messages come from the fixture's sign, from stored vectors, or from
// signedWith, where a test edits the SignedData first and signs it last through signAs. They are
// then checked either by the fixture's verify, which is handed an owner, or by verifyWithCarried,
// which looks the certificate up in the message itself. kNow is the clock shared by signing in
// signAs and checking in verifyWithCarried, so those results do not depend on the day the tests
// run.
const Bytes kContent = {'b', 'a', 'l', 'a', 'n', 'c', 'e', ' ', 's', 'h', 'e', 'e', 't'};
// Noon on the 15th, with minutes and seconds at zero, leaves plusSeconds room to add a whole day,
// or some hours, without passing the end of a field.
const SystemTime kNow = {2030, 6, 0, 15, 12, 0, 0, 0};

// Splits the seconds into units and adds each to its own field, with no carry from one field to
// the next, so the caller must pick a start and an offset whose sums stay in range. For 86400 the
// second, minute and hour parts are all 0 (86400 / 60 % 60 is 1440 % 60) and the day part is 1:
// the 15th becomes the 16th at the same hour.
SystemTime plusSeconds(SystemTime t, int seconds) {
    t.wSecond = static_cast<uint16_t>(t.wSecond + seconds % 60);
    t.wMinute = static_cast<uint16_t>(t.wMinute + seconds / 60 % 60);
    t.wHour = static_cast<uint16_t>(t.wHour + seconds / 3600 % 24);
    t.wDay = static_cast<uint16_t>(t.wDay + seconds / 86400);
    return t;
}

} // namespace

// Adds to the fixture a check that relies on the message's own certificate, and a way to change a
// SignedData between its creation and its signing.
class CmsFaults : public CmsTest {
protected:
    // The verdict for the message checked as the exports check it: with the certificate
    // the message carries for its signer (-2 when it carries none).
    int32_t verifyWithCarried(const Bytes& message, const Bytes* detached = nullptr) {
        Blob der = view(message);
        PkiSignedMessageInfo info{};
        // -1 stands for a message that does not decode, which keeps it apart from the -2 of a
        // message that decodes but yields no certificate.
        if (PkiOps_DecodeSignedMessage(e)(e, f, &der, &info) != 1) {
            return -1;
        }
        Held signedData(info.signedData);
        Held carried;
        // Index 0 is enough: a message with two signers is already refused by the decoding above.
        if (PkiOps_GetSignerCertificate(e)(e, f, signedData.object, 0, &carried.object) != 1) {
            return -2;
        }
        // A null pointer to the verifier means the content is inside the message; a detached
        // content goes in through external, which has to stay alive until the call returns.
        Blob external = detached ? view(*detached) : Blob{};
        int32_t verdict = -1;
        // The return value is dropped because the verdict says more. It starts at -1, so a call
        // that writes no verdict cannot pass for one that did.
        PkiOps_VerifySignerAt(e)(e, f, signedData.object, detached ? &external : nullptr,
                                 carried.object, &kNow, &verdict);
        return verdict;
    }

    // A message of the director whose SignedData is changed by edit before signing.
    Bytes signedWith(const std::function<void(OstObject*, const OstCmsSignedDataOps*)>& edit) {
        Owner& director = owner("director");
        Held signedData(createSigned(kContent, director));
        // Returns before ops is read through a null object; the caller then works on empty bytes.
        if (!signedData.object) {
            return {};
        }
        // Encode below is given no key, so edit has to do the signing as well: the callbacks end
        // with signAs, after their last change to signers or certificates.
        edit(signedData.object, reinterpret_cast<const OstCmsSignedDataOps*>(signedData.object->ops));
        Blob out{};
        EXPECT_EQ(signedData.object->ops->Encode(signedData.object, &out), 0);
        return take(out);
    }

    // Looks the signer's index up by certificate instead of assuming it, since a SignedData may
    // hold several signers. A failed ASSERT here leaves only this helper, not the test that called
    // it.
    void signAs(OstObject* signedData, const OstCmsSignedDataOps* ops, Owner& signer) {
        int32_t index = -1;
        ASSERT_EQ(ops->FindSigner(signedData, signer.cert.object, &index), 0);
        ASSERT_EQ(
            ops->Sign(signedData, index, signer.cert.object, &kNow, signer.key.object, nullptr), 0);
    }
};

// One bit is flipped per message, and the verdict shows which check caught it. A changed
// messageDigest or contentType also spoils the signed attributes, yet the expected verdict is the
// content mismatch, so the content is compared before the signature is checked.
TEST_F(CmsFaults, AChangedByteAnywhereThatMattersFails) {
    const Bytes vector = readVector("signed-257.p7");
    const Bytes own = sign(kContent, owner("director"));
    const Bytes content = readVector("content.txt");
    struct Case {
        const char* what;
        const Bytes* message;
        Bytes marker; // a byte string of the message; its first byte is changed
        size_t skip;  // bytes past the marker's start
        int32_t verdict;
    };
    const Bytes vectorDigest = {0xDD, 0xF2, 0x97, 0xAD};
    // The date of the vector's signing time. Its case flips the character at offset 3, '1' to '0',
    // so 231114 becomes 231014: still a readable date, which leaves only the signature to object.
    const Bytes vectorTime = {'2', '3', '1', '1', '1', '4'};
    // Flipping the character at offset 1 turns 200101 into 210101, another readable date. The
    // certificate still decodes and still carries the signer's issuer and serial, so it is found
    // and then rejected as changed, not reported as missing.
    const Bytes vectorValidity = {'2', '0', '0', '1', '0', '1'};
    // For the contentType case the marker is the start of a SET of 11 bytes with a 9-byte
    // identifier in it: four bytes of headers, then the identifier at offsets 4 to 12. Skip 12 is
    // its last byte, so the type becomes a different one of the same length.
    const Case cases[] = {
        {"vector content", &vector, content, 5, PKI_CMS_CONTENT_MISMATCH},
        {"vector messageDigest", &vector, vectorDigest, 0, PKI_CMS_CONTENT_MISMATCH},
        {"vector signingTime", &vector, vectorTime, 3, PKI_CMS_BAD_SIGNATURE},
        {"vector certificate validity", &vector, vectorValidity, 1, PKI_CMS_CERTIFICATE_MISMATCH},
        {"own content", &own, kContent, 0, PKI_CMS_CONTENT_MISMATCH},
        {"own contentType", &own, {0x31, 0x0B, 0x06, 0x09}, 12, PKI_CMS_CONTENT_MISMATCH},
    };
    for (const Case& c : cases) {
        Bytes changed = *c.message;
        const size_t at = find(changed, c.marker);
        // Stops before the write below, which would otherwise index from kNowhere when the marker
        // is not in the message.
        ASSERT_NE(at, kNowhere) << c.what;
        changed[at + c.skip] ^= 0x01;
        EXPECT_EQ(verifyWithCarried(changed), c.verdict) << c.what;
    }
    // The signature (the message's last 64 bytes: r, then s), and the public key of the
    // carried certificate.
    for (const Bytes* message : {&vector, &own}) {
        Bytes changed = *message;
        // With r in the last 64 bytes up to size - 33, size - 32 is the first byte of s. The
        // length does not change, so the message still decodes and the signature check itself has
        // to fail.
        changed[changed.size() - 32] ^= 0x01;
        EXPECT_EQ(verifyWithCarried(changed), PKI_CMS_BAD_SIGNATURE);
    }
    Bytes changedKey = vector;
    // The five marker bytes are the BIT STRING header, its unused-bits byte and the header of a
    // 33-byte OCTET STRING. The key starts at offset 5, so offset 8 is its fourth byte. The
    // verdict names the certificate, not the signature: the altered key is turned down as part of
    // its certificate.
    changedKey[find(changedKey, Bytes{0x03, 0x24, 0x00, 0x04, 0x21}) + 8] ^= 0x01;
    EXPECT_EQ(verifyWithCarried(changedKey), PKI_CMS_CERTIFICATE_MISMATCH);
    // The unchanged messages pass the same check.
    EXPECT_EQ(verifyWithCarried(vector), PKI_CMS_VALID);
    EXPECT_EQ(verifyWithCarried(own), PKI_CMS_VALID);
}

TEST_F(CmsFaults, OnlyTheCertificateTheSignerNamesAndItsContentPass) {
    Owner& director = owner("director");
    // The message is intact and the certificate is a good one, but of another owner; that is told
    // apart from a bad signature.
    EXPECT_EQ(verify(sign(kContent, director), owner("accountant")), PKI_CMS_WRONG_CERTIFICATE);
    EXPECT_EQ(verify(readVector("signed-257.p7"), owner("sender")), PKI_CMS_WRONG_CERTIFICATE);
    const Bytes detached = sign(kContent, director, true);
    const Bytes other = {'o', 't', 'h', 'e', 'r'};
    // A detached message has two ways to fail on content: other bytes handed in give a mismatch,
    // and no bytes at all give a verdict of their own.
    EXPECT_EQ(verify(detached, director, nullptr, &other), PKI_CMS_CONTENT_MISMATCH);
    EXPECT_EQ(verify(detached, director), PKI_CMS_NO_CONTENT);
    // A key that is not the certificate's does not sign for it.
    Held signedData(createSigned(kContent, director, false, owner("accountant").cert.object));
    // Creating the object with the accountant's certificate succeeds; the mismatch with the
    // director's key has to surface in the signing call below.
    ASSERT_NE(signedData.object, nullptr);
    Blob out{};
    EXPECT_EQ(PkiOps_SignAndEncodeSignedData(e)(e, f, signedData.object, director.key.object,
                                                owner("accountant").cert.object, &out),
              0);
    // A refused signing hands nothing out, so the caller has nothing to free.
    EXPECT_EQ(out.Data, nullptr);
}

TEST_F(CmsFaults, ASigningTimeAheadOfTheClockIsItsOwnVerdict) {
    Owner& director = owner("director");
    // One minute inside the tolerated skew and, on the next line, one minute past it, so the two
    // messages differ by 120 seconds of signing time and fall on opposite sides of the limit.
    const SystemTime inSkew = plusSeconds(kNow, PKI_CMS_CLOCK_SKEW_SECONDS - 60);
    const SystemTime beyond = plusSeconds(kNow, PKI_CMS_CLOCK_SKEW_SECONDS + 60);
    const SystemTime tomorrow = plusSeconds(kNow, 86400);
    EXPECT_EQ(verify(sign(kContent, director, false, nullptr, &inSkew), director, nullptr, nullptr,
                     &kNow),
              PKI_CMS_VALID);
    EXPECT_EQ(verify(sign(kContent, director, false, nullptr, &beyond), director, nullptr, nullptr,
                     &kNow),
              PKI_CMS_FUTURE_SIGNING_TIME);
    const Bytes future = sign(kContent, director, false, nullptr, &tomorrow);
    EXPECT_EQ(verify(future, director, nullptr, nullptr, &kNow), PKI_CMS_FUTURE_SIGNING_TIME);
    // The same bytes pass once the clock reaches their signing time: the verdict depends on the
    // time handed in, not on a mark in the message.
    EXPECT_EQ(verify(future, director, nullptr, nullptr, &tomorrow), PKI_CMS_VALID);
    // The slot without a clock checks against the real time: 2030 is ahead of it.
    Blob der = view(future);
    PkiSignedMessageInfo info{};
    ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 1);
    Held signedData(info.signedData);
    EXPECT_EQ(
        PkiOps_VerifySignerSignature(e)(e, f, signedData.object, nullptr, director.cert.object), 0);
    // Decoding fills in the signing time without judging it, so it can be shown even for a message
    // whose check fails. Here it is the 16th.
    EXPECT_EQ(info.signingTime.wDay, tomorrow.wDay);
}

TEST_F(CmsFaults, TwoSignersAreNoSignedMessage) {
    Owner& director = owner("director");
    Owner& accountant = owner("accountant");
    // createSigned has already put the director in; the edit adds the second signer with his
    // certificate, and both sign only after the set of signers is complete.
    const Bytes message = signedWith([&](OstObject* signedData, const OstCmsSignedDataOps* ops) {
        int32_t index = -1;
        Blob cert = view(accountant.certDer);
        ASSERT_EQ(ops->AddSigner(signedData, accountant.cert.object, &index), 0);
        ASSERT_EQ(ops->AddCertificate(signedData, &cert), 0);
        signAs(signedData, ops, director);
        signAs(signedData, ops, accountant);
    });
    Blob der = view(message);
    PkiSignedMessageInfo info{};
    // The refusal concerns the number of signers, not the encoding: the same bytes decode below.
    EXPECT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 0);
    EXPECT_EQ(info.signedData, nullptr);
    // Read as a SignedData of its own, each signer checks out with its own certificate.
    Held signedData;
    // Goes to the object directly, past the one-signer rule of DecodeSignedMessage.
    ASSERT_EQ(
        f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, OST_IID_CMS_SIGNED_DATA, &signedData.object), 0);
    ASSERT_EQ(PkiOps_DecodeSignedObject(e)(e, signedData.object, &der), 1);
    int32_t count = 0;
    ASSERT_EQ(PkiOps_GetSignerCount(e)(e, f, signedData.object, &count), 1);
    EXPECT_EQ(count, 2);
    for (Owner* signer : {&director, &accountant}) {
        int32_t verdict = -1;
        // No index is passed; the signer is picked by the certificate, which is why both calls can
        // name the same object.
        EXPECT_EQ(PkiOps_VerifySignerAt(e)(e, f, signedData.object, nullptr, signer->cert.object,
                                           &kNow, &verdict),
                  1);
    }
}

TEST_F(CmsFaults, NoCertificateButTheSignersIsEverTakenFromTheMessage) {
    Owner& director = owner("director");
    // The set holds another owner's certificate only.
    const Bytes foreign = signedWith([&](OstObject* signedData, const OstCmsSignedDataOps* ops) {
        Blob cert = view(owner("accountant").certDer);
        // Index 0 is the director's certificate, the only one a message fresh from createSigned
        // holds.
        ASSERT_EQ(ops->RemoveCertificate(signedData, 0), 0);
        ASSERT_EQ(ops->AddCertificate(signedData, &cert), 0);
        signAs(signedData, ops, director);
    });
    EXPECT_EQ(verifyWithCarried(foreign), -2);
    EXPECT_EQ(verify(foreign, director), PKI_CMS_VALID); // with the certificate from elsewhere
    // Two different certificates with the signer's issuer and serial: neither is taken.
    Bytes forged = director.certDer;
    // Flipping the lowest bit keeps a digit a digit ('0' and '1' swap, '8' and '9' swap), so the
    // forged certificate still decodes. Issuer and serial are not touched.
    forged[find(forged, Bytes{0x17, 0x0D}) + 3] ^= 0x01; // the year's last digit of notBefore
    const Bytes twins = signedWith([&](OstObject* signedData, const OstCmsSignedDataOps* ops) {
        Blob cert = view(forged);
        ASSERT_EQ(ops->AddCertificate(signedData, &cert), 0);
        signAs(signedData, ops, director);
    });
    // Two candidates give the same answer as none, so a planted twin cannot be picked by its place
    // in the set.
    EXPECT_EQ(verifyWithCarried(twins), -2);
}

// The certificate set is read once, whatever it is padded with: up to its bound the
// signer's certificate is still found behind the padding, and one element past it the
// message is refused through either interface before any element is read. A set is never
// built past the bound either.
TEST_F(CmsFaults, APaddedCertificateSetGivesItsSignerUpToItsBound) {
    Owner& director = owner("director");
    const Bytes message = sign(kContent, director); // its set: the signer's certificate
    const Bytes empty = {0x30, 0x00};               // a certificate that does not decode
    const Bytes otherChoice = {0xA1, 0x00};         // a choice that is no certificate
    // The message already holds one certificate, so the bound less one is what still fits; room +
    // 1 elements make the set exactly one too long.
    const size_t room = OST_CERTIFICATE_SET_MAX - 1;
    struct Case {
        const char* what;
        Bytes element;
        size_t count;
        bool refused;
    };
    // The 300 copies of a real certificate show that duplicates are accepted, and with the
    // signer's own they need a bound of at least 301. The last case is 2^19 elements of two bytes,
    // which is 1 MiB.
    const Case cases[] = {
        {"empty elements up to the bound", empty, room, false},
        {"other choices up to the bound", otherChoice, room, false},
        {"other owners' certificates", owner("accountant").certDer, 300, false},
        {"one empty element past the bound", empty, room + 1, true},
        {"one other choice past the bound", otherChoice, room + 1, true},
        {"a megabyte of empty elements", empty, 1u << 19, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes padding;
        padding.reserve(c.element.size() * c.count);
        for (size_t i = 0; i < c.count; ++i) {
            padding.insert(padding.end(), c.element.begin(), c.element.end());
        }
        const Bytes padded = derpieces::withCertificatesAfter(message, padding);
        Blob der = view(padded);
        // Both interfaces of the class have to apply the bound, since a caller can decode through
        // either one.
        for (int32_t iid : {OST_IID_CMS_SIGNED_DATA, OST_IID_SIGNED_DATA}) {
            Held object;
            ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, iid, &object.object), 0);
            // The object gives the exact reason, while DecodeSignedMessage further down reports
            // the same refusal only as 0.
            EXPECT_EQ(object.object->ops->Decode(object.object, &der),
                      c.refused ? OST_E_TOO_MANY : OST_OK)
                << iid;
        }
        PkiSignedMessageInfo info{};
        if (c.refused) {
            EXPECT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 0);
            EXPECT_EQ(info.signedData, nullptr);
            // Nothing was decoded, so there is no signer to look up for this case.
            continue;
        }
        ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 1);
        Held signedData(info.signedData);
        Held carried;
        ASSERT_EQ(PkiOps_GetSignerCertificate(e)(e, f, signedData.object, 0, &carried.object), 1);
        Blob out{};
        ASSERT_EQ(carried.object->ops->Encode(carried.object, &out), 0);
        // Comparing the whole encoding proves that the signer's certificate was taken and not one
        // from the padding.
        EXPECT_EQ(take(out), director.certDer);
        EXPECT_EQ(verify(padded, director), PKI_CMS_VALID);
    }

    // Built: the set takes certificates up to the bound and no more.
    Held bundle;
    ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA, &bundle.object),
              0);
    const auto* ops = reinterpret_cast<const OstBundleOps*>(bundle.object->ops);
    Blob cert = view(director.certDer);
    // This set starts empty, so the full bound fits and not the bound less one. The same
    // certificate goes in every time: the bound counts elements, not distinct certificates.
    for (int i = 0; i < OST_CERTIFICATE_SET_MAX; ++i) {
        ASSERT_EQ(ops->AddCertificate(bundle.object, &cert), 0) << i;
    }
    EXPECT_EQ(ops->AddCertificate(bundle.object, &cert), OST_E_TOO_MANY);
    int32_t count = 0;
    ASSERT_EQ(ops->CertificateCount(bundle.object, &count), 0);
    // The refused addition left the count where it was.
    EXPECT_EQ(count, OST_CERTIFICATE_SET_MAX);
    // What it encodes reads back whole.
    Blob full{};
    ASSERT_EQ(bundle.object->ops->Encode(bundle.object, &full), 0);
    const Bytes fullDer = take(full);
    Blob again = view(fullDer);
    // Decoding into the object that is already full succeeds, so its old set does not count
    // against the bound. Taking one certificate out then makes room for one more.
    ASSERT_EQ(bundle.object->ops->Decode(bundle.object, &again), 0);
    ASSERT_EQ(ops->RemoveCertificate(bundle.object, 0), 0);
    EXPECT_EQ(ops->AddCertificate(bundle.object, &cert), 0);
}

TEST_F(CmsFaults, NullAndNegativeArgumentsFailWithoutHarm) {
    Owner& director = owner("director");
    const Bytes message = sign(kContent, director);
    Blob der = view(message);
    PkiSignedMessageInfo info{};
    ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 1);
    Held signedData(info.signedData);
    OstObject* sd = signedData.object;
    OstObject* key = director.key.object;
    OstObject* cert = director.cert.object;
    // Two malformed blobs: a negative length with a good pointer, and a length of 4 with no data
    // behind it.
    Blob negative{-1, der.Data};
    Blob dangling{4, nullptr};
    Blob out{};
    OstObject* object = nullptr;
    uint8_t hash[32];
    int32_t number = 0;
    char text[VD_ENGINE_NAME_SIZE];
    // Each entry is meant to have one thing wrong: a null, a bad blob, a key and a certificate
    // exchanged, or a signer index of -1 or 1 where only 0 exists. The lambdas capture by
    // reference and share object and out, so a stray write by one call is seen right after it.
    const std::function<int32_t()> calls[] = {
        [&] { return PkiOps_CreateSignedContent(e)(e, nullptr, &der, 0, key, cert, &object); },
        [&] { return PkiOps_CreateSignedContent(e)(e, f, nullptr, 0, key, cert, &object); },
        [&] { return PkiOps_CreateSignedContent(e)(e, f, &negative, 0, key, cert, &object); },
        [&] { return PkiOps_CreateSignedContent(e)(e, f, &dangling, 0, key, cert, &object); },
        [&] { return PkiOps_CreateSignedContent(e)(e, f, &der, 0, nullptr, cert, &object); },
        [&] { return PkiOps_CreateSignedContent(e)(e, f, &der, 0, cert, key, &object); },
        [&] { return PkiOps_CreateSignedContent(e)(e, f, &der, 0, key, cert, nullptr); },
        [&] { return PkiOps_CreateSignedShell(e)(e, f, 0, nullptr, cert, &object); },
        [&] { return PkiOps_EncodeSignedObject(e)(e, nullptr, &out); },
        [&] { return PkiOps_DecodeSignedObject(e)(e, sd, &negative); },
        [&] { return PkiOps_HashSignedContent(e)(e, f, nullptr, cert, sd, nullptr, hash); },
        [&] {
            return PkiOps_HashSignedContent(e)(e, f, env->provider(), cert, sd, &negative, hash);
        },
        [&] { return PkiOps_HashSignedContent(e)(e, f, env->provider(), sd, cert, nullptr, hash); },
        [&] { return PkiOps_AttachTimeStampToken(e)(e, f, cert, sd, nullptr); },
        [&] { return PkiOps_AttachTimeStampToken(e)(e, f, cert, sd, &der); }, // signed already
        [&] { return PkiOps_SignAndEncodeSignedData(e)(e, f, nullptr, key, cert, &out); },
        [&] { return PkiOps_SignAndEncodeSignedData(e)(e, f, sd, key, cert, nullptr); },
        [&] { return PkiOps_SignAndEncodeAt(e)(e, f, sd, key, cert, nullptr, 0, &out); },
        [&] { return PkiOps_DecodeSignedMessage(e)(e, f, nullptr, &info); },
        [&] { return PkiOps_DecodeSignedMessage(e)(e, f, &negative, &info); },
        [&] { return PkiOps_DecodeSignedMessage(e)(e, f, &der, nullptr); },
        [&] { return PkiOps_DecodeBareSignedData(e)(e, f, &dangling, &info); },
        [&] { return PkiOps_VerifySignerSignature(e)(e, f, sd, &negative, cert); },
        [&] { return PkiOps_VerifySignerSignature(e)(e, f, sd, nullptr, nullptr); },
        [&] { return PkiOps_VerifySignerAt(e)(e, f, sd, nullptr, cert, nullptr, &number); },
        [&] { return PkiOps_VerifySignerAt(e)(e, f, sd, nullptr, cert, &kNow, nullptr); },
        [&] { return PkiOps_VerifySignerAt(e)(e, f, cert, nullptr, cert, &kNow, &number); },
        [&] { return PkiOps_GetSignedContentType(e)(e, f, sd, nullptr); },
        [&] { return PkiOps_GetSignerCount(e)(e, f, nullptr, &number); },
        [&] { return PkiOps_GetSignerInfo(e)(e, f, sd, -1, &info); },
        [&] { return PkiOps_GetSignerInfo(e)(e, f, sd, 1, &info); },
        [&] { return PkiOps_GetSignerCertificate(e)(e, f, sd, -1, &object); },
        [&] { return PkiOps_GetSignerCertificate(e)(e, f, sd, 0, nullptr); },
        [&] { return PkiOps_GetSignedContent(e)(e, f, sd, nullptr); },
        [&] {
            return PkiOps_GetSignerTimeStampToken(e)(e, f, nullptr, info.signerSerial, sd, &out);
        },
        [&] { return PkiOps_GetSignerTimeStampToken(e)(e, f, text, nullptr, sd, &out); },
    };
    // Set after the array is built but in time: the lambda that reads text runs only in the loop
    // below.
    text[0] = '\0';
    for (size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(calls[i](), 0) << "call " << i;
        EXPECT_EQ(object, nullptr) << "call " << i;
        EXPECT_EQ(out.Data, nullptr) << "call " << i;
    }
    // The object's own operations refuse what is not theirs.
    const auto* ops = reinterpret_cast<const OstCmsSignedDataOps*>(sd->ops);
    // These slots answer with an error code where the calls above answer 0. The certificate passed
    // as the object itself shows that the receiver is checked too.
    EXPECT_EQ(ops->Signer(cert, 0, nullptr), OST_E_ARGUMENT);
    EXPECT_EQ(ops->VerifySigner(sd, 0, sd, nullptr), OST_E_ARGUMENT);
    EXPECT_EQ(ops->VerifySigner(sd, 5, cert, nullptr), OST_E_ARGUMENT);
    EXPECT_EQ(ops->Certificate(sd, -1, &out), OST_E_ARGUMENT);
    EXPECT_EQ(ops->SetContent(sd, "1.2.840.113549.1.7.1", &negative, 0), OST_E_ARGUMENT);
    EXPECT_EQ(ops->Sign(sd, -1, cert, &kNow, key, nullptr), OST_E_ARGUMENT);
    // A Decode refused for its argument must leave the earlier contents in place; the check of the
    // same object below depends on it.
    EXPECT_EQ(ops->base.Decode(sd, &negative), OST_E_ARGUMENT);
    // ...and the message read before is untouched by all of it.
    int32_t verdict = -1;
    EXPECT_EQ(PkiOps_VerifySignerAt(e)(e, f, sd, nullptr, cert, &kNow, &verdict), 1);
}

} // namespace cms

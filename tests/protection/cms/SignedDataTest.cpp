// Signed messages: those an independent implementation made verify here, those made here
// verify here and read as CMS with OpenSSL, and the forms peers may write (BER with
// indefinite lengths, no signing time, no signed attributes) are read.
#include "CmsFixture.h"

#include <openssl/bio.h>
#include <openssl/cms.h>

#include <algorithm>
#include <cstring>

namespace cms {

namespace {

// Checks signed messages in both directions. Stored vectors are verified and read field by field,
// messages made by sign are verified here and also parsed by OpenSSL, and forms that sign does not
// write are put together by hand from tlv and join and then read. The tests that look at fields
// decode into a PkiSignedMessageInfo first and then ask the decoded object for certificate,
// content or token. Both the fixture's owners and the vectors' own keys are used.
const Bytes kContent = {'q', 'u', 'a', 'r', 't', 'e', 'r', 'l',
                        'y', ' ', 'r', 'e', 'p', 'o', 'r', 't'};

// The issuer text of a certificate as the engine gives it.
std::string issuerOf(PkiEngine* e, OstrelInterface* f, OstObject* cert, uint8_t serial[20]) {
    // The engine writes a C string into a buffer of fixed size; cutting it at the first zero lets
    // it compare equal to the issuer text in the decoded info. The serial comes back through the
    // caller's array in the same call.
    std::string issuer(VD_ENGINE_NAME_SIZE, '\0');
    e->Ops->GetIssuerAndSerial(e, f, cert, issuer.data(), serial, nullptr);
    issuer.resize(std::strlen(issuer.c_str()));
    return issuer;
}

// With a null output pointer the OpenSSL encoder allocates the buffer itself, so it has to go back
// through OPENSSL_free. A negative length, which means failure, gives empty bytes.
template <class T, class I2d> Bytes derOf(T* value, I2d i2d) {
    unsigned char* der = nullptr;
    const int length = i2d(value, &der);
    Bytes out(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return out;
}

// OpenSSL's own CMS reader takes the message, and its printer walks all of it.
CMS_ContentInfo* readWithOpenssl(const Bytes& message) {
    // d2i moves the pointer it is given past what it read, so it gets a copy.
    const unsigned char* p = message.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(message.size()));
    if (cms) {
        BIO* sink = BIO_new(BIO_s_mem());
        EXPECT_EQ(CMS_ContentInfo_print_ctx(sink, cms, 0, nullptr), 1);
        BIO_free(sink);
    }
    // Null when OpenSSL cannot parse the message; otherwise the caller frees the result with
    // CMS_ContentInfo_free.
    return cms;
}

} // namespace

TEST_F(CmsTest, MessagesOfAnIndependentImplementationVerify) {
    const Bytes content = readVector("content.txt");
    Bytes carried;
    // The third argument receives the content the message carries; for the detached vector below,
    // the content goes in through the fourth instead.
    EXPECT_EQ(verify(readVector("signed-257.p7"), owner("signer"), &carried), PKI_CMS_VALID);
    EXPECT_EQ(carried, content);
    EXPECT_EQ(verify(readVector("signed-detached-257.p7"), owner("signer"), nullptr, &content),
              PKI_CMS_VALID);
}

TEST_F(CmsTest, ReadingAVectorGivesItsSignerTimeAndCarriedCertificate) {
    const Bytes message = readVector("signed-257.p7");
    Blob der = view(message);
    PkiSignedMessageInfo info{};
    ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 1);
    Held signedData(info.signedData);
    uint8_t serial[20];
    EXPECT_EQ(info.signerIssuer, issuerOf(e, f, owner("signer").cert.object, serial));
    // Serials are compared over the full 20 bytes, the fixed size in which the engine hands them
    // out.
    EXPECT_EQ(0, std::memcmp(info.signerSerial, serial, 20));
    EXPECT_EQ(info.detached, 0);
    EXPECT_EQ(info.tokenPresent, 0);
    EXPECT_EQ(info.tspIssuer[0], '\0');
    ASSERT_EQ(info.signingTimePresent, 1);
    const SystemTime& t = info.signingTime;
    // The parentheses around the vectors keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<int>{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}),
              (std::vector<int>{2023, 11, 14, 22, 13, 20}));

    Held carried;
    ASSERT_EQ(PkiOps_GetSignerCertificate(e)(e, f, signedData.object, 0, &carried.object), 1);
    Blob certDer{};
    ASSERT_EQ(carried.object->ops->Encode(carried.object, &certDer), 0);
    // The certificate taken from the message is encoded again and must equal the owner's file byte
    // for byte, so decoding loses nothing.
    EXPECT_EQ(take(certDer), owner("signer").certDer);
    char type[VD_ENGINE_TEXT_SIZE];
    ASSERT_EQ(PkiOps_GetSignedContentType(e)(e, f, signedData.object, type), 1);
    EXPECT_STREQ(type, OST_OID_DATA);

    const Bytes detachedMessage = readVector("signed-detached-257.p7");
    Blob detachedDer = view(detachedMessage);
    PkiSignedMessageInfo detached{};
    ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &detachedDer, &detached), 1);
    Held detachedData(detached.signedData);
    EXPECT_EQ(detached.detached, 1);
    Blob none{};
    // A detached message has no content to give, and that is a failure, not an empty blob.
    EXPECT_EQ(PkiOps_GetSignedContent(e)(e, f, detachedData.object, &none), 0);
}

TEST_F(CmsTest, OwnMessagesVerifyAttachedAndDetached) {
    Owner& director = owner("director");
    Bytes carried;
    EXPECT_EQ(verify(sign(kContent, director), director, &carried), PKI_CMS_VALID);
    EXPECT_EQ(carried, kContent);
    const Bytes detached = sign(kContent, director, true);
    EXPECT_EQ(verify(detached, director, nullptr, &kContent), PKI_CMS_VALID);
    // Verifying alone would not show that the content was left out; searching for its bytes does.
    EXPECT_EQ(find(detached, kContent), kNowhere);
    // The vectors' keys sign here too, and an empty content is a content.
    const Bytes empty;
    // Empty and absent are different things: an empty content carried inside verifies, and so does
    // an empty one passed by pointer for a detached message.
    EXPECT_EQ(verify(sign(empty, owner("signer")), owner("signer")), PKI_CMS_VALID);
    EXPECT_EQ(verify(sign(empty, owner("signer"), true), owner("signer"), nullptr, &empty),
              PKI_CMS_VALID);
}

TEST_F(CmsTest, OwnMessagesCarryTheProfileStructure) {
    Owner& director = owner("director");
    const Bytes message = sign(kContent, director);
    CMS_ContentInfo* cms = readWithOpenssl(message);
    ASSERT_NE(cms, nullptr);
    // The get0 calls return pointers into cms, so nothing of theirs is freed and cms must outlive
    // them.
    EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(cms)), NID_pkcs7_signed);
    EXPECT_EQ(OBJ_obj2nid(CMS_get0_eContentType(cms)), NID_pkcs7_data);
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    ASSERT_EQ(sk_CMS_SignerInfo_num(signers), 1);
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
    std::vector<int> attributes;
    for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i) {
        attributes.push_back(
            OBJ_obj2nid(X509_ATTRIBUTE_get0_object(CMS_signed_get_attr(signer, i))));
    }
    // Both lists are sorted because the order of the attributes in the message is not the point; a
    // missing, extra or repeated attribute still makes them differ.
    std::sort(attributes.begin(), attributes.end());
    std::vector<int> expected = {NID_pkcs9_contentType, NID_pkcs9_messageDigest,
                                 NID_pkcs9_signingTime, NID_id_smime_aa_signingCertificateV2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(attributes, expected);
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, &signature);
    char text[64];
    // The last argument 1 asks for the numeric form, so the comparison does not depend on OpenSSL
    // having a name for the identifier.
    OBJ_obj2txt(text, sizeof text, digest->algorithm, 1);
    EXPECT_STREQ(text, "1.2.804.2.1.1.1.1.2.1");
    OBJ_obj2txt(text, sizeof text, signature->algorithm, 1);
    EXPECT_STREQ(text, "1.2.804.2.1.1.1.1.3.1.1");
    STACK_OF(X509)* certificates = CMS_get1_certs(cms);
    EXPECT_EQ(sk_X509_num(certificates), 1);
    // get1 returns a stack the caller owns, certificates included, unlike the get0 results above.
    sk_X509_pop_free(certificates, X509_free);
    CMS_ContentInfo_free(cms);
    // SignedData version 1 before the digest algorithms, and a 64-byte signature of r and
    // s for m = 257.
    EXPECT_NE(find(message, Bytes{0x02, 0x01, 0x01, 0x31}), kNowhere);
    // An OCTET STRING header with length 0x40, which is 64: 32 bytes for each half.
    EXPECT_NE(find(message, Bytes{0x04, 0x40}), kNowhere);
}

// The order matters here: the content is hashed, the token is made over that digest and attached,
// and only then does the director sign. Attaching to an object that is already signed is refused.
TEST_F(CmsTest, ContentDigestAndTokenTravelWithTheSigner) {
    Owner& director = owner("director");
    Owner& tsp = owner("tsp");
    Held signedData(createSigned(kContent, director));
    ASSERT_NE(signedData.object, nullptr);
    uint8_t digest[32];
    // With no external content the hash is taken over the content inside the object; it must equal
    // the provider's plain hash of the same bytes.
    ASSERT_EQ(PkiOps_HashSignedContent(e)(e, f, env->provider(), director.cert.object,
                                          signedData.object, nullptr, digest),
              1);
    uint8_t expected[32];
    ASSERT_EQ(env->provider()->ops->Hash(env->provider(), nullptr, nullptr, kContent.data(),
                                         static_cast<uint32_t>(kContent.size()), expected),
              VD_CP_OK);
    EXPECT_EQ(0, std::memcmp(digest, expected, 32));

    // A token as a time-stamp server makes one: its signed TSTInfo over that digest.
    const uint8_t tokenSerial = 0x5A;
    // In order: version 1, a policy identifier, the hash algorithm with the digest, the serial
    // number and the time of the stamp.
    const Bytes tstInfo =
        tlv(0x30, join({tlv(0x02, {1}), tlv(0x06, {0x2B, 0x06, 0x01, 0x04, 0x01}),
                        tlv(0x30, join({tlv(0x30, tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01,
                                                             0x01, 0x01, 0x02, 0x01})),
                                        tlv(0x04, Bytes(digest, digest + 32))})),
                        tlv(0x02, {tokenSerial}),
                        tlv(0x18, {'2', '0', '2', '6', '0', '1', '0', '1', '0', '0', '0', '0', '0',
                                   '0', 'Z'})}));
    Blob tstBlob = view(tstInfo);
    Held token;
    // A token is itself a signed message, only with another content type and the server's key and
    // certificate.
    ASSERT_EQ(PkiOps_CreateSignedContentOfType(e)(e, f, "1.2.840.113549.1.9.16.1.4", &tstBlob, 0,
                                                  tsp.key.object, tsp.cert.object, &token.object),
              1);
    Blob tokenDer{};
    ASSERT_EQ(PkiOps_SignAndEncodeSignedData(e)(e, f, token.object, tsp.key.object, tsp.cert.object,
                                                &tokenDer),
              1);
    const Bytes tokenBytes = take(tokenDer);
    Blob tokenBlob = view(tokenBytes);
    ASSERT_EQ(
        PkiOps_AttachTimeStampToken(e)(e, f, director.cert.object, signedData.object, &tokenBlob),
        1);
    Blob out{};
    ASSERT_EQ(PkiOps_SignAndEncodeSignedData(e)(e, f, signedData.object, director.key.object,
                                                director.cert.object, &out),
              1);
    const Bytes message = take(out);
    EXPECT_EQ(verify(message, director), PKI_CMS_VALID);

    Blob der = view(message);
    PkiSignedMessageInfo info{};
    ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 1);
    Held read(info.signedData);
    EXPECT_EQ(info.tokenPresent, 1);
    uint8_t tspSerial[20];
    EXPECT_EQ(info.tspIssuer, issuerOf(e, f, tsp.cert.object, tspSerial));
    EXPECT_EQ(0, std::memcmp(info.tspSerial, tspSerial, 20));
    // The serial is right-aligned in its 20 bytes, so the single byte 0x5A lands at index 19.
    EXPECT_EQ(info.tokenSerial[19], tokenSerial);
    Blob handedOut{};
    // The signer is found by issuer and serial together, both taken from the decoded info.
    ASSERT_EQ(PkiOps_GetSignerTimeStampToken(e)(e, f, info.signerIssuer, info.signerSerial,
                                                read.object, &handedOut),
              1);
    // The token comes back exactly as it was attached; encoding it anew in another form could
    // break its own signature.
    EXPECT_EQ(take(handedOut), tokenBytes);
    // The token is a signed attribute: it is in the standard content time-stamp attribute
    // and covered by the signature.
    EXPECT_NE(find(message, Bytes{0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10,
                                  0x02, 0x14}),
              kNowhere);

    // Without a token the signer's token is empty, and another signer has none at all.
    PkiSignedMessageInfo plain{};
    const Bytes untimed = sign(kContent, director);
    Blob untimedDer = view(untimed);
    ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &untimedDer, &plain), 1);
    Held plainData(plain.signedData);
    Blob empty{};
    // A signer without a token still answers 1, with an empty blob; a serial that matches no
    // signer answers 0. Callers have to look at both the result and the blob.
    EXPECT_EQ(PkiOps_GetSignerTimeStampToken(e)(e, f, plain.signerIssuer, plain.signerSerial,
                                                plainData.object, &empty),
              1);
    EXPECT_EQ(empty.Data, nullptr);
    uint8_t otherSerial[20] = {};
    EXPECT_EQ(PkiOps_GetSignerTimeStampToken(e)(e, f, plain.signerIssuer, otherSerial,
                                                plainData.object, &empty),
              0);
}

TEST_F(CmsTest, BerWithIndefiniteLengthsAndAChunkedContentVerifies) {
    // The vector rewritten as a streaming writer would: indefinite lengths from the
    // ContentInfo down to the content, the content in two chunks.
    const Bytes vector = readVector("signed-257.p7");
    const Bytes content = readVector("content.txt");
    const size_t contentAt = find(vector, content);
    ASSERT_NE(contentAt, kNowhere);
    // SignedData's elements after encapContentInfo: from the certificates on.
    const size_t certificatesAt = contentAt + content.size();
    const Bytes rest(vector.begin() + static_cast<long>(certificatesAt), vector.end());
    // Closes one indefinite length; every 0x80 length below needs its own.
    const Bytes eoc = {0x00, 0x00};
    // A constructed OCTET STRING: the first ten bytes of the content in one chunk and the rest in
    // another.
    const Bytes chunked = join({{0x24, 0x80},
                                tlv(0x04, Bytes(content.begin(), content.begin() + 10)),
                                tlv(0x04, Bytes(content.begin() + 10, content.end())),
                                eoc});
    // The two end markers close the explicit tag first and then the SEQUENCE around it.
    const Bytes encap = join({{0x30, 0x80},
                              tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}),
                              {0xA0, 0x80},
                              chunked,
                              eoc,
                              eoc});
    // The four-byte header of ContentInfo, its 11-byte type, and the four-byte headers of the
    // explicit tag and of SignedData add up to 23. The version takes 3 bytes and the digest
    // algorithms 16, which ends at 42.
    const Bytes head(vector.begin() + 23, vector.begin() + 42); // version, digestAlgorithms
    // Certificates and signer infos are copied unchanged with their definite lengths, so both
    // kinds of length are mixed in one message.
    const Bytes signedData = join({{0x30, 0x80}, head, encap, rest, eoc});
    const Bytes ber = join({{0x30, 0x80},
                            tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}),
                            {0xA0, 0x80},
                            signedData,
                            eoc,
                            eoc});
    Bytes carried;
    // The signature was made over the content in one piece, so this passes only if the chunks are
    // joined and their headers kept out of the digest.
    EXPECT_EQ(verify(ber, owner("signer"), &carried), PKI_CMS_VALID);
    EXPECT_EQ(carried, content);
}

// Messages a peer may write: signed attributes without signingTime, or none at all (the
// signature then covers the content's digest itself).
TEST_F(CmsTest, PeersMayLeaveOutSigningTimeOrAllSignedAttributes) {
    Owner& signer = owner("signer");
    const Bytes content = readVector("content.txt");
    VdCryptoProvider* p = env->provider();
    uint8_t digest[32];
    ASSERT_EQ(p->ops->Hash(p, nullptr, nullptr, content.data(),
                           static_cast<uint32_t>(content.size()), digest),
              VD_CP_OK);
    const Bytes dataOid = tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01});
    const Bytes gost =
        tlv(0x30, tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01}));
    // Kept without an outer tag, because the same bytes are hashed under one tag and sent under
    // another. Their order is already that of a DER set: the first attribute has length 24 and the
    // second 47, so the first sorts lower.
    const Bytes attributes =
        join({tlv(0x30, join({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03}),
                              tlv(0x31, dataOid)})),
              tlv(0x30, join({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04}),
                              tlv(0x31, tlv(0x04, Bytes(digest, digest + 32)))}))});
    const unsigned char* p509 = signer.certDer.data();
    X509* x509 = d2i_X509(nullptr, &p509, static_cast<long>(signer.certDer.size()));
    ASSERT_NE(x509, nullptr);
    // Issuer and serial are copied as DER from the certificate, so the signer info names it
    // exactly. Both are copies, which is why the certificate can be freed straight after.
    const Bytes issuer = derOf(X509_get_issuer_name(x509), i2d_X509_NAME);
    const Bytes serial = derOf(X509_get0_serialNumber(x509), i2d_ASN1_INTEGER);
    X509_free(x509);

    for (bool withAttributes : {true, false}) {
        uint8_t hash[32];
        // CMS signs the attributes under the SET tag 0x31, although the message carries them under
        // 0xA0. Hashing the transmitted tag would give a signature that does not verify.
        const Bytes covered = tlv(0x31, attributes);
        ASSERT_EQ(p->ops->Hash(p, nullptr, nullptr, covered.data(),
                               static_cast<uint32_t>(covered.size()), hash),
                  VD_CP_OK);
        OstKeyPart part{};
        reinterpret_cast<const OstPrivateKeyOps*>(signer.key.object->ops)
            ->Part(signer.key.object, 0, &part);
        OstCurve curve = part.curve;
        VdCurveParameters parameters;
        ASSERT_TRUE(veldan::engine::providerCurve(p, curve, parameters));
        uint8_t signature[152];
        uint32_t length = 0;
        // Without attributes the content's digest is signed directly; with them it is the hash of
        // the set, which in turn holds that digest.
        ASSERT_EQ(p->ops->Sign(p, &parameters, withAttributes ? hash : digest, part.privateKey,
                               signature, sizeof signature, &length),
                  VD_CP_OK);
        // part holds a copy of the private key, which is wiped as soon as the signature is made.
        OPENSSL_cleanse(&part, sizeof part);
        // Without attributes the join gets empty bytes in their place, so the field is absent and
        // not an empty set. Only the bytes of the signature buffer that the provider filled are
        // used.
        const Bytes signerInfo =
            tlv(0x30, join({tlv(0x02, {1}), tlv(0x30, join({issuer, serial})), gost,
                            withAttributes ? tlv(0xA0, attributes) : Bytes{},
                            tlv(0x30, tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01,
                                                 0x03, 0x01, 0x01})),
                            tlv(0x04, Bytes(signature, signature + length))}));
        const Bytes signedData =
            tlv(0x30, join({tlv(0x02, {1}), tlv(0x31, gost),
                            tlv(0x30, join({dataOid, tlv(0xA0, tlv(0x04, content))})),
                            tlv(0xA0, signer.certDer), tlv(0x31, signerInfo)}));
        const Bytes message =
            tlv(0x30, join({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}),
                            tlv(0xA0, signedData)}));
        Blob der = view(message);
        PkiSignedMessageInfo info{};
        ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 1) << withAttributes;
        Held read(info.signedData);
        // The flag is what tells a missing signing time from a real one, in both rounds.
        EXPECT_EQ(info.signingTimePresent, 0);
        Bytes carried;
        EXPECT_EQ(verify(message, signer, &carried), PKI_CMS_VALID) << withAttributes;
        EXPECT_EQ(carried, content);
    }
}

TEST_F(CmsTest, BareSignedDataIsWrittenAndRead) {
    Owner& director = owner("director");
    Held signedData(createSigned(kContent, director));
    ASSERT_NE(signedData.object, nullptr);
    Blob out{};
    ASSERT_EQ(PkiOps_SignAndEncodeBareSignedData(e)(e, f, signedData.object, director.key.object,
                                                    director.cert.object, &out),
              1);
    const Bytes bare = take(out);
    EXPECT_EQ(bare[0], 0x30);
    EXPECT_EQ(bare[find(bare, Bytes{0x02, 0x01}) + 2], 0x01); // starts with the version
    Blob der = view(bare);
    PkiSignedMessageInfo info{};
    // The two decoders do not stand in for each other: the caller has to know which form it holds.
    EXPECT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &der, &info), 0); // no ContentInfo
    ASSERT_EQ(PkiOps_DecodeBareSignedData(e)(e, f, &der, &info), 1);
    Held read(info.signedData);
    EXPECT_EQ(PkiOps_VerifySignerSignature(e)(e, f, read.object, nullptr, director.cert.object), 1);
}

TEST_F(CmsTest, TheCertificateSetIsListedShortenedAndLengthened) {
    // Certificates added to an empty message make a degenerate SignedData.
    Held certificates;
    ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, OST_IID_CMS_SIGNED_DATA,
                                   &certificates.object),
              0);
    const auto* ops = reinterpret_cast<const OstCmsSignedDataOps*>(certificates.object->ops);
    // Adding certificates needs neither a signer nor a content.
    for (const char* name : {"director", "accountant"}) {
        Blob cert = view(owner(name).certDer);
        ASSERT_EQ(ops->AddCertificate(certificates.object, &cert), 0);
    }
    Blob encoded{};
    ASSERT_EQ(certificates.object->ops->Encode(certificates.object, &encoded), 0);
    const Bytes p7b = take(encoded);
    CMS_ContentInfo* cms = readWithOpenssl(p7b);
    ASSERT_NE(cms, nullptr);
    CMS_ContentInfo_free(cms);

    Held read;
    ASSERT_EQ(
        f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, OST_IID_CMS_SIGNED_DATA, &read.object), 0);
    Blob der = view(p7b);
    ASSERT_EQ(read.object->ops->Decode(read.object, &der), 0);
    int32_t count = 0;
    // ops was taken from the other object; it serves here because both were created with the same
    // class and interface.
    ASSERT_EQ(ops->CertificateCount(read.object, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(ops->RemoveCertificate(read.object, 0), 0);
    // After one removal only index 0 is left. An index past the end is reported as absent, while a
    // negative one counts as a bad argument.
    EXPECT_EQ(ops->RemoveCertificate(read.object, 1), OST_ABSENT);
    Blob left{};
    ASSERT_EQ(ops->Certificate(read.object, 0, &left), 0);
    const Bytes remaining = take(left);
    // Either certificate may be the one left, so the test does not depend on the order in which
    // the set was written.
    EXPECT_TRUE(remaining == owner("director").certDer || remaining == owner("accountant").certDer);
    EXPECT_EQ(ops->Certificate(read.object, 1, &left), OST_ABSENT);
}

} // namespace cms

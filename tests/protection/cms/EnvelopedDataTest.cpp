// Enveloped messages: the one an independent implementation made opens here, those made
// here open for each recipient and read as CMS with OpenSSL, and the wrong sender, a
// stranger, a changed wrapped key and the wrong kinds of message fail.
#include "CmsFixture.h"

#include <openssl/bio.h>
#include <openssl/cms.h>

#include <cstring>

namespace cms {

namespace {

const Bytes kContent = {'t', 'a', 'x', ' ', 'r', 'e', 't', 'u', 'r', 'n', ' ', 'Q', '3'};

} // namespace

TEST_F(CmsTest, TheIndependentImplementationsEnvelopeOpens) {
    const Bytes message = readVector("enveloped-257.p7");
    Bytes content;
    int32_t innerSigned = -1;
    ASSERT_EQ(decrypt(message, owner("recipient"), owner("sender"), content, &innerSigned), 1);
    EXPECT_EQ(content, readVector("content.txt"));
    EXPECT_EQ(innerSigned, 0);

    Blob der = view(message);
    Held enveloped;
    ASSERT_EQ(PkiOps_DecodeEnvelopedData(e)(e, f, &der, &enveloped.object), 1);
    char issuer[VD_ENGINE_NAME_SIZE];
    uint8_t serial[20];
    ASSERT_EQ(PkiOps_GetOriginatorForRecipient(e)(e, f, enveloped.object,
                                                  owner("recipient").cert.object, issuer, serial),
              1);
    char senderIssuer[VD_ENGINE_NAME_SIZE];
    uint8_t senderSerial[20];
    ASSERT_EQ(e->Ops->GetIssuerAndSerial(e, f, owner("sender").cert.object, senderIssuer,
                                         senderSerial, nullptr),
              1);
    EXPECT_STREQ(issuer, senderIssuer);
    EXPECT_EQ(0, std::memcmp(serial, senderSerial, 20));
    PkiRecipientInfo info{};
    ASSERT_EQ(PkiOps_GetRecipientInfo(e)(e, f, enveloped.object, 0, &info), 1);
    EXPECT_NE(std::string(info.issuer).find("recipient m257"), std::string::npos);
    EXPECT_EQ(info.originatorKind, OST_ORIGINATOR_ISSUER_SERIAL);
    EXPECT_EQ(PkiOps_GetRecipientInfo(e)(e, f, enveloped.object, 1, &info), 0);
}

TEST_F(CmsTest, OwnEnvelopesOpenForEachRecipientAndForNobodyElse) {
    Owner& director = owner("director");
    Owner& norva = owner("gateway-norva");
    Owner& tavir = owner("gateway-tavir");
    const Bytes message = envelope(kContent, director, {&norva, &tavir});
    EXPECT_EQ(find(message, kContent), kNowhere);
    for (Owner* recipient : {&norva, &tavir}) {
        Bytes content;
        ASSERT_EQ(decrypt(message, *recipient, director, content), 1);
        EXPECT_EQ(content, kContent);
    }
    Bytes content;
    EXPECT_EQ(decrypt(message, owner("gateway-dks"), director, content), 0);
    EXPECT_EQ(decrypt(message, norva, owner("accountant"), content), 0); // not the sender
    Blob der = view(message);
    Held enveloped;
    ASSERT_EQ(PkiOps_DecodeEnvelopedData(e)(e, f, &der, &enveloped.object), 1);
    char issuer[VD_ENGINE_NAME_SIZE];
    EXPECT_EQ(PkiOps_GetOriginatorForRecipient(e)(
                  e, f, enveloped.object, owner("gateway-dks").cert.object, issuer, nullptr),
              0);
    // The keys of the vectors have no key-agreement key of their own: their signature keys
    // agree, and an empty content is a content.
    Bytes empty;
    const Bytes plain = envelope(Bytes{}, owner("sender"), {&owner("recipient")});
    ASSERT_EQ(decrypt(plain, owner("recipient"), owner("sender"), empty), 1);
    EXPECT_TRUE(empty.empty());
}

TEST_F(CmsTest, OwnEnvelopesCarryTheProfileStructure) {
    Owner& director = owner("director");
    const Bytes message = envelope(kContent, director, {&owner("gateway-norva")});
    const unsigned char* p = message.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(message.size()));
    ASSERT_NE(cms, nullptr);
    BIO* sink = BIO_new(BIO_s_mem());
    EXPECT_EQ(CMS_ContentInfo_print_ctx(sink, cms, 0, nullptr), 1);
    BIO_free(sink);
    EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(cms)), NID_pkcs7_enveloped);
    STACK_OF(CMS_RecipientInfo)* recipients = CMS_get0_RecipientInfos(cms);
    ASSERT_EQ(sk_CMS_RecipientInfo_num(recipients), 1);
    EXPECT_EQ(CMS_RecipientInfo_type(sk_CMS_RecipientInfo_value(recipients, 0)),
              CMS_RECIPINFO_AGREE);
    CMS_ContentInfo_free(cms);
    // Version 2, the 64-byte UKM, the key-agreement and wrap OIDs, a 44-byte wrapped key,
    // CFB with an 8-byte IV and the 64-byte dke, the content as long as the input.
    const Bytes pieces[] = {
        {0x02, 0x01, 0x02, 0x31},
        {0xA1, 0x42, 0x04, 0x40},
        tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x03, 0x04}),
        tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x05}),
        {0x04, 0x2C},
        join({tlv(0x06, {0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x03}),
              {0x30, 0x4C, 0x04, 0x08}}),
        {0x80, static_cast<uint8_t>(kContent.size())},
    };
    for (const Bytes& piece : pieces) {
        EXPECT_NE(find(message, piece), kNowhere);
    }
}

TEST_F(CmsTest, ADamagedEnvelopeOrTheWrongKindOfMessageDoesNotOpen) {
    const Bytes vector = readVector("enveloped-257.p7");
    Bytes content;
    // The wrapped key (the 44-byte OCTET STRING) and the UKM.
    for (const Bytes& marker : {Bytes{0x04, 0x2C}, Bytes{0x04, 0x40}}) {
        Bytes changed = vector;
        changed[find(changed, marker) + 10] ^= 0x01;
        EXPECT_EQ(decrypt(changed, owner("recipient"), owner("sender"), content), 0);
    }
    // CFB has no integrity of its own: a changed cipher byte opens to other bytes. The
    // signature around the envelope is what catches it.
    Bytes changed = vector;
    changed[changed.size() - 5] ^= 0x01;
    ASSERT_EQ(decrypt(changed, owner("recipient"), owner("sender"), content), 1);
    EXPECT_NE(content, readVector("content.txt"));
    // A signed message is no envelope, and an envelope no signed message.
    Held object;
    const Bytes signedMessage = readVector("signed-257.p7");
    Blob signedDer = view(signedMessage);
    EXPECT_EQ(PkiOps_DecodeEnvelopedData(e)(e, f, &signedDer, &object.object), 0);
    EXPECT_EQ(object.object, nullptr);
    Blob envelopedDer = view(vector);
    PkiSignedMessageInfo info{};
    EXPECT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &envelopedDer, &info), 0);
    // Garbage, and nothing.
    const Bytes garbage = {0x30, 0x03, 0x02, 0x01, 0x01};
    Blob garbageDer = view(garbage);
    EXPECT_EQ(PkiOps_DecodeEnvelopedData(e)(e, f, &garbageDer, &object.object), 0);
    Blob none{};
    EXPECT_EQ(PkiOps_DecodeEnvelopedData(e)(e, f, &none, &object.object), 0);
}

TEST_F(CmsTest, InnerSignedContentAndOtherContentTypes) {
    Owner& director = owner("director");
    Owner& norva = owner("gateway-norva");
    // The inner bare SignedData travels as id-signedData and comes back flagged.
    Held signedData(createSigned(kContent, director));
    ASSERT_NE(signedData.object, nullptr);
    Blob bare{};
    ASSERT_EQ(PkiOps_SignAndEncodeBareSignedData(e)(e, f, signedData.object, director.key.object,
                                                    director.cert.object, &bare),
              1);
    const Bytes inner = take(bare);
    Bytes opened;
    int32_t innerSigned = -1;
    ASSERT_EQ(
        decrypt(envelope(inner, director, {&norva}, true), norva, director, opened, &innerSigned),
        1);
    EXPECT_EQ(innerSigned, 1);
    EXPECT_EQ(opened, inner);
    Blob innerDer = view(opened);
    PkiSignedMessageInfo info{};
    ASSERT_EQ(PkiOps_DecodeBareSignedData(e)(e, f, &innerDer, &info), 1);
    Held read(info.signedData);
    EXPECT_EQ(PkiOps_VerifySignerSignature(e)(e, f, read.object, nullptr, director.cert.object), 1);
    // A content type that is neither data nor signed data is not handed out.
    Blob data = view(kContent);
    Held other;
    ASSERT_EQ(PkiOps_CreateEnvelopedDataOfType(e)(e, f, "1.2.3.4", &data, director.key.object,
                                                  director.cert.object, &other.object),
              1);
    ASSERT_EQ(PkiOps_AddRecipient(e)(e, f, other.object, norva.cert.object), 1);
    Blob out{};
    ASSERT_EQ(PkiOps_EncodeEnvelopedData(e)(e, f, other.object, &out), 1);
    EXPECT_EQ(decrypt(take(out), norva, director, opened), 0);
}

TEST_F(CmsTest, EnvelopingNeedsTheSendersOwnKeyAndSomeRecipient) {
    Owner& director = owner("director");
    Owner& norva = owner("gateway-norva");
    Blob data = view(kContent);
    for (bool withRecipient : {true, false}) {
        // The director's key with the accountant's certificate: no key of that sender.
        Held enveloped;
        ASSERT_EQ(PkiOps_CreateEnvelopedData(e)(e, f, &data, 0, director.key.object,
                                                withRecipient ? owner("accountant").cert.object
                                                              : director.cert.object,
                                                &enveloped.object),
                  1);
        if (withRecipient) {
            ASSERT_EQ(PkiOps_AddRecipient(e)(e, f, enveloped.object, norva.cert.object), 1);
        }
        Blob out{};
        EXPECT_EQ(PkiOps_EncodeEnvelopedData(e)(e, f, enveloped.object, &out), 0);
        EXPECT_EQ(out.Data, nullptr);
    }
    Blob negative{-5, data.Data};
    OstObject* object = nullptr;
    Blob out{};
    int32_t flag = 0;
    EXPECT_EQ(PkiOps_CreateEnvelopedData(e)(e, f, &negative, 0, director.key.object,
                                            director.cert.object, &object),
              0);
    EXPECT_EQ(PkiOps_CreateEnvelopedData(e)(e, f, &data, 0, nullptr, director.cert.object, &object),
              0);
    EXPECT_EQ(PkiOps_AddRecipient(e)(e, f, nullptr, norva.cert.object), 0);
    EXPECT_EQ(PkiOps_EncodeEnvelopedData(e)(e, f, director.cert.object, &out), 0);
    EXPECT_EQ(PkiOps_DecodeEnvelopedData(e)(e, f, &negative, &object), 0);
    EXPECT_EQ(PkiOps_DecryptEnvelopedData(e)(e, f, nullptr, director.key.object,
                                             director.cert.object, director.cert.object, &out,
                                             &flag),
              0);
    EXPECT_EQ(PkiOps_GetRecipientInfo(e)(e, f, nullptr, 0, nullptr), 0);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(out.Data, nullptr);
}

} // namespace cms

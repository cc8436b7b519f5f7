// CA-service messages and DVCS through the engine, over the shared test PKI: the body's two
// words little-endian whatever the machine, short bodies refused, the mode and party of
// what opens, a message of the CA read only with the CA's certificate and never once a
// byte changed, enveloped for the director and read only with the director's key, two
// signers refused, the centre's answer texts, and DVCS requests and
// responses (certificate information and error notice) signed, opened and read back.
#include "tests/protection/PkiFolder.h"

#include "protection/include/VdEngineCaService.h"
#include "protection/include/VdEngineCms.h"
#include "protection/include/VdEngineKeys.h"
#include "protection/include/VdEngineTsp.h"

#include "platform/Cp1251.h"
#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using testca::Bytes;
using testca::view;
using Held = testca::Ref;

// The cast is unchecked: it fits only an object created or opened as a CA message, whose method
// table has this layout.
const OstCaMessageOps* messageOps(OstObject* object) {
    return reinterpret_cast<const OstCaMessageOps*>(object->ops);
}

// Each test gets an environment of its own with the engine, the factory of formats and three
// owners of the shared PKI. The helpers look owners up by name and wrap the engine's slots. Two
// conventions for results meet here: the methods of objects and of the factory return 0 on
// success, the engine's slots checked here return 1.
class CaServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder = pki::folder();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // e, f and entities being set.
        ASSERT_FALSE(folder.empty()) << "testca did not make the test PKI";
        std::string error;
        ASSERT_TRUE(env.open(PROJECT_BIN_DIR, 23, error)) << error;
        e = env.engine();
        f = env.formats();
        // Only these three owners are loaded; a test that needs another one has to add its name
        // here.
        entities = testca::readPki(env, folder, {"intermediate-ca", "director", "dvcs"},
                                   pki::settings());
    }

    const testca::Entity& entity(const std::string& name) {
        return testca::entityNamed(entities, name);
    }
    // Decodes the certificate anew on each call and hands the reference to the caller, who puts it
    // in a Held. A failed decode is reported under the owner's name without ending the test.
    OstObject* certificate(const std::string& name) {
        Blob der = view(entity(name).certificate);
        OstObject* cert = nullptr;
        EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &der, &cert), 1) << name;
        return cert;
    }
    // This signer signs but cannot lend its key for agreement, so enveloping needs a KeySigner
    // over a key opened by privateKey instead.
    OstSigner* signer(const std::string& name) { return env.signer(*entity(name).signatureKey); }
    // The private key object of an owner, opened from its container.
    OstObject* privateKey(const std::string& name) {
        // The blob is a view of the entity's bytes, which live in the fixture and so outlast the
        // call.
        Blob container = view(entity(name).container);
        OstObject* key = nullptr;
        EXPECT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, entity(name).password.c_str(), &key),
                  1)
            << name;
        return key;
    }
    Bytes take(Blob& blob) { return testca::take(e, blob); }

    // A message of the CA (signed) or of nobody (plain); empty when making it fails.
    Bytes message(uint32_t code, uint32_t word, const Bytes& payload, int32_t mode) {
        // The CA's certificate and signer are passed whatever the mode, plain included. No server
        // certificate is given, so enveloped messages are made elsewhere, in the director's test.
        Held ca(certificate("intermediate-ca"));
        Blob data = view(payload);
        Blob out{};
        if (!PkiOps_CreateCaMessage(e)(e, f, code, word, &data, mode, signer("intermediate-ca"),
                                       ca.object, nullptr, &out)) {
            return {};
        }
        return take(out);
    }
    // A plain message of exactly these body bytes, made by the factory itself.
    Bytes plainBody(const Bytes& body) {
        // Goes round the engine's create slot, which takes both words as arguments and so cannot
        // produce a body shorter than eight bytes.
        Held object;
        EXPECT_EQ(f->ops->CreateObject(f, OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE, &object.object), 0);
        Blob blob = view(body);
        EXPECT_EQ(messageOps(object.object)->SetBody(object.object, &blob), 0);
        Blob der{};
        EXPECT_EQ(object.object->ops->Encode(object.object, &der), 0);
        return take(der);
    }
    // What opening gave. The message sits behind a pointer, so an Opened can be returned and moved
    // without moving the Held itself; the object lives as long as the Opened does, and read must
    // be called within that time.
    struct Opened {
        int32_t ok = 0;
        int32_t mode = -1;
        std::string party;
        Bytes serial;
        std::unique_ptr<Held> message = std::make_unique<Held>();
    };
    Opened open(const Bytes& der) {
        Opened o;
        Blob blob = view(der);
        // The name and the serial start with recognisable contents, so a test can tell outputs
        // left alone on failure ("untouched") from outputs cleared on success (an empty name and
        // zeros for a plain message).
        char name[VD_ENGINE_NAME_SIZE] = "untouched";
        uint8_t serial[20];
        std::memset(serial, 0xEE, sizeof serial);
        o.ok = PkiOps_OpenCaMessage(e)(e, f, &blob, name, serial, &o.mode, &o.message->object);
        o.party = name;
        o.serial.assign(serial, serial + 20);
        // Checked on each opening: an object is handed out exactly when the result is 1, so a
        // caller may read the message after looking at ok alone.
        EXPECT_EQ(o.ok == 1, o.message->object != nullptr);
        return o;
    }
    // What reading gave. payloadTouched keeps apart a payload blob the engine filled and one it
    // did not write to, which an empty payload alone would not show.
    struct Read {
        int32_t ok = 0;
        uint32_t code = 0, word = 0;
        Bytes payload;
        bool payloadTouched = false;
    };
    // An enveloped message is read with the recipient's key and certificate.
    Read read(OstObject* message, const std::string& sender, OstObject* decryptKey = nullptr,
              OstObject* ownCert = nullptr) {
        // The certificate is that of the supposed sender, against which the signature is checked;
        // for an enveloped message it also serves the key agreement.
        Held cert(certificate(sender));
        Read r;
        uint8_t sentinel = 0x5A;
        // The blob starts out pointing at a local byte. If the pointer is unchanged after the
        // call, the engine gave nothing, and the blob must not go to take, since its byte belongs
        // to this stack frame.
        Blob payload{1, &sentinel};
        r.ok = PkiOps_ReadCaMessage(e)(e, f, message, decryptKey, ownCert, cert.object, &r.code,
                                       &r.word, &payload);
        r.payloadTouched = payload.Data != &sentinel;
        if (r.payloadTouched) {
            r.payload = take(payload);
        }
        return r;
    }
    // The pair expected in Opened's party and serial. It is read from the certificate by the
    // engine, so both sides of the comparison have the same text form and the same twenty-byte
    // width.
    std::pair<std::string, Bytes> issuerAndSerial(const std::string& name) {
        Held cert(certificate(name));
        char issuer[VD_ENGINE_NAME_SIZE];
        uint8_t serial[20];
        EXPECT_EQ(e->Ops->GetIssuerAndSerial(e, f, cert.object, issuer, serial, nullptr), 1);
        return {issuer, Bytes(serial, serial + 20)};
    }
    // Decodes signed data through a slot chosen by its index in the engine's method table: 123 by
    // default, 131 for the DVCS certificate information. The entry is cast by way of a generic
    // function pointer, so the index must name a slot that really has the decoder's signature. A
    // refusal gives null, and the caller owns what is returned.
    OstObject* signedData(const Bytes& der, int slot = 123) {
        Blob blob = view(der);
        OstObject* out = nullptr;
        auto decodeSigned = reinterpret_cast<PkiDecodeSignedDataFn>(
            reinterpret_cast<void (*)()>(reinterpret_cast<PkiUnbuiltOp const*>(e->Ops)[slot]));
        return decodeSigned(e, f, &blob, &out) ? out : nullptr;
    }

    // Declared first and so destroyed last, after the entities; e and f are plain pointers
    // obtained from it and are not released by the fixture.
    testca::Environment env;
    PkiEngine* e = nullptr;
    OstrelInterface* f = nullptr;
    std::vector<testca::Entity> entities;
};

// Checks the layout from both sides: the engine writes a body whose bytes are compared, then
// hand-made bodies around the limit of eight bytes are read by the engine.
TEST_F(CaServiceTest, TheBodyGivesTwoLittleEndianWordsAndLeavesTheRestToThePayload) {
    // The words are written least significant byte first on any machine.
    const Opened made = open(message(0x01020304, 0x05060708, {0xAA, 0xBB}, OST_CA_MESSAGE_PLAIN));
    ASSERT_EQ(made.ok, 1);
    Blob body{};
    // Body gives the content as stored: 0x01020304 must appear as 4, 3, 2, 1, followed by the
    // second word and then the payload with no length or separator between them.
    ASSERT_EQ(messageOps(made.message->object)->Body(made.message->object, &body), 0);
    EXPECT_EQ(take(body), (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 0xAA, 0xBB}));

    struct Case {
        const char* what;
        Bytes body;
        int32_t ok;
        Bytes payload; // empty: untouched
    };
    // Eight bytes is the least that reads, and seven is one short. FF FE FD FC gives 0xFCFDFEFF
    // and 01 00 00 80 gives 0x80000001; the set top bits would expose a sign extension or a
    // reversed order.
    const Case cases[] = {
        {"empty", {}, 0, {}},
        {"seven bytes", {1, 2, 3, 4, 5, 6, 7}, 0, {}},
        {"eight bytes", {0xFF, 0xFE, 0xFD, 0xFC, 1, 0, 0, 0x80}, 1, {}},
        {"nine bytes", {0xFF, 0xFE, 0xFD, 0xFC, 1, 0, 0, 0x80, 9}, 1, {9}},
    };
    for (const Case& c : cases) {
        // Opening succeeds even for a body too short to read: the length of the body is checked by
        // the read, not by the open.
        const Opened o = open(plainBody(c.body));
        ASSERT_EQ(o.ok, 1) << c.what;
        EXPECT_EQ(o.mode, OST_CA_MESSAGE_PLAIN);
        EXPECT_EQ(o.party, "") << c.what;
        // A plain message has no party, so the serial is overwritten with zeros; it would still be
        // all 0xEE had the engine left it alone.
        EXPECT_EQ(o.serial, Bytes(20, 0)) << c.what;
        const Read r = read(o.message->object, "intermediate-ca");
        EXPECT_EQ(r.ok, c.ok) << c.what;
        // With exactly eight bytes the read succeeds and yet leaves the payload blob as it was, so
        // a caller has to initialise the blob before the call.
        EXPECT_EQ(r.payloadTouched, !c.payload.empty()) << c.what;
        EXPECT_EQ(r.payload, c.payload) << c.what;
        if (c.ok) {
            EXPECT_EQ(r.code, 0xFCFDFEFFu) << c.what;
            EXPECT_EQ(r.word, 0x80000001u) << c.what;
        }
    }
}

// The party learned from opening is compared with the CA's certificate, then the message is read
// with the right certificate, with a wrong one, and after single bits are flipped.
TEST_F(CaServiceTest, AMessageOfTheCaOpensSignedAndReadsOnlyWithTheCasCertificate) {
    const Bytes payload = {'r', 'e', 'q', 'u', 'e', 's', 't'};
    const Bytes der = message(3, 7, payload, OST_CA_MESSAGE_SIGNED);
    ASSERT_FALSE(der.empty());
    const Opened o = open(der);
    ASSERT_EQ(o.ok, 1);
    EXPECT_EQ(o.mode, OST_CA_MESSAGE_SIGNED);
    const auto [issuer, serial] = issuerAndSerial("intermediate-ca");
    // For a signed message the party is the signer, named by the issuer and serial of its
    // certificate rather than by its own subject.
    EXPECT_EQ(o.party, issuer);
    EXPECT_EQ(o.serial, serial);

    const Read r = read(o.message->object, "intermediate-ca");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.code, 3u);
    EXPECT_EQ(r.word, 7u);
    EXPECT_EQ(r.payload, payload);
    EXPECT_EQ(read(o.message->object, "director").ok, 0); // not the signer

    // A changed byte anywhere in the body or the signature: it never reads.
    const auto at = std::search(der.begin(), der.end(), payload.begin(), payload.end());
    // The payload lies in clear in a signed message, which gives a fixed point for choosing the
    // bytes to change.
    ASSERT_NE(at, der.end());
    // Eight bytes before the payload is the first byte of the code, since the two words stand
    // right in front of it; two bytes after its start is the 'q' of the request; the last byte of
    // the message belongs to the signature.
    for (size_t position : {static_cast<size_t>(at - der.begin()) - 8,
                            static_cast<size_t>(at - der.begin()) + 2, der.size() - 1}) {
        Bytes changed = der;
        changed[position] ^= 0x01;
        const Opened c = open(changed);
        // The damage may be caught at opening or at reading, and either is accepted. The short
        // circuit matters: a message that did not open has no object to read.
        EXPECT_EQ(c.ok && read(c.message->object, "intermediate-ca").ok, 0) << position;
    }
}

TEST_F(CaServiceTest, TheModeFollowsTheContentTypeAndOtherTypesDoNotOpen) {
    EXPECT_EQ(open(message(1, 1, {}, OST_CA_MESSAGE_PLAIN)).mode, OST_CA_MESSAGE_PLAIN);
    EXPECT_EQ(open(message(1, 1, {}, OST_CA_MESSAGE_SIGNED)).mode, OST_CA_MESSAGE_SIGNED);
    // The create slot refuses mode 3, which the helper reports as empty bytes.
    EXPECT_TRUE(message(1, 1, {}, 3).empty());

    // Reads a stored sample from the source tree; a missing file fails the expectation and yields
    // empty bytes.
    auto vector = [](const std::string& name) {
        auto bytes = platform::readFile(std::string(PROJECT_SOURCE_DIR) + "/tests/vectors/cms/" + name);
        EXPECT_TRUE(bytes) << name;
        return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
    };
    // Signed data of another content type opens (one signer) but its body never reads.
    const Opened other = open(vector("signed-257.p7"));
    ASSERT_EQ(other.ok, 1);
    EXPECT_EQ(other.mode, OST_CA_MESSAGE_SIGNED);
    EXPECT_EQ(read(other.message->object, "intermediate-ca").ok, 0);
    // Neither a file of another kind, nor no bytes at all, nor an empty SEQUENCE (30 00) opens.
    // The name must still be "untouched": a refused message does not alter it.
    for (const Bytes& bad : {vector("signer-257.cert.der"), Bytes{}, Bytes{0x30, 0x00}}) {
        const Opened o = open(bad);
        EXPECT_EQ(o.ok, 0);
        EXPECT_EQ(o.party, "untouched");
    }
}

// The sender agrees a key with the recipient's certificate and signs, so reading takes three
// things at once: the sender's certificate, the recipient's private key and the recipient's
// certificate. The test makes one good message, then spoils one of these, the bytes or the
// structure at a time.
TEST_F(CaServiceTest, AMessageEnvelopedForTheDirectorOpensOnlyWithTheDirectorsKey) {
    Held caKey(privateKey("intermediate-ca"));
    Held directorKey(privateKey("director"));
    ASSERT_NE(caKey.object, nullptr);
    ASSERT_NE(directorKey.object, nullptr);
    Held ca(certificate("intermediate-ca"));
    Held director(certificate("director"));
    Held dvcs(certificate("dvcs"));
    // Veldan's own signer over the CA's opened key, the provider seeded for it.
    ASSERT_EQ(PkiOps_SetProviderParameters(e)(e, env.provider(), nullptr, caKey.object), 1);
    // Declared after caKey and so destroyed before it, which keeps the opened key alive for as
    // long as the signer uses it.
    veldan::engine::KeySigner caSigner(env.provider(), caKey.object);
    const Bytes payload = {'c', 'e', 'r', 't', 'i', 'f', 'i', 'c', 'a', 't', 'e'};
    // The sender's certificate is always the CA's; the signer and the recipient vary. A refusal
    // comes back as empty bytes, which the last checks of this test rely on.
    auto envelope = [&](OstSigner* by, OstObject* server) {
        Blob data = view(payload);
        Blob out{};
        return PkiOps_CreateCaMessage(e)(e, f, 1, 9, &data, OST_CA_MESSAGE_ENVELOPED, by,
                                         ca.object, server, &out)
                   ? take(out)
                   : Bytes{};
    };

    const Bytes der = envelope(&caSigner, director.object);
    ASSERT_FALSE(der.empty());
    // The search runs to the end without a match: the payload must not be visible in the encoded
    // message.
    EXPECT_EQ(std::search(der.begin(), der.end(), payload.begin(), payload.end()), der.end());
    const Opened o = open(der);
    ASSERT_EQ(o.ok, 1);
    EXPECT_EQ(o.mode, OST_CA_MESSAGE_ENVELOPED);
    const auto [issuer, serial] = issuerAndSerial("director");
    // Here the party is the recipient, not the sender as in a signed message. It is known from
    // opening alone, before any key is given, so a caller can use it to pick the key.
    EXPECT_EQ(o.party, issuer);
    EXPECT_EQ(o.serial, serial);
    const Read r = read(o.message->object, "intermediate-ca", directorKey.object, director.object);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.code, 1u);
    EXPECT_EQ(r.word, 9u);
    EXPECT_EQ(r.payload, payload);
    // Not the sender that agreed the key and signed, no key, or not the director's own key.
    EXPECT_EQ(read(o.message->object, "director", directorKey.object, director.object).ok, 0);
    EXPECT_EQ(read(o.message->object, "intermediate-ca").ok, 0);
    EXPECT_EQ(read(o.message->object, "intermediate-ca", caKey.object, director.object).ok, 0);

    // A message for the DVCS server names it and does not open with the director's key.
    const Opened other = open(envelope(&caSigner, dvcs.object));
    ASSERT_EQ(other.ok, 1);
    EXPECT_EQ(other.party, issuerAndSerial("dvcs").first);
    EXPECT_EQ(read(other.message->object, "intermediate-ca", directorKey.object, director.object).ok,
              0);
    // The line before fails with a certificate that is not the recipient's; this one passes the
    // recipient's own certificate with a key that does not belong to it. Naming the right
    // recipient is not enough without its key.
    EXPECT_EQ(read(other.message->object, "intermediate-ca", directorKey.object, dvcs.object).ok,
              0);

    // A changed byte anywhere: it never reads.
    for (size_t position : {der.size() / 3, der.size() / 2, der.size() - 20, der.size() - 1}) {
        Bytes changed = der;
        changed[position] ^= 0x01;
        const Opened c = open(changed);
        EXPECT_EQ(c.ok && read(c.message->object, "intermediate-ca", directorKey.object,
                               director.object)
                              .ok,
                  0)
            << position;
    }
    // Made by the enveloped-data slots: two recipients never open, and a content typed as
    // other than signed data opens (one recipient) but never reads, even when its bytes are
    // the CA's signed message.
    auto byHand = [&](const Bytes& content, int32_t innerSigned,
                      std::initializer_list<OstObject*> recipients) {
        // innerSigned sets the content type the envelope declares, independently of the bytes
        // given, so a declaration that does not match its content can be made.
        Blob data = view(content);
        Held enveloped;
        EXPECT_EQ(PkiOps_CreateEnvelopedData(e)(e, f, &data, innerSigned, caKey.object, ca.object,
                                                &enveloped.object),
                  1);
        // Recipients are added one by one to the same object before it is encoded; the list sets
        // how many the message has.
        for (OstObject* recipient : recipients) {
            EXPECT_EQ(PkiOps_AddRecipient(e)(e, f, enveloped.object, recipient), 1);
        }
        Blob out{};
        EXPECT_EQ(PkiOps_EncodeEnvelopedData(e)(e, f, enveloped.object, &out), 1);
        return take(out);
    };
    const Bytes signedBytes = message(1, 9, payload, OST_CA_MESSAGE_SIGNED);
    Blob signedDer = view(signedBytes);
    auto info = std::make_unique<PkiSignedMessageInfo>();
    ASSERT_EQ(PkiOps_DecodeSignedMessage(e)(e, f, &signedDer, info.get()), 1);
    // The decoded object comes back inside the info structure, and Held takes it over so that it
    // is released at the end of the test.
    Held signedMessage(info->signedData);
    Blob bareDer{};
    // In an envelope the type of the content is stated by the envelope itself, so what goes inside
    // is the bare signed data, not the whole message as it was first encoded.
    ASSERT_EQ(reinterpret_cast<const OstCmsSignedDataOps*>(signedMessage.object->ops)
                  ->EncodeBare(signedMessage.object, &bareDer),
              0);
    const Bytes bare = take(bareDer);
    // The control case: made by the same steps, with one recipient and the right type, the message
    // opens and gives its payload. The two refusals after it therefore come from the one thing
    // each of them changes.
    const Opened signedOnce = open(byHand(bare, 1, {director.object}));
    ASSERT_EQ(signedOnce.ok, 1);
    EXPECT_EQ(read(signedOnce.message->object, "intermediate-ca", directorKey.object,
                   director.object)
                  .payload,
              payload);
    EXPECT_EQ(open(byHand(bare, 1, {director.object, dvcs.object})).ok, 0);
    // The same bytes and the same recipient as in the control case, with only the declared type
    // different. The mode is still enveloped, so the mode alone does not promise a readable
    // message.
    const Opened data = open(byHand(bare, 0, {director.object}));
    ASSERT_EQ(data.ok, 1);
    EXPECT_EQ(data.mode, OST_CA_MESSAGE_ENVELOPED);
    EXPECT_EQ(read(data.message->object, "intermediate-ca", directorKey.object, director.object).ok,
              0);

    // Enveloping needs a server and a signer whose key can agree: a signer that only signs
    // (the test PKI's key device) cannot lend one.
    EXPECT_TRUE(envelope(&caSigner, nullptr).empty());
    EXPECT_TRUE(envelope(signer("intermediate-ca"), director.object).empty());
}

// Builds signed data by hand with two signers, because the create slot takes a single one. A
// message with two has no single party to report.
TEST_F(CaServiceTest, TwoSignersOpenNeither) {
    Held ca(certificate("intermediate-ca"));
    Held director(certificate("director"));
    Held twice;
    ASSERT_EQ(PkiOps_CreateSignedDataObject(e)(e, f, &twice.object), 1);
    const auto* ops = reinterpret_cast<const OstSignedDataOps*>(twice.object->ops);
    // A valid body of code 1, word 2 and no payload, under the right content type, so nothing but
    // the number of signers is left as a reason to refuse.
    const Bytes body = {1, 0, 0, 0, 2, 0, 0, 0};
    Blob content = view(body);
    const SystemTime now = pki::now();
    ASSERT_EQ(ops->SetContent(twice.object, OST_OID_CA_MESSAGE, &content), 0);
    // Each signer is added with its own certificate and matching key, and both use the same
    // signing time.
    ASSERT_EQ(ops->AddSigner(twice.object, ca.object, &now, signer("intermediate-ca"), nullptr), 0);
    ASSERT_EQ(ops->AddSigner(twice.object, director.object, &now, signer("director"), nullptr), 0);
    Blob der{};
    ASSERT_EQ(twice.object->ops->Encode(twice.object, &der), 0);
    const Bytes two = take(der);

    EXPECT_EQ(open(two).ok, 0);
    // The same bytes do decode as plain signed data, so they are well formed; asking that object
    // for the name of its signer is refused as well.
    Held decoded(signedData(two));
    ASSERT_NE(decoded.object, nullptr);
    char name[VD_ENGINE_NAME_SIZE] = "";
    uint8_t serial[20];
    EXPECT_EQ(PkiOps_GetSignerName(e)(e, f, decoded.object, name, serial), 0);
}

// Texts are chosen by the pair of type and kind, not by kind alone: kind 9 means "accepted" under
// type 1, "cannot be processed" under type 2 and a general error under type 13. For the listed
// pairs of types 5 and 0 there is no answer text, and the prefix stands alone.
TEST_F(CaServiceTest, TheCentresAnswerTexts) {
    const std::string prefix = "Результат обробки запита сервером ЦСК: ";
    struct Case {
        uint32_t type, kind;
        const char* answer;
    };
    const Case cases[] = {
        {1, 1, "Сертифікат сформовано"},
        {1, 7, "Виникла помилка при обробці запиту"},
        {1, 9, "Запит прийнято на обробку"},
        {2, 5, "Сертифікат, статус якого необхідно змінити не знайдений"},
        {2, 8, "Виникла помилка при обробці запиту"},
        {2, 9, "Запит від заявника даного типу не може бути оброблений"},
        {3, 7, "Обробку запиту на формування сертифіката дозволено адміністратором"},
        {3, 3, "Виникла помилка при обробці запиту"},
        {4, 2, "Виникла помилка при роботі з БД"},
        {12, 6, "Користувач вже зареєстрований"},
        {13, 9, "Виникла помилка при обробці запита"},
        {22, 4, "Обробка запитів заборонена"},
        {21, 3, "Виникла помилка при формуванні СВС"},
        {101, 1, "Резервну копію БД сформовано"},
        {101, 2, "Резервну копію БД не сформовано"},
        {111, 3, "Відкриті ключі сертифіката не знайдено"},
        {111, 0, "Відкриті ключі сертифіката не видалено"},
        {5, 1, ""},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        char out[VD_ENGINE_TEXT_SIZE];
        // Filled with a visible character, so that a missing terminator would leave trailing
        // letters in the string compared below.
        std::memset(out, 'x', sizeof out);
        PkiOps_CaResponseText(e)(e, c.type, c.kind, out);
        // The engine answers in code page 1251 while these literals are UTF-8, so the expected
        // text is converted before the comparison.
        EXPECT_EQ(std::string(out), platform::utf8ToCp1251(prefix + c.answer)) << c.type << "/" << c.kind;
    }
}

// Follows one exchange in order: the director signs a request, the server's side opens it and
// builds a response from the opened object, and the signed response is read back and compared with
// the request. An error notice is then made on its own, without a request object.
TEST_F(CaServiceTest, ADvcsRequestAndItsResponsesRoundTrip) {
    Held director(certificate("director"));
    Held dvcs(certificate("dvcs"));
    // Value-initialised, so fields not set below start empty; the names copied in further down
    // depend on this.
    auto info = std::make_unique<OstDvcsRequestInformation>();
    info->version = 1;
    info->service = OST_DVCS_VSD;
    // The three bytes are 80 00 00. As a positive INTEGER they are encoded as 00 80 00 00, and
    // reading has to drop the added zero for the length to be 3 again.
    info->nonce.length = 3;
    info->nonce.value[0] = 0x80; // a high first bit: the INTEGER stays positive
    info->requestTimeKind = OST_DVCS_TIME_GENERALIZED;
    info->requestTime = pki::now();
    info->requester.kind = OST_GENERAL_NAME_NONE;
    std::strcpy(info->requestPolicy, OST_VENDOR_ARC ".1.1.7.1");
    info->dvcs.kind = 4;
    std::u16string dvcsName = u"CN=Test DVCS Server, O=Tarneya Test PKI, C=UA";
    // Copies the characters without a terminator; the name ends at the first zero left by the
    // initialisation.
    std::copy(dvcsName.begin(), dvcsName.end(), info->dvcs.value);
    OstDvcsData data{};
    data.kind = OST_DVCS_DATA_IMPRINT;
    std::strcpy(data.imprint.algorithm, OST_OID_GOST34311);
    data.imprint.length = 32;
    std::memset(data.imprint.hash, 0x3C, 32);

    Blob out{};
    ASSERT_EQ(PkiOps_CreateDvcsRequest(e)(e, f, info.get(), &data, signer("director"),
                                          director.object, &out),
              1);
    // The same out blob serves three signing calls in this test, so each result is taken before
    // the next call overwrites it.
    Held request(signedData(take(out)));
    ASSERT_NE(request.object, nullptr);
    char name[VD_ENGINE_NAME_SIZE];
    uint8_t serial[20];
    ASSERT_EQ(PkiOps_GetSignerName(e)(e, f, request.object, name, serial), 1);
    const auto directorId = issuerAndSerial("director");
    EXPECT_EQ(name, directorId.first);
    EXPECT_EQ(Bytes(serial, serial + 20), directorId.second);
    // The signature holds against the certificate of the director and fails against the server's,
    // so the result depends on the certificate given and not just on intact bytes.
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, director.object, request.object), 1);
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, dvcs.object, request.object), 0);

    auto asked = std::make_unique<OstDvcsRequestInformation>();
    OstDvcsData askedData{};
    Held requestObject;
    // Besides the fields, opening gives the request as an object of its own, which the transaction
    // is set on and the response is built from.
    ASSERT_EQ(PkiOps_OpenDvcsRequest(e)(e, f, request.object, asked.get(), &askedData,
                                        &requestObject.object),
              1);
    EXPECT_EQ(asked->service, OST_DVCS_VSD);
    EXPECT_EQ(asked->nonce.length, 3);
    EXPECT_EQ(asked->requestTime.wYear, 2026);
    EXPECT_STREQ(asked->requestPolicy, info->requestPolicy);
    EXPECT_EQ(std::u16string(asked->dvcs.value), dvcsName);
    EXPECT_EQ(askedData.kind, OST_DVCS_DATA_IMPRINT);
    EXPECT_EQ(std::memcmp(askedData.imprint.hash, data.imprint.hash, 32), 0);
    OstGeneralName transaction{};
    transaction.kind = 6;
    std::u16string urn = u"urn:dvcs:transaction:1";
    std::copy(urn.begin(), urn.end(), transaction.value);
    // Sets the transaction on the opened request before the response is built; null stands for
    // each value that is not being set.
    EXPECT_EQ(PkiOps_SetDvcsRequestValue(e)(e, nullptr, requestObject.object, &transaction,
                                            nullptr, nullptr),
              1);

    // The certificate information repeats the request and reads back whole.
    uint8_t number[20] = {};
    // Nineteen zero bytes and then 0x2A. An INTEGER is encoded without such leading zeros, so
    // reading has to fill the array up to its full width to match.
    number[19] = 0x2A;
    // Five seconds after the request's time, which has zero seconds, so the response's time cannot
    // be mistaken for the request's when it is read back.
    const SystemTime at = testca::plusSeconds(pki::now(), 5);
    Held response;
    // The 1 after the time is the status that ReadDvcsResponse must return below.
    ASSERT_EQ(PkiOps_BuildDvcsResponse(e)(e, f, requestObject.object, &data.imprint, number, &at,
                                          1, 0, &response.object),
              1);
    Blob director509 = view(entity("director").certificate);
    // One call sets both the response's policy and a certificate; CertInfo later has to show this
    // policy and a count of one.
    EXPECT_EQ(PkiOps_SetDvcsResponseValue(e)(e, nullptr, response.object, OST_VENDOR_ARC ".1.1.7.2",
                                             &director509),
              1);
    // Signing is a separate step after building, so all values have to be set on the response
    // object before it.
    ASSERT_EQ(PkiOps_SignDvcsResponse(e)(e, f, response.object, signer("dvcs"), dvcs.object, &out), 1);
    Held answered(signedData(take(out), 131));
    ASSERT_NE(answered.object, nullptr);
    EXPECT_EQ(PkiOps_VerifySignedObject(e)(e, f, dvcs.object, answered.object), 1);
    // Starts at -1, so the expected 0 proves that the slot wrote it. The status and the
    // transaction may be passed as null when they are not wanted.
    int32_t present = -1;
    ASSERT_EQ(PkiOps_GetDvcsResponseError(e)(e, f, answered.object, &present, nullptr, nullptr), 1);
    EXPECT_EQ(present, 0);
    auto repeated = std::make_unique<OstDvcsRequestInformation>();
    OstMessageImprint imprint{};
    uint8_t readSerial[20];
    SystemTime readTime{};
    OstDvcsStatus status{-1, -1};
    Held readResponse;
    ASSERT_EQ(PkiOps_ReadDvcsResponse(e)(e, f, answered.object, repeated.get(), &imprint,
                                         readSerial, &readTime, &status, &readResponse.object),
              1);
    EXPECT_EQ(repeated->service, asked->service);
    EXPECT_EQ(repeated->nonce.length, 3);
    EXPECT_EQ(repeated->nonce.value[0], 0x80);
    EXPECT_EQ(repeated->requestTime.wDay, asked->requestTime.wDay);
    EXPECT_STREQ(repeated->requestPolicy, asked->requestPolicy);
    EXPECT_EQ(std::u16string(repeated->dvcs.value), dvcsName);
    EXPECT_EQ(std::memcmp(imprint.hash, data.imprint.hash, 32), 0);
    // All twenty bytes are compared, leading zeros included.
    EXPECT_EQ(Bytes(readSerial, readSerial + 20), Bytes(number, number + 20));
    EXPECT_EQ(readTime.wSecond, 5);
    EXPECT_EQ(status.status, 1);
    auto certInfo = std::make_unique<OstDvcsCertInfo>();
    // The details of the certificate are not among the outputs of the engine's slot; they come
    // from the response object's own method table, where 0 means success.
    const auto* responseOps = reinterpret_cast<const OstDvcsResponseOps*>(readResponse.object->ops);
    ASSERT_EQ(responseOps->CertInfo(readResponse.object, certInfo.get()), 0);
    EXPECT_STREQ(certInfo->policy, OST_VENDOR_ARC ".1.1.7.2");
    EXPECT_EQ(certInfo->certificateCount, 1);
    // Neither kind opens as the other.
    EXPECT_EQ(PkiOps_OpenDvcsRequest(e)(e, f, answered.object, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(PkiOps_ReadDvcsResponse(e)(e, f, request.object, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
              0);

    // An error notice carries its status, failure bits and the transaction.
    const OstDvcsStatus rejected{2, 1 << 2};
    // Makes and signs the notice in one step: the status and the transaction are given directly,
    // and no request or response object is needed.
    ASSERT_EQ(PkiOps_CreateDvcsResponse(e)(e, f, &rejected, &transaction, signer("dvcs"),
                                           dvcs.object, &out),
              1);
    // The notice is decoded through the default slot, as the request was, and not through the one
    // used for the certificate information.
    Held notice(signedData(take(out)));
    ASSERT_NE(notice.object, nullptr);
    OstGeneralName readTransaction{};
    // present and status still hold 0 and 1 from the response read earlier, so the values checked
    // next must have been written by this call.
    ASSERT_EQ(PkiOps_GetDvcsResponseError(e)(e, f, notice.object, &present, &status,
                                             &readTransaction),
              1);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(status.status, 2);
    EXPECT_EQ(status.failInfo, 1 << 2);
    EXPECT_EQ(std::u16string(readTransaction.value), urn);
    // A notice carries no certificate information, so the slot that reads it refuses. A caller
    // should ask for the error first and read the response when none is present.
    EXPECT_EQ(PkiOps_ReadDvcsResponse(e)(e, f, notice.object, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
              0);
}

} // namespace

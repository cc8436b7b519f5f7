// CA-service messages (slots 64-67): a body of two little-endian 32-bit words and a
// payload, sent plain, signed, or signed and enveloped for the server (EngineCaEnvelope.cpp),
// read back with the signer's check, and the texts of the centre's answers.
#include "protection/engine/EngineCaService.h"
#include "protection/engine/EngineRevocation.h"
#include "protection/engine/EngineTsp.h"

#include "platform/Cp1251.h"

#include <cstring>
#include <memory>

namespace veldan::engine {

namespace {

// Bytes in front of the payload: the code at offset 0 and the word at offset 4, four bytes each. A
// body of 11 bytes therefore carries a payload of 3.
constexpr size_t kWords = 8; // code and word

// ReadCaMessage tests the result for nullptr before it goes on, protectedBody included. The other
// callers use it unchecked because their object was just created or decoded under
// OST_IID_CA_MESSAGE.
const OstCaMessageOps* messageOps(OstObject* object) {
    return interfaceOps<OstCaMessageOps>(object, OST_IID_CA_MESSAGE);
}

// Shifts instead of copying memory, so the layout does not depend on the byte order of the host:
// 0x01020304 is stored as 04 03 02 01.
void putWord(uint32_t value, uint8_t* at) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The inverse of putWord. It starts at the highest byte and shifts it up as the lower ones join:
// 04 03 02 01 gives 0x01, 0x0102, 0x010203 and then 0x01020304.
uint32_t wordAt(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

// The body a SignedData carries when the signer senderCert names checks with its key and
// the content is a message's.
bool signedBody(OstrelInterface* formats, OstObject* signedData, OstObject* senderCert,
                BlobRef& body) {
    // The signature comes first, so type and content are read only from a SignedData that has
    // passed the check against senderCert.
    if (!VerifySignedObject(nullptr, formats, senderCert, signedData)) {
        return false;
    }
    const OstSignedDataOps* ops = signedDataOps(signedData);
    char type[OST_OID_TEXT_SIZE];
    // A correct signature is not enough. The type must match too, or signed content of another
    // kind would be split into a code, a word and a payload.
    return ops->ContentType(signedData, type, sizeof type) == 0 &&
           std::strcmp(type, OST_OID_CA_MESSAGE) == 0 && ops->Content(signedData, &body.blob) == 0;
}

// The body of a signed or enveloped message, checked (and first decrypted) as its mode says.
bool protectedBody(PkiEngine* e, OstrelInterface* formats, OstObject* message, int32_t kind,
                   OstObject* decryptKey, OstObject* ownCert, OstObject* senderCert,
                   BlobRef& body) {
    ObjectRef inner;
    // Inner hands over the protected object within the message: a SignedData for a signed message,
    // an enveloped data for an enveloped one. The mode in kind decides which way it is read below.
    if (messageOps(message)->Inner(message, &inner.object) != 0) {
        return false;
    }
    if (kind == OST_CA_MESSAGE_SIGNED) {
        return signedBody(formats, inner.object, senderCert, body);
    }
    ObjectRef signedData;
    // A kind that is neither signed nor enveloped stops here and fails. An enveloped message is
    // decrypted to its SignedData and then takes the same signedBody path as a signed one, so
    // senderCert serves twice, as the originator of the key agreement and as the signer.
    return kind == OST_CA_MESSAGE_ENVELOPED &&
           openEnveloped(e, formats, inner.object, decryptKey, ownCert, senderCert,
                         &signedData.object) &&
           signedBody(formats, signedData.object, senderCert, body);
}

} // namespace

bool signContent(OstrelInterface* formats, const char* contentType, const Blob& content,
                 OstSigner* signer, OstObject* signerCert, Blob* out) {
    ObjectRef signedData;
    // A missing signer or a signerCert without the certificate interface is refused before any
    // object is created.
    if (!signer || !certificateOps(signerCert) ||
        !CreateSignedDataObject(nullptr, formats, &signedData.object)) {
        return false;
    }
    const OstSignedDataOps* ops = signedDataOps(signedData.object);
    const SystemTime now = utcNow();
    // Content, signer and encoding follow in this order, and the first step that fails ends the
    // chain. Only the last step is given out.
    return ops->SetContent(signedData.object, contentType, &content) == 0 &&
           ops->AddSigner(signedData.object, signerCert, &now, signer, nullptr) == 0 &&
           signedData.object->ops->Encode(signedData.object, out) == 0;
}

bool putWhole(const std::string& text, char* out, size_t size) {
    // The NUL needs a byte of its own: with size 256 a text of 255 bytes fits and one of 256 does
    // not. The test precedes the one for NULL, so a text that is too long fails even when the
    // caller does not want it.
    if (text.size() >= size) {
        return false;
    }
    if (out) {
        std::memcpy(out, text.c_str(), text.size() + 1);
    }
    return true;
}

bool onlySigner(OstrelInterface* formats, OstObject* signedData, std::string& issuer,
                uint8_t serial[20]) {
    const OstSignedDataOps* ops = signedDataOps(signedData);
    int32_t count = 0;
    auto id = std::make_unique<OstSignerId>();
    // Exactly one signer is accepted, since the caller gets room for one name and one serial. A
    // signer identified by key id is refused, because the result is an issuer and serial pair.
    if (!ops || ops->SignerCount(signedData, &count) != 0 || count != 1 ||
        ops->Signer(signedData, 0, id.get()) != 0 || id->byKeyId ||
        !wideToText(formats, id->issuer, issuer)) {
        return false;
    }
    // Copied last, so serial keeps its old bytes on every failure above. The issuer string gives
    // no such promise, as wideToText has already been handed it.
    std::memcpy(serial, id->serial, 20);
    return true;
}

// Builds the body once and then protects it as mode asks. The plain mode ignores the signer and
// both certificates, the signed mode ignores serverCert, and an unknown mode returns 0.
int32_t CreateCaMessage(PkiEngine* e, OstrelInterface* formats, uint32_t code, uint32_t word,
                        const Blob* payload, int32_t mode, OstSigner* signer,
                        OstObject* senderCert, OstObject* serverCert, Blob* out) {
    // A null payload and one whose Length is not positive both count as no payload, and the body
    // is then just the 8 bytes of the two words.
    const bool hasPayload = payload && payload->Length > 0;
    // The largest payload is INT32_MAX - 8 = 2147483639 bytes, which keeps the sum of header and
    // payload below from overflowing int32_t. A positive Length with null Data is refused here,
    // before the copy would read it.
    if (!out || !formats || (hasPayload && !payload->Data) ||
        (hasPayload && static_cast<uint64_t>(payload->Length) > INT32_MAX - kWords)) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        const int32_t length = static_cast<int32_t>(kWords) + (hasPayload ? payload->Length : 0);
        BlobRef body(formats);
        if (formats->ops->AllocateBlob(formats, &body.blob, length) != 0) {
            return 0;
        }
        putWord(code, body.blob.Data);
        putWord(word, body.blob.Data + 4);
        if (hasPayload) {
            std::memcpy(body.blob.Data + kWords, payload->Data, static_cast<size_t>(payload->Length));
        }
        if (mode == OST_CA_MESSAGE_SIGNED) {
            return signContent(formats, OST_OID_CA_MESSAGE, body.blob, signer, senderCert, out);
        }
        if (mode == OST_CA_MESSAGE_ENVELOPED) {
            // The key that signs also agrees the content key with the server's.
            OstObject* senderKey = agreementKeyOf(signer);
            // The signed form is only an intermediate here and stays in a local BlobRef; out
            // receives the enveloped form alone.
            BlobRef signedInfo(formats);
            // agreementKeyOf gives nullptr for a signer that is not the engine's own. Testing it
            // first means such a signer fails before anything is signed.
            return senderKey &&
                   signContent(formats, OST_OID_CA_MESSAGE, body.blob, signer, senderCert,
                               &signedInfo.blob) &&
                   envelopeSigned(e, formats, signedInfo.blob, senderKey, senderCert, serverCert,
                                  out);
        }
        ObjectRef message;
        // The mode is tested before CreateObject, so an unknown mode creates no message object.
        return mode == OST_CA_MESSAGE_PLAIN &&
               formats->ops->CreateObject(formats, OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE,
                                          &message.object) == 0 &&
               messageOps(message.object)->SetBody(message.object, &body.blob) == 0 &&
               message.object->ops->Encode(message.object, out) == 0;
    });
}

// Reports how a message is protected and whom it names, without decrypting it or checking a
// signature. The name and serial are therefore only what the message states; they let the caller
// find the certificates that ReadCaMessage needs for the actual check.
int32_t OpenCaMessage(PkiEngine*, OstrelInterface* formats, const Blob* der, char* partyName,
                      uint8_t partySerial[20], int32_t* mode, OstObject** messageOut) {
    // Cleared before any work, so the caller finds nullptr after every failure.
    if (messageOut) {
        *messageOut = nullptr;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef message;
        int32_t kind = -1;
        if (!decodeObject(formats, OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE, der, &message.object) ||
            messageOps(message.object)->Mode(message.object, &kind) != 0) {
            return 0;
        }
        std::string name;
        uint8_t serial[20] = {};
        // A plain message names nobody: it skips this block and reports an empty name and a serial
        // of twenty zero bytes.
        if (kind != OST_CA_MESSAGE_PLAIN) {
            // The party: the only signer, or the only recipient of an enveloped message.
            ObjectRef inner;
            auto party = kind == OST_CA_MESSAGE_SIGNED ? onlySigner : onlyRecipient;
            if (messageOps(message.object)->Inner(message.object, &inner.object) != 0 ||
                !party(formats, inner.object, name, serial)) {
                return 0;
            }
        }
        // A name that does not fit is a failure and is not cut. This is also the last step that
        // can fail, so serial, mode and message are written only when the call succeeds.
        if (!putWhole(name, partyName, VD_ENGINE_NAME_SIZE)) {
            return 0;
        }
        if (partySerial) {
            std::memcpy(partySerial, serial, 20);
        }
        if (mode) {
            *mode = kind;
        }
        // The caller takes over the reference. Without messageOut the object stays with the local
        // ObjectRef and goes away with it.
        if (messageOut) {
            *messageOut = message.object;
            // Emptying the ObjectRef keeps its destructor from releasing the object just handed
            // out.
            message.object = nullptr;
        }
        return 1;
    });
}

// Gets the body by the message's own mode and splits it into code, word and payload. Keys and
// certificates matter only for protected messages; a plain body is taken as it stands, with no
// check of its sender.
int32_t ReadCaMessage(PkiEngine* e, OstrelInterface* formats, OstObject* message,
                      OstObject* decryptKey, OstObject* ownCert, OstObject* senderCert,
                      uint32_t* code, uint32_t* word, Blob* payload) {
    const OstCaMessageOps* ops = messageOps(message);
    if (!ops || !formats || !code || !word || !payload) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        int32_t kind = -1;
        BlobRef body(formats);
        if (ops->Mode(message, &kind) != 0) {
            return 0;
        }
        if (kind == OST_CA_MESSAGE_PLAIN) {
            if (ops->Body(message, &body.blob) != 0) {
                return 0;
            }
        } else if (!protectedBody(e, formats, message, kind, decryptKey, ownCert, senderCert,
                                  body)) {
            return 0;
        }
        // Both words must be there before wordAt reads bytes 0 to 7. A body of exactly 8 bytes is
        // valid and leaves a rest of 0.
        if (body.blob.Length < static_cast<int32_t>(kWords) || !body.blob.Data) {
            return 0;
        }
        const int32_t rest = body.blob.Length - static_cast<int32_t>(kWords);
        Blob tail{};
        if (rest > 0) {
            // The payload comes from the allocator of formats and is held in a plain Blob, not a
            // BlobRef, because it outlives this call and belongs to the caller.
            if (formats->ops->AllocateBlob(formats, &tail, rest) != 0) {
                return 0;
            }
            std::memcpy(tail.Data, body.blob.Data + kWords, static_cast<size_t>(rest));
            *payload = tail;
        }
        *code = wordAt(body.blob.Data);
        *word = wordAt(body.blob.Data + 4);
        return 1;
    });
}

namespace {

// Texts shared by several request types, kept as UTF-8 until CaResponseText converts them. This
// one is the fallback of types 1 to 4.
const char* const kE1 = "Виникла помилка при обробці запиту";
// The kind that selects this text depends on the type: 6 for type 1, 7 for type 2, and 2 for types
// 3, 4, 11 to 13, 21, 22 and 111.
const char* const kE2 = "Виникла помилка при роботі з БД";
const char* const kE3 = "Виникла помилка при розборі запиту";
const char* const kR = "Запит від заявника даного типу не може бути оброблений";
const char* const kP = "Обробка запитів заборонена";
const char* const kNotFound = "Сертифікат заявника не знайдений";
const char* const kNotValid = "Сертифікат заявника не дійсний";
const char* const kProcessed = "Запит оброблено";

// A kind has a meaning only within the list of its type; kind 5, for example, has a different text
// under types 1, 2, 3 and 11.
struct Answer {
    uint32_t kind;
    const char* text;
};

// The answer to a kind among the answers of a type, or its fallback.
const char* answerOf(uint32_t kind, std::initializer_list<Answer> answers, const char* other) {
    // The lists have gaps, and a kind in a gap gets the fallback: type 1 has no entry for 7, so
    // kind 7 reads as kE1.
    for (const Answer& answer : answers) {
        if (answer.kind == kind) {
            return answer.text;
        }
    }
    return other;
}

// nullptr: a type without answers (only the prefix).
const char* answerText(uint32_t type, uint32_t kind) {
    switch (type) {
    case 1:
        return answerOf(kind,
                        {{1, "Сертифікат сформовано"}, {2, kE3}, {3, kNotFound}, {4, kNotValid},
                         {5, "Відкриті ключі у запиті не є унікальними"}, {6, kE2}, {8, kR},
                         {9, "Запит прийнято на обробку"}},
                        kE1);
    case 2:
        return answerOf(kind,
                        {{1, kProcessed}, {2, kE3}, {3, kNotFound}, {4, kNotValid},
                         {5, "Сертифікат, статус якого необхідно змінити не знайдений"},
                         {6, "Статус сертифіката не може бути змінений"}, {7, kE2}, {9, kR}},
                        kE1);
    case 3:
        return answerOf(kind,
                        {{1, "Запит на формування сертифіката оброблено"}, {2, kE2}, {4, kR},
                         {5, "Запит на формування сертифіката ще обробляється"},
                         {6, "Запит на формування сертифіката відхилено адміністратором"},
                         {7, "Обробку запиту на формування сертифіката дозволено адміністратором"},
                         {8, "Запит на формування сертифіката ще не оброблено"}},
                        kE1);
    case 4:
        return answerOf(kind, {{1, "Запит на формування сертифіката видалено"}, {2, kE2}, {4, kR}},
                        kE1);
    case 11:
    case 12:
    case 13:
        // This fallback differs from kE1 in the ending of its last word, so putting kE1 here would
        // change the text users see.
        return answerOf(kind,
                        {{1, kProcessed}, {2, kE2}, {4, kP}, {5, "Користувача не знайдено"},
                         {6, "Користувач вже зареєстрований"}},
                        "Виникла помилка при обробці запита");
    case 21:
    case 22:
        return answerOf(kind, {{1, "СВС сформовано"}, {2, kE2}, {4, kP}},
                        "Виникла помилка при формуванні СВС");
    case 101:
        return answerOf(kind, {{1, "Резервну копію БД сформовано"}}, "Резервну копію БД не сформовано");
    case 111:
        return answerOf(kind,
                        {{1, "Відкриті ключі сертифіката видалено"}, {2, kE2},
                         {3, "Відкриті ключі сертифіката не знайдено"}},
                        "Відкриті ключі сертифіката не видалено");
    default:
        // Distinct from a fallback: the caller then adds nothing after the prefix.
        return nullptr;
    }
}

} // namespace

// The buffer at out must have room for VD_ENGINE_TEXT_SIZE bytes. An unknown kind of a known type
// still yields a full sentence through the fallback.
void CaResponseText(PkiEngine*, uint32_t type, uint32_t kind, char* out) {
    if (!out) {
        return;
    }
    guarded<int32_t>(0, [&]() -> int32_t {
        std::string text = "Результат обробки запита сервером ЦСК: ";
        if (const char* answer = answerText(type, kind)) {
            text += answer;
        }
        // Converted before it is cut to size. Windows-1251 has one byte per character, so a cut
        // cannot split a letter, while the same Cyrillic text in UTF-8 takes two bytes per letter.
        putText(platform::utf8ToCp1251(text), out, VD_ENGINE_TEXT_SIZE);
        return 1;
    });
}

} // namespace veldan::engine

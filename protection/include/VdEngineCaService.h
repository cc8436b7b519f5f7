/*
 * The engine's operations on the messages between a certification centre's clients and
 * its servers (slots 64-67 and 122-136 of VdEngine.h): CA-service messages, the texts of
 * the centre's answers, and DVCS requests and responses (RFC 3029) carried in signed
 * data. Their slots are kept as untyped entries in the table; the functions below give
 * each its type:
 *
 *     PkiOps_OpenCaMessage(engine)(engine, formats, &der, name, serial, &mode, &message);
 *
 * Conventions as in VdEngine.h: 1 = success, 0 = failure, every exception of the factory
 * caught; on failure an object output is NULL and a Blob output untouched or empty, and
 * whatever the operation made is released. Blobs made here are freed with
 * PkiEngine::FreeBlob. Names are Windows-1251 in VD_ENGINE_NAME_SIZE bytes, serials 20
 * bytes big-endian right-aligned; a value that does not fit its buffer fails the call.
 * Signers are those of the factory (OstSigner); a signature names its certificate by
 * issuer and serial and carries the signing time now.
 *
 * A CA-service message body is the code and the second word, each a 32-bit unsigned
 * number written little-endian whatever the machine, followed by the payload bytes. The
 * protection modes are OST_CA_MESSAGE_PLAIN, _SIGNED and _ENVELOPED
 * (outside/ostrel/OstrelCaService.h). An enveloped message is the bare SignedData of the
 * signed mode encrypted by key agreement (outside/ostrel/OstrelCms.h) from the sender's
 * key to the server certificate's key-agreement key, the server named by issuer and serial.
 */
#ifndef VD_ENGINE_CA_SERVICE_H
#define VD_ENGINE_CA_SERVICE_H

#include "outside/ostrel/Ostrel.h"
#include "outside/ostrel/OstrelCaService.h"
#include "protection/include/VdEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 64: a message of the code, word and payload (NULL or empty: none) in the mode. Signed:
 * signer and senderCert. Enveloped: also serverCert, whose key-agreement key receives it;
 * the signer must then be Veldan's own signer over a private key object, whose key also
 * agrees the content key (another signer cannot lend its key, and the call fails). */
typedef int32_t (*PkiCreateCaMessageFn)(PkiEngine* e, OstrelInterface* formats, uint32_t code,
                                        uint32_t word, const Blob* payload, int32_t mode,
                                        OstSigner* signer, OstObject* senderCert,
                                        OstObject* serverCert, Blob* out);
/* 65: the message object (class 4874, interface 4107) of the DER, its mode, and the party
 * it names: the only signer of a signed message, the only recipient of an enveloped one
 * (an empty name and a zero serial for a plain one). More than one signer or recipient
 * fails. partyName, partySerial and messageOut may be NULL. */
typedef int32_t (*PkiOpenCaMessageFn)(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                                      char* partyName, uint8_t partySerial[20], int32_t* mode,
                                      OstObject** messageOut);
/* 66: the body of a message: plain as it stands; signed only when the signer that
 * senderCert names checks with its key and the content type is the message's; enveloped
 * first decrypted with decryptKey (a private key object) for ownCert, senderCert being the
 * originator named, and the decrypted content must be signed data. A body of 8 bytes
 * gives code and word and leaves payload untouched; a longer one puts the bytes after the
 * words into a new Blob in payload; a shorter one fails. */
typedef int32_t (*PkiReadCaMessageFn)(PkiEngine* e, OstrelInterface* formats, OstObject* message,
                                      OstObject* decryptKey, OstObject* ownCert,
                                      OstObject* senderCert, uint32_t* code, uint32_t* word,
                                      Blob* payload);
/* 67: "Результат обробки запита сервером ЦСК: " and the answer of the type and kind, or
 * the prefix alone for a type without answers. out holds VD_ENGINE_TEXT_SIZE bytes. */
typedef void (*PkiCaResponseTextFn)(PkiEngine* e, uint32_t type, uint32_t kind, char* out);

/* 122: a DVCS request of the information and data, signed into a SignedData of content
 * type OST_OID_DVCS_REQUEST, as its ContentInfo's DER. */
typedef int32_t (*PkiCreateDvcsRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                          const OstDvcsRequestInformation* information,
                                          const OstDvcsData* data, OstSigner* signer,
                                          OstObject* signerCert, Blob* out);
/* 124 = 132: the issuer name and serial of the only signer of a SignedData. */
typedef int32_t (*PkiGetSignerNameFn)(PkiEngine* e, OstrelInterface* formats,
                                      OstObject* signedData, char* name, uint8_t serial[20]);
/* 126: the request a SignedData of content type OST_OID_DVCS_REQUEST carries: its
 * information and data (each may be NULL; data->bytes is a new Blob for the message and
 * certificate kinds) and the object (requestOut may be NULL). The signature is checked by
 * slot 125. */
typedef int32_t (*PkiOpenDvcsRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                        OstObject* signedData,
                                        OstDvcsRequestInformation* information, OstDvcsData* data,
                                        OstObject** requestOut);
/* 127: an error notice of the status and transaction identifier (may be NULL), signed into
 * a SignedData of content type OST_OID_DVCS_RESPONSE, as its ContentInfo's DER. */
typedef int32_t (*PkiCreateDvcsResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                           const OstDvcsStatus* status,
                                           const OstGeneralName* transactionIdentifier,
                                           OstSigner* signer, OstObject* signerCert, Blob* out);
/* 128: a certificate information answering the request object (interface 4150): its
 * request information repeated, the imprint, serial, response time and dvStatus of status
 * and failInfo (PKIFailureInfo bits). */
typedef int32_t (*PkiBuildDvcsResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                          OstObject* request, const OstMessageImprint* imprint,
                                          const uint8_t serial[20], const SystemTime* responseTime,
                                          int32_t status, int32_t failInfo,
                                          OstObject** responseOut);
/* 129: the policy (an OID text; "" removes it) and a further certificate (DER) of the
 * certs of a certificate information; either may be NULL. */
typedef int32_t (*PkiSetDvcsResponseValueFn)(PkiEngine* e, void* reserved, OstObject* response,
                                             const char* policy, const Blob* certificate);
/* 130: the response object signed as slot 127 signs. */
typedef int32_t (*PkiSignDvcsResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                         OstObject* response, OstSigner* signer,
                                         OstObject* signerCert, Blob* out);
/* 134: *present: 1 for an error notice, whose status and transaction identifier (each may
 * be NULL; kind OST_GENERAL_NAME_NONE when absent) are then read; 0 for a certificate
 * information. */
typedef int32_t (*PkiGetDvcsResponseErrorFn)(PkiEngine* e, OstrelInterface* formats,
                                             OstObject* signedData, int32_t* present,
                                             OstDvcsStatus* status,
                                             OstGeneralName* transactionIdentifier);
/* 135: what slot 128 sets, from a response SignedData, each read when its output is given
 * (dvStatus granted when absent), and the object (responseOut may be NULL). An error
 * notice fails. */
typedef int32_t (*PkiReadDvcsResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                         OstObject* signedData,
                                         OstDvcsRequestInformation* information,
                                         OstMessageImprint* imprint, uint8_t serial[20],
                                         SystemTime* responseTime, OstDvcsStatus* status,
                                         OstObject** responseOut);
/* 136: replaces the transaction identifier (kind OST_GENERAL_NAME_NONE removes it), the
 * information and the data of a request; each may be NULL (left as it is). */
typedef int32_t (*PkiSetDvcsRequestValueFn)(PkiEngine* e, void* reserved, OstObject* request,
                                            const OstGeneralName* transactionIdentifier,
                                            const OstDvcsRequestInformation* information,
                                            const OstDvcsData* data);

/* (through void (*)(void): slot 67 returns nothing) */
#define VD_ENGINE_CA_TYPED(name, n)                                                           \
    static inline Pki##name##Fn PkiOps_##name(const PkiEngine* e) {                          \
        return (Pki##name##Fn)(void (*)(void))(((PkiUnbuiltOp const*)(e)->Ops)[n]);          \
    }
VD_ENGINE_CA_TYPED(CreateCaMessage, 64)
VD_ENGINE_CA_TYPED(OpenCaMessage, 65)
VD_ENGINE_CA_TYPED(ReadCaMessage, 66)
VD_ENGINE_CA_TYPED(CaResponseText, 67)
VD_ENGINE_CA_TYPED(CreateDvcsRequest, 122)
VD_ENGINE_CA_TYPED(GetSignerName, 124)
VD_ENGINE_CA_TYPED(OpenDvcsRequest, 126)
VD_ENGINE_CA_TYPED(CreateDvcsResponse, 127)
VD_ENGINE_CA_TYPED(BuildDvcsResponse, 128)
VD_ENGINE_CA_TYPED(SetDvcsResponseValue, 129)
VD_ENGINE_CA_TYPED(SignDvcsResponse, 130)
VD_ENGINE_CA_TYPED(GetDvcsResponseError, 134)
VD_ENGINE_CA_TYPED(ReadDvcsResponse, 135)
VD_ENGINE_CA_TYPED(SetDvcsRequestValue, 136)
#undef VD_ENGINE_CA_TYPED

#ifdef __cplusplus
}
#endif

#endif /* VD_ENGINE_CA_SERVICE_H */

// The engine's signed-data and enveloped-data operations (VdEngineCms.h) as C++ functions
// for the table.
#pragma once

#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngineCms.h"

namespace veldan::engine {

// Puts the typed operations into their untyped slots 139 to 172.
void installCmsOperations(PkiEngineOps& ops);

// The interface tables of the two CMS objects; nullptr when the object is none.
const OstCmsSignedDataOps* cmsSignedDataOps(OstObject* object);
// The nullptr doubles as the check of the object argument: the signed-message functions test the
// table they get back and not the object itself.
const OstEnvelopedDataOps* envelopedDataOps(OstObject* object);
// A new, empty signed-data or enveloped-data object of the factory; nullptr on failure.
OstObject* newSignedMessage(OstrelInterface* formats);
// The caller owns what either function returns; the signed-message code puts it straight into an
// ObjectRef, so that an early return lets go of it.
OstObject* newEnvelopedData(OstrelInterface* formats);
// A Blob argument: given, a length not negative, bytes where the length says so.
bool validBlob(const Blob* blob);
// The DER of a certificate object into bytes; false when it does not encode.
bool encodedCertificate(OstrelInterface* formats, OstObject* cert, Blob& out);

// Signed messages (EngineCmsSigned.cpp, EngineCmsSignedRead.cpp).
int32_t CreateSignedContent(PkiEngine* e, OstrelInterface* formats, const Blob* content,
                            int32_t detached, OstObject* privateKey, OstObject* signerCert,
                            OstObject** signedDataOut);
// Runs the same path as CreateSignedContent with a zero-length content, so the result already has
// its signer and the signer's certificate in it.
int32_t CreateSignedShell(PkiEngine* e, OstrelInterface* formats, int32_t detached,
                          OstObject* privateKey, OstObject* signerCert,
                          OstObject** signedDataOut);
// The general form, which the two functions above call with the data content type. The private key
// is only checked for being a key object; nothing is signed before one of the SignAndEncode
// functions runs. With a result of 1 the caller owns the object, with 0 the output is nullptr.
int32_t CreateSignedContentOfType(PkiEngine* e, OstrelInterface* formats,
                                  const char* contentType, const Blob* content, int32_t detached,
                                  OstObject* privateKey, OstObject* signerCert,
                                  OstObject** signedDataOut);
// Works through the object's own base table, so it isn't tied to signed data. A null object gives
// 0 and leaves out as it was.
int32_t EncodeObject(PkiEngine* e, OstObject* object, Blob* out);
// Decodes into the object given, which must already be of the class that the DER holds; no new
// object is made. The number of signers is not looked at here.
int32_t DecodeObject(PkiEngine* e, OstObject* object, const Blob* der);
// A null content means the content inside the message, so for a detached message the caller has to
// pass the bytes. The curve of the signer's public key decides how they are hashed.
int32_t HashSignedContent(PkiEngine* e, OstrelInterface* formats, VdCryptoProvider* provider,
                          OstObject* signerCert, OstObject* signedData, const Blob* content,
                          uint8_t hashOut[32]);
// The signer must already be in the message, since the certificate is used to find it. An empty
// token is refused.
int32_t AttachTimeStampToken(PkiEngine* e, OstrelInterface* formats, OstObject* signerCert,
                             OstObject* signedData, const Blob* token);
// Signs with the current UTC time as the signing time.
int32_t SignAndEncodeSignedData(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                                OstObject* privateKey, OstObject* signerCert, Blob* out);
// The same signature step, but the output comes from EncodeBare and has to be read back with
// DecodeBareSignedData.
int32_t SignAndEncodeBareSignedData(PkiEngine* e, OstrelInterface* formats,
                                    OstObject* signedData, OstObject* privateKey,
                                    OstObject* signerCert, Blob* out);
// Both functions above end here. The signing time is required, and a bare of anything but 0
// chooses the bare encoding.
int32_t SignAndEncodeAt(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                        OstObject* privateKey, OstObject* signerCert,
                        const SystemTime* signingTime, int32_t bare, Blob* out);
// On success info->signedData belongs to the caller. On failure info is all zero, so there is
// nothing to release.
int32_t DecodeSignedMessage(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                            PkiSignedMessageInfo* info);
int32_t DecodeBareSignedData(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                             PkiSignedMessageInfo* info);
// Checks against the current time and gives only yes or no; use VerifySignerAt where the reason
// for a refusal matters.
int32_t VerifySignerSignature(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                              const Blob* content, OstObject* signerCert);
// Returns 1 only together with the verdict PKI_CMS_VALID.
int32_t VerifySignerAt(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                       const Blob* content, OstObject* signerCert, const SystemTime* now,
                       int32_t* verdict);
// The buffer must have room for VD_ENGINE_TEXT_SIZE characters, as its size is not passed.
int32_t GetSignedContentType(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                             char* oid);
int32_t GetSignerCount(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                       int32_t* count);
// The index counts from 0. Here info->signedData stays nullptr, because the caller already holds
// the object.
int32_t GetSignerInfo(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                      int32_t index, PkiSignedMessageInfo* info);
int32_t GetSignerCertificate(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                             int32_t index, OstObject** certOut);
int32_t GetSignedContent(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                         Blob* out);
// Finds the signer by issuer and serial number. A signer without a token also gives 1, with out
// left empty, so the result alone doesn't show that there is a token.
int32_t GetSignerTimeStampToken(PkiEngine* e, OstrelInterface* formats, const char* signerIssuer,
                                const uint8_t signerSerial[20], OstObject* signedData,
                                Blob* out);

// Enveloped data (EngineEnvelopedData.cpp).
int32_t CreateEnvelopedData(PkiEngine* e, OstrelInterface* formats, const Blob* content,
                            int32_t innerSigned, OstObject* privateKey, OstObject* senderCert,
                            OstObject** envelopedOut);
int32_t CreateEnvelopedDataOfType(PkiEngine* e, OstrelInterface* formats,
                                  const char* contentType, const Blob* content,
                                  OstObject* privateKey, OstObject* senderCert,
                                  OstObject** envelopedOut);
int32_t AddRecipient(PkiEngine* e, OstrelInterface* formats, OstObject* enveloped,
                     OstObject* recipientCert);
int32_t EncodeEnvelopedData(PkiEngine* e, OstrelInterface* formats, OstObject* enveloped,
                            Blob* out);
int32_t DecodeEnvelopedData(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                            OstObject** envelopedOut);
int32_t GetOriginatorForRecipient(PkiEngine* e, OstrelInterface* formats, OstObject* enveloped,
                                  OstObject* ownCert, char* originatorIssuer,
                                  uint8_t originatorSerial[20]);
int32_t DecryptEnvelopedData(PkiEngine* e, OstrelInterface* formats, OstObject* enveloped,
                             OstObject* privateKey, OstObject* ownCert, OstObject* senderCert,
                             Blob* content, int32_t* innerSigned);
int32_t GetRecipientInfo(PkiEngine* e, OstrelInterface* formats, OstObject* enveloped,
                         int32_t index, PkiRecipientInfo* info);

} // namespace veldan::engine

// The engine's CA-service message and DVCS operations (include/VdEngineCaService.h) as C++
// functions for the table, and what their two files share.
#pragma once

#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngineCaService.h"

#include <string>

namespace veldan::engine {

// Puts the typed operations into their untyped slots.
void installCaServiceOperations(PkiEngineOps& ops);

// A new SignedData ContentInfo of the content, signed by signer as signerCert (named by
// issuer and serial, signing time now): into out as DER, or as the bare object.
bool signContent(OstrelInterface* formats, const char* contentType, const Blob& content,
                 OstSigner* signer, OstObject* signerCert, Blob* out);
// Copies text with its NUL into out of size bytes; false (out left alone) when it does not
// fit. NULL out is skipped.
bool putWhole(const std::string& text, char* out, size_t size);
// The issuer text and serial of the only signer of a SignedData.
bool onlySigner(OstrelInterface* formats, OstObject* signedData, std::string& issuer,
                uint8_t serial[20]);

// The enveloped message (EngineCaEnvelope.cpp).
// The private key behind the engine's own signer (KeySigner); nullptr for any other
// signer, which can sign but lends no key to a key agreement.
OstObject* agreementKeyOf(OstSigner* signer);
// The signed message (its ContentInfo) enveloped from the sender's key and certificate for
// the server's certificate, as the enveloped ContentInfo's DER.
bool envelopeSigned(PkiEngine* e, OstrelInterface* formats, const Blob& signedInfo,
                    OstObject* senderKey, OstObject* senderCert, OstObject* serverCert,
                    Blob* out);
// The issuer text and serial of the only recipient of an enveloped data (named by issuer
// and serial).
bool onlyRecipient(OstrelInterface* formats, OstObject* enveloped, std::string& issuer,
                   uint8_t serial[20]);
// Decrypts an enveloped message for ownCert with its key (the sender's certificate must be
// the originator named) into a SignedData object (interface 4136); false unless the
// content was signed data.
bool openEnveloped(PkiEngine* e, OstrelInterface* formats, OstObject* enveloped,
                   OstObject* decryptKey, OstObject* ownCert, OstObject* senderCert,
                   OstObject** signedData);

// CA-service messages (EngineCaMessages.cpp)
int32_t CreateCaMessage(PkiEngine* e, OstrelInterface* formats, uint32_t code, uint32_t word,
                        const Blob* payload, int32_t mode, OstSigner* signer,
                        OstObject* senderCert, OstObject* serverCert, Blob* out);
int32_t OpenCaMessage(PkiEngine* e, OstrelInterface* formats, const Blob* der, char* partyName,
                      uint8_t partySerial[20], int32_t* mode, OstObject** messageOut);
int32_t ReadCaMessage(PkiEngine* e, OstrelInterface* formats, OstObject* message,
                      OstObject* decryptKey, OstObject* ownCert, OstObject* senderCert,
                      uint32_t* code, uint32_t* word, Blob* payload);
void CaResponseText(PkiEngine* e, uint32_t type, uint32_t kind, char* out);

// DVCS (EngineDvcs.cpp)
int32_t CreateDvcsRequest(PkiEngine* e, OstrelInterface* formats,
                          const OstDvcsRequestInformation* information, const OstDvcsData* data,
                          OstSigner* signer, OstObject* signerCert, Blob* out);
int32_t GetSignerName(PkiEngine* e, OstrelInterface* formats, OstObject* signedData, char* name,
                      uint8_t serial[20]);
int32_t OpenDvcsRequest(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                        OstDvcsRequestInformation* information, OstDvcsData* data,
                        OstObject** requestOut);
int32_t CreateDvcsResponse(PkiEngine* e, OstrelInterface* formats, const OstDvcsStatus* status,
                           const OstGeneralName* transactionIdentifier, OstSigner* signer,
                           OstObject* signerCert, Blob* out);
int32_t BuildDvcsResponse(PkiEngine* e, OstrelInterface* formats, OstObject* request,
                          const OstMessageImprint* imprint, const uint8_t serial[20],
                          const SystemTime* responseTime, int32_t status, int32_t failInfo,
                          OstObject** responseOut);
int32_t SetDvcsResponseValue(PkiEngine* e, void* reserved, OstObject* response,
                             const char* policy, const Blob* certificate);
int32_t SignDvcsResponse(PkiEngine* e, OstrelInterface* formats, OstObject* response,
                         OstSigner* signer, OstObject* signerCert, Blob* out);
int32_t GetDvcsResponseError(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                             int32_t* present, OstDvcsStatus* status,
                             OstGeneralName* transactionIdentifier);
int32_t ReadDvcsResponse(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                         OstDvcsRequestInformation* information, OstMessageImprint* imprint,
                         uint8_t serial[20], SystemTime* responseTime, OstDvcsStatus* status,
                         OstObject** responseOut);
int32_t SetDvcsRequestValue(PkiEngine* e, void* reserved, OstObject* request,
                            const OstGeneralName* transactionIdentifier,
                            const OstDvcsRequestInformation* information, const OstDvcsData* data);

} // namespace veldan::engine

// The engine's key, request and issuing operations (VdEngineKeys.h) as C++ functions for
// the table, and the signer over a private key object that Veldan and the tools hand to
// the issuing operations.
#pragma once

#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngineKeys.h"

#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace veldan::engine {

// Puts the typed operations into their untyped slots.
void installKeyOperations(PkiEngineOps& ops);

// The provider's curve block for a curve of the factory (named curves from its store);
// false when the provider refuses the curve.
bool providerCurve(VdCryptoProvider* provider, const OstCurve& curve, VdCurveParameters& out);
// GOST 34.311 of data with the curve's S-box (the default one without dke).
bool hashFor(VdCryptoProvider* provider, const OstCurve& curve, const uint8_t* data,
             size_t length, uint8_t hash[32]);
// The identifier of a public key as the national CAs write it: GOST 34.311 (default S-box)
// of the whole subjectPublicKey BIT STRING value, that is of the OCTET STRING 04 len
// followed by the compressed key, not of the key bytes alone.
bool keyIdOf(VdCryptoProvider* provider, const uint8_t* key, int32_t length, uint8_t id[32]);

// Signs with the signature key of a private key object through the provider (software,
// the provider's generator must be seeded). A key part whose private bytes are all zero
// signs by the provider's key device.
struct KeySigner : OstSigner {
    KeySigner(VdCryptoProvider* provider, OstObject* privateKey);
    VdCryptoProvider* provider;
    OstObject* privateKey; // not owned
};

int32_t CreateKeyContainer(PkiEngine* e, OstrelInterface* formats, VdCryptoProvider* provider,
                           const PkiKeyMaterial* keys, const char* password, int32_t iterations,
                           Blob* out);
int32_t OpenKeyContainer(PkiEngine* e, OstrelInterface* formats, const Blob* container,
                         const char* password, OstObject** privateKeyOut);
int32_t ProtectKeyContainer(PkiEngine* e, OstrelInterface* formats, OstObject* privateKey,
                            const char* password, Blob* out);
int32_t GetPrivateKeyIds(PkiEngine* e, OstObject* privateKey, int32_t* first, int32_t* second,
                         uint8_t signatureKeyId[32], uint8_t agreementKeyId[32]);
int32_t CertificateMatchesPrivateKey(PkiEngine* e, VdCryptoProvider* provider, OstObject* cert,
                                     OstObject* privateKey);

int32_t CreateKeyRequest(PkiEngine* e, OstrelInterface* formats, OstObject* privateKey,
                         OstSigner* signer, Blob* out);
int32_t CreateCertificateRequest(PkiEngine* e, OstrelInterface* formats, OstObject* caCert,
                                 OstSigner* signer, const char* subjectName,
                                 const Blob* keyRequest, int32_t certificateSigning,
                                 int32_t keyAgreement, int32_t keyEncipherment,
                                 int32_t nonRepudiation, const char* extKeyUsage1,
                                 const char* extKeyUsage2, const char* edrpouCode,
                                 const char* drfoCode, const char* nbuId, const char* spfmCode,
                                 const uint8_t* value1, int32_t value1Length,
                                 const uint8_t* value2, int32_t value2Length, int32_t type,
                                 int32_t subtype, const char* urlList, Blob* out);
int32_t GetKeyReference(PkiEngine* e, OstObject* cert, OstObject* request, uint32_t w1,
                        uint32_t w2, uint32_t w3, uint8_t record[20]);
int32_t GetKeyIdPrefix(PkiEngine* e, OstObject* cert, OstObject* request, uint8_t out[8]);
int32_t DecodeRequest(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                      OstObject** requestOut);
int32_t VerifyRequest(PkiEngine* e, OstrelInterface* formats, OstObject* request);
int32_t GetRequestInfo(PkiEngine* e, OstrelInterface* formats, OstObject* request,
                       char* subjectName, int32_t* certificateSigning, int32_t* keyAgreement,
                       int32_t* keyEncipherment, int32_t* nonRepudiation, char* extKeyUsage1,
                       char* extKeyUsage2, char* edrpouCode, char* drfoCode, char* nbuId,
                       char* spfmCode, uint8_t signatureKeyId[32], uint8_t agreementKeyId[32],
                       uint8_t* value1, int32_t* value1Length, int32_t* value1Present,
                       uint8_t* value2, int32_t* value2Length, int32_t* value2Present,
                       char* crlPoints, char* caName, uint8_t caSerial[20]);
int32_t GetRequestSubjectType(PkiEngine* e, void* reserved, OstObject* request, int32_t* type,
                              int32_t* subtype);
int32_t GetRequestPublicKeys(PkiEngine* e, OstObject* request, uint8_t* signatureKey,
                             int32_t* signatureKeyBits, uint8_t* agreementKey,
                             int32_t* agreementKeyBits);
int32_t CertificateMatchesRequest(PkiEngine* e, OstObject* cert, OstObject* request);
int32_t IssueCertificate(PkiEngine* e, OstrelInterface* formats, OstObject* request,
                         OstObject* caCert, OstSigner* signer, const PkiIssueOptions* options,
                         Blob* out);
int32_t IssueCertificateFromRequest(PkiEngine* e, OstrelInterface* formats,
                                    const Blob* requestDer, OstObject* caCert,
                                    OstSigner* signer, const PkiIssueOptions* options,
                                    Blob* out);

int32_t SetProviderParameters(PkiEngine* e, VdCryptoProvider* provider, void* reserved,
                              OstObject* keyObject);
int32_t ReissueCertificate(PkiEngine* e, OstrelInterface* formats, const Blob* certDer,
                           OstObject* caCert, OstSigner* signer, const PkiIssueOptions* options,
                           Blob* out);
int32_t GetKeyParameters(PkiEngine* e, OstObject* cert, OstCurve* signatureCurve,
                         OstCurve* agreementCurve, int32_t* agreementPresent);
int32_t CertificateMatchesRequestFields(PkiEngine* e, OstrelInterface* formats,
                                        OstObject* request, OstObject* cert);
int32_t EncodePair(PkiEngine* e, OstrelInterface* formats, OstObject* a, OstObject* b,
                   Blob* aOut, Blob* bOut);
int32_t DecodeKeyAndCertificate(PkiEngine* e, OstrelInterface* formats, const Blob* keyDer,
                                const Blob* certDer, OstObject** keyOut, OstObject** certOut);
int32_t RequestFromCertificate(PkiEngine* e, OstrelInterface* formats, const Blob* certDer,
                               OstSigner* signer, Blob* out);

int32_t CreateStatusChangeRequest(PkiEngine* e, OstrelInterface* formats, OstObject* caCert,
                                  const char* caName, const char* subjectName, int32_t status,
                                  int32_t reason, const char* text, OstSigner* signer, Blob* out);
int32_t DecodeStatusChangeRequest(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                                  OstObject** out);
int32_t GetStatusChangeRequestInfo(PkiEngine* e, OstrelInterface* formats, OstObject* request,
                                   char* caName, char* subjectName, int32_t* status,
                                   int32_t* reason, char* text);

int32_t CreateCertificateRequestEx(PkiEngine* e, OstrelInterface* formats, OstObject* caCert,
                                   OstSigner* signer, const char* subjectName,
                                   const Blob* keyRequest, const PkiRequestExOptions* options,
                                   Blob* out);

// Helpers shared by the files of this group.
// Issues a certificate of the subject fields (changed on the way by the options).
int32_t issueWith(OstrelInterface* formats, OstRequestFields* subject, OstObject* caCert,
                  OstSigner* signer, const PkiIssueOptions* options, Blob* out);
// A certificate's subject fields in the request form (no CA reference, subject type or
// values); nullptr on failure.
std::unique_ptr<OstRequestFields> certificateFields(OstObject* cert);
using KeyObjectRef = ObjectRef;
const OstRequestOps* requestOps(OstObject* object);
const OstPrivateKeyOps* privateKeyOps(OstObject* object);
// The request's fields (a heap record: it is large); nullptr on failure.
std::unique_ptr<OstRequestFields> requestFields(OstObject* request);
// The certificate-type byte of an owner kind.
int32_t certificateTypeOf(int32_t type, int32_t subtype, bool isCa);
// The subject-type OID text of an owner kind, and back (false: not in the table).
std::string subjectTypeOid(int32_t type, int32_t subtype);
bool subjectTypeOf(const char* oid, int32_t& type, int32_t& subtype);

} // namespace veldan::engine

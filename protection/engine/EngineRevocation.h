// The engine's CRL, revocation and OCSP operations (include/VdEngineRevocation.h) as C++
// functions for the table, and the helpers their files share.
#pragma once

#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngineRevocation.h"

namespace veldan::engine {

// Puts the typed operations into their untyped slots.
void installRevocationOperations(PkiEngineOps& ops);

inline const OstCrlOps* crlOps(OstObject* object) {
    return interfaceOps<OstCrlOps>(object, OST_IID_CRL);
}
inline const OstOcspRequestOps* ocspRequestOps(OstObject* object) {
    return interfaceOps<OstOcspRequestOps>(object, OST_IID_OCSP_REQUEST);
}
inline const OstOcspResponseOps* ocspResponseOps(OstObject* object) {
    return interfaceOps<OstOcspResponseOps>(object, OST_IID_OCSP_RESPONSE);
}
// The public key of a certificate with its parameters object (a reference of its own);
// false when it cannot be read.
bool publicKeyOf(OstObject* cert, uint8_t key[OST_KEY_SIZE], int32_t& length, ObjectRef& parameters);

// 1 when the signed object's VerifySignature slot (of its table Ops) accepts the
// certificate's key; 0 otherwise, also for an object without that table.
template <class Ops> int32_t verifyWithKeyOf(const Ops* ops, OstObject* signedObject, OstObject* cert) {
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        uint8_t key[OST_KEY_SIZE];
        int32_t length = 0;
        ObjectRef parameters;
        return publicKeyOf(cert, key, length, parameters) &&
                       ops->VerifySignature(signedObject, key, length, parameters.object) == 0
                   ? 1
                   : 0;
    });
}

// A new object of the class decoded from der into *out (NULL first; 0 on any failure).
int32_t decodeObject(OstrelInterface* formats, int32_t classId, int32_t iid, const Blob* der,
                     OstObject** out);

// CRLs (EngineCrl.cpp)
int32_t CreateCrl(PkiEngine* e, OstrelInterface* formats, const SystemTime* thisUpdate,
                  const SystemTime* nextUpdate, const uint8_t number[20], OstObject** crlOut);
int32_t AddCrlEntry(PkiEngine* e, OstrelInterface* formats, OstObject* crl,
                    const uint8_t serial[20], const SystemTime* revocationTime, int32_t reason,
                    const SystemTime* invalidityDate);
int32_t FinishCrl(PkiEngine* e, void* reserved, OstObject* crl, Blob* der);
int32_t SignCrl(PkiEngine* e, OstrelInterface* formats, const Blob* crlDer, OstSigner* signer,
                OstObject* caCert, Blob* out);
int32_t DecodeCrl(PkiEngine* e, OstrelInterface* formats, const Blob* der, OstObject** crlOut);
int32_t VerifyCrl(PkiEngine* e, OstrelInterface* formats, OstObject* crl, OstObject* issuerCert);
int32_t GetCrlInfo(PkiEngine* e, OstrelInterface* formats, OstObject* crl, char* issuerName,
                   SystemTime* thisUpdate, SystemTime* nextUpdate, uint8_t authorityKeyId[32],
                   uint8_t number[20], int32_t* flags);
int32_t GetCrlEntry(PkiEngine* e, OstrelInterface* formats, OstObject* crl, int32_t index,
                    uint8_t serial[20], SystemTime* revocationTime, int32_t* reason,
                    SystemTime* invalidityDate, int32_t* flags);
int32_t NumberToSerial(PkiEngine* e, uint32_t number, uint8_t serial[20]);
int32_t CrlFileName(PkiEngine* e, OstrelInterface* formats, const Blob* der, int32_t full,
                    char* name);

// Texts and numbering (EngineRevocationTexts.cpp)
void RevocationTexts(PkiEngine* e, int32_t type, int32_t kind, char* status, char* reason);
void RevocationReasonText(PkiEngine* e, int32_t reasonCode, char* text);
int32_t ReasonToStatus(PkiEngine* e, int32_t reasonCode, int32_t* type, int32_t* kind);
// The X.509 reason code of a revocation (type, kind); -1 when it means not revoked.
int32_t StatusToReason(int32_t type, int32_t kind);

// OCSP (EngineOcsp.cpp)
int32_t CreateOcspRequest(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                          const char* issuerName, const uint8_t serial[20],
                          const uint8_t issuerKeyId[32], Blob* out, const SystemTime* time);
int32_t DecodeOcspRequest(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                          OstObject** requestOut);
int32_t GetOcspRequestInfo(PkiEngine* e, void* reserved, OstObject* request,
                           uint8_t issuerNameHash[32], uint8_t issuerKeyHash[32],
                           uint8_t serial[20], int32_t* timePresent, SystemTime* time);
int32_t CreateOcspResponse(PkiEngine* e, OstrelInterface* formats, OstObject* responderCert,
                           OstSigner* signer, const Blob* certificate, OstObject* request,
                           int32_t revoked, int32_t type, int32_t kind,
                           const SystemTime* revocationTime, Blob* out, const SystemTime* time,
                           const SystemTime* nextUpdate);
int32_t DecodeOcspResponse(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                           OstObject** responseOut);
int32_t VerifyOcspResponse(PkiEngine* e, OstrelInterface* formats, OstObject* responderCert,
                           OstObject* response);
int32_t GetOcspResponderId(PkiEngine* e, OstrelInterface* formats, OstObject* response,
                           char* responderName, uint8_t responderKeyId[32]);
int32_t GetOcspCertStatus(PkiEngine* e, OstrelInterface* formats, OstObject* response,
                          Blob* certificate, int32_t* responseStatus, int32_t* certStatus,
                          SystemTime* revocationTime, int32_t* revocationType,
                          int32_t* revocationKind, int32_t* nextUpdatePresent,
                          SystemTime* nextUpdate);

} // namespace veldan::engine

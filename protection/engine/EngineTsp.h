// The engine's time-stamp and SignedData operations (include/VdEngineTsp.h) as C++
// functions for the table, and the checks that decide whether a time-stamp token is to be
// believed for a request.
#pragma once

#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngineTsp.h"

#include <string>

namespace veldan::engine {

// Puts the typed operations into their untyped slots.
void installTspOperations(PkiEngineOps& ops);

inline const OstSignedDataOps* signedDataOps(OstObject* object) {
    return interfaceOps<OstSignedDataOps>(object, OST_IID_SIGNED_DATA);
}
inline const OstTspRequestOps* tspRequestOps(OstObject* object) {
    return interfaceOps<OstTspRequestOps>(object, OST_IID_TSP_REQUEST);
}
inline const OstTspResponseOps* tspResponseOps(OstObject* object) {
    return interfaceOps<OstTspResponseOps>(object, OST_IID_TSP_RESPONSE);
}

// The index of the signer named by the issuer text and serial; -1 when there is none.
int32_t signerIndexOf(OstrelInterface* formats, OstObject* signedData, const std::string& issuer,
                      const uint8_t serial[20]);
// The TSTInfo a SignedData encapsulates; false when its content is none.
bool tstInfoOf(OstrelInterface* formats, OstObject* signedData, OstTstInfoFields& out);

enum class TspVerdict {
    accepted,
    malformed,        // a request or token that cannot be read, or no TSTInfo in it
    imprintMismatch,  // the token stamps another hash, or by another algorithm
    nonceMismatch,    // the token answers another request (or none)
};

// Whether the token (a SignedData object) answers the request (a TSP request object): its
// TSTInfo repeats the request's message imprint and nonce byte for byte.
TspVerdict tokenAnswers(OstrelInterface* formats, OstObject* request, OstObject* token);

// Whether the certificate is the token's signer: the token has exactly one signer, named
// by the certificate's issuer and serial, and its signing-certificate attribute (required)
// names this certificate.
bool tokenSignedBy(OstrelInterface* formats, OstObject* token, OstObject* cert);

// Time stamps (EngineTsp.cpp)
int32_t CreateTspRequest(PkiEngine* e, OstrelInterface* formats, const Blob* imprint, Blob* out,
                         OstSigner* signer, OstObject* signerCert);
int32_t DecodeTspRequest(PkiEngine* e, OstrelInterface* formats, const Blob* der, int32_t value,
                         OstObject** requestOut);
int32_t GetTspRequestName(PkiEngine* e, OstrelInterface* formats, OstObject* request, char* name,
                          int32_t value);
int32_t VerifyTspRequest(PkiEngine* e, OstrelInterface* formats, OstObject* request,
                         OstObject* cert);
int32_t CreateTspResponse(PkiEngine* e, OstrelInterface* formats, const Blob* requestDer,
                          int32_t status, int32_t failInfo, const uint8_t serial[20],
                          const SystemTime* time, OstSigner* signer, OstObject* signerCert,
                          Blob* out);
int32_t DecodeTspResponse(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                          OstObject** responseOut);
int32_t CheckTspResponse(PkiEngine* e, OstrelInterface* formats, OstObject* response,
                         const uint8_t* imprint, int32_t imprintLength, Blob* token);
void TspPolicyText(PkiEngine* e, const char* oid, char* text);
int32_t GetTstInfo(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                   char* signerIssuer, uint8_t signerSerial[20], uint8_t* imprintHash,
                   char* policy, uint8_t serial[20], SystemTime* generationTime);

// SignedData helpers (EngineSignedData.cpp)
int32_t DecodeSignedData(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                         OstObject** signedDataOut);
int32_t VerifySignedObject(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                           OstObject* signedObject);
int32_t CreateSignedDataObject(PkiEngine* e, OstrelInterface* formats, OstObject** signedDataOut);
int32_t AddCertificateToSignedData(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                                   const Blob* certDer);
int32_t WrapSignedData(PkiEngine* e, OstrelInterface* formats, OstObject* signedData, Blob* out);
int32_t GetSignedDataCertificate(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                                 int32_t index, OstObject** certOut);

} // namespace veldan::engine

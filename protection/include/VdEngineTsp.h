/*
 * The engine's operations on time stamps and the SignedData helpers (slots 78-82, 84-94 and
 * their twins 123, 125, 131, 133 of VdEngine.h). Their slots are kept as untyped entries in
 * the table; the functions below give each its type:
 *
 *     PkiOps_DecodeSignedData(engine)(engine, formats, &der, &signedData);
 *
 * Conventions as in VdEngine.h: 1 = success, 0 = failure; times UTC; serials 20 bytes
 * big-endian right-aligned; texts Windows-1251 (names VD_ENGINE_NAME_SIZE, OID texts
 * VD_ENGINE_TEXT_SIZE). Blobs made here are freed with PkiEngine::FreeBlob; an object output
 * is NULL on failure.
 *
 * Time-stamp requests carry a GOST 34.311 imprint and always a fresh nonce; a token is to
 * be believed only when its TSTInfo repeats that imprint and nonce (veldan::engine::
 * tokenAnswers) and its one signer is the time-stamp server's certificate, named by its
 * issuer and serial and by the token's signing-certificate attribute.
 */
#ifndef VD_ENGINE_TSP_H
#define VD_ENGINE_TSP_H

#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DecodeTspRequest checks: the request must be signed, must carry a nonce. */
#define VD_TSP_REQUEST_SIGNED 0x01
#define VD_TSP_REQUEST_NONCE 0x02

/* 78: a request for the imprint (the GOST 34.311 hash of the data, 32 bytes), signed by
 * signer and naming signerCert by issuer and serial when both are given. */
typedef int32_t (*PkiCreateTspRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                         const Blob* imprint, Blob* out, OstSigner* signer,
                                         OstObject* signerCert);
/* 79: value: the VD_TSP_REQUEST_* checks the request must pass. requestOut may be NULL. */
typedef int32_t (*PkiDecodeTspRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                         const Blob* der, int32_t value,
                                         OstObject** requestOut);
/* 80: the issuer name of the certificate a signed request names (the request's name
 * element); 0 for an unsigned request. value: the size of name (0: VD_ENGINE_NAME_SIZE). */
typedef int32_t (*PkiGetTspRequestNameFn)(PkiEngine* e, OstrelInterface* formats,
                                          OstObject* request, char* name, int32_t value);
/* 81: 1 when the request names the certificate and its signature checks with its key. */
typedef int32_t (*PkiVerifyTspRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                         OstObject* request, OstObject* cert);
/* 82 (server side): the answer to requestDer. status 0 or 1 grants a token: a TSTInfo of
 * the policy VendorArc.1.1.6.1, the request's imprint and nonce, serial and time, naming
 * the server; signed by signer as signerCert, which the token carries. Any other status
 * gives a response of that status and failInfo (PKIFailureInfo bits) without a token. */
typedef int32_t (*PkiCreateTspResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                          const Blob* requestDer, int32_t status,
                                          int32_t failInfo, const uint8_t serial[20],
                                          const SystemTime* time, OstSigner* signer,
                                          OstObject* signerCert, Blob* out);
typedef int32_t (*PkiDecodeTspResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                          const Blob* der, OstObject** responseOut);
/* 85: with an imprint, the response must grant a token for it. token (may be NULL): the
 * token of a granted response, or an empty Blob when there is none. */
typedef int32_t (*PkiCheckTspResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                         OstObject* response, const uint8_t* imprint,
                                         int32_t imprintLength, Blob* token);
/* 86 = 93 = 123 = 131: a ContentInfo of type signed data. */
typedef int32_t (*PkiDecodeSignedDataFn)(PkiEngine* e, OstrelInterface* formats,
                                         const Blob* der, OstObject** signedDataOut);
/* 87 = 125 = 133: the signer named by the certificate's issuer and serial checks with its
 * key (the content encapsulated). */
typedef int32_t (*PkiVerifySignedObjectFn)(PkiEngine* e, OstrelInterface* formats,
                                           OstObject* cert, OstObject* signedObject);
/* 88: text holds VD_ENGINE_TEXT_SIZE. */
typedef void (*PkiTspPolicyTextFn)(PkiEngine* e, const char* oid, char* text);
/* 89: each part only when its outputs are given: the one signer's issuer and serial (both
 * needed), then the TSTInfo's imprint hash (32 bytes), policy, serial and time. */
typedef int32_t (*PkiGetTstInfoFn)(PkiEngine* e, OstrelInterface* formats,
                                   OstObject* signedData, char* signerIssuer,
                                   uint8_t signerSerial[20], uint8_t* imprintHash, char* policy,
                                   uint8_t serial[20], SystemTime* generationTime);
typedef int32_t (*PkiCreateSignedDataObjectFn)(PkiEngine* e, OstrelInterface* formats,
                                               OstObject** signedDataOut);
typedef int32_t (*PkiAddCertificateToSignedDataFn)(PkiEngine* e, OstrelInterface* formats,
                                                   OstObject* signedData, const Blob* certDer);
/* 92: the encapsulated content type becomes id-data; the ContentInfo's DER. */
typedef int32_t (*PkiWrapSignedDataFn)(PkiEngine* e, OstrelInterface* formats,
                                       OstObject* signedData, Blob* out);
typedef int32_t (*PkiGetSignedDataCertificateFn)(PkiEngine* e, OstrelInterface* formats,
                                                 OstObject* signedData, int32_t index,
                                                 OstObject** certOut);

/* (through void (*)(void): some slots return nothing) */
#define VD_ENGINE_TSP_TYPED(name, n)                                                          \
    static inline Pki##name##Fn PkiOps_##name(const PkiEngine* e) {                          \
        return (Pki##name##Fn)(void (*)(void))(((PkiUnbuiltOp const*)(e)->Ops)[n]);          \
    }
VD_ENGINE_TSP_TYPED(CreateTspRequest, 78)
VD_ENGINE_TSP_TYPED(DecodeTspRequest, 79)
VD_ENGINE_TSP_TYPED(GetTspRequestName, 80)
VD_ENGINE_TSP_TYPED(VerifyTspRequest, 81)
VD_ENGINE_TSP_TYPED(CreateTspResponse, 82)
VD_ENGINE_TSP_TYPED(DecodeTspResponse, 84)
VD_ENGINE_TSP_TYPED(CheckTspResponse, 85)
VD_ENGINE_TSP_TYPED(DecodeSignedData, 86)
VD_ENGINE_TSP_TYPED(VerifySignedObject, 87)
VD_ENGINE_TSP_TYPED(TspPolicyText, 88)
VD_ENGINE_TSP_TYPED(GetTstInfo, 89)
VD_ENGINE_TSP_TYPED(CreateSignedDataObject, 90)
VD_ENGINE_TSP_TYPED(AddCertificateToSignedData, 91)
VD_ENGINE_TSP_TYPED(WrapSignedData, 92)
VD_ENGINE_TSP_TYPED(GetSignedDataCertificate, 94)
#undef VD_ENGINE_TSP_TYPED

#ifdef __cplusplus
}
#endif

#endif /* VD_ENGINE_TSP_H */

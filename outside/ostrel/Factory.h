// The parts of Ostrel that know the classes: object creation by id, the crypto provider
// that was handed in, hashing and signature checks through it, public-key objects.
#pragma once

#include "outside/ostrel/ObjectBase.h"

#include <openssl/x509.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ostrel {

// Start and end of a user (OstInitialize, OstFinalize), and the one interface.
void initialize();
void finalize();
OstrelInterface* theInterface();

// A new object of the class and interface, or nullptr when this build does not make it.
Object* createObject(int32_t classId, int32_t iid);
// The same for private keys, key containers, requests and certificates being built
// (KeyObjects.cpp).
Object* createKeyObject(int32_t classId, int32_t iid);

// The provider given by SetCryptoProvider (nullptr: none).
VdCryptoProvider* provider();

// GOST 34.311 of the bytes through the provider.
int32_t hashBytes(const uint8_t* data, size_t length, uint8_t hash[OST_HASH_SIZE]);

// Checks a DSTU 4145 signature in its little-endian octet form (r || s) over the hash of
// the signed bytes with the public key (compressed, little-endian) of that domain.
int32_t verifyDstu(const OstCurve& curve, const uint8_t* key, int32_t keyLength,
                   std::span<const uint8_t> signedBytes, const std::vector<uint8_t>& signature);

// Checks the DSTU 4145 signature of a signed structure (certificate, CRL, OCSP response):
// its algorithm identifier, its signature BIT STRING (an OCTET STRING of r || s inside;
// the halves reversed for the big-endian algorithm) and its signed bytes as decoded.
class KeyParameters;
int32_t verifySigned(const X509_ALGOR* algorithm, const ASN1_BIT_STRING* signature,
                     std::span<const uint8_t> signedBytes, const uint8_t* key, int32_t keyLength,
                     const KeyParameters& parameters);

// Checks a DSTU 4145 signature given as its octets r || s, as CMS signer infos carry them,
// under the algorithm's OID (the halves reversed for the big-endian algorithm).
int32_t verifySignatureOctets(const std::string& algorithmOid, std::vector<uint8_t> signature,
                              std::span<const uint8_t> signedBytes, const uint8_t* key,
                              int32_t keyLength, const KeyParameters& parameters);

// ifacePublicKey's body.
int32_t makePublicKey(const uint8_t* key, int32_t length, OstObject* parameters,
                      OstObject** out);

} // namespace ostrel

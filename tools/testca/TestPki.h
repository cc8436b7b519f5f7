// The test PKI: an engine over the build's own libraries (crypto provider over Morlack and
// Tessaly, Ostrel.so) made reproducible by a random source and a key device that draw
// from the seed, and the making of every certificate, request and key container of the
// test PKI from it. Used by the testca program and by the tests that need a PKI.
#pragma once

#include "protection/include/CryptoProvider.h"
#include "protection/engine/EngineKeys.h"

#include "platform/DynamicLibrary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testca {

using Bytes = std::vector<uint8_t>;

// The randomness of one run: GOST 34.311 in counter mode over the seed and a label.
class SeedStream {
public:
    SeedStream(VdCryptoProvider* provider, uint64_t seed) : provider_(provider), seed_(seed) {}
    // length bytes for the label; the same label and seed always give the same bytes, and
    // each call with one label continues where the last one ended.
    void draw(const std::string& label, uint8_t* out, size_t length);

private:
    VdCryptoProvider* provider_;
    uint64_t seed_;
    std::map<std::string, uint64_t> counters_;
};

// A DSTU 4145 key pair of the m = 257 named curve.
struct KeyPair {
    OstCurve curve{};
    uint8_t privateKey[OST_KEY_SIZE] = {};
    uint8_t publicKey[OST_KEY_SIZE] = {};
    ~KeyPair();
};

// The provider, Ostrel and an engine, with the seeded source and device attached.
class Environment {
public:
    Environment();
    ~Environment();
    // Loads Morlack.so, Tessaly.so and Ostrel.so from binFolder; the error text on failure.
    bool open(const std::string& binFolder, uint64_t seed, std::string& error);

    PkiEngine* engine() const { return engine_.get(); }
    OstrelInterface* formats() const { return formats_; }
    VdCryptoProvider* provider() { return &provider_; }

    // A new key pair through the provider's key generation slot (the device draws it).
    void generateKey(const std::string& label, KeyPair& key);
    // Signs DER with the key through the provider's signing slot (the device signs with a
    // nonce drawn from the key and the hash, so equal input gives equal signatures).
    OstSigner* signer(const KeyPair& key);

    // Bytes of the seed for the label (serial numbers and the like).
    void draw(const std::string& label, uint8_t* out, size_t length) {
        stream_->draw(label, out, length);
    }

    struct Device;    // VdKeyDevice of the seed
    struct Source;    // VdRandomSource of the seed
    struct KeySigner; // OstSigner through the provider and the device

private:
    CryptoProvider provider_;
    platform::DynamicLibrary ostrel_;
    OstrelInterface* formats_ = nullptr;
    std::unique_ptr<PkiEngine> engine_;
    std::unique_ptr<SeedStream> stream_;
    std::unique_ptr<Device> device_;
    std::unique_ptr<Source> source_;
    std::vector<std::unique_ptr<KeySigner>> signers_;
};

// One made certificate with its key and container.
struct Entity {
    std::string name;       // file stem
    std::string password;   // of name.key
    Bytes certificate;      // name.cer
    Bytes request;          // name.req (empty for the root)
    Bytes container;        // name.key
    std::unique_ptr<KeyPair> signatureKey;
    std::unique_ptr<KeyPair> agreementKey; // null without one
    std::string issuer;     // entity name of the issuer
};

// What a run of the PKI depends on besides the seed.
struct PkiSettings {
    // The PKI's present (UTC): the short-lived certificates and the CRLs and OCSP
    // responses are dated from it. The program takes today unless told otherwise.
    SystemTime now{2026, 6, 0, 1, 0, 0, 0, 0};
    // Where the CRLs are published: an issued certificate names BASE/<issuer>-full.crl.
    std::string crlUrl = "http://127.0.0.1:8080/crl";
};

// The CRL address of a CA's full CRL under the settings.
std::string crlAddress(const PkiSettings& settings, const std::string& ca);

// Makes the whole PKI; throws std::runtime_error with a text on failure.
std::vector<Entity> makePki(Environment& environment, const PkiSettings& settings = {});
// Writes the entities (name.cer, name.req, name.key) and passwords.txt, index.txt into
// folder; false with the error text on failure.
bool writePki(const std::vector<Entity>& entities, const std::string& folder,
              std::string& error);

// The certificate-type byte of a certificate's private extension (read with OpenSSL);
// -1 without the extension, -2 when the DER is no certificate or the value no INTEGER.
int certificateTypeByte(const Bytes& der);

} // namespace testca

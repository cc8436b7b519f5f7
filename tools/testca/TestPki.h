// The test PKI: an engine over the build's own libraries (crypto provider over Morlack and
// Tessaly, Ostrel.so) made reproducible by a random source and a key device that draw
// from the seed, and the making of every certificate, request and key container of the
// test PKI from it. Used by the testca program and by the tests that need a PKI.
#pragma once

#include "protection/provider/CryptoProvider.h"
#include "protection/engine/EngineKeys.h"

#include "platform/DynamicLibrary.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testca {

using Bytes = std::vector<uint8_t>;

// Small pieces of the PKI's making: a Blob over bytes (not owned), the bytes of an
// engine Blob (freed), a reference released at scope end, and a step that must succeed.
Bytes take(PkiEngine* e, Blob& blob);
Blob view(const Bytes& bytes);
struct Ref {
    OstObject* object = nullptr;
    Ref() = default;
    explicit Ref(OstObject* o) : object(o) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (object) {
            object->ops->Release(object);
        }
    }
};
// Throws std::runtime_error with the text when ok is false.
void need(bool ok, const std::string& what);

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

// How an owner is revoked by its issuer's CRLs.
struct Revocation {
    int32_t reason = -2;          // -2: not revoked; -1: revoked without a reason code;
                                  // else the X.509 CRLReason
    int32_t daysAgo = 0;          // revoked this many days before the PKI's now
    bool releasedInDelta = false; // a hold that the delta CRL lifts (removeFromCRL)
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
    Revocation revocation;
    SystemTime revokedAt{};
};

// What a run of the PKI depends on besides the seed.
struct PkiSettings {
    // The PKI's present (UTC): the short-lived certificates and the CRLs and OCSP
    // responses are dated from it. The program takes today unless told otherwise.
    SystemTime now{2026, 6, 0, 1, 0, 0, 0, 0};
    // Where the CRLs are published: an issued certificate names BASE/<issuer>-full.crl.
    std::string crlUrl = "http://127.0.0.1:8080/crl";
    // The EDRPOU codes of the gateways' certificates: gateway-norva, gateway-tavir,
    // gateway-dks. A PKI for a client with other gateway codes in its parameters gets those.
    std::array<std::string, 3> gatewayCodes{"20000001", "20000002", "20000003"};
};

// time moved by seconds (either way).
SystemTime plusSeconds(const SystemTime& time, int64_t seconds);

// The CRL address of a CA's full CRL under the settings.
std::string crlAddress(const PkiSettings& settings, const std::string& ca);

// Makes the whole PKI; throws std::runtime_error with a text on failure.
std::vector<Entity> makePki(Environment& environment, const PkiSettings& settings = {});
// Writes the entities (name.cer, name.req, name.key) and passwords.txt, index.txt into
// folder; false with the error text on failure.
bool writePki(const std::vector<Entity>& entities, const std::string& folder,
              std::string& error);

// One entry of a CRL being made.
struct CrlEntryPlan {
    uint8_t serial[20] = {};
    SystemTime time{};
    int32_t reason = -1; // -1: an entry without a reason code
};

// A CRL being made: a full CRL, or a delta CRL of a base number.
struct CrlPlan {
    uint32_t number = 1;
    int64_t deltaBase = -1; // >= 0: a delta CRL of that base CRL number
    SystemTime thisUpdate{};
    bool hasNextUpdate = true;
    SystemTime nextUpdate{};
    std::vector<CrlEntryPlan> entries;
};

// The entity of that name; throws std::runtime_error when there is none.
const Entity& entityNamed(const std::vector<Entity>& entities, const std::string& name);
// The serial of an entity's certificate (20 bytes).
void serialOf(Environment& environment, const Entity& entity, uint8_t serial[20]);
// A CRL of the plan, made and signed by the CA entity through the engine's CA side.
Bytes makeCrl(Environment& environment, const Entity& ca, const CrlPlan& plan);
// The PKI's CRLs by file name: root-ca-full.crl (empty), intermediate-ca-full.crl (every
// revocation of the owners below it, holds included) and intermediate-ca-delta.crl (the
// holds released by removeFromCRL), dated around the settings' now.
std::vector<std::pair<std::string, Bytes>> makeCrls(Environment& environment,
                                                    const std::vector<Entity>& entities,
                                                    const PkiSettings& settings);
// An OCSP request (with a fresh nonce) for the entity's certificate.
Bytes ocspRequest(Environment& environment, const Entity& entity);
// The PKI's answer to an OCSP request at now: good, revoked (with its reason) or unknown
// (a serial the PKI never issued), from the revocations as they stand at now; signed by
// the delegated responder "ocsp" for the intermediate CA's certificates, else by the CA.
// carry: the answer carries the certificate asked about (as a responder does for a
// client that knows only the issuer and serial).
Bytes answerOcsp(Environment& environment, const std::vector<Entity>& entities,
                 const Bytes& request, const SystemTime& now, bool carry = false);
// Writes the CRLs and, in ocsp/, a request and its answer (NAME.ocsp-req, NAME.ocsp-resp)
// for a good, a revoked, a released and a never-issued certificate.
bool writeRevocation(Environment& environment, const std::vector<Entity>& entities,
                     const PkiSettings& settings, const std::string& folder, std::string& error);

// How the test time-stamp server answers a request.
struct TspAnswer {
    bool token = true;          // false: a rejection without a token
    bool otherImprint = false;  // a token for another hash (and another request)
    bool otherNonce = false;    // a token for the same hash but another request
    std::string signer = "tsp"; // the entity whose key and certificate sign the token
    uint32_t serial = 1;        // the token's serial number
};
// GOST 34.311 of data (the default S-box).
Bytes hashOf(Environment& environment, const Bytes& data);
// The answer of the test time-stamp server to a request at now; the signer's key must be
// open.
Bytes answerTsp(Environment& environment, const std::vector<Entity>& entities,
                const Bytes& request, const SystemTime& now, const TspAnswer& how);
// Writes, in tsp/, a request (report.tsq) and a granted and a rejected answer to it
// (granted.tsr, rejected.tsr).
bool writeTimeStamps(Environment& environment, const std::vector<Entity>& entities,
                     const PkiSettings& settings, const std::string& folder, std::string& error);

// Serves the PKI of folder on 127.0.0.1:port (0: a free port), printing "ready PORT":
// OCSP (POST /ocsp, /ocsp/replay), time stamps (POST /tsp, /tsp/no-token,
// /tsp/other-imprint, /tsp/other-nonce, /tsp/signer/NAME) and the CRL files (GET
// /crl/NAME.crl); GET /requests gives the number of requests served before it. Returns
// only on failure, with the error text.
int serve(Environment& environment, const std::string& folder, int port,
          const PkiSettings& settings, std::string& error);

// Reads a PKI that writePki wrote: every entity's certificate, request and container by
// index.txt and passwords.txt, and the keys (opened from the containers) of the entities
// named in withKeys only (opening a container takes a while). Throws std::runtime_error.
// settings: those the folder was made with (its revocations are dated from them).
std::vector<Entity> readPki(Environment& environment, const std::string& folder,
                            const std::vector<std::string>& withKeys,
                            const PkiSettings& settings = {});
// The entity's revocation as the PKI plans it.
void revocationOf(const PkiSettings& settings, Entity& entity);

// The certificate-type byte of a certificate's private extension (read with OpenSSL);
// -1 without the extension, -2 when the DER is no certificate or the value no INTEGER.
int certificateTypeByte(const Bytes& der);

} // namespace testca

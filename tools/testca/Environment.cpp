// The engine environment of the test PKI: the crypto provider and Ostrel.so loaded from
// the build's bin folder, and the two things that make a run reproducible, both attached
// to the provider through its own slots: a random source and a key device that draw from
// the seed. Signatures and key pairs still come from the provider's slots; the device only
// fixes the random numbers (the private key and the signature nonce) the curve work uses.
#include "TestPki.h"

#include "protection/provider/CryptoProviderInternals.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testca {

// Makes keys, signatures and random bytes repeat from run to run. A draw hashes the seed, a
// counter and the label into 32-byte blocks; each label counts on its own, so draws under one
// label never shift those of another, and the rest of a block is dropped (40 bytes take two blocks
// and leave 24 unused). Environment::open hangs a key device and a random source on the provider.
// generateKey and signerSign pass their input through fields of that one device, so these must be
// set just before each provider call.
void SeedStream::draw(const std::string& label, uint8_t* out, size_t length) {
    uint64_t& counter = counters_[label];
    while (length > 0) {
        Bytes input(8 + 8 + label.size());
        std::memcpy(input.data(), &seed_, 8);
        std::memcpy(input.data() + 8, &counter, 8);
        std::memcpy(input.data() + 16, label.data(), label.size());
        ++counter;
        uint8_t block[32];
        if (provider_->ops->Hash(provider_, nullptr, nullptr, input.data(),
                                 static_cast<uint32_t>(input.size()), block) != VD_CP_OK) {
            throw std::runtime_error("the provider does not hash");
        }
        size_t n = length < sizeof block ? length : sizeof block;
        std::memcpy(out, block, n);
        out += n;
        length -= n;
    }
}

KeyPair::~KeyPair() { OPENSSL_cleanse(privateKey, sizeof privateKey); }

namespace {

// A number below 2^(bits - 1), not zero, drawn for the label.
void drawNumber(SeedStream& stream, const std::string& label, uint32_t bits, uint8_t out[76]) {
    std::memset(out, 0, 76);
    // An order of exactly bits bits is at least 2^(bits - 1), so the number stays below it without
    // a reduction. For 256 bits, bytes = 262 / 8 = 32 and keep = 7, so the last and highest byte
    // is masked with 0x7F. bits must be at least 2: with 1 there are no bytes, and the loop would
    // not end.
    const size_t bytes = (bits - 1 + 7) / 8;
    do {
        stream.draw(label, out, bytes);
        const uint32_t keep = (bits - 1) % 8;
        if (keep) {
            out[bytes - 1] &= static_cast<uint8_t>((1u << keep) - 1);
        }
    } while (std::all_of(out, out + bytes, [](uint8_t b) { return b == 0; }));
}

} // namespace

// The device operations have no parameter for a label or a choice of key, so the caller leaves
// these here first; generateKey then fetches the new private key from generated and wipes it.
struct Environment::Device : VdKeyDevice {
    CryptoProvider* provider = nullptr;
    SeedStream* stream = nullptr;
    const uint8_t* current = nullptr; // the key that signs next
    std::string label;                // the label of the next key pair
    uint8_t generated[76] = {};
    ~Device() { OPENSSL_cleanse(generated, sizeof generated); }
};

namespace {

using Device = Environment::Device;

int32_t deviceSign(VdKeyDevice* self, const VdCurveParameters* parameters, const uint8_t hash[32],
                   uint8_t* signature, uint32_t size, uint32_t* length) {
    auto* d = static_cast<Device*>(self);
    try {
        veldan::DstuState state(*d->provider, *parameters);
        // Bytes in each half of the signature: for an order of 256 bits, half is 32 and the buffer
        // must hold 64.
        const uint32_t half = (state.orderBits() + 7) / 8;
        if (!d->current || size < 2 * half) {
            return 1;
        }
        // The nonce: drawn for this key and hash, so that it never repeats for another
        // message and the same message gives the same signature.
        uint8_t input[76 + 32];
        std::memcpy(input, d->current, 76);
        std::memcpy(input + 76, hash, 32);
        uint8_t digest[32];
        if (d->provider->ops->Hash(d->provider, nullptr, nullptr, input, sizeof input, digest) !=
            VD_CP_OK) {
            return 1;
        }
        OPENSSL_cleanse(input, sizeof input);
        // A stream of its own with seed 0 and fresh counters, so the nonce depends on the key and
        // the hash alone, not on the PKI's seed or on earlier signatures.
        SeedStream nonces(d->provider, 0);
        std::string label(reinterpret_cast<const char*>(digest), sizeof digest);
        uint8_t k[76];
        drawNumber(nonces, label, state.orderBits(), k);
        state.set(d->current, MORLACK_DSTU_PRIVATE_KEY);
        state.set(hash, MORLACK_DSTU_HASH);
        state.set(k, MORLACK_DSTU_NONCE);
        OPENSSL_cleanse(k, sizeof k);
        if (MORLACK(*d->provider, DSTU4145SignHash)(state.get()) != MORLACK_OK) {
            return 1;
        }
        // The two numbers come out MORLACK_ELEMENT_SIZE apart; the result packs them together,
        // half bytes each, with no gap.
        uint8_t rs[MORLACK_SIGNATURE_SIZE];
        state.get(rs, MORLACK_DSTU_SIGNATURE);
        std::memcpy(signature, rs, half);
        std::memcpy(signature + half, rs + MORLACK_ELEMENT_SIZE, half);
        *length = 2 * half;
        return 0;
    } catch (...) {
        // Drawing throws when the hash fails; the caller behind the operation table expects a
        // code, not an exception.
        return 1;
    }
}

int32_t deviceAgree(VdKeyDevice*, const VdCurveParameters*, const uint8_t*, uint8_t*) { return 1; }

int32_t deviceGenerate(VdKeyDevice* self, const VdCurveParameters* parameters,
                       uint8_t publicKey[76]) {
    auto* d = static_cast<Device*>(self);
    try {
        veldan::DstuState state(*d->provider, *parameters);
        // The "key " prefix keeps these draws apart from the source's "random" label, whatever the
        // owner is called.
        drawNumber(*d->stream, "key " + d->label, state.orderBits(), d->generated);
        state.set(d->generated, MORLACK_DSTU_PRIVATE_KEY);
        state.get(publicKey, MORLACK_DSTU_PUBLIC_KEY);
        return 0;
    } catch (...) {
        return 1;
    }
}

int32_t deviceCheck(VdKeyDevice*, const VdCurveParameters*, const uint8_t*) { return 1; }
int32_t deviceDigest(VdKeyDevice*, uint8_t*) { return 1; }
int32_t deviceSetValue(VdKeyDevice*, uint32_t, const void*, uint32_t) { return 1; }

const VdKeyDeviceOps kDeviceOps = {deviceSign,   deviceAgree,  deviceGenerate,
                                   deviceCheck,  deviceDigest, deviceSetValue};

} // namespace

struct Environment::Source : VdRandomSource {
    SeedStream* stream = nullptr;
};

namespace {

// Every request shares one label, so the bytes depend on the order and lengths of the provider's
// requests: an added one shifts the later ones, but no key pair.
int32_t sourceGenerate(VdRandomSource* self, void* buffer, uint32_t length) {
    try {
        static_cast<Environment::Source*>(self)->stream->draw("random", static_cast<uint8_t*>(buffer),
                                                              length);
        return 0;
    } catch (...) {
        return 1;
    }
}

const VdRandomSourceOps kSourceOps = {sourceGenerate};

} // namespace

// Binds one key pair to the shared device. The key is borrowed by address, so the KeyPair must
// outlive every signing.
struct Environment::KeySigner : OstSigner {
    VdCryptoProvider* provider = nullptr;
    Device* device = nullptr;
    const KeyPair* key = nullptr;
};

namespace {

int32_t signerSign(OstSigner* self, const uint8_t* data, uint32_t length, uint8_t* signature,
                   uint32_t size, uint32_t* signatureLength) {
    auto* s = static_cast<Environment::KeySigner*>(self);
    VdCryptoProvider* p = s->provider;
    // Set on every call, because all signers share the device and another may have signed since.
    s->device->current = s->key->privateKey;
    VdCurveParameters parameters;
    uint8_t hash[32];
    if (!veldan::engine::providerCurve(p, s->key->curve, parameters) ||
        !veldan::engine::hashFor(p, s->key->curve, data, length, hash)) {
        return 1;
    }
    // No private key to the slot: the provider asks the key device, which signs with the
    // key set here.
    return p->ops->Sign(p, &parameters, hash, nullptr, signature, size, signatureLength) == VD_CP_OK
               ? 0
               : 1;
}

const OstSignerOps kSignerOps = {signerSign};

} // namespace

Environment::Environment() = default;

// Detaches before the members are destroyed: otherwise the provider would keep pointers to a
// device and a source already freed. formats_ is null when open stopped before Ostrel.so started.
Environment::~Environment() {
    if (formats_) {
        formats_->ops->SetCryptoProvider(formats_, nullptr);
    }
    provider_.ops->SetKeyDevice(&provider_, nullptr);
    provider_.ops->SetRandomSource(&provider_, nullptr);
    if (ostrel_.isOpen()) {
        ostrel_.function<OstFinalizeFn>("OstFinalize")();
    }
}

bool Environment::open(const std::string& binFolder, uint64_t seed, std::string& error) {
    if (provider_.LoadFrom(binFolder) != VD_CP_OK) {
        error = "cannot load Morlack.so and Tessaly.so from " + binFolder;
        return false;
    }
    if (!ostrel_.open(binFolder + "/Ostrel.so")) {
        error = ostrel_.error();
        return false;
    }
    auto initialize = ostrel_.function<OstInitializeFn>("OstInitialize");
    auto getInterface = ostrel_.function<OstGetInterfaceFn>("OstGetInterface");
    if (!initialize || !getInterface || initialize() != 0 || getInterface(&formats_) != 0) {
        // A failed start may have left something in formats_; null keeps the destructor from
        // calling through it.
        formats_ = nullptr;
        error = "Ostrel.so does not start";
        return false;
    }
    formats_->ops->SetCryptoProvider(formats_, &provider_);
    engine_ = veldan::engine::create();
    engine_->Formats = formats_;
    stream_ = std::make_unique<SeedStream>(&provider_, seed);
    device_ = std::make_unique<Device>();
    device_->ops = &kDeviceOps;
    device_->provider = &provider_;
    device_->stream = stream_.get();
    source_ = std::make_unique<Source>();
    source_->ops = &kSourceOps;
    source_->stream = stream_.get();
    // Attached last, with the fields of both filled in, since the provider may call them from here
    // on.
    provider_.ops->SetKeyDevice(&provider_, device_.get());
    provider_.ops->SetRandomSource(&provider_, source_.get());
    return true;
}

// Label and seed decide the pair, and a label used a second time gives the next pair of its
// sequence. Needs an opened environment; throws when the provider refuses.
void Environment::generateKey(const std::string& label, KeyPair& key) {
    key.curve = OstCurve{};
    key.curve.namedCurve = 6; // m = 257
    key.curve.m = 257;
    key.curve.littleEndian = 1;
    VdCurveParameters parameters;
    if (!veldan::engine::providerCurve(&provider_, key.curve, parameters)) {
        throw std::runtime_error("the provider refuses the m = 257 curve");
    }
    device_->label = label;
    if (provider_.ops->GenerateKey(&provider_, &parameters, nullptr, key.publicKey) != VD_CP_OK) {
        throw std::runtime_error("no key pair for " + label);
    }
    std::memcpy(key.privateKey, device_->generated, sizeof key.privateKey);
    OPENSSL_cleanse(device_->generated, sizeof device_->generated);
}

// The signer belongs to the environment and lives as long as it does. The list holds pointers, so
// growing it does not move signers already handed out; each call adds one, even for the same key.
OstSigner* Environment::signer(const KeyPair& key) {
    auto s = std::make_unique<KeySigner>();
    s->ops = &kSignerOps;
    s->provider = &provider_;
    s->device = device_.get();
    s->key = &key;
    signers_.push_back(std::move(s));
    return signers_.back().get();
}

} // namespace testca

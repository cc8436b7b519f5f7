// The provider's DSTU 4145 slots: the key device (23), signing and verifying (24, 25), key
// agreement with the key wrap of the national profile (26, 27), checking a curve (28, 29),
// key pairs (30 to 33) and the key device's digest and values (34, 35).
//
// Signing, agreement, key generation and the key-pair check go to the key device only when
// no private key is given; verification is always done here, in software, so that a
// device can never vouch for a signature.
#include "protection/provider/CryptoProviderInternals.h"

#include <openssl/crypto.h>

#include <vector>

namespace veldan {

namespace {

// Both wrapKey and unwrapKey start the outer pass from this vector, so the two must agree on it.
// With another value, unwrapping would garble the first 8 bytes, which after the reversal are the
// last four bytes of the key and the check value.
constexpr uint8_t kWrapVector[VD_CP_IV_SIZE] = {0x4a, 0xdd, 0xa2, 0x2c, 0x79, 0xe8, 0x21, 0x05};

// Null while no device is bound, so callers test it before they reach for ops.
VdKeyDevice* device(CryptoProvider& p) {
    return internals(p).device;
}

// Zero is success. Whatever other code the device returns is folded into VD_CP_E_DEVICE and does
// not reach the caller.
void deviceCall(int32_t result) {
    require(result == 0, VD_CP_E_DEVICE);
}

// Only the pointer is stored, so the device must outlive its use by the provider. Passing null
// unbinds it, and nothing is released here.
int32_t slotSetKeyDevice(VdCryptoProvider* self, VdKeyDevice* keyDevice) {
    return guarded(self, [&](CryptoProvider& p) {
        internals(p).device = keyDevice;
        // The flag follows the pointer in both directions, so it never claims a device that is no
        // longer bound.
        if (keyDevice) {
            internals(p).flags |= kFlagKeyDevice;
        } else {
            internals(p).flags &= ~kFlagKeyDevice;
        }
    });
}

int32_t slotSign(VdCryptoProvider* self, const VdCurveParameters* parameters,
                 const uint8_t hash[32], const uint8_t* privateKey, uint8_t* signature,
                 uint32_t size, uint32_t* length) {
    return guarded(self, [&](CryptoProvider& p) {
        require(parameters && hash && signature && length, VD_CP_E_MISSING);
        *length = 0;
        // A null private key selects the device. This branch leaves before a DstuState is built,
        // so here the curve and the buffer size are left to the device, which also writes the
        // length.
        if (!privateKey) {
            require(device(p) != nullptr, VD_CP_E_MISSING);
            deviceCall(device(p)->ops->Sign(device(p), parameters, hash, signature, size, length));
            return;
        }
        DstuState dstu(p, *parameters);
        // Each half takes the whole bytes of the order: 257 bits give (257 + 7) / 8 = 33, so the
        // signature is 66 bytes. A smaller buffer is refused before anything is signed, and the
        // length stays 0.
        const uint32_t half = (dstu.orderBits() + 7) / 8;
        require(size >= 2 * half, VD_CP_E_MISSING);
        // A DSTU 4145 signature needs a fresh random number, so the generator is attached before
        // the signing call.
        dstu.useGenerator();
        dstu.set(privateKey, MORLACK_DSTU_PRIVATE_KEY);
        dstu.set(hash, MORLACK_DSTU_HASH);
        check(MORLACK(p, DSTU4145SignHash)(dstu.get()));
        uint8_t rs[MORLACK_SIGNATURE_SIZE];
        dstu.get(rs, MORLACK_DSTU_SIGNATURE);
        // Morlack keeps the two numbers in fixed fields of MORLACK_ELEMENT_SIZE bytes. Only the
        // low bytes of each are taken and put side by side, which is the compact form slotVerify
        // spreads out again.
        std::memcpy(signature, rs, half);
        std::memcpy(signature + half, rs + MORLACK_ELEMENT_SIZE, half);
        *length = 2 * half;
    });
}

int32_t slotVerify(VdCryptoProvider* self, const VdCurveParameters* parameters,
                   const uint8_t hash[32], const uint8_t* signature, uint32_t length,
                   const uint8_t publicKey[76]) {
    return guarded(self, [&](CryptoProvider& p) {
        // A null signature is let through with length 0 so that it ends below as a bad signature
        // and not as a missing argument.
        require(parameters && hash && publicKey && (signature || length == 0), VD_CP_E_MISSING);
        DstuState dstu(p, *parameters);
        const uint32_t half = length / 2;
        // The length must split into two equal halves that fit Morlack's fields. An odd length
        // such as 65, or 0, gives VD_CP_E_SIGNATURE, and the upper bound keeps the copies inside
        // rs.
        require(length % 2 == 0 && half > 0 && half <= MORLACK_ELEMENT_SIZE, VD_CP_E_SIGNATURE);
        dstu.set(publicKey, MORLACK_DSTU_PUBLIC_KEY);
        dstu.set(hash, MORLACK_DSTU_HASH);
        // The zero fill supplies the high bytes of each number when the halves are shorter than
        // the fields.
        uint8_t rs[MORLACK_SIGNATURE_SIZE] = {};
        std::memcpy(rs, signature, half);
        std::memcpy(rs + MORLACK_ELEMENT_SIZE, signature + half, half);
        dstu.set(rs, MORLACK_DSTU_SIGNATURE, VD_CP_E_SIGNATURE);
        const int32_t verdict = MORLACK(p, DSTU4145VerifySignature)(dstu.get());
        // A signature that does not match gets its own code, so callers can tell it from a failure
        // of the library, which check reports on the next line.
        require(verdict != MORLACK_E_BAD_SIGNATURE, VD_CP_E_SIGNATURE);
        check(verdict);
    });
}

// x of the shared point: by Morlack with the private key, else by the key device.
void sharedX(CryptoProvider& p, const VdCurveParameters& parameters, const uint8_t* privateKey,
             const uint8_t* otherPublicKey, uint8_t x[76], int32_t& m) {
    DstuState dstu(p, parameters); // checks the curve in either case
    // The field degree is handed back because agreementKek needs it to know how many bytes of x
    // count.
    m = dstu.m();
    if (!privateKey) {
        require(device(p) != nullptr, VD_CP_E_MISSING);
        deviceCall(device(p)->ops->AgreeKey(device(p), &parameters, otherPublicKey, x));
        return;
    }
    dstu.set(privateKey, MORLACK_DSTU_PRIVATE_KEY);
    check(MORLACK(p, ECDHCalculateSharedKey)(dstu.get(), otherPublicKey, x), VD_CP_E_PARAMETERS);
}

// GOST 28147 64-bit CFB over data in place with the key and vector.
void feedback(CryptoProvider& p, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv,
              uint8_t* data, size_t length, bool decrypt) {
    // Each call acquires its own state and starts from the given vector, so the two passes of a
    // key wrap do not run on from each other. Input and output are the same buffer.
    GostState gost(p);
    gost.setup(sbox, key, iv);
    if (decrypt) {
        check(MORLACK(p, GOST28147DecryptDataGOFBMode)(gost.get(), data, data, length));
    } else {
        check(MORLACK(p, GOST28147EncryptDataGOFBMode)(gost.get(), data, data, length));
    }
}

// The check value is the 4-byte GOST 28147 MAC of the 32-byte content key under the KEK. No vector
// is passed, so it depends only on the S-box and the two keys.
void keyCheckValue(CryptoProvider& p, const uint8_t* sbox, const uint8_t* kek, const uint8_t* key,
                   uint8_t value[4]) {
    GostState gost(p);
    gost.setup(sbox, kek);
    check(MORLACK(p, GOST28147GetDataMAC)(gost.get(), key, VD_CP_KEY_SIZE, value));
}

// The destructor wipes the KEK however the slot ends, also when wrapping or unwrapping fails
// halfway.
struct Kek {
    uint8_t bytes[VD_CP_HASH_SIZE] = {};
    ~Kek() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Shared by both directions: sender and receiver reach the same x from their own private key and
// the other's public key, and so the same KEK, provided they pass identical shared information.
void agreedKek(CryptoProvider& p, const VdCurveParameters* parameters, const uint8_t* privateKey,
               const uint8_t* otherPublicKey, const void* sharedInfo, uint32_t sharedInfoLength,
               Kek& kek) {
    require(parameters && otherPublicKey && (sharedInfo || sharedInfoLength == 0), VD_CP_E_MISSING);
    uint8_t x[VD_CP_ELEMENT_SIZE];
    int32_t m = 0;
    sharedX(p, *parameters, privateKey, otherPublicKey, x, m);
    agreementKek(p, x, m, sharedInfo, sharedInfoLength, kek.bytes);
    OPENSSL_cleanse(x, sizeof x);
}

int32_t slotAgreeSend(VdCryptoProvider* self, const VdCurveParameters* parameters,
                      const uint8_t* privateKey, const uint8_t otherPublicKey[76],
                      const uint8_t* sbox, const void* sharedInfo, uint32_t sharedInfoLength,
                      const uint8_t contentKey[32], uint8_t wrapped[44]) {
    return guarded(self, [&](CryptoProvider& p) {
        require(contentKey && wrapped, VD_CP_E_MISSING);
        Kek kek;
        agreedKek(p, parameters, privateKey, otherPublicKey, sharedInfo, sharedInfoLength, kek);
        // A new vector is drawn for every wrap. It travels inside the wrapped key, so the receiver
        // needs no separate copy.
        uint8_t iv[VD_CP_IV_SIZE];
        randomPreferred(p, iv, sizeof iv);
        wrapKey(p, sbox, kek.bytes, iv, contentKey, wrapped);
    });
}

int32_t slotAgreeReceive(VdCryptoProvider* self, const VdCurveParameters* parameters,
                         const uint8_t* privateKey, const uint8_t otherPublicKey[76],
                         const uint8_t* sbox, const void* sharedInfo, uint32_t sharedInfoLength,
                         const uint8_t wrapped[44], uint8_t contentKey[32]) {
    return guarded(self, [&](CryptoProvider& p) {
        require(contentKey && wrapped, VD_CP_E_MISSING);
        Kek kek;
        agreedKek(p, parameters, privateKey, otherPublicKey, sharedInfo, sharedInfoLength, kek);
        // A wrong KEK, S-box or damaged wrapping shows up as a check value that differs. The
        // caller then gets VD_CP_E_HASH and contentKey is left as it was.
        require(unwrapKey(p, sbox, kek.bytes, wrapped, contentKey), VD_CP_E_HASH);
    });
}

int32_t slotCompleteParameters(VdCryptoProvider* self, VdCurveParameters* parameters) {
    return guarded(self, [&](CryptoProvider& p) {
        require(parameters != nullptr, VD_CP_E_MISSING);
        // The curve is loaded first, so parameters that are refused come back unchanged. On
        // success only orderBits is written.
        DstuState dstu(p, *parameters);
        parameters->curve.orderBits = dstu.orderBits();
    });
}

int32_t slotGenerateKey(VdCryptoProvider* self, const VdCurveParameters* parameters,
                        uint8_t* privateKey, uint8_t publicKey[76]) {
    return guarded(self, [&](CryptoProvider& p) {
        require(parameters && publicKey, VD_CP_E_MISSING);
        // Unlike in slotSign, the state is built before the branch, so the curve is loaded here
        // even when the device makes the key.
        DstuState dstu(p, *parameters);
        // With the device the caller receives the public key alone; there is no buffer for a
        // private one.
        if (!privateKey) {
            require(device(p) != nullptr, VD_CP_E_MISSING);
            deviceCall(device(p)->ops->GenerateKey(device(p), parameters, publicKey));
            return;
        }
        dstu.useGenerator();
        check(MORLACK(p, DSTU4145GenerateParameters)(dstu.get()));
        dstu.get(privateKey, MORLACK_DSTU_PRIVATE_KEY);
        dstu.get(publicKey, MORLACK_DSTU_PUBLIC_KEY);
    });
}

int32_t slotCheckKeyPair(VdCryptoProvider* self, const VdCurveParameters* parameters,
                         const uint8_t* privateKey, const uint8_t* publicKey) {
    return guarded(self, [&](CryptoProvider& p) {
        // Without a public key there is nothing to compare: never a match.
        require(parameters && publicKey, VD_CP_E_MISSING);
        DstuState dstu(p, *parameters);
        if (!privateKey) {
            require(device(p) != nullptr, VD_CP_E_MISSING);
            deviceCall(device(p)->ops->CheckPublicKey(device(p), parameters, publicKey));
            return;
        }
        dstu.set(privateKey, MORLACK_DSTU_PRIVATE_KEY);
        uint8_t derived[VD_CP_ELEMENT_SIZE];
        // Only the private key was set, so the public key read back is the one derived from it.
        // All of its bytes are compared, hence publicKey must point to a full element.
        dstu.get(derived, MORLACK_DSTU_PUBLIC_KEY);
        require(CRYPTO_memcmp(derived, publicKey, sizeof derived) == 0, VD_CP_E_PARAMETERS);
    });
}

int32_t slotDeviceDigest(VdCryptoProvider* self, const uint8_t* sbox, const void* data,
                         uint32_t length, uint8_t hash[32]) {
    return guarded(self, [&](CryptoProvider& p) {
        require(hash != nullptr, VD_CP_E_MISSING);
        // Data given, even with length 0, is hashed in software from the zero start. Null data
        // with a nonzero length is an error, and null with length 0 asks the device for its own
        // digest.
        if (data || length > 0) {
            require(data != nullptr, VD_CP_E_MISSING);
            HashState state(p, sbox, nullptr);
            state.add(data, length);
            state.finish(hash);
            return;
        }
        require(device(p) != nullptr, VD_CP_E_MISSING);
        deviceCall(device(p)->ops->Digest(device(p), hash));
    });
}

int32_t slotDeviceSetValue(VdCryptoProvider* self, uint32_t kind, const void* value,
                           uint32_t length) {
    return guarded(self, [&](CryptoProvider& p) {
        // Without a device the value is dropped and the slot still succeeds, unlike the other
        // device calls, which report VD_CP_E_MISSING.
        if (device(p)) {
            deviceCall(device(p)->ops->SetValue(device(p), kind, value, length));
        }
    });
}

} // namespace

void wrapKey(CryptoProvider& p, const uint8_t* sbox, const uint8_t kek[32], const uint8_t iv[8],
             const uint8_t contentKey[32], uint8_t wrapped[44]) {
    // IV || CFB(key || check value), all reversed, then CFB with the fixed vector.
    uint8_t inner[VD_CP_WRAPPED_KEY_SIZE];
    // The 44 bytes are laid out as vector at 0 to 7, content key at 8 to 39 and check value at 40
    // to 43.
    std::memcpy(inner, iv, VD_CP_IV_SIZE);
    std::memcpy(inner + 8, contentKey, VD_CP_KEY_SIZE);
    keyCheckValue(p, sbox, kek, contentKey, inner + 40);
    // The vector stays in clear as the start of this pass; the 36 bytes encrypted are the key and
    // its check value.
    feedback(p, sbox, kek, inner, inner + 8, 36, false);
    // Reversing puts the encrypted check value first and the vector last, so the second pass
    // chains over the bytes in the opposite order.
    for (size_t i = 0; i < sizeof inner; ++i) {
        wrapped[i] = inner[sizeof inner - 1 - i];
    }
    OPENSSL_cleanse(inner, sizeof inner);
    feedback(p, sbox, kek, kWrapVector, wrapped, VD_CP_WRAPPED_KEY_SIZE, false);
}

bool unwrapKey(CryptoProvider& p, const uint8_t* sbox, const uint8_t kek[32],
               const uint8_t wrapped[44], uint8_t contentKey[32]) {
    uint8_t outer[VD_CP_WRAPPED_KEY_SIZE], inner[VD_CP_WRAPPED_KEY_SIZE];
    std::memcpy(outer, wrapped, sizeof outer);
    // The steps of wrapKey are undone in reverse order: outer pass, reversal, then the inner pass,
    // whose vector is now back in the first 8 bytes.
    feedback(p, sbox, kek, kWrapVector, outer, sizeof outer, true);
    for (size_t i = 0; i < sizeof outer; ++i) {
        inner[i] = outer[sizeof outer - 1 - i];
    }
    feedback(p, sbox, kek, inner, inner + 8, 36, true);
    uint8_t value[VD_CP_MAC_SIZE];
    keyCheckValue(p, sbox, kek, inner + 8, value);
    // The check value is recomputed from the decrypted key and compared in constant time.
    // contentKey is written only on a match, so a failed unwrap never hands out a garbled key.
    const bool intact = CRYPTO_memcmp(value, inner + 40, sizeof value) == 0;
    if (intact) {
        std::memcpy(contentKey, inner + 8, VD_CP_KEY_SIZE);
    }
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
    return intact;
}

void agreementKek(CryptoProvider& p, const uint8_t sharedX[76], int32_t m, const void* sharedInfo,
                  size_t sharedInfoLength, uint8_t kek[32]) {
    // Zx: big-endian in ceil(m/8) bytes, without one leading zero byte.
    const size_t size = size_t(m + 7) / 8;
    // The reserved size covers the longest input, so later inserts do not reallocate and leave a
    // copy of the secret behind in freed memory.
    std::vector<uint8_t> input;
    input.reserve(size + 4 + sharedInfoLength);
    // x is stored lowest byte first and is turned round here. For m = 257, size is 264 / 8 = 33,
    // so byte 32 goes in first.
    for (size_t i = 0; i < size; ++i) {
        input.push_back(sharedX[size - 1 - i]);
    }
    // One zero byte at most is dropped: 00 00 5A becomes 00 5A. Dropping more, or none, would
    // change the hash and so the KEK.
    if (!input.empty() && input.front() == 0) {
        input.erase(input.begin());
    }
    // The counter is the fixed big-endian number 1: a single hash already yields the 32 bytes
    // needed.
    const uint8_t counter[4] = {0, 0, 0, 1};
    input.insert(input.end(), counter, counter + 4);
    const auto* info = static_cast<const uint8_t*>(sharedInfo);
    input.insert(input.end(), info, info + sharedInfoLength);
    // The KEK is hashed with the default S-box and zero start, whatever S-box the caller chose for
    // the wrap itself.
    hashDefault(p, input.data(), input.size(), kek);
    OPENSSL_cleanse(input.data(), input.size());
}

// The slots whose names end in 2 share the function of their first form, so a change to one
// changes both.
void fillDstuSlots(VdCryptoProviderOps& ops) {
    ops.SetKeyDevice = slotSetKeyDevice;
    ops.Sign = slotSign;
    ops.Verify = slotVerify;
    ops.AgreeSend = slotAgreeSend;
    ops.AgreeReceive = slotAgreeReceive;
    ops.CompleteParameters = slotCompleteParameters;
    ops.CompleteParameters2 = slotCompleteParameters;
    ops.GenerateKey = slotGenerateKey;
    ops.GenerateKey2 = slotGenerateKey;
    ops.CheckKeyPair = slotCheckKeyPair;
    ops.CheckKeyPair2 = slotCheckKeyPair;
    ops.DeviceDigest = slotDeviceDigest;
    ops.DeviceSetValue = slotDeviceSetValue;
}

} // namespace veldan

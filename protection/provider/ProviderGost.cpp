// The provider's GOST slots: protecting a block with simple substitution and a MAC (6, 7),
// GOST 34.311 hashing (8 to 12) and gamma encryption, whole and as streams (13 to 22).
#include "protection/provider/CryptoProviderInternals.h"

#include "outside/standards/SboxForms.h"

#include <openssl/crypto.h>

#include <memory>
#include <vector>

// Carries a running hash between slot calls. slotHashBegin creates it and slotHashFinish frees
// both the wrapper and the Morlack state.
struct VdHashState {
    MorlackGost34311State* state;
};

// Mode and direction are fixed when the stream begins, so later calls cannot change them.
// Finishing only sets the flag; the memory and the Morlack state stay until slotGammaFree.
struct VdGammaStream {
    MorlackGost28147State* state;
    uint32_t mode;
    bool finished;
};

namespace veldan {

namespace {

// The key of slots 6 and 7: the given key, else the hash of the password.
void blockKey(CryptoProvider& p, const char* password, const uint8_t* hashSbox,
              const uint8_t* hashStart, const uint8_t* key, uint8_t out[32]) {
    // A given key wins: the password and the hash settings are then ignored, even when present.
    if (key) {
        std::memcpy(out, key, VD_CP_KEY_SIZE);
        return;
    }
    // With neither key nor password the result is VD_CP_E_LENGTH. An empty password is accepted
    // and hashed as zero bytes; the terminating zero is never part of the hash.
    require(password != nullptr, VD_CP_E_LENGTH);
    HashState hash(p, hashSbox, hashStart);
    hash.add(password, std::strlen(password));
    hash.finish(out);
}

// Wiped by the destructor, so the key derived from a password does not stay on the stack when a
// later step fails.
struct WipedKey {
    uint8_t bytes[VD_CP_KEY_SIZE] = {};
    ~WipedKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

int32_t slotProtectBlock(VdCryptoProvider* self, const uint8_t* sbox, const char* password,
                         const uint8_t* hashSbox, const uint8_t* hashStart, const uint8_t* key,
                         const void* data, uint32_t length, void* out, uint8_t cut[8],
                         uint32_t* padding, uint8_t mac[4]) {
    return guarded(self, [&](CryptoProvider& p) {
        require((data || length == 0) && (out || length == 0) && cut && padding && mac,
                VD_CP_E_MISSING);
        WipedKey k;
        blockKey(p, password, hashSbox, hashStart, key, k.bytes);
        GostState gost(p);
        gost.setup(sbox, k.bytes);
        // Simple substitution works on whole 8-byte blocks, so the data is rounded up: 13 bytes
        // become 16 with 3 zero bytes added, while 16 stay 16.
        const size_t padded = (size_t(length) + 7) / 8 * 8;
        std::vector<uint8_t> block(padded, 0);
        if (length) {
            std::memcpy(block.data(), data, length);
        }
        // The MAC is taken over the plain data at its real length. It has to come before the
        // encryption, which overwrites the block in place.
        check(MORLACK(p, GOST28147GetDataMAC)(gost.get(), block.data(), length, mac));
        check(
            MORLACK(p, GOST28147EncryptDataSSMode)(gost.get(), block.data(), block.data(), padded));
        if (length) {
            std::memcpy(out, block.data(), length);
        }
        // The output keeps the length of the input, and the ciphertext beyond it goes to cut. For
        // 13 bytes, out gets 13, cut gets 3 followed by five zeros, and padding is 3.
        std::memset(cut, 0, 8);
        std::memcpy(cut, block.data() + length, padded - length);
        *padding = uint32_t(padded - length);
    });
}

int32_t slotUnprotectBlock(VdCryptoProvider* self, const uint8_t* sbox, const char* password,
                           const uint8_t* hashSbox, const uint8_t* hashStart, const uint8_t* key,
                           const void* data, uint32_t length, const uint8_t cut[8],
                           uint32_t padding, const uint8_t mac[4], void* out) {
    return guarded(self, [&](CryptoProvider& p) {
        require((data || length == 0) && (out || length == 0) && cut && mac, VD_CP_E_MISSING);
        // Keeps the reads from cut inside its 8 bytes; slot 6 never reports more than 7.
        require(padding < 8, VD_CP_E_MISSING);
        const size_t padded = size_t(length) + padding;
        // Data and cut bytes together must form whole blocks: 13 with 3 passes, 13 with 2 gives
        // VD_CP_E_LENGTH.
        require(padded % 8 == 0, VD_CP_E_LENGTH);
        WipedKey k;
        blockKey(p, password, hashSbox, hashStart, key, k.bytes);
        GostState gost(p);
        gost.setup(sbox, k.bytes);
        std::vector<uint8_t> block(padded, 0);
        if (length) {
            std::memcpy(block.data(), data, length);
        }
        // The cut bytes go back behind the data, because the last block can only be decrypted
        // whole.
        std::memcpy(block.data() + length, cut, padding);
        check(
            MORLACK(p, GOST28147DecryptDataSSMode)(gost.get(), block.data(), block.data(), padded));
        uint8_t expected[VD_CP_MAC_SIZE];
        check(MORLACK(p, GOST28147GetDataMAC)(gost.get(), block.data(), length, expected));
        bool intact = CRYPTO_memcmp(expected, mac, sizeof expected) == 0;
        // The MAC covers only the first length bytes, so a change that shows up in the padding
        // alone is caught here.
        for (size_t i = length; i < padded; ++i) {
            intact = intact && block[i] == 0; // the padding was zeros
        }
        for (size_t i = padding; i < 8; ++i) {
            intact = intact && cut[i] == 0; // slot 6 leaves the unused cut bytes zero
        }
        // The output is zeroed on a mismatch, so the caller cannot go on with unverified plaintext
        // or mistake old contents for a result.
        if (!intact) {
            OPENSSL_cleanse(block.data(), block.size());
            if (length) {
                std::memset(out, 0, length);
            }
            fail(VD_CP_E_HASH);
        }
        if (length) {
            std::memcpy(out, block.data(), length);
        }
        OPENSSL_cleanse(block.data(), block.size());
    });
}

int32_t slotHash(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* start,
                 const void* data, uint32_t length, uint8_t hash[32]) {
    return guarded(self, [&](CryptoProvider& p) {
        require((data || length == 0) && hash, VD_CP_E_MISSING);
        HashState state(p, sbox, start);
        state.add(data, length);
        state.finish(hash);
    });
}

int32_t slotHashBegin(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* start,
                      VdHashState** out) {
    return guarded(self, [&](CryptoProvider& p) {
        require(out != nullptr, VD_CP_E_MISSING);
        *out = nullptr;
        // The local object owns the Morlack state until release hands it to the wrapper. The
        // caller's pointer was cleared first, so it stays null when a step fails.
        HashState state(p, sbox, start);
        *out = new VdHashState{state.release()};
    });
}

// Pieces may have any length. A failed update does not free the state; the caller still has to
// pass it to slotHashFinish.
int32_t slotHashUpdate(VdCryptoProvider* self, VdHashState* state, const void* data,
                       uint32_t length) {
    return guarded(self, [&](CryptoProvider& p) {
        require(state && (data || length == 0), VD_CP_E_MISSING);
        check(MORLACK(p, GOST34311HashData)(state->state, data, length));
    });
}

int32_t slotHashFinish(VdCryptoProvider* self, VdHashState* state, uint8_t* hash) {
    // Ownership is taken on entry, so the handle must not be used again, whatever result comes
    // back.
    std::unique_ptr<VdHashState> owned(state);
    return guarded(self, [&](CryptoProvider& p) {
        require(owned != nullptr, VD_CP_E_MISSING);
        // A null hash abandons the computation and only frees the state. The result is held back
        // until after the release, because check may leave at once.
        const int32_t result =
            hash ? MORLACK(p, GOST34311FinalizeHash)(owned->state, hash) : MORLACK_OK;
        MORLACK(p, GOST34311ReleaseState)(owned->state);
        check(result);
    });
}

int32_t slotHashCompare(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* start,
                        const void* data, uint32_t length, const uint8_t expected[32]) {
    return guarded(self, [&](CryptoProvider& p) {
        require((data || length == 0) && expected, VD_CP_E_MISSING);
        uint8_t hash[VD_CP_HASH_SIZE];
        HashState state(p, sbox, start);
        state.add(data, length);
        state.finish(hash);
        // The comparison takes the same time wherever the first difference lies. A mismatch is
        // reported as VD_CP_E_HASH.
        require(CRYPTO_memcmp(hash, expected, sizeof hash) == 0, VD_CP_E_HASH);
    });
}

// ---- gamma ----

void checkMode(uint32_t mode) {
    // Only the direction bit is masked out, so a mode with any other extra bit matches neither
    // kind and is refused.
    const uint32_t kind = mode & ~uint32_t(VD_CP_DECRYPT);
    require(kind == VD_CP_GAMMA || kind == VD_CP_GAMMA_FEEDBACK, VD_CP_E_MISSING);
}

void gammaRun(CryptoProvider& p, MorlackGost28147State* state, uint32_t mode, const void* in,
              size_t length, void* out) {
    require((in && out) || length == 0, VD_CP_E_MISSING);
    // An empty run succeeds without touching the state, which lets a stream be finished with no
    // last piece.
    if (length == 0) {
        return;
    }
    const uint32_t kind = mode & ~uint32_t(VD_CP_DECRYPT);
    // Plain gamma is XORed onto the data, so the same call encrypts and decrypts. With feedback
    // the ciphertext drives the next block, so the two directions need different calls.
    if (kind == VD_CP_GAMMA) {
        check(MORLACK(p, GOST28147EncryptDataGMode)(state, in, out, length));
    } else if (mode & VD_CP_DECRYPT) {
        check(MORLACK(p, GOST28147DecryptDataGOFBMode)(state, in, out, length));
    } else {
        check(MORLACK(p, GOST28147EncryptDataGOFBMode)(state, in, out, length));
    }
}

void freshKeyAndVector(CryptoProvider& p, uint8_t key[32], uint8_t iv[8]) {
    randomPreferred(p, key, VD_CP_KEY_SIZE);
    randomPreferred(p, iv, VD_CP_IV_SIZE);
}

int32_t slotGammaEncryptFresh(VdCryptoProvider* self, uint32_t mode, const uint8_t* sbox,
                              const void* in, uint32_t length, void* out, uint8_t key[32],
                              uint8_t iv[8]) {
    return guarded(self, [&](CryptoProvider& p) {
        // Decrypting is refused because a key drawn just now cannot fit an existing ciphertext.
        // Here key and iv are outputs.
        require(key && iv && !(mode & VD_CP_DECRYPT), VD_CP_E_MISSING);
        checkMode(mode);
        freshKeyAndVector(p, key, iv);
        GostState gost(p);
        gost.setup(sbox, key, iv);
        gammaRun(p, gost.get(), mode, in, length, out);
    });
}

int32_t slotGamma(VdCryptoProvider* self, uint32_t mode, const uint8_t* sbox, const uint8_t key[32],
                  const uint8_t iv[8], const void* in, uint32_t length, void* out) {
    return guarded(self, [&](CryptoProvider& p) {
        require(key && iv, VD_CP_E_MISSING);
        checkMode(mode);
        GostState gost(p);
        gost.setup(sbox, key, iv);
        gammaRun(p, gost.get(), mode, in, length, out);
    });
}

VdGammaStream* newStream(CryptoProvider& p, uint32_t mode, const uint8_t* sbox, const uint8_t* key,
                         const uint8_t* iv) {
    GostState gost(p);
    gost.setup(sbox, key, iv);
    // The wrapper is allocated while gost still owns the state. If the allocation throws, the
    // destructor of gost releases it; after release nothing else can fail.
    auto* stream = new VdGammaStream{nullptr, mode, false};
    stream->state = gost.release();
    return stream;
}

int32_t slotGammaBegin(VdCryptoProvider* self, uint32_t mode, const uint8_t* sbox, uint8_t key[32],
                       uint8_t iv[8], int32_t fresh, VdGammaStream** stream) {
    return guarded(self, [&](CryptoProvider& p) {
        require(key && iv && stream, VD_CP_E_MISSING);
        *stream = nullptr;
        checkMode(mode);
        // With fresh set, key and iv are overwritten and the caller must keep them to decrypt
        // later; otherwise they are read as given.
        if (fresh) {
            freshKeyAndVector(p, key, iv);
        }
        *stream = newStream(p, mode, sbox, key, iv);
    });
}

// Takes key and vector as const and never draws new ones; beyond that the stream is the same as
// from slotGammaBegin.
int32_t slotGammaBeginWith(VdCryptoProvider* self, uint32_t mode, const uint8_t* sbox,
                           const uint8_t key[32], const uint8_t iv[8], VdGammaStream** stream) {
    return guarded(self, [&](CryptoProvider& p) {
        require(key && iv && stream, VD_CP_E_MISSING);
        *stream = nullptr;
        checkMode(mode);
        *stream = newStream(p, mode, sbox, key, iv);
    });
}

int32_t slotGammaUpdate(VdCryptoProvider* self, VdGammaStream* stream, const void* in,
                        uint32_t length, void* out) {
    return guarded(self, [&](CryptoProvider& p) {
        require(stream && !stream->finished, VD_CP_E_MISSING);
        // A partial block may only come last. For 20 bytes, pass 16 here and 4 to slotGammaFinish;
        // passing 12 here gives VD_CP_E_LENGTH.
        require(length % 8 == 0, VD_CP_E_LENGTH);
        gammaRun(p, stream->state, stream->mode, in, length, out);
    });
}

int32_t slotGammaFinish(VdCryptoProvider* self, VdGammaStream* stream, const void* in,
                        uint32_t length, void* out) {
    return guarded(self, [&](CryptoProvider& p) {
        require(stream && !stream->finished, VD_CP_E_MISSING);
        // Set before the run, so a stream whose last piece failed is closed too and refuses
        // further data.
        stream->finished = true;
        gammaRun(p, stream->state, stream->mode, in, length, out);
    });
}

int32_t slotGammaFree(VdCryptoProvider* self, VdGammaStream* stream) {
    // Null is accepted, and a stream may be freed without having been finished.
    std::unique_ptr<VdGammaStream> owned(stream);
    return guarded(self, [&](CryptoProvider& p) {
        if (owned) {
            MORLACK(p, GOST28147ReleaseState)(owned->state);
        }
    });
}

} // namespace

const uint8_t* defaultSbox() {
    // Unpacked once on first use, which C++ makes safe between threads. The pointer stays valid
    // until the program ends, so callers may keep it.
    static const auto packed = [] {
        std::array<uint8_t, 64> bytes{};
        standards::sboxFromDke(standards::kDefaultDke, bytes.data());
        return bytes;
    }();
    return packed.data();
}

// Throws before anything is owned when no state can be had, so an existing object always starts
// with a state to release.
GostState::GostState(CryptoProvider& p) : p_(p) {
    check(MORLACK(p, GOST28147AcquireState)(&state_), VD_CP_E_STATE);
    require(state_ != nullptr, VD_CP_E_STATE);
}

GostState::~GostState() {
    if (state_) {
        MORLACK(p_, GOST28147ReleaseState)(state_);
    }
}

// A null S-box means the default one. The vector is optional, since simple substitution and the
// MAC are used without it; gamma callers must pass one.
void GostState::setup(const uint8_t* sbox, const uint8_t* key, const uint8_t* iv) {
    check(MORLACK(p_, GOST28147SetStateParameters)(state_, sbox ? sbox : defaultSbox(),
                                                   MORLACK_GOST28147_SBOX));
    check(MORLACK(p_, GOST28147SetStateParameters)(state_, key, MORLACK_GOST28147_KEY));
    if (iv) {
        check(MORLACK(p_, GOST28147SetStateParameters)(state_, iv, MORLACK_GOST28147_IV));
    }
}

HashState::HashState(CryptoProvider& p, const uint8_t* sbox, const uint8_t* start) : p_(p) {
    check(MORLACK(p, GOST34311AcquireState)(&state_), VD_CP_E_STATE);
    require(state_ != nullptr, VD_CP_E_STATE);
    static const uint8_t kZero[VD_CP_HASH_SIZE] = {};
    const bool set =
        MORLACK(p, GOST34311SetStateParameters)(state_, sbox ? sbox : defaultSbox(),
                                                MORLACK_GOST34311_SBOX) == MORLACK_OK &&
        MORLACK(p, GOST34311SetStateParameters)(state_, start ? start : kZero,
                                                MORLACK_GOST34311_HASH) == MORLACK_OK;
    // A destructor does not run for an object whose constructor fails, so the state is released by
    // hand before leaving.
    if (!set) {
        MORLACK(p, GOST34311ReleaseState)(std::exchange(state_, nullptr));
        fail(VD_CP_E_PRIMITIVE);
    }
}

HashState::~HashState() {
    if (state_) {
        MORLACK(p_, GOST34311ReleaseState)(state_);
    }
}

void HashState::add(const void* data, size_t length) {
    check(MORLACK(p_, GOST34311HashData)(state_, data, length));
}

// Writes the result but keeps the state, which the destructor releases.
void HashState::finish(uint8_t hash[32]) {
    check(MORLACK(p_, GOST34311FinalizeHash)(state_, hash));
}

void hashDefault(CryptoProvider& p, const void* data, size_t length, uint8_t hash[32]) {
    HashState state(p, nullptr, nullptr);
    state.add(data, length);
    state.finish(hash);
}

void fillGostSlots(VdCryptoProviderOps& ops) {
    ops.ProtectBlock = slotProtectBlock;
    ops.UnprotectBlock = slotUnprotectBlock;
    ops.Hash = slotHash;
    ops.HashBegin = slotHashBegin;
    ops.HashUpdate = slotHashUpdate;
    ops.HashFinish = slotHashFinish;
    ops.HashCompare = slotHashCompare;
    ops.GammaEncryptFresh = slotGammaEncryptFresh;
    ops.Gamma = slotGamma;
    ops.GammaBegin = slotGammaBegin;
    ops.GammaEncryptUpdate = slotGammaUpdate;
    ops.GammaEncryptFinish = slotGammaFinish;
    ops.GammaEncryptFree = slotGammaFree;
    ops.GammaBeginWith = slotGammaBeginWith;
    // Encrypt and decrypt slots share their functions, since the direction comes from the mode
    // stored in the stream and not from the slot called.
    ops.GammaDecryptUpdate = slotGammaUpdate;
    ops.GammaDecryptFinish = slotGammaFinish;
    ops.GammaDecryptFree = slotGammaFree;
}

} // namespace veldan

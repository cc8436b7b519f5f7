// The GOST 28147-89 and GOST 34.311-95 exports: state handles over the cores, numbered
// parameters, and each call inside the guard.
#include "Gost28147Modes.h"
#include "Gost34311.h"
#include "Guard.h"
#include "Morlack.h"
#include "outside/standards/SboxForms.h"

#include <openssl/crypto.h>

#include <cstring>

// Wraps the block cipher and hash cores in C calls that return an int32_t code. Each call runs its
// whole body inside guard, where null handles, missing buffers, bad lengths and absent keys are
// turned down before a core is touched. A caller acquires a state, sets parameters by number,
// feeds data, reads results and releases the state. The cipher data calls share one checker,
// dataCall, while the MAC and hash calls make their own checks. Beside its core, each state keeps
// the S-box bytes and the last result, so that the getters can hand them back.
struct MorlackGost28147State {
    morlack::Gost28147Modes modes;
    std::uint8_t sbox[morlack::kSboxSize];
    std::uint8_t mac[MORLACK_MAC_SIZE] = {};
    bool hasMac = false;
};

struct MorlackGost34311State {
    morlack::Gost34311 hash;
    std::uint8_t sbox[morlack::kSboxSize];
    // Holds the last digest, because finish() resets the core and leaves nothing there to read it
    // from.
    std::uint8_t result[morlack::kHashSize] = {};
    bool finished = false;
};

using namespace morlack;

namespace {

MorlackGost28147State& checked(MorlackGost28147State* state)
{
    // The dereference below relies on require not coming back when the condition is false.
    require(state != nullptr, MORLACK_E_ARGUMENT);
    return *state;
}

MorlackGost34311State& checked(MorlackGost34311State* state)
{
    require(state != nullptr, MORLACK_E_ARGUMENT);
    return *state;
}

void checkData(const void* in, const void* out, std::size_t length)
{
    // A zero length passes with null pointers, so an empty call succeeds; with any other length
    // both buffers must be given.
    require(length == 0 || (in && out), MORLACK_E_ARGUMENT);
}

const std::uint8_t* bytes(const void* p)
{
    return static_cast<const std::uint8_t*>(p);
}

std::uint8_t* bytes(void* p)
{
    return static_cast<std::uint8_t*>(p);
}

// What a mode needs besides the key: ECB takes whole blocks and no IV, while the stream modes take
// any length but must have an IV.
enum class Needs { wholeBlocks, iv };

// The common checks of the data calls: handles, buffers, length or vector, and the key.
template <class Op>
int32_t dataCall(MorlackGost28147State* state, const void* in, void* out, std::size_t length,
                 Needs needs, Op op)
{
    return guard([&] {
        auto& s = checked(state);
        checkData(in, out, length);
        // The length is tested before the key, so 12 bytes given to an ECB call (12 % 8 = 4) fail
        // with MORLACK_E_LENGTH even when no key is set.
        if (needs == Needs::wholeBlocks)
            require(length % kGostBlockSize == 0, MORLACK_E_LENGTH);
        require(s.modes.hasKey(), MORLACK_E_MISSING);
        if (needs == Needs::iv)
            require(s.modes.hasIv(), MORLACK_E_MISSING);
        // The operation runs at once, still inside the guard, so the lambdas may capture the
        // caller's arguments by reference.
        op(s.modes);
    });
}

} // namespace

extern "C" {

int32_t GOST28147AcquireState(MorlackGost28147State** state)
{
    return guard([&] {
        require(state != nullptr, MORLACK_E_ARGUMENT);
        auto* created = new MorlackGost28147State;
        // The caller's pointer is written only after this copy, so a failed allocation leaves it
        // unchanged.
        std::memcpy(created->sbox, defaultSboxBytes(), kSboxSize);
        *state = created;
    });
}

int32_t GOST28147ReleaseState(MorlackGost28147State* state)
{
    return guard([&] {
        // A null state is accepted: this test protects the member access, and delete ignores null.
        // The MAC is a plain array of the state, so no destructor wipes it.
        if (state)
            OPENSSL_cleanse(state->mac, sizeof state->mac);
        delete state; // the cores wipe their keys and registers
    });
}

int32_t GOST28147SetStateParameters(MorlackGost28147State* state, const void* value,
                                    uint32_t kind)
{
    return guard([&] {
        auto& s = checked(state);
        require(value != nullptr, MORLACK_E_ARGUMENT);
        // No length comes with value, so the caller must supply as many bytes as the kind calls
        // for.
        switch (kind) {
        case MORLACK_GOST28147_KEY:
            s.modes.setKey(bytes(value));
            break;
        case MORLACK_GOST28147_SBOX:
            std::memcpy(s.sbox, value, kSboxSize);
            s.modes.cipher().setSbox(s.sbox);
            // The IV is loaded again only after the new S-box is in place; without an IV there is
            // no stream to restart.
            if (s.modes.hasIv()) {
                std::uint8_t iv[kGostBlockSize]; // a new S-box starts the stream again
                std::memcpy(iv, s.modes.iv(), sizeof iv);
                s.modes.setIv(iv);
                OPENSSL_cleanse(iv, sizeof iv);
            }
            break;
        case MORLACK_GOST28147_IV:
            s.modes.setIv(bytes(value));
            break;
        default:
            fail(MORLACK_E_KIND);
        }
    });
}

int32_t GOST28147GetStateParameters(MorlackGost28147State* state, void* value, uint32_t kind)
{
    return guard([&] {
        auto& s = checked(state);
        require(value != nullptr, MORLACK_E_ARGUMENT);
        switch (kind) {
        case MORLACK_GOST28147_SBOX:
            std::memcpy(value, s.sbox, kSboxSize);
            break;
        case MORLACK_GOST28147_IV:
            require(s.modes.hasIv(), MORLACK_E_MISSING);
            std::memcpy(value, s.modes.iv(), kGostBlockSize);
            break;
        case MORLACK_GOST28147_MAC:
            require(s.hasMac, MORLACK_E_MISSING);
            std::memcpy(value, s.mac, MORLACK_MAC_SIZE);
            break;
        default:
            fail(MORLACK_E_KIND); // the key never leaves the state
        }
    });
}

int32_t GOST28147EncryptDataSSMode(MorlackGost28147State* state, const void* in, void* out,
                                   size_t length)
{
    return dataCall(state, in, out, length, Needs::wholeBlocks,
                    [&](Gost28147Modes& m) { m.encryptEcb(bytes(in), bytes(out), length); });
}

int32_t GOST28147DecryptDataSSMode(MorlackGost28147State* state, const void* in, void* out,
                                   size_t length)
{
    return dataCall(state, in, out, length, Needs::wholeBlocks,
                    [&](Gost28147Modes& m) { m.decryptEcb(bytes(in), bytes(out), length); });
}

int32_t GOST28147EncryptDataGMode(MorlackGost28147State* state, const void* in, void* out,
                                  size_t length)
{
    // Gamma mode XORs a keystream into the data, so this same call decrypts when the key, S-box
    // and IV are the same.
    return dataCall(state, in, out, length, Needs::iv,
                    [&](Gost28147Modes& m) { m.gamma(bytes(in), bytes(out), length); });
}

int32_t GOST28147EncryptDataGOFBMode(MorlackGost28147State* state, const void* in, void* out,
                                     size_t length)
{
    return dataCall(state, in, out, length, Needs::iv,
                    [&](Gost28147Modes& m) { m.encryptCfb(bytes(in), bytes(out), length); });
}

int32_t GOST28147DecryptDataGOFBMode(MorlackGost28147State* state, const void* in, void* out,
                                     size_t length)
{
    // Feedback comes from the ciphertext, which is the output when encrypting and the input here,
    // so the two directions need separate calls.
    return dataCall(state, in, out, length, Needs::iv,
                    [&](Gost28147Modes& m) { m.decryptCfb(bytes(in), bytes(out), length); });
}

int32_t GOST28147GetDataMAC(MorlackGost28147State* state, const void* data, size_t length,
                            void* mac)
{
    return guard([&] {
        auto& s = checked(state);
        require(length == 0 || data, MORLACK_E_ARGUMENT);
        require(s.modes.hasKey(), MORLACK_E_MISSING);
        // The MAC goes into the state first, so a caller may pass a null mac and fetch it later
        // with MORLACK_GOST28147_MAC.
        store32(s.mac, s.modes.mac(bytes(data), length));
        s.hasMac = true;
        if (mac)
            std::memcpy(mac, s.mac, MORLACK_MAC_SIZE);
    });
}

int32_t GOST34311AcquireState(MorlackGost34311State** state)
{
    return guard([&] {
        require(state != nullptr, MORLACK_E_ARGUMENT);
        auto* created = new MorlackGost34311State;
        std::memcpy(created->sbox, defaultSboxBytes(), kSboxSize);
        *state = created;
    });
}

int32_t GOST34311ReleaseState(MorlackGost34311State* state)
{
    return guard([&] {
        // The hash core's destructor wipes its own buffers, but result lies outside it and is
        // wiped here.
        if (state)
            OPENSSL_cleanse(state->result, sizeof state->result);
        delete state;
    });
}

int32_t GOST34311SetStateParameters(MorlackGost34311State* state, const void* value,
                                    uint32_t kind)
{
    return guard([&] {
        auto& s = checked(state);
        require(value != nullptr, MORLACK_E_ARGUMENT);
        switch (kind) {
        case MORLACK_GOST34311_SBOX:
            std::memcpy(s.sbox, value, kSboxSize);
            // Both setSbox and setStart reset the core, so data hashed since the last finalize is
            // dropped.
            s.hash.setSbox(s.sbox);
            break;
        case MORLACK_GOST34311_HASH:
            s.hash.setStart(bytes(value));
            break;
        default:
            fail(MORLACK_E_KIND);
        }
        // The stored digest belongs to the earlier parameters, so the getter goes back to the
        // starting value.
        s.finished = false;
    });
}

int32_t GOST34311GetStateParameters(MorlackGost34311State* state, void* value, uint32_t kind)
{
    return guard([&] {
        auto& s = checked(state);
        require(value != nullptr, MORLACK_E_ARGUMENT);
        switch (kind) {
        case MORLACK_GOST34311_SBOX:
            std::memcpy(value, s.sbox, kSboxSize);
            break;
        case MORLACK_GOST34311_HASH:
            // One kind serves two values: the digest after a finalize, otherwise the starting
            // value. In the middle of a message it gives the starting value, not the running one.
            std::memcpy(value, s.finished ? s.result : s.hash.start(), kHashSize);
            break;
        default:
            fail(MORLACK_E_KIND);
        }
    });
}

int32_t GOST34311HashData(MorlackGost34311State* state, const void* data, size_t length)
{
    return guard([&] {
        auto& s = checked(state);
        require(length == 0 || data, MORLACK_E_ARGUMENT);
        // Even an empty piece of data begins a new message as far as the getter is concerned,
        // hiding the previous digest.
        s.finished = false;
        s.hash.update(bytes(data), length);
    });
}

int32_t GOST34311FinalizeHash(MorlackGost34311State* state, void* hash)
{
    return guard([&] {
        auto& s = checked(state);
        // finish() also resets the core, keeping the S-box and starting value, so the next data
        // begins a new message. A second finalize with no data between replaces result with the
        // hash of the empty message.
        s.hash.finish(s.result);
        s.finished = true;
        if (hash)
            std::memcpy(hash, s.result, kHashSize);
    });
}

} // extern "C"

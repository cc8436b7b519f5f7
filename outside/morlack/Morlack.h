/* Morlack: the cryptographic primitives of the protection library, bound by name at run
 * time (dlopen + dlsym of the 35 exports below) from bin/Morlack.so.
 *
 * DSTU 4145-2002 (signatures over GF(2^m), key generation, its pseudo-random generator),
 * ECDH with the cofactor, GOST 28147-89 (simple substitution, gamma, gamma with feedback,
 * MAC) and GOST 34.311-95 hashing.
 *
 * Conventions for every export:
 *  - The result is 0 (MORLACK_OK) or one of the MORLACK_E_* codes below; no export lets an
 *    exception escape.
 *  - States are opaque handles made by ...AcquireState and freed (keys wiped first) by
 *    ...ReleaseState; the caller owns them. A state is used by one thread at a time;
 *    different states may be used from different threads at once.
 *  - Parameters go in and out by number: ...SetStateParameters(state, value, kind) copies
 *    the fixed-size value of that kind into the state, ...GetStateParameters(state, value,
 *    kind) copies it out into a caller buffer of exactly that size. The sizes are below.
 *  - Byte strings of numbers and field elements are little-endian, in fixed 76-byte
 *    fields (MORLACK_ELEMENT_SIZE), zero-filled above the value. A field element in a
 *    normal basis has bit i = the coefficient of beta^(2^i) (beta the type II optimal
 *    normal element of the field).
 *  - S-boxes are 64-byte packed records: four groups of 16 bytes; byte j of group i holds
 *    entry j of row 2i (K(2i+1)) in its low four bits and entry j of row 2i+1 in its high
 *    four bits.
 */
#ifndef MORLACK_H
#define MORLACK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MORLACK_EXPORT __attribute__((visibility("default")))
#else
#define MORLACK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- result codes ---- */
#define MORLACK_OK 0
#define MORLACK_E_ARGUMENT 1     /* a NULL pointer or a value out of its range */
#define MORLACK_E_KIND 2         /* unknown parameter kind, or one that cannot be set/got */
#define MORLACK_E_MISSING 3      /* a parameter the operation needs was not set */
#define MORLACK_E_LENGTH 4       /* a length that is not a multiple of 8 */
#define MORLACK_E_PARAMETERS 5   /* field, curve or key rejected (off the curve, order...) */
#define MORLACK_E_BAD_SIGNATURE 6 /* the signature does not verify */
#define MORLACK_E_NO_SOLUTION 7  /* z^2 + z = w has no solution (trace of w is 1) */
#define MORLACK_E_RANDOM 8       /* the random generator failed */
#define MORLACK_E_SELF_TEST 9    /* a known answer did not come out */
#define MORLACK_E_MEMORY 10      /* out of memory */
#define MORLACK_E_INTERNAL 11    /* any other failure inside */

/* A short English text for a result code (header only: not an export of the library). */
static inline const char* MorlackResultText(int32_t code)
{
    switch (code) {
    case MORLACK_OK: return "success";
    case MORLACK_E_ARGUMENT: return "invalid argument";
    case MORLACK_E_KIND: return "unknown parameter kind";
    case MORLACK_E_MISSING: return "a required parameter is not set";
    case MORLACK_E_LENGTH: return "length is not a multiple of 8";
    case MORLACK_E_PARAMETERS: return "parameters rejected";
    case MORLACK_E_BAD_SIGNATURE: return "bad signature";
    case MORLACK_E_NO_SOLUTION: return "the equation has no solution";
    case MORLACK_E_RANDOM: return "random generator failure";
    case MORLACK_E_SELF_TEST: return "self test failed";
    case MORLACK_E_MEMORY: return "out of memory";
    case MORLACK_E_INTERNAL: return "internal failure";
    default: return "unknown result code";
    }
}

/* ---- sizes ---- */
#define MORLACK_SBOX_SIZE 64
#define MORLACK_GOST_KEY_SIZE 32
#define MORLACK_GOST_IV_SIZE 8
#define MORLACK_MAC_SIZE 4
#define MORLACK_HASH_SIZE 32
#define MORLACK_ELEMENT_SIZE 76              /* field element or number, up to 608 bits */
#define MORLACK_SIGNATURE_SIZE 152           /* r (76 bytes) then s (76 bytes) */
#define MORLACK_PUBLIC_KEY_XY_SIZE 152       /* x (76 bytes) then y (76 bytes) */
#define MORLACK_FIELD_RECORD_SIZE 100
#define MORLACK_CURVE_RECORD_SIZE 156
#define MORLACK_RNG_SEED_SIZE 8
#define MORLACK_RNG_TIME_SIZE 8

#define MORLACK_BASIS_POLYNOMIAL 1
#define MORLACK_BASIS_NORMAL 2

/* Field record (DSTU 4145 kind MORLACK_DSTU_FIELD). The field polynomial is
 * x^m + x^k3 + x^k2 + x^k1 + 1 (pentanomial) or x^m + x^k1 + 1 (trinomial: k2 = k3 = 0);
 * polynomial[] holds the same polynomial as a little-endian bit string (bit i = the
 * coefficient of x^i) and may be all zero, the exponents then being used alone. For a
 * normal basis (type II optimal normal basis, 2m + 1 prime) the polynomial and exponents
 * are not used. */
typedef struct MorlackFieldRecord {
    int32_t a;                   /* curve coefficient A: 0 or 1 */
    uint8_t polynomial[76];
    int32_t m;                   /* field degree, 2 < m < 608 */
    int32_t k1, k2, k3;          /* exponents of the field polynomial, k1 < k2 < k3 < m */
    int32_t basis;               /* MORLACK_BASIS_POLYNOMIAL (or 0) or MORLACK_BASIS_NORMAL */
} MorlackFieldRecord;

/* Curve record (kind MORLACK_DSTU_CURVE): the coefficient B and the base point P,
 * compressed (x with bit 0 replaced by Tr(y/x)). orderBits is derived by the library:
 * ignored on set, filled on get with the bit length of the base point's order n. */
typedef struct MorlackCurveRecord {
    uint8_t b[76];
    uint8_t basePoint[76];
    uint32_t orderBits;
} MorlackCurveRecord;

#ifdef __cplusplus
static_assert(sizeof(MorlackFieldRecord) == MORLACK_FIELD_RECORD_SIZE, "field record");
static_assert(offsetof(MorlackFieldRecord, m) == 80, "field record");
static_assert(offsetof(MorlackFieldRecord, basis) == 96, "field record");
static_assert(sizeof(MorlackCurveRecord) == MORLACK_CURVE_RECORD_SIZE, "curve record");
static_assert(offsetof(MorlackCurveRecord, orderBits) == 152, "curve record");
#else
_Static_assert(sizeof(MorlackFieldRecord) == MORLACK_FIELD_RECORD_SIZE, "field record");
_Static_assert(sizeof(MorlackCurveRecord) == MORLACK_CURVE_RECORD_SIZE, "curve record");
#endif

typedef struct MorlackGost28147State MorlackGost28147State;
typedef struct MorlackGost34311State MorlackGost34311State;
typedef struct MorlackDstu4145State MorlackDstu4145State;
typedef struct MorlackRandom MorlackRandom;

/* ==== GOST 28147-89 ====
 * Kinds (size): 1 key (32), 2 S-box (64; the default S-box DKE No. 1 until set),
 * 3 initial vector (8; setting it starts a new gamma or feedback stream),
 * 4 MAC (4; get only: the MAC of the last GOST28147GetDataMAC). The key cannot be got. */
#define MORLACK_GOST28147_KEY 1
#define MORLACK_GOST28147_SBOX 2
#define MORLACK_GOST28147_IV 3
#define MORLACK_GOST28147_MAC 4

/* Runs the known answers of every mode; 0 or MORLACK_E_SELF_TEST. */
MORLACK_EXPORT int32_t GOST28147SelfTest(void);
/* *state = a new state (default S-box, no key). */
MORLACK_EXPORT int32_t GOST28147AcquireState(MorlackGost28147State** state);
/* Wipes and frees the state; NULL is accepted. */
MORLACK_EXPORT int32_t GOST28147ReleaseState(MorlackGost28147State* state);
MORLACK_EXPORT int32_t GOST28147SetStateParameters(MorlackGost28147State* state,
                                                   const void* value, uint32_t kind);
MORLACK_EXPORT int32_t GOST28147GetStateParameters(MorlackGost28147State* state, void* value,
                                                   uint32_t kind);
/* Simple substitution; length a multiple of 8 (else MORLACK_E_LENGTH); in == out allowed.
 * Needs the key. */
MORLACK_EXPORT int32_t GOST28147EncryptDataSSMode(MorlackGost28147State* state, const void* in,
                                                  void* out, size_t length);
MORLACK_EXPORT int32_t GOST28147DecryptDataSSMode(MorlackGost28147State* state, const void* in,
                                                  void* out, size_t length);
/* Gamma (counter) mode, encryption and decryption alike; any length, continuing the stream
 * of the previous call until the initial vector is set again. Needs key and vector. */
MORLACK_EXPORT int32_t GOST28147EncryptDataGMode(MorlackGost28147State* state, const void* in,
                                                 void* out, size_t length);
/* Gamma with feedback (64-bit CFB); any length, streaming as above. */
MORLACK_EXPORT int32_t GOST28147EncryptDataGOFBMode(MorlackGost28147State* state,
                                                    const void* in, void* out, size_t length);
MORLACK_EXPORT int32_t GOST28147DecryptDataGOFBMode(MorlackGost28147State* state,
                                                    const void* in, void* out, size_t length);
/* 32-bit MAC of the data (zero-padded to whole blocks, at least two) into mac[4] (may be
 * NULL: then only kept for kind 4). Needs the key. */
MORLACK_EXPORT int32_t GOST28147GetDataMAC(MorlackGost28147State* state, const void* data,
                                           size_t length, void* mac);

/* ==== GOST 34.311-95 ====
 * Kinds: 1 S-box (64; default DKE No. 1), 2 starting value (32; zero until set) - after
 * GOST34311FinalizeHash, getting kind 2 gives the hash until more data is hashed. */
#define MORLACK_GOST34311_SBOX 1
#define MORLACK_GOST34311_HASH 2

MORLACK_EXPORT int32_t GOST34311SelfTest(void);
MORLACK_EXPORT int32_t GOST34311AcquireState(MorlackGost34311State** state);
MORLACK_EXPORT int32_t GOST34311ReleaseState(MorlackGost34311State* state);
/* Setting either kind restarts the hash. */
MORLACK_EXPORT int32_t GOST34311SetStateParameters(MorlackGost34311State* state,
                                                   const void* value, uint32_t kind);
MORLACK_EXPORT int32_t GOST34311GetStateParameters(MorlackGost34311State* state, void* value,
                                                   uint32_t kind);
/* Adds data (length 0 allowed; data may then be NULL). */
MORLACK_EXPORT int32_t GOST34311HashData(MorlackGost34311State* state, const void* data,
                                         size_t length);
/* Finishes: hash[32] (may be NULL) gets the hash; the state starts a new message with the
 * same S-box and starting value. */
MORLACK_EXPORT int32_t GOST34311FinalizeHash(MorlackGost34311State* state, void* hash);

/* ==== DSTU 4145-2002 ====
 * Kinds (size):
 *  1 field record (100), 2 curve record (156), 3 order n of the base point (76; known for
 *    the standard's polynomial-basis curves, which are recognised by m, A and B; must be
 *    set for any other curve), 4 private key d (76; 0 < d, d mod n != 0; setting it also
 *    sets the public key -dP), 5 public key (76, compressed), 6 public key as x then y
 *    (152), 7 random generator (sizeof(MorlackRandom*): the value points to a handle
 *    variable; the state does not own the generator), 8 hash (32; read little-endian, the
 *    low m bits are the coordinates of the field element, the unit element when they are
 *    all 0), 9 signature (152: r then s, little-endian; in CMS the signature is the first
 *    L = ceil(bitlen(n)/8) bytes of r then of s),
 *    10 the random k of the next signature only (76; set only; for known-answer tests),
 *    11 cofactor (4: uint32; get only).
 * Setting the field, curve or order drops the keys and the signature of the state. States
 * of the same curve share its checked form, so a new state for a known curve is cheap.
 * Field elements passed to Trace, HalfTrace and SolveQuadEqual are in the state's basis. */
#define MORLACK_DSTU_FIELD 1
#define MORLACK_DSTU_CURVE 2
#define MORLACK_DSTU_ORDER 3
#define MORLACK_DSTU_PRIVATE_KEY 4
#define MORLACK_DSTU_PUBLIC_KEY 5
#define MORLACK_DSTU_PUBLIC_KEY_XY 6
#define MORLACK_DSTU_RANDOM 7
#define MORLACK_DSTU_HASH 8
#define MORLACK_DSTU_SIGNATURE 9
#define MORLACK_DSTU_NONCE 10
#define MORLACK_DSTU_COFACTOR 11

MORLACK_EXPORT int32_t DSTU4145SelfTest(void);
MORLACK_EXPORT int32_t DSTU4145AcquireState(MorlackDstu4145State** state);
MORLACK_EXPORT int32_t DSTU4145ReleaseState(MorlackDstu4145State* state);
/* Curve parameters are checked when first used (MORLACK_E_PARAMETERS: polynomial not
 * irreducible of the stated form, B = 0, base point off the curve or not of order n);
 * a public key is checked when set (on the curve, of order n). */
MORLACK_EXPORT int32_t DSTU4145SetStateParameters(MorlackDstu4145State* state,
                                                  const void* value, uint32_t kind);
MORLACK_EXPORT int32_t DSTU4145GetStateParameters(MorlackDstu4145State* state, void* value,
                                                  uint32_t kind);
/* New key pair from the state's random generator: kinds 4, 5 and 6 are set. */
MORLACK_EXPORT int32_t DSTU4145GenerateParameters(MorlackDstu4145State* state);
/* Signs the state's hash with its private key (random k from the generator, or kind 10);
 * the signature becomes kind 9. */
MORLACK_EXPORT int32_t DSTU4145SignHash(MorlackDstu4145State* state);
/* Verifies kind 9 over kind 8 with the public key: 0 or MORLACK_E_BAD_SIGNATURE (also for
 * r or s outside (0, n)). */
MORLACK_EXPORT int32_t DSTU4145VerifySignature(MorlackDstu4145State* state);
/* *trace = Tr(element) (0 or 1). */
MORLACK_EXPORT int32_t DSTU4145Trace(MorlackDstu4145State* state, const void* element,
                                     uint32_t* trace);
/* result = half-trace of element (m odd). */
MORLACK_EXPORT int32_t DSTU4145HalfTrace(MorlackDstu4145State* state, const void* element,
                                         void* result);
/* result = a z with z^2 + z = w (the other one is z + 1); MORLACK_E_NO_SOLUTION when
 * Tr(w) = 1. */
MORLACK_EXPORT int32_t DSTU4145SolveQuadEqual(MorlackDstu4145State* state, const void* w,
                                              void* result);

/* ---- the DSTU 4145 pseudo-random generator (over GOST 28147) ---- */
MORLACK_EXPORT int32_t DSTU4145PseudoRNGSelfTest(void);
/* *random = a new generator from seed (8 bytes), the time (8 bytes: the 64-bit time value,
 * little-endian), key (32 bytes) and S-box (64 bytes, or NULL for the default). The
 * caller owns it and frees it with DSTU4145PseudoRNGDeinitialize. */
MORLACK_EXPORT int32_t DSTU4145PseudoRNGInitialize(const void* seed, const void* time,
                                                   const void* key, const void* sbox,
                                                   MorlackRandom** random);
MORLACK_EXPORT int32_t DSTU4145PseudoRNGDeinitialize(MorlackRandom* random);
MORLACK_EXPORT int32_t DSTU4145PseudoRNGGenerateSequence(MorlackRandom* random, void* buffer,
                                                         size_t length);

/* ---- ECDH ---- */
MORLACK_EXPORT int32_t ECDHSelfTest(void);
/* sharedKey (76 bytes) = x of (h * d) * Q, in the state's basis, where d is the state's
 * private key, h the cofactor and Q the other party's compressed public key (76 bytes),
 * which must be on the curve and of order n. */
MORLACK_EXPORT int32_t ECDHCalculateSharedKey(MorlackDstu4145State* state,
                                              const void* otherPublicKey, void* sharedKey);

#ifdef __cplusplus
}
#endif

#endif

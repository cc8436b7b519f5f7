/*
 * The crypto provider: the one object through which Veldan and the object factory Ostrel
 * reach the primitives of Morlack (DSTU 4145-2002, ECDH, GOST 28147-89, GOST 34.311-95,
 * the DSTU 4145 random generator) and the random source and sequence test of Tessaly, and
 * through which signing and key agreement go to the key device of a protected key medium.
 *
 * This header is plain C: the operations table of 36 slots, the parameter store's table of
 * 13 slots, the records they pass, and the interfaces a protected medium offers (random
 * source, key device). Ostrel compiles it as C. The slot order is fixed; new things are
 * added at the end, nothing is moved. Veldan's object behind this view is
 * protection/provider/CryptoProvider.h.
 *
 * Conventions of every provider slot:
 *  - The provider comes first; the result is VD_CP_OK (0) or one of the VD_CP_* codes.
 *    These codes belong to the provider and Veldan; they are never VdErrorCode values.
 *  - No slot lets an exception escape; a failure inside a primitive is VD_CP_E_PRIMITIVE.
 *  - Lengths are uint32_t byte counts; a pointer with a length of 0 may be NULL.
 *  - Fixed-size arguments are written as "name[size]"; every output buffer of variable
 *    size comes with its size, and a too small buffer is VD_CP_E_MISSING.
 *  - Numbers (private keys, the order n) and field elements are little-endian in fixed
 *    76-byte fields (VD_CP_ELEMENT_SIZE), zero above the value. A public key is the
 *    compressed point (x with bit 0 replaced by Tr(y/x)) in such a field.
 *  - An S-box is the 64-byte packed record of the parameter store (below); NULL wherever
 *    an S-box is taken means the built-in default S-box (the national default).
 *  - A GOST 34.311 starting value is 32 bytes; NULL means 32 zero bytes.
 *  - Handles (hash states, gamma streams) are made by the provider and owned by the
 *    caller until the slot named to release them.
 *  - Caller's thread only: the provider has no lock, and its random generator is shared
 *    by every slot.
 */
#ifndef VELDAN_CRYPTO_PROVIDER_H
#define VELDAN_CRYPTO_PROVIDER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- provider codes ---- */
#define VD_CP_OK 0
#define VD_CP_E_NOT_LOADED 1      /* Morlack and Tessaly are not bound */
#define VD_CP_E_MISSING 2         /* a required state, device or argument is missing, or the
                                     arguments do not go together (buffer too small...) */
#define VD_CP_E_LENGTH 3          /* a length that is not a multiple of 8; also slots 6
                                     and 7 without password and key */
#define VD_CP_E_LOAD 12           /* slot 0: a library or one of its exports is missing */
#define VD_CP_E_STATE 13          /* a Morlack state could not be acquired, or the random
                                     generator could not be initialised */
#define VD_CP_E_NO_SOURCE 14      /* no random source and no hardware source */
#define VD_CP_E_PRIMITIVE 15      /* a primitive failed, or anything else went wrong */
#define VD_CP_E_SOURCE 21         /* the random source failed */
#define VD_CP_E_RANDOM_TEST 22    /* random data failed the statistical test 17 times */
#define VD_CP_E_DEVICE 23         /* the key device refused */
#define VD_CP_E_HASH 31           /* hash or MAC mismatch */
#define VD_CP_E_SIGNATURE 32      /* the signature does not verify */
#define VD_CP_E_PARAMETERS 33     /* curve, key or parameters rejected; key pair mismatch */

/* ---- sizes ---- */
#define VD_CP_SBOX_SIZE 64
#define VD_CP_KEY_SIZE 32         /* GOST 28147 key */
#define VD_CP_IV_SIZE 8           /* GOST 28147 initial vector */
#define VD_CP_MAC_SIZE 4
#define VD_CP_HASH_SIZE 32
#define VD_CP_SEED_SIZE 8
#define VD_CP_ELEMENT_SIZE 76     /* private key, public key, field element */
#define VD_CP_WRAPPED_KEY_SIZE 44 /* a wrapped 32-byte content key */
#define VD_CP_MAX_SIGNATURE_SIZE 152

/* ---- records of the parameter store (also the curve parameter block of slots 24-33) ----
 *
 * S-box (64 bytes): the 8 rows of GOST 28147-89, 16 four-bit entries each, in four groups
 * of 16 bytes; byte j of group i holds entry j of row 2i in its low four bits and entry j
 * of row 2i+1 in its high four bits (the ASN.1 'dke' form is different: convert).
 *
 * Field record (100 bytes). The field polynomial is x^m + x^k3 + x^k2 + x^k1 + 1
 * (pentanomial) or x^m + x^k1 + 1 (trinomial, k2 = k3 = 0); for a normal basis (type II
 * optimal normal basis) the exponents are 0. The order n of the base point and the
 * cofactor h live here too, so that a record read from a file carries everything needed
 * to check the curve: n is stored in 72 bytes, so m is at most 576 in these records.
 * order all zero: n is not stated (only a standard polynomial-basis curve is then
 * accepted, its n being known); cofactor 0: h is not stated (it is derived from n).
 */
typedef struct VdFieldRecord {
    int32_t a;          /*  0: curve coefficient A, 0 or 1 */
    int32_t m;          /*  4: field degree */
    int32_t k1;         /*  8: exponents of the field polynomial, k1 < k2 < k3 < m */
    int32_t k2;         /* 12 */
    int32_t k3;         /* 16 */
    int32_t basis;      /* 20: VD_CP_BASIS_POLYNOMIAL or VD_CP_BASIS_NORMAL */
    uint32_t cofactor;  /* 24: stated cofactor h, or 0 */
    uint8_t order[72];  /* 28: order n of the base point, little-endian, or all zero */
} VdFieldRecord;

#define VD_CP_BASIS_POLYNOMIAL 1
#define VD_CP_BASIS_NORMAL 2

/* Curve record (156 bytes): the coefficient B and the compressed base point P in the
 * field's basis, little-endian 76-byte fields; orderBits is derived (slot 28 fills it
 * with the bit length of n; ignored on input). */
typedef struct VdCurveRecord {
    uint8_t b[76];          /*   0 */
    uint8_t basePoint[76];  /*  76 */
    uint32_t orderBits;     /* 152 */
} VdCurveRecord;

/* Curve parameter block taken by slots 24 to 33 (256 bytes): field record then curve
 * record; its last four bytes are curve.orderBits. */
typedef struct VdCurveParameters {
    VdFieldRecord field;    /*   0 */
    VdCurveRecord curve;    /* 100 */
} VdCurveParameters;

/* Full parameter set (320 bytes), as in the parameter files. */
typedef struct VdParameterSet {
    VdFieldRecord field;    /*   0 */
    VdCurveRecord curve;    /* 100 */
    uint8_t sbox[64];       /* 256 */
} VdParameterSet;

#ifdef __cplusplus
static_assert(sizeof(VdFieldRecord) == 100, "field record");
static_assert(offsetof(VdFieldRecord, cofactor) == 24, "field record");
static_assert(offsetof(VdFieldRecord, order) == 28, "field record");
static_assert(sizeof(VdCurveRecord) == 156, "curve record");
static_assert(offsetof(VdCurveRecord, orderBits) == 152, "curve record");
static_assert(sizeof(VdCurveParameters) == 256, "curve parameter block");
static_assert(offsetof(VdCurveParameters, curve) == 100, "curve parameter block");
static_assert(sizeof(VdParameterSet) == 320, "parameter set");
static_assert(offsetof(VdParameterSet, sbox) == 256, "parameter set");
#else
_Static_assert(sizeof(VdFieldRecord) == 100, "field record");
_Static_assert(sizeof(VdCurveRecord) == 156, "curve record");
_Static_assert(sizeof(VdCurveParameters) == 256, "curve parameter block");
_Static_assert(sizeof(VdParameterSet) == 320, "parameter set");
#endif

/* ---- what a protected key medium offers (attached by slots 2 and 23) ---- */

/* Random source: Generate fills buffer with length random bytes; 0 on success. */
typedef struct VdRandomSource VdRandomSource;
typedef struct VdRandomSourceOps {
    int32_t (*Generate)(VdRandomSource* self, void* buffer, uint32_t length);
} VdRandomSourceOps;
struct VdRandomSource {
    const VdRandomSourceOps* ops;
};

/* Key device: the private key stays inside. Every operation returns 0 on success; any
 * other value is a refusal (the provider reports VD_CP_E_DEVICE). */
typedef struct VdKeyDevice VdKeyDevice;
typedef struct VdKeyDeviceOps {
    /* Signature octets LE(r, L) || LE(s, L) of hash into signature (size bytes);
     * *length = 2L. */
    int32_t (*Sign)(VdKeyDevice* self, const VdCurveParameters* parameters,
                    const uint8_t hash[32], uint8_t* signature, uint32_t size,
                    uint32_t* length);
    /* x of (h d) Q for the other party's public key Q (76 bytes), little-endian 76 bytes. */
    int32_t (*AgreeKey)(VdKeyDevice* self, const VdCurveParameters* parameters,
                        const uint8_t otherPublicKey[76], uint8_t sharedX[76]);
    /* A new key pair inside the device; its public key out. */
    int32_t (*GenerateKey)(VdKeyDevice* self, const VdCurveParameters* parameters,
                           uint8_t publicKey[76]);
    /* 0 when the device's private key belongs to publicKey. */
    int32_t (*CheckPublicKey)(VdKeyDevice* self, const VdCurveParameters* parameters,
                              const uint8_t publicKey[76]);
    /* The device's own digest (32 bytes). */
    int32_t (*Digest)(VdKeyDevice* self, uint8_t hash[32]);
    /* A value for the device, of a kind the device knows. */
    int32_t (*SetValue)(VdKeyDevice* self, uint32_t kind, const void* value,
                        uint32_t length);
} VdKeyDeviceOps;
struct VdKeyDevice {
    const VdKeyDeviceOps* ops;
};

/* ---- handles ---- */
typedef struct VdHashState VdHashState;     /* slots 9 to 11 */
typedef struct VdGammaStream VdGammaStream; /* slots 15 to 22 */

/* Gamma modes (slots 13 to 22): the mode, or-ed with VD_CP_DECRYPT for decryption
 * (counter mode is its own inverse; the flag only matters for feedback). */
#define VD_CP_GAMMA 1              /* counter mode */
#define VD_CP_GAMMA_FEEDBACK 2     /* 64-bit CFB (CMS content) */
#define VD_CP_DECRYPT 0x100

typedef struct VdCryptoProvider VdCryptoProvider;
typedef struct VdParameterStore VdParameterStore;

/* ---- the 36 slots ---- */
typedef struct VdCryptoProviderOps {
    /* 0: binds Morlack and Tessaly from Veldan's folder, every export by name. Already
     * bound: 0. A missing file or export: 12, nothing left bound. */
    int32_t (*Load)(VdCryptoProvider* self);
    /* 1: (re)seeds the random generator. sbox[64] (NULL: default), seed[8], key[32]: each
     * NULL or given; a given seed and key are mixed with fresh random bytes from the
     * source, never used alone. 1 not loaded; 14 no random source and no hardware source;
     * 21, 22 the random source failed; 13 the generator could not be made. */
    int32_t (*SeedRng)(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* seed,
                       const uint8_t* key);
    /* 2: attaches a protected medium's random source (borrowed until cleared). A second
     * source while one is attached is ignored (0; the first stays). NULL detaches. */
    int32_t (*SetRandomSource)(VdCryptoProvider* self, VdRandomSource* source);
    /* 3: length bytes of the random generator. 1 not loaded; 2 not seeded. */
    int32_t (*Random)(VdCryptoProvider* self, void* buffer, uint32_t length);
    /* 4: length bytes of the attached random source; 8 bytes or more are tested and drawn
     * again up to 17 times in all. 1, 2 no source, 21 source failed, 22 test failed. */
    int32_t (*TestedRandom)(VdCryptoProvider* self, void* buffer, uint32_t length);
    /* 5: slot 4 when a random source is attached and it succeeds, else slot 3. */
    int32_t (*RandomPreferred)(VdCryptoProvider* self, void* buffer, uint32_t length);

    /* 6: protects a block: GOST 28147 simple substitution of data zero-padded to a
     * multiple of 8, with the MAC of the data (as given, before padding). The key is key
     * [32] when given, else the GOST 34.311 hash of password (NUL-terminated bytes as they
     * stand, the hash with hashSbox and hashStart[32]); neither: 3. The cipher uses sbox.
     * out receives the first length bytes of the ciphertext (out may equal data); the
     * ciphertext bytes beyond length go to cut[8] (the rest of cut zero) and their count
     * to *padding (0 to 7). */
    int32_t (*ProtectBlock)(VdCryptoProvider* self, const uint8_t* sbox, const char* password,
                            const uint8_t* hashSbox, const uint8_t* hashStart,
                            const uint8_t* key, const void* data, uint32_t length, void* out,
                            uint8_t cut[8], uint32_t* padding, uint8_t mac[4]);
    /* 7: the reverse of slot 6: data holds the first length ciphertext bytes, cut and
     * padding the rest; out (length bytes, may equal data) receives the plain data.
     * MAC mismatch, padding that did not decrypt to zeros, or cut bytes beyond padding
     * that are not zero: 31 (out is then zeroed). padding above 7: 2. */
    int32_t (*UnprotectBlock)(VdCryptoProvider* self, const uint8_t* sbox,
                              const char* password, const uint8_t* hashSbox,
                              const uint8_t* hashStart, const uint8_t* key, const void* data,
                              uint32_t length, const uint8_t cut[8], uint32_t padding,
                              const uint8_t mac[4], void* out);

    /* 8: GOST 34.311 hash of data with sbox and start[32]. */
    int32_t (*Hash)(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* start,
                    const void* data, uint32_t length, uint8_t hash[32]);
    /* 9: a hash state; released only by slot 11. */
    int32_t (*HashBegin)(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* start,
                         VdHashState** state);
    /* 10: adds data. */
    int32_t (*HashUpdate)(VdCryptoProvider* self, VdHashState* state, const void* data,
                          uint32_t length);
    /* 11: the hash (hash may be NULL to abandon it); the state is released on every
     * path. */
    int32_t (*HashFinish)(VdCryptoProvider* self, VdHashState* state, uint8_t* hash);
    /* 12: hashes data and compares with expected[32]: 0 or 31. */
    int32_t (*HashCompare)(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* start,
                           const void* data, uint32_t length, const uint8_t expected[32]);

    /* 13: gamma encryption (mode VD_CP_GAMMA or VD_CP_GAMMA_FEEDBACK) with a fresh key
     * and initial vector from slot 5, both returned. out may equal in. */
    int32_t (*GammaEncryptFresh)(VdCryptoProvider* self, uint32_t mode, const uint8_t* sbox,
                                 const void* in, uint32_t length, void* out, uint8_t key[32],
                                 uint8_t iv[8]);
    /* 14: gamma encryption or decryption (mode with VD_CP_DECRYPT) with key and iv. */
    int32_t (*Gamma)(VdCryptoProvider* self, uint32_t mode, const uint8_t* sbox,
                     const uint8_t key[32], const uint8_t iv[8], const void* in,
                     uint32_t length, void* out);
    /* 15: begins a stream. fresh != 0: key and iv are made (slot 5) and written out;
     * fresh == 0: they are used as given. The stream is released by slot 18 or 22. */
    int32_t (*GammaBegin)(VdCryptoProvider* self, uint32_t mode, const uint8_t* sbox,
                          uint8_t key[32], uint8_t iv[8], int32_t fresh,
                          VdGammaStream** stream);
    /* 16: continues a stream (the direction is the stream's): length a multiple of 8,
     * else 3; after slot 17: 2. */
    int32_t (*GammaEncryptUpdate)(VdCryptoProvider* self, VdGammaStream* stream,
                                  const void* in, uint32_t length, void* out);
    /* 17: the last part of a stream, any length; the stream then takes no more data. */
    int32_t (*GammaEncryptFinish)(VdCryptoProvider* self, VdGammaStream* stream,
                                  const void* in, uint32_t length, void* out);
    /* 18: releases a stream (NULL accepted). */
    int32_t (*GammaEncryptFree)(VdCryptoProvider* self, VdGammaStream* stream);
    /* 19: begins a stream with the given key and iv. */
    int32_t (*GammaBeginWith)(VdCryptoProvider* self, uint32_t mode, const uint8_t* sbox,
                              const uint8_t key[32], const uint8_t iv[8],
                              VdGammaStream** stream);
    /* 20, 21, 22: as 16, 17, 18. */
    int32_t (*GammaDecryptUpdate)(VdCryptoProvider* self, VdGammaStream* stream,
                                  const void* in, uint32_t length, void* out);
    int32_t (*GammaDecryptFinish)(VdCryptoProvider* self, VdGammaStream* stream,
                                  const void* in, uint32_t length, void* out);
    int32_t (*GammaDecryptFree)(VdCryptoProvider* self, VdGammaStream* stream);

    /* 23: attaches a protected medium's key device (borrowed until cleared); NULL
     * detaches. */
    int32_t (*SetKeyDevice)(VdCryptoProvider* self, VdKeyDevice* device);

    /* 24: DSTU 4145 signature of hash[32]: with privateKey[76] in software (k from the
     * random generator: 2 when not seeded); without one, by the key device (23 on
     * refusal); neither: 2. signature gets LE(r, L) || LE(s, L), L = ceil(bitlen(n)/8),
     * *length = 2L; size below 2L: 2. Parameters rejected: 33. */
    int32_t (*Sign)(VdCryptoProvider* self, const VdCurveParameters* parameters,
                    const uint8_t hash[32], const uint8_t* privateKey, uint8_t* signature,
                    uint32_t size, uint32_t* length);
    /* 25: verifies signature octets (as slot 24 writes them) over hash[32] with
     * publicKey[76], always in software: 0, 32 bad signature (also a wrong length),
     * 33 parameters or public key rejected. */
    int32_t (*Verify)(VdCryptoProvider* self, const VdCurveParameters* parameters,
                      const uint8_t hash[32], const uint8_t* signature, uint32_t length,
                      const uint8_t publicKey[76]);

    /* 26: key agreement, sender side: Z = (h d) Q with privateKey[76] (NULL: the key
     * device; neither: 2) and otherPublicKey[76]; KEK = GOST 34.311 (default S-box, zero
     * start) of Zx || 00 00 00 01 || sharedInfo, Zx being x(Z) big-endian in ceil(m/8)
     * bytes less one leading zero byte; then contentKey[32] wrapped with the KEK (GOST
     * 28147 key wrap with a fresh 8-byte IV from slot 5, cipher S-box sbox) into
     * wrapped[44]. */
    int32_t (*AgreeSend)(VdCryptoProvider* self, const VdCurveParameters* parameters,
                         const uint8_t* privateKey, const uint8_t otherPublicKey[76],
                         const uint8_t* sbox, const void* sharedInfo,
                         uint32_t sharedInfoLength, const uint8_t contentKey[32],
                         uint8_t wrapped[44]);
    /* 27: recipient side: the same KEK, then wrapped[44] unwrapped into contentKey[32];
     * a wrap whose check value does not match: 31. */
    int32_t (*AgreeReceive)(VdCryptoProvider* self, const VdCurveParameters* parameters,
                            const uint8_t* privateKey, const uint8_t otherPublicKey[76],
                            const uint8_t* sbox, const void* sharedInfo,
                            uint32_t sharedInfoLength, const uint8_t wrapped[44],
                            uint8_t contentKey[32]);

    /* 28: checks the block's curve (field, B, P on the curve, n P = infinity, the stated
     * cofactor) and stores the bit length of n in parameters->curve.orderBits (the
     * block's last four bytes): 0 or 33. 29: the same. */
    int32_t (*CompleteParameters)(VdCryptoProvider* self, VdCurveParameters* parameters);
    int32_t (*CompleteParameters2)(VdCryptoProvider* self, VdCurveParameters* parameters);

    /* 30: a DSTU 4145 key pair: with privateKey[76] given, in software (needs the
     * generator: 2 when not seeded); NULL with a key device: by the device (only the
     * public key comes out); neither: 2. 31: the same. */
    int32_t (*GenerateKey)(VdCryptoProvider* self, const VdCurveParameters* parameters,
                           uint8_t* privateKey, uint8_t publicKey[76]);
    int32_t (*GenerateKey2)(VdCryptoProvider* self, const VdCurveParameters* parameters,
                            uint8_t* privateKey, uint8_t publicKey[76]);

    /* 32: does publicKey[76] belong to privateKey[76]? With the private key: 0 or 33;
     * NULL with a key device: the device checks (23 on refusal). No public key given:
     * 2 (never a match). Neither key nor device: 2. 33: the same. */
    int32_t (*CheckKeyPair)(VdCryptoProvider* self, const VdCurveParameters* parameters,
                            const uint8_t* privateKey, const uint8_t* publicKey);
    int32_t (*CheckKeyPair2)(VdCryptoProvider* self, const VdCurveParameters* parameters,
                             const uint8_t* privateKey, const uint8_t* publicKey);

    /* 34: digest for the key device: data given (or length > 0): slot 8 with sbox and the
     * zero start; data NULL: the key device's digest (23 on refusal; no device: 2). */
    int32_t (*DeviceDigest)(VdCryptoProvider* self, const uint8_t* sbox, const void* data,
                            uint32_t length, uint8_t hash[32]);
    /* 35: passes a value to the key device; no device: 0; refusal: 23. */
    int32_t (*DeviceSetValue)(VdCryptoProvider* self, uint32_t kind, const void* value,
                              uint32_t length);
} VdCryptoProviderOps;

/* ---- the parameter store's 13 slots: 1 success, 0 failure ----
 * Paths are Windows-1251 text, NUL-terminated. Nothing works before the store is bound
 * to its provider (slot 4; done when the provider is made). Protected files:
 *   encrypted S-box         80 bytes: S-box as slot 6 protects it (default S-box, the
 *                                     file-protection key): 64 ciphertext, 8 cut, 4
 *                                     padding count (little-endian), 4 MAC
 *   hashed S-box            96 bytes: S-box, GOST 34.311 of it (default S-box, zero start)
 *   hashed parameter set   352 bytes: VdParameterSet, its hash as above
 *   encrypted parameter set 336 bytes: VdParameterSet protected as above (320, 8, 4, 4)
 * A file of any other size is refused before any check. Curves read from files (and from
 * the text form) are checked as slot 28 checks them; a curve that fails is refused. */
typedef struct VdParameterStoreOps {
    /* 0: S-box text: a label, then for each group 16 hex digits of the low entries and
     * 16 of the high entries. */
    int32_t (*ReadSboxText)(VdParameterStore* self, const char* path, uint8_t sbox[64]);
    /* 1: parameter-set text: label, label, m, label, A, label, ceil(m/32) hex words of
     * the field polynomial (lowest word first), four label + exponent pairs (the nonzero
     * ones are the field polynomial's middle exponents), label, ceil(m/32) words of B,
     * label, ceil(m/32) words of the base point, then an S-box text. The order n and
     * the cofactor are not in the text: the curve must be a built-in one. */
    int32_t (*ReadParameterText)(VdParameterStore* self, const char* path,
                                 VdFieldRecord* field, VdCurveRecord* curve, uint8_t sbox[64]);
    /* 2: the same into one parameter set. */
    int32_t (*ReadParameterSetText)(VdParameterStore* self, const char* path,
                                    VdParameterSet* set);
    /* 3: built-in DSTU 4145 curve: polynomialBasis != 0: index 0..9 (m = 163, 167, 173,
     * 179, 191, 233, 257, 307, 367, 431); else the normal basis, index 0..4 (m = 173,
     * 179, 191, 233, 431). Any other index: 0. */
    int32_t (*BuiltInCurve)(VdParameterStore* self, int32_t polynomialBasis, int32_t index,
                            VdFieldRecord* field, VdCurveRecord* curve);
    /* 4: binds the store to a provider. */
    int32_t (*BindProvider)(VdParameterStore* self, VdCryptoProvider* provider);
    /* 5 to 8: read a protected file. */
    int32_t (*ReadEncryptedSbox)(VdParameterStore* self, const char* path, uint8_t sbox[64]);
    int32_t (*ReadHashedSbox)(VdParameterStore* self, const char* path, uint8_t sbox[64]);
    int32_t (*ReadHashedSet)(VdParameterStore* self, const char* path, VdParameterSet* set);
    int32_t (*ReadEncryptedSet)(VdParameterStore* self, const char* path,
                                VdParameterSet* set);
    /* 9 to 12: write a protected file (replacing an old one; nothing is left behind by a
     * failed write). A set whose curve fails the check is not written. */
    int32_t (*WriteEncryptedSbox)(VdParameterStore* self, const char* path,
                                  const uint8_t sbox[64]);
    int32_t (*WriteHashedSbox)(VdParameterStore* self, const char* path,
                               const uint8_t sbox[64]);
    int32_t (*WriteHashedSet)(VdParameterStore* self, const char* path,
                              const VdParameterSet* set);
    int32_t (*WriteEncryptedSet)(VdParameterStore* self, const char* path,
                                 const VdParameterSet* set);
} VdParameterStoreOps;

/* What the object factory sees of the provider and its embedded store. */
struct VdParameterStore {
    const VdParameterStoreOps* ops;
};
struct VdCryptoProvider {
    const VdCryptoProviderOps* ops;
    VdParameterStore* store;
};

#ifdef __cplusplus
static_assert(sizeof(VdCryptoProviderOps) == 36 * sizeof(void*), "36 slots");
static_assert(offsetof(VdCryptoProviderOps, SetKeyDevice) == 23 * sizeof(void*), "slot 23");
static_assert(offsetof(VdCryptoProviderOps, DeviceSetValue) == 35 * sizeof(void*), "slot 35");
static_assert(sizeof(VdParameterStoreOps) == 13 * sizeof(void*), "13 slots");
static_assert(offsetof(VdCryptoProvider, store) == 8, "provider view");
#else
_Static_assert(sizeof(VdCryptoProviderOps) == 36 * sizeof(void*), "36 slots");
_Static_assert(sizeof(VdParameterStoreOps) == 13 * sizeof(void*), "13 slots");
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VELDAN_CRYPTO_PROVIDER_H */

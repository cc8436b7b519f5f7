// DSTU 4145-2002 signature scheme and cofactor Diffie-Hellman over a checked curve.
#include "Dstu4145Signature.h"

#include "Dstu4145Prng.h"

#include <openssl/crypto.h>

#include <vector>

namespace morlack {

namespace {

// Signs and verifies hashes and derives public keys and shared secrets with scalars modulo n.
// Signing and verifying both pass through hashElement() and truncated(), so the two sides cut the
// hash and r in the same way. Private keys enter through reducedKey(). The caller supplies the
// nonces as a function, which may wrap randomScalar() or hand out a fixed value.
Bn hashElement(const Dstu4145Curve& curve, const std::uint8_t hash[kDstuHashSize], BN_CTX*)
{
    const BinaryField& field = curve.field();
    Bn value(BN_lebin2bn(hash, int(kDstuHashSize), nullptr));
    require(value != nullptr, MORLACK_E_MEMORY);
    // BN_mask_bits reports an error for a number that is already shorter, hence the length test.
    // With m = 163 the top 93 of the 256 hash bits are dropped; with m = 431 all are kept.
    if (BN_num_bits(value.get()) > field.m())
        ok(BN_mask_bits(value.get(), field.m()));
    // A zero element would make r zero for every nonce, and signing could never finish.
    if (BN_is_zero(value.get()))
        return field.one();
    return field.fromCoordinates(value.get());
}

// The field element h x as a number: its coordinates cut to bitlen(n) - 1 bits.
Bn truncated(const Dstu4145Curve& curve, const BIGNUM* e, const BIGNUM* x, BN_CTX* ctx)
{
    Bn product = newBn();
    curve.field().mul(product.get(), e, x, ctx);
    Bn number = curve.field().toCoordinates(product.get());
    // One bit less than n keeps the result below n without a reduction: for n = 19 (5 bits) 4 bits
    // remain, so 27 becomes 11 and the largest result is 15.
    const int bits = curve.orderBits() - 1;
    if (BN_num_bits(number.get()) > bits)
        ok(BN_mask_bits(number.get(), bits));
    return number;
}

// Accepts keys above n, since n + 5 and 5 give the same point, but refuses multiples of n, which
// would give the point at infinity.
Bn reducedKey(const Dstu4145Curve& curve, const BIGNUM* d, BN_CTX* ctx)
{
    Bn reduced = newBn();
    ok(BN_nnmod(reduced.get(), d, curve.order(), ctx));
    require(!BN_is_zero(reduced.get()), MORLACK_E_PARAMETERS);
    return reduced;
}

} // namespace

Bn randomScalar(const Dstu4145Curve& curve, MorlackRandom& random)
{
    const int bits = curve.orderBits();
    std::vector<std::uint8_t> bytes((bits + 7) / 8);
    // Rejection sampling: below n at least half of the time, so 256 draws never all fail
    // for a working generator.
    for (int attempt = 0; attempt < 256; ++attempt) {
        random.generate(bytes.data(), bytes.size());
        Bn k(BN_lebin2bn(bytes.data(), int(bytes.size()), nullptr));
        require(k != nullptr, MORLACK_E_MEMORY);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        // Whole bytes may carry spare bits: a 163-bit order draws 21 bytes, or 168 bits, and the
        // top 5 are cut.
        if (BN_num_bits(k.get()) > bits)
            ok(BN_mask_bits(k.get(), bits));
        if (!BN_is_zero(k.get()) && BN_cmp(k.get(), curve.order()) < 0)
            return k;
    }
    fail(MORLACK_E_RANDOM);
}

AffinePoint publicKeyOf(const Dstu4145Curve& curve, const BIGNUM* d, BN_CTX* ctx)
{
    Bn reduced = reducedKey(curve, d, ctx);
    return curve.negate(curve.multiplyBase(reduced.get(), ctx));
}

SignatureValue signHash(const Dstu4145Curve& curve, const BIGNUM* d,
                        const std::uint8_t hash[kDstuHashSize], const std::function<Bn()>& nonce,
                        BN_CTX* ctx)
{
    Bn e = hashElement(curve, hash, ctx);
    Bn key = reducedKey(curve, d, ctx);
    for (int attempt = 0; attempt < 64; ++attempt) {
        Bn k = nonce();
        // Checked here because a nonce fixed by the caller reaches this point without any range
        // test.
        require(!BN_is_zero(k.get()) && BN_cmp(k.get(), curve.order()) < 0,
                MORLACK_E_PARAMETERS);
        AffinePoint big = curve.multiplyBase(k.get(), ctx);
        if (big.infinity || BN_is_zero(big.x.get()))
            continue;
        SignatureValue sig;
        sig.r = truncated(curve, e.get(), big.x.get(), ctx);
        if (BN_is_zero(sig.r.get()))
            continue;
        sig.s = newBn();
        ok(BN_mod_mul(sig.s.get(), key.get(), sig.r.get(), curve.order(), ctx));
        ok(BN_mod_add(sig.s.get(), sig.s.get(), k.get(), curve.order(), ctx));
        if (BN_is_zero(sig.s.get()))
            continue;
        return sig;
    }
    fail(MORLACK_E_RANDOM);
}

bool verifyHash(const Dstu4145Curve& curve, const AffinePoint& q,
                const std::uint8_t hash[kDstuHashSize], const BIGNUM* r, const BIGNUM* s,
                BN_CTX* ctx)
{
    const BIGNUM* n = curve.order();
    if (BN_is_zero(r) || BN_is_negative(r) || BN_cmp(r, n) >= 0)
        return false;
    if (BN_is_zero(s) || BN_is_negative(s) || BN_cmp(s, n) >= 0)
        return false;
    Bn e = hashElement(curve, hash, ctx);
    // With Q = -dP and s = k + d r, the sum s P + r Q is (k + d r)P - r d P = kP, the signer's
    // point.
    AffinePoint big = curve.multiplyAdd(s, r, q, ctx);
    if (big.infinity)
        return false;
    Bn expected = truncated(curve, e.get(), big.x.get(), ctx);
    return BN_cmp(expected.get(), r) == 0;
}

Bn sharedSecret(const Dstu4145Curve& curve, const BIGNUM* d, const AffinePoint& q, BN_CTX* ctx)
{
    curve.checkPublicKey(q, ctx);
    Bn scalar = reducedKey(curve, d, ctx), h = newBn();
    ok(BN_set_word(h.get(), curve.cofactor()));
    // Reducing h d modulo n is sound only because checkPublicKey() has established that Q has
    // order n.
    ok(BN_mod_mul(scalar.get(), scalar.get(), h.get(), curve.order(), ctx));
    AffinePoint z = curve.multiply(scalar.get(), q, ctx);
    require(!z.infinity, MORLACK_E_PARAMETERS);
    return std::move(z.x);
}

} // namespace morlack

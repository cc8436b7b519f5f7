// DSTU 4145-2002 signing and verifying of a hash, and the key operations: the hash as a
// field element (little-endian, low m bits, 1 when zero), r = h x(kP) truncated to
// bitlen(n) - 1 bits, s = (k + d r) mod n, public key Q = -dP.
#pragma once

#include "Dstu4145Curve.h"

#include <functional>

struct MorlackRandom;

namespace morlack {

constexpr std::size_t kDstuHashSize = 32;

struct SignatureValue {
    Bn r, s;
};

// A random scalar in [1, n - 1].
Bn randomScalar(const Dstu4145Curve& curve, MorlackRandom& random);
AffinePoint publicKeyOf(const Dstu4145Curve& curve, const BIGNUM* d, BN_CTX* ctx);
// nonce() gives k in [1, n - 1]; it is asked again when r or s comes out 0.
SignatureValue signHash(const Dstu4145Curve& curve, const BIGNUM* d,
                        const std::uint8_t hash[kDstuHashSize], const std::function<Bn()>& nonce,
                        BN_CTX* ctx);
bool verifyHash(const Dstu4145Curve& curve, const AffinePoint& q,
                const std::uint8_t hash[kDstuHashSize], const BIGNUM* r, const BIGNUM* s,
                BN_CTX* ctx);
// x of (h d) Q for the other party's Q, checked to be a public key of the curve.
Bn sharedSecret(const Dstu4145Curve& curve, const BIGNUM* d, const AffinePoint& q, BN_CTX* ctx);

} // namespace morlack

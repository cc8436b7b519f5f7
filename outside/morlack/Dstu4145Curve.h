// A DSTU 4145-2002 curve y^2 + xy = x^3 + A x^2 + B over GF(2^m) with its base point P of
// prime order n: point compression in the standard's form, validation, and scalar
// multiplication. Fields held over a trinomial or pentanomial (every standard curve, in
// either basis) use OpenSSL's GF(2^m) curve arithmetic; a field over a dense modulus,
// which OpenSSL's curves do not take, uses the ladder of this class.
#pragma once

#include "BinaryField.h"

namespace morlack {

struct AffinePoint {
    Bn x, y;
    bool infinity = true;
};

class Dstu4145Curve {
public:
    // Checks everything: B != 0, the base point on the curve and of order n, n prime.
    // A null order is taken from the standard curves (MORLACK_E_MISSING when unknown).
    Dstu4145Curve(BinaryField field, int a, const std::uint8_t* b, const std::uint8_t* basePoint,
                  const BIGNUM* order);
    Dstu4145Curve(const Dstu4145Curve&) = delete;
    Dstu4145Curve& operator=(const Dstu4145Curve&) = delete;

    const BinaryField& field() const { return field_; }
    const BIGNUM* order() const { return order_.get(); }
    int orderBits() const { return BN_num_bits(order_.get()); }
    std::uint32_t cofactor() const { return cofactor_; }
    const AffinePoint& base() const { return base_; }

    // Compressed form: x in the field's basis with bit 0 replaced by Tr(y/x).
    AffinePoint decompress(const std::uint8_t* bytes, BN_CTX* ctx) const;
    void compress(const AffinePoint& point, std::uint8_t* bytes, BN_CTX* ctx) const;
    AffinePoint fromCoordinates(const std::uint8_t* x, const std::uint8_t* y, BN_CTX* ctx) const;
    bool isOnCurve(const AffinePoint& point, BN_CTX* ctx) const;
    // A public key: on the curve, not the point at infinity, of order n.
    void checkPublicKey(const AffinePoint& point, BN_CTX* ctx) const;

    AffinePoint multiply(const BIGNUM* k, const AffinePoint& point, BN_CTX* ctx) const;
    AffinePoint multiplyBase(const BIGNUM* k, BN_CTX* ctx) const;
    // s P + r Q
    AffinePoint multiplyAdd(const BIGNUM* s, const BIGNUM* r, const AffinePoint& q,
                            BN_CTX* ctx) const;
    AffinePoint negate(const AffinePoint& point) const;

private:
    AffinePoint add(const AffinePoint& p, const AffinePoint& q, BN_CTX* ctx) const;
    AffinePoint twice(const AffinePoint& p, BN_CTX* ctx) const;
    AffinePoint ladder(const BIGNUM* k, const AffinePoint& p, BN_CTX* ctx) const;
    Point toEc(const AffinePoint& p, BN_CTX* ctx) const;
    AffinePoint fromEc(const EC_POINT* p, BN_CTX* ctx) const;
    const BIGNUM* standardOrder() const;

    BinaryField field_;
    int a_;
    Bn aElement_, b_, order_;
    std::uint32_t cofactor_ = 0;
    AffinePoint base_;
    Group group_; // OpenSSL's curve, for sparse moduli only
};

} // namespace morlack

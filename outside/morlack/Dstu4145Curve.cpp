// DSTU 4145-2002 curve arithmetic and checks.
#include "Dstu4145Curve.h"

#include "outside/standards/Dstu4145Curves.h"

#include <openssl/err.h>

#include <utility>

namespace morlack {

namespace {

Bn hexNumber(const char* hex)
{
    // With a null target BN_hex2bn allocates the number itself, and the returned handle takes
    // ownership of it. The result is the count of digits read, so 0 means the text held no number.
    BIGNUM* raw = nullptr;
    require(BN_hex2bn(&raw, hex) > 0, MORLACK_E_INTERNAL);
    return Bn(raw);
}

// The default-constructed point stands for infinity. Its coordinates are not to be read, which is
// why the methods below test the flag before they touch x or y.
AffinePoint infinity()
{
    return AffinePoint{};
}

AffinePoint makePoint(Bn x, Bn y)
{
    AffinePoint p;
    p.x = std::move(x);
    p.y = std::move(y);
    p.infinity = false;
    return p;
}

// The coordinates are owning handles, so a point cannot simply be copied; each number is
// duplicated. Infinity takes its own branch because it has no coordinates to duplicate.
AffinePoint copyPoint(const AffinePoint& p)
{
    return p.infinity ? infinity() : makePoint(copyBn(p.x.get()), copyBn(p.y.get()));
}

} // namespace

// Builds the curve in dependency order: A and B first, then the order and cofactor, then the
// OpenSSL group, then the base point, which needs the field, A and B to be unpacked. Any failed
// check throws out of the constructor, so a finished object has passed them all.
Dstu4145Curve::Dstu4145Curve(BinaryField field, int a, const std::uint8_t* b,
                             const std::uint8_t* basePoint, const BIGNUM* order)
    : field_(std::move(field)), a_(a)
{
    require(a == 0 || a == 1, MORLACK_E_PARAMETERS);
    auto ctx = newCtx();
    aElement_ = newBn();
    ok(BN_set_word(aElement_.get(), static_cast<BN_ULONG>(a)));
    b_ = field_.fromBytes(b);
    // With B = 0 the curve is singular and has no usable group.
    require(!BN_is_zero(b_.get()), MORLACK_E_PARAMETERS);

    if (order) {
        order_ = copyBn(order);
    } else {
        // The look-up compares the field, A and B, so b_ must already be set here. Without a match
        // the caller has to supply the order.
        const BIGNUM* known = standardOrder();
        require(known != nullptr, MORLACK_E_MISSING);
        order_ = copyBn(known);
    }
    // By Hasse's bound the curve has fewer than 2^(m+1) points for these degrees, so a subgroup
    // order never needs more than m + 1 bits.
    require(BN_num_bits(order_.get()) > 2 && BN_num_bits(order_.get()) <= field_.m() + 1,
            MORLACK_E_PARAMETERS);
    require(BN_check_prime(order_.get(), ctx.get(), nullptr) == 1, MORLACK_E_PARAMETERS);
    // h = round(2^m / n): the curve's order is h n, within 2 sqrt(2^m) of 2^m.
    Bn h = newBn(), twoM = newBn(), rem = newBn();
    ok(BN_set_bit(twoM.get(), field_.m()));
    // Adding half of n before the division turns truncation into rounding. With m = 7 and n = 71,
    // (128 + 35) / 71 gives 2, where plain division would give 1. rem serves as scratch for n / 2
    // before it receives the remainder.
    ok(BN_rshift1(rem.get(), order_.get()));
    ok(BN_add(twoM.get(), twoM.get(), rem.get()));
    ok(BN_div(h.get(), rem.get(), twoM.get(), order_.get(), ctx.get()));
    // At most 31 bits, so the narrowing to 32 bits below loses nothing.
    require(BN_num_bits(h.get()) <= 31 && !BN_is_zero(h.get()), MORLACK_E_PARAMETERS);
    cofactor_ = std::uint32_t(BN_get_word(h.get()));

    // OpenSSL's binary curves take only a trinomial or pentanomial modulus. For a dense one group_
    // stays null, and that null is what sends the multiplications to the ladder.
    if (field_.sparse()) {
        group_.reset(EC_GROUP_new_curve_GF2m(field_.modulus(), aElement_.get(), b_.get(),
                                             ctx.get()));
        require(group_ != nullptr, MORLACK_E_PARAMETERS);
    }
    base_ = decompress(basePoint, ctx.get());
    if (group_) {
        Point g = toEc(base_, ctx.get());
        // multiplyBase and multiplyAdd name the base point only through the group's generator, so
        // it must be set before either is used.
        ok(EC_GROUP_set_generator(group_.get(), g.get(), order_.get(), h.get()));
    }
    // The base point is finite and n is prime, so n times it being infinity proves that its order
    // is exactly n.
    AffinePoint check = multiply(order_.get(), base_, ctx.get());
    require(check.infinity, MORLACK_E_PARAMETERS);
}

// Finds the subgroup order of a listed curve by its modulus, A and B; null when none matches. The
// number belongs to the static table, so the caller copies it and must not free it.
const BIGNUM* Dstu4145Curve::standardOrder() const
{
    // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
    static const struct Known {
        Bn modulus[std::size(standards::kStandardCurves)], b[std::size(standards::kStandardCurves)],
            n[std::size(standards::kStandardCurves)];
        Known()
        {
            for (std::size_t i = 0; i < std::size(standards::kStandardCurves); ++i) {
                const auto& c = standards::kStandardCurves[i];
                modulus[i] = newBn();
                BN_set_bit(modulus[i].get(), c.m);
                BN_set_bit(modulus[i].get(), 0);
                // Zero entries add no middle term, so an entry can describe a trinomial as well as
                // a pentanomial.
                for (int k : c.k)
                    if (k)
                        BN_set_bit(modulus[i].get(), k);
                b[i] = hexNumber(c.b);
                n[i] = hexNumber(c.n);
            }
        }
    } known;
    // The table is matched in polynomial-basis form only, so a normal-basis curve needs its order
    // passed in.
    if (field_.isNormal())
        return nullptr;
    for (std::size_t i = 0; i < std::size(standards::kStandardCurves); ++i)
        if (standards::kStandardCurves[i].a == a_ && BN_cmp(known.modulus[i].get(), field_.modulus()) == 0
            && BN_cmp(known.b[i].get(), b_.get()) == 0)
            return known.n[i].get();
    return nullptr;
}

// Unpacks a point from x with its bit 0 replaced by the trace of y / x. The replaced bit is
// recovered from the trace of x, then y from a quadratic equation. This is the inverse of compress
// for points of the subgroup.
AffinePoint Dstu4145Curve::decompress(const std::uint8_t* bytes, BN_CTX* ctx) const
{
    Bn coordinates(BN_lebin2bn(bytes, int(kElementSize), nullptr));
    require(coordinates != nullptr, MORLACK_E_MEMORY);
    require(BN_num_bits(coordinates.get()) <= field_.m(), MORLACK_E_PARAMETERS);
    require(!BN_is_zero(coordinates.get()), MORLACK_E_PARAMETERS);
    // Must be read before the bit is cleared below, since it is the only record of which y was
    // meant.
    const int k = BN_is_bit_set(coordinates.get(), 0);
    // Bit 0 of x is the one that makes Tr(x) = Tr(A): a point of the subgroup has it so,
    // and flipping that bit flips the trace in both bases.
    ok(BN_clear_bit(coordinates.get(), 0));
    Bn x = field_.fromCoordinates(coordinates.get());
    // Tr(0) is 0 and Tr(1) is m mod 2, so no field arithmetic is needed.
    const int traceA = a_ ? field_.m() % 2 : 0;
    if (field_.trace(x.get(), ctx) != traceA) {
        ok(BN_set_bit(coordinates.get(), 0));
        x = field_.fromCoordinates(coordinates.get());
    }
    // x is about to be a divisor, and y = z x could not tell two points apart if it were zero.
    require(!BN_is_zero(x.get()), MORLACK_E_PARAMETERS);
    // w = x + A + B / x^2; z^2 + z = w; y = z x with Tr(z) = k.
    Bn w = newBn(), t = newBn(), z = newBn();
    // Dividing the curve equation by x^2 and putting y = z x gives z^2 + z = x + A + B / x^2, the
    // equation solved here.
    field_.sqr(t.get(), x.get(), ctx);
    field_.div(w.get(), b_.get(), t.get(), ctx);
    ok(BN_GF2m_add(w.get(), w.get(), x.get()));
    ok(BN_GF2m_add(w.get(), w.get(), aElement_.get()));
    // No solution means that no point of the curve has this x.
    require(field_.solveQuadratic(z.get(), w.get(), ctx), MORLACK_E_PARAMETERS);
    // The other root is z + 1, which gives y + x and so the negative of the point. For odd m,
    // Tr(1) = 1, so exactly one of the two roots has the trace k.
    if (field_.trace(z.get(), ctx) != k) {
        Bn one = field_.one();
        ok(BN_GF2m_add(z.get(), z.get(), one.get()));
    }
    Bn y = newBn();
    field_.mul(y.get(), z.get(), x.get(), ctx);
    return makePoint(std::move(x), std::move(y));
}

void Dstu4145Curve::compress(const AffinePoint& point, std::uint8_t* bytes, BN_CTX* ctx) const
{
    // y / x is undefined at infinity and at x = 0, so neither has a packed form here.
    require(!point.infinity && !BN_is_zero(point.x.get()), MORLACK_E_PARAMETERS);
    Bn ratio = newBn();
    field_.div(ratio.get(), point.y.get(), point.x.get(), ctx);
    Bn coordinates = field_.toCoordinates(point.x.get());
    if (field_.trace(ratio.get(), ctx))
        ok(BN_set_bit(coordinates.get(), 0));
    else
        ok(BN_clear_bit(coordinates.get(), 0));
    require(BN_bn2lebinpad(coordinates.get(), bytes, int(kElementSize)) == int(kElementSize),
            MORLACK_E_INTERNAL);
}

// Checks the curve equation only. Whether the point lies in the subgroup of order n is left to
// checkPublicKey.
AffinePoint Dstu4145Curve::fromCoordinates(const std::uint8_t* x, const std::uint8_t* y,
                                           BN_CTX* ctx) const
{
    AffinePoint p = makePoint(field_.fromBytes(x), field_.fromBytes(y));
    require(isOnCurve(p, ctx), MORLACK_E_PARAMETERS);
    return p;
}

bool Dstu4145Curve::isOnCurve(const AffinePoint& p, BN_CTX* ctx) const
{
    if (p.infinity)
        return true;
    // y^2 + x y = x^3 + A x^2 + B
    Bn left = newBn(), right = newBn(), t = newBn(), x2 = newBn();
    field_.sqr(left.get(), p.y.get(), ctx);
    field_.mul(t.get(), p.x.get(), p.y.get(), ctx);
    ok(BN_GF2m_add(left.get(), left.get(), t.get()));
    field_.sqr(x2.get(), p.x.get(), ctx);
    field_.mul(right.get(), x2.get(), p.x.get(), ctx);
    if (a_)
        ok(BN_GF2m_add(right.get(), right.get(), x2.get()));
    ok(BN_GF2m_add(right.get(), right.get(), b_.get()));
    // Both sides are fully reduced, so equal field elements are equal integers.
    return BN_cmp(left.get(), right.get()) == 0;
}

void Dstu4145Curve::checkPublicKey(const AffinePoint& p, BN_CTX* ctx) const
{
    // Infinity is refused separately because isOnCurve accepts it.
    require(!p.infinity && isOnCurve(p, ctx), MORLACK_E_PARAMETERS);
    // n is prime, so a finite point that n takes to infinity has order exactly n. This turns away
    // points whose order comes from the cofactor.
    require(multiply(order_.get(), p, ctx).infinity, MORLACK_E_PARAMETERS);
}

// On a binary curve -(x, y) is (x, x + y), not a change of sign.
AffinePoint Dstu4145Curve::negate(const AffinePoint& p) const
{
    if (p.infinity)
        return infinity();
    Bn y = newBn();
    ok(BN_GF2m_add(y.get(), p.x.get(), p.y.get()));
    return makePoint(copyBn(p.x.get()), std::move(y));
}

Point Dstu4145Curve::toEc(const AffinePoint& p, BN_CTX* ctx) const
{
    Point out(EC_POINT_new(group_.get()));
    require(out != nullptr, MORLACK_E_MEMORY);
    if (p.infinity) {
        ok(EC_POINT_set_to_infinity(group_.get(), out.get()));
    } else {
        // A refused point is an expected outcome, so the mark removes OpenSSL's error entries
        // instead of leaving them in the thread's queue.
        ERR_set_mark();
        const int set = EC_POINT_set_affine_coordinates(group_.get(), out.get(), p.x.get(),
                                                        p.y.get(), ctx);
        ERR_pop_to_mark();
        require(set == 1, MORLACK_E_PARAMETERS); // OpenSSL refuses a point off the curve
    }
    return out;
}

AffinePoint Dstu4145Curve::fromEc(const EC_POINT* p, BN_CTX* ctx) const
{
    // Infinity has no affine coordinates and the getter below would fail on it.
    if (EC_POINT_is_at_infinity(group_.get(), p))
        return infinity();
    Bn x = newBn(), y = newBn();
    ok(EC_POINT_get_affine_coordinates(group_.get(), p, x.get(), y.get(), ctx));
    return makePoint(std::move(x), std::move(y));
}

// Through OpenSSL an off-curve point is refused by toEc; the ladder makes no such check, so on a
// dense field the point must already be known to lie on the curve.
AffinePoint Dstu4145Curve::multiply(const BIGNUM* k, const AffinePoint& point, BN_CTX* ctx) const
{
    if (!group_)
        return ladder(k, point, ctx);
    Point p = toEc(point, ctx), r(EC_POINT_new(group_.get()));
    require(r != nullptr, MORLACK_E_MEMORY);
    // The null third argument leaves out the generator's term, so only k times p is computed.
    ok(EC_POINT_mul(group_.get(), r.get(), nullptr, p.get(), k, ctx));
    return fromEc(r.get(), ctx);
}

AffinePoint Dstu4145Curve::multiplyBase(const BIGNUM* k, BN_CTX* ctx) const
{
    if (!group_)
        return ladder(k, base_, ctx);
    Point r(EC_POINT_new(group_.get()));
    require(r != nullptr, MORLACK_E_MEMORY);
    ok(EC_POINT_mul(group_.get(), r.get(), k, nullptr, nullptr, ctx));
    return fromEc(r.get(), ctx);
}

// Computes s times the base point plus r times q. OpenSSL does both in one call; otherwise two
// ladders are joined by add, which copes with equal, opposite and infinite results.
AffinePoint Dstu4145Curve::multiplyAdd(const BIGNUM* s, const BIGNUM* r, const AffinePoint& q,
                                       BN_CTX* ctx) const
{
    if (!group_)
        return add(ladder(s, base_, ctx), ladder(r, q, ctx), ctx);
    Point qp = toEc(q, ctx), out(EC_POINT_new(group_.get()));
    require(out != nullptr, MORLACK_E_MEMORY);
    ok(EC_POINT_mul(group_.get(), out.get(), s, qp.get(), r, ctx));
    return fromEc(out.get(), ctx);
}

// Affine formulas for y^2 + xy = x^3 + A x^2 + B (the normal-basis fields only).
AffinePoint Dstu4145Curve::twice(const AffinePoint& p, BN_CTX* ctx) const
{
    // A point with x = 0 is its own negative, so its double is infinity; the test also keeps the
    // division by x defined.
    if (p.infinity || BN_is_zero(p.x.get()))
        return infinity();
    // l = x + y/x; x3 = l^2 + l + A; y3 = x^2 + (l + 1) x3
    Bn l = newBn(), x3 = newBn(), y3 = newBn(), t = newBn();
    field_.div(l.get(), p.y.get(), p.x.get(), ctx);
    ok(BN_GF2m_add(l.get(), l.get(), p.x.get()));
    field_.sqr(x3.get(), l.get(), ctx);
    ok(BN_GF2m_add(x3.get(), x3.get(), l.get()));
    ok(BN_GF2m_add(x3.get(), x3.get(), aElement_.get()));
    Bn one = field_.one();
    ok(BN_GF2m_add(t.get(), l.get(), one.get()));
    field_.mul(y3.get(), t.get(), x3.get(), ctx);
    field_.sqr(t.get(), p.x.get(), ctx);
    ok(BN_GF2m_add(y3.get(), y3.get(), t.get()));
    return makePoint(std::move(x3), std::move(y3));
}

AffinePoint Dstu4145Curve::add(const AffinePoint& p, const AffinePoint& q, BN_CTX* ctx) const
{
    if (p.infinity)
        return copyPoint(q);
    if (q.infinity)
        return copyPoint(p);
    // Two curve points with the same x are either equal or negatives of each other. Past this test
    // x1 + x2 is nonzero, so the slope below exists.
    if (BN_cmp(p.x.get(), q.x.get()) == 0)
        return BN_cmp(p.y.get(), q.y.get()) == 0 ? twice(p, ctx) : infinity();
    // l = (y1 + y2) / (x1 + x2); x3 = l^2 + l + x1 + x2 + A; y3 = l (x1 + x3) + x3 + y1
    Bn l = newBn(), sx = newBn(), x3 = newBn(), y3 = newBn(), t = newBn();
    ok(BN_GF2m_add(sx.get(), p.x.get(), q.x.get()));
    ok(BN_GF2m_add(t.get(), p.y.get(), q.y.get()));
    field_.div(l.get(), t.get(), sx.get(), ctx);
    field_.sqr(x3.get(), l.get(), ctx);
    ok(BN_GF2m_add(x3.get(), x3.get(), l.get()));
    ok(BN_GF2m_add(x3.get(), x3.get(), sx.get()));
    ok(BN_GF2m_add(x3.get(), x3.get(), aElement_.get()));
    ok(BN_GF2m_add(t.get(), p.x.get(), x3.get()));
    field_.mul(y3.get(), l.get(), t.get(), ctx);
    ok(BN_GF2m_add(y3.get(), y3.get(), x3.get()));
    ok(BN_GF2m_add(y3.get(), y3.get(), p.y.get()));
    return makePoint(std::move(x3), std::move(y3));
}

// Montgomery ladder in Lopez-Dahab x-only coordinates (one addition and one doubling
// for every bit, whatever its value), then y recovered with a single inversion.
AffinePoint Dstu4145Curve::ladder(const BIGNUM* k, const AffinePoint& p, BN_CTX* ctx) const
{
    if (p.infinity || BN_is_zero(k))
        return infinity();
    // The recovery of y divides by x, so this point has to be settled before the loop.
    if (BN_is_zero(p.x.get()))
        return BN_is_odd(k) ? copyPoint(p) : infinity(); // a point of order 2
    const BIGNUM* x = p.x.get();
    // The pairs start as P and 2P, and the second stays ahead of the first by exactly P. For k = 5
    // (binary 101) they go from (P, 2P) to (2P, 3P) on the 0 bit and to (5P, 6P) on the last 1
    // bit.
    Bn x1 = copyBn(x), z1 = field_.one(), x2 = newBn(), z2 = newBn(), t1 = newBn(),
       t2 = newBn();
    // (x2 : z2) = 2P: X = x^4 + b, Z = x^2
    field_.sqr(z2.get(), x, ctx);
    field_.sqr(x2.get(), z2.get(), ctx);
    ok(BN_GF2m_add(x2.get(), x2.get(), b_.get()));

    // add: (xa : za) += (xb : zb) with difference P; twice: (xb : zb) doubled.
    auto add = [&](BIGNUM* xa, BIGNUM* za, const BIGNUM* xb, const BIGNUM* zb) {
        // Both cross products are taken before za and xa are overwritten. The new Z is the square
        // of their sum, and the new X is x Z plus their product.
        field_.mul(t1.get(), xa, zb, ctx);
        field_.mul(t2.get(), xb, za, ctx);
        ok(BN_GF2m_add(za, t1.get(), t2.get()));
        field_.sqr(za, za, ctx);
        field_.mul(t1.get(), t1.get(), t2.get(), ctx);
        field_.mul(xa, x, za, ctx);
        ok(BN_GF2m_add(xa, xa, t1.get()));
    };
    auto twice = [&](BIGNUM* xa, BIGNUM* za) {
        field_.sqr(xa, xa, ctx);
        field_.sqr(za, za, ctx);
        // Kept in t1, since xa and za are overwritten before it becomes the new Z.
        field_.mul(t1.get(), xa, za, ctx); // X^2 Z^2
        field_.sqr(xa, xa, ctx);
        field_.sqr(za, za, ctx);
        field_.mul(za, za, b_.get(), ctx); // b Z^4
        ok(BN_GF2m_add(xa, xa, za));
        ok(BN_copy(za, t1.get()) != nullptr);
    };
    // The top bit is already accounted for by the starting pair, so k = 1 skips the loop.
    for (int i = BN_num_bits(k) - 2; i >= 0; --i) {
        if (BN_is_bit_set(k, i)) {
            // The sum needs the other pair as it was before doubling, so add has to come before
            // twice in both branches.
            add(x1.get(), z1.get(), x2.get(), z2.get());
            twice(x2.get(), z2.get());
        } else {
            add(x2.get(), z2.get(), x1.get(), z1.get());
            twice(x1.get(), z1.get());
        }
    }
    // Z = 0 marks infinity, reached when k is a multiple of the order of P.
    if (BN_is_zero(z1.get()))
        return infinity();
    // Here (k + 1)P is infinity, as for k = n - 1. The general formula would divide by Z1 Z2 = 0.
    if (BN_is_zero(z2.get()))
        return negate(p); // kP = -P
    // xk = X1/Z1; yk = (xk + x) [(X1 + x Z1)(X2 + x Z2) + (x^2 + y) Z1 Z2] / (x Z1 Z2) + y
    Bn xk = newBn(), yk = newBn(), a = newBn(), c = newBn(), zz = newBn();
    field_.div(xk.get(), x1.get(), z1.get(), ctx);
    field_.mul(a.get(), x, z1.get(), ctx);
    ok(BN_GF2m_add(a.get(), a.get(), x1.get()));
    field_.mul(c.get(), x, z2.get(), ctx);
    ok(BN_GF2m_add(c.get(), c.get(), x2.get()));
    field_.mul(a.get(), a.get(), c.get(), ctx);
    field_.mul(zz.get(), z1.get(), z2.get(), ctx);
    // c is reused for three factors in turn: X2 + x Z2, then (x^2 + y) Z1 Z2, then xk + x. Each is
    // folded into a before the next replaces it, so these steps cannot be reordered freely.
    field_.sqr(c.get(), x, ctx);
    ok(BN_GF2m_add(c.get(), c.get(), p.y.get()));
    field_.mul(c.get(), c.get(), zz.get(), ctx);
    ok(BN_GF2m_add(a.get(), a.get(), c.get()));
    ok(BN_GF2m_add(c.get(), xk.get(), x));
    field_.mul(a.get(), a.get(), c.get(), ctx);
    field_.mul(zz.get(), zz.get(), x, ctx);
    field_.div(yk.get(), a.get(), zz.get(), ctx);
    ok(BN_GF2m_add(yk.get(), yk.get(), p.y.get()));
    return makePoint(std::move(xk), std::move(yk));
}

} // namespace morlack

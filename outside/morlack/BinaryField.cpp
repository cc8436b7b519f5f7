// GF(2^m) arithmetic over OpenSSL's BN_GF2m_*_arr functions, with the checks a field
// taken from outside needs (irreducible modulus of the stated degree) and the change of
// basis for type II optimal normal bases.
#include "BinaryField.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace morlack {

namespace {

int degree(const BIGNUM* a)
{
    return BN_num_bits(a) - 1;
}

std::vector<int> exponentsOf(const BIGNUM* poly)
{
    std::vector<int> arr(degree(poly) + 2);
    const int n = BN_GF2m_poly2arr(poly, arr.data(), int(arr.size()));
    require(n > 0 && n < int(arr.size()), MORLACK_E_INTERNAL);
    arr.resize(n + 1);
    arr[n] = -1;
    return arr;
}

// r = a mod p for any nonzero polynomial p (OpenSSL's reduction wants a constant term).
void polyMod(BIGNUM* r, const BIGNUM* a, const BIGNUM* p)
{
    Bn t = newBn();
    ok(BN_copy(r, a) != nullptr);
    const int dp = degree(p);
    while (!BN_is_zero(r) && degree(r) >= dp) {
        ok(BN_lshift(t.get(), p, degree(r) - dp));
        ok(BN_GF2m_add(r, r, t.get()));
    }
}

Bn polyGcd(const BIGNUM* a, const BIGNUM* b)
{
    Bn x = copyBn(a), y = copyBn(b), t = newBn();
    while (!BN_is_zero(y.get())) {
        polyMod(t.get(), x.get(), y.get());
        std::swap(x, y);
        std::swap(y, t);
    }
    return x;
}

std::vector<int> primeFactors(int m)
{
    std::vector<int> out;
    for (int q = 2; q * q <= m; ++q)
        if (m % q == 0) {
            out.push_back(q);
            while (m % q == 0)
                m /= q;
        }
    if (m > 1)
        out.push_back(m);
    return out;
}

} // namespace

void BinaryField::setModulus(const BIGNUM* modulus)
{
    m_ = degree(modulus);
    require(m_ > 2 && m_ <= kMaxDegree, MORLACK_E_PARAMETERS);
    modulus_ = copyBn(modulus);
    arr_ = exponentsOf(modulus);

    // Rabin's test: x^(2^m) = x, and x^(2^(m/q)) - x prime to the modulus for every prime
    // q dividing m.
    auto ctx = newCtx();
    const auto factors = primeFactors(m_);
    Bn x = newBn(), power = newBn(), diff = newBn();
    ok(BN_set_word(x.get(), 2));
    ok(BN_copy(power.get(), x.get()) != nullptr);
    for (int i = 1; i <= m_; ++i) {
        ok(BN_GF2m_mod_sqr_arr(power.get(), power.get(), arr(), ctx.get()));
        for (int q : factors)
            if (i == m_ / q && i != m_) {
                ok(BN_GF2m_add(diff.get(), power.get(), x.get()));
                Bn g = polyGcd(modulus_.get(), diff.get());
                require(BN_is_one(g.get()), MORLACK_E_PARAMETERS);
            }
    }
    require(BN_cmp(power.get(), x.get()) == 0, MORLACK_E_PARAMETERS);
}

BinaryField BinaryField::polynomial(int m, const std::vector<int>& middle)
{
    require(m > 2 && m <= kMaxDegree, MORLACK_E_PARAMETERS);
    require(middle.size() == 1 || middle.size() == 3, MORLACK_E_PARAMETERS);
    Bn poly = newBn();
    ok(BN_set_bit(poly.get(), m));
    ok(BN_set_bit(poly.get(), 0));
    int previous = 0;
    for (int k : middle) {
        require(k > previous && k < m, MORLACK_E_PARAMETERS);
        ok(BN_set_bit(poly.get(), k));
        previous = k;
    }
    BinaryField field;
    field.setModulus(poly.get());
    return field;
}

namespace {

// For the normal-basis degrees of the standard, a root beta of f_m in the field of the
// standard's polynomial basis, so that normal-basis curves run on the sparse modulus
// (and OpenSSL's curve arithmetic). Any root serves: the roots are the conjugates of one
// another, and coordinates in and out do not depend on which one is taken.
struct KnownNormalElement {
    int m;
    std::vector<int> middle;
    const char* beta;
};

const KnownNormalElement kKnownNormalElements[] = {
    {173, {1, 2, 10},
     "1349FA74D340B01AA7EB5EE75091C1035AE02C7491F8"},
    {179, {1, 2, 4},
     "4EEB7463AC43A950A5957F06326DB07E2CD16D8975248"},
    {191, {9},
     "27CBC8704E1C16C72B0E5B3EDC78C8EC7D1E2EFEC91BE8F9"},
    {233, {1, 4, 9},
     "A941E6A18D49B8EBB0567E20EDA1AB72FF419393813C9CED7E2358C0D2"},
    {431, {1, 3, 5},
     "4DDF8A86C7B47BBB8C1D2E6F66AF5EB1F87E41B7225B70EA752AC1A8CB9D237D2ECC98512BE61C57CE65E10F0A0E8E1B6799AC7FDE89"},
};

// f_m(beta) by the recurrence of the minimal polynomial.
bool isNormalRoot(const BinaryField& field, const BIGNUM* beta, BN_CTX* ctx)
{
    Bn previous = field.one(), current = copyBn(beta), next = newBn();
    ok(BN_GF2m_add(current.get(), current.get(), previous.get()));
    for (int k = 1; k < field.m(); ++k) {
        field.mul(next.get(), beta, current.get(), ctx);
        ok(BN_GF2m_add(next.get(), next.get(), previous.get()));
        std::swap(previous, current);
        std::swap(current, next);
    }
    return BN_is_zero(current.get());
}

} // namespace

BinaryField BinaryField::normal(int m)
{
    require(m > 2 && m <= kMaxDegree, MORLACK_E_PARAMETERS);
    auto ctx = newCtx();
    BinaryField field;
    Bn beta = newBn();
    const KnownNormalElement* known = nullptr;
    for (const auto& k : kKnownNormalElements)
        if (k.m == m)
            known = &k;
    if (known) {
        field = polynomial(m, known->middle);
        BIGNUM* raw = nullptr;
        require(BN_hex2bn(&raw, known->beta) > 0, MORLACK_E_INTERNAL);
        beta.reset(raw);
        require(isNormalRoot(field, beta.get(), ctx.get()), MORLACK_E_INTERNAL);
    } else {
        // Any other degree: the field of f_m itself, where beta is x. The modulus is
        // dense, so this is slow, but correct.
        Bn previous = newBn(), current = newBn(), next = newBn();
        ok(BN_one(previous.get()));
        ok(BN_set_word(current.get(), 3));
        for (int k = 1; k < m; ++k) {
            ok(BN_lshift1(next.get(), current.get()));
            ok(BN_GF2m_add(next.get(), next.get(), previous.get()));
            std::swap(previous, current);
            std::swap(current, next);
        }
        field.setModulus(current.get()); // rejects an m without such a basis
        ok(BN_set_word(beta.get(), 2));
    }

    const int words = (m + 63) / 64;
    Bn power = copyBn(beta.get());
    for (int i = 0; i < m; ++i) {
        field.toPolynomial_.push_back(field.bitsOf(power.get()));
        field.sqr(power.get(), power.get(), ctx.get());
    }
    require(BN_cmp(power.get(), beta.get()) == 0, MORLACK_E_PARAMETERS);

    // Invert the matrix whose columns are the conjugates beta^(2^i): Gauss-Jordan on
    // rows [M | I], then read the columns of the inverse.
    std::vector<Bits> rows(m, Bits(2 * words, 0));
    for (int i = 0; i < m; ++i)
        for (int r = 0; r < m; ++r)
            if (field.toPolynomial_[i][r / 64] >> (r % 64) & 1)
                rows[r][i / 64] |= std::uint64_t(1) << (i % 64);
    for (int r = 0; r < m; ++r)
        rows[r][words + r / 64] |= std::uint64_t(1) << (r % 64);
    for (int col = 0; col < m; ++col) {
        int pivot = col;
        while (pivot < m && !(rows[pivot][col / 64] >> (col % 64) & 1))
            ++pivot;
        require(pivot < m, MORLACK_E_PARAMETERS); // the conjugates are not a basis
        std::swap(rows[col], rows[pivot]);
        for (int r = 0; r < m; ++r)
            if (r != col && (rows[r][col / 64] >> (col % 64) & 1))
                for (int w = 0; w < 2 * words; ++w)
                    rows[r][w] ^= rows[col][w];
    }
    field.toNormal_.assign(m, Bits(words, 0));
    for (int i = 0; i < m; ++i)       // row i: normal coordinate i
        for (int j = 0; j < m; ++j)   // of x^j
            if (rows[i][words + j / 64] >> (j % 64) & 1)
                field.toNormal_[j][i / 64] |= std::uint64_t(1) << (i % 64);
    return field;
}

BinaryField::Bits BinaryField::bitsOf(const BIGNUM* a) const
{
    const int words = (m_ + 63) / 64;
    std::vector<std::uint8_t> bytes(8 * words);
    require(BN_bn2lebinpad(a, bytes.data(), int(bytes.size())) >= 0, MORLACK_E_INTERNAL);
    Bits bits(words);
    for (int w = 0; w < words; ++w)
        for (int b = 7; b >= 0; --b)
            bits[w] = bits[w] << 8 | bytes[8 * w + b];
    return bits;
}

Bn BinaryField::bnOf(const Bits& bits) const
{
    std::vector<std::uint8_t> bytes(8 * bits.size());
    for (std::size_t w = 0; w < bits.size(); ++w)
        for (int b = 0; b < 8; ++b)
            bytes[8 * w + b] = std::uint8_t(bits[w] >> (8 * b));
    Bn out(BN_lebin2bn(bytes.data(), int(bytes.size()), nullptr));
    require(out != nullptr, MORLACK_E_MEMORY);
    return out;
}

BinaryField::Bits BinaryField::convert(const std::vector<Bits>& columns, const Bits& in) const
{
    Bits out(in.size(), 0);
    for (int j = 0; j < m_; ++j)
        if (in[j / 64] >> (j % 64) & 1)
            for (std::size_t w = 0; w < out.size(); ++w)
                out[w] ^= columns[j][w];
    return out;
}

Bn BinaryField::fromCoordinates(const BIGNUM* coordinates) const
{
    require(BN_num_bits(coordinates) <= m_, MORLACK_E_PARAMETERS);
    if (!isNormal())
        return copyBn(coordinates);
    return bnOf(convert(toPolynomial_, bitsOf(coordinates)));
}

Bn BinaryField::toCoordinates(const BIGNUM* element) const
{
    if (!isNormal())
        return copyBn(element);
    return bnOf(convert(toNormal_, bitsOf(element)));
}

Bn BinaryField::fromBytes(const std::uint8_t* bytes) const
{
    Bn value(BN_lebin2bn(bytes, int(kElementSize), nullptr));
    require(value != nullptr, MORLACK_E_MEMORY);
    return fromCoordinates(value.get());
}

void BinaryField::toBytes(const BIGNUM* element, std::uint8_t* bytes) const
{
    Bn value = toCoordinates(element);
    require(BN_bn2lebinpad(value.get(), bytes, int(kElementSize)) == int(kElementSize),
            MORLACK_E_INTERNAL);
}

Bn BinaryField::one() const
{
    Bn r = newBn();
    ok(BN_one(r.get()));
    return r;
}

void BinaryField::mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) const
{
    ok(BN_GF2m_mod_mul_arr(r, a, b, arr(), ctx));
}

void BinaryField::sqr(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) const
{
    ok(BN_GF2m_mod_sqr_arr(r, a, arr(), ctx));
}

void BinaryField::inv(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) const
{
    require(!BN_is_zero(a), MORLACK_E_INTERNAL);
    if (sparse()) {
        ok(BN_GF2m_mod_inv_arr(r, a, arr(), ctx));
        return;
    }
    // OpenSSL's inversion reduces by at most five terms; a dense modulus (the normal-basis
    // fields) takes the plain binary Euclid, keeping u = g1 a and v = g2 a (mod f).
    Bn u = newBn(), v = copyBn(modulus_.get()), g1 = newBn(), g2 = newBn(), t = newBn();
    ok(BN_GF2m_mod_arr(u.get(), a, arr()));
    ok(BN_one(g1.get()));
    BN_zero(g2.get());
    while (!BN_is_one(u.get())) {
        require(!BN_is_zero(u.get()), MORLACK_E_INTERNAL);
        int j = degree(u.get()) - degree(v.get());
        if (j < 0) {
            std::swap(u, v);
            std::swap(g1, g2);
            j = -j;
        }
        ok(BN_lshift(t.get(), v.get(), j));
        ok(BN_GF2m_add(u.get(), u.get(), t.get()));
        ok(BN_lshift(t.get(), g2.get(), j));
        ok(BN_GF2m_add(g1.get(), g1.get(), t.get()));
    }
    ok(BN_GF2m_mod_arr(r, g1.get(), arr()));
}

void BinaryField::div(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) const
{
    Bn inverse = newBn();
    inv(inverse.get(), b, ctx);
    mul(r, a, inverse.get(), ctx);
}

int BinaryField::trace(const BIGNUM* a, BN_CTX* ctx) const
{
    Bn sum = copyBn(a), power = copyBn(a);
    for (int i = 1; i < m_; ++i) {
        sqr(power.get(), power.get(), ctx);
        ok(BN_GF2m_add(sum.get(), sum.get(), power.get()));
    }
    return BN_is_one(sum.get()) ? 1 : 0;
}

void BinaryField::halfTrace(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) const
{
    require(m_ % 2 == 1, MORLACK_E_ARGUMENT);
    Bn sum = copyBn(a), power = copyBn(a);
    for (int i = 1; i <= (m_ - 1) / 2; ++i) {
        sqr(power.get(), power.get(), ctx);
        sqr(power.get(), power.get(), ctx);
        ok(BN_GF2m_add(sum.get(), sum.get(), power.get()));
    }
    ok(BN_copy(r, sum.get()) != nullptr);
}

bool BinaryField::solveQuadratic(BIGNUM* z, const BIGNUM* w, BN_CTX* ctx) const
{
    if (m_ % 2 == 0) {
        require(sparse(), MORLACK_E_ARGUMENT);
        ERR_set_mark();
        const bool found = BN_GF2m_mod_solve_quad_arr(z, w, arr(), ctx) == 1;
        ERR_pop_to_mark();
        return found;
    }
    if (trace(w, ctx))
        return false;
    halfTrace(z, w, ctx);
    return true;
}

} // namespace morlack

// GF(2^m) for DSTU 4145: elements are BIGNUMs in a polynomial basis (the internal form);
// the caller's form is the field's own basis, polynomial or a type II optimal normal
// basis. A normal-basis field is held internally in a polynomial basis where the normal
// element beta is known - the standard's trinomial or pentanomial for the degrees the
// standard names (beta from a table, checked to be a root of its minimal polynomial f_m),
// else the field of f_m itself, where beta is x - and the change of basis is a pair of
// bit matrices.
#pragma once

#include "BnHandles.h"

#include <cstdint>
#include <vector>

namespace morlack {

constexpr std::size_t kElementSize = 76; // bytes of a field element or number
constexpr int kMaxDegree = 8 * kElementSize - 1;

class BinaryField {
public:
    // Polynomial basis: x^m + (terms) + 1 with the given middle exponents (one or three).
    static BinaryField polynomial(int m, const std::vector<int>& middle);
    // Type II optimal normal basis of degree m (MORLACK_E_PARAMETERS when there is none).
    static BinaryField normal(int m);

    int m() const { return m_; }
    bool isNormal() const { return !toNormal_.empty(); }
    // Bit exponents of the internal modulus, highest first, ending in 0 and -1.
    const int* arr() const { return arr_.data(); }
    const BIGNUM* modulus() const { return modulus_.get(); }
    // The exponents when the internal modulus is a trinomial or pentanomial.
    bool sparse() const { return arr_.size() <= 6; }

    // Caller's 76-byte form <-> internal element; MORLACK_E_PARAMETERS for a value of
    // degree m or more.
    Bn fromBytes(const std::uint8_t* bytes) const;
    void toBytes(const BIGNUM* element, std::uint8_t* bytes) const;
    // The caller's basis as an integer (bit i = coordinate i) <-> internal element.
    Bn fromCoordinates(const BIGNUM* coordinates) const;
    Bn toCoordinates(const BIGNUM* element) const;
    Bn one() const;

    void mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) const;
    void sqr(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) const;
    void inv(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) const;
    void div(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) const;
    int trace(const BIGNUM* a, BN_CTX* ctx) const;
    void halfTrace(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) const;
    // z with z^2 + z = w; false when there is none (Tr(w) = 1).
    bool solveQuadratic(BIGNUM* z, const BIGNUM* w, BN_CTX* ctx) const;

private:
    using Bits = std::vector<std::uint64_t>;
    BinaryField() = default;
    void setModulus(const BIGNUM* modulus);
    Bits convert(const std::vector<Bits>& columns, const Bits& in) const;
    Bits bitsOf(const BIGNUM* a) const;
    Bn bnOf(const Bits& bits) const;

    int m_ = 0;
    std::vector<int> arr_;
    Bn modulus_;
    // Normal basis only: column i of toPolynomial_ is beta^(2^i); column j of toNormal_
    // is x^j in normal coordinates.
    std::vector<Bits> toPolynomial_;
    std::vector<Bits> toNormal_;
};

} // namespace morlack

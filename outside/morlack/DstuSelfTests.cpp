// Known-answer self tests of DSTU 4145-2002 and of the cofactor Diffie-Hellman, on the
// standard curve of degree 163.
#include "outside/standards/Dstu4145Curves.h"
#include "Dstu4145Signature.h"
#include "Guard.h"
#include "Morlack.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

using namespace morlack;

namespace {

// Checks key derivation, signing, verifying and the shared secret against fixed answers. Each
// exported function hands one test to guard and returns its int32_t result. A test builds its own
// curve and context, turns hex constants into numbers or little-endian bytes, and compares the
// computed values with them through require. MORLACK_E_INTERNAL marks a constant that could not be
// converted, MORLACK_E_SELF_TEST an answer that differs.
Bn hexNumber(const char* hex)
{
    BIGNUM* raw = nullptr;
    require(BN_hex2bn(&raw, hex) > 0, MORLACK_E_INTERNAL);
    return Bn(raw);
}

// The hex has its highest digit first, the bytes come out lowest first with zeros filling the top:
// 0102 becomes 02 01 00 and so on. BN_bn2lebinpad returns -1 for a number that does not fit, which
// the length check catches.
void littleEndian(const char* hex, std::uint8_t out[kElementSize])
{
    Bn n = hexNumber(hex);
    require(BN_bn2lebinpad(n.get(), out, int(kElementSize)) == int(kElementSize),
            MORLACK_E_INTERNAL);
}

std::unique_ptr<Dstu4145Curve> curve163()
{
    const standards::StandardCurve& c = standards::kStandardCurves[0];
    std::uint8_t b[kElementSize], g[kElementSize];
    littleEndian(c.b, b);
    littleEndian(c.gCompressed, g);
    return std::make_unique<Dstu4145Curve>(BinaryField::polynomial(c.m, {c.k[0], c.k[1], c.k[2]}),
                                           c.a, b, g, nullptr);
}

bool equalsHex(const BIGNUM* value, const char* hex)
{
    // Compared as numbers, so leading zeros in the hex do not matter.
    return BN_cmp(value, hexNumber(hex).get()) == 0;
}

void signatureSelfTest()
{
    auto curve = curve163();
    auto ctx = newCtx();
    Bn d = hexNumber("21f6a58e97716023d786bbd684f0c93d70879239c");
    std::uint8_t hash[32];
    Bn h = hexNumber("7993721174111e4144a45d14649c11b750e89c7f203830dd9816bdfb809b5e52");
    require(BN_bn2lebinpad(h.get(), hash, 32) == 32, MORLACK_E_INTERNAL);

    AffinePoint q = publicKeyOf(*curve, d.get(), ctx.get());
    std::uint8_t compressed[kElementSize], want[kElementSize];
    curve->compress(q, compressed, ctx.get());
    littleEndian("2eb75a4d17cd14db8ef9fdd76a09c5c9e35f7c0c5", want);
    require(std::memcmp(compressed, want, kElementSize) == 0, MORLACK_E_SELF_TEST);

    // The fixed nonce makes r and s repeatable; a random one would change them on each run.
    auto nonce = [] { return hexNumber("3a6d1ffa03d8ee77cd0bb035abcb6566232136205"); };
    SignatureValue sig = signHash(*curve, d.get(), hash, nonce, ctx.get());
    require(equalsHex(sig.r.get(), "2daebf844195da2eb6a9a232d347e260e45269a04")
                && equalsHex(sig.s.get(), "3f39fe9fc1ba9a9f61167deafd4da9ca255807d42"),
            MORLACK_E_SELF_TEST);
    require(verifyHash(*curve, q, hash, sig.r.get(), sig.s.get(), ctx.get()),
            MORLACK_E_SELF_TEST);
    // hash[0] is the last byte of the hex, 0x52, and becomes 0x53; a verifier that accepts
    // everything fails here.
    hash[0] ^= 1;
    require(!verifyHash(*curve, q, hash, sig.r.get(), sig.s.get(), ctx.get()),
            MORLACK_E_SELF_TEST);
}

void ecdhSelfTest()
{
    auto curve = curve163();
    auto ctx = newCtx();
    Bn d1 = hexNumber("32788de5adf8067a386dd348feaa0dc7a69b3d184");
    std::uint8_t q2[kElementSize];
    littleEndian("038388caf7ecfdf7a3e0b680a7626a5b9ba32779ef", q2);
    AffinePoint other = curve->decompress(q2, ctx.get());
    Bn x = sharedSecret(*curve, d1.get(), other, ctx.get());
    require(equalsHex(x.get(), "019108e4d0e76f528839cfc2c29d3feaec836ef42d"), MORLACK_E_SELF_TEST);
}

} // namespace

extern "C" {

int32_t DSTU4145SelfTest(void)
{
    return guard(signatureSelfTest);
}

int32_t ECDHSelfTest(void)
{
    return guard(ecdhSelfTest);
}

} // extern "C"

// OpenSSL's own figures: ECDSA over binary curves and SHA-256, through the EVP interface.
#include "Figures.h"

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// The deleters are types of their own, so a unique_ptr needs no function passed to it and frees
// its object on an exception too.
struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

SignatureFigures opensslEcdsa(const std::string& curve)
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen(curve.c_str()));
    check(key != nullptr, "EC key generation");
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> signCtx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> verifyCtx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The pointer is tested first, so a context that could not be made is not initialised.
    check(signCtx && EVP_PKEY_sign_init(signCtx.get()) == 1, "sign init");
    check(verifyCtx && EVP_PKEY_verify_init(verifyCtx.get()) == 1, "verify init");
    unsigned char digest[32];
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<unsigned char>(i * 7 + 1);
    // This is the largest size a signature can take; an ECDSA signature in DER may be shorter.
    std::vector<unsigned char> signature(EVP_PKEY_get_size(key.get()));
    std::size_t length = 0;

    SignatureFigures out;
    out.sign = perSecond([&] {
        // The length goes in as the room available and comes out as the bytes written, so it is
        // set back before each signature.
        length = signature.size();
        check(EVP_PKEY_sign(signCtx.get(), signature.data(), &length, digest, sizeof digest) == 1,
              "sign");
    });
    // Checks the last signature made above, with the length that call left.
    out.verify = perSecond([&] {
        check(EVP_PKEY_verify(verifyCtx.get(), signature.data(), length, digest, sizeof digest) == 1,
              "verify");
    });
    return out;
}

double opensslSha256()
{
    std::vector<unsigned char> data(kDataSize, 0x5a);
    unsigned char digest[32];
    return megabytesPerSecond([&] {
        // EVP_Digest writes the digest's length here; it is not needed afterwards.
        unsigned int size = 0;
        check(EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) == 1,
              "sha-256");
    });
}

} // namespace bench

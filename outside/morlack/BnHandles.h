// Owning handles for the OpenSSL big-number and elliptic-curve objects used here; the
// numbers are cleared when freed since some of them are keys or nonces.
#pragma once

#include "Guard.h"

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <memory>

namespace morlack {

struct BnFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct BnCtxFree {
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
struct GroupFree {
    void operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};

using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

inline Bn newBn()
{
    Bn bn(BN_new());
    require(bn != nullptr, MORLACK_E_MEMORY);
    return bn;
}

inline Bn copyBn(const BIGNUM* from)
{
    Bn bn(BN_dup(from));
    require(bn != nullptr, MORLACK_E_MEMORY);
    return bn;
}

inline BnCtx newCtx()
{
    BnCtx ctx(BN_CTX_new());
    require(ctx != nullptr, MORLACK_E_MEMORY);
    return ctx;
}

// An OpenSSL call that returns 1 on success; anything else is an internal failure.
inline void ok(int result)
{
    if (result != 1)
        fail(MORLACK_E_INTERNAL);
}

} // namespace morlack

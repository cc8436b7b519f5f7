// The 128-bit vector form: four blocks a register, two registers side by side.
#include "Gost28147Forms.h"

#if defined(__x86_64__)

#include "Gost34311Step.h"

#include <openssl/crypto.h>

#include <immintrin.h>

#include <cstring>

// Everything defined from here on may use these instructions; it runs only where the
// processor has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
#include "Gost28147Vector.h"

namespace morlack {
namespace {

void sse41Blocks(const Gost28147& cipher, const std::uint8_t* in, std::uint8_t* out,
                 std::size_t count, bool decrypt)
{
    vectorBlocks<X128, 2>(cipher, in, out, count, decrypt);
}

void sse41HashBlocks(const Gost28147& cipher, std::uint8_t h[32], const std::uint8_t* blocks,
                      std::size_t count)
{
    vectorHashBlocks(cipher, h, blocks, count);
}

} // namespace
} // namespace morlack
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace morlack {
namespace {

bool sse41RunsHere()
{
    return __builtin_cpu_supports("sse4.1");
}

} // namespace

const GostForm kSse41Form = {"sse4.1", sse41RunsHere, sse41Blocks, sse41HashBlocks};

} // namespace morlack

#endif

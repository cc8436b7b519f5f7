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
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace morlack {

const GostForm kSse41Form = {"sse4.1", processorHasSse41, vectorBlocks<X128, 2>, vectorHashBlocks};

} // namespace morlack

#endif

// The ways of running many GOST 28147-89 blocks at once. The portable form interleaves
// the table look-ups of several blocks; the vector forms substitute the nibbles of 4 or
// 8 blocks at a time with byte shuffles (no memory access indexed by data). One form is
// chosen at load time from the processor's features; the others stay reachable so that
// the tests can hold every form the processor runs against the portable one.
#pragma once

#include "Gost28147.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace morlack {

struct GostForm {
    const char* name;
    bool (*runsHere)();
    // count blocks of 8 bytes from in to out (the same pointer for in place), encrypted or
    // decrypted with the cipher's key; halves as in Gost28147::encrypt.
    void (*blocks)(const Gost28147& cipher, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t count, bool decrypt);
    // GOST 34.311 steps (Gost34311Step.h) over count blocks of 32 bytes: h becomes the
    // chaining value after them. The cipher gives only its S-box.
    void (*hashBlocks)(const Gost28147& cipher, std::uint8_t h[32], const std::uint8_t* blocks,
                       std::size_t count);
};

// Every form built into this library, the portable one first.
std::span<const GostForm> gostForms();
// The fastest form that runs on this processor.
const GostForm& chosenGostForm();

// The forms themselves (the vector ones only where they are built).
extern const GostForm kPortableForm;
#if defined(__x86_64__)
extern const GostForm kSse41Form;
extern const GostForm kAvx2Form;
bool processorHasSse41();
bool processorHasAvx2();
#endif

} // namespace morlack

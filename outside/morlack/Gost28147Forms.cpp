// The portable form (round tables, several blocks interleaved) and the choice of form.
#include "Gost28147Forms.h"
#include "Gost34311Step.h"

namespace morlack {

namespace {

// Moves blocks between byte buffers and pairs of 32-bit halves, runs their rounds through the
// cipher's tables, and selects the form that callers reach through the function pointers of
// GostForm. Bulk data goes through portableBlocks; hashing goes through portableHashBlocks, which
// uses the same lanes but gives each its own key. chosenGostForm probes the processor on its first
// call and keeps the answer.
constexpr std::size_t kLanes = 8; // blocks whose rounds interleave in the portable form

template <bool Decrypt>
void portableRun(const Gost28147& cipher, const std::uint8_t* in, std::uint8_t* out,
                 std::size_t count)
{
    std::size_t b = 0;
    // With count 19, two groups cover blocks 0 to 15 and the loop below takes 16 to 18 singly. A
    // whole group is read before any of it is written, so in and out may be the same pointer.
    for (; b + kLanes <= count; b += kLanes) {
        std::uint32_t n1[kLanes], n2[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) {
            n1[l] = load32(in + 8 * (b + l));
            n2[l] = load32(in + 8 * (b + l) + 4);
        }
        cipher.encryptLanes<kLanes, Decrypt>(n1, n2);
        for (std::size_t l = 0; l < kLanes; ++l) {
            store32(out + 8 * (b + l), n1[l]);
            store32(out + 8 * (b + l) + 4, n2[l]);
        }
    }
    for (; b < count; ++b) {
        if (Decrypt)
            cipher.decryptBlock(in + 8 * b, out + 8 * b);
        else
            cipher.encryptBlock(in + 8 * b, out + 8 * b);
    }
}

void portableBlocks(const Gost28147& cipher, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t count, bool decrypt)
{
    if (decrypt)
        portableRun<true>(cipher, in, out, count);
    else
        portableRun<false>(cipher, in, out, count);
}

void portableHashStep(const Gost28147& cipher, std::uint8_t h[32], const std::uint8_t m[32])
{
    std::uint8_t keyInput[4][32];
    hashKeyInputs(h, m, keyInput);
    // P: key word k gathers bytes k, 8 + k, 16 + k and 24 + k.
    std::uint32_t keys[4][8];
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 8; ++k)
            keys[l][k] = std::uint32_t(keyInput[l][k]) | std::uint32_t(keyInput[l][8 + k]) << 8
                | std::uint32_t(keyInput[l][16 + k]) << 16
                | std::uint32_t(keyInput[l][24 + k]) << 24;
    std::uint32_t n1[4], n2[4];
    for (int l = 0; l < 4; ++l) {
        n1[l] = load32(h + 8 * l);
        n2[l] = load32(h + 8 * l + 4);
    }
    // Each 8-byte quarter of h is encrypted under its own derived key, so the cipher's own key
    // words are not used. h keeps its old value until mixStep.
    const std::uint32_t* keyPointers[4] = {keys[0], keys[1], keys[2], keys[3]};
    cipher.encryptLanes<4>(n1, n2, keyPointers);
    std::uint8_t s[32];
    for (int l = 0; l < 4; ++l) {
        store32(s + 8 * l, n1[l]);
        store32(s + 8 * l + 4, n2[l]);
    }
    wipeSecret(keyInput);
    wipeSecret(keys);
    mixStep(s, m, h);
}

// Each step starts from the h the previous one left, so blocks cannot be reordered or run in
// parallel; a count of 0 leaves h unchanged.
void portableHashBlocks(const Gost28147& cipher, std::uint8_t h[32], const std::uint8_t* blocks,
                        std::size_t count)
{
    for (std::size_t b = 0; b < count; ++b)
        portableHashStep(cipher, h, blocks + 32 * b);
}

bool always()
{
    return true;
}

} // namespace

// These initialisers are constants, so the entry is filled before any constructor runs and
// gostForms can copy it that early.
const GostForm kPortableForm = {"portable", always, portableBlocks, portableHashBlocks};

#if defined(__x86_64__)
// The choice may be made before the constructors have run, so the feature probe starts
// first.
bool processorHasSse41()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

std::span<const GostForm> gostForms()
{
#if defined(__x86_64__)
    static const GostForm forms[] = {kPortableForm, kSse41Form, kAvx2Form};
#else
    static const GostForm forms[] = {kPortableForm};
#endif
    return forms;
}

const GostForm& chosenGostForm()
{
    // The list runs from the slowest to the fastest.
    static const GostForm& chosen = [&]() -> const GostForm& {
        const auto forms = gostForms();
        // With three forms this probes index 2, then 1; index 0 is the fallback and is not probed.
        // With one form the loop body does not run.
        for (std::size_t i = forms.size(); i-- > 1;)
            if (forms[i].runsHere())
                return forms[i];
        return forms[0];
    }();
    return chosen;
}

} // namespace morlack

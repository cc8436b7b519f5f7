// libFuzzer target: field and curve records, a public key, a hash and a signature from
// outside, through the DSTU 4145 exports. Anything may be refused; nothing may crash.
#include "Morlack.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t input[MORLACK_FIELD_RECORD_SIZE + MORLACK_CURVE_RECORD_SIZE + 76 + 32
                       + MORLACK_SIGNATURE_SIZE] = {};
    std::memcpy(input, data, size < sizeof input ? size : sizeof input);
    MorlackFieldRecord field;
    std::memcpy(&field, input, sizeof field);
    // Keep the degree small enough for the fuzzer to get through many cases.
    field.m = 3 + (field.m & 0xff);
    const std::uint8_t* p = input + sizeof field;
    MorlackDstu4145State* state = nullptr;
    if (DSTU4145AcquireState(&state) != MORLACK_OK)
        return 0;
    DSTU4145SetStateParameters(state, &field, MORLACK_DSTU_FIELD);
    DSTU4145SetStateParameters(state, p, MORLACK_DSTU_CURVE);
    p += MORLACK_CURVE_RECORD_SIZE;
    std::uint8_t out[MORLACK_SIGNATURE_SIZE];
    uint32_t trace = 0;
    DSTU4145Trace(state, p, &trace);
    DSTU4145SolveQuadEqual(state, p, out);
    if (DSTU4145GetStateParameters(state, out, MORLACK_DSTU_ORDER) == MORLACK_OK) {
        DSTU4145SetStateParameters(state, p, MORLACK_DSTU_PUBLIC_KEY);
        DSTU4145SetStateParameters(state, p + 76, MORLACK_DSTU_HASH);
        DSTU4145SetStateParameters(state, p + 108, MORLACK_DSTU_SIGNATURE);
        DSTU4145VerifySignature(state);
    }
    DSTU4145ReleaseState(state);
    return 0;
}

/* Fake primitives library: the 35 export names; with OMIT_LAST one of them is missing.
 * The generator's initialisation hands out a handle, so that the library start can seed. */
#include "FakeLog.h"

#include <string.h>

/* Most exports here do nothing but return 0, which is enough for a lookup by name to succeed. Only
   the generator's initialisation has an effect: it copies its seed and key into static buffers,
   and two extra functions hand those buffers back. A test therefore lets the initialisation run
   first and reads afterwards; before that the buffers hold zeros, and later calls overwrite them. */
FAKE_LIBRARY("Morlack")

FAKE_ENTRY(DSTU4145SelfTest) FAKE_ENTRY(DSTU4145AcquireState) FAKE_ENTRY(DSTU4145ReleaseState)
FAKE_ENTRY(DSTU4145SetStateParameters) FAKE_ENTRY(DSTU4145GetStateParameters)
FAKE_ENTRY(DSTU4145GenerateParameters) FAKE_ENTRY(DSTU4145SignHash)
FAKE_ENTRY(DSTU4145VerifySignature) FAKE_ENTRY(DSTU4145Trace) FAKE_ENTRY(DSTU4145HalfTrace)
FAKE_ENTRY(DSTU4145SolveQuadEqual) FAKE_ENTRY(DSTU4145PseudoRNGSelfTest)
static unsigned char lastSeed[8], lastKey[32];

FAKE_EXPORT int32_t DSTU4145PseudoRNGInitialize(const void* seed, const void* time,
                                                const void* key, const void* sbox,
                                                void** random) {
    /* Its address serves as the handle: never NULL and the same on every call. */
    static int generator;
    (void)time, (void)sbox;
    /* Reads exactly 8 bytes of seed and 32 of key with no NULL check, so both must be given in
       full. */
    memcpy(lastSeed, seed, sizeof lastSeed);
    memcpy(lastKey, key, sizeof lastKey);
    *random = &generator;
    return 0;
}
/* What the last initialisation was given. */
FAKE_EXPORT const unsigned char* FakeMorlackLastSeed(void) { return lastSeed; }
FAKE_EXPORT const unsigned char* FakeMorlackLastKey(void) { return lastKey; }
FAKE_ENTRY(DSTU4145PseudoRNGDeinitialize)
FAKE_ENTRY(DSTU4145PseudoRNGGenerateSequence) FAKE_ENTRY(ECDHSelfTest)
FAKE_ENTRY(ECDHCalculateSharedKey) FAKE_ENTRY(GOST28147SelfTest) FAKE_ENTRY(GOST28147AcquireState)
FAKE_ENTRY(GOST28147ReleaseState) FAKE_ENTRY(GOST28147SetStateParameters)
FAKE_ENTRY(GOST28147GetStateParameters) FAKE_ENTRY(GOST28147EncryptDataSSMode)
FAKE_ENTRY(GOST28147DecryptDataSSMode) FAKE_ENTRY(GOST28147EncryptDataGMode)
FAKE_ENTRY(GOST28147EncryptDataGOFBMode) FAKE_ENTRY(GOST28147DecryptDataGOFBMode)
FAKE_ENTRY(GOST28147GetDataMAC) FAKE_ENTRY(GOST34311SelfTest) FAKE_ENTRY(GOST34311AcquireState)
FAKE_ENTRY(GOST34311ReleaseState) FAKE_ENTRY(GOST34311SetStateParameters)
FAKE_ENTRY(GOST34311GetStateParameters) FAKE_ENTRY(GOST34311HashData)
#ifndef OMIT_LAST
FAKE_ENTRY(GOST34311FinalizeHash)
#endif

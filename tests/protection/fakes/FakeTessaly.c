/* Fake random-source library: the 5 export names; with OMIT_LAST one of them is missing.
 * The source is there (each call fills the buffer with one byte, a new one every call) and
 * every sequence passes, unless NO_SOURCE: then there is no hardware source at all. */
#include "FakeLog.h"

#include <string.h>

FAKE_LIBRARY("Tessaly")

FAKE_EXPORT int32_t TSCGIsEnable(int32_t device) {
    (void)device;
#ifdef NO_SOURCE
    return 0;
#else
    return 1;
#endif
}
FAKE_EXPORT int32_t TSCGGenerateSequence(int32_t device, void* buffer, size_t length) {
    (void)device;
#ifdef NO_SOURCE
    (void)buffer, (void)length;
    return 2;
#else
    /* A different byte on every call, so that values drawn one after another differ. */
    static unsigned char next = 0x5a;
    memset(buffer, next++, length);
    return 0;
#endif
}
FAKE_EXPORT int32_t BSTestSequence(const void* data, uint64_t bits, void** statistic) {
    (void)data, (void)bits;
    if (statistic) {
        *statistic = NULL;
    }
    return 0;
}
FAKE_ENTRY(BSReleaseStatistic)
#ifndef OMIT_LAST
FAKE_ENTRY(CRC32Count)
#endif

/* Fake random-source library: the 5 export names; with OMIT_LAST one of them is missing. */
#include "FakeLog.h"

FAKE_LIBRARY("Tessaly")

FAKE_ENTRY(TSCGIsEnable) FAKE_ENTRY(TSCGGenerateSequence) FAKE_ENTRY(BSTestSequence)
FAKE_ENTRY(BSReleaseStatistic)
#ifndef OMIT_LAST
FAKE_ENTRY(CRC32Count)
#endif

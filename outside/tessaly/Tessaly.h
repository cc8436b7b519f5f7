/* Tessaly: the random-sequence source and the statistical test of random sequences used
 * by the protection library, bound by name at run time (dlopen + dlsym of the 5 exports)
 * from bin/Tessaly.so; plus CRC32.
 *
 * Every export returns 0 (TESSALY_OK) or a TESSALY_E_* code and lets nothing escape; all
 * may be called from any thread.
 */
#ifndef TESSALY_H
#define TESSALY_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TESSALY_EXPORT __attribute__((visibility("default")))
#else
#define TESSALY_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TESSALY_OK 0
#define TESSALY_E_ARGUMENT 1   /* a NULL pointer, or a device number that does not exist */
#define TESSALY_E_NO_SOURCE 2  /* the random source is not available */
#define TESSALY_E_SOURCE 3     /* the random source failed while reading */
#define TESSALY_E_FAILED 4     /* the sequence failed the statistical test */
#define TESSALY_E_MEMORY 5
#define TESSALY_E_INTERNAL 6

/* A short English text for a result code (header only: not an export of the library). */
static inline const char* TessalyResultText(int32_t code)
{
    switch (code) {
    case TESSALY_OK: return "success";
    case TESSALY_E_ARGUMENT: return "invalid argument";
    case TESSALY_E_NO_SOURCE: return "no random source";
    case TESSALY_E_SOURCE: return "random source failure";
    case TESSALY_E_FAILED: return "the sequence failed the statistical test";
    case TESSALY_E_MEMORY: return "out of memory";
    case TESSALY_E_INTERNAL: return "internal failure";
    default: return "unknown result code";
    }
}

/* The one source: device 0, the system's random source (getrandom(2)). */
#define TESSALY_DEVICE_SYSTEM 0

/* Bits of TessalyStatistic.failed. */
#define TESSALY_TEST_MONOBIT 1
#define TESSALY_TEST_POKER 2
#define TESSALY_TEST_RUNS 4
#define TESSALY_TEST_LONG_RUN 8

/* What BSTestSequence found. The four tests are those of FIPS 140-2 (monobit, poker over
 * 4-bit blocks, runs of each length, longest run), with bounds scaled to the length of the
 * sequence so that good random data fails with a probability of at most 1e-6 in all. */
typedef struct TessalyStatistic {
    uint64_t bits;          /* bits tested */
    uint64_t ones;          /* ones among them */
    double poker;           /* chi-square of the 4-bit blocks (15 degrees of freedom);
                               0 when the sequence is shorter than 320 bits (not tested) */
    uint64_t runs[2][6];    /* runs of zeros [0] and ones [1] of length 1..5 and 6 or more */
    uint64_t longestRun;
    uint32_t failed;        /* TESSALY_TEST_* bits of the tests that failed; 0 = passed */
    uint32_t reserved;
} TessalyStatistic;

#ifdef __cplusplus
static_assert(sizeof(TessalyStatistic) == 136, "statistic record");
static_assert(offsetof(TessalyStatistic, runs) == 24, "statistic record");
static_assert(offsetof(TessalyStatistic, failed) == 128, "statistic record");
#else
_Static_assert(sizeof(TessalyStatistic) == 136, "statistic record");
#endif

/* 1 when the device can deliver random bytes, 0 otherwise (never an error code). */
TESSALY_EXPORT int32_t TSCGIsEnable(int32_t device);
/* Fills buffer with length random bytes from the device (any length; 0 allowed). */
TESSALY_EXPORT int32_t TSCGGenerateSequence(int32_t device, void* buffer, size_t length);
/* Tests the first bitCount bits of data (bit i = bit i % 8 of byte i / 8). Returns 0 when
 * the sequence passes, TESSALY_E_FAILED when it does not. When statistic is not NULL,
 * *statistic gets a new record in both cases (NULL on other errors), which the caller
 * frees with BSReleaseStatistic. */
TESSALY_EXPORT int32_t BSTestSequence(const void* data, uint64_t bitCount,
                                      TessalyStatistic** statistic);
/* Frees a record of BSTestSequence; NULL is accepted. */
TESSALY_EXPORT int32_t BSReleaseStatistic(TessalyStatistic* statistic);
/* *crc = the CRC-32 (ISO 3309, as zlib) of data continued from *crc: start with 0 and
 * pass the previous value to go on over several pieces. */
TESSALY_EXPORT int32_t CRC32Count(const void* data, size_t length, uint32_t* crc);

#ifdef __cplusplus
}
#endif

#endif

// Tessaly's exports: the system random source over getrandom(2), the statistical test
// and CRC32 over zlib, each inside one guard.
#include "SequenceTests.h"
#include "Tessaly.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <new>

namespace {

struct Failure {
    int32_t code;
};

// Runs the body of an export and passes its result through. Being noexcept and catching
// everything, it keeps C++ exceptions from crossing the C boundary, where callers can only see a
// code.
template <class Body>
int32_t guard(Body&& body) noexcept
{
    try {
        return body();
    } catch (const Failure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return TESSALY_E_MEMORY;
    } catch (...) {
        return TESSALY_E_INTERNAL;
    }
}

// Reads exactly length bytes; getrandom may return fewer for large requests or when a
// signal comes in.
bool readRandom(unsigned char* out, std::size_t length)
{
    while (length > 0) {
        const ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            // An interrupted call delivered nothing, so the same range is simply asked for again.
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        length -= std::size_t(got);
    }
    return true;
}

} // namespace

extern "C" {

int32_t TSCGIsEnable(int32_t device)
{
    return guard([&]() -> int32_t {
        if (device != TESSALY_DEVICE_SYSTEM)
            return 0;
        // One byte is really drawn. GRND_NONBLOCK makes a system source that is not yet
        // initialised answer 0 here instead of blocking the caller.
        unsigned char probe;
        return getrandom(&probe, 1, GRND_NONBLOCK) == 1 ? 1 : 0;
    });
}

int32_t TSCGGenerateSequence(int32_t device, void* buffer, size_t length)
{
    return guard([&]() -> int32_t {
        // A null buffer is accepted only with length 0, where readRandom returns true without a
        // system call.
        if (device != TESSALY_DEVICE_SYSTEM || (!buffer && length))
            return TESSALY_E_ARGUMENT;
        return readRandom(static_cast<unsigned char*>(buffer), length) ? TESSALY_OK
                                                                      : TESSALY_E_SOURCE;
    });
}

int32_t BSTestSequence(const void* data, uint64_t bitCount, TessalyStatistic** statistic)
{
    return guard([&]() -> int32_t {
        // Cleared before any check, so that each error path leaves the caller with a null pointer.
        if (statistic)
            *statistic = nullptr;
        if (!data && bitCount)
            return TESSALY_E_ARGUMENT;
        // The test needs a record to fill even when the caller wants none; that one is deleted
        // below. A failed allocation reaches guard and becomes TESSALY_E_MEMORY.
        auto* record = new TessalyStatistic;
        const bool passed =
            tessaly::testSequence(static_cast<const unsigned char*>(data), bitCount, *record);
        if (statistic)
            *statistic = record;
        else
            delete record;
        return passed ? TESSALY_OK : TESSALY_E_FAILED;
    });
}

int32_t BSReleaseStatistic(TessalyStatistic* statistic)
{
    return guard([&]() -> int32_t {
        // The record came from new in BSTestSequence, so it has to come back here and not go to
        // free().
        delete statistic;
        return TESSALY_OK;
    });
}

int32_t CRC32Count(const void* data, size_t length, uint32_t* crc)
{
    return guard([&]() -> int32_t {
        if (!crc || (!data && length))
            return TESSALY_E_ARGUMENT;
        uLong value = *crc;
        const auto* bytes = static_cast<const Bytef*>(data);
        // zlib takes at most uInt bytes a call.
        while (length > 0) {
            // A length of 0x50000000 goes in as 0x40000000 and then 0x10000000, each continuing
            // from value. With length 0 the loop is skipped and *crc keeps its value, whereas
            // crc32 on a null pointer would return the initial 0.
            const uInt piece = length > 0x40000000 ? 0x40000000 : uInt(length);
            value = crc32(value, bytes, piece);
            bytes += piece;
            length -= piece;
        }
        *crc = uint32_t(value);
        return TESSALY_OK;
    });
}

} // extern "C"

// The figures bench measures: operations a second or megabytes a second, each taken over
// a time of about a second (signatures) or over 16 MiB of data (ciphers and hashes).
#pragma once

#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace bench {

constexpr std::size_t kDataSize = 16u << 20;

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One line of the output: "name: value unit".
inline void figure(const std::string& name, double value, const char* unit)
{
    std::printf("%s: %.1f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// Runs op until at least the given time has passed; returns operations a second.
template <class Op>
double perSecond(Op op, double seconds = 1.0)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long count = 0;
    double elapsed = 0;
    do {
        op();
        ++count;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return double(count) / elapsed;
}

// The heap the process holds in megabytes (blocks in use, mapped ones included): freed
// memory that the allocator keeps does not count, so a difference is what was taken.
inline double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / double(1u << 20);
}

// Milliseconds of the best of three runs of op.
template <class Op>
double bestMilliseconds(Op op)
{
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        op();
        const double ms = millisecondsSince(start);
        if (round == 0 || ms < best)
            best = ms;
    }
    return best;
}

// Megabytes (2^20 bytes) a second of one pass of op over kDataSize bytes, best of three.
template <class Op>
double megabytesPerSecond(Op op)
{
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        op();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double rate = double(kDataSize) / (1 << 20) / elapsed;
        if (rate > best)
            best = rate;
    }
    return best;
}

struct SignatureFigures {
    double sign = 0, verify = 0;
};

// OpenSSL's ECDSA over a named binary curve ("sect283r1", "sect409r1"), signing a 32-byte
// digest; and its SHA-256 over kDataSize bytes.
SignatureFigures opensslEcdsa(const std::string& curve);
double opensslSha256();

// DSTU 4145 on the standard curve of degree m, through the library's exports.
SignatureFigures morlackDstu(int m);
enum class GostMode { ecb, gamma, cfb, cfbDecrypt };
double morlackGost28147(GostMode mode);
double morlackGost34311();

// Milliseconds (best of three) to strip a file of about size bytes made of empty nested
// transport headers.
double headersStripNestedMs(std::size_t size);

// Milliseconds (best of three) a restore takes to copy, check and plan an archive of the
// given number of report files, before anything is written.
double restorePlanMs(int entries);
// The same for an archive whose files lie in the given number of catalogs, one after the
// other.
double restorePlanCatalogsMs(int catalogs, int files);

} // namespace bench

// What the provider tests share: a provider loaded from a folder (the build's bin/, or a
// folder of links that swaps in a fake), random sources and a key device that count their
// calls, and built-in curve blocks.
#pragma once

#include "protection/provider/CryptoProviderInternals.h"

#include "VectorFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace provider_test {

using vectors::Bytes;

// A folder with Morlack.so and Tessaly.so linked from bin/ or, for "fake:" names, from the
// fakes folder.
class LibraryFolder {
public:
    LibraryFolder(const std::string& morlack, const std::string& tessaly);
    ~LibraryFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A loaded provider. seeded: SeedRng with no values.
std::unique_ptr<CryptoProvider> loadedProvider(const std::string& folder, bool seeded = true);
std::unique_ptr<CryptoProvider> realProvider(bool seeded = true);

// A random source of a protected medium: fills with the bytes of a generator function and
// counts its draws; it fails (returns 1) when told to.
struct CountingSource : VdRandomSource {
    enum class Kind { Good, Zeros, FailsFirst, Broken };
    explicit CountingSource(Kind kind, int badDraws = 0);
    Kind kind;
    int badDraws;
    int draws = 0;
};

// A key device that records which operations it was asked for and answers with result.
struct RecordingDevice : VdKeyDevice {
    explicit RecordingDevice(int32_t result = 0);
    int32_t result;
    std::vector<std::string> calls;
};

VdCurveParameters builtIn(bool polynomial, int index);
// The built-in polynomial curve of degree m.
VdCurveParameters builtInOfDegree(int m);
Bytes element(const Bytes& littleEndian); // padded to 76 bytes

} // namespace provider_test

// Support of the provider tests.
#include "ProviderSupport.h"

#include <openssl/rand.h>

#include <unistd.h>

namespace provider_test {

namespace fs = std::filesystem;

namespace {

// Turns a name into the target of a link: "fake:absent.so" becomes absent.so in the fakes folder,
// "Tessaly.so" the library in the build's bin folder. The prefix counts only at the very start of
// the name.
std::string source(const std::string& name) {
    const std::string fake = "fake:";
    if (name.rfind(fake, 0) == 0) {
        return std::string(VELDAN_FAKES_DIR) + "/" + name.substr(fake.size());
    }
    return std::string(PROJECT_BIN_DIR) + "/" + name;
}

int32_t generate(VdRandomSource* self, void* buffer, uint32_t length) {
    auto* s = static_cast<CountingSource*>(self);
    // Counted before the kind is looked at, so failed draws count too. With badDraws = 16, draws 1
    // to 16 give zeros and draw 17 falls through to the random bytes.
    ++s->draws;
    auto* bytes = static_cast<uint8_t*>(buffer);
    switch (s->kind) {
    case CountingSource::Kind::Broken:
        return 1;
    case CountingSource::Kind::Zeros:
        std::memset(buffer, 0, length);
        return 0;
    case CountingSource::Kind::FailsFirst:
        if (s->draws <= s->badDraws) {
            std::memset(buffer, 0, length);
            return 0;
        }
        [[fallthrough]];
    case CountingSource::Kind::Good:
        // RAND_bytes returns 1 for success, while a source reports success with 0, so the result
        // is turned round.
        return RAND_bytes(bytes, int(length)) == 1 ? 0 : 1;
    }
    return 1;
}

const VdRandomSourceOps kSourceOps = {generate};

// The cast holds because kDeviceOps is given to VdKeyDevice by the RecordingDevice constructor.
// Returning the object lets an entry note the call and answer in one expression.
RecordingDevice* recording(VdKeyDevice* self, const char* what) {
    auto* d = static_cast<RecordingDevice*>(self);
    d->calls.emplace_back(what);
    return d;
}

// The entries are matched by position, so their order must follow the fields of VdKeyDeviceOps.
// Outputs get fixed bytes, which makes a result that came from the device easy to recognise.
const VdKeyDeviceOps kDeviceOps = {
    [](VdKeyDevice* self, const VdCurveParameters*, const uint8_t*, uint8_t*, uint32_t,
       uint32_t* length) {
        *length = 0;
        return recording(self, "sign")->result;
    },
    [](VdKeyDevice* self, const VdCurveParameters*, const uint8_t*, uint8_t* x) {
        std::memset(x, 0x11, 76);
        return recording(self, "agree")->result;
    },
    [](VdKeyDevice* self, const VdCurveParameters*, uint8_t* publicKey) {
        std::memset(publicKey, 0, 76);
        return recording(self, "generate")->result;
    },
    [](VdKeyDevice* self, const VdCurveParameters*, const uint8_t*) {
        return recording(self, "check")->result;
    },
    [](VdKeyDevice* self, uint8_t* hash) {
        std::memset(hash, 0x22, 32);
        return recording(self, "digest")->result;
    },
    [](VdKeyDevice* self, uint32_t, const void*, uint32_t) {
        return recording(self, "value")->result;
    },
};

} // namespace

LibraryFolder::LibraryFolder(const std::string& morlack, const std::string& tessaly) {
    char pattern[] = "/tmp/provider-libs-XXXXXX";
    path_ = ::mkdtemp(pattern);
    // The links carry the two real names whatever they point at, so LoadFrom finds a fake under
    // the name it looks for.
    fs::create_symlink(source(morlack), fs::path(path_) / "Morlack.so");
    fs::create_symlink(source(tessaly), fs::path(path_) / "Tessaly.so");
}

LibraryFolder::~LibraryFolder() {
    std::error_code ignored;
    // Removes the links themselves; remove_all does not follow them to the libraries.
    fs::remove_all(path_, ignored);
}

// Uses EXPECT because ASSERT needs a function that returns void. The provider is therefore
// returned even after a failed load or seeding, with the failure recorded.
std::unique_ptr<CryptoProvider> loadedProvider(const std::string& folder, bool seeded) {
    auto p = std::make_unique<CryptoProvider>();
    EXPECT_EQ(p->LoadFrom(folder), VD_CP_OK);
    if (seeded) {
        EXPECT_EQ(p->ops->SeedRng(p.get(), nullptr, nullptr, nullptr), VD_CP_OK);
    }
    return p;
}

std::unique_ptr<CryptoProvider> realProvider(bool seeded) {
    return loadedProvider(PROJECT_BIN_DIR, seeded);
}

CountingSource::CountingSource(Kind k, int bad)
    : VdRandomSource{&kSourceOps}, kind(k), badDraws(bad) {}

RecordingDevice::RecordingDevice(int32_t r) : VdKeyDevice{&kDeviceOps}, result(r) {}

VdCurveParameters builtIn(bool polynomial, int index) {
    VdCurveParameters block{};
    EXPECT_TRUE(veldan::builtInCurve(polynomial, index, block.field, block.curve));
    return block;
}

VdCurveParameters builtInOfDegree(int m) {
    VdCurveParameters block{};
    // Ends when builtInCurve gives false for the first index past the list. Each round overwrites
    // block.
    for (int i = 0; veldan::builtInCurve(true, i, block.field, block.curve); ++i) {
        if (block.field.m == m) {
            return block;
        }
    }
    ADD_FAILURE() << "no built-in curve of degree " << m;
    return block;
}

Bytes element(const Bytes& littleEndian) {
    return vectors::padded(littleEndian, 76);
}

} // namespace provider_test

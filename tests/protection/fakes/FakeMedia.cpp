// A key-media library for the tests of the key exports: the real folder medium and, on the
// same folders ($PRUSK_MEDIA_ROOT), media that only tests have. Type by index:
//   0 the folder medium as Prusk.so offers it
//   1 a folder whose writes fail half-way through (the fault a full disk gives)
//   2 a folder that needs the password "medium-password" before its files open
//   3 a folder that cannot erase data
//   4 a protected module (password "module-pin") that lends a key device and a random
//     source; its closing and release are logged to $VD_TEST_LOG
#include "outside/prusk/FolderMedia.h"
#include "protection/include/CryptoProvider.h"

#include "FakeLog.h"
#include "tests/outside/prusk/FileSizeLimit.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

FAKE_LIBRARY("Prusk")

namespace {

// Its disk fills half-way through every write.
class FaultyFolder : public prusk::FolderDevice {
public:
    explicit FaultyFolder(std::string root)
        : FolderDevice(std::move(root), PR_FLAG_CAN_ERASE | PR_FLAG_NO_PASSWORD) {}
    int32_t write(const char* device, int32_t file, const uint8_t* data, int32_t length) override {
        FileSizeLimit fullDisk(static_cast<size_t>(length) / 2);
        return FolderDevice::write(device, file, data, length);
    }
};

// Files open only after the right password; closing forgets it.
class PasswordFolder : public prusk::FolderDevice {
public:
    PasswordFolder(std::string root, uint32_t flags, const char* password)
        : FolderDevice(std::move(root), flags), password_(password) {}
    int32_t authenticate(const char* device, const char* password) override {
        open_ = folderOf(device) && password && password_ == password;
        return open_ ? 0 : 1;
    }
    int32_t close(const char*) override {
        open_ = false;
        return 0;
    }
    int32_t read(const char* d, int32_t f, uint8_t* b, int32_t* s) override {
        return open_ ? FolderDevice::read(d, f, b, s) : 1;
    }
    int32_t write(const char* d, int32_t f, const uint8_t* b, int32_t n) override {
        return open_ ? FolderDevice::write(d, f, b, n) : 1;
    }
    int32_t remove(const char* d, int32_t f) override {
        return open_ ? FolderDevice::remove(d, f) : 1;
    }

protected:
    std::string password_;
    bool open_ = false;
};

int32_t refuse(VdRandomSource*, void*, uint32_t) { return 1; }
const VdRandomSourceOps kSourceOps = {refuse};
VdRandomSource source = {&kSourceOps};
const VdKeyDeviceOps kDeviceOps = {};
VdKeyDevice keyDevice = {&kDeviceOps};

class ProtectedModule : public PasswordFolder {
public:
    explicit ProtectedModule(std::string root)
        : PasswordFolder(std::move(root), PR_FLAG_PROTECTED | PR_FLAG_KIND_MODULE, "module-pin") {}
    ~ProtectedModule() override { fakeLog("release", "protected module"); }
    int32_t deviceInfo(const char* device, uint32_t* flags, KeyMediaProtected* out) override {
        if (out && !open_) {
            return 1; // lent only after authentication
        }
        int32_t r = FolderDevice::deviceInfo(device, flags, nullptr);
        if (r == 0 && out) {
            out->KeyDevice = &keyDevice;
            out->RandomSource = &source;
        }
        return r;
    }
    int32_t close(const char* device) override {
        fakeLog("close", "protected module");
        return PasswordFolder::close(device);
    }
};

const char* const kTypes[] = {"\xcf\xe0\xef\xea\xe0 \xed\xe0 \xe4\xe8\xf1\xea\xf3", "faulty",
                              "password", "fixed", "protected"};
constexpr int32_t kTypeCount = 5;

} // namespace

extern "C" {

FAKE_EXPORT int32_t PrEnumDeviceTypes(int32_t index, char name[256]) {
    if (!name || index < 0 || index >= kTypeCount) {
        return 1;
    }
    std::strcpy(name, kTypes[index]);
    return 0;
}

FAKE_EXPORT KeyMediaDevice* PrGetInterface(const char* name) {
    const char* root = std::getenv(PR_MEDIA_ROOT_ENV);
    std::string r = root ? root : "/nonexistent";
    const uint32_t open = PR_FLAG_NO_PASSWORD;
    int32_t type = 0;
    while (type < kTypeCount && (!name || std::strcmp(name, kTypes[type]) != 0)) {
        ++type;
    }
    switch (type) {
    case 0: return new (std::nothrow) prusk::FolderDevice(r, open | PR_FLAG_CAN_ERASE | PR_FLAG_KIND_DISK);
    case 1: return new (std::nothrow) FaultyFolder(r);
    case 2: return new (std::nothrow) PasswordFolder(r, PR_FLAG_CAN_ERASE | PR_FLAG_KIND_CARD, "medium-password");
    case 3: return new (std::nothrow) prusk::FolderDevice(r, open | PR_FLAG_KIND_TOKEN);
    case 4: return new (std::nothrow) ProtectedModule(r);
    default: return nullptr;
    }
}

} // extern "C"

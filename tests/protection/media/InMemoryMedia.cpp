/*
 * Plays key media in memory, so that key operations can run without hardware. The interface lists
 * the entries of media() as "type-0", "type-1" and so on, and an opened device points at its entry
 * and does not copy it. Calls on the device write their names to the entry's log, and an entry can
 * name one of them to fail. File operations also need the medium to be open, either by its flags
 * or by an earlier authentication. Because devices point into the vector, it must not be resized
 * or replaced while one is open.
 */
#include "InMemoryMedia.h"

#include <cstring>
#include <string>

namespace media_test {
namespace {

struct Device : KeyMediaDevice {
    Medium* medium;
};

Medium& of(KeyMediaDevice* d) { return *static_cast<Device*>(d)->medium; }

// The name is logged before the failure is decided, so a failing call shows in the log too.
bool step(KeyMediaDevice* d, const char* name) {
    of(d).log.push_back(name);
    return of(d).failing != name;
}

bool known(const char* device) { return device && std::strcmp(device, "device-0") == 0; }

int32_t release(KeyMediaDevice* d) {
    step(d, "release");
    delete static_cast<Device*>(d);
    return 0;
}
int32_t select(KeyMediaDevice* d, int32_t index, char* name, int32_t) {
    if (!step(d, "select") || index != 0) {
        return 1;
    }
    std::strcpy(name, "device-0");
    return 0;
}
// A non-null out asks for the lent device and source and is logged under its own name. The flags
// are written before that request can be refused.
int32_t info(KeyMediaDevice* d, const char* device, uint32_t* flags, KeyMediaProtected* out) {
    Medium& m = of(d);
    if (!step(d, out ? "info-protected" : "info") || (device && !known(device))) {
        return 1;
    }
    *flags = m.flags;
    if (out) {
        if (!(m.flags & PR_FLAG_PROTECTED) || !m.authenticated) {
            return 1;
        }
        out->KeyDevice = m.keyDevice;
        out->RandomSource = m.randomSource;
    }
    return 0;
}
int32_t authenticate(KeyMediaDevice* d, const char* device, const char* password, int32_t) {
    Medium& m = of(d);
    m.log.push_back(std::string("auth:") + (password ? password : "(null)"));
    // The result is stored in the medium and not in the device, so it lasts until close resets it
    // or another attempt replaces it.
    m.authenticated = m.failing != "auth" && known(device) && password && m.password == password;
    return m.authenticated ? 0 : 1;
}
int32_t close(KeyMediaDevice* d, const char*, int32_t) {
    step(d, "close");
    of(d).authenticated = false;
    return 0;
}
bool open(KeyMediaDevice* d) {
    const Medium& m = of(d);
    return (m.flags & PR_FLAG_NO_PASSWORD) || m.authenticated;
}
int32_t clear(KeyMediaDevice* d, const char*, int32_t) {
    if (!step(d, "clear") || !open(d)) {
        return 1;
    }
    of(d).files.clear();
    return 0;
}
int32_t read(KeyMediaDevice* d, const char*, int32_t file, uint8_t* buffer, int32_t* size,
             int32_t) {
    Medium& m = of(d);
    if (!step(d, buffer ? "read" : "size") || !open(d) || !m.files.count(file)) {
        return 1;
    }
    const auto& data = m.files[file];
    // Only the size query is shifted by reportedSizeChange. With 100 bytes and a change of -1 it
    // says 99, and a read into 99 bytes then fails.
    if (!buffer) {
        *size = static_cast<int32_t>(data.size()) + m.reportedSizeChange;
        return 0;
    }
    if (*size < static_cast<int32_t>(data.size())) {
        return 1;
    }
    std::memcpy(buffer, data.data(), data.size());
    *size = static_cast<int32_t>(data.size());
    return 0;
}
int32_t write(KeyMediaDevice* d, const char*, int32_t file, const uint8_t* data, int32_t length,
              int32_t) {
    if (!step(d, "write") || !open(d)) {
        return 1;
    }
    of(d).files[file].assign(data, data + length);
    return 0;
}
int32_t remove(KeyMediaDevice* d, const char*, int32_t file, int32_t) {
    if (!step(d, "delete") || !open(d)) {
        return 1;
    }
    return of(d).files.erase(file) ? 0 : 1;
}

// The entries are matched by position, so their order has to follow the declaration of
// KeyMediaDeviceOps.
const KeyMediaDeviceOps kOps = {release, select,  info,  authenticate, close, nullptr,
                                clear,   nullptr, read, write,        remove};

int32_t enumTypes(int32_t index, char name[256]) {
    if (index < 0 || static_cast<size_t>(index) >= media().size()) {
        return 1;
    }
    std::strcpy(name, ("type-" + std::to_string(index)).c_str());
    return 0;
}

KeyMediaDevice* openType(const char* name) {
    for (size_t i = 0; i < media().size(); ++i) {
        if (("type-" + std::to_string(i)) == name) {
            if (media()[i].failing == "open") {
                return nullptr;
            }
            auto* d = new Device;
            d->ops = &kOps;
            d->medium = &media()[i];
            return d;
        }
    }
    return nullptr;
}

} // namespace

std::vector<Medium>& media() {
    static std::vector<Medium> all;
    return all;
}

KeyMediaInterface memoryInterface() {
    KeyMediaInterface i{};
    i.EnumMediaTypes = enumTypes;
    i.OpenMediaType = openType;
    return i;
}

} // namespace media_test

// A key-media library for the dialogs' tests, behind the same C interface the protection
// library lends: media types with their media and information flags, set by the test.
// Every device object handed out is counted, so a test sees that each one was released.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/prusk/Prusk.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fakemedia {

struct Medium {
    std::string name; // Windows-1251
    uint32_t flags = 0;
};

struct Type {
    std::string name;      // Windows-1251
    bool opens = true;     // false: PrGetInterface answers NULL
    uint32_t flags = 0;    // of the type itself (its picture)
    std::vector<Medium> media;
};

struct Library {
    std::vector<Type> types;
    int opened = 0;
    int released = 0;
};

inline Library& current() {
    static Library library;
    return library;
}

struct Device {
    KeyMediaDevice base;
    const Type* type;
};

inline int32_t release(KeyMediaDevice* self) {
    ++current().released;
    delete reinterpret_cast<Device*>(self);
    return 0;
}

inline int32_t enumDevices(KeyMediaDevice* self, int32_t index, char* name, int32_t) {
    const Type* type = reinterpret_cast<Device*>(self)->type;
    if (index < 0 || index >= static_cast<int32_t>(type->media.size())) {
        return 1;
    }
    std::strncpy(name, type->media[static_cast<size_t>(index)].name.c_str(), PR_NAME_SIZE - 1);
    name[PR_NAME_SIZE - 1] = '\0';
    return 0;
}

inline int32_t deviceInfo(KeyMediaDevice* self, const char* device, uint32_t* flags,
                          KeyMediaProtected*) {
    const Type* type = reinterpret_cast<Device*>(self)->type;
    if (!device) {
        *flags = type->flags;
        return 0;
    }
    for (const Medium& m : type->media) {
        if (m.name == device) {
            *flags = m.flags;
            return 0;
        }
    }
    return 1;
}

inline const KeyMediaDeviceOps kOps = {release, enumDevices, deviceInfo, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

inline int32_t enumTypes(int32_t index, char name[256]) {
    const auto& types = current().types;
    if (index < 0 || index >= static_cast<int32_t>(types.size())) {
        return 1;
    }
    std::strncpy(name, types[static_cast<size_t>(index)].name.c_str(), 255);
    name[255] = '\0';
    return 0;
}

inline KeyMediaDevice* openType(const char* name) {
    for (const Type& type : current().types) {
        if (type.name == name) {
            if (!type.opens) {
                return nullptr;
            }
            ++current().opened;
            return &(new Device{{&kOps}, &type})->base;
        }
    }
    return nullptr;
}

// The interface handed to the key-dialog exports.
inline const KeyMediaInterface kInterface = {nullptr, enumTypes, openType};

// Resets the library to the given types.
inline void set(std::vector<Type> types) {
    current() = Library{std::move(types), 0, 0};
}

} // namespace fakemedia

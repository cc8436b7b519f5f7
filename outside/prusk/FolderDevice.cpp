// The device object of the folder medium and its slot table. Every slot catches what its
// body throws: nothing crosses the C boundary.
#include "outside/prusk/FolderMedia.h"

#include "platform/Cp1251.h"

#include <cstring>

namespace prusk {
namespace {

// A C caller enters through a table of plain functions, which turn the KeyMediaDevice pointer back
// into a FolderDevice and call its virtual methods, so a derived class changes an answer without a
// table of its own. Reading, writing and deleting first resolve the device name through folderOf,
// which lists the folders anew, then work on files in that folder. No open state is kept between
// calls, so read does not depend on an earlier authenticate. Exceptions from the guarded calls
// come back as the failure code 1.
template <typename Body> int32_t guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return 1;
    }
}

// The destructor is virtual, so this also destroys derived devices whole; self must come from new
// and is dangling afterwards.
int32_t slotRelease(KeyMediaDevice* self) {
    delete FolderDevice::from(self);
    return 0;
}
int32_t slotEnum(KeyMediaDevice* self, int32_t index, char* name, int32_t) {
    return guarded([&] { return FolderDevice::from(self)->enumDevices(index, name); });
}
int32_t slotInfo(KeyMediaDevice* self, const char* device, uint32_t* flags,
                 KeyMediaProtected* out) {
    return guarded([&] { return FolderDevice::from(self)->deviceInfo(device, flags, out); });
}
int32_t slotAuthenticate(KeyMediaDevice* self, const char* device, const char* password,
                         int32_t) {
    return guarded([&] { return FolderDevice::from(self)->authenticate(device, password); });
}
int32_t slotClose(KeyMediaDevice* self, const char* device, int32_t) {
    return guarded([&] { return FolderDevice::from(self)->close(device); });
}
int32_t slotClear(KeyMediaDevice* self, const char* device, int32_t) {
    return guarded([&] { return FolderDevice::from(self)->clearMedium(device); });
}
int32_t slotRead(KeyMediaDevice* self, const char* device, int32_t file, uint8_t* buffer,
                 int32_t* size, int32_t) {
    return guarded([&] { return FolderDevice::from(self)->read(device, file, buffer, size); });
}
int32_t slotWrite(KeyMediaDevice* self, const char* device, int32_t file, const uint8_t* data,
                  int32_t length, int32_t) {
    return guarded([&] { return FolderDevice::from(self)->write(device, file, data, length); });
}
int32_t slotDelete(KeyMediaDevice* self, const char* device, int32_t file, int32_t) {
    return guarded([&] { return FolderDevice::from(self)->remove(device, file); });
}

// The initialisers are positional: the two nullptr fill reserved slots 5 and 7, which puts
// slotRead at 8. slotClose and slotClear have the same type, so swapping them would still compile.
const KeyMediaDeviceOps kOps = {slotRelease, slotEnum,  slotInfo, slotAuthenticate,
                                slotClose,   nullptr,   slotClear, nullptr,
                                slotRead,    slotWrite, slotDelete};

} // namespace

FolderDevice::FolderDevice(std::string root, uint32_t flags)
    : KeyMediaDevice{&kOps}, root_(std::move(root)), flags_(flags) {}

FolderDevice::~FolderDevice() = default;

std::optional<std::string> FolderDevice::folderOf(const char* name) const {
    if (!name) {
        return std::nullopt;
    }
    for (const std::string& folder : deviceFolders(root_)) {
        // Compared in Windows-1251, the form enumDevices hands out. deviceFolders drops paths that
        // do not survive the round trip, so two folders never share a name.
        if (platform::utf8ToCp1251(folder) == name) {
            return folder;
        }
    }
    return std::nullopt;
}

int32_t FolderDevice::enumDevices(int32_t index, char* name) {
    std::vector<std::string> folders = deviceFolders(root_);
    // With two folders, indexes 0 and 1 succeed and 2 fails, which ends an enumeration. The list
    // is rebuilt per call, so a disk mounted in between can shift the indexes.
    if (!name || index < 0 || static_cast<size_t>(index) >= folders.size()) {
        return 1;
    }
    std::string text = platform::utf8ToCp1251(folders[static_cast<size_t>(index)]);
    std::memcpy(name, text.c_str(), text.size() + 1); // deviceFolders keeps it in PR_NAME_SIZE
    return 0;
}

int32_t FolderDevice::deviceInfo(const char* device, uint32_t* flags, KeyMediaProtected* out) {
    // A null device asks about the type itself and skips the lookup; an unknown name fails before
    // flags is written.
    if (!flags || (device && !folderOf(device))) {
        return 1;
    }
    *flags = flags_;
    if (out) {
        *out = KeyMediaProtected{}; // nothing of the key stays inside a folder
    }
    return 0;
}

int32_t FolderDevice::authenticate(const char* device, const char*) {
    return folderOf(device) ? 0 : 1; // a folder takes no password
}

// Nothing was opened, so this succeeds even for an unknown or null name.
int32_t FolderDevice::close(const char*) { return 0; }

int32_t FolderDevice::clearMedium(const char*) {
    return 1; // a folder is never cleared whole: it may hold the user's other files
}

int32_t FolderDevice::read(const char* device, int32_t file, uint8_t* buffer, int32_t* size) {
    auto folder = folderOf(device);
    return folder ? readFile(*folder, file, buffer, size) : 1;
}

int32_t FolderDevice::write(const char* device, int32_t file, const uint8_t* data,
                            int32_t length) {
    auto folder = folderOf(device);
    // The default key folder is listed even before it exists; writeFile creates it on the first
    // write.
    return folder ? writeFile(*folder, file, data, length) : 1;
}

int32_t FolderDevice::remove(const char* device, int32_t file) {
    auto folder = folderOf(device);
    // Deleting a file that is not there counts as a failure.
    return folder ? deleteFile(*folder, file) : 1;
}

} // namespace prusk

// The exports of the key-media library: one media type, the folder medium.
#include "outside/prusk/FolderMedia.h"

#include "platform/Cp1251.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The name of the one media type, Windows-1251.
const std::string& typeName() {
    static const std::string name = platform::utf8ToCp1251("Папка на диску");
    return name;
}

constexpr uint32_t kFolderFlags = PR_FLAG_CAN_ERASE | PR_FLAG_NO_PASSWORD | PR_FLAG_KIND_DISK;

} // namespace

extern "C" {

PR_API int32_t PrEnumDeviceTypes(int32_t index, char name[256]) {
    if (!name || index != 0) {
        return 1;
    }
    std::memcpy(name, typeName().c_str(), typeName().size() + 1);
    return 0;
}

PR_API KeyMediaDevice* PrGetInterface(const char* name) {
    try {
        if (!name || typeName() != name) {
            return nullptr;
        }
        const char* root = std::getenv(PR_MEDIA_ROOT_ENV);
        return new (std::nothrow) prusk::FolderDevice(root ? root : "", kFolderFlags);
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"

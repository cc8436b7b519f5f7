// The key-media library as the key-media frame sees it: the media types by index, and per
// type its media and their information flags. The real one goes through the
// KeyMediaInterface that the protection library lends for one call; tests give their own.
#pragma once

#include "dialogs/include/Qvdlg.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvdlg {

// One opened media type; the device object is released when this ends.
class KeyMediaType {
public:
    virtual ~KeyMediaType() = default;
    // The name (Windows-1251) of the medium of that index, nullopt when there is none.
    virtual std::optional<std::string> deviceName(int index) = 0;
    // The information flags of a medium (nullptr: of the type itself); nullopt on failure.
    virtual std::optional<uint32_t> info(const std::string* device) = 0;
};

class KeyMediaSource {
public:
    virtual ~KeyMediaSource() = default;
    // The name (Windows-1251) of the media type of that index, nullopt when there is none.
    virtual std::optional<std::string> typeName(int index) = 0;
    // The type's device object, or null when it cannot be opened.
    virtual std::unique_ptr<KeyMediaType> openType(const std::string& name) = 0;
};

// Over the protection library's interface; a NULL interface or slot offers nothing.
std::unique_ptr<KeyMediaSource> keyMediaSourceOf(const KeyMediaInterface* media);

// Information flags the frame reads.
enum KeyMediaFlags : uint32_t {
    MediaNoPassword = 0x2,
    MediaKindDisk = 0x10,
    MediaKindCard = 0x20,
    MediaKindToken = 0x40,
    MediaKindModule = 0x80,
    MediaSecondPicture = 0x100,
};

} // namespace qvdlg

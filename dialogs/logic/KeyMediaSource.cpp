/*
 * Wraps the key-media library's function tables in the two C++ interfaces that the frame state
 * works with. InterfaceSource lists types and opens them, and each opened type becomes a
 * DeviceType that releases its device when destroyed. A missing table or slot and a non-zero
 * return code both become nullopt or null, so callers handle one kind of absence.
 */
#include "dialogs/logic/KeyMediaSource.h"

#include "outside/prusk/Prusk.h"

#include <cstring>

namespace qvdlg {
namespace {

// Names come from outside: a buffer of PR_NAME_SIZE with a NUL somewhere, or cut at it.
std::string nameFrom(const char (&buffer)[PR_NAME_SIZE]) {
    // The length is bounded by the buffer, so a name that fills it without a NUL is still read
    // within its limits.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

class DeviceType : public KeyMediaType {
public:
    explicit DeviceType(KeyMediaDevice* device) : device_(device) {}
    // This object owns the device, and its unique_ptr decides when the release happens.
    ~DeviceType() override {
        if (device_->ops && device_->ops->Release) {
            device_->ops->Release(device_);
        }
    }

    std::optional<std::string> deviceName(int index) override {
        if (!device_->ops || !device_->ops->EnumDevices) {
            return std::nullopt;
        }
        char name[PR_NAME_SIZE] = {};
        // Any non-zero code ends the listing, as the frame stops at the first nullopt.
        if (device_->ops->EnumDevices(device_, index, name, 0) != 0) {
            return std::nullopt;
        }
        return nameFrom(name);
    }

    std::optional<uint32_t> info(const std::string* device) override {
        if (!device_->ops || !device_->ops->GetDeviceInfo) {
            return std::nullopt;
        }
        uint32_t flags = 0;
        // A null device name asks about the type itself, which is how the frame picks a type's
        // picture.
        if (device_->ops->GetDeviceInfo(device_, device ? device->c_str() : nullptr, &flags,
                                        nullptr) != 0) {
            return std::nullopt;
        }
        return flags;
    }

private:
    KeyMediaDevice* device_;
};

class InterfaceSource : public KeyMediaSource {
public:
    // The interface is borrowed and must stay valid as long as this source is used.
    explicit InterfaceSource(const KeyMediaInterface* media) : media_(media) {}

    std::optional<std::string> typeName(int index) override {
        if (!media_ || !media_->EnumMediaTypes) {
            return std::nullopt;
        }
        char name[PR_NAME_SIZE] = {};
        if (media_->EnumMediaTypes(index, name) != 0) {
            return std::nullopt;
        }
        return nameFrom(name);
    }

    std::unique_ptr<KeyMediaType> openType(const std::string& name) override {
        if (!media_ || !media_->OpenMediaType) {
            return nullptr;
        }
        KeyMediaDevice* device = media_->OpenMediaType(name.c_str());
        if (!device) {
            return nullptr;
        }
        return std::make_unique<DeviceType>(device);
    }

private:
    const KeyMediaInterface* media_;
};

} // namespace

// The result is never null, even for a null interface; its type list is then simply empty.
std::unique_ptr<KeyMediaSource> keyMediaSourceOf(const KeyMediaInterface* media) {
    return std::make_unique<InterfaceSource>(media);
}

} // namespace qvdlg

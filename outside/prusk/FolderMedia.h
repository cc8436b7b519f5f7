// The folder medium: a device is a folder, a file of the medium is a file in it. The device
// object below carries the slot table of Prusk.h; the media types of the library (and the
// test fakes, which change a few of its answers) are classes derived from it.
#pragma once

#include "outside/prusk/Prusk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace prusk {

// The folders that are devices now, as absolute UTF-8 paths in the order of their indexes:
// the subfolders of root when root is given, else the user's default key folder followed by
// the removable disks mounted under /media/<user> and /run/media/<user>. Symbolic links,
// hidden entries and folders whose path Windows-1251 cannot hold are left out.
std::vector<std::string> deviceFolders(const std::string& root);
// The user's default key folder (it need not exist yet): <user data folder>/keys.
std::string defaultKeyFolder();
// The file of a medium file identifier in a folder.
std::string filePath(const std::string& folder, int32_t file);

// The file operations of a folder; 0 on success, non-zero otherwise.
// readFile: buffer NULL gives the size only; a file over PR_FILE_MAX, a symbolic link or
// anything but a regular file is refused (a pipe without waiting for a writer), and so is a
// file that grew past the buffer.
int32_t readFile(const std::string& folder, int32_t file, uint8_t* buffer, int32_t* size);
// writeFile replaces the file atomically (a temporary file beside it, mode 0600, flushed,
// renamed over it): a failure leaves the old file as it was and no temporary file.
// writeFile replaces the file atomically (a temporary file beside it, mode 0600, flushed,
// renamed over it): a failure leaves the old file as it was and no temporary file.
int32_t writeFile(const std::string& folder, int32_t file, const uint8_t* data,
                  int32_t length);
int32_t deleteFile(const std::string& folder, int32_t file);

class FolderDevice : public KeyMediaDevice {
public:
    // root: see deviceFolders; flags: what slot 2 reports for the type and every device.
    FolderDevice(std::string root, uint32_t flags);
    virtual ~FolderDevice();
    FolderDevice(const FolderDevice&) = delete;
    FolderDevice& operator=(const FolderDevice&) = delete;

    static FolderDevice* from(KeyMediaDevice* device) {
        return static_cast<FolderDevice*>(device);
    }

    // The folder of a device name, when the name is one of the devices now.
    std::optional<std::string> folderOf(const char* name) const;

    // The slots (the table dispatches to these; none throws out of the table).
    virtual int32_t enumDevices(int32_t index, char* name);
    virtual int32_t deviceInfo(const char* device, uint32_t* flags, KeyMediaProtected* out);
    virtual int32_t authenticate(const char* device, const char* password);
    virtual int32_t close(const char* device);
    virtual int32_t clearMedium(const char* device);
    virtual int32_t read(const char* device, int32_t file, uint8_t* buffer, int32_t* size);
    virtual int32_t write(const char* device, int32_t file, const uint8_t* data, int32_t length);
    virtual int32_t remove(const char* device, int32_t file);

protected:
    std::string root_;
    uint32_t flags_;
};

} // namespace prusk

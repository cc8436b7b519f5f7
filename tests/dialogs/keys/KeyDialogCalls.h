// The key-dialog exports as the protection library calls them, for the window tests: the
// library started on a private registry, the fake key-media library, and one call record
// whose buffers show what an export wrote (or that it wrote nothing).
#pragma once

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/logic/LibraryState.h"
#include "platform/Cp1251.h"
#include "tests/dialogs/DialogsTestKit.h"
#include "tests/dialogs/FakeKeyMedia.h"

#include <QTemporaryDir>

#include <cstring>
#include <optional>

namespace keytests {

inline std::string cp(const char* utf8) {
    return platform::utf8ToCp1251(utf8);
}

// Two media types with media, one that cannot be opened, one without media.
inline std::vector<fakemedia::Type> standardTypes() {
    return {
        {cp("Файловий носій"), true, 0x10, {{cp("Диск A"), 0}, {cp("Диск B"), 0x2}}},
        {"Token", true, 0x40, {{"T1", 0}}},
        {"Broken", false, 0, {}},
        {"Card", true, 0x20 | 0x100, {}},
    };
}

// Starts the library once per test program, on a registry of its own.
class StartedLibrary {
public:
    StartedLibrary() {
        qputenv("TARNEYA_CONFIG_DIR", config_.path().toUtf8());
        qvdlg::resetForTests();
        DialogsInitRecord init{};
        init.Flags = 1;
        std::strcpy(init.RegistryPath, "Software\\Tests\\Keys");
        QvdlgInitialize(&init);
    }
    ~StartedLibrary() { qvdlg::resetForTests(); }
    QvParametersRegistry& registry() { return *qvdlg::library().registry; }
    // The registry's choice, and no choice of this session yet: the next dialog of every
    // kind opens on the registry's.
    void saveChoice(const char* type, const char* medium, bool useMediaPassword) {
        Qv_KEY_MEDIA_PARAMETERS record{type, medium, useMediaPassword};
        registry().WriteSection(record);
        qvdlg::library().keyMediaChoices = {};
    }
    std::optional<Qv_KEY_MEDIA_PARAMETERS> savedChoice() {
        Qv_KEY_MEDIA_PARAMETERS record;
        if (!registry().ReadSection(&record)) {
            return std::nullopt;
        }
        return record;
    }
    void forgetChoice() { saveChoice("", "", false); }

private:
    QTemporaryDir config_;
};

struct Call {
    int32_t type = -5;
    int32_t device = -5;
    char media[64];
    char key[64];
    char newKey[64];
    Call() {
        std::memset(media, '#', sizeof media);
        std::memset(key, '#', sizeof key);
        std::memset(newKey, '#', sizeof newKey);
        media[63] = key[63] = newKey[63] = '\0';
    }
    bool untouched() const {
        return type == -5 && device == -5 && media[0] == '#' && key[0] == '#' && newKey[0] == '#';
    }
    QString mediaText() const { return QString::fromStdString(platform::cp1251ToUtf8(media)); }
    QString keyText() const { return QString::fromStdString(platform::cp1251ToUtf8(key)); }
    QString newKeyText() const { return QString::fromStdString(platform::cp1251ToUtf8(newKey)); }

    int read(bool askKey = true, int useGiven = 0, int parametersOnly = 0,
             const char* caption = nullptr, void* parent = nullptr) {
        return QvdlgShowReadPKDialog(&fakemedia::kInterface, &type, &device, media,
                                     askKey ? key : nullptr, useGiven, parametersOnly, parent,
                                     caption);
    }
    int write(bool askKey = true, void* parent = nullptr) {
        return QvdlgShowWritePKDialog(&fakemedia::kInterface, &type, &device, media,
                                      askKey ? key : nullptr, parent);
    }
    int change(void* parent = nullptr) {
        return QvdlgShowChangePKPasswordDialog(&fakemedia::kInterface, &type, &device, media, key,
                                               newKey, parent);
    }
    int destroy(void* parent = nullptr) {
        return QvdlgShowDestroyPKDialog(&fakemedia::kInterface, &type, &device, media, parent);
    }
};

} // namespace keytests

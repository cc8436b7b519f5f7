/*
 * Keeps the key-media frame's lists, selections and enabled flags consistent while the operator
 * changes them. Selecting a type reads its media and picks the first one; mediumChanged then asks
 * for that medium's flags and decides which passwords are needed, and applyCheckBox settles the
 * key password. The type is opened afresh for each such query and released right after it. Names
 * are kept twice, converted for display and raw for calls back into the source.
 */
#include "dialogs/logic/KeyMediaFrameState.h"

#include "dialogs/logic/Secrets.h"
#include "platform/Cp1251.h"

namespace qvdlg {
namespace {

QString fromCp1251(const std::string& text) {
    return QString::fromStdU16String(platform::cp1251ToUtf16(text));
}

} // namespace

void disableField(PasswordField& field) {
    field.enabled = false;
    wipe(field.text);
}

// Only a reference is kept, so the source must outlive this object.
KeyMediaFrameState::KeyMediaFrameState(KeyMediaSource& source) : source_(source) {}

KeyMediaFrameState::~KeyMediaFrameState() {
    wipe(mediaPassword.text);
    wipe(keyPassword.text);
}

// A type that cannot be opened or gives no flags keeps picture 3. With several kinds set the last
// test wins: flags 0x110 give 4, 0x30 give 5, and 0x1A0 give first 6 and then 8.
int KeyMediaFrameState::pictureOf(const std::string& typeName) {
    int picture = 3;
    auto type = source_.openType(typeName);
    if (!type) {
        return picture;
    }
    if (auto flags = type->info(nullptr)) {
        // Each later kind replaces an earlier one.
        if (*flags & MediaKindDisk) {
            picture = (*flags & MediaSecondPicture) ? 4 : 3;
        }
        if (*flags & MediaKindCard) {
            picture = (*flags & MediaSecondPicture) ? 6 : 5;
        }
        if (*flags & MediaKindToken) {
            picture = 7;
        }
        if (*flags & MediaKindModule) {
            picture = 8;
        }
    }
    return picture;
}

void KeyMediaFrameState::load(const std::optional<Qv_KEY_MEDIA_PARAMETERS>& saved) {
    types.clear();
    for (int index = 0; index < kMaxNames; ++index) {
        auto name = source_.typeName(index);
        if (!name) {
            // Stopping at the first missing name keeps each row equal to its library index.
            break;
        }
        types.append({fromCp1251(*name), *name, index});
    }
    // The first three rows keep their own index, 0 to 2, as the picture; only later rows are
    // opened to find one.
    for (int row = 3; row < types.size(); ++row) {
        types[row].picture = pictureOf(types[row].name);
    }
    // Clears whatever an earlier load left, including the ticked box, before a new choice is
    // restored.
    selectType(-1);

    int found = -1;
    if (saved) {
        const QString wanted = QString::fromStdString(saved->KMType);
        for (int row = 0; row < types.size() && found < 0; ++row) {
            // The saved type is a caption, as choice writes it, so it is compared with captions
            // and not with raw names. The first of equal captions wins.
            if (types[row].caption == wanted) {
                found = row;
            }
        }
    }
    if (found >= 0) {
        selectType(found);
        const QString medium = QString::fromStdString(saved->KMName);
        int index = static_cast<int>(media.indexOf(medium));
        // If the saved medium is absent, the first medium picked by selectType stays selected.
        if (index >= 0) {
            selectMedium(index);
        }
        // A saved tick is dropped when the medium takes no password, because the box is then
        // disabled.
        setUseMediaPassword(useMediaPasswordEnabled && saved->UseKMPasswordAsKeysPasswordFlag);
    } else {
        selectType(types.isEmpty() ? -1 : 0);
        setUseMediaPassword(false);
    }
    wipe(mediaPassword.text);
    wipe(keyPassword.text);
}

// Refresh stays usable when a type is selected but has no media, so that the operator can connect
// one and read the list again.
void KeyMediaFrameState::disableAll(bool keepRefresh) {
    media.clear();
    mediaNames.clear();
    selectedMedium = -1;
    mediaListEnabled = false;
    disableField(mediaPassword);
    disableField(keyPassword);
    useMediaPasswordEnabled = false;
    useMediaPassword = false;
    refreshEnabled = keepRefresh;
}

void KeyMediaFrameState::selectType(int row) {
    if (row < 0 || row >= types.size()) {
        selectedType = -1;
        disableAll(false);
        return;
    }
    selectedType = row;
    refreshEnabled = true;
    media.clear();
    mediaNames.clear();
    selectedMedium = -1;
    // A type that cannot be opened is treated like one without media. The device is released at
    // the end of this block, before mediumChanged opens the type again.
    if (auto type = source_.openType(types[row].name)) {
        for (int index = 0; index < kMaxNames; ++index) {
            auto name = type->deviceName(index);
            if (!name) {
                break;
            }
            // The two lists must grow together, since mediumChanged uses one index for both.
            mediaNames.push_back(*name);
            media.append(fromCp1251(*name));
        }
    }
    if (media.isEmpty()) {
        disableAll(true);
        return;
    }
    // The first medium is preselected and all fields are enabled; mediumChanged then disables what
    // this medium does not need.
    selectedMedium = 0;
    mediaListEnabled = true;
    mediaPassword.enabled = true;
    keyPassword.enabled = true;
    useMediaPasswordEnabled = true;
    mediumChanged();
}

// Reading the list again moves the selection back to the first medium.
void KeyMediaFrameState::refresh() {
    selectType(selectedType);
}

void KeyMediaFrameState::selectMedium(int index) {
    selectedMedium = (index >= 0 && index < media.size()) ? index : -1;
    mediumChanged();
}

void KeyMediaFrameState::mediumChanged() {
    uint32_t flags = 0;
    if (selectedType >= 0 && selectedMedium >= 0) {
        if (auto type = source_.openType(types[selectedType].name)) {
            // A failed query counts as no flags, so the media password is asked rather than
            // skipped.
            flags = type->info(&mediaNames[static_cast<size_t>(selectedMedium)]).value_or(0);
        }
    }
    if (flags & MediaNoPassword) {
        disableField(mediaPassword);
        useMediaPasswordEnabled = false;
        useMediaPassword = false;
        // The key password can no longer come from the media password: it is asked again
        // (left disabled, nothing could be typed and the key would get an empty password).
        if (mediaListEnabled) {
            keyPassword.enabled = true;
        }
        return;
    }
    // Undoes the effect of an earlier medium without a password; the box then decides about the
    // key password.
    mediaPassword.enabled = true;
    useMediaPasswordEnabled = true;
    applyCheckBox();
}

void KeyMediaFrameState::setUseMediaPassword(bool checked) {
    useMediaPassword = checked;
    applyCheckBox();
}

void KeyMediaFrameState::applyCheckBox() {
    // Without a usable media password the box must not decide, or it could disable the only
    // password left to type.
    if (!mediaPassword.enabled || !useMediaPasswordEnabled) {
        return;
    }
    if (useMediaPassword) {
        disableField(keyPassword);
    } else {
        keyPassword.enabled = true;
    }
}

// Saves the displayed texts as UTF-8, the form load compares; a part that is not selected keeps
// the record's default.
Qv_KEY_MEDIA_PARAMETERS KeyMediaFrameState::choice() const {
    Qv_KEY_MEDIA_PARAMETERS record;
    if (selectedType >= 0) {
        record.KMType = types[selectedType].caption.toStdString();
    }
    if (selectedMedium >= 0) {
        record.KMName = media[selectedMedium].toStdString();
    }
    record.UseKMPasswordAsKeysPasswordFlag = useMediaPassword;
    return record;
}

} // namespace qvdlg

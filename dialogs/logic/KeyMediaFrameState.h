// What the key-media frame shows and allows, kept apart from its widgets: the media types
// and the media of the selected type, which password fields are usable, and the rules that
// change them when the operator picks a type or a medium or ticks "use the media password".
// The frame's widgets mirror this record after every event.
#pragma once

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/logic/KeyMediaSource.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace qvdlg {

struct PasswordField {
    bool enabled = false;
    QString text;
};

class KeyMediaFrameState {
public:
    static constexpr int kMaxNames = 32;

    explicit KeyMediaFrameState(KeyMediaSource& source);
    ~KeyMediaFrameState();
    KeyMediaFrameState(const KeyMediaFrameState&) = delete;
    KeyMediaFrameState& operator=(const KeyMediaFrameState&) = delete;

    // Fills the type list and restores the saved choice (nullopt: it did not read).
    void load(const std::optional<Qv_KEY_MEDIA_PARAMETERS>& saved);
    // A type row picked (-1: none); fills the media of that type.
    void selectType(int row);
    // The refresh button: the selected type's media again.
    void refresh();
    // A medium picked (-1: none): decides whether its password is asked.
    void selectMedium(int index);
    // The "use the media password" box ticked or cleared.
    void setUseMediaPassword(bool checked);

    // The choice to save after a successful read.
    Qv_KEY_MEDIA_PARAMETERS choice() const;

    struct TypeRow {
        QString caption;
        std::string name; // as the library named it (Windows-1251)
        int picture = 0;
    };
    QList<TypeRow> types;
    int selectedType = -1;

    QStringList media;
    std::vector<std::string> mediaNames; // Windows-1251, as named
    int selectedMedium = -1;
    bool mediaListEnabled = false;
    bool refreshEnabled = false;

    PasswordField mediaPassword;
    PasswordField keyPassword;
    bool useMediaPasswordEnabled = false;
    bool useMediaPassword = false;

private:
    void disableAll(bool keepRefresh);
    void mediumChanged();
    void applyCheckBox();
    int pictureOf(const std::string& typeName);

    KeyMediaSource& source_;
};

// Empties a field (wiping its text) and disables it.
void disableField(PasswordField& field);

} // namespace qvdlg

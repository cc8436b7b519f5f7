// The four key dialogs (read, write, change password, destroy) without their widgets: the
// texts they show, which fields they ask on top of the key-media frame, the checks of the
// confirm button in their order, the password the quality question is about, and what the
// export writes back when the operator confirms.
#pragma once

#include "dialogs/logic/KeyMediaFrameState.h"

#include <QString>

#include <optional>

namespace qvdlg {

enum class KeyDialogKind { Read, Write, ChangePassword, Destroy };

// The fields a check can put the focus on.
enum class KeyField {
    None,
    MediaList,
    MediaPassword,
    KeyPassword,
    KeyRepeat,
    NewPassword,
    NewRepeat,
};

struct KeyDialogOptions {
    KeyDialogKind kind = KeyDialogKind::Read;
    bool keyPasswordNotAsked = false; // read and write: the caller wants no key password
    int presetType = -1;              // read: the given indices, -1 when not given
    int presetDevice = -1;
    bool parametersOnly = false;      // read: only the media parameters are asked
    std::optional<QString> caption;   // read: the caller's title, when given
};

struct KeyDialogTexts {
    QString title;
    QString instruction;
    QString confirmButton;
    bool helpShown = false;
    bool captionGiven = false; // the caller's title: a single-line border
};

struct KeyDialogResult {
    int typeIndex = -1;
    int deviceIndex = -1;
    QString mediaPassword;
    QString keyPassword;
    QString newKeyPassword;
    ~KeyDialogResult();
};

class KeyDialogState {
public:
    KeyDialogState(const KeyDialogOptions& options, KeyMediaSource& source);
    ~KeyDialogState();

    // What the dialog does when it is shown: fills the frame, applies the preset indices of
    // the read dialog, and the dialog's own field rules.
    void show(const std::optional<Qv_KEY_MEDIA_PARAMETERS>& saved);

    // Frame events: the frame's rule first, then the dialog's.
    void selectType(int row);
    void refresh();
    void selectMedium(int index);
    void setUseMediaPassword(bool checked);
    // Text typed into a password field.
    void setText(KeyField field, const QString& text);

    KeyDialogTexts texts() const;
    // The field that takes the focus when the dialog is activated.
    KeyField activationFocus() const;

    struct Problem {
        QString message;
        KeyField focus = KeyField::None;
    };
    // The first failing confirm check, or nullopt.
    std::optional<Problem> confirmProblem() const;
    // The password the quality question is about, when the dialog asks it.
    std::optional<QString> qualitySubject() const;
    // Whether a confirmed dialog saves the key-media choice (the read dialog that asks
    // the key password).
    bool savesChoice() const;
    KeyDialogResult result() const;

    const KeyDialogOptions& options() const { return options_; }
    PasswordField* field(KeyField which);
    const PasswordField* field(KeyField which) const;

    KeyMediaFrameState frame;
    PasswordField keyRepeat;   // write dialog
    PasswordField newPassword; // change dialog
    PasswordField newRepeat;   // change dialog

private:
    void applyDialogRules();
    bool mediumChosen() const;

    KeyDialogOptions options_;
};

} // namespace qvdlg

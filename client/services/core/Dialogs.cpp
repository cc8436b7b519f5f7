/*
 * Passes each message box and the folder picker to the prompt service and turns whatever it raises
 * into an ordinary answer: Cancel for a box, false for the picker.
 */
#include "client/services/core/Dialogs.h"

#include "platform/qt/Prompts.h"

const QString kProductTitle = QStringLiteral("Тарнея");

namespace {

int Box(const QString& text, const QString& caption, unsigned flags, QWidget* owner) {
    try {
        return prompts::service().messageBox(text, caption, flags, owner);
    } catch (...) {
        // A box that could not be shown counts as cancelled, for AskYesNo as well. Callers should
        // therefore test for Yes; a test for "not No" would take the failure as consent.
        return prompts::IdCancel;
    }
}

} // namespace

void ShowInfo(const QString& Text, QWidget* Owner) {
    Box(Text, kProductTitle, prompts::MbIconInformation | prompts::MbOk, Owner);
}

void ShowError(const QString& Text, QWidget* Owner) {
    Box(Text, kProductTitle, prompts::MbIconError | prompts::MbOk, Owner);
}

void ShowWarning(const QString& Text, QWidget* Owner) {
    Box(Text, kProductTitle, prompts::MbIconWarning | prompts::MbOk, Owner);
}

int AskYesNo(const QString& Text, QWidget* Owner, const QString& Caption) {
    return Box(Text, Caption, prompts::MbIconQuestion | prompts::MbYesNo, Owner);
}

int AskYesNoCancel(const QString& Text, QWidget* Owner, const QString& Caption) {
    return Box(Text, Caption, prompts::MbIconQuestion | prompts::MbYesNoCancel, Owner);
}

bool SelectFolder(QString& Path, const QString& Title, QWidget* Owner) {
    try {
        auto chosen = prompts::service().selectFolder(Title, Owner);
        if (!chosen) {
            return false;
        }
        // Path is written only here, so it keeps its old value when the user cancels or the picker
        // raises.
        Path = chosen->left(260);
        return true;
    } catch (...) {
        return false;
    }
}

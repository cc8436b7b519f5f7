/*
 * Shows the operator warnings, errors and questions by handing the text, one shared caption, the
 * icon and buttons, and the owner window to the prompt service.
 */
#include "dialogs/common/OperatorMessages.h"

#include "platform/qt/Prompts.h"

namespace qvdlg {
namespace {

const QString kCaption = QStringLiteral("Повідомлення оператору");

} // namespace

void warnOperator(QWidget* owner, const QString& text) {
    prompts::service().messageBox(text, kCaption, prompts::MbOk | prompts::MbIconWarning, owner);
}

void errorToOperator(QWidget* owner, const QString& text) {
    prompts::service().messageBox(text, kCaption, prompts::MbOk | prompts::MbIconError, owner);
}

bool askOperator(QWidget* owner, const QString& text) {
    // IdYes alone gives true; whatever else the service answers counts as no.
    return prompts::service().messageBox(text, kCaption, prompts::MbYesNo | prompts::MbIconWarning,
                                         owner) == prompts::IdYes;
}

} // namespace qvdlg

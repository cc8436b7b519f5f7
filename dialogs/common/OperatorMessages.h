// The library's message boxes, all through the prompt service and all with the caption
// "Повідомлення оператору"; texts are shown as plain text.
#pragma once

#include <QString>

class QWidget;

namespace qvdlg {

// A warning with an OK button.
void warnOperator(QWidget* owner, const QString& text);
// An error with the error icon and an OK button.
void errorToOperator(QWidget* owner, const QString& text);
// A question with the warning icon and Yes and No; true for Yes.
bool askOperator(QWidget* owner, const QString& text);

} // namespace qvdlg

// The masked edits of every password field: input past the length limit or with a
// character Windows-1251 cannot hold is refused whole (a paste is not cut to fit), and
// wipeEdit clears an edit's text in place before it is let go.
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace qvdlg {

QLineEdit* makePasswordEdit(QWidget* parent, const QString& objectName);
// An edit of plain text with the same refusal rule and its own limit.
QLineEdit* makeLimitedEdit(QWidget* parent, const QString& objectName, int limit);
void wipeEdit(QLineEdit* edit);

} // namespace qvdlg

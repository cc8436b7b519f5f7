// Printing and saving the rows of a viewer or of the protected-data window: the text is
// built from the rows, printed through the print service or written as rich text to the
// file the operator picks. Failures end in an error box owned by the viewer's window.
#pragma once

#include "dialogs/viewers/FieldRows.h"

class QWidget;

namespace qvdlg::viewers {

inline const QString kPrintError = QStringLiteral("Виникла помилка при друці");
inline const QString kSaveError = QStringLiteral("Виникла помилка при збереженні у файл");

struct PrintForm {
    QString jobTitle;    // "QvCertificate", "QvCR", "QvCMS"
    int lineFeeds = 14;  // the first line of the printed text
    bool setUp = true;   // the printer set-up dialog first
};

// False when nothing was printed (set-up cancelled or a failure, which shows its box).
bool printRows(const std::vector<FieldRow>& rows, const PrintForm& form, QWidget* owner);

// The saved text's stamp title ("\t\tЧас запису:" or "\t\tЧас формування:").
// False when nothing was saved (cancelled or a failure, which shows its box). The file is
// written to a temporary file beside it and renamed: a failure leaves no part behind.
bool saveRows(const std::vector<FieldRow>& rows, const QString& stampTitle, QWidget* owner);

// The save dialog's request of both windows.
inline const QString kSaveFilter = QStringLiteral("Текстові файли (*.rtf)|*.rtf");

} // namespace qvdlg::viewers

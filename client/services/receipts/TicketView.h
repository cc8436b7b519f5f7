// What the receipt viewer shows and writes, below its window: the date label, the caption,
// the text written to a file (Windows-1251, every line ended by CR LF) and the print job.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QString>
#include <QStringList>

namespace ticketview {

// "yyyy MMMM dd    hh:mm:ss" (four blanks), or "Невідома" for a receipt without a date.
QString DateLabel(TDateTime Received);
// "Перегляд квитанції для звіту <name without extension>".
QString Caption(const QString& ReportName);
// The lines of a text as the viewer's memo holds them (CR LF, CR or LF end a line).
QStringList Lines(const QString& Text);
// The lines in Windows-1251, each ended by CR LF.
QByteArray FileBytes(const QStringList& Lines);
// Writes FileBytes(Lines) to Path as a whole (nothing partial is left). Raises
// EClientError with a text for the user when the file cannot be written.
void SaveLines(const QString& Path, const QStringList& Lines);
// The job title of a printed receipt.
QString PrintTitle(const QString& ReportName);

} // namespace ticketview

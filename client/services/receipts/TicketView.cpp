// What the receipt viewer shows and writes (TicketView.h).
#include "client/services/receipts/TicketView.h"

#include "client/services/core/UserLocale.h"
#include "client/services/core/Utils.h"
#include "client/services/receipts/SavedTickets.h"

#include "platform/Cp1251.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace ticketview {

namespace {

// Prepares the viewer's texts from a receipt's report name, date and text, without keeping any
// state. The titles share a base name that drops the folder and the last extension, so "a.b.xml"
// becomes "a.b". Text goes through Lines on its way to the viewer, and SaveLines turns such lines
// back into file bytes.
QString BaseName(const QString& ReportName) {
    const QString bare = QFileInfo(ReportName).fileName();
    const qsizetype dot = bare.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? bare.left(dot) : bare;
}

} // namespace

QString DateLabel(TDateTime Received) {
    // The same test for a missing date as in TSavedTickets::DateText, but with a word instead of
    // an empty text.
    if (WholeDays(Received) <= 0) {
        return QStringLiteral("Невідома");
    }
    return UserLocale().toString(FromDateTime(Received), QStringLiteral("yyyy MMMM dd    hh:mm:ss"));
}

QString Caption(const QString& ReportName) {
    return QStringLiteral("Перегляд квитанції для звіту %1").arg(BaseName(ReportName));
}

QStringList Lines(const QString& Text) {
    if (Text.isEmpty()) {
        return {};
    }
    // CR LF stands first, or it would count as two line ends.
    QStringList lines = Text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (lines.size() > 1 && lines.last().isEmpty()) {
        lines.removeLast(); // a text that ends with a line end has no empty line after it
    }
    return lines;
}

QByteArray FileBytes(const QStringList& Lines) {
    QByteArray bytes;
    for (const QString& line : Lines) {
        const std::string ansi = platform::utf16ToCp1251(
            std::u16string_view(reinterpret_cast<const char16_t*>(line.utf16()), size_t(line.size())));
        // "a" and "b" become the six bytes of "a", CR, LF, "b", CR, LF; an empty list becomes an
        // empty file.
        bytes.append(ansi.data(), qsizetype(ansi.size()));
        bytes.append("\r\n");
    }
    return bytes;
}

void SaveLines(const QString& Path, const QStringList& Lines) {
    SaveBytesToFile(Path, FileBytes(Lines));
}

QString PrintTitle(const QString& ReportName) {
    return QStringLiteral("Квитанція %1").arg(BaseName(ReportName));
}

} // namespace ticketview

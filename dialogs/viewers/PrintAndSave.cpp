/*
 * Sends the rows of a viewer to the printer or to a rich text file. Both paths build their text
 * with documentLines and a fresh stamp, hand it to a service, and on failure log the detail while
 * the operator sees a general message. A cancelled dialog returns false without a message, so a
 * caller cannot tell it from a failure by the result.
 */
#include "dialogs/viewers/PrintAndSave.h"

#include "dialogs/common/OperatorMessages.h"
#include "dialogs/viewers/RtfWriter.h"
#include "platform/SafeFile.h"
#include "platform/qt/Printing.h"
#include "platform/qt/Prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace qvdlg::viewers {

bool printRows(const std::vector<FieldRow>& rows, const PrintForm& form, QWidget* owner) {
    printing::PrintService& printer = printing::service();
    if (form.setUp && !printer.setUpPrinter(owner)) {
        return false;
    }
    // The stamp is taken after the set-up dialog closes, so time spent in it does not make the
    // stamp old.
    const QStringList lines = documentLines(rows, form.lineFeeds,
                                            QStringLiteral("\t\tЧас друку:"), stampNow());
    QString error;
    // The join adds a line feed after each line but the last, on top of those that the lines hold
    // themselves.
    if (!printer.print({form.jobTitle, lines.join(QLatin1Char('\n'))}, owner, &error)) {
        qWarning("Qvdlg: printing failed: %s", qPrintable(error));
        errorToOperator(owner, kPrintError);
        return false;
    }
    return true;
}

bool saveRows(const std::vector<FieldRow>& rows, const QString& stampTitle, QWidget* owner) {
    prompts::FileDialogRequest request;
    request.title = QStringLiteral("Зберегти у текстовий файл");
    request.filter = kSaveFilter;
    std::optional<QString> chosen = prompts::service().saveFile(request, owner);
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    QString path = *chosen;
    // Only a name without a suffix is extended: "report" becomes "report.rtf", while "report.txt"
    // keeps its name and still gets rich text.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".rtf"); // the default extension
    }
    // The saved text has no leading line feeds; those are for the printed page.
    const std::string rtf = toRtf(documentLines(rows, 0, stampTitle, stampNow()));
    std::string error;
    if (!platform::writeFileAtomic(QFile::encodeName(path).toStdString(), rtf, &error)) {
        qWarning("Qvdlg: saving %s failed: %s", qPrintable(path), error.c_str());
        errorToOperator(owner, kSaveError);
        return false;
    }
    return true;
}

} // namespace qvdlg::viewers

// The non-window side of the error report: the debug pack, the letter to the developers
// and the mailto fallback. The window (client/ui/main/BugReportForm) only drives these.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QStringList>

// Files of the debug folder that go into a report (the folder itself, not below it).
QStringList DebugPackFiles();

// A zip archive of the debug folder in memory, each file under its own name. Raises when
// a file cannot be read.
IZipArchivePtr BuildDebugPack();

// "Помилка програми Тарнея <version> від <user>@<computer>".
QString ErrorReportSubject();

// "mailto:<support>?subject=...&body=..." with both texts percent-encoded as UTF-8.
QString SupportMailtoLink(const QString& Subject, const QString& Body);

// "Відгук про роботу програми Тарнея <software_version>".
QString FeedbackSubject();
// The main window's feedback link: "mailto:<support>?subject=Відгук про роботу програми
// Тарнея <software_version>", the subject percent-encoded as UTF-8.
QString FeedbackMailtoLink();

// What one attempt to send the report gave.
struct TErrorReportSendResult {
    bool Sent = false;
    QString ErrorText;  // for the user, when not sent
    QString SessionLog; // the mail session's transcript, for the "bugreport" log
};

// Sends the report letter (Body, one attachment) to the error-report address through the
// relay of the settings, with STARTTLS (the relay's certificate and name checked by the
// mail transport), no sign-in. This is the one place where the report meets the mail
// service.
TErrorReportSendResult SendErrorReport(const QString& Body, const QString& ArchivePath,
                                       const QString& Subject);

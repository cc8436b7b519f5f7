// Packing, mailing and the mailto fallback of the error report.
#include "client/services/core/ErrorReport.h"

#include "client/services/mail/MailSend.h"

#include "client/services/core/Configuration.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"

#include <QCoreApplication>
#include <QUrl>

QStringList DebugPackFiles() {
    QStringList files;
    // DebugDir makes the folder when it is missing, so a first run searches an empty folder.
    FindFiles(DebugDir(), &files, QStringLiteral("*"), 1);
    return files;
}

// The pack exists only in memory until the caller saves it. With no debug files it stays empty,
// and a TZipArchive then writes no file at all, so a caller should not count on finding one.
IZipArchivePtr BuildDebugPack() {
    IZipArchivePtr pack = CreateZipArchive();
    for (const QString& file : DebugPackFiles()) {
        pack->AddFile(file);
    }
    return pack;
}

QString ErrorReportSubject() {
    return QStringLiteral("Помилка програми Тарнея %1 від %2")
        .arg(FileVersionText(QCoreApplication::applicationFilePath()),
             LocalUserName() + QLatin1Char('@') + LocalComputerName());
}

namespace {

// Encodes the UTF-8 bytes, so the result is plain ASCII and fromLatin1 loses nothing. Characters
// such as "&", "#" and spaces are encoded too: "a&b" becomes "a%26b" and cannot start another
// field of the link.
QString Encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The link ends with the subject, so SupportMailtoLink can append "&body=" to it directly.
QString MailtoSupport(const QString& subject) {
    return QStringLiteral("mailto:") + SupportAddress() + QStringLiteral("?subject=") +
           Encoded(subject);
}

} // namespace

QString SupportMailtoLink(const QString& Subject, const QString& Body) {
    return MailtoSupport(Subject) + QStringLiteral("&body=") + Encoded(Body);
}

QString FeedbackSubject() {
    // The version comes from the shipped parameter alone, while ErrorReportSubject asks the
    // program file for its version. The two can differ if only one is updated.
    return QStringLiteral("Відгук про роботу програми Тарнея %1")
        .arg(GetConfiguration()->GetParam(QStringLiteral("software_version"), QString()));
}

QString FeedbackMailtoLink() {
    return MailtoSupport(FeedbackSubject());
}

TErrorReportSendResult SendErrorReport(const QString& Body, const QString& ArchivePath,
                                       const QString& Subject) {
    TErrorReportSendResult result;
    // STARTTLS required, the relay's certificate and name checked, no sign-in.
    IMailSendPtr mail = SendErrorReportMail(BugReportRelayHost(), BugReportRelayPort(),
                                            BugReportAddress(), BugReportAddress(), Subject,
                                            Body, ArchivePath);
    // The session log is kept for a successful sending as well, while the error text is filled
    // only on failure. Anything SendErrorReportMail raises goes on to the caller, as nothing is
    // caught here.
    result.SessionLog = mail->GetSessionLog();
    result.Sent = mail->GetErrorCode() == 0;
    if (!result.Sent) {
        result.ErrorText = mail->ErrorText();
    }
    return result;
}

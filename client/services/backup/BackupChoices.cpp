/*
 * Names, comment text and the revision rule for backups, as free functions that keep no state;
 * only ProgramRevision looks beyond its arguments, to the configuration.
 */
#include "client/services/backup/BackupChoices.h"

#include "client/services/core/Factories.h"

#include <QFileInfo>

QString ProposedBackupName(const QDate& Today) {
    return QStringLiteral("Backup_%1.%2")
        .arg(Today.toString(QStringLiteral("yyyy_MM_dd")), QStringLiteral("backup"));
}

QString WithBackupExtension(const QString& Chosen) {
    // Only the last path component is examined: "a.b/copy" gets the extension, "my.copy" does not.
    if (QFileInfo(Chosen).fileName().contains(QLatin1Char('.'))) {
        return Chosen;
    }
    return Chosen + QStringLiteral(".backup");
}

QString CommentForBackup(const QString& MemoText, const QString& Placeholder) {
    if (MemoText.compare(Placeholder, Qt::CaseInsensitive) == 0) {
        return QString();
    }
    QString comment = MemoText;
    // Reducing CR LF to LF first keeps the next step from turning it into CR CR LF.
    comment.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    comment.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return comment;
}

int ProgramRevision() {
    return GetConfiguration()->GetParam(QStringLiteral("software_revision"), QString()).toInt();
}

bool RestoreAllowed(int ProgramRevision, int ArchiveRevision) {
    return ProgramRevision >= ArchiveRevision;
}

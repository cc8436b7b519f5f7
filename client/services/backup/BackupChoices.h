// The small decisions of the backup and restore windows, kept apart from the widgets.
#pragma once

#include <QDate>
#include <QString>

// "Backup_yyyy_mm_dd.backup" for the given local date.
QString ProposedBackupName(const QDate& Today);
// A chosen name whose file name has no extension gets ".backup"; any other stays as typed.
QString WithBackupExtension(const QString& Chosen);
// The comment of the memo: line breaks as CR LF; empty when the text is the placeholder
// (compared without regard to case).
QString CommentForBackup(const QString& MemoText, const QString& Placeholder);
// The program's own revision ("software_revision"), 0 when it is not a number.
int ProgramRevision();
// An archive made by a newer program (a higher revision) is shown but not restored.
bool RestoreAllowed(int ProgramRevision, int ArchiveRevision);

// Copies of the client's SQLite database made through SQLite's own backup interface: a
// snapshot taken under one read transaction (a writer in another client waits, so the copy
// is never half of one write), the check of a database taken from an archive, and the
// replacement of the database in one write transaction (a failure leaves the old one).
#pragma once

#include <QString>
#include <QStringList>

// Copies the database at Source into a new file Target. Raises EClientError.
void SnapshotDatabase(const QString& Source, const QString& Target);

// What a database taken from an archive holds for the restore.
struct TCheckedDatabase {
    QStringList Catalogs;       // the profiles' output catalogs, as stored
    int UnreadablePasswords = 0; // mail accounts whose stored passwords do not open here
};
// Raises EClientError with a clear text when Path is no sound SQLite database (its header,
// SQLite's integrity check, the profile table's columns).
TCheckedDatabase CheckArchivedDatabase(const QString& Path);

// Replaces the content of the database at Target (created when missing) by that of the
// database at Source, waiting for other clients' locks up to the busy time-out. Raises
// EClientError; the old content is then unchanged. A Target that is no SQLite file at all
// (damaged beyond its header) is replaced whole.
void ReplaceDatabase(const QString& Source, const QString& Target);

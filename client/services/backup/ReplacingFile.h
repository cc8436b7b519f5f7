// A file that replaces its target only when it is complete: the bytes go to a temporary
// file beside the target (same folder, so the same file system) and Commit renames it over
// the target in one step. Until then the target keeps its old content; a temporary file
// that was not committed is removed.
#pragma once

#include <QString>
#include <QTemporaryFile>

class TReplacingFile {
public:
    // Creates the temporary file in Target's folder (the folder must exist). Private files
    // get mode 0600, others the mode a new file gets under the process's umask. Raises
    // EClientError when the folder cannot take a file.
    explicit TReplacingFile(const QString& Target, bool Private = false);
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // The open temporary file, for writing.
    QFile& File() { return FTemp; }
    // Its path, for writers that open it by name (the file is closed first).
    QString TempPath();
    // Flushes the bytes to disk and renames the temporary file over the target. Raises
    // EClientError when any step fails; the target is then as it was.
    void Commit();

private:
    QTemporaryFile FTemp;
    QString FTarget;
    bool FPrivate;
};

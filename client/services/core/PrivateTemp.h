// The program's private folders below its data folder (mode 0700, owned by the user):
// data/tmp/ for its temporary files, and data/runtime/ for its locks and sockets when the
// session has no runtime folder. Neither lives in the shared temporary folder, where others
// could read what is there and nobody would clean it up.
//
// Whatever a backup, a restore or a settings write keeps only while it works (a copy of the
// database, a copy of an archive, a half-written file) lives in data/tmp/.
//
// Every backup, restore or settings write gets a folder of its own there, "<kind>-<random>/",
// with a lock file "<kind>-<random>.lock" beside it that the working process keeps locked
// (flock) until the folder is gone. The kernel drops the lock when the process ends, however
// it ends, so an unlocked lock file marks the leftovers of a run that was killed, and only
// those are removed at start: a folder another running client works in stays locked and
// untouched.
#pragma once

#include <QDateTime>
#include <QString>

// data/tmp/ with a final slash, made when missing. Raises EClientError when it cannot be
// made, or when something that is not a folder of this user's own (a link, a file, a folder
// of another user) stands under that name; a folder of the user's that others may enter is
// closed to them first.
QString PrivateTempDir();

// data/runtime/ with a final slash, on the same terms as PrivateTempDir(): the home of the
// locks and sockets (the instance lock, the install mutex, the window's socket, the
// toolkit's runtime files) when the session has no runtime folder.
QString PrivateRuntimeDir();

// Gives the process a runtime folder of this user's, so that nothing of it is left in the
// shared temporary folder: when $XDG_RUNTIME_DIR does not name a folder of the user (unset,
// say, outside a desktop session), it is pointed at PrivateRuntimeDir(). Runs before the
// application object is made, since the toolkit reads the variable. Returns the folder in
// use; empty when the variable was unusable and no private folder could be made (the data
// folder cannot be written: the start ends at its check), which is logged and leaves the
// variable as it was. Never raises.
QString UsePrivateRuntimeFolder();

// A working folder in PrivateTempDir(), removed with everything in it when the object goes.
class TPrivateWorkFolder {
public:
    // Kind names the work ("backup", "restore", "settings"); plain letters only. Raises
    // EClientError when no folder can be made.
    explicit TPrivateWorkFolder(const QString& Kind);
    ~TPrivateWorkFolder();
    TPrivateWorkFolder(const TPrivateWorkFolder&) = delete;
    TPrivateWorkFolder& operator=(const TPrivateWorkFolder&) = delete;

    // The folder, without a final slash.
    const QString& Path() const { return FPath; }
    QString File(const QString& Name) const { return FPath + QLatin1Char('/') + Name; }

    // Records a temporary file this work makes outside the folder (beside a file it
    // replaces), so that the start-up after a killed run removes it with the folder, and
    // with it the temporary files a writer makes from its name ("<name>.XXXXXX"). Only
    // regular files of the user's whose name begins with "." are ever removed that way.
    void Claim(const QString& OutsideFile);

private:
    QString FPath;
    QString FLockPath;
    int FLockFd = -1;
};

// What earlier runs left behind, removed at start; never raises, returns how many things
// were removed (each one is logged):
// - the working folders in PrivateTempDir() whose lock no process holds, and the files
//   they claimed;
// - temporary files of the settings writer beside data/settings.ini ("settings.ini.tmp"
//   and 12 hexadecimal digits), taken under the lock that every settings write holds;
// - the working folders that older versions put into the shared temporary folder
//   ("tarneya-backup-*"), when they are this user's and untouched for a day before Now.
int RemoveStaleTemporaries(const QDateTime& Now = QDateTime::currentDateTime());

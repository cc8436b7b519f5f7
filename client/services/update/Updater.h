// The updater: fetches the update description ("update.xml") from the configured address,
// downloads the installer it names with progress, checks the installer's MD5 digest and
// starts it with the silent-install switches, then asks the application to end.
//
// Downloaded code is never run unchecked: both files are fetched over https only (the
// server's certificate and host name checked against the client's trusted roots,
// TlsRoots.h; redirects never lead to a less safe scheme); the installer lands in a
// private folder of this run (mode 0700) under a sanitised name and is started directly
// as a program, never through a shell, and only after its digest matched. A fetch gives up
// when the server stays silent for the time-out ("update_timeout" setting, seconds).
//
// What a server sends is bounded while it arrives: the description is held in memory up to
// its own cap, the installer is written to its file piece by piece up to its cap, and the
// whole update check has a deadline, so a server that trickles bytes cannot keep it going.
// A refused or broken answer leaves nothing behind that looks complete: the description is
// stored only once it was read whole, the installer only once it arrived whole.
//
// The description is read without a document type declaration: one that carries a DTD (and
// with it entity definitions whose expansion can be made to grow without bound) is refused.
//
// CheckUpdate may run on a thread of its own (the main window runs it so); Terminate and
// IsBusy may be called from any thread. Download and Install stay on the window's thread:
// the progress handler runs there.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QString>

#include <atomic>
#include <memory>

class QByteArray;
class QDeadlineTimer;
class QTemporaryDir;

// The caps and the deadline an updater works under.
struct TUpdaterLimits {
    qint64 DescriptionBytes = 1024 * 1024;
    qint64 InstallerBytes = 512LL * 1024 * 1024;
    // The whole update check, connecting and every byte of the description included.
    int CheckDeadlineMs = 60 * 1000;
};

// What the last fetch took in; read once the call that fetched has returned.
struct TFetchCounters {
    qint64 Limit = 0;       // the cap the fetch ran under
    qint64 Received = 0;    // bytes taken from the connection
    qint64 Kept = 0;        // bytes passed on to the file or the description
    qint64 LargestPiece = 0; // the most bytes taken from the connection at once
    bool OverLimit = false; // the answer was refused for its size
    bool PastDeadline = false;
};

class TUpdater final : public IUpdater {
public:
    // The most bytes taken from the connection at once.
    static constexpr qint64 kPieceBytes = 64 * 1024;

    explicit TUpdater(const TUpdaterLimits& Limits = {});
    ~TUpdater() override;

    bool IsUpdateReady() override;
    void Install() override;
    bool CheckUpdate() override;
    TUpdateInfo GetUpdateInfo() override;
    void Download() override;
    void Terminate() override;
    bool IsBusy() override;
    void SetOnProgress(TProgressEvent Value) override;

    const TFetchCounters& LastFetch() const { return FCounters; }

    // The folder of the stored description: DataDir() + "update/".
    static QString UpdateDir();
    // The installer's file name from its address: the last path segment, without query or
    // fragment. Empty when that is no plain file name (empty, "." or "..", a separator).
    static QString InstallerFileName(const QString& FileUrl);
    // The switches the installer is started with, one argument each.
    static QStringList InstallerArguments();
    // Reads a description's bytes. Revision -1 when they are no description; a document
    // with a document type declaration is refused, and Refusal (when given) says why.
    static TUpdateInfo ParseDescription(const QByteArray& Bytes, QString* Refusal = nullptr);

private:
    struct TAnswer {
        int Status = 0;
        QString Reason;
    };
    using TSink = std::function<QString(const QByteArray& Piece)>;
    TAnswer Receive(const QString& Address, qint64 Limit, const QDeadlineTimer& Deadline,
                    bool Progress, const TSink& Sink);
    QString InstallerPath(const TUpdateInfo& Info);
    int ProgramRevision(int Default) const;

    const TUpdaterLimits FLimits;
    TProgressEvent FDownloadEvent;
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FTerminated{false};
    std::unique_ptr<QTemporaryDir> FInstallerDir;
    TFetchCounters FCounters;
};

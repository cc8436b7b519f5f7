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
#pragma once

#include "client/services/core/Interfaces.h"

#include <QString>

#include <memory>

class QTemporaryDir;

class TUpdater final : public IUpdater {
public:
    TUpdater();
    ~TUpdater() override;

    bool IsUpdateReady() override;
    void Install() override;
    bool CheckUpdate() override;
    TUpdateInfo GetUpdateInfo() override;
    void Download() override;
    void Terminate() override;
    bool IsBusy() override;
    void SetOnProgress(TProgressEvent Value) override;

    // The folder of the stored description: DataDir() + "update/".
    static QString UpdateDir();
    // The installer's file name from its address: the last path segment, without query or
    // fragment. Empty when that is no plain file name (empty, "." or "..", a separator).
    static QString InstallerFileName(const QString& FileUrl);
    // The switches the installer is started with, one argument each.
    static QStringList InstallerArguments();

private:
    void Fetch(const QString& Address, const QString& Target);
    QString InstallerPath(const TUpdateInfo& Info);
    int ProgramRevision(int Default) const;

    bool FDownloadUpdate = false;
    TProgressEvent FDownloadEvent;
    bool FBusy = false;
    bool FTerminated = false;
    std::unique_ptr<QTemporaryDir> FInstallerDir;
};

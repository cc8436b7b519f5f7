// One running client per user. The first copy takes an instance lock for its whole life;
// its main window listens on a per-user local socket named after the window class. A later
// copy that cannot take the lock asks the first one, over that socket, to come to the
// front, and ends. Two copies started at the same moment cannot both live on: exactly one
// of them gets the lock, and the other waits for the winner's window and brings it forward.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QWidget;

// The name of the local socket for a window class, per user; empty when the user has no
// usable runtime folder, or when its path would be too long for a socket (no socket is made
// then).
QString InstanceSocketName(const QString& WindowClass);

// Decides whether this process is the one client of the user: the one that holds the
// instance lock. Only when no lock can be made at all (no usable runtime folder) does the
// process count decide: CountProcesses (the program's own file name) below 2 means alone.
bool BecomePrimaryInstance();
// Asks the running copy's main window to come to the front. While the copy holding the
// instance lock has no window yet (it still shows its preloader), the request is repeated
// for up to WaitMs milliseconds. True when the window answered.
bool ActivateRunningInstance(const QString& WindowClass, int WaitMs = 15000);

// Listens for "activate" requests for a window: restores it when minimised, else brings it
// to the front, answers "ok" and writes a line to the log. A socket that a live copy
// listens on is never removed; only a stale one (nobody answers on it) is replaced.
class TInstanceAnnouncer : public QObject {
    Q_OBJECT
public:
    TInstanceAnnouncer(QWidget* Window, const QString& WindowClass);
    ~TInstanceAnnouncer() override;
    bool IsListening() const;

private:
    void OnConnection();

    QPointer<QWidget> FWindow;
    QLocalServer* FServer = nullptr;
};

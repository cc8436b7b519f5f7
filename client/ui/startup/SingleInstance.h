// One running client per user. The first copy holds an instance lock for its whole life;
// its main window listens on a per-user local socket named after the window class. A later
// copy that cannot take the lock asks the first one, over that socket, to come to the
// front, and ends. Two copies started at the same moment cannot both end: exactly one of
// them gets the lock.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QWidget;

// The name of the local socket for a window class, per user.
QString InstanceSocketName(const QString& WindowClass);

// Decides whether this process is the one client of the user. CountProcesses (the
// program's file name) below 2 means alone; otherwise the instance lock decides.
bool BecomePrimaryInstance();
// Asks the running copy's main window to come to the front; false when no window answered
// (for example while the first copy still shows its preloader).
bool ActivateRunningInstance(const QString& WindowClass);

// Listens for "activate" requests for a window: restores it when minimised, else brings it
// to the front.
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

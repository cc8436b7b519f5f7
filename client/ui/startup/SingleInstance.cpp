#include "client/ui/startup/SingleInstance.h"

#include "client/services/core/Utils.h"

#include "platform/NamedMutex.h"
#include "platform/UserFolders.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <memory>
#include <unistd.h>

namespace {
const QByteArray kActivate = "activate\n";
}

QString InstanceSocketName(const QString& WindowClass) {
    return QString::fromStdString(platform::userRuntimeFolder()) + QStringLiteral("/tarneya-") +
           WindowClass + QStringLiteral(".sock");
}

bool BecomePrimaryInstance() {
    // Held until the process ends.
    static std::unique_ptr<platform::NamedMutex> lock;
    if (!lock) {
        lock = std::make_unique<platform::NamedMutex>("tarneya-client-instance");
    }
    if (CountProcesses() < 2) {
        lock->tryAcquire(); // alone; a lock that cannot be made does not stop the start
        return true;
    }
    return lock->tryAcquire();
}

bool ActivateRunningInstance(const QString& WindowClass) {
    QLocalSocket socket;
    socket.connectToServer(InstanceSocketName(WindowClass));
    if (!socket.waitForConnected(2000)) {
        return false;
    }
    socket.write(kActivate);
    socket.waitForBytesWritten(2000);
    socket.waitForReadyRead(2000); // the window answers once it came forward
    socket.disconnectFromServer();
    return true;
}

TInstanceAnnouncer::TInstanceAnnouncer(QWidget* Window, const QString& WindowClass)
    : QObject(Window), FWindow(Window) {
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = InstanceSocketName(WindowClass);
    // Only the holder of the instance lock gets here, so a socket left by a crashed copy
    // is stale and may go.
    QLocalServer::removeServer(name);
    FServer->listen(name);
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceAnnouncer::OnConnection);
}

TInstanceAnnouncer::~TInstanceAnnouncer() {
    if (FServer) {
        FServer->close();
    }
}

bool TInstanceAnnouncer::IsListening() const {
    return FServer && FServer->isListening();
}

void TInstanceAnnouncer::OnConnection() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->readAll().contains("activate")) {
                return;
            }
            if (FWindow) {
                if (FWindow->isMinimized()) {
                    FWindow->showNormal();
                } else {
                    FWindow->show();
                }
                FWindow->raise();
                FWindow->activateWindow();
            }
            socket->write("ok\n");
        });
    }
}

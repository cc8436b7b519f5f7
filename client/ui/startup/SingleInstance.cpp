#include "client/ui/startup/SingleInstance.h"

#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"

#include "platform/NamedMutex.h"
#include "platform/UserFolders.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <memory>

#include <sys/un.h>

namespace {

const QByteArray kActivate = "activate\n";
const char* const kInstanceLock = "tarneya-client-instance";

// True when something listens on the socket now.
bool Answers(const QString& name) {
    QLocalSocket probe;
    probe.connectToServer(name);
    const bool live = probe.waitForConnected(1000);
    probe.abort();
    return live;
}

} // namespace

QString InstanceSocketName(const QString& WindowClass) {
    const std::string folder = platform::userRuntimeFolder();
    if (folder.empty()) {
        return QString();
    }
    const QString name = QString::fromStdString(folder) + QStringLiteral("/tarneya-") +
                         WindowClass + QStringLiteral(".sock");
    // A socket's path has a small bound; a runtime folder deep below the data folder may pass it.
    if (size_t(QFile::encodeName(name).size()) >= sizeof(sockaddr_un::sun_path)) {
        return QString();
    }
    return name;
}

bool BecomePrimaryInstance() {
    // Held until the process ends.
    static std::unique_ptr<platform::NamedMutex> lock;
    if (!lock) {
        lock = std::make_unique<platform::NamedMutex>(kInstanceLock);
    }
    switch (lock->tryLock()) {
    case platform::NamedMutex::Result::Acquired:
        return true;
    case platform::NamedMutex::Result::HeldElsewhere:
        return false;
    case platform::NamedMutex::Result::Unavailable:
        break;
    }
    WriteLog(QStringLiteral("single instance: no instance lock can be made; counting processes"),
             QStringLiteral("main"));
    return CountProcesses() < 2;
}

bool ActivateRunningInstance(const QString& WindowClass, int WaitMs) {
    const QString name = InstanceSocketName(WindowClass);
    if (name.isEmpty()) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(1000)) {
            socket.write(kActivate);
            socket.waitForBytesWritten(2000);
            // The window answers once it came forward.
            const bool answered = socket.waitForReadyRead(5000) && socket.readAll().contains("ok");
            socket.disconnectFromServer();
            return answered;
        }
        // No window yet: worth waiting only while the first copy is alive and starting.
        if (waited.elapsed() >= WaitMs || !platform::NamedMutex::isHeldElsewhere(kInstanceLock)) {
            return false;
        }
        QThread::msleep(100);
    }
}

TInstanceAnnouncer::TInstanceAnnouncer(QWidget* Window, const QString& WindowClass)
    : QObject(Window), FWindow(Window) {
    const QString name = InstanceSocketName(WindowClass);
    if (name.isEmpty()) {
        return;
    }
    if (Answers(name)) {
        // Another copy's window (one that started without the instance lock, or a window of
        // a test) owns this socket; taking it away would make that copy unreachable.
        WriteLog(QStringLiteral("single instance: %1 belongs to a running copy; not listening")
                     .arg(name),
                 QStringLiteral("main"));
        return;
    }
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name); // stale: left by a copy that ended without closing it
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
            WriteLog(QStringLiteral("single instance: brought to the front at another copy's request"),
                     QStringLiteral("main"));
            socket->write("ok\n");
        });
    }
}

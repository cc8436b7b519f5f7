// The synchronous mail line client (MailLineClient.h).
#include "client/services/mail/MailLineClient.h"

#include "client/services/core/TlsRoots.h"
#include "client/services/mail/MailErrors.h"

#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// Turns the signals of one QSslSocket into blocking calls that return true or false. Connect makes
// the socket and ties its signals to Wake, OnSocketError and OnSslErrors; a request then sits in
// Wait, whose nested event loop these slots quit so that its condition is tested again. The slots
// store a failure in FSocketError, mapped to a Winsock number (10054 for kinds not listed), and
// Wait copies it to the code and message that callers read. Connect must come first. FAborted is
// not reset once Abort has set it, so later requests fail too.
uint16_t SocketErrorCode(QAbstractSocket::SocketError Error) {
    switch (Error) {
    case QAbstractSocket::ConnectionRefusedError:
        return MAIL_ERR_REFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return MAIL_ERR_DISCONNECTED;
    case QAbstractSocket::HostNotFoundError:
        return MAIL_ERR_HOST_NOT_FOUND;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::SocketTimeoutError:
        return MAIL_ERR_TIMEOUT;
    case QAbstractSocket::DatagramTooLargeError:
        return 10040;
    case QAbstractSocket::NetworkError:
        return 10050;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return MAIL_ERR_TLS_HANDSHAKE;
    default:
        return 10054;
    }
}

} // namespace

QString SslTypeName(TMailTls Mode) {
    switch (Mode) {
    case TMailTls::Implicit:
        return QStringLiteral("SECURE_SSLTLS");
    case TMailTls::Explicit:
        return QStringLiteral("SECURE_STARTTLS");
    default:
        return QStringLiteral("SECURE_NONE");
    }
}

TMailLineClient::TMailLineClient() = default;

TMailLineClient::~TMailLineClient() {
    if (FSocket) {
        // Signals are cut before the abort, which would otherwise call slots of an object already
        // being destroyed.
        FSocket->disconnect(this);
        FSocket->abort();
        delete FSocket;
    }
}

bool TMailLineClient::Connect() {
    FStep = TMailStep::Connect;
    if (FAborted) {
        return Fail(MAIL_ERR_ABORTED, QStringLiteral("Terminated by user."));
    }
    bool portOk = false;
    // toUShort refuses text and numbers above 65535, so "70000" fails here; "0" parses and needs
    // the test of its own.
    const quint16 port = FPort.trimmed().toUShort(&portOk);
    if (!portOk || port == 0) {
        return Fail(MAIL_ERR_BAD_PORT, QStringLiteral("Invalid port: %1").arg(FPort));
    }
    if (FSocket) {
        // The old socket is silenced first, so its closing can't be recorded as a failure of the
        // new connection. deleteLater keeps it valid should Connect run inside one of its own
        // signals.
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket->deleteLater();
    }
    FSocket = new QSslSocket();
    // OnSocketError keeps only the first failure, so without this reset a reconnect would end with
    // the old one.
    FSocketFailed = false;
    FCertificateErrors.clear();

    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setCaCertificates(TrustedRoots());
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    FSocket->setSslConfiguration(conf);

    connect(FSocket, &QSslSocket::readyRead, this, &TMailLineClient::Wake);
    connect(FSocket, &QSslSocket::connected, this, &TMailLineClient::Wake);
    connect(FSocket, &QSslSocket::encrypted, this, &TMailLineClient::Wake);
    connect(FSocket, &QSslSocket::disconnected, this, &TMailLineClient::Wake);
    connect(FSocket, &QSslSocket::bytesWritten, this, &TMailLineClient::Wake);
    connect(FSocket, &QSslSocket::errorOccurred, this, &TMailLineClient::OnSocketError);
    connect(FSocket, &QSslSocket::sslErrors, this, &TMailLineClient::OnSslErrors);

    if (FTls == TMailTls::Implicit) {
        FSocket->connectToHostEncrypted(FHost, port);
    } else {
        FSocket->connectToHost(FHost, port);
    }
    const bool implicit = FTls == TMailTls::Implicit;
    // With implicit TLS an open TCP connection isn't enough: the first line may be exchanged only
    // once the handshake is done.
    return Wait([this, implicit] {
        return FSocket->state() == QAbstractSocket::ConnectedState &&
               (!implicit || FSocket->isEncrypted());
    });
}

bool TMailLineClient::StartTls() {
    if (!Connected()) {
        return Fail(10057, SocketErrorText(10057));
    }
    FSocket->startClientEncryption();
    return Wait([this] { return FSocket->isEncrypted(); });
}

bool TMailLineClient::WriteLine(const QByteArray& Line) {
    // Set before the write, so that a failure of the write already counts for this command's step.
    FStep = MailStepOf(Line, FStep);
    Display(QStringLiteral("> ") + QString::fromUtf8(Line));
    return WriteData(Line + "\r\n");
}

bool TMailLineClient::WriteData(const QByteArray& Data) {
    if (FAborted) {
        return Fail(MAIL_ERR_ABORTED, QStringLiteral("Terminated by user."));
    }
    if (!Connected()) {
        return Fail(10057, SocketErrorText(10057));
    }
    // The write only queues the bytes in the socket's buffer; a refusal or a dropped connection
    // shows up later, usually in the next ReadLine.
    if (FSocket->write(Data) != Data.size()) {
        return Fail(10054, FSocket->errorString());
    }
    return true;
}

bool TMailLineClient::ReadLine(QByteArray& Line, bool Show, QDeadlineTimer Until) {
    if (!FSocket) {
        return Fail(10057, SocketErrorText(10057));
    }
    bool tooLong = false;
    const bool ok = Wait([this, &tooLong] {
        if (FSocket->canReadLine()) {
            return true;
        }
        // A server that sends more than this without a line end talks no line protocol.
        tooLong = FSocket->bytesAvailable() > FMaxLineBytes;
        // Ends the wait as if it had succeeded, so that ReadLine can report its own error instead
        // of a time-out.
        return tooLong;
    }, Until);
    if (!ok) {
        return false;
    }
    if (tooLong) {
        FSocket->abort();
        return Fail(MAIL_ERR_BAD_REPLY, QStringLiteral("The server sent an overlong line."));
    }
    Line = FSocket->readLine();
    // A blank line therefore arrives as an empty array, which the POP3 client takes as the end of
    // the headers.
    while (Line.endsWith('\n') || Line.endsWith('\r')) {
        Line.chop(1);
    }
    if (Show) {
        Display(QStringLiteral("< ") + QString::fromUtf8(Line));
    }
    return true;
}

void TMailLineClient::Abort() {
    // The flag goes first: closing the socket can wake Wait at once, and Wait must find the abort
    // rather than a plain disconnect.
    FAborted = true;
    if (FSocket) {
        FSocket->abort();
    }
    Wake();
}

void TMailLineClient::Disconnect() {
    // Leaves FAborted and the recorded error alone, so the same client can connect again.
    if (FSocket) {
        FSocket->abort();
    }
}

bool TMailLineClient::Connected() const {
    return FSocket && !FAborted && FSocket->state() == QAbstractSocket::ConnectedState;
}

void TMailLineClient::SetError(uint16_t Code, const QString& Message) {
    FErrorCode = Code;
    FErrorMessage = Message;
}

bool TMailLineClient::Fail(uint16_t Code, const QString& Message) {
    SetError(Code, Message);
    return false;
}

// Runs the event loop until Done() holds, the socket fails, the time-out (or Until, when
// sooner) runs out or the user aborts. Done() is tested first, so a reply that arrived
// together with the server's close is still read.
bool TMailLineClient::Wait(const std::function<bool()>& Done, QDeadlineTimer Until) {
    QEventLoop loop;
    QTimer timer;
    bool timedOut = false;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    qint64 waitMs = TimeOutMs();
    // A forever deadline reports -1 as its remaining time, which the max would turn into no wait
    // at all, hence the test. With a time-out of 30000 ms and 5000 ms left until the deadline the
    // wait is 5000 ms; a deadline already past gives 0.
    if (!Until.isForever()) {
        waitMs = std::min(waitMs, std::max<qint64>(Until.remainingTime(), 0));
    }
    timer.start(std::chrono::milliseconds(waitMs));
    // A handler run by this loop may start another wait. Wake quits the innermost loop only, and
    // the outer one is put back at the end.
    QEventLoop* outer = FLoop;
    FLoop = &loop;
    bool ok = false;
    for (;;) {
        // Tested even before Done, so a request doesn't succeed after Abort though its reply is
        // already buffered.
        if (FAborted) {
            Fail(MAIL_ERR_ABORTED, QStringLiteral("Terminated by user."));
            break;
        }
        if (Done()) {
            ok = true;
            break;
        }
        if (FSocketFailed || !FSocket || FSocket->state() == QAbstractSocket::UnconnectedState) {
            if (FSocketFailed) {
                Fail(FSocketError, FSocketErrorText);
            } else {
                Fail(MAIL_ERR_DISCONNECTED, QStringLiteral("Connection closed by the server."));
            }
            break;
        }
        if (timedOut) {
            // The connection can't be kept after a time-out: a late reply would be read as the
            // answer to the next command.
            FSocket->abort();
            Fail(MAIL_ERR_TIMEOUT, SocketErrorText(MAIL_ERR_TIMEOUT));
            break;
        }
        // Returns on any signal, not just the awaited one, so the tests above run again after each
        // wake-up.
        loop.exec();
    }
    FLoop = outer;
    return ok;
}

void TMailLineClient::Wake() {
    if (FLoop) {
        FLoop->quit();
    }
}

void TMailLineClient::Display(const QString& Line) {
    if (OnDisplay) {
        OnDisplay(Line);
    }
}

void TMailLineClient::OnSocketError() {
    const auto error = FSocket->error();
    // The first failure is the cause and is kept; later ones only wake the waiting request.
    if (FSocketFailed) {
        Wake();
        return;
    }
    FSocketFailed = true;
    FSocketError = SocketErrorCode(error);
    FSocketErrorText = FSocket->errorString();
    // A handshake failure becomes the certificate code only when OnSslErrors has left its text;
    // otherwise it stays 12002.
    if (FSocketError == MAIL_ERR_TLS_HANDSHAKE && !FCertificateErrors.isEmpty()) {
        FSocketError = MAIL_ERR_TLS_CERTIFICATE;
        FSocketErrorText = FCertificateErrors;
    }
    Wake();
}

void TMailLineClient::OnSslErrors() {
    QStringList texts;
    for (const QSslError& e : FSocket->sslHandshakeErrors()) {
        texts << e.errorString();
    }
    // The errors are recorded, not ignored, so Qt ends the handshake and OnSocketError then
    // reports this text.
    FCertificateErrors = QStringLiteral("Certificate check failed: ") + texts.join(QStringLiteral("; "));
    Display(QStringLiteral("TLS: ") + FCertificateErrors);
    Wake();
}

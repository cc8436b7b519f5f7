// libFuzzer target: the replies of a mail server. A server on 127.0.0.1 in this process
// sends the input as its whole side of a session and closes; the POP3 client (greeting,
// USER, PASS, STAT, RETR and TOP with their multi-line letters, DELE, LIST of one letter)
// and then the SMTP client (greeting, EHLO with its extensions, authentication, MAIL, RCPT,
// DATA, QUIT) read it line by line through the line client. Nothing may fault, a STAT count
// or LIST size read is never negative, and no letter or reply goes past its bound.
#include "client/services/mail/MailPop3Client.h"
#include "client/services/mail/MailSmtpClient.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdlib>

namespace {

QTcpServer* server = nullptr;
QByteArray session;

template <class Client>
void Point(Client& client) {
    client.Line.SetHost(QStringLiteral("127.0.0.1"));
    client.Line.SetPort(QString::number(server->serverPort()));
    client.Line.SetTls(TMailTls::None);
    client.Line.SetTimeOut(2);
    client.UserName = QStringLiteral("user");
    client.Password = QStringLiteral("password");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_mail_replies";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    server = new QTcpServer();
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        std::abort();
    }
    QObject::connect(server, &QTcpServer::newConnection, server, [] {
        while (QTcpSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            peer->write(session);
            peer->disconnectFromHost();
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    session = QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    {
        TPop3Client pop;
        Point(pop);
        qsizetype letterBytes = 0;
        pop.OnMessageLine = [&](const QByteArray& line) { letterBytes += line.size(); };
        pop.MaxMessageBytes = 2048;
        int count = 0;
        qint64 size = 0;
        if (pop.Open() && pop.Stat(count)) {
            if (count < 0) {
                std::abort();
            }
            (void)(pop.Retr(1) && pop.Top(1, 0) && pop.Dele(1) && pop.List(1, size) && pop.Quit());
        }
        if (size < 0 || pop.MessageBytes > pop.MaxMessageBytes) {
            std::abort();
        }
    }
    {
        TSmtpClient smtp;
        Point(smtp);
        smtp.Authenticate = true;
        if (smtp.Open()) {
            smtp.Mail(QStringLiteral("a@x.test"), QStringLiteral("b@x.test"),
                      "Subject: x\r\n\r\n.line\r\n");
            smtp.Quit();
        }
        if (smtp.ReplyLines > TSmtpClient::kMaxReplyLines || smtp.ReplyBytes > TSmtpClient::kMaxReplyBytes) {
            std::abort();
        }
    }
    QCoreApplication::processEvents(); // lets the closed server sockets go
    return 0;
}

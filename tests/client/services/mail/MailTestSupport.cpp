// Test servers and helpers (MailTestSupport.h).
#include "MailTestSupport.h"

#include "client/services/core/TlsRoots.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WaitForPort(quint16 Port, int Ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Ms) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), Port);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QThread::msleep(30);
    }
    return false;
}

// /usr/sbin is not on every PATH a test runs with.
QString DovecotProgram() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("dovecot"),
                                                            {"/usr/sbin", "/usr/local/sbin", "/sbin"})
                           : found;
}

QByteArray Greeting(quint16 Port) {
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), Port);
    if (!probe.waitForConnected(2000)) {
        return {};
    }
    while (!probe.canReadLine() && probe.waitForReadyRead(2000)) {
    }
    return probe.readLine();
}

void ChownToNobody(const QString& Path) {
    const passwd* pw = getpwnam("nobody");
    const group* gr = getgrnam("nogroup");
    if (pw && gr) {
        [[maybe_unused]] int rc = ::chown(QFile::encodeName(Path).constData(), pw->pw_uid, gr->gr_gid);
    }
}

// Asks a server started by a test to end, and kills it when it takes longer than GraceMs.
void StopServer(std::unique_ptr<QProcess>& Process, int GraceMs) {
    if (!Process) {
        return;
    }
    Process->terminate();
    if (!Process->waitForFinished(GraceMs)) {
        Process->kill();
        Process->waitForFinished(2000);
    }
    Process.reset();
}

} // namespace

QString MakeTestRoot(QTemporaryDir& Dir) {
    const QString root = Dir.path();
    qputenv("TARNEYA_ROOT_DIR", QFile::encodeName(root));
    QDir().mkpath(root + QStringLiteral("/config"));
    QFile::copy(QStringLiteral(PROJECT_SOURCE_DIR "/client/config/mail_servers.xml"),
                root + QStringLiteral("/config/mail_servers.xml"));
    return root;
}

QString MakeCertificate(const QString& Folder, const QString& Name, const QStringList& AltNames) {
    const QString dir = Folder + QLatin1Char('/') + Name;
    QDir().mkpath(dir);
    QStringList san;
    for (const QString& n : AltNames) {
        san << (n.front().isDigit() ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + n;
    }
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                   "-nodes", "-days", "3650", "-subj", "/CN=" + AltNames.first(), "-addext",
                   "subjectAltName=" + san.join(QLatin1Char(',')), "-keyout", dir + "/key.pem",
                   "-out", dir + "/cert.pem"});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        return {};
    }
    ::chmod(QFile::encodeName(dir + "/key.pem").constData(), 0644); // Dovecot reads it as root
    return dir;
}

quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray ReadAll(const QString& FileName) {
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& FileName, const QByteArray& Bytes) {
    QFile f(FileName);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(Bytes);
    }
}

QStringList FilesContaining(const QString& Folder, const QByteArray& Text) {
    QStringList out;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (ReadAll(path).contains(Text)) {
            out << path;
        }
    }
    return out;
}

// ---- scripted server -------------------------------------------------------------------

TFakeLineServer::TFakeLineServer(const QByteArray& Greeting,
                                 std::function<QByteArray(const QByteArray&)> Reply) {
    auto* server = new QTcpServer();
    FServer.reset(server);
    server->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server, &QTcpServer::newConnection, server, [this, server, Greeting, Reply] {
        while (QTcpSocket* c = server->nextPendingConnection()) {
            c->write(Greeting);
            QObject::connect(c, &QTcpSocket::readyRead, c, [this, c, Reply] {
                while (c->canReadLine()) {
                    const QByteArray line = c->readLine().trimmed();
                    Received << line;
                    const QByteArray answer = Reply(line);
                    if (!answer.isEmpty()) {
                        c->write(answer);
                    }
                }
            });
        }
    });
}

quint16 TFakeLineServer::Port() const {
    return static_cast<QTcpServer*>(FServer.get())->serverPort();
}

// ---- aiosmtpd ---------------------------------------------------------------------------

TSmtpTestServer::~TSmtpTestServer() {
    Stop();
}

bool TSmtpTestServer::Start(const QString& Folder, const QString& CertFolder, const QString& User,
                            const QString& Password) {
    OutDir = Folder + QStringLiteral("/smtp-out");
    // A port picked as free may be taken by another program before the server binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Port = FreePort();
        SmtpsPort = FreePort();
        if (Port == SmtpsPort) {
            continue;
        }
        FProcess = std::make_unique<QProcess>();
        FProcess->setProcessChannelMode(QProcess::SeparateChannels);
        FProcess->setStandardErrorFile(Folder + QStringLiteral("/smtpd.err"));
        FProcess->start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(PROJECT_SOURCE_DIR "/tests/servers/smtpd_test.py"),
                         "--port", QString::number(Port), "--smtps-port", QString::number(SmtpsPort),
                         "--cert", CertFolder + "/cert.pem", "--key", CertFolder + "/key.pem",
                         "--user", User + ":" + Password, "--outdir", OutDir});
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000 && FProcess->state() != QProcess::NotRunning) {
            if (FProcess->canReadLine() && FProcess->readLine().startsWith("ready")) {
                return true;
            }
            FProcess->waitForReadyRead(100);
        }
        Stop();
    }
    return false;
}

void TSmtpTestServer::Stop() {
    StopServer(FProcess, 5000);
}

QStringList TSmtpTestServer::Letters() const {
    QStringList out;
    for (const QString& name : QDir(OutDir).entryList({"*.eml"}, QDir::Files, QDir::Name)) {
        out << OutDir + QLatin1Char('/') + name;
    }
    return out;
}

bool StartTrustedSmtp(TSmtpTestServer& Server, const QString& Folder, const QString& User,
                      const QString& Password) {
    const QString cert = MakeCertificate(Folder, QStringLiteral("ip"), {QStringLiteral("127.0.0.1")});
    return !cert.isEmpty() && AddTrustedCaFile(cert + QStringLiteral("/cert.pem")) &&
           Server.Start(Folder, cert, User, Password);
}

// ---- Dovecot ----------------------------------------------------------------------------

TDovecotTestServer::~TDovecotTestServer() {
    Stop();
}

QString TDovecotTestServer::Maildir(const QString& User) const {
    return Folder + QStringLiteral("/mail/") + User + QStringLiteral("/Maildir");
}

bool TDovecotTestServer::Start(const QString& Base, const QString& CertFolder, const QStringList& Users) {
    Folder = Base + QStringLiteral("/dovecot");
    QDir().mkpath(Folder);
    // The auth process runs as user "dovecot" and must reach the users file.
    for (const QString& p : {Base, Folder}) {
        ::chmod(QFile::encodeName(p).constData(), 0755);
    }
    QByteArray users;
    for (const QString& entry : Users) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        users += name.toUtf8() + ":{PLAIN}" + entry.section(QLatin1Char(':'), 1).toUtf8() + "\n";
        for (const char* sub : {"", "/tmp", "/new", "/cur"}) {
            QDir().mkpath(Maildir(name) + QLatin1String(sub));
        }
        for (const QString& p : {Folder + "/mail", Folder + "/mail/" + name, Maildir(name),
                                 Maildir(name) + "/tmp", Maildir(name) + "/new", Maildir(name) + "/cur"}) {
            ChownToNobody(p);
        }
    }
    WriteAll(Folder + QStringLiteral("/users"), users);
    ::chmod(QFile::encodeName(Folder + "/users").constData(), 0644);

    for (int attempt = 0; attempt < 5; ++attempt) {
        Port = FreePort();
        Pop3sPort = FreePort();
        if (Port == Pop3sPort) {
            continue;
        }
        const QString conf = QStringLiteral(
            "base_dir = %1/run\n"
            "state_dir = %1/state\n"
            "protocols = pop3\n"
            "listen = 127.0.0.1\n"
            "log_path = %1/dovecot.log\n"
            "ssl = yes\n"
            "ssl_cert = <%2/cert.pem\n"
            "ssl_key = <%2/key.pem\n"
            "disable_plaintext_auth = no\n"
            "auth_mechanisms = plain login\n"
            "auth_failure_delay = 0\n"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u %1/users\n}\n"
            "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=%1/mail/%u\n}\n"
            "mail_location = maildir:~/Maildir\n"
            "service pop3-login {\n"
            "  inet_listener pop3 {\n    port = %3\n  }\n"
            "  inet_listener pop3s {\n    port = %4\n    ssl = yes\n  }\n"
            "}\n")
                                 .arg(Folder, CertFolder)
                                 .arg(Port)
                                 .arg(Pop3sPort);
        WriteAll(Folder + QStringLiteral("/dovecot.conf"), conf.toUtf8());
        FProcess = std::make_unique<QProcess>();
        FProcess->setStandardOutputFile(Folder + QStringLiteral("/dovecot.out"));
        FProcess->setStandardErrorFile(Folder + QStringLiteral("/dovecot.err"));
        FProcess->start(DovecotProgram(), {"-F", "-c", Folder + "/dovecot.conf"});
        // Someone else may have taken a port in the meantime: the greeting must be ours.
        if (FProcess->waitForStarted(5000) && WaitForPort(Port, 8000) && WaitForPort(Pop3sPort, 2000) &&
            FProcess->state() == QProcess::Running && Greeting(Port).startsWith("+OK Dovecot")) {
            return true;
        }
        Stop();
    }
    return false;
}

void TDovecotTestServer::Stop() {
    StopServer(FProcess, 8000);
}

void TDovecotTestServer::Drop(const QString& User, int Order, const QByteArray& Letter) {
    // Dovecot numbers new letters by the time fields of their names, so the first field
    // sets the order.
    const QString name = QStringLiteral("%1.M%2P1.test").arg(1000000000 + Order).arg(Order);
    WriteAll(Maildir(User) + QStringLiteral("/tmp/") + name, Letter);
    QFile::rename(Maildir(User) + QStringLiteral("/tmp/") + name, Maildir(User) + QStringLiteral("/new/") + name);
}

int TDovecotTestServer::Count(const QString& User) const {
    return static_cast<int>(QDir(Maildir(User) + "/new").entryList(QDir::Files).size() +
                            QDir(Maildir(User) + "/cur").entryList(QDir::Files).size());
}

void TDovecotTestServer::Clear(const QString& User) {
    for (const char* sub : {"/new", "/cur"}) {
        QDir dir(Maildir(User) + QLatin1String(sub));
        for (const QString& f : dir.entryList(QDir::Files)) {
            dir.remove(f);
        }
    }
}

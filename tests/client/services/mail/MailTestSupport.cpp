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

#include <sys/stat.h>

namespace {

// /usr/sbin is not on every PATH a test runs with.
QString DovecotProgram() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    // The second search looks only in the listed folders, not in PATH. The result is empty when
    // both fail, and Available relies on that.
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("dovecot"),
                                                            {"/usr/sbin", "/usr/local/sbin", "/sbin"})
                           : found;
}

// Starts one of tests/servers/*.py and waits for its "ready" line; Words: the words after
// "ready" (its ports). False when it ends or stays silent. What it says on its error output
// goes to ErrorFile.
bool StartReady(std::unique_ptr<QProcess>& Process, const QString& Script, const QStringList& Arguments,
                const QString& ErrorFile, QStringList& Words) {
    // Assigning here destroys an earlier QProcess, and its destructor kills a program that is
    // still running.
    Process = std::make_unique<QProcess>();
    // Keeps the error output away from the standard output, where the "ready" line is looked for.
    Process->setProcessChannelMode(QProcess::SeparateChannels);
    Process->setStandardErrorFile(ErrorFile);
    Process->start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(PROJECT_SOURCE_DIR "/tests/servers/") + Script} + Arguments);
    QElapsedTimer timer;
    timer.start();
    // Ends after 30 seconds, or at once when the script has exited or could not be started.
    while (timer.elapsed() < 30000 && Process->state() != QProcess::NotRunning) {
        if (Process->canReadLine()) {
            // For example "ready 4001 4002" gives three words, and after the first is removed
            // Words holds "4001" and "4002". Lines that start with something else are skipped.
            Words = QString::fromUtf8(Process->readLine()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // value(0) gives an empty string for a blank line, where indexing would go out of
            // range.
            if (Words.value(0) == QStringLiteral("ready")) {
                Words.removeFirst();
                return true;
            }
        }
        // No event loop runs here, so this wait is also what lets QProcess read output and notice
        // the end of the script.
        Process->waitForReadyRead(100);
    }
    // A script that stayed silent is still running at this point, so the caller has to stop it.
    return false;
}

// Asks a server started by a test to end, and kills it when it takes longer than GraceMs.
void StopServer(std::unique_ptr<QProcess>& Process, int GraceMs) {
    // After a stop the pointer is empty, so Stop followed by the destructor does nothing the
    // second time.
    if (!Process) {
        return;
    }
    // On Unix this sends SIGTERM, which a script can catch to end what it started itself. The kill
    // below gives it no such chance.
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
    // Sets the root folder for the whole process through its environment. Dir must outlive
    // everything that uses this root, since its destructor removes the folder.
    qputenv("TARNEYA_ROOT_DIR", QFile::encodeName(root));
    QDir().mkpath(root + QStringLiteral("/config"));
    QFile::copy(QStringLiteral(PROJECT_SOURCE_DIR "/client/config/mail_servers.xml"),
                root + QStringLiteral("/config/mail_servers.xml"));
    return root;
}

// Makes a self-signed certificate and its key in a subfolder and returns that folder, or an empty
// string when openssl fails. AltNames needs at least one entry and no empty ones, because first()
// and front() are used without a check.
QString MakeCertificate(const QString& Folder, const QString& Name, const QStringList& AltNames) {
    const QString dir = Folder + QLatin1Char('/') + Name;
    QDir().mkpath(dir);
    QStringList san;
    for (const QString& n : AltNames) {
        san << (n.front().isDigit() ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + n;
    }
    QProcess openssl;
    // The -nodes option leaves the key without a passphrase, so a server can load it unattended.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                   "-nodes", "-days", "3650", "-subj", "/CN=" + AltNames.first(), "-addext",
                   "subjectAltName=" + san.join(QLatin1Char(',')), "-keyout", dir + "/key.pem",
                   "-out", dir + "/cert.pem"});
    // waitForFinished also returns false when openssl could not be started, so a machine without
    // it ends up here too.
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        return {};
    }
    // Dovecot started by root reads it as nobody.
    ::chmod(QFile::encodeName(dir + "/key.pem").constData(), 0644);
    return dir;
}

quint16 FreePort() {
    QTcpServer server;
    // Port 0 lets the system choose. The listener closes on return, so the number was free a
    // moment ago but is not reserved.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray ReadAll(const QString& FileName) {
    QFile f(FileName);
    // A file that cannot be opened gives the same empty result as an empty file.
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
    // Goes through subfolders and hidden files as well, so a log in an unexpected place is still
    // searched.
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
    // Greeting and Reply are copied into the handler because they are used long after the
    // constructor ends. It also holds this, so the object must stay at its address while clients
    // talk to it. Replies go out only while the event loop of this thread runs.
    QObject::connect(server, &QTcpServer::newConnection, server, [this, server, Greeting, Reply] {
        while (QTcpSocket* c = server->nextPendingConnection()) {
            c->write(Greeting);
            QObject::connect(c, &QTcpSocket::readyRead, c, [this, c, Reply] {
                // A command that has arrived only in part stays in the socket's buffer until the
                // rest of its line comes.
                while (c->canReadLine()) {
                    // The line end is removed, so Reply and Received see the bare command.
                    const QByteArray line = c->readLine().trimmed();
                    Received << line;
                    const QByteArray answer = Reply(line);
                    // An empty answer sends nothing, which lets a script play a server that falls
                    // silent.
                    if (!answer.isEmpty()) {
                        c->write(answer);
                    }
                }
            });
        }
    });
}

quint16 TFakeLineServer::Port() const {
    // The cast holds because the constructor puts a QTcpServer there.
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
        // FreePort releases its port before the next call, so the same number can come twice. That
        // uses up one of the five attempts.
        if (Port == SmtpsPort) {
            continue;
        }
        QStringList words;
        if (StartReady(FProcess, QStringLiteral("smtpd_test.py"),
                       {"--port", QString::number(Port), "--smtps-port", QString::number(SmtpsPort), "--cert",
                        CertFolder + "/cert.pem", "--key", CertFolder + "/key.pem", "--user", User + ":" + Password,
                        "--outdir", OutDir},
                       Folder + QStringLiteral("/smtpd.err"), words)) {
            return true;
        }
        // Ends a script that did not become ready before the next attempt picks new ports.
        Stop();
    }
    return false;
}

void TSmtpTestServer::Stop() {
    StopServer(FProcess, 5000);
}

QStringList TSmtpTestServer::Letters() const {
    QStringList out;
    // Sorted by name and returned as full paths. The tests count them and take the last one as the
    // newest.
    for (const QString& name : QDir(OutDir).entryList({"*.eml"}, QDir::Files, QDir::Name)) {
        out << OutDir + QLatin1Char('/') + name;
    }
    return out;
}

bool StartTrustedSmtp(TSmtpTestServer& Server, const QString& Folder, const QString& User,
                      const QString& Password) {
    const QString cert = MakeCertificate(Folder, QStringLiteral("ip"), {QStringLiteral("127.0.0.1")});
    // The steps run in this order and stop at the first failure. The root is added for the whole
    // process, not just for this server.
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

bool TDovecotTestServer::Available() {
    return !DovecotProgram().isEmpty();
}

bool TDovecotTestServer::Start(const QString& Base, const QString& CertFolder, const QStringList& Users) {
    Folder = Base + QStringLiteral("/dovecot");
    // Started by root, Dovecot runs as nobody, which must reach the folder.
    ::chmod(QFile::encodeName(Base).constData(), 0755);
    QStringList arguments{"--folder", Folder, "--cert", CertFolder + "/cert.pem", "--key", CertFolder + "/key.pem"};
    for (const QString& user : Users) {
        arguments << QStringLiteral("--user") << user;
    }
    QStringList ports;
    // Unlike the SMTP server, this one reports its ports itself on the "ready" line. Any number of
    // words other than two counts as a failed start.
    if (!StartReady(FProcess, QStringLiteral("dovecot_test.py"), arguments, Base + QStringLiteral("/dovecot.err"),
                    ports) ||
        ports.size() != 2) {
        // Shows the script's own error output in the test log, as the return value only says that
        // the start failed.
        qWarning("%s", ReadAll(Base + QStringLiteral("/dovecot.err")).constData());
        Stop();
        return false;
    }
    // The order is fixed by the script: first the plain port, then the one for implicit TLS.
    Port = quint16(ports[0].toUInt());
    Pop3sPort = quint16(ports[1].toUInt());
    return true;
}

void TDovecotTestServer::Stop() {
    StopServer(FProcess, 15000); // the script waits for Dovecot's master, which waits for its processes
}

void TDovecotTestServer::Drop(const QString& User, int Order, const QByteArray& Letter) {
    // Dovecot numbers new letters by the time fields of their names, so the first field
    // sets the order.
    const QString name = QStringLiteral("%1.M%2P1.test").arg(1000000000 + Order).arg(Order);
    // The letter is written to tmp and then moved to new, the usual Maildir delivery, so Dovecot
    // does not see a half-written file.
    WriteAll(Maildir(User) + QStringLiteral("/tmp/") + name, Letter);
    QFile::rename(Maildir(User) + QStringLiteral("/tmp/") + name, Maildir(User) + QStringLiteral("/new/") + name);
}

int TDovecotTestServer::Count(const QString& User) const {
    // Dovecot moves letters from new to cur once a session has seen them, so only the sum of both
    // tells how many are left.
    return static_cast<int>(QDir(Maildir(User) + "/new").entryList(QDir::Files).size() +
                            QDir(Maildir(User) + "/cur").entryList(QDir::Files).size());
}

void TDovecotTestServer::Clear(const QString& User) {
    // Both folders are emptied for the same reason that Count adds them up, and the folders
    // themselves stay in place.
    for (const char* sub : {"/new", "/cur"}) {
        QDir dir(Maildir(User) + QLatin1String(sub));
        for (const QString& f : dir.entryList(QDir::Files)) {
            dir.remove(f);
        }
    }
}

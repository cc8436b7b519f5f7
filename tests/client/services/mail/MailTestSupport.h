// Real mail servers for the mail tests, started on 127.0.0.1 by the test program itself
// (once per program) in its own temporary folder, on free high ports picked at run time:
// aiosmtpd through tests/servers/smtpd_test.py, and Dovecot for POP3 through
// tests/servers/dovecot_test.py (under the test's own user id; nobody when that is root).
// Also the test certificates (openssl) and small file helpers.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A fresh client root (TARNEYA_ROOT_DIR) with the shipped configuration copied in.
QString MakeTestRoot(QTemporaryDir& Dir);

// A self-signed certificate (key.pem, cert.pem in Folder/Name) for the given names; the
// first name is the subject's CN. Returns the folder; empty on failure.
QString MakeCertificate(const QString& Folder, const QString& Name, const QStringList& AltNames);

quint16 FreePort();
QByteArray ReadAll(const QString& FileName);
void WriteAll(const QString& FileName, const QByteArray& Bytes);
// Every file below Folder whose content holds Text.
QStringList FilesContaining(const QString& Folder, const QByteArray& Text);

// A scripted line server in this process for replies no real server gives on demand:
// greets with Greeting, then answers each line with Reply(line) (nothing when empty).
class TFakeLineServer {
public:
    TFakeLineServer(const QByteArray& Greeting, std::function<QByteArray(const QByteArray&)> Reply);
    quint16 Port() const;
    QList<QByteArray> Received; // every line the client sent, in order

private:
    std::unique_ptr<QObject> FServer;
};

class TSmtpTestServer {
public:
    ~TSmtpTestServer();
    // Plain + STARTTLS port and implicit-TLS port with CertFolder's certificate; one user.
    bool Start(const QString& Folder, const QString& CertFolder, const QString& User,
               const QString& Password);
    void Stop();
    quint16 Port = 0;
    quint16 SmtpsPort = 0;
    QString OutDir;
    QStringList Letters() const; // the .eml files received so far, in order

private:
    std::unique_ptr<QProcess> FProcess;
};

// Makes a certificate for 127.0.0.1 in Folder, trusts it in this process and starts Server
// with it and one user; false when any step fails.
bool StartTrustedSmtp(TSmtpTestServer& Server, const QString& Folder, const QString& User,
                      const QString& Password);

inline constexpr char kDovecotMissing[] = "Dovecot is not installed (Debian: dovecot-core dovecot-pop3d)";

class TDovecotTestServer {
public:
    ~TDovecotTestServer();
    // Whether Dovecot is installed here; a test that needs it skips without it, saying
    // kDovecotMissing.
    static bool Available();
    // Users: "name:password" entries, each with an empty mailbox. STLS on Port, TLS on
    // Pop3sPort, with CertFolder's certificate.
    bool Start(const QString& Folder, const QString& CertFolder, const QStringList& Users);
    void Stop();
    // Puts a letter into the user's mailbox; Order fixes its place (POP3 numbers by it).
    void Drop(const QString& User, int Order, const QByteArray& Letter);
    // Letters of the user still on the server (new and cur).
    int Count(const QString& User) const;
    void Clear(const QString& User);
    quint16 Port = 0;
    quint16 Pop3sPort = 0;
    QString Folder;

private:
    QString Maildir(const QString& User) const;
    std::unique_ptr<QProcess> FProcess;
};

// A receiver that hands the receipts page letters made in the test, as a POP3 server's
// letters would come: each one to the page's message handler in turn, recording whether
// the page let it be deleted. No server, no network.
#pragma once

#include "client/services/core/Factories.h"

#include <QBuffer>
#include <QList>

#include <utility>

// A gateway's letter with one attachment per file (name, bytes), in MIME as it arrives.
inline QByteArray LetterWithReceipts(const QByteArray& From, const QList<QPair<QByteArray, QByteArray>>& Files) {
    QByteArray letter = "From: " + From + "\r\nTo: buh@firm.test\r\nSubject: receipt\r\n"
                        "Date: Tue, 15 May 2012 10:20:30 +0300\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                        "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nreceipt\r\n";
    for (const auto& file : Files) {
        letter += "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
                  file.first + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + file.second.toBase64() + "\r\n";
    }
    return letter + "--b1--\r\n";
}

class THandedLetters final : public IMailReceive {
public:
    QList<QByteArray> Letters; // handed over by the next Receive, then forgotten
    QList<bool> Deleted;       // per letter handed over: what the handler decided

    bool Receive(const QString&) override {
        const QList<QByteArray> letters = std::exchange(Letters, {});
        for (const QByteArray& raw : letters) {
            QBuffer buffer;
            buffer.setData(raw);
            buffer.open(QIODevice::ReadOnly);
            bool remove = false;
            if (FOnMessage) {
                FOnMessage(CreateMailMessage(&buffer), remove);
            }
            Deleted << remove;
        }
        return !letters.isEmpty();
    }
    void SetOnMessage(TMessageReceiveEvent Value) override { FOnMessage = std::move(Value); }
    TMessageReceiveEvent GetOnMessage() override { return FOnMessage; }

    void SetHost(const QString&) override {}
    QString GetHost() override { return QStringLiteral("127.0.0.1"); }
    void SetPort(const QString&) override {}
    QString GetPort() override { return QStringLiteral("110"); }
    void SetUserLogin(const QString&) override {}
    QString GetUserLogin() override { return QString(); }
    void SetPassword(const QString&) override {}
    QString GetPassword() override { return QString(); }
    void SetSecure(TSecureOptions) override {}
    TSecureOptions GetSecure() override { return SECURE_NONE; }
    void SetTimeOut(uint16_t) override {}
    uint16_t GetTimeOut() override { return 30; }
    bool TestConnection() override { return true; }
    uint16_t GetErrorCode() override { return 0; }
    QString ErrorText() override { return QString(); }
    QString GetSessionLog() override { return QString(); }
    bool GetInProgress() override { return false; }
    void Abort() override {}
    bool GetTerminatedByUser() override { return false; }

private:
    TMessageReceiveEvent FOnMessage;
};

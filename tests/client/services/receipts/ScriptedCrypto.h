// A crypto manager for the receipts tests. Key reads answer from a queue; signatures and
// envelopes are plain-text wrappers that name their signer or sender:
//
//   "SIG:<code>:<organisation>\n" + content     (Verify takes it off)
//   "ENV:<code>:<organisation>\n" + content     (Decrypt takes it off)
//
// so a test builds a whole receipt with the real transport headers around them, and a
// wrapper that is missing or damaged fails as the library would, with a code and a text.
#pragma once

#include "client/services/core/Factories.h"
#include "tests/client/services/receipts/CryptoOverloads.h"
#include "client/services/core/Stream.h"
#include "client/services/documents/TransportHeaders.h"

#include <QDateTime>

#include <deque>

class TScriptedCrypto : public TCryptoOverloads {
public:
    using TCryptoOverloads::Decrypt;
    using TCryptoOverloads::ReadPrivateKey;
    using TCryptoOverloads::Verify;

    struct TKeyAnswer {
        bool Read = true;
        TCertOwnerInfo Info;
        int32_t Code = 0; // with Read false: 0 means the user cancelled
        QString Text;
    };
    void AnswerKey(const QString& Code, bool Stamp, const QString& Client = QStringLiteral("Key Owner")) {
        TKeyAnswer answer;
        answer.Info.Filled = true;
        answer.Info.Stamp = Stamp;
        answer.Info.Client = Client;
        answer.Info.ClientEDRPOUCode = Code;
        FKeys.push_back(answer);
    }
    void RefuseKey(int32_t Code, const QString& Text) {
        TKeyAnswer answer;
        answer.Read = false;
        answer.Code = Code;
        answer.Text = Text;
        FKeys.push_back(answer);
    }
    QStringList Captions;  // of every key read
    int Verifies = 0;
    int Decrypts = 0;

    QString GetLastErrorText() override { return FText; }
    int32_t GetLastErrorCode() override { return FCode; }
    bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) override {
        Captions << Caption;
        if (FKeys.empty()) {
            return Fail(0, QString()); // no answer scripted: as if cancelled
        }
        const TKeyAnswer answer = FKeys.front();
        FKeys.pop_front();
        if (!answer.Read) {
            return Fail(answer.Code, answer.Text);
        }
        Info = answer.Info;
        return true;
    }
    IStreamPtr Encrypt(const QString&, const IStreamPtr&) override { return nullptr; }
    IStreamPtr Decrypt(const IStreamPtr& Data, TProtectDataInfo& Info, const IStreamPtr&) override {
        ++Decrypts;
        IStreamPtr signer;
        return Unwrap("ENV:", Data, Info, signer);
    }
    IStreamPtr Sign(const IStreamPtr&) override { return nullptr; }
    IStreamPtr Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& Signer) override {
        ++Verifies;
        return Unwrap("SIG:", Data, Info, Signer);
    }
    bool FindCertificateByCode(const QString&, TCertOwnerInfo&) override { return false; }

    static QByteArray Signed(const QByteArray& Code, const QByteArray& Org, const QByteArray& Content) {
        return "SIG:" + Code + ":" + Org + "\n" + Content;
    }
    static QByteArray Enveloped(const QByteArray& Code, const QByteArray& Org, const QByteArray& Content) {
        return "ENV:" + Code + ":" + Org + "\n" + Content;
    }
    // A tax-office or statistics receipt as the gateway sends it.
    static QByteArray HeadedReceipt(const QByteArray& Gateway, const QByteArray& Org, const QByteArray& Text,
                                    int Kvtnum) {
        const QByteArray inner = transport::SignHeader(Signed(Gateway, Org, Text));
        const QByteArray enveloped = transport::CryptHeader(Enveloped(Gateway, Org, inner));
        transport::TTransportFields fields;
        fields.ClientName = QStringLiteral("Шлюз");
        fields.EDRPOUCode = QString::fromLatin1(Gateway);
        return transport::TransportableHeader(transport::SignHeader(Signed(Gateway, Org, enveloped)), fields,
                                              QDateTime(QDate(2012, 5, 15), QTime(10, 0)),
                                              {QStringLiteral("KVTNUM=%1").arg(Kvtnum)});
    }
    // A pension-fund receipt: no headers.
    static QByteArray PlainReceipt(const QByteArray& Gateway, const QByteArray& Org, const QByteArray& Text) {
        return Enveloped(Gateway, Org, Signed(Gateway, Org, Text));
    }

private:
    bool Fail(int32_t Code, const QString& Text) {
        FCode = Code;
        FText = Text;
        return false;
    }
    IStreamPtr Unwrap(const QByteArray& Tag, const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& Signer) {
        Signer = nullptr;
        const QByteArray bytes = StreamBytes(Data);
        const qsizetype end = bytes.indexOf('\n');
        const QList<QByteArray> parts = bytes.left(end).split(':');
        if (!bytes.startsWith(Tag) || end < 0 || parts.size() != 3) {
            Fail(7, Tag == "SIG:" ? QStringLiteral("Помилка перевірки підпису. Опис помилки: дані пошкоджено")
                                  : QStringLiteral("Помилка розшифрування. Опис помилки: дані пошкоджено"));
            return nullptr;
        }
        Info = TProtectDataInfo();
        Info.Filled = true;
        Info.Signed = Tag == "SIG:";
        Info.Encrypted = Tag == "ENV:";
        Info.ClientEDRPOUCode = QString::fromUtf8(parts[1]);
        Info.ClientOrg = QString::fromUtf8(parts[2]);
        Info.Client = QStringLiteral("O=") + Info.ClientOrg;
        Signer = StreamFromBytes("CERT:" + parts[1]);
        return StreamFromBytes(bytes.mid(end + 1));
    }

    std::deque<TKeyAnswer> FKeys;
    int32_t FCode = 0;
    QString FText;
};

// Readable wrappers of the protection at both ends of the road: the enterprise's crypto
// manager (ICryptoManager) and the test gateway's (gateway::IGatewayProtection), over a small
// key directory that stands in for the test PKI's certificates. The gateway's own tests use
// them to drive its layer logic where the bytes must be read at a glance; the end-to-end
// test runs the real library instead.
//
//   "SIG:<signer code>:<signer organisation>\n" + content
//   "ENV:<sender code>:<sender organisation>:<recipient code>\n" + content
//   a certificate is "CERT:<code>"
//
// The wrappers are strict where the real ones are: data enveloped for another key does not
// open, a signature by a code outside the directory does not verify, and a layer that is
// not the expected one fails with a code and a text, so a missing, doubled or misordered
// layer on either end breaks the road.
#pragma once

#include "tools/gateway/GatewayProtection.h"

#include "client/services/core/Stream.h"
#include "tests/client/services/receipts/CryptoOverloads.h"

#include <QMap>
#include <QStringList>

struct TRoadKey {
    QString Code;
    QString Organisation;
    QString Name; // the subject's common name
    QString Title;
    bool Stamp = false;
};

// The keys of the road, by entity name of the test PKI.
inline QMap<QString, TRoadKey> RoadKeys() {
    return {{QStringLiteral("director"),
             {QStringLiteral("30000001"), QStringLiteral("Test Enterprise"), QStringLiteral("Петренко Іван Степанович"),
              QStringLiteral("Директор"), false}},
            {QStringLiteral("gateway-tavir"),
             {QStringLiteral("20000002"), QStringLiteral("Tavir"), QStringLiteral("Tavir Gateway"), QString(), true}},
            {QStringLiteral("gateway-dks"),
             {QStringLiteral("20000003"), QStringLiteral("DKS"), QStringLiteral("DKS Gateway"), QString(), true}},
            {QStringLiteral("gateway-norva"),
             {QStringLiteral("20000001"), QStringLiteral("Norva"), QStringLiteral("Norva Gateway"), QString(), true}}};
}

// The wrappers, with the key held by one end.
class TRoadWrappers {
public:
    bool Hold(const QString& Entity) {
        FHeld = RoadKeys().value(Entity);
        return !FHeld.Code.isEmpty();
    }
    const TRoadKey& Held() const { return FHeld; }

    static QByteArray Certificate(const QString& Code) { return "CERT:" + Code.toLatin1(); }
    static QString CodeOf(const QByteArray& Certificate) {
        return Certificate.startsWith("CERT:") ? QString::fromLatin1(Certificate.mid(5)) : QString();
    }
    static const TRoadKey* KeyOfCode(const QString& Code) {
        static const QMap<QString, TRoadKey> keys = RoadKeys();
        for (const TRoadKey& key : keys) {
            if (key.Code == Code) {
                return &key;
            }
        }
        return nullptr;
    }

    QByteArray Sign(const QByteArray& In) const {
        return "SIG:" + FHeld.Code.toUtf8() + ":" + FHeld.Organisation.toUtf8() + "\n" + In;
    }
    QByteArray Envelope(const QByteArray& In, const QString& RecipientCode) const {
        return "ENV:" + FHeld.Code.toUtf8() + ":" + FHeld.Organisation.toUtf8() + ":" + RecipientCode.toUtf8() + "\n" +
               In;
    }
    // Takes one layer of that tag off; Signer is its signer or sender. False with Error when
    // the layer is not there, its signer is unknown, or an envelope is not for the held key.
    bool Unwrap(const QByteArray& Tag, const QByteArray& In, QByteArray& Out, TRoadKey& Signer, QString& Error) const {
        const qsizetype end = In.indexOf('\n');
        const QList<QByteArray> parts = In.left(end).split(':');
        const bool envelope = Tag == "ENV";
        if (end < 0 || parts.value(0) != Tag || parts.size() != (envelope ? 4 : 3)) {
            Error = envelope ? QStringLiteral("Помилка розшифрування. Опис помилки: дані не зашифровано")
                             : QStringLiteral("Помилка перевірки підпису. Опис помилки: дані не підписано");
            return false;
        }
        const TRoadKey* signer = KeyOfCode(QString::fromUtf8(parts[1]));
        if (!signer) {
            Error = QStringLiteral("Помилка перевірки підпису. Опис помилки: сертифікат не знайдено");
            return false;
        }
        if (envelope && (FHeld.Code.isEmpty() || QString::fromUtf8(parts[3]) != FHeld.Code)) {
            Error = QStringLiteral("Помилка розшифрування. Опис помилки: дані зашифровано для іншого ключа");
            return false;
        }
        Signer = *signer;
        Out = In.mid(end + 1);
        return true;
    }

private:
    TRoadKey FHeld;
};

// The enterprise's end: every key read gives the director's key.
class TRoadCrypto final : public TCryptoOverloads {
public:
    using TCryptoOverloads::Decrypt;
    using TCryptoOverloads::ReadPrivateKey;
    using TCryptoOverloads::Verify;

    QStringList Captions;

    QString GetLastErrorText() override { return FError; }
    int32_t GetLastErrorCode() override { return FError.isEmpty() ? 0 : 7; }
    bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) override {
        Captions << Caption;
        FWrappers.Hold(QStringLiteral("director"));
        Info = Owner(FWrappers.Held());
        return true;
    }
    IStreamPtr Encrypt(const QString& Recipient, const IStreamPtr& Data) override {
        for (const TRoadKey& key : RoadKeys()) {
            if (Recipient == QStringLiteral("CN=") + key.Name) {
                return StreamFromBytes(FWrappers.Envelope(StreamBytes(Data), key.Code));
            }
        }
        FError = QStringLiteral("Сертифікат отримувача не знайдено");
        return nullptr;
    }
    IStreamPtr Decrypt(const IStreamPtr& Data, TProtectDataInfo& Info, const IStreamPtr&) override {
        IStreamPtr signer;
        return Unwrap("ENV", Data, Info, signer);
    }
    IStreamPtr Sign(const IStreamPtr& Data) override { return StreamFromBytes(FWrappers.Sign(StreamBytes(Data))); }
    IStreamPtr Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& Signer) override {
        return Unwrap("SIG", Data, Info, Signer);
    }
    bool FindCertificateByCode(const QString& Code, TCertOwnerInfo& Info) override {
        const TRoadKey* key = TRoadWrappers::KeyOfCode(Code);
        if (key) {
            Info = Owner(*key);
        }
        return key != nullptr;
    }

private:
    static TCertOwnerInfo Owner(const TRoadKey& Key) {
        TCertOwnerInfo info;
        info.Filled = true;
        info.Stamp = Key.Stamp;
        info.Client = QStringLiteral("CN=") + Key.Name;
        info.ClientCN = Key.Name;
        info.ClientOrg = Key.Organisation;
        info.ClientTitle = Key.Title;
        info.ClientEDRPOUCode = Key.Code;
        return info;
    }
    IStreamPtr Unwrap(const QByteArray& Tag, const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& Signer) {
        Signer = nullptr;
        QByteArray out;
        TRoadKey key;
        if (!FWrappers.Unwrap(Tag, StreamBytes(Data), out, key, FError)) {
            return nullptr;
        }
        FError.clear();
        const TCertOwnerInfo owner = Owner(key);
        Info = TProtectDataInfo();
        Info.Filled = true;
        Info.Signed = Tag == "SIG";
        Info.Encrypted = Tag == "ENV";
        Info.Client = owner.Client;
        Info.ClientCN = owner.ClientCN;
        Info.ClientOrg = owner.ClientOrg;
        Info.ClientEDRPOUCode = owner.ClientEDRPOUCode;
        Signer = StreamFromBytes(TRoadWrappers::Certificate(key.Code));
        return StreamFromBytes(out);
    }

    TRoadWrappers FWrappers;
    QString FError;
};

// The gateway's end.
class TRoadGatewayProtection final : public gateway::IGatewayProtection {
public:
    bool UseKey(const QString& Entity, gateway::TSigner& Owner, QString& Error) override {
        if (!FWrappers.Hold(Entity)) {
            Error = QStringLiteral("no key of ") + Entity;
            return false;
        }
        Owner = Signer(FWrappers.Held());
        return true;
    }
    bool Verify(const QByteArray& In, QByteArray& Out, gateway::TSigner& Signer, QString& Error) override {
        TRoadKey key;
        if (!FWrappers.Unwrap("SIG", In, Out, key, Error)) {
            return false;
        }
        Signer = this->Signer(key);
        return true;
    }
    bool Decrypt(const QByteArray& In, const QByteArray& SenderCertificate, QByteArray& Out, QString& Error) override {
        TRoadKey sender;
        if (!FWrappers.Unwrap("ENV", In, Out, sender, Error)) {
            return false;
        }
        if (TRoadWrappers::Certificate(sender.Code) != SenderCertificate) {
            Error = QStringLiteral("the envelope's sender is not the outer signer");
            return false;
        }
        return true;
    }
    bool Sign(const QByteArray& In, QByteArray& Out, QString&) override {
        Out = FWrappers.Sign(In);
        return true;
    }
    bool Envelope(const QByteArray& In, const QByteArray& RecipientCertificate, QByteArray& Out,
                  QString& Error) override {
        const QString code = TRoadWrappers::CodeOf(RecipientCertificate);
        if (!TRoadWrappers::KeyOfCode(code)) {
            Error = QStringLiteral("no certificate of the recipient");
            return false;
        }
        Out = FWrappers.Envelope(In, code);
        return true;
    }

private:
    static gateway::TSigner Signer(const TRoadKey& Key) {
        gateway::TSigner signer;
        signer.Certificate = TRoadWrappers::Certificate(Key.Code);
        signer.Code = Key.Code;
        signer.Organisation = Key.Organisation;
        signer.Name = Key.Name;
        return signer;
    }

    TRoadWrappers FWrappers;
};

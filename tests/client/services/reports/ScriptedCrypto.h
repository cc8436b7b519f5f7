// A crypto manager for the tests of the protection chain: keys come from a queue the test
// fills (an empty entry cancels the dialog), and every signature and encryption wraps the
// data in a readable form that names the key held at that moment:
//   S{key}(data)   signed with key
//   E{key>gateway subject}(data)   encrypted by key for the gateway
// Like the library, it keeps the key of the last read until the next read, so a test can
// leave a key "held from an earlier run" and see whether it is ever used.
#pragma once

#include "client/services/core/Interfaces.h"
#include "client/services/core/Stream.h"

#include <QStringList>

#include <deque>
#include <map>
#include <optional>

struct TScriptedKey {
    QString Name;                          // ClientCN
    bool Stamp = false;                    // a seal's key
    QString Code = QStringLiteral("12345678"); // EDRPOU code in the certificate
    QString Title;                         // ClientTitle
};

class TScriptedCrypto final : public ICryptoManager {
public:
    std::deque<std::optional<TScriptedKey>> Keys; // the answers of the key dialogs
    QStringList Captions;                         // the captions the dialogs were shown
    QString Held;                                 // the key held now ("" none)
    std::map<QString, QString> Gateways;          // code -> subject of the stored certificate
    QStringList CodesLookedUp;
    int FailSignAt = 0; // the n-th signature fails (0: none)
    int Signatures = 0;

    static TScriptedKey Key(const QString& Name, bool Stamp = false, const QString& Title = QString()) {
        return TScriptedKey{Name, Stamp, QStringLiteral("12345678"), Title};
    }

    QString GetLastErrorText() override { return FLastError; }
    int32_t GetLastErrorCode() override { return FLastCode; }
    bool ReadPrivateKey(const QString& Caption) override {
        TCertOwnerInfo scratch;
        return ReadPrivateKey(scratch, Caption);
    }
    bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) override {
        Captions << Caption;
        Held.clear();
        FLastError.clear();
        std::optional<TScriptedKey> key;
        if (!Keys.empty()) {
            key = Keys.front();
            Keys.pop_front();
        }
        if (!key) {
            FLastCode = 0; // cancelled
            return false;
        }
        Held = key->Name;
        Info = TCertOwnerInfo{};
        Info.Filled = true;
        Info.Stamp = key->Stamp;
        Info.Client = QStringLiteral("CN=") + key->Name;
        Info.ClientCN = key->Name;
        Info.ClientTitle = key->Title;
        Info.ClientOrg = QStringLiteral("ТОВ Ромашка");
        Info.ClientEDRPOUCode = key->Code;
        return true;
    }
    IStreamPtr Encrypt(const QString& Recipient, const IStreamPtr& Data) override {
        if (Held.isEmpty()) {
            return Fail();
        }
        return Wrap(QStringLiteral("E{%1>%2}(").arg(Held, Recipient), Data);
    }
    IStreamPtr Sign(const IStreamPtr& Data) override {
        if (Held.isEmpty() || ++Signatures == FailSignAt) {
            return Fail();
        }
        return Wrap(QStringLiteral("S{%1}(").arg(Held), Data);
    }
    bool FindCertificateByCode(const QString& Code, TCertOwnerInfo& Info) override {
        CodesLookedUp << Code;
        auto found = Gateways.find(Code);
        if (found == Gateways.end()) {
            return false;
        }
        Info = TCertOwnerInfo{};
        Info.Client = found->second;
        return true;
    }
    IStreamPtr Decrypt(const IStreamPtr&, const IStreamPtr&) override { return nullptr; }
    IStreamPtr Decrypt(const IStreamPtr&, TProtectDataInfo&, const IStreamPtr&) override { return nullptr; }
    IStreamPtr Verify(const IStreamPtr&, IStreamPtr&) override { return nullptr; }
    IStreamPtr Verify(const IStreamPtr&, TProtectDataInfo&, IStreamPtr&) override { return nullptr; }
    IStreamPtr Verify(const IStreamPtr&) override { return nullptr; }
    IStreamPtr Verify(const IStreamPtr&, TProtectDataInfo&) override { return nullptr; }
    void ShowCertificates() override {}
    void ShowCRLs() override {}
    void SetSettings() override {}
    void SelectGatewayCert(QString& CertId, QString& Text) override {
        CertId.clear();
        Text.clear();
    }

private:
    IStreamPtr Fail() {
        FLastError = QStringLiteral("Виникла помилка при підписі даних. Опис помилки: помилка криптографічної операції");
        FLastCode = 34;
        return nullptr;
    }
    static IStreamPtr Wrap(const QString& Prefix, const IStreamPtr& Data) {
        return StreamFromBytes(Prefix.toUtf8() + StreamBytes(Data) + ")");
    }

    QString FLastError;
    int32_t FLastCode = 0;
};

// The short forms of a crypto manager's operations, answered by its full forms, so a test's
// crypto manager writes only the operations that do something.
#pragma once

#include "client/services/core/Interfaces.h"

class TCryptoOverloads : public ICryptoManager {
public:
    using ICryptoManager::Decrypt;
    using ICryptoManager::ReadPrivateKey;
    using ICryptoManager::Verify;

    bool ReadPrivateKey(const QString& Caption) override {
        TCertOwnerInfo info;
        return ReadPrivateKey(info, Caption);
    }
    IStreamPtr Decrypt(const IStreamPtr& Data, const IStreamPtr& Sender) override {
        TProtectDataInfo info;
        return Decrypt(Data, info, Sender);
    }
    IStreamPtr Verify(const IStreamPtr& Data, IStreamPtr& Signer) override {
        TProtectDataInfo info;
        return Verify(Data, info, Signer);
    }
    IStreamPtr Verify(const IStreamPtr& Data) override {
        IStreamPtr signer;
        return Verify(Data, signer);
    }
    IStreamPtr Verify(const IStreamPtr& Data, TProtectDataInfo& Info) override {
        IStreamPtr signer;
        return Verify(Data, Info, signer);
    }
    void ShowCertificates() override {}
    void ShowCRLs() override {}
    void SetSettings() override {}
    void SelectGatewayCert(QString&, QString&) override {}
};

// Stands in for the crypto manager until the protection library is bound: every operation
// fails with a clear text, and its creation says in the log what it stands for.
#pragma once

#include "client/services/core/Interfaces.h"

class TCryptoManagerStandIn final : public ICryptoManager {
public:
    TCryptoManagerStandIn();
    QString GetLastErrorText() override { return FLastErrorText; }
    int32_t GetLastErrorCode() override { return FLastErrorCode; }
    bool ReadPrivateKey(const QString& Caption) override;
    bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) override;
    IStreamPtr Encrypt(const QString& Recipient, const IStreamPtr& Data) override;
    IStreamPtr Decrypt(const IStreamPtr& Data, const IStreamPtr& SenderCertificate) override;
    IStreamPtr Decrypt(const IStreamPtr& Data, TProtectDataInfo& Info,
                       const IStreamPtr& SenderCertificate) override;
    IStreamPtr Sign(const IStreamPtr& Data) override;
    IStreamPtr Verify(const IStreamPtr& Data, IStreamPtr& SignerCertificate) override;
    IStreamPtr Verify(const IStreamPtr& Data, TProtectDataInfo& Info,
                      IStreamPtr& SignerCertificate) override;
    IStreamPtr Verify(const IStreamPtr& Data) override;
    IStreamPtr Verify(const IStreamPtr& Data, TProtectDataInfo& Info) override;
    void ShowCertificates() override;
    void ShowCRLs() override;
    void SetSettings() override;
    void SelectGatewayCert(QString& CertId, QString& Text) override;
    bool FindCertificateByCode(const QString& Code, TCertOwnerInfo& Info) override;

private:
    bool Fail();

    QString FLastErrorText;
    int32_t FLastErrorCode = 0;
};

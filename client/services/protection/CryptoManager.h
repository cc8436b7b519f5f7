// The crypto manager: ICryptoManager over the protection library's exports (Crypto.h). It
// turns the client's streams into buffers and back, copies the library's records into the
// client's TCertOwnerInfo and TProtectDataInfo, releases every buffer and record the library
// hands out, and keeps the text and code of the last failure for the caller.
//
// Made once per process by GetCryptoManager: construction loads and starts the library in
// interactive mode (its own message boxes and dialogs) and raises when that fails, leaving
// nothing loaded; destruction stops and unloads it. UI thread only: the library keeps
// process-wide state without locks. Nothing here logs or raises after construction.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QByteArray>

#include <optional>

struct TCryptoFunctions;
struct ProtectDataInfo;

class TCryptoManager final : public ICryptoManager {
public:
    TCryptoManager();
    ~TCryptoManager() override;
    TCryptoManager(const TCryptoManager&) = delete;
    TCryptoManager& operator=(const TCryptoManager&) = delete;

    QString GetLastErrorText() override { return FLastError; }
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
    // One VdProtectData call: the input's bytes in, the result as a new stream out (null on
    // any failure). Info and SignerCertificate only where the operation has them.
    IStreamPtr Protect(const IStreamPtr& Data, int32_t Flags, const QByteArray* Recipient,
                       TProtectDataInfo* Info, IStreamPtr* SignerCertificate);

    const TCryptoFunctions& F() const;

    QString FLastError;
    int32_t FLastErrorCode = 0;
};

// The whole content of a stream as one buffer for the library, read from position 0; no
// value for an empty stream, one above the library's 32-bit sizes or one that cannot be
// read whole.
std::optional<QByteArray> StreamToBuffer(const IStreamPtr& Stream);
// A new memory stream with the bytes, positioned at 0; null when they could not be written
// whole.
IStreamPtr BufferToStream(const uint8_t* Data, int32_t Length);

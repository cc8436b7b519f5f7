// The test gateway's protection: Veldan.so started silent in this process, with work
// parameters of its own (offline, a storage folder holding the test PKI's certificates and
// CRLs) and one folder medium per gateway key. A gateway key is read from its medium with
// its password; signing, verifying, enveloping and decrypting go through VdProtectData.
#pragma once

#include "GatewayProtection.h"

#include "platform/DynamicLibrary.h"
#include "protection/include/Veldan.h"

#include <QString>
#include <QStringList>

namespace gateway {

// Prepares Work for Veldan.so in this process: config/ with offline work parameters naming
// storage/, which receives every certificate and CRL of the PKI folder, and media/ with one
// folder medium per key of Keys (device index = place in Keys); points TARNEYA_CONFIG_DIR
// and PRUSK_MEDIA_ROOT there. False with Error on any failure.
bool PrepareVeldan(const QString& Pki, const QString& Work, const QStringList& Keys, QString& Error);

class TVeldanSession final : public IGatewayProtection {
public:
    TVeldanSession() = default;
    ~TVeldanSession() override;
    TVeldanSession(const TVeldanSession&) = delete;
    TVeldanSession& operator=(const TVeldanSession&) = delete;

    // PrepareVeldan, then loads <BinFolder>/Veldan.so and starts it silent. False with
    // Error on any failure.
    bool Open(const QString& BinFolder, const QString& Pki, const QString& Work, const QStringList& Keys,
              QString& Error);

    bool UseKey(const QString& Entity, TSigner& Owner, QString& Error) override;
    bool Verify(const QByteArray& In, QByteArray& Out, TSigner& Signer, QString& Error) override;
    bool Decrypt(const QByteArray& In, const QByteArray& SenderCertificate, QByteArray& Out,
                 QString& Error) override;
    bool Sign(const QByteArray& In, QByteArray& Out, QString& Error) override;
    bool Envelope(const QByteArray& In, const QByteArray& RecipientCertificate, QByteArray& Out,
                  QString& Error) override;

private:
    bool Protect(const QByteArray& In, int32_t Flags, const QByteArray& Certificate, QByteArray& Out,
                 TSigner* Signer, QString& Error);
    template <typename F> F Fn(const char* Name) const { return FLibrary.function<F>(Name); }

    platform::DynamicLibrary FLibrary;
    bool FStarted = false;
    QStringList FKeys;
};

} // namespace gateway

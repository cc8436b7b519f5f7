// What the test gateway does to the bytes of a report and a receipt, as a state body's
// gateway would: open a protected report (headers off, signatures verified, the envelope
// decrypted with the gateway's key) and protect a receipt for the enterprise (signed by the
// gateway, enveloped for the report's signer, signed again and headed for the tax offices
// and the statistics committee). The protection itself is behind IGatewayProtection.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace gateway {

// The signer of a verified signature.
struct TSigner {
    QByteArray Certificate; // DER
    QString Code;           // EDRPOU code of the certificate
    QString Organisation;
    QString Name;           // the subject as text
};

class IGatewayProtection {
public:
    virtual ~IGatewayProtection() = default;
    // Reads the key of that entity of the test PKI; later signatures and decryptions use it.
    // Owner: the key's certificate owner (its code and organisation).
    virtual bool UseKey(const QString& Entity, TSigner& Owner, QString& Error) = 0;
    virtual bool Verify(const QByteArray& In, QByteArray& Out, TSigner& Signer, QString& Error) = 0;
    virtual bool Decrypt(const QByteArray& In, const QByteArray& SenderCertificate, QByteArray& Out,
                         QString& Error) = 0;
    virtual bool Sign(const QByteArray& In, QByteArray& Out, QString& Error) = 0;
    virtual bool Envelope(const QByteArray& In, const QByteArray& RecipientCertificate, QByteArray& Out,
                          QString& Error) = 0;
};

// The entity of the test PKI that is the gateway of a recipient kind ("gateway-tavir", ...).
QString GatewayEntity(TDocumentAgency Agency);

struct TOpenedReport {
    QByteArray Report;     // the report as the enterprise made it
    TSigner Sender;        // the outer signature's signer: the receipts are enveloped for it
    QList<TSigner> Inner;  // the signers of the report itself, outermost first
};

// Opens a report of that recipient kind with the gateway's key already in use. False with
// Error when a layer is missing or does not open.
bool OpenReport(IGatewayProtection& Protection, TDocumentAgency Agency, const QByteArray& Bytes,
                TOpenedReport& Opened, QString& Error);

struct TReceiptFields {
    QString FileName;       // the report's name, which the receipt carries
    QString GatewayCode;    // the gateway's EDRPOU code
    QString GatewayName;
    QString GatewayAddress;
    QDateTime Moment;
};

// A receipt with that number (KVTNUM) and text for the enterprise, protected as the
// recipient kind's gateway sends it.
bool MakeReceipt(IGatewayProtection& Protection, TDocumentAgency Agency, const QByteArray& Text, int Number,
                 const QByteArray& EnterpriseCertificate, const TReceiptFields& Fields, QByteArray& Receipt,
                 QString& Error);

// The receipt texts (Windows-1251): number 1 tells that the report was delivered, number 2
// is the first receipt proper.
QByteArray ReceiptText(int Number, const QString& FileName, const QDateTime& Moment);

} // namespace gateway

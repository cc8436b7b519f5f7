// Opening reports and protecting receipts as a gateway (GatewayProtection.h).
#include "GatewayProtection.h"

#include "client/services/documents/TransportHeaders.h"

#include "platform/Cp1251.h"

namespace gateway {

namespace {

// The DER of the signed-data content type (1.2.840.113549.1.7.2): a pension-fund report
// carries no headers, so its signatures are told by their content type.
bool IsSignedData(const QByteArray& Bytes) {
    static const QByteArray oid = QByteArray::fromHex("06092a864886f70d010702");
    // The content type stands right after the outer SEQUENCE tag and its length, so only the first
    // 32 bytes are searched; signed data nested deeper does not count. A match cannot be at 0,
    // where the tag is.
    const qsizetype at = Bytes.left(32).indexOf(oid);
    return Bytes.startsWith('\x30') && at > 0;
}

bool Fail(QString& Error, const QString& Text) {
    Error = Text;
    return false;
}

QByteArray Ansi(const QString& Text) {
    const std::string bytes =
        platform::utf16ToCp1251(std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()), size_t(Text.size())));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// An empty result means the kind has no gateway here; Answer stops on it before any key is read.
QString GatewayEntity(TDocumentAgency Agency) {
    switch (Agency) {
    case daNORVA:
        return QStringLiteral("gateway-norva");
    case daTAVIR:
        return QStringLiteral("gateway-tavir");
    case daDKS:
        return QStringLiteral("gateway-dks");
    default:
        return QString();
    }
}

// Takes the layers off from the outside in: outer signature, envelope, inner signatures. Report is
// set only once all of them have opened, while Sender and Inner may already be filled when it
// returns false.
bool OpenReport(IGatewayProtection& Protection, TDocumentAgency Agency, const QByteArray& Bytes,
                TOpenedReport& Opened, QString& Error) {
    const bool headed = Agency == daTAVIR || Agency == daDKS;
    QByteArray data = Bytes;
    try {
        if (headed) {
            if (transport::DetectSignature(data) != SIGNATURE_TRASPORTABLE) {
                return Fail(Error, QStringLiteral("no transport header"));
            }
            data = transport::StripAll(data); // transport and signature headers
        }
        QByteArray inner;
        if (!Protection.Verify(data, inner, Opened.Sender, Error)) {
            return false;
        }
        if (headed) {
            if (transport::DetectSignature(inner) != SIGNATURE_CRYPT) {
                return Fail(Error, QStringLiteral("the outer signature holds no encryption header"));
            }
            inner = transport::StripAll(inner);
        }
        // The certificate is the one Verify found in the outer signature, so that signature has to
        // be read before the envelope can be opened.
        if (!Protection.Decrypt(inner, Opened.Sender.Certificate, data, Error)) {
            return false;
        }
        // The inner signatures, one header each (none for the pension fund).
        for (;;) {
            // Headed kinds announce each further signature with a header, the others by content
            // type; the first data without one is the report itself.
            if (headed ? transport::DetectSignature(data) != SIGNATURE_SIGN : !IsSignedData(data)) {
                break;
            }
            if (headed) {
                data = transport::StripHeader(data, SIGNATURE_SIGN);
            }
            TSigner signer;
            QByteArray content;
            if (!Protection.Verify(data, content, signer, Error)) {
                return false;
            }
            Opened.Inner << signer;
            // The content becomes the next round's input. A report signed by A and then by B lists
            // B first in Inner and ends with the bytes A signed.
            data = content;
        }
    } catch (const EClientError& Failure) {
        return Fail(Error, Failure.message());
    }
    if (Opened.Inner.isEmpty()) {
        return Fail(Error, QStringLiteral("the report carries no signature of the enterprise"));
    }
    Opened.Report = data;
    return true;
}

// Builds the layers in the reverse of the order OpenReport takes them off: signature, envelope,
// then for headed kinds a second signature and the transport header.
bool MakeReceipt(IGatewayProtection& Protection, TDocumentAgency Agency, const QByteArray& Text, int Number,
                 const QByteArray& EnterpriseCertificate, const TReceiptFields& Fields, QByteArray& Receipt,
                 QString& Error) {
    const bool headed = Agency == daTAVIR || Agency == daDKS;
    QByteArray signedText;
    QByteArray enveloped;
    // For headed kinds the inner signature gets its header before it is enveloped, so the header
    // is encrypted together with it.
    if (!Protection.Sign(Text, signedText, Error) ||
        !Protection.Envelope(headed ? transport::SignHeader(signedText) : signedText, EnterpriseCertificate, enveloped,
                             Error)) {
        return false;
    }
    // For the other kinds the envelope is the outermost layer: no second signature and no headers.
    if (!headed) {
        Receipt = enveloped;
        return true;
    }
    QByteArray outer;
    // The encryption header goes under the outer signature, which therefore covers it too.
    if (!Protection.Sign(transport::CryptHeader(enveloped), outer, Error)) {
        return false;
    }
    transport::TTransportFields fields;
    fields.ClientName = Fields.GatewayName;
    fields.EDRPOUCode = Fields.GatewayCode;
    fields.FileName = Fields.FileName;
    fields.EMail = Fields.GatewayAddress;
    fields.ProgramType = QStringLiteral("GATEWAY");
    fields.ProgramVersion = QStringLiteral("1");
    // KVTNUM carries Number unchanged, 1 or 2 as Answer calls it, unlike the number printed in the
    // text of the receipt.
    Receipt = transport::TransportableHeader(transport::SignHeader(outer), fields, Fields.Moment,
                                             {QStringLiteral("KVTNUM=%1").arg(Number)});
    return true;
}

QByteArray ReceiptText(int Number, const QString& FileName, const QDateTime& Moment) {
    const QString when = Moment.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (Number == 1) {
        return Ansi(QStringLiteral("Повідомлення про доставку\r\nЗвіт %1 доставлено до шлюзу %2\r\n").arg(FileName, when));
    }
    // The delivery notice takes number 1, so the receipts proper count from one less: Number 2
    // prints as №1.
    return Ansi(QStringLiteral("Квитанція №%1\r\nЗвіт %2 прийнято до обробки %3\r\n").arg(Number - 1).arg(FileName, when));
}

} // namespace gateway

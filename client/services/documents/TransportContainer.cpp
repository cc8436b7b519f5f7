// Stream side of the transport headers: reading the whole input, and handing the result
// back as a new memory stream. The formats and every check live in TransportHeaders.cpp.
#include "client/services/documents/TransportContainer.h"

#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"

using namespace transport;

namespace {

// The whole input from position 0; the input is left at its end.
QByteArray ReadFromStart(const IStreamPtr& stream) {
    // No stream counts as empty input: the adders then wrap an empty payload, GetSignature finds
    // SIGNATURE_NO and the single-header removers raise "too small".
    if (!stream) {
        return {};
    }
    QByteArray bytes = StreamBytes(stream);
    stream->SetPosition(stream->GetSize());
    return bytes;
}

} // namespace

IStreamPtr TTransportContainer::CryptHeaderAdd(const IStreamPtr& Stream) {
    return StreamFromBytes(CryptHeader(ReadFromStart(Stream)));
}

IStreamPtr TTransportContainer::CryptHeaderDel(const IStreamPtr& Stream) {
    // Removes just the outermost header, so a signature header inside stays. Input under 14 bytes
    // or with another magic raises.
    return StreamFromBytes(StripHeader(ReadFromStart(Stream), SIGNATURE_CRYPT));
}

IStreamPtr TTransportContainer::SignHeaderAdd(const IStreamPtr& Stream) {
    return StreamFromBytes(SignHeader(ReadFromStart(Stream)));
}

IStreamPtr TTransportContainer::SignHeaderDel(const IStreamPtr& Stream) {
    return StreamFromBytes(StripHeader(ReadFromStart(Stream), SIGNATURE_SIGN));
}

IStreamPtr TTransportContainer::ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType) {
    return StreamFromBytes(ProtectedHeader(ReadFromStart(Stream), SignType));
}

IStreamPtr TTransportContainer::ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType) {
    const QByteArray bytes = ReadFromStart(Stream);
    // Stripping comes first because it checks the full 19-byte header; if it raises, SignType is
    // still as the caller left it.
    IStreamPtr payload = StreamFromBytes(StripHeader(bytes, SIGNATURE_PROTECTED));
    SignType = ProtectedSignType(bytes);
    return payload;
}

IStreamPtr TTransportContainer::StampHeaderDel(const IStreamPtr& Stream) {
    return StreamFromBytes(StripHeader(ReadFromStart(Stream), SIGNATURE_STAMP));
}

IStreamPtr TTransportContainer::TransportableHeaderAdd(
    const IStreamPtr& Stream, const QString& ClientName, const QString& EDRPOUCode,
    const QString& FileName, const QString& EMail, const QString& ProgramType,
    const QString& ProgramVersion) {
    return TransportableHeaderAdd(
        Stream, TTransportFields{ClientName, EDRPOUCode, FileName, EMail, ProgramType, ProgramVersion},
        QDateTime::currentDateTime());
}

IStreamPtr TTransportContainer::TransportableHeaderAdd(const IStreamPtr& Stream,
                                                       const TTransportFields& Fields,
                                                       const QDateTime& Moment) {
    return StreamFromBytes(TransportableHeader(ReadFromStart(Stream), Fields, Moment));
}

IStreamPtr TTransportContainer::TransportableHeaderDel(const IStreamPtr& Stream) {
    // The payload starts at 18 + t: with a 200-byte text block, at byte 218.
    return StreamFromBytes(StripHeader(ReadFromStart(Stream), SIGNATURE_TRASPORTABLE));
}

bool TTransportContainer::TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values) {
    const QByteArray bytes = ReadFromStart(Stream);
    // Tested first so that input without this header gives false instead of raising. Detection
    // needs 14 bytes but reading the lines needs 18, so a header cut off between the two still
    // raises.
    if (DetectSignature(bytes) != SIGNATURE_TRASPORTABLE) {
        return false;
    }
    Values = TransportLines(bytes);
    return true;
}

TSignatureType TTransportContainer::GetSignature(const IStreamPtr& Stream) {
    const QByteArray bytes = ReadFromStart(Stream);
    if (Stream) {
        // Undoes the move to the end made by ReadFromStart, so the caller can go on to read the
        // same stream from its beginning.
        Stream->SetPosition(0);
    }
    return DetectSignature(bytes);
}

IStreamPtr TTransportContainer::DeleteSignature(const IStreamPtr& Stream) {
    // Headers come off from the outside in: a 46-byte stamp around a 14-byte signature header puts
    // the payload at byte 60. A recognised but incomplete header on the way raises.
    return StreamFromBytes(StripAll(ReadFromStart(Stream)));
}

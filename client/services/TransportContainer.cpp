// Stream side of the transport headers: reading the whole input, and handing the result
// back as a new memory stream. The formats and every check live in TransportHeaders.cpp.
#include "client/services/TransportContainer.h"

#include "client/services/Factories.h"
#include "client/services/Stream.h"

using namespace transport;

namespace {

// The whole input from position 0; the input is left at its end.
QByteArray ReadFromStart(const IStreamPtr& stream) {
    if (!stream) {
        return {};
    }
    QByteArray bytes = StreamBytes(stream);
    stream->SetPosition(stream->GetSize());
    return bytes;
}

// A new stream with the bytes, position 0. A memory stream refuses what it cannot hold
// instead of raising, so a short result is turned into a failure here.
IStreamPtr Result(const QByteArray& bytes) {
    IStreamPtr stream = CreateMemoryStream();
    if (!bytes.isEmpty() && stream->Write(bytes.constData(), int32_t(bytes.size())) != bytes.size()) {
        throw EClientError(QStringLiteral("Дані завеликі: %1 байт").arg(bytes.size()));
    }
    stream->SetPosition(0);
    return stream;
}

} // namespace

IStreamPtr TTransportContainer::CryptHeaderAdd(const IStreamPtr& Stream) {
    return Result(CryptHeader(ReadFromStart(Stream)));
}

IStreamPtr TTransportContainer::CryptHeaderDel(const IStreamPtr& Stream) {
    return Result(StripHeader(ReadFromStart(Stream), SIGNATURE_CRYPT));
}

IStreamPtr TTransportContainer::SignHeaderAdd(const IStreamPtr& Stream) {
    return Result(SignHeader(ReadFromStart(Stream)));
}

IStreamPtr TTransportContainer::SignHeaderDel(const IStreamPtr& Stream) {
    return Result(StripHeader(ReadFromStart(Stream), SIGNATURE_SIGN));
}

IStreamPtr TTransportContainer::ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType) {
    return Result(ProtectedHeader(ReadFromStart(Stream), SignType));
}

IStreamPtr TTransportContainer::ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType) {
    const QByteArray bytes = ReadFromStart(Stream);
    IStreamPtr payload = Result(StripHeader(bytes, SIGNATURE_PROTECTED));
    SignType = ProtectedSignType(bytes);
    return payload;
}

IStreamPtr TTransportContainer::StampHeaderDel(const IStreamPtr& Stream) {
    return Result(StripHeader(ReadFromStart(Stream), SIGNATURE_STAMP));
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
    return Result(TransportableHeader(ReadFromStart(Stream), Fields, Moment));
}

IStreamPtr TTransportContainer::TransportableHeaderDel(const IStreamPtr& Stream) {
    return Result(StripHeader(ReadFromStart(Stream), SIGNATURE_TRASPORTABLE));
}

bool TTransportContainer::TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values) {
    const QByteArray bytes = ReadFromStart(Stream);
    if (DetectSignature(bytes) != SIGNATURE_TRASPORTABLE) {
        return false;
    }
    Values = TransportLines(bytes);
    return true;
}

TSignatureType TTransportContainer::GetSignature(const IStreamPtr& Stream) {
    const QByteArray bytes = ReadFromStart(Stream);
    if (Stream) {
        Stream->SetPosition(0);
    }
    return DetectSignature(bytes);
}

IStreamPtr TTransportContainer::DeleteSignature(const IStreamPtr& Stream) {
    return Result(StripAll(ReadFromStart(Stream)));
}

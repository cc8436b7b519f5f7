// The binary headers in front of protected report files and incoming receipts, at the
// level of bytes: what each header looks like, how to tell which one is outermost, how to
// write one and where its payload begins. TTransportContainer (TransportContainer.h) offers
// the same over streams; the byte level is what the tests and the fuzz target drive.
//
// Every header is a magic (ASCII text and one NUL) followed by fixed fields; integers are
// little-endian; the payload is everything after the header, to the end of the data. Input
// comes from outside (mail, other programs), so every length read from it is checked
// against the bytes that are really there before it is used.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// The kind of the outermost header of a file.
enum TSignatureType : uint8_t {
    SIGNATURE_NO = 0,
    SIGNATURE_SIGN = 1,
    SIGNATURE_CRYPT = 2,
    SIGNATURE_STAMP = 3,
    SIGNATURE_TRASPORTABLE = 4, // spelled so in the files' own vocabulary
    SIGNATURE_PROTECTED = 5,
};

namespace transport {

// SignType values of the protection-state header.
enum : uint8_t {
    kNotSigned = 0,
    kOneSignature = 1,
    kTwoSignatures = 2,
    kFullyProtected = 3,
    kOtherState = 255,
};

// The values of a transport header, in the order its lines are written.
struct TTransportFields {
    QString ClientName;
    QString EDRPOUCode;
    QString FileName;
    QString EMail;
    QString ProgramType;
    QString ProgramVersion;
};

// The outermost header; SIGNATURE_NO when none is recognised. Never raises.
TSignatureType DetectSignature(const QByteArray& Data);

// Where the payload begins after the header of that kind (SIGNATURE_NO is not a kind).
// Raises EClientError with the header's "too short" or "wrong magic" text when Data does
// not begin with a whole header of that kind.
qsizetype PayloadOffset(const QByteArray& Data, TSignatureType Kind);
// The payload after the header of that kind; raises as PayloadOffset.
QByteArray StripHeader(const QByteArray& Data, TSignatureType Kind);
// SignType of a protection-state header; raises as PayloadOffset.
uint8_t ProtectedSignType(const QByteArray& Data);
// Removes encryption, signature, time-stamp and transport headers from the front until
// none is left; a protection-state header stops it and stays. Raises as PayloadOffset
// when a header that was recognised is damaged.
QByteArray StripAll(const QByteArray& Data);

// The lines of the transport header's text block (decoded as Windows-1251, ending at its
// first NUL, split at CR LF, CR or LF). Raises as PayloadOffset.
QStringList TransportLines(const QByteArray& Data);
// The value of the first line "Name=..." (name compared without regard to case); empty
// when there is none.
QString LineValue(const QStringList& Lines, const QString& Name);

// Header + Payload. The payload must stay below 4 GiB (its length is stored in 32 bits);
// a larger one raises EClientError.
QByteArray CryptHeader(const QByteArray& Payload);
QByteArray SignHeader(const QByteArray& Payload);
QByteArray ProtectedHeader(const QByteArray& Payload, uint8_t SignType);
// Moment gives SND_DATE (local date and time). Values are written in Windows-1251, with
// every control character (CR and LF included) replaced by a blank, so that no value can
// add a line of its own to the block. ExtraLines ("NAME=VALUE", one line each) follow the
// fixed ones: the gateways' receipts carry KVTNUM there.
QByteArray TransportableHeader(const QByteArray& Payload, const TTransportFields& Fields,
                               const QDateTime& Moment, const QStringList& ExtraLines = {});

} // namespace transport

// TTransportContainer: adds, detects, reads and removes the headers of protected files over
// the client's streams (the formats are in TransportHeaders.h). It has no state and is never
// instantiated. Every adding or removing operation returns a new memory stream positioned at
// 0 and leaves the input's content as it was; the adders read the input from position 0 and
// leave it at its end.
#pragma once

#include "client/services/core/Interfaces.h"
#include "client/services/documents/TransportHeaders.h"

#include <QDateTime>
#include <QStringList>

class TTransportContainer {
public:
    TTransportContainer() = delete;

    static IStreamPtr CryptHeaderAdd(const IStreamPtr& Stream);
    static IStreamPtr CryptHeaderDel(const IStreamPtr& Stream);
    static IStreamPtr SignHeaderAdd(const IStreamPtr& Stream);
    static IStreamPtr SignHeaderDel(const IStreamPtr& Stream);
    static IStreamPtr ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType);
    static IStreamPtr ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType);
    static IStreamPtr StampHeaderDel(const IStreamPtr& Stream);
    // SND_DATE is the local clock at the moment of writing.
    static IStreamPtr TransportableHeaderAdd(const IStreamPtr& Stream, const QString& ClientName,
                                             const QString& EDRPOUCode, const QString& FileName,
                                             const QString& EMail, const QString& ProgramType,
                                             const QString& ProgramVersion);
    // The same with the moment of writing given (tests pin it).
    static IStreamPtr TransportableHeaderAdd(const IStreamPtr& Stream,
                                             const transport::TTransportFields& Fields,
                                             const QDateTime& Moment);
    static IStreamPtr TransportableHeaderDel(const IStreamPtr& Stream);
    // Fills Values with the lines of a transport header and gives True when the input begins
    // with one; False, with Values untouched, otherwise. A damaged header raises.
    static bool TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values);
    // The kind of the outermost header; the input is left at position 0. Never raises.
    static TSignatureType GetSignature(const IStreamPtr& Stream);
    // The input without all its outer encryption, signature, time-stamp and transport
    // headers; a protection-state header stops the removal and stays.
    static IStreamPtr DeleteSignature(const IStreamPtr& Stream);

    // The value of line Name= among the lines of TransportableHeaderGet ("KVTNUM", ...).
    static QString HeaderValue(const QStringList& Values, const QString& Name) {
        return transport::LineValue(Values, Name);
    }
};

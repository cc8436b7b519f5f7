// Zip files written byte by byte, for archives no well-behaved writer makes: entries that
// are links, entries whose declared size is not their real size, names with folders.
#pragma once

#include <QByteArray>
#include <QList>

struct TRawEntry {
    QByteArray Name;
    QByteArray Data;           // the unpacked bytes
    bool Deflate = false;      // stored otherwise
    qint64 DeclaredSize = -1;  // the unpacked size written in the headers (-1: the real one)
    quint32 UnixMode = 0100644; // S_IFLNK | 0777 makes a link
};

QByteArray RawZip(const QList<TRawEntry>& Entries);

constexpr quint32 kLinkMode = 0120777;

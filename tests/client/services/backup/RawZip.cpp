/*
 * Builds a whole zip archive in memory from a list of entries. One pass over the list fills two
 * buffers side by side, the entries with their local headers and the central directory that points
 * back at them; the two are then joined and closed with the end record. Names, modes and declared
 * sizes go in unchecked.
 */
#include "tests/client/services/backup/RawZip.h"

#include <QtEndian>

#include <zlib.h>

namespace {

void Put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void Put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray RawDeflate(const QByteArray& data) {
    z_stream stream{};
    // Negative window bits give a bare deflate stream, without the zlib header and checksum, as
    // zip entries require.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is room enough for the single Z_FINISH call below; the unused tail is cut off
    // afterwards.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray RawZip(const QList<TRawEntry>& Entries) {
    QByteArray body;
    QByteArray directory;
    for (const TRawEntry& entry : Entries) {
        const QByteArray packed = entry.Deflate ? RawDeflate(entry.Data) : entry.Data;
        // Taken over the real unpacked bytes, so an entry with a false size still has a true CRC.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.Data.constData()),
                                          uInt(entry.Data.size())));
        // Five bytes of data with DeclaredSize 10 are declared as 10, with -1 as 5; 0 declares an
        // empty entry.
        const quint32 size = quint32(entry.DeclaredSize < 0 ? entry.Data.size() : entry.DeclaredSize);
        const quint16 method = entry.Deflate ? 8 : 0;
        // Must be read before this entry is appended. After a first entry with a 1-byte name and 3
        // stored bytes, the second starts at 30 + 1 + 3 = 34.
        const quint32 offset = quint32(body.size());
        auto common = [&](QByteArray& out) {
            Put16(out, 20);        // version needed
            Put16(out, 0);         // flags
            Put16(out, method);
            Put16(out, 0);         // time
            Put16(out, 0x21);      // date: 1980-01-01
            Put32(out, crc);
            Put32(out, quint32(packed.size()));
            Put32(out, size);
            Put16(out, quint16(entry.Name.size()));
            Put16(out, 0);         // extra field
        };
        Put32(body, 0x04034b50);
        common(body);
        body += entry.Name;
        body += packed;

        Put32(directory, 0x02014b50);
        Put16(directory, 0x0314); // made by: Unix, version 2.0
        common(directory);
        Put16(directory, 0);      // comment
        Put16(directory, 0);      // disk
        Put16(directory, 0);      // internal attributes
        // The mode sits in the upper half, where readers look for it when the maker is Unix:
        // 0120777 becomes 0xA1FF0000.
        Put32(directory, entry.UnixMode << 16);
        Put32(directory, offset);
        directory += entry.Name;
    }
    QByteArray zip = body + directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    // The count is written twice, for this disk and for the whole archive, in 16 bits: at most
    // 65,535 entries.
    Put16(zip, quint16(Entries.size()));
    Put16(zip, quint16(Entries.size()));
    Put32(zip, quint32(directory.size()));
    Put32(zip, quint32(body.size()));
    Put16(zip, 0);
    return zip;
}

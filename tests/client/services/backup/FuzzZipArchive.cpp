// Feeds arbitrary bytes to the archive reader as a backup's description is read from it:
// every entry's facts, every entry's bytes (within the caps), the text entries. A damaged
// archive may only raise EClientError; anything else (a crash, a read past the end, an
// allocation beyond the caps) is a fault.
#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/ZipArchive.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TZipArchive archive;
    try {
        archive.OpenBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const EClientError&) {
        return 0;
    }
    for (const TArchiveItemPtr& item : archive.Items()) {
        (void)item->Size();
        (void)item->IsLink();
        try {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            item->CopyTo(&sink, 1 << 20);
        } catch (const EClientError&) {
        }
    }
    for (const QString& name : {kInfoEntry, kFilesEntry}) {
        try {
            const TArchiveItemPtr item = archive.FindItem(name);
            const QStringList lines =
                ArchiveTextLines(item ? item->ReadAll(kMaxTextBytes) : QByteArray());
            (void)ParseInfo(lines);
            (void)ParseFilesList(lines);
        } catch (const EClientError&) {
        }
    }
    return 0;
}

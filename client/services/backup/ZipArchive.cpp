/*
 * Holds a zip archive as a list of named items and writes that list out as a new archive. An item
 * draws its data from an entry of an open reader, from a file on disk or from bytes in memory, and
 * the data is fetched when it is asked for. Opening fills the list with entries that share one
 * reader; adding appends items. Saving takes a snapshot of the list, hands each item to libzip as
 * a source and commits the replacing file after zip_close has succeeded. Failures in reading and
 * writing are thrown as EClientError.
 */
#include "client/services/backup/ZipArchive.h"

#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/ReplacingFile.h"
#include "client/services/backup/ZipReader.h"
#include "client/services/core/Factories.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDevice>
#include <QFileInfo>


namespace {

// Lets the window messages run while libzip writes, so the caller's window stays drawn.
// Nothing may leave this callback: it is called from C.
void RunMessages(zip_t*, double, void*) {
    try {
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents();
        }
    } catch (...) {
    }
}

// Reads from the start wherever the device stood, and leaves it open and rewound. A closed device
// is opened first.
QByteArray ReadWhole(QIODevice* source) {
    if (!source->isOpen() && !source->open(QIODevice::ReadOnly)) {
        throw EClientError(QStringLiteral("Не вдалося прочитати дані: %1").arg(source->errorString()));
    }
    source->seek(0);
    QByteArray bytes = source->readAll();
    source->seek(0);
    return bytes;
}

// Drops old content, so that a shorter item does not leave the tail of a longer one behind. A
// device that is neither a file nor a buffer is just rewound.
void Truncate(QIODevice* dest) {
    if (auto* file = qobject_cast<QFileDevice*>(dest)) {
        file->resize(0);
    } else if (auto* buffer = qobject_cast<QBuffer*>(dest)) {
        buffer->buffer().clear();
    }
    dest->seek(0);
}

[[noreturn]] void FailWrite(const QString& target, const QString& reason) {
    throw EClientError(QStringLiteral("Не вдалося записати архів %1: %2").arg(target, reason));
}

} // namespace

namespace {

// Folds the Latin letters A to Z and nothing else, so the result does not hang on the locale:
// "A.XML" matches "a.xml", while "É" and "é" stay different.
char16_t FoldedChar(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

bool SameEntryName(const QString& A, const QString& B) {
    if (A.size() != B.size()) {
        return false;
    }
    for (qsizetype i = 0; i < A.size(); ++i) {
        if (FoldedChar(A.at(i).unicode()) != FoldedChar(B.at(i).unicode())) {
            return false;
        }
    }
    return true;
}

// Two names give the same folded text exactly when SameEntryName holds for them, so the result can
// serve as a key in a set or hash.
QString FoldedEntryName(const QString& Name) {
    QString folded = Name;
    for (QChar& c : folded) {
        c = QChar(FoldedChar(c.unicode()));
    }
    return folded;
}

// ---- TArchiveItem -------------------------------------------------------------------------

TArchiveItemPtr TArchiveItem::FromBytes(const QString& Name, const QByteArray& Bytes) {
    auto item = std::make_shared<TArchiveItem>();
    item->FName = Name;
    item->FBytes = Bytes;
    return item;
}

TArchiveItemPtr TArchiveItem::FromFileReference(const QString& Name, const QString& Path) {
    auto item = std::make_shared<TArchiveItem>();
    item->FName = Name;
    item->FFilePath = Path;
    return item;
}

// The item shares ownership of the reader, so it stays readable after the archive that made it is
// cleared or destroyed.
TArchiveItemPtr TArchiveItem::FromEntry(std::shared_ptr<TZipReader> Reader, quint64 Index,
                                        const QString& Name) {
    auto item = std::make_shared<TArchiveItem>();
    item->FName = Name;
    item->FReader = std::move(Reader);
    item->FIndex = Index;
    return item;
}

// The reader comes first, then the file path, then the bytes; CopyTo chooses in the same order.
// For an entry this is the size the archive declares, and for a file it is the size at the moment
// of the call.
qint64 TArchiveItem::Size() const {
    if (FReader) {
        return FReader->DeclaredSize(FIndex);
    }
    if (!FFilePath.isEmpty()) {
        return QFileInfo(FFilePath).size();
    }
    return FBytes.size();
}

bool TArchiveItem::IsLink() const {
    return FReader && FReader->IsLink(FIndex);
}

void TArchiveItem::CopyTo(QIODevice* Dest, qint64 Cap,
                          const std::function<void()>& AfterChunk) const {
    auto put = [&](const char* data, qint64 size) {
        if (Dest->write(data, size) != size) {
            throw EClientError(QStringLiteral("Не вдалося записати дані запису \"%1\": %2")
                                   .arg(FName, Dest->errorString()));
        }
        if (AfterChunk) {
            AfterChunk();
        }
    };
    if (FReader) {
        FReader->Read(FIndex, Cap, put);
        return;
    }
    // Checked before the first write, so an item known to be too large leaves nothing in Dest.
    // Entries of a reader get the cap passed on instead.
    if (Size() > Cap) {
        throw EClientError(QStringLiteral("Запис \"%1\" більший за %2 байтів").arg(FName).arg(Cap));
    }
    if (FFilePath.isEmpty()) {
        put(FBytes.constData(), FBytes.size());
        return;
    }
    QFile file(FFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EClientError(
            QStringLiteral("Не вдалося відкрити файл %1: %2").arg(FFilePath, file.errorString()));
    }
    qint64 total = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        total += chunk.size();
        // An empty chunk before the end means a failed read. The running total is tested too,
        // because the file may have grown since its size was taken.
        if (chunk.isEmpty() || total > Cap) {
            throw EClientError(QStringLiteral("Не вдалося прочитати файл %1").arg(FFilePath));
        }
        put(chunk.constData(), chunk.size());
    }
}

QByteArray TArchiveItem::ReadAll(qint64 Cap) const {
    // Bytes over the cap do not take this short way; they go on to CopyTo, which throws.
    if (!FReader && FFilePath.isEmpty() && FBytes.size() <= Cap) {
        return FBytes; // shared, not copied
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CopyTo(&buffer, Cap);
    return buffer.data();
}

void TArchiveItem::SaveToStream(QIODevice* Dest) {
    Truncate(Dest);
    CopyTo(Dest);
    Dest->seek(0);
}

// The bytes are read before the old source is let go, so a failed read leaves the item as it was.
// Reader and path must both be cleared, since they take precedence over the bytes.
void TArchiveItem::LoadFromStream(QIODevice* Source) {
    FBytes = ReadWhole(Source);
    FReader.reset();
    FFilePath.clear();
}

void TArchiveItem::SaveToFile(const QString& FileName) {
    TReplacingFile out(FileName);
    // If the copy throws, Commit is not reached.
    CopyTo(&out.File());
    out.Commit();
}

void TArchiveItem::LoadFromFile(const QString& FileName) {
    QFile file(FileName);
    // Opened here so that the error names the file; LoadFromStream then finds the device open and
    // uses it as it is.
    if (!file.open(QIODevice::ReadOnly)) {
        throw EClientError(
            QStringLiteral("Не вдалося відкрити файл %1: %2").arg(FileName, file.errorString()));
    }
    LoadFromStream(&file);
}

// ---- TZipArchive --------------------------------------------------------------------------

TZipArchive::TZipArchive() : FItems(CreateEnumerator()) {}

// GetItems gives out this same list, so a caller may still hold it; clearing lets go of the items,
// and with them the readers they share.
TZipArchive::~TZipArchive() {
    FItems->Clear();
}

namespace {

// Our own item as it is; an item of another kind, put into the live list by a caller, as a
// copy of its bytes.
TArchiveItemPtr OwnItem(const IInterfacePtr& element) {
    if (auto item = std::dynamic_pointer_cast<TArchiveItem>(element)) {
        return item;
    }
    // An element that is no archive item at all gives null, which Items() leaves out.
    auto other = std::dynamic_pointer_cast<IArchiveItem>(element);
    if (!other) {
        return nullptr;
    }
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    other->SaveToStream(&buffer);
    return TArchiveItem::FromBytes(other->GetName(), buffer.data());
}

} // namespace

QList<TArchiveItemPtr> TZipArchive::Items() {
    QList<TArchiveItemPtr> items;
    for (int32_t i = 0; i < FItems->GetCount(); ++i) {
        if (TArchiveItemPtr item = OwnItem(FItems->GetItem(i))) {
            items << item;
        }
    }
    return items;
}

// Only the names are fetched here. Each item keeps the reader and its index, and the content is
// read when the item is.
void TZipArchive::Load(const std::shared_ptr<TZipReader>& Reader) {
    const quint64 count = Reader->Count();
    for (quint64 i = 0; i < count; ++i) {
        FItems->Add(TArchiveItem::FromEntry(Reader, i, Reader->Name(i)));
    }
}

void TZipArchive::Open(const QString& FileName) {
    // The old items go first, so when opening throws, the archive is left empty and not with its
    // former content.
    FItems->Clear();
    Load(TZipReader::OpenFile(FileName));
}

void TZipArchive::OpenPrivate(const QString& FileName) {
    FItems->Clear();
    Load(TZipReader::OpenMapped(FileName));
}

void TZipArchive::OpenBytes(const QByteArray& Bytes) {
    FItems->Clear();
    Load(TZipReader::OpenBytes(Bytes));
}

void TZipArchive::SaveToFile(const QString& FileName) {
    SaveToFile(FileName, {});
}

void TZipArchive::SaveToFile(const QString& FileName,
                             const std::function<void(const QString& TempPath)>& OnTemporary) {
    // The snapshot shares ownership of the items, so they outlive a change to the list made by a
    // handler while messages run during zip_close. An empty archive writes no file.
    const QList<TArchiveItemPtr> items = Items();
    if (items.isEmpty()) {
        return;
    }
    TReplacingFile out(FileName, /*Private=*/true);
    if (OnTemporary) {
        OnTemporary(out.File().fileName());
    }
    int code = 0;
    TZipHandle zip(zip_open(QFile::encodeName(out.TempPath()).constData(), ZIP_TRUNCATE, &code));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The text belongs to the error object, so it is copied before zip_error_fini releases it.
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        FailWrite(FileName, reason);
    }
    QList<QByteArray> held; // bytes unpacked from another archive live until zip_close
    for (const TArchiveItemPtr& item : items) {
        zip_source_t* raw = nullptr;
        // libzip opens a referenced file when it writes, so that file must stay in place until
        // zip_close. Large files therefore need not be held in memory.
        if (!item->FilePath().isEmpty()) {
            raw = zip_source_file(zip.get(), QFile::encodeName(item->FilePath()).constData(), 0, 0);
        } else {
            // The list may grow and move its QByteArray objects, but their data blocks stay put,
            // so pointers already given to libzip remain valid. Holding a share also keeps a block
            // alive if its item is loaded anew meanwhile.
            held << item->ReadAll();
            raw = zip_source_buffer(zip.get(), held.last().constData(),
                                    zip_uint64_t(held.last().size()), 0);
        }
        TZipSourceHandle source(raw);
        if (!source) {
            FailWrite(FileName, QString::fromUtf8(zip_strerror(zip.get())));
        }
        // Without the overwrite flag, libzip rejects a second entry of the same name, so a
        // duplicate in the list fails the whole save.
        if (zip_file_add(zip.get(), item->GetName().toUtf8().constData(), source.get(),
                         ZIP_FL_ENC_GUESS) < 0) {
            FailWrite(FileName, QStringLiteral("запис \"%1\": %2")
                                    .arg(item->GetName(), QString::fromUtf8(zip_strerror(zip.get()))));
        }
        (void)source.release(); // the archive owns it now
    }
    // The precision of 0.02 limits the calls to steps of about 2% of the work. It must be set
    // before zip_close, where the compression and writing take place.
    zip_register_progress_callback_with_state(zip.get(), 0.02, &RunMessages, nullptr, nullptr);
    if (zip_close(zip.get()) != 0) {
        FailWrite(FileName, QString::fromUtf8(zip_strerror(zip.get())));
    }
    (void)zip.release(); // zip_close freed it
    out.Commit();
}

void TZipArchive::AddFile(const QString& FileName) {
    QFile file(FileName);
    // Tested before opening, so that a folder or a missing path gets this message and not the one
    // for a failed opening.
    if (!QFileInfo(FileName).isFile()) {
        throw EClientError(QStringLiteral("File not found: ") + FileName);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw EClientError(
            QStringLiteral("Не вдалося відкрити файл %1: %2").arg(FileName, file.errorString()));
    }
    // The content is read now, unlike with AddFileReference, so later changes to the file do not
    // reach the archive. The entry takes the bare file name without its folders.
    FItems->Add(TArchiveItem::FromBytes(QFileInfo(FileName).fileName(), file.readAll()));
}

void TZipArchive::AddStream(const QString& Name, QIODevice* Stream) {
    FItems->Add(TArchiveItem::FromBytes(Name, ReadWhole(Stream)));
}

void TZipArchive::AddBytes(const QString& Name, const QByteArray& Bytes) {
    FItems->Add(TArchiveItem::FromBytes(Name, Bytes));
}

void TZipArchive::AddFileReference(const QString& Name, const QString& Path) {
    FItems->Add(TArchiveItem::FromFileReference(Name, Path));
}

// For an item of another kind this returns a copy, so changes made to it do not reach the list;
// Find returns the listed item itself.
TArchiveItemPtr TZipArchive::FindItem(const QString& Name) {
    return OwnItem(Find(Name));
}

// The first match wins when names differ in case alone.
IArchiveItemPtr TZipArchive::Find(const QString& Name) {
    for (int32_t i = 0; i < FItems->GetCount(); ++i) {
        auto item = std::dynamic_pointer_cast<IArchiveItem>(FItems->GetItem(i));
        if (item && SameEntryName(item->GetName(), Name)) {
            return item;
        }
    }
    return nullptr;
}

// A missing item gives a null string and no error. The limit keeps an oversized entry from being
// unpacked whole into memory.
QString TZipArchive::GetText(const QString& Name) {
    const TArchiveItemPtr item = FindItem(Name);
    return item ? JoinCrLf(ArchiveTextLines(item->ReadAll(kMaxTextBytes))) : QString();
}

// This is the live list, not a copy: what a caller puts into it is saved with the rest. Callers
// share the one object, so a call here also resets the position for a loop already running over
// it.
IEnumeratorPtr TZipArchive::GetItems() {
    FItems->First();
    return FItems;
}

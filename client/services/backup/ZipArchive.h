// The client's zip archives over libzip: an ordered list of named items (names need not be
// unique; lookups take the first), filled from a zip file in one step and written to one in
// one step. Items read from a file are not unpacked when the archive is opened: each entry
// is read when asked for, and never past its declared size or the caps below, so a crafted
// archive cannot fill the memory or the disk. An archive is written to a temporary file
// beside the target and renamed over it, so the target is either the old file or the
// complete new one.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QByteArray>

#include <functional>

class TZipReader;

// The most one entry may unpack to, and the most a text entry may hold.
constexpr qint64 kMaxEntryBytes = qint64(1) << 30;
constexpr qint64 kMaxTextBytes = qint64(16) << 20;

class TArchiveItem final : public IArchiveItem {
public:
    TArchiveItem() = default;
    static std::shared_ptr<TArchiveItem> FromBytes(const QString& Name, const QByteArray& Bytes);
    // Bytes read from Path when they are needed (a private file nobody else changes).
    static std::shared_ptr<TArchiveItem> FromFileReference(const QString& Name,
                                                           const QString& Path);
    static std::shared_ptr<TArchiveItem> FromEntry(std::shared_ptr<TZipReader> Reader,
                                                   quint64 Index, const QString& Name);

    void SetName(const QString& Value) override { FName = Value; }
    QString GetName() override { return FName; }
    // Truncates Dest, writes every byte, leaves Dest at position 0.
    void SaveToStream(QIODevice* Dest) override;
    // Takes every byte of Source from its start; Source ends at position 0.
    void LoadFromStream(QIODevice* Source) override;
    void SaveToFile(const QString& FileName) override;
    void LoadFromFile(const QString& FileName) override;

    // The entry's declared size (or the held size), before anything is read.
    qint64 Size() const;
    // True for an entry stored as a symbolic link.
    bool IsLink() const;
    // Every byte; raises EClientError past Cap or when the entry is damaged.
    QByteArray ReadAll(qint64 Cap = kMaxEntryBytes) const;
    // Writes every byte to Dest from its position, chunk by chunk; raises as ReadAll.
    // AfterChunk, when given, runs after each chunk is written; what it raises ends the copy
    // (a caller stops a long copy so).
    void CopyTo(QIODevice* Dest, qint64 Cap = kMaxEntryBytes,
                const std::function<void()>& AfterChunk = {}) const;
    // The referenced file of a FromFileReference item, else empty.
    const QString& FilePath() const { return FFilePath; }

private:
    QString FName;
    QByteArray FBytes;
    QString FFilePath;
    std::shared_ptr<TZipReader> FReader;
    quint64 FIndex = 0;
};
using TArchiveItemPtr = std::shared_ptr<TArchiveItem>;

class TZipArchive final : public IZipArchive {
public:
    TZipArchive();
    ~TZipArchive() override;

    // Replaces every item by the entries of the file, in the archive's order. A file that
    // is missing or no zip archive raises EClientError and leaves no item.
    void Open(const QString& FileName) override;
    // The same for an archive held in memory.
    void OpenBytes(const QByteArray& Bytes);
    // The same for a file nothing else changes while the archive lives (a copy in the
    // program's private folder): mapped into memory, read without a system call per entry.
    void OpenPrivate(const QString& FileName);
    // Nothing at all for an empty archive (an existing file stays as it is).
    void SaveToFile(const QString& FileName) override;
    // The same, telling OnTemporary the temporary file beside FileName before any byte is
    // written to it (a caller that may be killed records it for the next start's cleaning).
    void SaveToFile(const QString& FileName,
                    const std::function<void(const QString& TempPath)>& OnTemporary);
    // Raises "File not found: " + FileName for a missing file; nothing is added then.
    void AddFile(const QString& FileName) override;
    void AddStream(const QString& Name, QIODevice* Stream) override;
    IArchiveItemPtr Find(const QString& Name) override;
    // The item's text (ArchiveText.h rules), lines joined with CR LF after each; empty when
    // there is no such item.
    QString GetText(const QString& Name) override;
    IEnumeratorPtr GetItems() override;

    void AddBytes(const QString& Name, const QByteArray& Bytes);
    // Appends an item whose bytes are read from Path only when the archive is written.
    void AddFileReference(const QString& Name, const QString& Path);
    TArchiveItemPtr FindItem(const QString& Name);
    QList<TArchiveItemPtr> Items();

private:
    void Load(const std::shared_ptr<TZipReader>& Reader);

    IEnumeratorPtr FItems;
};

// Latin letters compared without regard to case, every other character exactly.
bool SameEntryName(const QString& A, const QString& B);
// The name with its Latin letters in lower case: two names are the same entry name exactly
// when their folded forms are equal, so the folded form keys an index of entries.
QString FoldedEntryName(const QString& Name);

// An open zip file (or zip bytes in memory), read one entry at a time. Shared by the items
// of an opened archive, so the file stays open as long as any of them lives.
#pragma once

#include "client/services/backup/ZipHandles.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

class TZipReader {
public:
    // Raise EClientError with libzip's reason when the data is no readable zip archive.
    static std::shared_ptr<TZipReader> OpenFile(const QString& Path);
    static std::shared_ptr<TZipReader> OpenBytes(const QByteArray& Bytes);
    // A file nothing else changes while the reader lives (a copy in the program's private
    // folder), mapped into memory: its headers are read without a system call each.
    static std::shared_ptr<TZipReader> OpenMapped(const QString& Path);

    quint64 Count() const;
    // The stored name (UTF-8 when flagged so, else guessed by libzip).
    QString Name(quint64 Index) const;
    // The declared unpacked size; 0 when the archive does not say.
    qint64 DeclaredSize(quint64 Index) const;
    bool IsLink(quint64 Index) const;
    // Hands the unpacked bytes to Sink chunk by chunk. Raises EClientError, before the
    // first chunk, for an encrypted entry, an unknown method or a declared size above Cap,
    // and while reading when the bytes outgrow the declared size or Cap, fall short of it,
    // or fail their check sum.
    void Read(quint64 Index, qint64 Cap, const std::function<void(const char*, qint64)>& Sink) const;

private:
    TZipReader() = default;
    [[noreturn]] void Fail(quint64 Index, const QString& Reason) const;
    // Opens the archive in Data (held by this reader) or raises naming Origin.
    void OpenMemory(const void* Data, qint64 Size, const QString& Origin);

    QByteArray FBytes;              // the archive itself when opened from memory
    std::unique_ptr<QFile> FMapped; // the file when mapped
    TZipHandle FZip;                // freed first, before the memory its source reads
};

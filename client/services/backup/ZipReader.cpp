/*
 * Opens a zip archive through libzip and streams single entries out of it. OpenFile lets libzip
 * read the path itself; OpenBytes and OpenMapped first store the backing memory in the reader and
 * then share OpenMemory. Each way ends with FZip set or an EClientError, so the queries and Read
 * use the handle without testing it. Read checks an entry's header before it unpacks anything,
 * then passes chunks to the caller's Sink while counting them against the declared size.
 */
#include "client/services/backup/ZipReader.h"

#include "client/services/core/Interfaces.h"

#include <QFile>

#include <limits>

#include <sys/stat.h>

namespace {

// ZIP_CHECKCONS makes libzip compare the archive's headers with each other while opening, so an
// inconsistent archive fails here and not at some later entry.
constexpr int kOpenFlags = ZIP_RDONLY | ZIP_CHECKCONS;
constexpr qint64 kChunk = 64 * 1024;

QString OpenErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The guard frees only what the error holds, not the error itself, which lives on the stack.
    // The text belongs to the error, so it is copied into a QString before the guard runs.
    std::unique_ptr<zip_error_t, TZipErrorFini> guard(&error);
    return QString::fromUtf8(zip_error_strerror(&error));
}

[[noreturn]] void FailOpen(const QString& origin, const QString& reason) {
    // Both values go into one arg call, which fills the markers in a single pass: a path that
    // itself contains "%2" is shown as it is.
    throw EClientError(QStringLiteral("Не вдалося відкрити архів %1: %2").arg(origin, reason));
}

} // namespace

std::shared_ptr<TZipReader> TZipReader::OpenFile(const QString& Path) {
    std::shared_ptr<TZipReader> reader(new TZipReader);
    int code = 0;
    reader->FZip.reset(zip_open(QFile::encodeName(Path).constData(), kOpenFlags, &code));
    if (!reader->FZip) {
        FailOpen(Path, OpenErrorText(code));
    }
    return reader;
}

void TZipReader::OpenMemory(const void* Data, qint64 Size, const QString& Origin) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_error_t, TZipErrorFini> guard(&error);
    // The 0 tells libzip not to free Data. It makes no copy either, so the memory must stay valid
    // and unchanged until FZip is closed.
    TZipSourceHandle source(zip_source_buffer_create(Data, zip_uint64_t(Size), 0, &error));
    if (source) {
        FZip.reset(zip_open_from_source(source.get(), kOpenFlags, &error));
    }
    // Covers a failure of either call, since both report into the same error. libzip takes the
    // source over only when the open succeeds; on failure the handle still owns it and frees it as
    // the exception leaves.
    if (!FZip) {
        FailOpen(Origin, QString::fromUtf8(zip_error_strerror(&error)));
    }
    (void)source.release(); // the archive owns its source now
}

std::shared_ptr<TZipReader> TZipReader::OpenBytes(const QByteArray& Bytes) {
    std::shared_ptr<TZipReader> reader(new TZipReader);
    reader->FBytes = Bytes;
    // The pointer comes from the reader's own FBytes, not from the parameter, so it stays good
    // after the caller drops its array.
    reader->OpenMemory(reader->FBytes.constData(), reader->FBytes.size(),
                       QStringLiteral("(пам'ять)"));
    return reader;
}

std::shared_ptr<TZipReader> TZipReader::OpenMapped(const QString& Path) {
    auto file = std::make_unique<QFile>(Path);
    uchar* data = nullptr;
    // An empty file cannot be mapped, so it takes the OpenFile way below like any other file that
    // gives no mapping.
    if (file->open(QIODevice::ReadOnly) && file->size() > 0) {
        data = file->map(0, file->size());
    }
    if (data == nullptr) {
        return OpenFile(Path); // read as a file, with its own reason when it fails
    }
    std::shared_ptr<TZipReader> reader(new TZipReader);
    // The size is taken before the move, which leaves file null. Moving the pointer does not move
    // the QFile, so the mapping at data stays valid.
    const qint64 size = file->size();
    reader->FMapped = std::move(file);
    reader->OpenMemory(data, size, Path);
    return reader;
}

quint64 TZipReader::Count() const {
    const zip_int64_t count = zip_get_num_entries(FZip.get(), 0);
    return count < 0 ? 0 : quint64(count);
}

QString TZipReader::Name(quint64 Index) const {
    const char* name = zip_get_name(FZip.get(), Index, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

qint64 TZipReader::DeclaredSize(quint64 Index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(FZip.get(), Index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        return 0;
    }
    // Sizes from 2^63 up would turn negative as qint64 and slip under a caller's limit, so they
    // are reported as the largest qint64.
    return stat.size > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                    : qint64(stat.size);
}

bool TZipReader::IsLink(quint64 Index) const {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(FZip.get(), Index, 0, &system, &attributes) != 0) {
        return false;
    }
    // Entries made on Unix keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, octal
    // 120777, whose type bits 120000 mean a symbolic link. For other systems those bits need not
    // be a mode.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

void TZipReader::Fail(quint64 Index, const QString& Reason) const {
    throw EClientError(QStringLiteral("Запис \"%1\" архіву не прочитано: %2").arg(Name(Index), Reason));
}

void TZipReader::Read(quint64 Index, qint64 Cap,
                      const std::function<void(const char*, qint64)>& Sink) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(FZip.get(), Index, 0, &stat) != 0) {
        Fail(Index, QString::fromUtf8(zip_strerror(FZip.get())));
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        Fail(Index, QStringLiteral("запис зашифровано"));
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) &&
        !zip_compression_method_supported(stat.comp_method, 0)) {
        Fail(Index, QStringLiteral("невідомий спосіб стиснення %1").arg(stat.comp_method));
    }
    if (!(stat.valid & ZIP_STAT_SIZE)) {
        Fail(Index, QStringLiteral("розмір не вказано"));
    }
    // A size equal to Cap passes. From here on stat.size is at most Cap, so holding the bytes to
    // stat.size in the loop holds them to Cap too.
    if (stat.size > quint64(Cap)) {
        Fail(Index, QStringLiteral("заявлений розмір %1 байтів перевищує межу %2 байтів")
                        .arg(stat.size)
                        .arg(Cap));
    }
    TZipFileHandle file(zip_fopen_index(FZip.get(), Index, 0));
    if (!file) {
        Fail(Index, QString::fromUtf8(zip_strerror(FZip.get())));
    }
    QByteArray chunk(kChunk, Qt::Uninitialized);
    quint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), zip_uint64_t(chunk.size()));
        // libzip compares the check sum when it reaches the end of the data and reports a mismatch
        // as a failed read, so the loop has to go on until a read returns 0.
        if (n < 0) {
            Fail(Index, QString::fromUtf8(zip_file_strerror(file.get())));
        }
        if (n == 0) {
            break;
        }
        total += quint64(n);
        // Tested before Sink sees the chunk. With 100000 bytes declared and reads of 65536, the
        // second read brings the total to 131072 and raises, and Sink has received only the first
        // 65536.
        if (total > stat.size) {
            Fail(Index, QStringLiteral("дані більші за заявлений розмір"));
        }
        Sink(chunk.constData(), n);
    }
    // By now Sink has received everything that was read, so a caller must discard its partial
    // output when Read raises.
    if (total != stat.size) {
        Fail(Index, QStringLiteral("дані менші за заявлений розмір"));
    }
}

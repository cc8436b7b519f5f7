/*
 * Keeps a byte buffer in memory and moves its content to and from files, Qt devices and other
 * streams. Reading and writing share one position, which both advance. Loading from a stream or
 * device leaves that position at the end, so a caller must set it back to 0 before reading the
 * content. File failures raise EClientError, while Read and Write report only through the count
 * they return.
 */
#include "client/services/core/Stream.h"

#include "platform/FileRead.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace {

// The buffer is limited to what a 32-bit size can address.
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

QString fileError(const QString& fileName, const QString& reason) {
    return QStringLiteral("Не вдалося відкрити файл \"%1\": %2").arg(fileName, reason);
}

} // namespace

void TStream_::LoadFromFile(const QString& FileName) {
    // Through the bounded reader: a FIFO or a device in the file's place (a report file
    // chosen or named from outside) is refused at once instead of blocking or reading on.
    QByteArray data;
    const platform::ReadOutcome read =
        platform::readWholeFile(QFile::encodeName(FileName).toStdString(), kMaxSize, data);
    switch (read.fault) {
    case platform::ReadFault::None:
        break;
    case platform::ReadFault::NotRegular:
        throw EClientError(fileError(
            FileName, QStringLiteral("це не звичайний файл, а пристрій, канал або папка; "
                                     "оберіть звичайний файл")));
    case platform::ReadFault::TooLarge:
        throw EClientError(fileError(FileName, QStringLiteral("файл завеликий")));
    case platform::ReadFault::Missing:
    case platform::ReadFault::Failed:
        throw EClientError(fileError(FileName, QString::fromStdString(read.message)));
    }
    FData = std::move(data);
    // A load from a file keeps the old position where it can: position 2 stays 2, but position 10
    // with a 4-byte file becomes 4.
    FPosition = std::min<int64_t>(FPosition, FData.size());
}

void TStream_::SaveToFile(const QString& FileName) {
    // Written through a temporary file: an old file is never left half overwritten.
    QSaveFile file(FileName);
    // The checks run in order, so a short write never reaches commit() and the old file stays in
    // place.
    if (!file.open(QIODevice::WriteOnly) || file.write(FData) != FData.size() || !file.commit()) {
        throw EClientError(QStringLiteral("Не вдалося записати файл \"%1\": %2")
                               .arg(FileName, file.errorString()));
    }
}

// A null Source leaves the buffer as it was, unlike the QIODevice overload, which empties it
// first.
void TStream_::LoadFromStream(const IStreamPtr& Source, int64_t Count) {
    if (!Source) {
        return;
    }
    if (Count == -1) {
        Source->SetPosition(0);
        Count = Source->GetSize();
    }
    // Limits Count to what is left: size 100, position 30 and Count 90 give 70. A Count of 0
    // copies nothing and empties the buffer.
    Count = std::clamp<int64_t>(Count, 0, Source->GetSize() - Source->GetPosition());
    QByteArray bytes(static_cast<qsizetype>(Count), Qt::Uninitialized);
    int32_t got = Source->Read(bytes.data(), static_cast<int32_t>(Count));
    // Keeps only the bytes delivered, since the rest of the array is uninitialized.
    bytes.truncate(std::max(got, 0));
    FData = std::move(bytes);
    FPosition = FData.size();
}

void TStream_::LoadFromStream(QIODevice* Source, int64_t Count) {
    FData.clear();
    FPosition = 0;
    if (!Source) {
        return;
    }
    // Here 0 also means the whole device, unlike in the overload above.
    if (Count == -1 || Count == 0) {
        Source->seek(0);
        Count = Source->size();
    }
    Count = std::clamp<int64_t>(Count, 0, kMaxSize);
    FData = Source->read(Count);
    FPosition = FData.size();
}

int32_t TStream_::Read(void* Buffer, int32_t Count) {
    if (Count <= 0 || FPosition >= FData.size()) {
        return 0;
    }
    // With 10 bytes and position 8, a Count of 5 gives 2 bytes; the next call returns 0.
    int64_t n = std::min<int64_t>(Count, FData.size() - FPosition);
    std::copy_n(FData.constData() + FPosition, n, static_cast<char*>(Buffer));
    FPosition += n;
    return static_cast<int32_t>(n);
}

int32_t TStream_::Write(const void* Buffer, int32_t Count) {
    // All or nothing: a write that would pass the limit stores no part and returns 0. The sum is
    // 64-bit, so it cannot overflow.
    if (Count <= 0 || FPosition + Count > kMaxSize) {
        return 0;
    }
    int64_t end = FPosition + Count;
    // Grows only past the end: with 10 bytes, writing 5 at position 8 makes 13, while at position
    // 3 it overwrites in place.
    if (end > FData.size()) {
        FData.resize(static_cast<qsizetype>(end));
    }
    std::copy_n(static_cast<const char*>(Buffer), Count, FData.data() + FPosition);
    FPosition = end;
    return Count;
}

void TStream_::SetPosition(int64_t Value) {
    FPosition = std::clamp<int64_t>(Value, 0, kMaxSize);
}

QByteArray StreamBytes(const IStreamPtr& Stream) {
    if (!Stream) {
        return {};
    }
    if (auto* own = dynamic_cast<TStream_*>(Stream.get())) {
        // Leaves the position untouched, so nothing needs restoring.
        return own->Data();
    }
    int64_t keep = Stream->GetPosition();
    Stream->SetPosition(0);
    QByteArray bytes(static_cast<qsizetype>(Stream->GetSize()), Qt::Uninitialized);
    bytes.truncate(std::max(Stream->Read(bytes.data(), static_cast<int32_t>(bytes.size())), 0));
    Stream->SetPosition(keep);
    return bytes;
}

IStreamPtr StreamFromBytes(const QByteArray& Bytes) {
    auto stream = std::make_shared<TStream_>();
    // A memory stream refuses what it cannot hold; a short result must not pass for data.
    if (Bytes.size() > kMaxSize ||
        stream->Write(Bytes.constData(), static_cast<int32_t>(Bytes.size())) != Bytes.size()) {
        throw EClientError(QStringLiteral("Дані завеликі: %1 байт").arg(Bytes.size()));
    }
    // Write left the position at the end; readers need it at the start.
    stream->SetPosition(0);
    return stream;
}

// TStream_: one growable in-memory byte buffer with a current position.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QByteArray>

class TStream_ final : public IStream {
public:
    void LoadFromFile(const QString& FileName) override;
    void SaveToFile(const QString& FileName) override;
    void LoadFromStream(const IStreamPtr& Source, int64_t Count) override;
    void LoadFromStream(QIODevice* Source, int64_t Count) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t GetSize() override { return FData.size(); }
    int64_t GetPosition() override { return FPosition; }
    void SetPosition(int64_t Value) override;

    // Direct access for code that already holds the object (tests, adapters).
    const QByteArray& Data() const { return FData; }

private:
    QByteArray FData;
    int64_t FPosition = 0;
};

// Whole content of a stream, whatever its position (the position is kept).
QByteArray StreamBytes(const IStreamPtr& Stream);
// A new stream holding the bytes, position 0; raises EClientError when they do not fit.
IStreamPtr StreamFromBytes(const QByteArray& Bytes);

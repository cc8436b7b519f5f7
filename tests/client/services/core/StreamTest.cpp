#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

IStreamPtr Filled(const QByteArray& bytes) {
    return StreamFromBytes(bytes);
}

QByteArray ReadAll(const IStreamPtr& s) {
    QByteArray out(static_cast<int>(s->GetSize()), '\0');
    s->SetPosition(0);
    out.truncate(s->Read(out.data(), static_cast<int32_t>(out.size())));
    return out;
}

} // namespace

TEST(Stream, ReadWriteAndPositions) {
    auto s = CreateMemoryStream();
    EXPECT_EQ(s->GetSize(), 0);
    EXPECT_EQ(s->Write("hello", 5), 5);
    EXPECT_EQ(s->GetPosition(), 5);
    s->SetPosition(3);
    EXPECT_EQ(s->Write("LO!", 3), 3); // overwrites and grows
    EXPECT_EQ(ReadAll(s), QByteArray("helLO!"));
    char buf[10];
    s->SetPosition(4);
    EXPECT_EQ(s->Read(buf, 10), 2); // fewer bytes at the end
    EXPECT_EQ(s->Read(buf, 10), 0);
    s->SetPosition(100); // past the end: reads nothing, never raises
    EXPECT_EQ(s->Read(buf, 1), 0);
    EXPECT_EQ(s->Write("x", 0), 0);
}

TEST(Stream, LoadFromInterfaceStream) {
    auto source = Filled("0123456789");
    source->SetPosition(5);
    auto dest = CreateMemoryStream();
    dest->LoadFromStream(source, -1); // -1: whole source, even from the middle
    EXPECT_EQ(ReadAll(dest), QByteArray("0123456789"));
    EXPECT_EQ(source->GetPosition(), 10);

    source->SetPosition(2);
    dest->LoadFromStream(source, 3); // Count bytes from the source's position
    EXPECT_EQ(dest->GetPosition(), 3);
    EXPECT_EQ(ReadAll(dest), QByteArray("234"));
}

TEST(Stream, LoadFromPlatformStream) {
    QByteArray bytes("abcdef");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(4);
    auto dest = CreateMemoryStream();
    dest->LoadFromStream(&buffer, -1);
    EXPECT_EQ(ReadAll(dest), QByteArray("abcdef"));
    buffer.seek(0);
    dest->LoadFromStream(&buffer, 0); // 0 copies the whole source from its start
    EXPECT_EQ(ReadAll(dest), QByteArray("abcdef"));
    buffer.seek(1);
    dest->LoadFromStream(&buffer, 2);
    EXPECT_EQ(ReadAll(dest), QByteArray("bc"));
    EXPECT_EQ(ReadAll(CreateMemoryStreamFromStream(&buffer)), QByteArray("abcdef"));
}

TEST(Stream, FilesKeepOrClampThePosition) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    auto s = Filled("0123456789");
    s->SetPosition(7);
    s->SaveToFile(path); // whole content, position unchanged
    EXPECT_EQ(s->GetPosition(), 7);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("0123456789"));
    f.close();

    auto small = Filled("abc");
    small->SaveToFile(path);
    s->LoadFromFile(path); // position 7 lies beyond the new end
    EXPECT_EQ(s->GetSize(), 3);
    EXPECT_EQ(s->GetPosition(), 3);

    auto fresh = CreateMemoryStreamFromFile(path);
    EXPECT_EQ(fresh->GetPosition(), 0);
    EXPECT_THROW(CreateMemoryStreamFromFile(dir.filePath("missing")), EClientError);
    EXPECT_THROW(s->SaveToFile(dir.filePath("no/such/folder/x")), EClientError);
    EXPECT_EQ(s->GetSize(), 3); // a failed load or save changes nothing
}

// A FIFO (no writer) or a device in a report file's place is refused at once, with a text
// that says what it is; the stream keeps its content.
TEST(Stream, AFifoOrADeviceIsRefusedAtOnce) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto s = Filled("abc");
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
        try {
            s->LoadFromFile(path);
            ADD_FAILURE() << path.toStdString();
        } catch (const EClientError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("це не звичайний файл")))
                << e.message().toStdString();
        }
        EXPECT_EQ(ReadAll(s), QByteArray("abc"));
    }
}

// Documents: construction from a file, the not-found failure, and the stream, certificate
// and attribute objects that pages share with the document.
#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"

#include "TestRoot.h"

#include <QDir>
#include <QFile>

namespace {

// Checks documents made by CreateDocument from files that the tests write into their own folder.
// Creation reads the file once, and from then on the document works on its own stream. The getters
// hand out shared objects, so a change made through one pointer is seen by whoever asks the
// document next.
class DocumentTest : public TestRoot {
protected:
    // Returns the full path to pass to CreateDocument. WriteOnly truncates, so writing the same
    // name again replaces the content, and the bytes are flushed when the QFile is destroyed on
    // return.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
};

TEST_F(DocumentTest, MissingFileOrFolderIsNotFound) {
    QDir(root_.path()).mkdir("folder.xml");
    // The folder bears a file-like name, so a check for mere existence would wrongly accept it.
    // The empty path must fail in the same way.
    for (const QString& path : {Path("absent.xml"), Path("folder.xml"), QString()}) {
        try {
            CreateDocument(path);
            ADD_FAILURE() << "no failure for " << path.toStdString();
        } catch (const EClientError& e) {
            EXPECT_EQ(e.message(), "Файл не знайдено: " + path);
        }
    }
}

TEST_F(DocumentTest, EmptyFileWithReportName) {
    const QString path = WriteFile("26500012345678J0100108100000000110320122650.xml", {});
    IDocumentPtr document = CreateDocument(path);
    EXPECT_EQ(document->GetStatus(), dsReaded);
    // An empty file is a valid document with a stream of size 0, unlike a missing one.
    EXPECT_EQ(document->GetStream()->GetSize(), 0);
    EXPECT_EQ(document->GetSignerCertificate()->GetSize(), 0);
    EXPECT_EQ(document->GetError(), "");
    EXPECT_TRUE(document->GetName()->IsKnown());
    EXPECT_EQ(document->GetName()->GetOriginalFileName(), path);
}

TEST_F(DocumentTest, UnknownNameStillADocumentReadOnce) {
    const QString path = WriteFile("letter.txt", "content");
    IDocumentPtr document = CreateDocument(path);
    EXPECT_FALSE(document->GetName()->IsKnown());
    // The stream must be back at the start after loading, or the first reader would get nothing.
    EXPECT_EQ(document->GetStream()->GetPosition(), 0);

    // The bytes were read at construction; the file is not looked at again.
    WriteFile("letter.txt", "changed on disk");
    EXPECT_EQ(StreamBytes(document->GetStream()), QByteArray("content"));
}

TEST_F(DocumentTest, SharedObjectsKeepChanges) {
    IDocumentPtr document = CreateDocument(WriteFile("a.xml", "old"));
    IStreamPtr stream = document->GetStream();
    // A count of -1 takes the whole source, and the old content is replaced, not added to.
    stream->LoadFromStream(StreamFromBytes("new content"), -1);
    EXPECT_EQ(document->GetStream(), stream);
    EXPECT_EQ(StreamBytes(document->GetStream()), QByteArray("new content"));
    EXPECT_EQ(document->GetSignerCertificate(), document->GetSignerCertificate());

    document->SetStatus(dsError);
    document->SetError("помилка");
    EXPECT_EQ(document->GetStatus(), dsError);
    EXPECT_EQ(document->GetError(), "помилка");

    INamedValuesPtr attributes = document->GetAttributes();
    ASSERT_EQ(attributes, document->GetAttributes());
    attributes->SetValue("KVTNUM", 17);
    attributes->SetValue("Sign_Org", "ТОВ");
    // Attribute names ignore case, and a name that was not set gives a null value rather than a
    // failure.
    EXPECT_EQ(attributes->GetValue("kvtnum").toInt(), 17);
    EXPECT_EQ(attributes->GetValue("SIGN_ORG").toString(), "ТОВ");
    EXPECT_TRUE(attributes->GetValue("sign_client").isNull());
}

} // namespace

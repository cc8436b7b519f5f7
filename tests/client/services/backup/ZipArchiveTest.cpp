// The zip archive service: item order and lookups, text entries in every encoding, the
// empty archive, missing and foreign files, the replacement of an existing archive and the
// caps that keep a crafted entry from filling the memory.
#include "client/services/backup/ZipArchive.h"
#include "client/services/core/Factories.h"
#include "tests/client/services/backup/BackupTestSupport.h"
#include "tests/client/services/backup/RawZip.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture for each test, so each starts with an empty folder of its own, which
// QTemporaryDir deletes afterwards. That is why tests can compare the whole listing of the folder
// and notice a leftover temporary file.
class ZipArchiveTest : public ::testing::Test {
protected:
    QString File(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ZipArchiveTest, WrittenItemsComeBackInOrderWithTheirBytes) {
    TZipArchive archive;
    archive.AddBytes(QStringLiteral("b.txt"), "second");
    archive.AddBytes(QStringLiteral("a.txt"), "first");
    archive.AddBytes(QStringLiteral("звіт.xml"), QByteArray(200000, 'x'));
    archive.AddBytes(QStringLiteral("empty"), QByteArray());
    archive.SaveToFile(File("out.zip"));

    EXPECT_EQ(EntryNames(File("out.zip")),
              QStringList({"b.txt", "a.txt", QStringLiteral("звіт.xml"), "empty"}));
    EXPECT_EQ(EntryBytes(File("out.zip"), "a.txt"), QByteArray("first"));
    EXPECT_EQ(EntryBytes(File("out.zip"), QStringLiteral("звіт.xml")), QByteArray(200000, 'x'));
    EXPECT_EQ(FilesBelow(dir.path()), QStringList{"out.zip"}); // no temporary file left

    // An opened archive saves again, its entries unpacked from the first file.
    TZipArchive again;
    again.Open(File("out.zip"));
    again.SaveToFile(File("copy.zip"));
    EXPECT_EQ(EntryNames(File("copy.zip")), EntryNames(File("out.zip")));
    EXPECT_EQ(EntryBytes(File("copy.zip"), "b.txt"), QByteArray("second"));
}

// Saving an archive without items is no error: it neither creates the file nor touches one already
// there. A caller cannot take a save that returned as proof that the file exists.
TEST_F(ZipArchiveTest, EmptyArchiveWritesNothingAndKeepsAnExistingFile) {
    WriteBytes(File("keep.zip"), "old bytes");
    TZipArchive archive;
    archive.SaveToFile(File("keep.zip"));
    archive.SaveToFile(File("new.zip"));
    EXPECT_EQ(ReadBytes(File("keep.zip")), QByteArray("old bytes"));
    EXPECT_FALSE(QFile::exists(File("new.zip")));
}

TEST_F(ZipArchiveTest, FindIgnoresLatinCaseAndTakesTheFirstOfOneName) {
    TZipArchive archive;
    EXPECT_EQ(archive.Find("info.txt"), nullptr);
    archive.AddBytes(QStringLiteral("info.txt"), "one");
    archive.AddBytes(QStringLiteral("INFO.txt"), "two");
    archive.AddBytes(QStringLiteral("Файл"), "three");
    ASSERT_NE(archive.Find("INFO.TXT"), nullptr);
    // Both info.txt and INFO.txt match the asked name, and the one added first wins, hence "one"
    // and not "two".
    EXPECT_EQ(archive.FindItem("INFO.TXT")->ReadAll(), QByteArray("one"));
    EXPECT_EQ(archive.Find(QStringLiteral("ФАЙЛ")), nullptr); // only Latin letters fold
    EXPECT_NE(archive.Find(QStringLiteral("Файл")), nullptr);
}

// Adding a second item of the same name is accepted; the clash is raised only by SaveToFile. The
// empty listing shows that the failed save also removes what it had begun to write.
TEST_F(ZipArchiveTest, TwoItemsOfOneNameAreNotWrittenAsOneSilently) {
    TZipArchive archive;
    archive.AddBytes(QStringLiteral("same"), "one");
    archive.AddBytes(QStringLiteral("same"), "two");
    EXPECT_THROW(archive.SaveToFile(File("dup.zip")), EClientError);
    EXPECT_FALSE(QFile::exists(File("dup.zip")));
    EXPECT_EQ(FilesBelow(dir.path()), QStringList());
}

TEST_F(ZipArchiveTest, GetTextReadsEveryEncodingAndEndsEachLineWithCrLf) {
    struct Case {
        const char* what;
        // The little-endian row needs its explicit length: a QByteArray made from a bare literal
        // ends at the first zero byte, which would cut the line feed 0A 00 in half.
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"no final break", "a\r\nb", QStringLiteral("a\r\nb\r\n")},
        {"final break kept once", "a\r\n", QStringLiteral("a\r\n")},
        {"LF and CR alone", "a\nb\rc", QStringLiteral("a\r\nb\r\nc\r\n")},
        {"empty line inside", "a\r\n\r\nb", QStringLiteral("a\r\n\r\nb\r\n")},
        {"empty entry", "", QString()},
        {"Windows-1251 without a mark", "\xB3\xED\xF4\xEE", QStringLiteral("інфо\r\n")},
        {"UTF-8 mark", "\xEF\xBB\xBF\xD1\x96", QStringLiteral("і\r\n")},
        {"UTF-16 LE mark", QByteArray("\xFF\xFE\x56\x04\x0A\x00", 6), QStringLiteral("і\r\n")},
        {"UTF-16 BE mark", QByteArray("\xFE\xFF\x04\x56", 4), QStringLiteral("і\r\n")},
    };
    for (const Case& c : cases) {
        TZipArchive archive;
        archive.AddBytes(QStringLiteral("t.txt"), c.bytes);
        // The entry is stored as t.txt and asked for as T.TXT, so GetText follows the same case
        // rule as Find. A line break is added only where the last line has none: "a\r\nb" gains
        // one, while "a\r\n" stays as it is.
        EXPECT_EQ(archive.GetText("T.TXT"), c.text) << c.what;
    }
    TZipArchive archive;
    // A missing entry gives the same empty text as an empty one and raises nothing. Code that must
    // tell the two apart has to ask Find first.
    EXPECT_EQ(archive.GetText("missing.txt"), QString());
}

TEST_F(ZipArchiveTest, AddFileOfAMissingPathRaisesAndAddsNothing) {
    TZipArchive archive;
    archive.AddBytes(QStringLiteral("one"), "1");
    const QString missing = File("nowhere/x.log");
    // Caught by hand because the message is checked too, path included. FAIL() returns from the
    // test, so a call that raises nothing cannot slip through to the checks below.
    try {
        archive.AddFile(missing);
        FAIL() << "no error";
    } catch (const EClientError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File not found: ") + missing);
    }
    EXPECT_EQ(archive.GetItems()->GetCount(), 1);

    WriteBytes(File("dir/real.log"), "log");
    archive.AddFile(File("dir/real.log"));
    // The entry is named after the last part of the path, real.log, without its folder.
    EXPECT_EQ(archive.FindItem("real.log")->ReadAll(), QByteArray("log"));
}

// Open drops the items held before it, even when it then fails: "before" is gone and the count is
// 0, not 1. Code that wants to keep the old items must open into another archive object.
TEST_F(ZipArchiveTest, OpenOfAFileThatIsNoZipFailsAndLeavesNoItem) {
    WriteBytes(File("plain.txt"), "this is no zip archive at all");
    TZipArchive archive;
    archive.AddBytes(QStringLiteral("before"), "x");
    EXPECT_THROW(archive.Open(File("plain.txt")), EClientError);
    EXPECT_EQ(archive.GetItems()->GetCount(), 0);
    EXPECT_THROW(archive.Open(File("missing.zip")), EClientError);
}

TEST_F(ZipArchiveTest, APrivateCopyOpensAsTheFileDoes) {
    TZipArchive written;
    written.AddBytes(QStringLiteral("a.txt"), "first");
    written.AddBytes(QStringLiteral("big.bin"), QByteArray(300000, 'b'));
    written.SaveToFile(File("copy.zip"));
    TZipArchive opened;
    opened.OpenPrivate(File("copy.zip"));
    ASSERT_EQ(opened.GetItems()->GetCount(), 2);
    EXPECT_EQ(opened.FindItem("A.TXT")->ReadAll(), QByteArray("first"));
    EXPECT_EQ(opened.FindItem("big.bin")->ReadAll(), QByteArray(300000, 'b'));

    WriteBytes(File("plain.txt"), "this is no zip archive at all");
    WriteBytes(File("empty.zip"), "");
    // A zip reader starts from the closing record at the end of the file, which takes 22 bytes
    // when there is no archive comment. Losing the last 10 leaves that record incomplete although
    // the entries before it are whole.
    WriteBytes(File("cut.zip"), ReadBytes(File("copy.zip")).chopped(10));
    for (const char* name : {"plain.txt", "empty.zip", "cut.zip", "missing.zip"}) {
        TZipArchive archive;
        // The item added first makes the count of 0 meaningful: as with Open, a failed OpenPrivate
        // must clear what was there, and this holds for a missing file as well as for a damaged
        // one.
        archive.AddBytes(QStringLiteral("before"), "x");
        EXPECT_THROW(archive.OpenPrivate(File(name)), EClientError) << name;
        EXPECT_EQ(archive.GetItems()->GetCount(), 0) << name;
    }
}

// The two functions must agree on every pair. Were the folded name looser than the comparison, a
// lookup keyed by it would merge different entries; were it stricter, it would miss equal ones.
TEST(ZipEntryNames, TheFoldedNameKeysExactlyWhatCompareTheSame) {
    struct Case {
        QString a, b;
        bool same;
    } cases[] = {
        {"info.txt", "INFO.TXT", true},
        {"0123456789ABCDEF", "0123456789abcdef", true},
        {QStringLiteral("Файл"), QStringLiteral("ФАЙЛ"), false}, // only Latin letters fold
        {QStringLiteral("\u00C9"), QStringLiteral("\u00E9"), false}, // nor Latin-1 ones
        {"[", "{", false}, // neighbours of the letters in the table stay apart
        {"@", "`", false},
        {"a", "a ", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameEntryName(c.a, c.b), c.same) << c.a.toStdString();
        EXPECT_EQ(FoldedEntryName(c.a) == FoldedEntryName(c.b), c.same) << c.a.toStdString();
    }
}

TEST_F(ZipArchiveTest, StreamsAreTakenWholeAndGivenBackAtPositionZero) {
    QBuffer source;
    source.setData("0123456789");
    source.open(QIODevice::ReadOnly);
    source.seek(10); // at its end
    TZipArchive archive;
    // The source stands at its end, so reading from the current position would store nothing. The
    // item must hold all ten bytes, and the source is left at position 0.
    archive.AddStream(QStringLiteral("s"), &source);
    EXPECT_EQ(source.pos(), 0);

    QBuffer dest;
    dest.setData("old content that is longer");
    dest.open(QIODevice::ReadWrite);
    dest.seek(5);
    // The destination holds 26 bytes and stands at 5. Exactly ten bytes remain afterwards, so
    // saving starts at 0 and also cuts off the longer old tail.
    archive.FindItem("s")->SaveToStream(&dest);
    EXPECT_EQ(dest.data(), QByteArray("0123456789"));
    EXPECT_EQ(dest.pos(), 0);

    IArchiveItemPtr item = CreateArchiveItem();
    // A single item made by the factory follows the same rule as the archive: loading from
    // position 4 still takes all ten bytes, not "456789".
    source.seek(4);
    item->LoadFromStream(&source);
    EXPECT_EQ(source.pos(), 0);
    item->SaveToFile(File("item.bin"));
    EXPECT_EQ(ReadBytes(File("item.bin")), QByteArray("0123456789"));

    IArchiveItemPtr fromFile = CreateArchiveItem(File("item.bin"));
    EXPECT_EQ(fromFile->GetName(), QStringLiteral("item.bin"));
    EXPECT_THROW(CreateArchiveItem(File("none.bin")), EClientError);
}

TEST_F(ZipArchiveTest, AnExistingArchiveIsReplacedOnlyByACompleteOne) {
    WriteBytes(File("target.zip"), "old archive");
    TZipArchive archive;
    // A file reference to a missing path is accepted here, unlike with AddFile, and fails only
    // when the archive is saved. By then the target is already named, so the old archive has to
    // survive the failure.
    archive.AddFileReference(QStringLiteral("gone"), File("vanished.bin"));
    EXPECT_THROW(archive.SaveToFile(File("target.zip")), EClientError);
    EXPECT_EQ(ReadBytes(File("target.zip")), QByteArray("old archive"));
    EXPECT_EQ(FilesBelow(dir.path()), QStringList{"target.zip"});

    TZipArchive good;
    good.AddBytes(QStringLiteral("new"), "new bytes");
    good.SaveToFile(File("target.zip"));
    EXPECT_EQ(EntryBytes(File("target.zip"), "new"), QByteArray("new bytes"));
}

TEST_F(ZipArchiveTest, AFailedRenameIsAFailureAndLeavesTheTargetAlone) {
    // A folder under the chosen name cannot be replaced by a file: the rename fails.
    WriteBytes(File("taken.zip/inside.txt"), "kept");
    TZipArchive archive;
    archive.AddBytes(QStringLiteral("x"), "x");
    EXPECT_THROW(archive.SaveToFile(File("taken.zip")), EClientError);
    EXPECT_EQ(ReadBytes(File("taken.zip/inside.txt")), QByteArray("kept"));
    EXPECT_EQ(FilesBelow(dir.path()), QStringList{"taken.zip/inside.txt"});
    EXPECT_THROW(archive.SaveToFile(File("no/such/folder.zip")), EClientError);
}

TEST_F(ZipArchiveTest, EntriesAreReadLazilyWithinTheirDeclaredSizeAndTheCaps) {
    const QByteArray zip = RawZip({
        {"small.txt", "hello", false, -1, 0100644},
        {"huge.bin", QByteArray(1000, 'z'), true, 0xFFFFFFF0LL, 0100644},
        {"liar.bin", QByteArray(5000, 'y'), true, 10, 0100644},
        {"short.bin", QByteArray(10, 'y'), true, 4000, 0100644},
        {"link", "/etc/passwd", false, -1, kLinkMode},
    });
    TZipArchive archive;
    archive.OpenBytes(zip); // nothing is unpacked yet
    ASSERT_EQ(archive.GetItems()->GetCount(), 5);
    EXPECT_EQ(archive.GetText("small.txt"), QStringLiteral("hello\r\n"));
    // Size() repeats the declared number without unpacking, so it says nothing certain about the
    // bytes behind it. Reading fails when the real length is above the declared one, and also when
    // it is below. The broken entries do not stop small.txt from being read.
    EXPECT_EQ(archive.FindItem("huge.bin")->Size(), 0xFFFFFFF0LL);
    EXPECT_THROW(archive.FindItem("huge.bin")->ReadAll(), EClientError);
    EXPECT_THROW(archive.GetText("huge.bin"), EClientError);
    EXPECT_THROW(archive.FindItem("liar.bin")->ReadAll(), EClientError);
    EXPECT_THROW(archive.FindItem("short.bin")->ReadAll(), EClientError);
    EXPECT_TRUE(archive.FindItem("link")->IsLink());
    EXPECT_FALSE(archive.FindItem("small.txt")->IsLink());

    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // The limit of 4 is one less than the five bytes of "hello". The size is compared before
    // anything is written, so the sink receives no partial entry.
    EXPECT_THROW(archive.FindItem("small.txt")->CopyTo(&sink, 4), EClientError);
    EXPECT_EQ(sink.size(), 0); // refused before the first byte
}

} // namespace

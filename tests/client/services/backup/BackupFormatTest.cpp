// The texts of a backup archive ("info.txt", "files.txt", the entry names) and the rule
// that decides where a restore may write.
#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupChoices.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/RestorePaths.h"
#include "client/services/core/Interfaces.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// The name is the digest in upper-case hex. An ASCII path has the same bytes in both encodings, so
// only the Cyrillic path shows which one is hashed.
TEST(BackupFormat, EntryNameIsTheMd5OfTheUtf8Path) {
    EXPECT_EQ(ReportEntryName(QStringLiteral("/tmp/a.xml")),
              QStringLiteral("F865BB9CCDFEE6A542F411D4EEE7ADF1"));
    // Not of the Windows-1251 bytes (35F81CD3...), which some paths do not even have.
    EXPECT_EQ(ReportEntryName(QStringLiteral("/home/бух/звіти/J0100115.xml")),
              QStringLiteral("A5EB3E166470D50E24D0CC468814A988"));
}

// An empty comment or revision leaves out its whole line, while the files line is written even for
// 0. Each line break in a comment becomes one TAB, with CR LF counting as a single break, so the
// comment stays on one line of the text.
TEST(BackupFormat, InfoTextBytes) {
    struct Case {
        const char* what;
        QString comment;
        QString revision;
        int files;
        // The literal of the last row is split after the mark because a hex escape takes in every
        // hex digit that follows, and the "c" of "comment" is one.
        QByteArray bytes;
    } cases[] = {
        {"all three", QStringLiteral("коментар"), "7", 2,
         "comment=\xEA\xEE\xEC\xE5\xED\xF2\xE0\xF0\r\nrevision=7\r\nfiles=2\r\n"},
        {"no comment, no revision", QString(), QString(), 0, "files=0\r\n"},
        {"two lines become one with a TAB", "a\r\nb", "3", 0,
         "comment=a\tb\r\nrevision=3\r\nfiles=0\r\n"},
        {"bare LF and CR too", "a\nb\rc", QString(), 1, "comment=a\tb\tc\r\nfiles=1\r\n"},
        {"a character Windows-1251 lacks: UTF-8 with a mark", QStringLiteral("ok ✓"), "3", 0,
         "\xEF\xBB\xBF" "comment=ok \xE2\x9C\x93\r\nrevision=3\r\nfiles=0\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InfoBytes(c.comment, c.revision, c.files), c.bytes) << c.what;
    }
}

// The first two rows pass the writer's own output to the reader, so they check that a TAB turns
// back into CR LF in both encodings. A missing or unreadable number reads as 0, the revision that
// RestoreAllowed accepts below.
TEST(BackupFormat, InfoValuesRead) {
    struct Case {
        const char* what;
        QByteArray bytes;
        int revision;
        int files;
        QString comment;
    } cases[] = {
        {"written here", InfoBytes(QStringLiteral("перший\r\nдругий"), "5", 3), 5, 3,
         QStringLiteral("перший\r\nдругий")},
        {"UTF-8 form", InfoBytes(QStringLiteral("✓\r\n✓"), "5", 0), 5, 0,
         QStringLiteral("✓\r\n✓")},
        {"no revision", "files=4\r\n", 0, 4, QString()},
        {"not numbers", "revision=x\r\nfiles=\r\n", 0, 0, QString()},
        {"first line of a key counts", "files=1\r\nfiles=9\r\n", 0, 1, QString()},
        {"value with =", "comment=a=b\r\n", 0, 0, QStringLiteral("a=b")},
    };
    for (const Case& c : cases) {
        const TInfoValues v = ParseInfo(ArchiveTextLines(c.bytes));
        EXPECT_EQ(v.Revision, c.revision) << c.what;
        EXPECT_EQ(v.FilesCount, c.files) << c.what;
        EXPECT_EQ(v.Comment, c.comment) << c.what;
    }
}

TEST(BackupFormat, FilesListIsUtf8WithAMarkAndBothFormsAreRead) {
    // The second path contains "=": a line is split at its first one, so the rest stays in the
    // path.
    const TFileEntries entries = {{"A1", QStringLiteral("/дані/звіт.xml")}, {"B2", "/x/y=z.rpl"}};
    const QByteArray bytes = FilesListBytes(entries);
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF") + QStringLiteral("A1=/дані/звіт.xml\r\nB2=/x/y=z.rpl\r\n").toUtf8());
    EXPECT_EQ(ParseFilesList(ArchiveTextLines(bytes)), entries);
    // An older archive: Windows-1251 without a mark.
    EXPECT_EQ(ParseFilesList(ArchiveTextLines("A1=/\xE4\xE0\xED\xB3/\xE7\xE2\xB3\xF2.xml\r\n")),
              TFileEntries({{"A1", QStringLiteral("/дані/звіт.xml")}}));
    // Blank lines are skipped; a repeated name keeps its first path.
    EXPECT_EQ(ParseFilesList({"A=/1.xml", "", "A=/2.xml"}), TFileEntries({{"A", "/1.xml"}}));
    // Unlike a blank line, a line without "=" is an error and stops the reading.
    EXPECT_THROW(ParseFilesList({"no equals sign"}), EClientError);
}

TEST(RestorePaths, OnlyReportFilesInsideTheCatalogs) {
    // The first two catalogs are usable, one with and one without a closing slash, and both must
    // match. The other three are there to be ignored: a relative path, the root and a Windows
    // path.
    const QStringList catalogs = {"/data/out/", "/data/tavir", "relative/cat", "/", "C:\\zvit\\"};
    TRestoreRules rules; // the catalogs lie where the user's own files may
    rules.AllowedRoots = {"/data"};
    struct Case {
        QString path;
        // Allowed needs a .xml or .rpl ending, in either case, and a place directly in a catalog
        // or one folder below it. The last extension counts, so "x.xml.sh" fails. Paths with "."
        // or "//" are refused even where they would resolve to a file inside the catalog.
        bool allowed;
    } cases[] = {
        {"/data/out/J0100115.xml", true},
        {"/data/out/sub/J0100115.XML", true},
        {"/data/tavir/report.rpl", true},
        {"/data/out/a/b/deep.xml", false},      // two folders down: no backup takes it
        {"/data/out/../etc/x.xml", false},
        {"/data/out/./x.xml", false},
        {"/data/out//x.xml", false},
        {"/data/outside.xml", false},
        {"/data/outer/x.xml", false},           // a prefix of the catalog's name is not it
        {"/etc/x.xml", false},                  // "/" is no catalog
        {"relative/cat/x.xml", false},
        {"C:\\zvit\\x.xml", false},
        {"C:/zvit/x.xml", false},
        {"\\\\server\\share\\x.xml", false},
        {"/data/out/x.sh", false},
        {"/data/out/x.xml.sh", false},
        {"/data/out/noextension", false},
        {"/data/out/new\nline.xml", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // The function returns the reason for a refusal, so an empty text means that the path may
        // be written.
        EXPECT_EQ(RestorePathRefusal(c.path, TCatalogIndex(catalogs), rules).isEmpty(), c.allowed) << c.path.toStdString();
    }
}

TEST(BackupChoices, NamesCommentsAndTheRevisionGuard) {
    // Month and day are padded to two digits.
    EXPECT_EQ(ProposedBackupName(QDate(2012, 3, 5)), QStringLiteral("Backup_2012_03_05.backup"));
    struct Name {
        QString chosen;
        QString used;
    } names[] = {
        {"/b/copy", "/b/copy.backup"},
        {"/b/copy.zip", "/b/copy.zip"},
        {"/b/copy.backup", "/b/copy.backup"},
        {"/b.d/copy", "/b.d/copy.backup"}, // a dot in the folder is no extension
    };
    // The extension is added only where the file name has none; another one, such as .zip, is
    // kept.
    for (const Name& n : names) {
        EXPECT_EQ(WithBackupExtension(n.chosen), n.used) << n.chosen.toStdString();
    }
    const QString placeholder = QStringLiteral("Введіть коментар");
    EXPECT_EQ(CommentForBackup(placeholder, placeholder), QString());
    // The prompt text left in the field counts as no comment, and the comparison ignores case.
    EXPECT_EQ(CommentForBackup(QStringLiteral("ВВЕДІТЬ КОМЕНТАР"), placeholder), QString());
    EXPECT_EQ(CommentForBackup("a\nb", placeholder), QStringLiteral("a\r\nb"));
    // A break that is already CR LF must not gain a second CR.
    EXPECT_EQ(CommentForBackup("a\r\nb", placeholder), QStringLiteral("a\r\nb"));
    EXPECT_TRUE(RestoreAllowed(3, 3));
    EXPECT_TRUE(RestoreAllowed(3, 0)); // older archives always
    // An archive with a higher revision than the first argument is refused; an equal or lower one
    // passes.
    EXPECT_FALSE(RestoreAllowed(3, 4));
}

} // namespace

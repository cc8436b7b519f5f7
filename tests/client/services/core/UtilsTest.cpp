/*
 * Checks free helper functions for masks, file search, names, proxies, dates, text, files and web
 * addresses against literal expected values. Tests that need files build them in a temporary
 * folder of their own, mostly through Touch, so they share no state on disk. The proxy test edits
 * environment variables, which belong to the whole process, and the file test keeps a TestRoot
 * alive so that paths below the program root resolve into a fresh folder. Table-driven tests print
 * the failing input, because the line number alone would not tell which case broke.
 */
#include "client/services/core/CorePath.h"
#include "client/services/core/Utils.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Parent folders are made first, so a nested path such as "sub/deeper/deep.xml" needs no setup,
// and an existing file is overwritten. The ASSERT leaves only this helper: the calling test is
// marked failed but goes on. The file is closed on return, so the code under test sees the content
// on disk.
void Touch(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(Utils, MatchesMaskList) {
    // Masks are parted by a semicolon or a space, and double quotes keep a space inside one mask.
    // "?" stands for exactly one character, so "a?.txt" takes a1.txt but not ab1.txt. Letter case
    // is ignored for Cyrillic too, and an empty list matches nothing.
    struct { const char* name; const char* masks; bool match; } cases[] = {
        {"R.XML", "*.xml;*.rpl", true},
        {"report.rpl", "*.xml;*.rpl", true},
        {"report.txt", "*.xml;*.rpl", false},
        {"a1.txt", "a?.txt", true},
        {"ab1.txt", "a?.txt", false},
        {"b.txt", "[abc].txt", true},
        {"d.txt", "[abc].txt", false},
        {"my file.xml", "\"my file.xml\"", true},
        {"x.p7s", "*.xml *.p7s", true},
        {"anything", "", false},
        {"Звіт.XML", "звіт.xml", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesMaskList(QString::fromUtf8(c.name), QString::fromUtf8(c.masks)), c.match)
            << c.name << " vs " << c.masks;
    }
}

TEST(Utils, FindFilesDepthAndOrder) {
    QTemporaryDir dir;
    Touch(dir.filePath("top.xml"));
    Touch(dir.filePath("skip.txt"));
    Touch(dir.filePath("sub/inner.xml"));
    Touch(dir.filePath("sub/deeper/deep.xml"));
    QStringList one;
    // Depth counts folder levels including the start: 1 is the folder itself, 2 adds its direct
    // subfolders, and 0 sets no limit, so deep.xml on the third level appears only with 0.
    ASSERT_TRUE(FindFiles(dir.path(), &one, "*.xml", 1));
    EXPECT_EQ(one, QStringList{dir.filePath("top.xml")});
    QStringList two;
    ASSERT_TRUE(FindFiles(dir.path(), &two, "*.xml", 2));
    EXPECT_EQ(two, (QStringList{dir.filePath("sub/inner.xml"), dir.filePath("top.xml")}));
    QStringList all{"kept"};
    ASSERT_TRUE(FindFiles(dir.path(), &all, "*.xml", 0)); // the whole tree; List not cleared
    EXPECT_EQ(all, (QStringList{"kept", dir.filePath("sub/deeper/deep.xml"),
                                dir.filePath("sub/inner.xml"), dir.filePath("top.xml")}));
    // A missing folder or a null list is answered with false, not with an exception.
    EXPECT_FALSE(FindFiles(dir.filePath("missing"), &all, "*", 1));
    EXPECT_FALSE(FindFiles(dir.path(), nullptr, "*", 1));
    // Unlike FindFiles, this call replaces what the list held, so "old" must vanish. It gives
    // direct children only: sub/deeper is not listed.
    QStringList subs{"old"};
    ASSERT_TRUE(ListSubfolders(dir.path(), &subs));
    EXPECT_EQ(subs, QStringList{dir.filePath("sub")});
}

TEST(Utils, UniqueFileName) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.xml");
    EXPECT_EQ(UniqueFileName(a), a);
    Touch(a);
    Touch(dir.filePath("a(1).xml"));
    // Both a.xml and a(1).xml are taken, so the number moves on to 2.
    EXPECT_EQ(UniqueFileName(a), dir.filePath("a(2).xml"));
    // Asking for a(1).xml builds on the base "a", never a(1)(1).xml.
    EXPECT_EQ(UniqueFileName(dir.filePath("a(1).xml")), dir.filePath("a(2).xml"));
    Touch(dir.filePath("noext"));
    // With no extension to step over, the number goes at the very end of the name.
    EXPECT_EQ(UniqueFileName(dir.filePath("noext")), dir.filePath("noext(1)"));
}

TEST(Utils, ProxyLists) {
    // An http entry is picked wherever it stands in the list, so "ftp=f:21;http=web:80" gives web
    // and 80. A port that is present but not a number becomes 0, which differs from an absent
    // port.
    struct { const char* list; const char* host; int port; } cases[] = {
        {"http=proxy:3128;https=secure:443", "proxy", 3128},
        {"proxy:8080", "proxy", 8080},
        {"proxy", "proxy", -1}, // no ":": the port is not assigned
        {"proxy:abc", "proxy", 0},
        {"ftp=f:21;http=web:80", "web", 80},
    };
    for (const auto& c : cases) {
        QString host;
        // The start value -1 makes an unassigned port visible, and setting it per case keeps the
        // port of the previous case from passing as a result.
        int port = -1;
        ParseProxyList(c.list, host, port);
        EXPECT_EQ(host, QString(c.host)) << c.list;
        EXPECT_EQ(port, c.port) << c.list;
    }
    // Only the host and the port may come out of the address; the scheme, the user with password
    // and the final slash are dropped.
    qputenv("https_proxy", "http://user:pw@proxy.local:3128/");
    QString host;
    int port = 0;
    EXPECT_TRUE(GetSystemProxy(host, port));
    EXPECT_EQ(host, QString("proxy.local"));
    EXPECT_EQ(port, 3128);
    // Proxy variables inherited from the machine could answer the last check, so the lower-case
    // and upper-case http names are cleared as well.
    qunsetenv("https_proxy");
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    EXPECT_FALSE(GetSystemProxy(host, port));
}

TEST(Utils, FindDateTimeInText) {
    // Words and a comma may stand between the date and the time, and the full stop after the
    // seconds does no harm.
    const TDateTime both = FindDateTimeInText("Квитанція від 05.10.2011, прийнято о 14:03:27.");
    EXPECT_EQ(FromDateTime(both), QDateTime(QDate(2011, 10, 5), QTime(14, 3, 27)));
    const TDateTime dateOnly = FindDateTimeInText("дата 31.12.2020");
    EXPECT_EQ(FromDateTime(dateOnly), QDateTime(QDate(2020, 12, 31), QTime(0, 0)));
    // Zero means that no date was found; a date without a time, as above, counts as midnight.
    EXPECT_EQ(FindDateTimeInText("без дати"), 0);
    EXPECT_EQ(FindDateTimeInText("05.10x2011"), 0); // every dot of the pattern is literal
    // Text shaped like a date but naming no calendar day raises instead of returning 0, so a wrong
    // date is not mistaken for a missing one.
    EXPECT_THROW(FindDateTimeInText("31.02.2011"), EClientError);
}

TEST(Utils, TextRoutines) {
    // The lower-case pattern must find "Code", so matching ignores case. Group 0 is the whole
    // match; a group the pattern lacks, or no match at all, gives an empty string.
    EXPECT_EQ(RegexGroup("Code: 12345678 end", "code:\\s*(\\d+)", 1), QString("12345678"));
    EXPECT_EQ(RegexGroup("Code: 1", "code:\\s*(\\d+)", 0), QString("Code: 1"));
    EXPECT_EQ(RegexGroup("Code: 1", "code:\\s*(\\d+)", 2), QString());
    EXPECT_EQ(RegexGroup("nothing", "(\\d+)", 1), QString());
    // "^" and "$" must also match at line breaks, or the second line could not be found alone.
    EXPECT_EQ(RegexGroup("line1\nline2", "^line2$", 0), QString("line2"));

    EXPECT_EQ(LastUrlSegment("https://host/dir/setup.bin"), QString("setup.bin"));
    EXPECT_EQ(LastUrlSegment("plain"), QString("plain"));
    EXPECT_EQ(ReplaceLastNameChar("/t/report1.xml", 'S'), QString("/t/reportS.xml"));
    // The dot in the folder name must not be taken for the start of an extension, so the last
    // letter of "name" is the one replaced.
    EXPECT_EQ(ReplaceLastNameChar("/t.d/name", 'X'), QString("/t.d/namX"));

    EXPECT_EQ(StringMD5(""), QString("D41D8CD98F00B204E9800998ECF8427E"));
    // The Windows-1251 bytes are hashed: "Я" is the single byte 0xDF.
    EXPECT_EQ(StringMD5(QString::fromUtf8("Я")),
              QString::fromLatin1(QCryptographicHash::hash("\xDF", QCryptographicHash::Md5).toHex()).toUpper());
}

TEST(Utils, FilesAndFolders) {
    TestRoot root;
    QTemporaryDir dir;
    const QString file = dir.filePath("f.bin");
    Touch(file, "12345");
    EXPECT_EQ(FileSizeByName(file), 5);
    // The size -1 tells a missing file from an empty one, whose size is 0.
    EXPECT_EQ(FileSizeByName(dir.filePath("none")), -1);
    EXPECT_EQ(GetFileDate(dir.filePath("none")), 0);
    // The tolerance is one hour in a date counted in days, wide enough for a slow run or coarse
    // file times.
    EXPECT_NEAR(GetFileDate(file), ToDateTime(QDateTime::currentDateTime()), 1.0 / 24);
    EXPECT_EQ(FileMD5(file), QString("827CCB0EEA8A706C4C34A16891F84E7B"));
    EXPECT_THROW(FileMD5(dir.filePath("none")), EClientError);

    // The owner's write permission is removed first, since deletion has to work on a read-only
    // file too. The repeated call finds nothing to delete and returns false.
    QFile::setPermissions(file, QFileDevice::ReadOwner);
    EXPECT_TRUE(ForceDeleteFile(file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(ForceDeleteFile(file));

    const QString temp = ::TempDir();
    EXPECT_TRUE(temp.endsWith('/'));
    // An empty folder name with a slash added would pass the check above, so the bare root is
    // ruled out separately.
    EXPECT_NE(temp, QString("/"));
    EXPECT_TRUE(TempTimestampName().startsWith(temp));
    EXPECT_FALSE(LocalUserName().isEmpty());
    EXPECT_EQ(PresentationPath(), root.path("data/presentation.exe"));
    // The fresh root holds no presentation file, so nothing can be started and the answer is
    // false.
    EXPECT_FALSE(RunPresentation());
}

// The bytes land whole, over an older file too; a file that cannot be written (here its
// folder is missing) raises a text that names the file and says what to check, and leaves
// nothing behind.
TEST(Utils, SaveBytesToFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("out.bin");
    // The old content has 14 bytes and the new one 3, so a file that was not cut would show a
    // leftover tail.
    Touch(file, "old and longer");
    SaveBytesToFile(file, "new");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new"));

    const QString missing = dir.filePath("none/out.bin");
    try {
        SaveBytesToFile(missing, "x");
        ADD_FAILURE() << "no error for a file in a missing folder";
    } catch (const EClientError& e) {
        const QString text = e.message();
        EXPECT_TRUE(text.contains(missing)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Перевірте"))) << text.toStdString();
    }
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(Utils, SetReportSoftware) {
    const QByteArray doc =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<DECLAR><DECLARHEAD><TIN>1</TIN><SOFTWARE>Інша</SOFTWARE></DECLARHEAD></DECLAR>\n";
    // The literal above is UTF-8, but its declaration says windows-1251, so the bytes must be
    // converted to agree with it before parsing.
    QStringEncoder toCp("windows-1251");
    QByteArray cp = toCp(QString::fromUtf8(doc));
    QBuffer buffer;
    buffer.setData(cp);
    buffer.open(QIODevice::ReadWrite);
    EXPECT_TRUE(SetReportSoftware(buffer, QString::fromUtf8("Тарнея")));
    // The buffer is left at its start, so a caller can read the document straight away.
    EXPECT_EQ(buffer.pos(), 0);
    QString text = QStringDecoder("windows-1251")(buffer.data());
    // The name is added after the one already there, parted by a space; the declared encoding must
    // survive the rewrite as well.
    EXPECT_TRUE(text.contains(QString::fromUtf8("<SOFTWARE>Інша Тарнея</SOFTWARE>"))) << qPrintable(text);
    EXPECT_TRUE(buffer.data().contains("windows-1251"));
    EXPECT_FALSE(SetReportSoftware(buffer, QString::fromUtf8("Тарнея"))); // already there

    QBuffer empty;
    // An empty element takes the name alone, with no leading space.
    empty.setData("<DECLAR><DECLARHEAD><SOFTWARE/></DECLARHEAD></DECLAR>");
    empty.open(QIODevice::ReadWrite);
    EXPECT_TRUE(SetReportSoftware(empty, "X"));
    EXPECT_TRUE(empty.data().contains("<SOFTWARE>X</SOFTWARE>"));

    QBuffer bad;
    bad.setData("<DECLAR><unclosed>");
    bad.open(QIODevice::ReadWrite);
    EXPECT_THROW(SetReportSoftware(bad, "X"), EClientError);
    EXPECT_EQ(bad.data(), QByteArray("<DECLAR><unclosed>")); // nothing lost
}

// Addresses from settings and from downloaded update descriptions open only when they are
// web addresses: a description that names a file, a script or another program's scheme
// must not reach the desktop's opener.
TEST(Utils, OnlyWebAddressesAreOpened) {
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"http://update.example/info.html", true},
        {"https://update.example/", true},
        {"HTTPS://Update.Example/a?b=c#d", true},
        {"  https://update.example/padded  ", true},
        {"file:///etc/passwd", false},
        {"/home/user/setup.sh", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.example", false},
        {"ftp://update.example/setup.bin", false},
        {"smb://server/share/setup.exe", false},
        {"https://", false},
        {"https:///no-host", false},
        {"update.example/info.html", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWebAddress(QString::fromUtf8(c.address)), c.web) << c.address;
    }
    // ShellOpen is tried with refused addresses only: an accepted one would start the desktop's
    // browser during the test run.
    EXPECT_FALSE(ShellOpen(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(ShellOpen(QStringLiteral("smb://server/share/setup.exe")));
}

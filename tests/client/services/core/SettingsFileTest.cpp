// settings.ini: reading and writing through IConfiguration and the INI routines, the
// round trip of values the classic reader would change, old Windows-1251 files, and a
// file that cannot be written.
#include "client/services/core/Factories.h"
#include "client/services/core/SettingsFile.h"
#include "tests/client/ClientTestRoot.h"

#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void WriteAll(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

TEST(Settings, KeyNeverWrittenIsEmptyAndAWriteIsReadBack) {
    TClientTestRoot root;
    IConfigurationPtr config = GetConfiguration();
    EXPECT_EQ(config->ReadSetting(QStringLiteral("mlt_folder")), QString());
    EXPECT_FALSE(QFileInfo::exists(DataDir() + QStringLiteral("settings.ini")));
    config->WriteSetting(QStringLiteral("mlt_folder"), QStringLiteral("/home/бух/МЛТ"));
    config->WriteSetting(QStringLiteral("profile_current"), QStringLiteral("3"));
    config->WriteSetting(QStringLiteral("mlt_folder"), QStringLiteral("/srv/мелтіра"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("MLT_FOLDER")), QStringLiteral("/srv/мелтіра"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("profile_current")), QStringLiteral("3"));
    EXPECT_EQ(ReadAll(DataDir() + QStringLiteral("settings.ini")),
              QByteArray("[main]\r\nmlt_folder=/srv/мелтіра\r\nprofile_current=3\r\n"));
}

TEST(Settings, ValuesComeBackExactly) {
    TClientTestRoot root;
    IConfigurationPtr config = GetConfiguration();
    const QString longValue = QString(5000, QLatin1Char('x')) + QStringLiteral("кінець");
    const QString values[] = {
        longValue,                            // never cut at 2047 characters
        QStringLiteral("  blanks around  "),  // would be trimmed
        QStringLiteral("\"quoted\""),         // would lose its quotes
        QStringLiteral("\""),                 // a single quote stays
        QStringLiteral("a=b,c=d"),            // report-code form values
        QStringLiteral("[not a section]"),
        QString(),
    };
    int n = 0;
    for (const QString& value : values) {
        const QString key = QStringLiteral("key%1").arg(n++);
        config->WriteSetting(key, value);
        EXPECT_EQ(config->ReadSetting(key), value) << key.toStdString();
    }
}

TEST(Settings, LineBreaksCannotSplitAValueIntoKeys) {
    TClientTestRoot root;
    IConfigurationPtr config = GetConfiguration();
    config->WriteSetting(QStringLiteral("a"), QStringLiteral("one\r\ndatabase=/tmp/evil"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("database")), QString());
    EXPECT_EQ(config->ReadSetting(QStringLiteral("a")), QStringLiteral("one database=/tmp/evil"));
}

TEST(Settings, OtherSectionsAndCommentsAreKept) {
    TClientTestRoot root;
    const QString file = DataDir() + QStringLiteral("settings.ini");
    WriteAll(file, "; comment\n[other]\nkey=other\n\n[Main]\nkey=old\n\n[last]\nx=1\n");
    WriteIniValue(file, QStringLiteral("main"), QStringLiteral("new"), QStringLiteral("v"));
    WriteIniValue(file, QStringLiteral("main"), QStringLiteral("KEY"), QStringLiteral("new"));
    EXPECT_EQ(ReadIniValue(file, QStringLiteral("other"), QStringLiteral("key")),
              QStringLiteral("other"));
    EXPECT_EQ(ReadIniValue(file, QStringLiteral("main"), QStringLiteral("key")),
              QStringLiteral("new"));
    EXPECT_EQ(ReadIniValue(file, QStringLiteral("main"), QStringLiteral("new")),
              QStringLiteral("v"));
    EXPECT_EQ(ReadIniValue(file, QStringLiteral("last"), QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_TRUE(ReadAll(file).startsWith("; comment\r\n[other]\r\nkey=other\r\n"));
}

// An older Windows-1251 file is read, and a write changes only its own line: the other
// lines stay byte for byte, in their encoding.
TEST(Settings, OlderWindows1251LinesAreReadAndKeptAsTheyWere) {
    TClientTestRoot root;
    const QString file = DataDir() + QStringLiteral("settings.ini");
    const QByteArray ansi = QByteArray::fromStdString(
        platform::utf8ToCp1251("[main]\r\nmlt_folder=C:\\Звіти\\МЛТ\r\n"));
    WriteAll(file, ansi);
    IConfigurationPtr config = GetConfiguration();
    EXPECT_EQ(config->ReadSetting(QStringLiteral("mlt_folder")), QStringLiteral("C:\\Звіти\\МЛТ"));
    config->WriteSetting(QStringLiteral("profile_current"), QStringLiteral("Профіль"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("mlt_folder")), QStringLiteral("C:\\Звіти\\МЛТ"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("profile_current")), QStringLiteral("Профіль"));
    EXPECT_EQ(ReadAll(file), ansi + QStringLiteral("profile_current=Профіль\r\n").toUtf8());
}

// One stray byte makes its own line Windows-1251; every other value, UTF-8 with Cyrillic
// letters, is read exactly and written back unchanged.
TEST(Settings, OneBadByteGarblesNoOtherValue) {
    TClientTestRoot root;
    const QString file = DataDir() + QStringLiteral("settings.ini");
    const QByteArray before = QByteArray("[main]\r\nmlt_folder=/home/бух/Звіти\r\n") +
                              "damaged=abc\xff\r\nprofile_name=ТОВ «Ліра»\r\n";
    WriteAll(file, before);
    IConfigurationPtr config = GetConfiguration();
    EXPECT_EQ(config->ReadSetting(QStringLiteral("mlt_folder")), QStringLiteral("/home/бух/Звіти"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("profile_name")), QStringLiteral("ТОВ «Ліра»"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("damaged")), QStringLiteral("abcя"));
    config->WriteSetting(QStringLiteral("profile_current"), QStringLiteral("2"));
    EXPECT_EQ(ReadAll(file), before + "profile_current=2\r\n");
    EXPECT_EQ(config->ReadSetting(QStringLiteral("mlt_folder")), QStringLiteral("/home/бух/Звіти"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("profile_name")), QStringLiteral("ТОВ «Ліра»"));
}

// A folder the user may not write to: the write raises, the value read before stays.
// Empty when that holds, else what went wrong.
std::string UnwritableFolderFailure() {
    TClientTestRoot root;
    IConfigurationPtr config = GetConfiguration();
    config->WriteSetting(QStringLiteral("a"), QStringLiteral("1"));
    const QByteArray data = DataDir().toLocal8Bit();
    ::chmod(data.constData(), 0500);
    std::string failure;
    try {
        config->WriteSetting(QStringLiteral("a"), QStringLiteral("2"));
        failure = "the write did not fail; ";
    } catch (const EClientError& e) {
        if (!e.message().startsWith(QStringLiteral("Unable to write to "))) {
            failure = "the write failed with \"" + e.message().toStdString() + "\"; ";
        }
    }
    if (config->ReadSetting(QStringLiteral("a")) != QStringLiteral("1")) {
        failure += "the value read is not the one written before";
    }
    ::chmod(data.constData(), 0700);
    return failure;
}

TEST(Settings, AWriteThatCannotBeDoneRaisesAndReadsNeverDo) {
    if (::geteuid() != 0) {
        EXPECT_EQ(UnwritableFolderFailure(), "");
        return;
    }
    // A folder's mode does not stop root: the same runs in a child as an unprivileged user,
    // with a runtime folder and a client root of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        char runtime[] = "/tmp/settings-test-runtime-XXXXXX";
        if (!::mkdtemp(runtime)) {
            ::_exit(4);
        }
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        const std::string failure = UnwritableFolderFailure();
        QDir(QString::fromLocal8Bit(runtime)).removeRecursively();
        if (!failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
        }
        ::_exit(failure.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the check failed as an unprivileged user (its text above); "
                                         "3: no switch to that user; 4: no runtime folder";
}

TEST(Settings, AFolderInsteadOfTheFileRaisesOnWrite) {
    TClientTestRoot root;
    QDir().mkpath(DataDir() + QStringLiteral("settings.ini"));
    IConfigurationPtr config = GetConfiguration();
    EXPECT_EQ(config->ReadSetting(QStringLiteral("a")), QString());
    EXPECT_THROW(config->WriteSetting(QStringLiteral("a"), QStringLiteral("1")), EClientError);
}

// A FIFO or a device in the file's place is refused at once: a read finds no key, a write
// raises, and neither waits or reads without end.
TEST(Settings, AFifoOrADeviceIsRefusedAtOnce) {
    TClientTestRoot root;
    const QString file = DataDir() + QStringLiteral("settings.ini");
    for (const char* kind : {"fifo", "device"}) {
        SCOPED_TRACE(kind);
        QFile::remove(file);
        if (QByteArray(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file));
        }
        EXPECT_EQ(ReadIniValue(file, QStringLiteral("main"), QStringLiteral("key")), QString());
        EXPECT_THROW(WriteIniValue(file, QStringLiteral("main"), QStringLiteral("key"),
                                   QStringLiteral("v")),
                     EClientError);
    }
}

TEST(Settings, OddFilesReadAsMissingKeysNeverAsErrors) {
    TClientTestRoot root;
    const QString file = DataDir() + QStringLiteral("settings.ini");
    const struct {
        QByteArray content;
        const char* expected;
    } cases[] = {
        {QByteArray(), ""},
        {QByteArray("key=value\r\n"), ""},                      // no section
        {QByteArray("[main\r\nkey=value\r\n"), ""},             // unclosed header
        {QByteArray("[main]\r\n=value\r\nkey\r\n"), ""},        // no key, no "="
        {QByteArray("[main]\r\n;key=value\r\n"), ""},           // commented out
        {QByteArray("\xEF\xBB\xBF[main]\r\nkey=bom\r\n"), "bom"}, // byte-order mark
        {QByteArray("[main]\rkey=cr\r"), "cr"},                   // old line ends
        {QByteArray("[main]\nkey = spaced \n"), "spaced"},
        {QByteArray("[main]\nkey=a=b\n"), "a=b"},
        {QByteArray("[main]\nkey=first\nkey=second\n"), "first"},
        {QByteArray("\xff\xfe\x00garbage\x00[main]"), ""},
    };
    for (const auto& c : cases) {
        WriteAll(file, c.content);
        EXPECT_EQ(ReadIniValue(file, QStringLiteral("main"), QStringLiteral("key")),
                  QString::fromUtf8(c.expected))
            << c.content.toStdString();
    }
}

// The files kept beside settings.ini under a broken name, with their contents.
QList<QByteArray> BrokenCopies() {
    QList<QByteArray> out;
    for (const QString& name : QDir(DataDir()).entryList({QStringLiteral("settings.ini.*.broken")})) {
        out << ReadAll(DataDir() + name);
    }
    return out;
}

// A settings file that is no text is kept aside byte for byte and a fresh file started;
// the garbage never comes back re-encoded among the keys.
TEST(Settings, FileThatIsNoTextIsMovedAsideOnReadAndOnWrite) {
    const QByteArray garbage("\x00\x01PK\x03\x04\xD0\x9F[main]\r\nkey=v\x00\xFF", 19);
    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "read first" : "write first");
        TClientTestRoot root;
        const QString file = DataDir() + QStringLiteral("settings.ini");
        WriteAll(file, garbage);
        IConfigurationPtr config = GetConfiguration();
        if (readFirst) {
            EXPECT_EQ(config->ReadSetting(QStringLiteral("key")), QString());
            EXPECT_EQ(ReadAll(file), QByteArray()); // a fresh, empty file
        }
        config->WriteSetting(QStringLiteral("profile_current"), QStringLiteral("2"));
        EXPECT_EQ(ReadAll(file), QByteArray("[main]\r\nprofile_current=2\r\n"));
        EXPECT_EQ(BrokenCopies(), QList<QByteArray>{garbage});
        EXPECT_EQ(config->ReadSetting(QStringLiteral("profile_current")), QStringLiteral("2"));
        EXPECT_EQ(BrokenCopies().size(), 1); // a good file stays where it is
    }
}

TEST(Settings, TextFilesAreNeverMovedAside) {
    TClientTestRoot root;
    const QString file = DataDir() + QStringLiteral("settings.ini");
    for (const QByteArray& content :
         {QByteArray("stray line\r\n[main]\r\nkey=v\r\n"), QByteArray("\tkey=v\f\r\n"),
          QByteArray("[main]\nkey=\xCA\xE8\xBF\xE2\n"), QByteArray()}) {
        WriteAll(file, content);
        ReadIniValue(file, QStringLiteral("main"), QStringLiteral("key"));
        EXPECT_EQ(ReadAll(file), content);
    }
    EXPECT_TRUE(BrokenCopies().isEmpty());
}

} // namespace

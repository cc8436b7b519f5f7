// settings.ini: reading and writing through IConfiguration and the INI routines, the
// round trip of values the classic reader would change, old Windows-1251 files, and a
// file that cannot be written.
#include "client/services/core/Factories.h"
#include "client/services/core/SettingsFile.h"
#include "tests/client/ClientTestRoot.h"

#include "platform/Cp1251.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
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

TEST(Settings, OlderWindows1251FileIsReadAndRewrittenInUtf8) {
    TClientTestRoot root;
    const QString file = DataDir() + QStringLiteral("settings.ini");
    const std::string ansi = platform::utf8ToCp1251("[main]\r\nmlt_folder=C:\\Звіти\\МЛТ\r\n");
    WriteAll(file, QByteArray::fromStdString(ansi));
    IConfigurationPtr config = GetConfiguration();
    EXPECT_EQ(config->ReadSetting(QStringLiteral("mlt_folder")), QStringLiteral("C:\\Звіти\\МЛТ"));
    config->WriteSetting(QStringLiteral("profile_current"), QStringLiteral("1"));
    EXPECT_EQ(config->ReadSetting(QStringLiteral("mlt_folder")), QStringLiteral("C:\\Звіти\\МЛТ"));
    EXPECT_TRUE(ReadAll(file).contains(QStringLiteral("Звіти").toUtf8()));
}

TEST(Settings, AWriteThatCannotBeDoneRaisesAndReadsNeverDo) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "a read-only folder does not stop root";
    }
    TClientTestRoot root;
    IConfigurationPtr config = GetConfiguration();
    config->WriteSetting(QStringLiteral("a"), QStringLiteral("1"));
    const QByteArray data = DataDir().toLocal8Bit();
    ::chmod(data.constData(), 0500);
    try {
        config->WriteSetting(QStringLiteral("a"), QStringLiteral("2"));
        ADD_FAILURE() << "the write must fail";
    } catch (const EClientError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to write to ")));
    }
    EXPECT_EQ(config->ReadSetting(QStringLiteral("a")), QStringLiteral("1"));
    ::chmod(data.constData(), 0700);
}

TEST(Settings, AFolderInsteadOfTheFileRaisesOnWrite) {
    TClientTestRoot root;
    QDir().mkpath(DataDir() + QStringLiteral("settings.ini"));
    IConfigurationPtr config = GetConfiguration();
    EXPECT_EQ(config->ReadSetting(QStringLiteral("a")), QString());
    EXPECT_THROW(config->WriteSetting(QStringLiteral("a"), QStringLiteral("1")), EClientError);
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

} // namespace

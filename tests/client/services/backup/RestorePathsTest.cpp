// The places a restore may write a report file to: below the user's home folder or a
// removable-media root, in a catalog of the restored profiles; never in the program's
// folders, in a hidden folder or through a link, however the catalog is spelled.
#include "client/services/backup/RestorePaths.h"
#include "client/services/core/CorePath.h"
#include "tests/client/services/backup/BackupTestSupport.h"

#include "platform/DynamicLibrary.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The refusal a plan gives: the text first, then the file system.
QString Refusal(const QString& path, const QString& catalog, const TRestoreRules& rules) {
    QString refusal = RestorePathRefusal(path, TCatalogIndex({catalog}), rules);
    if (refusal.isEmpty()) {
        refusal = TRestoreTargetCheck(rules).Refusal(path);
    }
    return refusal;
}

TEST(RestorePaths, OnlyTheUsersOwnPlacesTakeRestoredFiles) {
    QTemporaryDir dir;
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString home = base + "/home";
    const QString program = home + "/prog"; // a program unpacked into the home folder
    const QString installed = base + "/opt/tarneya";
    const QString elsewhere = base + "/elsewhere";
    for (const QString& folder : {home + "/out/sub", home + "/.hidden/out", program + "/config",
                                  base + "/media/u/STICK/out", installed + "/config", elsewhere,
                                  home + "/out/folder.xml"}) {
        QDir().mkpath(folder);
    }
    WriteBytes(elsewhere + "/target.xml", "theirs");
    QFile::link(installed, home + "/linked");
    QFile::link(elsewhere, home + "/out/linksub");
    QFile::link(elsewhere + "/target.xml", home + "/out/linkfile.xml");
    QFile::link(home, base + "/homelink");

    TRestoreRules rules;
    rules.AllowedRoots = {home, base + "/homelink", base + "/media/u"};
    rules.ProgramFolders = {program, installed};

    struct Case {
        const char* what;
        QString catalog;
        QString path;
        const char* refusal; // a part of the refusal; empty: the file may be written
    } cases[] = {
        {"a catalog of the home folder", home + "/out", home + "/out/a.xml", ""},
        {"a catalog spelled with a final slash", home + "/out/", home + "/out/a.XML", ""},
        {"one subfolder down", home + "/out", home + "/out/sub/a.rpl", ""},
        {"a subfolder still to be made", home + "/out", home + "/out/new/a.xml", ""},
        {"a catalog on removable media", base + "/media/u/STICK/out",
         base + "/media/u/STICK/out/a.xml", ""},
        {"the program's folder in the home folder", program + "/config",
         program + "/config/params.xml", "теці програми"},
        {"the program's folder elsewhere", installed + "/config", installed + "/config/params.xml",
         "не всередині домашньої теки"},
        {"an unrelated folder", elsewhere, elsewhere + "/target.xml", "не всередині домашньої теки"},
        {"the home folder itself", home, home + "/a.xml", "не всередині домашньої теки"},
        {"the media root itself", base + "/media/u", base + "/media/u/a.xml",
         "не всередині домашньої теки"},
        {"a hidden folder", home + "/.hidden/out", home + "/.hidden/out/a.xml", "прихован"},
        {"a hidden subfolder", home + "/out", home + "/out/.git/a.xml", "прихован"},
        {"a hidden file", home + "/out", home + "/out/.a.xml", "прихован"},
        {"a catalog through a link", home + "/linked/config", home + "/linked/config/params.xml",
         "посилання"},
        {"a subfolder that is a link", home + "/out", home + "/out/linksub/target.xml", "посилання"},
        {"a file that is a link", home + "/out", home + "/out/linkfile.xml", "посилання"},
        {"a folder in place of the file", home + "/out", home + "/out/folder.xml", "тека"},
        {"the program's folder through a linked home", base + "/homelink/prog/config",
         base + "/homelink/prog/config/params.xml", "теці програми"},
    };
    for (const Case& c : cases) {
        const QString refusal = Refusal(c.path, c.catalog, rules);
        if (*c.refusal == 0) {
            EXPECT_EQ(refusal, QString()) << c.what;
        } else {
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal)))
                << c.what << ": " << refusal.toStdString();
        }
    }
    EXPECT_EQ(ReadBytes(elsewhere + "/target.xml"), QByteArray("theirs"));
}

// A stick formatted for another system folds the case of names: every spelling of a name
// below Mount finds the one folder, whose name on disk is in lower case here. Other
// folders keep the case-sensitive names of the test's own file system.
TRestoreRules WithFoldingStick(TRestoreRules rules, const QString& mount) {
    const QByteArray prefix = QFile::encodeName(mount) + '/';
    rules.Stat = [prefix](const QByteArray& path, struct stat* st, bool follow) {
        const QByteArray real =
            path.startsWith(prefix) ? prefix + path.mid(prefix.size()).toLower() : path;
        return SystemStat(real, st, follow);
    };
    return rules;
}

// The program's folders are told by what they are (device and inode of a folder and of
// each folder above it), so no spelling reaches into them (another case on a stick that
// folds it, a link in the spelling of the rules) and no likeness of spelling keeps a
// file out of a folder that is not theirs.
TEST(RestorePaths, TheProgramsFoldersAreKnownByIdentityNotBySpelling) {
    QTemporaryDir dir;
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString home = base + "/home";
    const QString stick = base + "/media/u/STICK";
    for (const QString& folder : {stick + "/tarneya/config", stick + "/tarneya2/config",
                                  home + "/prog/config", home + "/PROG/config",
                                  home + "/prog2/config"}) {
        QDir().mkpath(folder);
    }
    QFile::link(home, base + "/alias");
    TRestoreRules rules;
    rules.AllowedRoots = {home, base + "/media/u"};
    // The program on the stick, one in the home folder, and one named through a link.
    rules.ProgramFolders = {stick + "/tarneya", home + "/prog", base + "/alias/prog2"};
    rules = WithFoldingStick(rules, stick);

    struct Case {
        const char* what;
        QString path;
        bool refused;
    } cases[] = {
        {"the program's folder on the stick as named", stick + "/tarneya/config/params.xml", true},
        {"the same in capitals", stick + "/TARNEYA/CONFIG/params.xml", true},
        {"the same in mixed case", stick + "/Tarneya/config/params.xml", true},
        {"another folder on the stick of a like name", stick + "/tarneya2/config/a.xml", false},
        {"that folder in capitals", stick + "/TARNEYA2/CONFIG/a.xml", false},
        {"the program's folder in the home folder", home + "/prog/config/params.xml", true},
        {"a folder of the home named like it in capitals", home + "/PROG/config/a.xml", false},
        {"a program folder the rules name through a link", home + "/prog2/config/params.xml", true},
        {"a folder the restore makes in the program's folder", stick + "/TARNEYA/NEW/a.xml", true},
    };
    for (const Case& c : cases) {
        const QString refusal = Refusal(c.path, QFileInfo(c.path).path(), rules);
        EXPECT_EQ(refusal.contains(QStringLiteral("теці програми")), c.refused)
            << c.what << ": " << refusal.toStdString();
        if (!c.refused) {
            EXPECT_EQ(refusal, QString()) << c.what;
        }
    }

    // A program folder above the allowed root holds everything below it.
    rules.ProgramFolders = {base};
    EXPECT_TRUE(Refusal(home + "/out/a.xml", home + "/out", rules).contains(QStringLiteral("теці програми")));
}

TEST(RestorePaths, RulesOfThisUserAndProgram) {
    TBackupRoot root;
    const TRestoreRules rules = TRestoreRules::Current();
    EXPECT_TRUE(rules.AllowedRoots.contains(QDir::cleanPath(root.Home())));
    EXPECT_TRUE(rules.AllowedRoots.contains("/media/" + LocalUserName()));
    EXPECT_TRUE(rules.AllowedRoots.contains("/run/media/" + LocalUserName()));
    EXPECT_TRUE(rules.ProgramFolders.contains(QDir::cleanPath(RootDir())));
    EXPECT_TRUE(rules.ProgramFolders.contains(
        QFileInfo(QString::fromStdString(platform::executablePath())).absolutePath()));
    EXPECT_FALSE(rules.AllowedRoots.contains("/"));
}

TEST(RestorePaths, ControlCharactersAreShownAsQuestionMarks) {
    EXPECT_EQ(ShownPath(QStringLiteral("/home/u/a\r\nb\x1b[2J.xml")), QStringLiteral("/home/u/a??b?[2J.xml"));
    TRestoreRules rules;
    rules.AllowedRoots = {"/home/u"};
    const QString refusal = RestorePathRefusal(QStringLiteral("/home/u/out/\x1b[31m.xml"), TCatalogIndex({"/home/u/out"}), rules);
    EXPECT_TRUE(refusal.contains("керувальні")) << refusal.toStdString();
    EXPECT_FALSE(refusal.contains(QChar(0x1b)));
}

} // namespace

// The program's private folder for temporary files (data/tmp/) and what a start removes:
// only leftovers that are clearly the program's own and clearly stale.
#include "client/services/core/CorePath.h"
#include "client/services/core/PrivateTemp.h"
#include "tests/client/ClientTestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes missing parent folders first, so a test can plant a file in a folder that does not exist
// yet. A failed ASSERT leaves only this helper; the calling test goes on.
void Write(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Sets the last change of Path (a link itself, not what it names) to Age seconds before Now.
void Age(const QString& path, const QDateTime& now, qint64 age) {
    // Sets access and change times alike, in whole seconds: an age of 3600 gives exactly one hour
    // before now.
    const timespec when{time_t(now.toSecsSinceEpoch() - age), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                          AT_SYMLINK_NOFOLLOW),
              0)
        << path.toStdString();
}

// Uses lstat, so a link reports on itself and not on its target. The mask keeps the permission
// bits with setuid, setgid and sticky. For a missing path the zeroed struct gives 0, which cannot
// pass as 0700.
mode_t Mode(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(PrivateTemp, TheFolderIsTheUsersAlone) {
    TClientTestRoot root;
    const QString dir = DataDir() + "tmp";
    EXPECT_EQ(PrivateTempDir(), dir + "/");
    EXPECT_EQ(Mode(dir), mode_t(0700));

    ::chmod(QFile::encodeName(dir).constData(), 0755); // opened by hand: closed again
    // Called only for its effect on the mode: a folder that already exists must be tightened too,
    // not just a new one.
    PrivateTempDir();
    EXPECT_EQ(Mode(dir), mode_t(0700));

    // Something else under the name: refused, and what a link names is not touched.
    QTemporaryDir elsewhere;
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link", [&] { QFile::link(elsewhere.path(), dir); }},
        {"a file", [&] { Write(dir); }},
    };
    for (const auto& c : cases) {
        // Frees the name for the next plant: the first call clears away a real folder, the second
        // a file or a link.
        QDir(dir).removeRecursively();
        QFile::remove(dir);
        c.plant();
        EXPECT_THROW(PrivateTempDir(), EClientError) << c.what;
        // A working folder lives below the private folder, so its constructor must pass on the
        // same refusal and not fall back to another place.
        EXPECT_THROW(TPrivateWorkFolder(QStringLiteral("backup")), EClientError) << c.what;
    }
    EXPECT_EQ(Mode(elsewhere.path()), mode_t(0700)); // QTemporaryDir's own, unchanged
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

TEST(PrivateTemp, AWorkingFolderGoesWithItsObject) {
    TClientTestRoot root;
    QString path;
    {
        // The inner scope ends the object's life before the checks below. The file written into
        // the folder means that removal has to cope with contents, and the lock lies beside the
        // folder, not in it, so it has to be removed separately.
        TPrivateWorkFolder work(QStringLiteral("backup"));
        path = work.Path();
        Write(work.File("copy.sqlite"));
        EXPECT_EQ(Mode(path), mode_t(0700));
        EXPECT_TRUE(QFileInfo::exists(path + ".lock"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
}

TEST(PrivateTemp, TheStartRemovesOnlyStaleLeftoversOfItsOwn) {
    TClientTestRoot root;
    QTemporaryDir shared; // the shared temporary folder
    QTemporaryDir home;   // where a killed backup was writing an archive
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Set before TempDir() is read, so that the planted tarneya- folders land in this test's own
    // folder and not in the machine's real one.
    qputenv("TMPDIR", shared.path().toUtf8());
    // One moment serves both for ageing the files and as the argument of RemoveStaleTemporaries,
    // so the ages do not depend on how long the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    const QString tmp = PrivateTempDir();
    const QString data = DataDir();
    const QString temp = TempDir();
    const QString target = home.path() + "/";
    // Must stay in scope until the last check: it stands for the client that is still running.
    TPrivateWorkFolder live(QStringLiteral("restore"));
    Write(live.File("archive.zip"));

    // A stale working folder that claimed files beside a target.
    Write(tmp + "backup-0123456789ab.lock", "");
    Write(tmp + "backup-0123456789ab/database.sqlite");
    Write(target + ".Backup.backup.AbC123");
    // Not listed in the claims below, so it can only be found through the claimed name that it
    // extends.
    Write(target + ".Backup.backup.AbC123.xYz789"); // the zip writer's own from it
    Write(target + "report.xml");                   // claimed, but not a hidden name
    QFile::link(target + "report.xml", target + ".link.xml");
    // One path per line, percent-encoded except for the slashes, so a line break inside a name
    // would become %0A and could not split an entry. Three paths are claimed, but only the hidden
    // regular file may go; a claim alone is not enough.
    Write(tmp + "backup-0123456789ab/claims",
          QFile::encodeName(target + ".Backup.backup.AbC123").toPercentEncoding("/") + "\n" +
              QFile::encodeName(target + "report.xml").toPercentEncoding("/") + "\n" +
              QFile::encodeName(target + ".link.xml").toPercentEncoding("/") + "\n");

    // Most rows that stay are near misses of rows that go: a capital letter in Backup-, four
    // characters after .tmp where twelve are expected, another file's name before .tmp, or update
    // in place of backup.
    struct Case {
        const char* what;
        QString path;
        bool removed;
    } cases[] = {
        {"a stale working folder", tmp + "backup-0123456789ab", true},
        {"its lock", tmp + "backup-0123456789ab.lock", true},
        {"a file it claimed", target + ".Backup.backup.AbC123", true},
        {"a file made from the claimed name", target + ".Backup.backup.AbC123.xYz789", true},
        {"a claimed file without a hidden name", target + "report.xml", false},
        {"a claimed link", target + ".link.xml", false},
        {"a lock without its folder", tmp + "settings-0123456789ac.lock", true},
        {"a folder a running client holds", live.Path(), false},
        {"a file of someone else in the private folder", tmp + "notes.txt", false},
        {"a lock of another name", tmp + "Backup-0123456789ad.lock", false},
        {"a settings write's leftover", data + "settings.ini.tmp0123456789ab", true},
        {"a name like it but not one", data + "settings.ini.tmp0123", false},
        {"another file's leftover", data + "other.ini.tmp0123456789ab", false},
        {"an old shared folder of an older version", temp + "tarneya-backup-AbC123", true},
        {"a fresh shared folder", temp + "tarneya-backup-XyZ789", false},
        {"an old shared folder with a fresh file", temp + "tarneya-backup-Old123", false},
        {"a link under a shared folder's name", temp + "tarneya-backup-Lnk123", false},
        {"an old shared folder of another kind", temp + "tarneya-update-AbC123", false},
    };
    Write(tmp + "settings-0123456789ac.lock", "");
    Write(tmp + "notes.txt");
    Write(tmp + "Backup-0123456789ad.lock", "");
    Write(data + "settings.ini", "[main]\r\n");
    Write(data + "settings.ini.tmp0123456789ab");
    Write(data + "settings.ini.tmp0123");
    Write(data + "other.ini.tmp0123456789ab");
    // All three folders become two days old, 172800 seconds. The folder is aged after the file is
    // written, because creating a file in it would renew the folder's own time.
    for (const char* name : {"tarneya-backup-AbC123", "tarneya-backup-Old123", "tarneya-update-AbC123"}) {
        Write(temp + name + "/database.sqlite");
        Age(temp + name + "/database.sqlite", now, 2 * 86400);
        Age(temp + name, now, 2 * 86400);
    }
    // Touches only the file's time, so the folder itself still looks two days old. It must stay
    // because of what is inside it.
    Age(temp + "tarneya-backup-Old123/database.sqlite", now, 3600);
    Write(temp + "tarneya-backup-XyZ789/archive.zip");
    Age(temp + "tarneya-backup-XyZ789/archive.zip", now, 3600);
    Age(temp + "tarneya-backup-XyZ789", now, 3600);
    QTemporaryDir linked;
    Write(linked.path() + "/kept");
    QFile::link(linked.path(), temp + "tarneya-backup-Lnk123");
    // The link's own age matches that of the folder that is removed, so being fresh is not what
    // keeps it.
    Age(temp + "tarneya-backup-Lnk123", now, 2 * 86400);

    // Seven rows expect their path to be gone, yet the result is 6, so the result is not a plain
    // count of vanished paths.
    EXPECT_EQ(RemoveStaleTemporaries(now), 6);
    for (const Case& c : cases) {
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to see
        // that a link is still there.
        EXPECT_EQ(!QFileInfo(c.path).exists() && !QFileInfo(c.path).isSymLink(), c.removed)
            << c.what;
    }
    EXPECT_TRUE(QFileInfo::exists(linked.path() + "/kept"));
    EXPECT_TRUE(QFileInfo::exists(live.File("archive.zip")));
    EXPECT_TRUE(QFileInfo::exists(data + "settings.ini"));
    qputenv("TMPDIR", savedTemp);
}

TEST(PrivateTemp, TheRuntimeFolderIsTheSessionsElseOneBelowTheData) {
    TClientTestRoot root;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // qgetenv gives an empty value both for an unset and for an empty variable; this flag lets the
    // end of the test restore the right one.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QString own = DataDir() + "runtime";
    QTemporaryDir session; // the user's, as a session has it
    QTemporaryDir foreign; // another user's (root: given away; others: the root folder's)
    // Only root can give a folder away, so other users take "/", which belongs to root and is
    // therefore foreign to them.
    QString foreignPath = QStringLiteral("/");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign.path()).constData(), 65534, 65534), 0);
        foreignPath = foreign.path();
    }
    const struct {
        const char* what;
        // Keeps unset apart from set but empty; both must lead to the folder below the data.
        std::optional<QString> variable; // none: unset
        QString expected;
    } cases[] = {
        {"a session's folder", session.path(), session.path()},
        {"no variable", std::nullopt, own},
        {"an empty variable", QString(), own},
        {"a folder that does not exist", session.path() + "/gone", own},
        {"a file", root.Path() + "a-file", own},
        {"a folder of another user", foreignPath, own},
    };
    Write(root.Path() + "a-file");
    for (const auto& c : cases) {
        if (c.variable) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.variable));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        EXPECT_EQ(UsePrivateRuntimeFolder(), c.expected) << c.what;
        // The variable must follow the returned path, so a rejected value is replaced and not
        // merely ignored.
        EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), c.expected) << c.what;
    }
    EXPECT_EQ(Mode(own), mode_t(0700));

    // No folder of its own to be had: the variable is left as it was, and nothing is made
    // through the link.
    QDir(own).removeRecursively();
    QTemporaryDir elsewhere;
    // The link takes the name of the fallback folder, and with the variable unset there is no
    // session folder either, so neither choice is left.
    ASSERT_TRUE(QFile::link(elsewhere.path(), own));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(UsePrivateRuntimeFolder(), QString());
    // Checked apart from the empty result: the variable must stay unset, not become set to an
    // empty value.
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());

    if (wasSet) {
        qputenv("XDG_RUNTIME_DIR", saved);
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
    }
}

} // namespace

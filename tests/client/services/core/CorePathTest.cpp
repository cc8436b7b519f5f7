#include "client/services/core/CorePath.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(CorePath, FoldersBelowTheRootAreMadeOnFirstUse) {
    TestRoot root;
    ClearDatabasePathCache();
    EXPECT_EQ(RootDir(), root.path() + "/");
    EXPECT_FALSE(QFileInfo(root.path("data")).exists());
    // A fresh installation with no settings: the default database, data/ made on the way.
    EXPECT_EQ(DatabasePath(), root.path("data/database.sqlite"));
    EXPECT_TRUE(QFileInfo(root.path("data")).isDir());
    EXPECT_EQ(ConfigDir(), root.path("config/"));
    EXPECT_EQ(DebugDir(), root.path("debug/"));
    EXPECT_TRUE(QFileInfo(root.path("debug")).isDir());
    ClearDatabasePathCache();
}

TEST(CorePath, RootIsTheParentOfTheProgramFolder) {
    qunsetenv("TARNEYA_ROOT_DIR");
    // Test programs live in <build>/tests-bin, so the root is the build folder.
    EXPECT_EQ(QFileInfo(RootDir() + "tests-bin").isDir(), true);
    EXPECT_FALSE(ExeFileName().isEmpty());
}

// TempDir follows the system's temporary folder and falls back on /tmp when that is
// missing, no folder, or the file-system root (a debug pack written to "/" would land in
// the root of the disk).
TEST(CorePath, TempDirFallsBackOnTmp) {
    const QByteArray saved = qgetenv("TMPDIR");
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    QTemporaryDir temp;
    QFile file(temp.filePath("plain-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        QString tmpdir;
        QString expected;
    } cases[] = {
        {temp.path(), QFileInfo(temp.path()).canonicalFilePath() + "/"},
        {temp.path() + "/", QFileInfo(temp.path()).canonicalFilePath() + "/"},
        {temp.filePath("missing"), "/tmp/"},
        {temp.filePath("plain-file"), "/tmp/"},
        {"/", "/tmp/"},
        {"", "/tmp/"},
    };
    for (const auto& c : cases) {
        qputenv("TMPDIR", c.tmpdir.toUtf8());
        EXPECT_EQ(TempDir(), c.expected) << c.tmpdir.toStdString();
    }
    if (wasSet) {
        qputenv("TMPDIR", saved);
    } else {
        qunsetenv("TMPDIR");
    }
}

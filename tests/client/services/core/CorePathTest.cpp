#include "client/services/core/CorePath.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QFileInfo>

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

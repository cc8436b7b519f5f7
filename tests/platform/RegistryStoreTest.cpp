// The file-backed hives: transactions, file mode, locking between writers, failure quietly.
#include "platform/RegistryStore.h"

#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::registry;

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("registry-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("TARNEYA_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(RegistryStoreTest, AbsentHiveIsEmptyAndWritesCreateAPrivateFile) {
    EXPECT_FALSE(keyExists(Root::CurrentUser, "Software"));
    ASSERT_TRUE(writeValue(Root::CurrentUser, "Software\\A", "Flag", Value::dword(7)));
    EXPECT_EQ(readValue(Root::CurrentUser, "SOFTWARE\\a\\", "flag"), Value::dword(7));
    struct stat st {};
    ASSERT_EQ(::stat(hiveFile(Root::CurrentUser).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(hiveFile(Root::CurrentUser), (dir_ / "registry" / "HKEY_CURRENT_USER.reg").string());
    // The other hives are separate files.
    EXPECT_FALSE(keyExists(Root::LocalMachine, "Software\\A"));
}

TEST_F(RegistryStoreTest, RefusedChangeLeavesTheFileUntouched) {
    ASSERT_TRUE(writeValues(Root::Users, ".DEFAULT\\K", {{"A", Value::string("1")}}));
    auto before = platform::readTextFile(hiveFile(Root::Users));
    EXPECT_FALSE(updateHive(Root::Users, [](Hive& hive) {
        hive.create("K").set("A", Value::string("2"));
        return false; // e.g. a later value of the same section failed
    }));
    EXPECT_EQ(platform::readTextFile(hiveFile(Root::Users)), before);
}

TEST_F(RegistryStoreTest, UnwritableHiveFailsQuietlyAndKeepsItsContent) {
    ASSERT_TRUE(writeValue(Root::LocalMachine, "Software\\K", "V", Value::dword(1)));
    // A lock that cannot be taken for writing (file modes would not stop root).
    fs::remove(hiveFile(Root::LocalMachine) + ".lock");
    fs::create_directory(hiveFile(Root::LocalMachine) + ".lock");
    EXPECT_FALSE(writeValue(Root::LocalMachine, "Software\\K", "V", Value::dword(2)));
    EXPECT_EQ(readValue(Root::LocalMachine, "Software\\K", "V"), Value::dword(1));
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kChildren = 4;
    constexpr int kWrites = 25;
    for (int c = 0; c < kChildren; ++c) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                ok = ok && writeValue(Root::CurrentUser, "K",
                                      "c" + std::to_string(c) + "v" + std::to_string(i),
                                      Value::dword(static_cast<uint32_t>(i)));
            }
            std::_Exit(ok ? 0 : 1);
        }
    }
    for (int c = 0; c < kChildren; ++c) {
        int status = 0;
        ::wait(&status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto hive = loadHive(Root::CurrentUser);
    ASSERT_TRUE(hive);
    EXPECT_EQ(hive->find("K")->values.size(), size_t(kChildren * kWrites));
}

TEST_F(RegistryStoreTest, DeleteKeyRemovesTheSubtree) {
    ASSERT_TRUE(createKey(Root::CurrentUser, "A\\B\\C"));
    EXPECT_TRUE(deleteKey(Root::CurrentUser, "a\\b"));
    EXPECT_FALSE(keyExists(Root::CurrentUser, "A\\B\\C"));
    EXPECT_TRUE(keyExists(Root::CurrentUser, "A"));
    EXPECT_FALSE(deleteKey(Root::CurrentUser, "a\\b"));
}

TEST(RegistryRoots, HandlesMapToHives) {
    EXPECT_EQ(rootFromHandle(0x80000001u), Root::CurrentUser);
    EXPECT_EQ(rootFromHandle(0x80000002u), Root::LocalMachine);
    EXPECT_EQ(rootFromHandle(0x80000003u), Root::Users);
    EXPECT_EQ(rootFromHandle(0), std::nullopt);
    EXPECT_EQ(handleOfRoot(Root::Users), 0x80000003u);
}

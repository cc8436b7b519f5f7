// The file-backed hives: transactions, file mode, locking between writers, failure quietly.
#include "platform/RegistryStore.h"

#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::registry;

// Gives each test an empty configuration folder of its own. The store finds its hive files through
// TARNEYA_CONFIG_DIR, so the variable is set before the test body makes its first call.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs that go on at the same time out of each
        // other's folder.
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
    // Owner-only whatever the umask.
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        // The umask belongs to the whole process. It is put back before the ASSERT below, which
        // could leave the test early and pass a changed mask on to later tests.
        const mode_t old = ::umask(mask);
        EXPECT_TRUE(writeValue(Root::CurrentUser, "Software\\A", "Umask", Value::dword(mask)));
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(hiveFile(Root::CurrentUser).c_str(), &st), 0);
        // The file has existed since the first write, so this checks the mode after a rewrite,
        // also under umask 0, which would let a plain new file be open to everyone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << mask;
    }
    EXPECT_EQ(hiveFile(Root::CurrentUser), (dir_ / "registry" / "HKEY_CURRENT_USER.reg").string());
    // The other hives are separate files.
    EXPECT_FALSE(keyExists(Root::LocalMachine, "Software\\A"));
}

TEST_F(RegistryStoreTest, RefusedChangeLeavesTheFileUntouched) {
    ASSERT_TRUE(writeValues(Root::Users, ".DEFAULT\\K", {{"A", Value::string("1")}}));
    auto before = platform::readTextFile(hiveFile(Root::Users));
    // The callback edits the loaded hive and then returns false. That gives up the whole change:
    // updateHive reports failure and the edit does not reach the file.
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
    // A folder cannot be opened for writing even by root, so taking the lock fails.
    fs::create_directory(hiveFile(Root::LocalMachine) + ".lock");
    EXPECT_FALSE(writeValue(Root::LocalMachine, "Software\\K", "V", Value::dword(2)));
    // Reading still works, so it does not depend on opening the lock file for writing.
    EXPECT_EQ(readValue(Root::LocalMachine, "Software\\K", "V"), Value::dword(1));
}

// Each write loads the hive, changes it and saves the whole file. Unless the lock covers all of
// that, one process would save over a value another had just added.
TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kChildren = 4;
    constexpr int kWrites = 25;
    for (int c = 0; c < kChildren; ++c) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                // The names run from c0v0 to c3v24 and none repeats, so a single lost write leaves
                // fewer than 100 values. After a first failure the child writes no more.
                ok = ok && writeValue(Root::CurrentUser, "K",
                                      "c" + std::to_string(c) + "v" + std::to_string(i),
                                      Value::dword(static_cast<uint32_t>(i)));
            }
            // Leaves without running exit handlers or the rest of the test run, which belong to
            // the parent.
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
    EXPECT_EQ(hive->find("K")->values().size(), size_t(kChildren * kWrites));
}

TEST_F(RegistryStoreTest, DeleteKeyRemovesTheSubtree) {
    // Creating the deepest key makes its parents as well, which is why A can still be found after
    // A\B is deleted.
    ASSERT_TRUE(createKey(Root::CurrentUser, "A\\B\\C"));
    EXPECT_TRUE(deleteKey(Root::CurrentUser, "a\\b"));
    EXPECT_FALSE(keyExists(Root::CurrentUser, "A\\B\\C"));
    EXPECT_TRUE(keyExists(Root::CurrentUser, "A"));
    // The key is gone by now, and deleting an absent key reports false.
    EXPECT_FALSE(deleteKey(Root::CurrentUser, "a\\b"));
}

// What the reader does not understand survives the next write of another value, line for
// line and in its place.
TEST_F(RegistryStoreTest, UnknownTypesAndUnreadableLinesSurviveAWrite) {
    const std::string kept[] = {
        "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00",
        "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,\\\n  00,00",
        "\"Quad\"=hex(b):01,00,00,00,00,00,00,00",
        "written by hand, no value",
        "\"Damaged\"=dword:xyz",
    };
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\K]\n"
                       "\"Known\"=dword:00000001\n";
    for (const std::string& line : kept) {
        text += line + "\n";
    }
    // A key of another root inside this hive's file; it does not belong to this hive but must not
    // be lost.
    const std::string other = "[HKEY_LOCAL_MACHINE\\Software\\K]\n\"There\"=dword:00000002\n";
    text += "\n" + other;
    ASSERT_TRUE(platform::writeFileAtomic(hiveFile(Root::CurrentUser), text));

    ASSERT_TRUE(writeValue(Root::CurrentUser, "Software\\K", "Added", Value::string("x")));
    // The second write adds a new key, so the file is read and saved twice before the kept lines
    // are checked.
    ASSERT_TRUE(writeValue(Root::CurrentUser, "Software\\Other", "V", Value::dword(2)));
    const std::string after = platform::readTextFile(hiveFile(Root::CurrentUser)).value();
    // The expected run of lines: the known value, the kept lines in their old order, and the new
    // value last.
    std::string block = "\"Known\"=dword:00000001\n";
    for (const std::string& line : kept) {
        block += line + "\n";
    }
    block += "\"Added\"=\"x\"\n";
    EXPECT_NE(after.find(block), std::string::npos) << after;
    EXPECT_NE(after.find(other), std::string::npos) << after;
    EXPECT_EQ(readValue(Root::CurrentUser, "Software\\K", "Expand")->type, ValueType::Unknown);
}

// A hive file the reader refuses is neither read nor overwritten, and says why.
TEST_F(RegistryStoreTest, DeepHugeOrSpecialHiveFilesAreRefusedAtOnce) {
    std::string deep = "[HKEY_CURRENT_USER";
    for (int i = 0; i < 20000; ++i) {
        deep += "\\a";
    }
    deep += "]\n";
    struct Case {
        const char* name;
        std::string reason;
        // Puts the refused file at the given path. A failed ASSERT in it ends only that function,
        // so the checks in the loop still run.
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"deep", "deeper than 512 levels",
         [&](const std::string& path) { ASSERT_TRUE(platform::writeFileAtomic(path, deep)); }},
        {"huge", "larger than",
         [](const std::string& path) {
             ASSERT_TRUE(platform::writeFileAtomic(path, std::string(kMaxHiveFileSize + 1, ';')));
         }},
        {"fifo", "a pipe, not a regular file",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"device", "a device, not a regular file",
         [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = hiveFile(Root::CurrentUser);
        // Clears what the previous case left. For the device case this removes the link and not
        // its target.
        fs::remove(path);
        c.make(path);
        // Looks at the entry itself without following a link, so the device case is seen as a link
        // both before and after.
        const auto before = fs::symlink_status(path).type();
        std::string error;
        EXPECT_FALSE(loadHive(Root::CurrentUser, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        error.clear();
        // The callback would succeed, so the failure can only come from the file that was refused.
        EXPECT_FALSE(updateHive(
            Root::CurrentUser, [](Hive& hive) { return hive.create("A"), true; }, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(writeValue(Root::CurrentUser, "A", "V", Value::dword(1)));
        // Replacing the file by a rename would turn the pipe or the link into a regular file, and
        // the type would differ.
        EXPECT_EQ(fs::symlink_status(path).type(), before);
    }
}

TEST_F(RegistryStoreTest, ChangesThatPassTheLimitsAreNotWritten) {
    ASSERT_TRUE(writeValue(Root::CurrentUser, "A", "V", Value::dword(1)));
    std::string error;
    EXPECT_FALSE(updateHive(
        Root::CurrentUser,
        [](Hive& hive) {
            // A is level 1 and the loop adds 512 more, so the deepest key is at level 513.
            Key* key = &hive.create("A");
            for (size_t level = 1; level <= kMaxKeyDepth; ++level) {
                key = &key->createSubkey("b");
            }
            return true;
        },
        &error));
    EXPECT_NE(error.find("deeper than 512"), std::string::npos) << error;
    // In the text form a byte takes two hex digits and a comma, so half the limit in bytes becomes
    // about one and a half times the limit in the file.
    EXPECT_FALSE(writeValue(Root::CurrentUser, "A", "Big",
                            Value::binary(Bytes(kMaxHiveFileSize / 2, 0xab))));
    EXPECT_EQ(readValue(Root::CurrentUser, "A", "V"), Value::dword(1));
    EXPECT_EQ(readValue(Root::CurrentUser, "A", "Big"), std::nullopt);
}

// These are the Windows values of the predefined root keys. A number that names no known root,
// such as 0, gives no hive.
TEST(RegistryRoots, HandlesMapToHives) {
    EXPECT_EQ(rootFromHandle(0x80000001u), Root::CurrentUser);
    EXPECT_EQ(rootFromHandle(0x80000002u), Root::LocalMachine);
    EXPECT_EQ(rootFromHandle(0x80000003u), Root::Users);
    EXPECT_EQ(rootFromHandle(0), std::nullopt);
    EXPECT_EQ(handleOfRoot(Root::Users), 0x80000003u);
}

/*
 * Tests writing a file by way of a temporary one and a rename, and reading files and making
 * folders. The tests look at the content, the mode and the number of entries in the folder, since
 * a forgotten temporary file would show as one too many. Failed writes must give an error text and
 * leave what was there before. The fixture gives each test a new folder.
 */
#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace platform;

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("safefile-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Gives the owner full access again, so that the folder can be emptied even if a test had
        // taken it away.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(SafeFileTest, WritesReplacesAndLeavesNoTemporaryFile) {
    std::string path = (dir_ / "a.bin").string();
    ASSERT_TRUE(writeFileAtomic(path, std::string_view("first")));
    ASSERT_TRUE(writeFileAtomic(path, std::string_view("second, longer")));
    EXPECT_EQ(readTextFile(path).value(), "second, longer");
    // Counts the entries of the folder: only a.bin may be there after two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A secret is created owner-only, never widened afterwards; any other file gets the
// user's umask, also when it replaces a file of another mode.
TEST_F(SafeFileTest, SecretsAreOwnerOnlyAndOtherFilesFollowTheUmask) {
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(027)}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        const std::string secret = (dir_ / "secret").string();
        const std::string plain = (dir_ / "plain").string();
        EXPECT_TRUE(writeFileAtomic(secret, std::string_view("x"), nullptr, kSecretFileMode));
        EXPECT_TRUE(writeFileAtomic(plain, std::string_view("x")));
        EXPECT_EQ(modeOf(secret), 0600u);
        // The plain file has 0666 less the umask: 0644 for 022, 0600 for 077 and 0640 for 027.
        EXPECT_EQ(modeOf(plain), 0666u & ~mask);
        // The mode comes from this call and not from the file being replaced, so a readable file
        // becomes owner-only when a secret is written over it.
        EXPECT_TRUE(writeFileAtomic(plain, std::string_view("now secret"), nullptr, kSecretFileMode));
        EXPECT_EQ(modeOf(plain), 0600u);
        ::umask(old);
        fs::remove(secret);
        fs::remove(plain);
    }
}

TEST_F(SafeFileTest, FailedReplaceKeepsOldContentAndNoTemporaryFile) {
    // The target is a folder with content: the final rename fails (also for root).
    auto target = dir_ / "busy";
    fs::create_directories(target);
    // The inner file keeps the folder from being empty and shows afterwards that nothing in it was
    // touched.
    ASSERT_TRUE(writeFileAtomic((target / "inner.txt").string(), std::string_view("old")));
    std::string error;
    EXPECT_FALSE(writeFileAtomic(target.string(), std::string_view("new"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readTextFile((target / "inner.txt").string()).value(), "old");
    // The folder "busy" is the one entry allowed; a temporary file left by the failed write would
    // be a second.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SafeFileTest, WriteIntoMissingFolderFails) {
    std::string error;
    EXPECT_FALSE(writeFileAtomic((dir_ / "no" / "such.txt").string(), std::string_view("x"), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SafeFileTest, ReadRefusesMissingFilesAndFolders) {
    EXPECT_FALSE(readFile((dir_ / "missing").string()).has_value());
    // A folder can be opened for reading on Linux, so opening alone would not refuse it.
    EXPECT_FALSE(readFile(dir_.string()).has_value());
}

TEST_F(SafeFileTest, MakeFoldersCreatesParents) {
    auto deep = dir_ / "a" / "b" / "c";
    EXPECT_TRUE(makeFolders(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(makeFolders(deep.string())); // already there
}

/*
 * Seals short texts under a key kept in a file of the user's config folder and opens them again.
 * Each test points TARNEYA_CONFIG_DIR at a folder of its own process that does not exist yet, so
 * the first sealing has to create both folder and key. Failures show as an empty string, and a
 * value that was never sealed is returned unchanged with a flag. The tests also cover damaged
 * values, a lost key, a key file with loose permissions and several processes racing to create the
 * key.
 */
#include "platform/DataProtection.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dp-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        ::setenv("TARNEYA_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TARNEYA_CONFIG_DIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(DataProtectionTest, RoundTripsAndHidesThePlainBytes) {
    const std::string secret = "пароль-secret1";
    std::string stored = protectTextForUser(secret);
    ASSERT_TRUE(looksProtectedText(stored));
    EXPECT_EQ(stored.find("secret1"), std::string::npos);
    // Starts as true so that the check below proves the call has written it.
    bool plain = true;
    EXPECT_EQ(unprotectTextForUser(stored, &plain), secret);
    EXPECT_FALSE(plain);
    // Each sealing uses a fresh nonce.
    EXPECT_NE(protectTextForUser(secret), stored);
}

TEST_F(DataProtectionTest, KeyFileIsPrivate) {
    protectTextForUser("x");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "dataprotection.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataProtectionTest, PlainOldValueIsReadAsItStands) {
    bool plain = false;
    EXPECT_EQ(unprotectTextForUser("oldpassword", &plain), "oldpassword");
    EXPECT_TRUE(plain);
    EXPECT_EQ(unprotectTextForUser("", &plain), "");
    // An empty value counts as not plain, unlike an old password stored in clear.
    EXPECT_FALSE(plain);
}

TEST_F(DataProtectionTest, DamagedOrForeignValueReadsAsEmpty) {
    std::string stored = protectTextForUser("secret");
    std::string damaged = stored;
    // Picks whichever letter is not already there, so the text is sure to change.
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(unprotectTextForUser(damaged), "");
    EXPECT_EQ(unprotectTextForUser("dp1:@@@"), "");
    EXPECT_EQ(unprotectTextForUser(stored.substr(0, stored.size() - 4)), "");

    // Another user's value: sealed under a different key.
    fs::remove(dir_ / "dataprotection.key");
    // Opening fails although this process sealed the value itself, so the key cannot have been
    // remembered from the earlier call.
    EXPECT_EQ(unprotectTextForUser(stored), "");
}

TEST_F(DataProtectionTest, EmptyValueSealsAndOpens) {
    std::string stored = protectTextForUser("");
    EXPECT_TRUE(looksProtectedText(stored));
    EXPECT_EQ(unprotectTextForUser(stored), "");
}

// Copies of the program that start together all find no key. Exactly one key must come of
// it, and every copy must seal with that one: a value sealed under a key that another copy
// then replaces could never be opened again.
TEST_F(DataProtectionTest, CopiesStartingTogetherShareOneKey) {
    constexpr int kCopies = 8;
    for (int round = 0; round < 10; ++round) {
        fs::remove_all(dir_);
        // The pipe is a starting gate. A read returns at end of file only when every write end is
        // closed, so each child closes its own copy and the parent closes the last one after all
        // forks.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kCopies; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                char byte;
                (void)::read(gate[0], &byte, 1); // returns when the gate closes
                const std::string sealed = protectTextForUser("secret-" + std::to_string(i));
                // Written beside the folder, not inside it, so that the count of files at the end
                // sees only what the sealing itself left behind.
                std::ofstream(dir_.string() + "-sealed-" + std::to_string(i)) << sealed;
                ::_exit(sealed.empty() ? 1 : 0);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]); // all copies go at once
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (int i = 0; i < kCopies; ++i) {
            const std::string file = dir_.string() + "-sealed-" + std::to_string(i);
            std::string sealed;
            std::ifstream(file) >> sealed;
            fs::remove(file);
            // The parent opens each value with the key now on disk. A copy that had sealed under
            // another key would give an empty string here.
            EXPECT_EQ(unprotectTextForUser(sealed), "secret-" + std::to_string(i))
                << "round " << round << ", copy " << i;
        }
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 1u) << "only the key file is left";
    }
}

TEST_F(DataProtectionTest, KeyFileOthersCanReadIsNotUsed) {
    ASSERT_FALSE(protectTextForUser("x").empty());
    // Turns the mode 0600 into 0640, which is enough for the key to be refused.
    fs::permissions(dir_ / "dataprotection.key", fs::perms::group_read, fs::perm_options::add);
    EXPECT_EQ(protectTextForUser("x"), "");
    // A new key would make every value sealed so far unreadable, so sealing fails instead and the
    // 32 bytes stay.
    EXPECT_EQ(fs::file_size(dir_ / "dataprotection.key"), 32u); // kept, not replaced
}

#include "platform/DataProtection.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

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
    EXPECT_FALSE(plain);
}

TEST_F(DataProtectionTest, DamagedOrForeignValueReadsAsEmpty) {
    std::string stored = protectTextForUser("secret");
    std::string damaged = stored;
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(unprotectTextForUser(damaged), "");
    EXPECT_EQ(unprotectTextForUser("dp1:@@@"), "");
    EXPECT_EQ(unprotectTextForUser(stored.substr(0, stored.size() - 4)), "");

    // Another user's value: sealed under a different key.
    fs::remove(dir_ / "dataprotection.key");
    EXPECT_EQ(unprotectTextForUser(stored), "");
}

TEST_F(DataProtectionTest, EmptyValueSealsAndOpens) {
    std::string stored = protectTextForUser("");
    EXPECT_TRUE(looksProtectedText(stored));
    EXPECT_EQ(unprotectTextForUser(stored), "");
}

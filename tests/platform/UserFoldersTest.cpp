// The runtime folder for locks and sockets, and its fallback in the shared temporary
// folder: made exclusively with mode 0700, and refused when the name is not a private
// folder of this user (another user's folder, a link, a folder others can enter).
#include "platform/NamedMutex.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A fresh temporary folder as $TMPDIR, no $XDG_RUNTIME_DIR; both put back afterwards.
class RuntimeFallback : public ::testing::Test {
protected:
    void SetUp() override {
        Save("TMPDIR", tmpdir_);
        Save("XDG_RUNTIME_DIR", xdg_);
        char pattern[] = "/tmp/tarneya-runtime-test-XXXXXX";
        temp_ = ::mkdtemp(pattern);
        ::chmod(temp_.c_str(), 01777); // shared by every user, as the real one
        ::setenv("TMPDIR", temp_.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        expected_ = temp_ + "/tarneya-" + std::to_string(::getuid());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(temp_, ec);
        Restore("TMPDIR", tmpdir_);
        Restore("XDG_RUNTIME_DIR", xdg_);
    }

    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    std::string temp_;
    std::string expected_;

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void Save(const char* name, Saved& saved) {
        const char* v = std::getenv(name);
        saved.set = v != nullptr;
        saved.value = v ? v : "";
    }
    static void Restore(const char* name, const Saved& saved) {
        if (saved.set) {
            ::setenv(name, saved.value.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    Saved tmpdir_;
    Saved xdg_;
};

TEST_F(RuntimeFallback, IsMadePrivateAndUsedAgain) {
    const mode_t old = ::umask(0); // a loose umask must not loosen the folder
    const std::string dir = userRuntimeFolder();
    ::umask(old);
    EXPECT_EQ(dir, expected_);
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(userRuntimeFolder(), expected_); // an own private folder is used again

    NamedMutex lock("fallback-test");
    EXPECT_EQ(lock.tryLock(), NamedMutex::Result::Acquired);
    EXPECT_EQ(lock.path(), expected_ + "/fallback-test.lock");
}

TEST_F(RuntimeFallback, NameTakenFirstIsRefused) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path, const std::string& temp);
        bool needsRoot;
    };
    const Case cases[] = {
        {"folder others can enter",
         [](const std::string& p, const std::string&) {
             ::mkdir(p.c_str(), 0755);
             ::chmod(p.c_str(), 0755);
         },
         false},
        {"folder everyone can write",
         [](const std::string& p, const std::string&) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0777);
         },
         false},
        {"link to a private folder",
         [](const std::string& p, const std::string& temp) {
             const std::string target = temp + "/elsewhere";
             ::mkdir(target.c_str(), 0700);
             ::symlink(target.c_str(), p.c_str());
         },
         false},
        {"plain file",
         [](const std::string& p, const std::string&) {
             fs::create_directories(fs::path(p).parent_path());
             FILE* f = std::fopen(p.c_str(), "w");
             std::fclose(f);
         },
         false},
        {"another user's private folder",
         [](const std::string& p, const std::string&) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0700);
             (void)::chown(p.c_str(), ::getuid() == 0 ? 65534 : ::getuid(), 65534);
         },
         true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::getuid() != 0) {
            continue; // only root can give a folder to someone else
        }
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(expected_, ec);
        c.make(expected_, temp_);
        EXPECT_EQ(userRuntimeFolder(), std::string());
        NamedMutex lock("refused-test");
        EXPECT_EQ(lock.tryLock(), NamedMutex::Result::Unavailable);
        EXPECT_FALSE(NamedMutex::isHeldElsewhere("refused-test"));
        EXPECT_FALSE(fs::exists(expected_ + "/refused-test.lock"));
        EXPECT_FALSE(fs::exists(temp_ + "/elsewhere/refused-test.lock"));
        fs::remove_all(expected_, ec);
        fs::remove_all(temp_ + "/elsewhere", ec);
    }
}

TEST_F(RuntimeFallback, UsableXdgRuntimeFolderComesFirst) {
    const std::string xdg = temp_ + "/xdg";
    ::mkdir(xdg.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    EXPECT_EQ(userRuntimeFolder(), xdg);
    EXPECT_FALSE(fs::exists(expected_)); // no fallback made
}

} // namespace

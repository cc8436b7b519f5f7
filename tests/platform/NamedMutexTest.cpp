/*
 * Tests a lock that processes share by name, and the count of a user's running processes by
 * program name. The lock test holds the mutex in the parent, asks for it from a forked child, then
 * releases it and takes it again. The count tests look for the test program itself, then for
 * copies of a small program started under two users, which needs root.
 */
#include "platform/NamedMutex.h"
#include "platform/Processes.h"
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace platform;

TEST(NamedMutex, HeldUntilReleasedAndSeenByOtherProcesses) {
    const std::string name = "test-mutex-" + std::to_string(::getpid());
    NamedMutex first(name);
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(first.held());

    // A child process cannot take it while we hold it, and sees it held.
    pid_t child = ::fork();
    if (child == 0) {
        // The child reports through its exit status: 0 only when its own try failed and it saw the
        // lock as held.
        NamedMutex other(name);
        bool took = other.tryAcquire();
        bool seen = NamedMutex::isHeldElsewhere(name);
        ::_exit(!took && seen ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.release();
    EXPECT_FALSE(NamedMutex::isHeldElsewhere(name));
    NamedMutex second(name);
    EXPECT_TRUE(second.tryAcquire());
}

TEST(Processes, CountsOwnProgramCaseInsensitively) {
    std::string exe = executablePath();
    std::string base = exe.substr(exe.find_last_of('/') + 1);
    EXPECT_GE(countUserProcesses(base), 1);
    std::string upper = base;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_GE(countUserProcesses(upper), 1);
    EXPECT_EQ(countUserProcesses("no-such-program-xyz"), 0);
}

// The single-instance test counts copies of the program: another user's copy on the same
// machine must not count, or that user's running client would stop ours from starting.
TEST(Processes, CountsOnlyTheCurrentUsersCopies) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "starting a process as another user needs root";
    }
    char pattern[] = "/tmp/tarneya-count-XXXXXX";
    // mkdtemp makes the folder with mode 0700; it is opened to 0755 so that the child running as
    // another user can reach the program.
    const std::string folder = ::mkdtemp(pattern);
    ::chmod(folder.c_str(), 0755);
    const std::string name = "tarneya-count-" + std::to_string(::getpid());
    const std::string program = folder + "/" + name;
    std::filesystem::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);

    auto start = [&](uid_t uid) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The group must change first: once setuid has given up root, setgid would be refused.
            if (uid != ::getuid() && (::setgid(65534) != 0 || ::setuid(uid) != 0)) {
                ::_exit(2);
            }
            ::execl(program.c_str(), name.c_str(), "30", static_cast<char*>(nullptr));
            ::_exit(3);
        }
        return pid;
    };
    std::vector<pid_t> children{start(::getuid()), start(::getuid()), start(65534)};
    // Wait until all three run the copied program.
    for (int i = 0; i < 100 && countUserProcesses(name) < 2; ++i) {
        ::usleep(20000);
    }
    ::usleep(100000);
    // The loop ends at two matches or after 100 pauses of 20 ms. The further 100 ms lets the third
    // child start too, so a count that wrongly included it would show as 3.
    EXPECT_EQ(countUserProcesses(name), 2);

    for (pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
}

#include "platform/NamedMutex.h"
#include "platform/Processes.h"
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

TEST(NamedMutex, HeldUntilReleasedAndSeenByOtherProcesses) {
    const std::string name = "test-mutex-" + std::to_string(::getpid());
    NamedMutex first(name);
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(first.held());

    // A child process cannot take it while we hold it, and sees it held.
    pid_t child = ::fork();
    if (child == 0) {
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

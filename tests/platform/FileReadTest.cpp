// Bounded whole-file reads: what is read, and what is refused at once.
#include "platform/FileRead.h"

#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

class FileReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs that happen at the same time out of each
        // other's folder.
        dir_ = fs::temp_directory_path() /
               ("fileread-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(FileReadTest, ReadsWholeFilesUpToTheCapIntoAnyBuffer) {
    const std::string path = file("data");
    ASSERT_TRUE(writeFileAtomic(path, std::string_view("0123456789")));
    std::string text;
    // The cap is inclusive: ten bytes pass with a cap of 10.
    EXPECT_TRUE(readWholeFile(path, 10, text));
    EXPECT_EQ(text, "0123456789");
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(readWholeFile(path, 1000, bytes));
    EXPECT_EQ(bytes.size(), 10u);

    ASSERT_TRUE(writeFileAtomic(path, std::string_view()));
    // An empty file is a success even with a cap of 0. The buffer still holds the ten digits from
    // before, so this also shows that a read replaces the old content.
    EXPECT_TRUE(readWholeFile(path, 0, text));
    EXPECT_TRUE(text.empty());
}

// Every case fails at once with its fault and a message that names the file and the
// reason; none blocks (a FIFO without a writer) or reads without end (/dev/zero).
TEST_F(FileReadTest, RefusesWhatIsNoRegularFileOrTooLarge) {
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    // The link is followed and its target judged, so a link to a device is refused like the device
    // itself.
    fs::create_symlink("/dev/zero", file("zero"));
    // Eleven bytes, one more than the cap of 10 used for every case below.
    ASSERT_TRUE(writeFileAtomic(file("eleven"), std::string_view("01234567890")));
    struct Case {
        std::string path;
        ReadFault fault;
        const char* reason;
    } cases[] = {
        {file("fifo"), ReadFault::NotRegular, "a pipe, not a regular file"},
        {file("zero"), ReadFault::NotRegular, "a device, not a regular file"},
        {"/dev/null", ReadFault::NotRegular, "a device, not a regular file"},
        {dir_.string(), ReadFault::NotRegular, "a folder, not a regular file"},
        {file("missing"), ReadFault::Missing, "cannot open"},
        {file("eleven"), ReadFault::TooLarge, "larger than the 10 bytes allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Filled beforehand to prove that a failed read empties the buffer, so a caller cannot
        // take old content for the file's.
        std::string out = "left over";
        ReadOutcome outcome = readWholeFile(c.path, 10, out);
        EXPECT_EQ(outcome.fault, c.fault);
        EXPECT_NE(outcome.message.find(c.path), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
        EXPECT_TRUE(out.empty());
        // The variant that returns an optional has to refuse the same paths under the same cap,
        // and it reports this only by having no value.
        EXPECT_FALSE(readFile(c.path, 10).has_value());
    }
}

// The category logs: file per category, line format, UTF-8 without a byte-order mark,
// appending, the level switch, and lines that cannot be written.
#include "client/services/core/Log.h"
#include "tests/client/ClientTestRoot.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty array, so a missing log shows up as a failed content
// check in the caller.
QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST(WriteLog, EveryCategoryGoesToItsOwnFileInTheLineFormat) {
    TClientTestRoot root;
    const char* categories[] = {"send_reports", "receive_tickets", "backup", "general", "updater",
                                "parse_filename", "report_1391001", "report_1391101",
                                "data_verify", "connection_test", "bugreport"};
    // Every category is written before any file is read, so a line that strayed into another
    // category's file would upset the count of two. The second line proves appending, the first
    // one the UTF-8 text.
    for (const char* category : categories) {
        WriteLog(QStringLiteral("перший рядок %1").arg(QLatin1String(category)), QLatin1String(category));
        WriteLog(QStringLiteral("second"), QLatin1String(category));
    }
    const QRegularExpression line(QStringLiteral(
        "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] (.*)$"));
    for (const char* category : categories) {
        const QByteArray bytes = ReadAll(DebugDir() + QLatin1String(category) + QStringLiteral(".log"));
        ASSERT_TRUE(bytes.startsWith("[")) << category; // no byte-order mark
        ASSERT_TRUE(bytes.endsWith("\r\n")) << category;
        // The final line end is cut off first, otherwise the split would give an empty third item.
        const QStringList lines =
            QString::fromUtf8(bytes.chopped(2)).split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 2) << category;
        const auto first = line.match(lines[0]);
        ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
        EXPECT_EQ(first.captured(1), QStringLiteral("перший рядок %1").arg(QLatin1String(category)));
        EXPECT_EQ(line.match(lines[1]).captured(1), QStringLiteral("second"));
    }
}

TEST(WriteLog, LineFormatIsExact) {
    // Each part is chosen to need padding: 89 milliseconds must come out as 089, month 3 as 03.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    EXPECT_EQ(LogLine(QStringLiteral("текст"), at),
              QStringLiteral("[2026-03-04 05:06:07.089] текст\r\n"));
}

TEST(WriteLog, LevelZeroWritesNothing) {
    TClientTestRoot root;
    SetLogLevel(0);
    WriteLog(QStringLiteral("x"), QStringLiteral("updater"));
    // The level outlives this test, so it is raised again before the check, which may fail.
    SetLogLevel(1);
    EXPECT_FALSE(QFile::exists(DebugDir() + QStringLiteral("updater.log")));
}

TEST(WriteLog, NeverRaisesAndStaysInTheDebugFolder) {
    TClientTestRoot root;
    QDir().mkpath(DebugDir() + QStringLiteral("blocked.log")); // a folder where the file goes
    EXPECT_NO_THROW(WriteLog(QStringLiteral("dropped"), QStringLiteral("blocked")));
    // The path separator in a category must not lead out of the debug folder. Either outcome is
    // accepted below: the name with the separator removed, or the main log.
    WriteLog(QStringLiteral("inside"), QStringLiteral("../escape"));
    EXPECT_FALSE(QFile::exists(root.Path() + QStringLiteral("escape.log")));
    EXPECT_TRUE(QFile::exists(DebugDir() + QStringLiteral("..escape.log")) ||
                QFile::exists(DebugDir() + QStringLiteral("main.log")));
}

// Everything the process writes to its standard error while the object lives.
class TCapturedStderr {
public:
    // Text still buffered is flushed to the real standard error first, or it would land in the
    // capture.
    TCapturedStderr() {
        std::fflush(stderr);
        char name[] = "/tmp/stderr-XXXXXX";
        // The name is unlinked at once; the open descriptor keeps the file usable and nothing
        // stays in the folder.
        fd_ = ::mkstemp(name);
        ::unlink(name);
        // This duplicate is the only way back to the real standard error.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd_, STDERR_FILENO);
    }
    ~TCapturedStderr() { Restore(); }
    // Capturing ends with the first call, because the stream is flushed and restored before the
    // size is taken. The read starts at offset 0 whatever the file position is.
    QByteArray Text() {
        Restore();
        QByteArray out(int(::lseek(fd_, 0, SEEK_END)), '\0');
        ::pread(fd_, out.data(), size_t(out.size()), 0);
        return out;
    }

private:
    // Both Text and the destructor come here, so saved_ becomes -1 to make a second call do
    // nothing. The flush must precede the switch back, or buffered text would miss the capture.
    void Restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    int fd_ = -1;
    int saved_ = -1;
};

TEST(WriteLog, WritesToItsFileOnlyNotToStandardError) {
    TClientTestRoot root;
    TCapturedStderr captured;
    // The same text is looked for in both places: absent from standard error, present in the log
    // file.
    WriteLog(QStringLiteral("password=secret"), QStringLiteral("connection_test"));
    EXPECT_EQ(captured.Text(), QByteArray());
    EXPECT_TRUE(ReadAll(DebugDir() + QStringLiteral("connection_test.log")).contains("secret"));
}

} // namespace

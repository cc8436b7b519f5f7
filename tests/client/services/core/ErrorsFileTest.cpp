// The XML errors file: its layout, the recorded call stack, appending, a deleted or broken
// file, the ignored message and the level switch.
#include "client/services/core/ErrorsFile.h"
#include "client/services/core/Log.h"
#include "client/services/core/StackTrace.h"
#include "client/services/core/XmlHandles.h"
#include "tests/client/ClientTestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <libxml/parser.h>

namespace {

class ErrorsFileTest : public ::testing::Test {
protected:
    // Logging is switched on before a test throws, because call stacks are recorded only while it
    // is on. The three parameters are the ones the first test expects to find again in the
    // Programm element.
    void SetUp() override {
        InitializeLogging();
        root.WriteParams("<p><x name=\"software_name\">Тарнея</x>"
                         "<x name=\"software_version\">1.0.0.0</x>"
                         "<x name=\"software_revision\">7</x></p>");
    }
    void TearDown() override { FinalizeLogging(); }

    // Parses the file anew on each call and gives null when it is missing or not well formed, so
    // tests that may meet such a file assert the result first. Dropping blank nodes hides the
    // indentation from the tree.
    TXmlDocPtr Load() {
        return TXmlDocPtr(xmlReadFile(QFile::encodeName(ErrorsFilePath()).constData(), nullptr,
                                      XML_PARSE_NOBLANKS | XML_PARSE_NONET));
    }
    // The pointers belong to the document, so its TXmlDocPtr must outlive the list. A null node
    // gives an empty list, which lets a size check fail cleanly.
    static QList<const xmlNode*> Children(const xmlNode* node) {
        QList<const xmlNode*> out;
        for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) {
                out << c;
            }
        }
        return out;
    }
    static QString Name(const xmlNode* node) { return FromXml(node->name); }
    static QString Attr(const xmlNode* node, const char* name) {
        // xmlGetProp returns a copy that the caller must free, which the TXmlCharPtr does.
        TXmlCharPtr value(xmlGetProp(node, XmlText(name)));
        return FromXml(value.get());
    }

    TClientTestRoot root;
};

// Kept out of line so that the function has a frame of its own for the stack check to find by
// name. Its message holds &, < and quotes, which the writer has to escape inside an attribute.
[[gnu::noinline]] void ThrowFromDeepInside(int depth) {
    if (depth == 0) {
        throw EClientError(QStringLiteral("Не вдалося & <зберегти> \"звіт\""));
    }
    ThrowFromDeepInside(depth - 1);
}

// Returns the exception after its handler has been left, or null if nothing was thrown. The
// throwing frames are gone by then, so the logger can only report a stack that was recorded at the
// moment of the throw.
std::exception_ptr Caught(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST_F(ErrorsFileTest, AnErrorIsWrittenWithProgramSystemAndStack) {
    LogExceptionToErrorsFile(Caught([] { ThrowFromDeepInside(2); }));
    const QFileInfo file(ErrorsFilePath());
    // The file is named after the running program, so renaming the test binary breaks this check
    // and the ModulePath and ModuleName ones below.
    EXPECT_EQ(file.fileName(), QStringLiteral("client_logging_tests.errors"));
    EXPECT_EQ(file.absolutePath() + QLatin1Char('/'), DebugDir());

    QFile raw(ErrorsFilePath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(bytes.contains("\n\t<Exception ")); // indented with a tab

    TXmlDocPtr doc = Load();
    ASSERT_TRUE(doc);
    const xmlNode* root_ = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(Name(root_), QStringLiteral("Exceptions"));
    ASSERT_EQ(Children(root_).size(), 1);
    const xmlNode* e = Children(root_)[0];
    EXPECT_EQ(Attr(e, "Class"), QStringLiteral("EClientError"));
    EXPECT_EQ(Attr(e, "Message"), QStringLiteral("Не вдалося & <зберегти> \"звіт\""));
    EXPECT_FALSE(Attr(e, "Date").isEmpty());

    const auto parts = Children(e);
    ASSERT_EQ(parts.size(), 3);
    // The element names are matched as the file spells them, here and for PhisicalMemory below;
    // the writer and this test have to change together.
    EXPECT_EQ(Name(parts[0]), QStringLiteral("Programm"));
    EXPECT_EQ(Attr(parts[0], "Name"), QStringLiteral("Тарнея"));
    EXPECT_EQ(Attr(parts[0], "Version"), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(Attr(parts[0], "Revision"), QStringLiteral("7"));
    EXPECT_TRUE(Attr(parts[0], "ModulePath").endsWith(QStringLiteral("/client_logging_tests")));

    EXPECT_EQ(Name(parts[1]), QStringLiteral("OS"));
    const auto os = Children(parts[1]);
    ASSERT_EQ(os.size(), 4);
    EXPECT_EQ(Name(os[0]), QStringLiteral("Processor"));
    EXPECT_TRUE(Attr(os[0], "Frequency").endsWith(QStringLiteral(" Mhz")));
    // The machine decides these values, so only their form is checked: an upper length here, a
    // unit at the end elsewhere.
    EXPECT_LE(Attr(os[0], "Manufacturer").size(), 10);
    EXPECT_LE(Attr(os[0], "CPUName").size(), 48);
    EXPECT_EQ(Name(os[1]), QStringLiteral("Display"));
    EXPECT_TRUE(Attr(os[1], "ColorDepth").endsWith(QStringLiteral(" bit")));
    EXPECT_EQ(Name(os[2]), QStringLiteral("PhisicalMemory"));
    EXPECT_TRUE(Attr(os[2], "Total").endsWith(QStringLiteral(" Mb")));
    // Takes the part before the first blank, so "16000 Mb" is compared as 16000.
    EXPECT_GT(Attr(os[2], "Total").section(QLatin1Char(' '), 0, 0).toLongLong(), 0);
    EXPECT_EQ(Name(os[3]), QStringLiteral("VirtualMemory"));

    EXPECT_EQ(Name(parts[2]), QStringLiteral("Stack"));
    const auto frames = Children(parts[2]);
    ASSERT_FALSE(frames.isEmpty());
    // Innermost first: the throwing function with its source file and a line number.
    int deep = 0;
    for (const xmlNode* f : frames) {
        EXPECT_EQ(Name(f), QStringLiteral("Procedure"));
        if (Attr(f, "ProcName").contains(QStringLiteral("ThrowFromDeepInside"))) {
            ++deep;
            EXPECT_TRUE(Attr(f, "SourceName").endsWith(QStringLiteral("ErrorsFileTest.cpp")));
            EXPECT_GT(Attr(f, "LineNumber").toInt(), 0);
            EXPECT_EQ(Attr(f, "ModuleName"), QStringLiteral("client_logging_tests"));
        }
    }
    EXPECT_GE(deep, 1); // the recursion may have become a loop
    // The first frame must already be the throwing function, so none of the recorder's or the
    // runtime's own frames may come before it.
    EXPECT_TRUE(Attr(frames[0], "ProcName").contains(QStringLiteral("ThrowFromDeepInside"))) << bytes.toStdString();
}

TEST_F(ErrorsFileTest, ErrorsAreAppendedOlderFirstAndADeletedFileStartsAgain) {
    LogExceptionToErrorsFile(Caught([] { throw EClientError(QStringLiteral("first")); }));
    LogExceptionToErrorsFile(Caught([] { throw std::runtime_error("second"); }));
    TXmlDocPtr doc = Load();
    auto errors = Children(xmlDocGetRootElement(doc.get()));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(Attr(errors[0], "Message"), QStringLiteral("first"));
    EXPECT_EQ(Attr(errors[1], "Message"), QStringLiteral("second"));
    EXPECT_EQ(Attr(errors[1], "Class"), QStringLiteral("std::runtime_error"));

    QFile::remove(ErrorsFilePath());
    // Any type can be thrown, not just exception classes; the class is then the plain type name,
    // here int.
    LogExceptionToErrorsFile(Caught([] { throw 42; }));
    // Assigning the new document frees the old one, and the pointers still in errors dangle until
    // the next line replaces them.
    doc = Load();
    errors = Children(xmlDocGetRootElement(doc.get()));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(Attr(errors[0], "Class"), QStringLiteral("int"));
}

TEST_F(ErrorsFileTest, ABrokenFileIsMovedAsideAndANewOneStarted) {
    QFile broken(ErrorsFilePath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<Exceptions><Exception Message=\"cut off");
    // Closing writes the buffered text out before the logger reads the file.
    broken.close();
    LogExceptionToErrorsFile(Caught([] { throw EClientError(QStringLiteral("after")); }));
    TXmlDocPtr doc = Load();
    ASSERT_TRUE(doc);
    EXPECT_EQ(Children(xmlDocGetRootElement(doc.get())).size(), 1);
    const QStringList aside = QDir(DebugDir()).entryList({QStringLiteral("*.broken")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(DebugDir() + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The broken file is kept byte for byte under a .broken name, so the errors it held can still
    // be looked at.
    EXPECT_EQ(kept.readAll(), QByteArray("<Exceptions><Exception Message=\"cut off"));
}

TEST_F(ErrorsFileTest, ControlCharactersDoNotBreakTheFile) {
    // XML 1.0 allows neither 0x01 nor 0x1B, not even as a character reference, so both are dropped
    // and "bad text" remains. The line feed is legal but has to be written as a reference, since a
    // parser turns a bare one in an attribute into a blank.
    LogExceptionToErrorsFile(Caught([] { throw std::runtime_error("bad\x01\x1b text\n"); }));
    // The second error is the proof: had the first made the file unreadable, it would have been
    // moved aside and only one error would be found.
    LogExceptionToErrorsFile(Caught([] { throw std::runtime_error("next"); }));
    TXmlDocPtr doc = Load();
    ASSERT_TRUE(doc);
    const auto errors = Children(xmlDocGetRootElement(doc.get()));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(Attr(errors[0], "Message"), QStringLiteral("bad text\n"));
}

TEST_F(ErrorsFileTest, IgnoredMessageAndLevelZeroWriteNothing) {
    LogExceptionToErrorsFile(
        Caught([] { throw EClientError(QStringLiteral("external exception 406d1388")); }));
    EXPECT_FALSE(QFile::exists(ErrorsFilePath()));
    SetLogLevel(0);
    LogExceptionToErrorsFile(Caught([] { throw EClientError(QStringLiteral("x")); }));
    // TearDown does not set the level back, so the test does it itself, and before the check.
    SetLogLevel(1);
    EXPECT_FALSE(QFile::exists(ErrorsFilePath()));
}

TEST_F(ErrorsFileTest, AnUnwritableFileIsSwallowed) {
    // The debug folder is a plain file: nothing can be written below it.
    QDir(root.Path()).removeRecursively();
    // Only the root is made again, which leaves the name debug free for the blocking file.
    QDir().mkpath(root.Path());
    QFile blocker(root.Path() + QStringLiteral("debug"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Logging runs while another error is being handled, so its own failure must not reach the
    // caller and hide that error.
    EXPECT_NO_THROW(LogExceptionToErrorsFile(Caught([] { throw EClientError(QStringLiteral("x")); })));
}

TEST(StackCapture, OnlyWhileOnAndOnlyForThrownObjects) {
    // Recording is switched off first because an earlier test may have left it on. The same throw
    // then gives no stack before InitializeLogging and one after it.
    FinalizeLogging();
    EXPECT_TRUE(RecordedStackOf(Caught([] { throw 1; })).empty());
    InitializeLogging();
    EXPECT_FALSE(RecordedStackOf(Caught([] { throw 1; })).empty());
    // Made without a throw: no stack rather than another error's stack.
    EXPECT_TRUE(RecordedStackOf(std::make_exception_ptr(std::runtime_error("made"))).empty());
    FinalizeLogging();
}

} // namespace

// The print service: the default has no printer, the recording double answers set-ups from
// its queue (an empty queue cancels and counts the call), records every job, fails when
// told and hands what did not fail on to the service it forwards to.
#include "platform/qt/Printing.h"

#include <gtest/gtest.h>

using namespace printing;

TEST(Printing, WithoutAServiceNothingIsPrinted) {
    ASSERT_FALSE(installed());
    QString error;
    EXPECT_FALSE(service().setUpPrinter(nullptr));
    EXPECT_FALSE(service().print({"QvCMS", "text"}, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Printing, RecorderAnswersInOrderAndRestoresThePrevious) {
    {
        ScopedRecordingPrinter recorder;
        EXPECT_TRUE(installed());
        recorder->answerSetUp(true);
        recorder->answerSetUp(false);
        EXPECT_TRUE(service().setUpPrinter(nullptr));
        EXPECT_FALSE(service().setUpPrinter(nullptr));
        EXPECT_FALSE(service().setUpPrinter(nullptr)); // nothing queued: cancelled
        EXPECT_EQ(recorder->setUpCalls(), 3);
        EXPECT_EQ(recorder->unexpectedSetUps(), 1);
        EXPECT_TRUE(service().print({"QvCR", "a\tb"}, nullptr, nullptr));
        ASSERT_EQ(recorder->jobs().size(), 1);
        EXPECT_EQ(recorder->jobs()[0].title, QStringLiteral("QvCR"));
        EXPECT_EQ(recorder->jobs()[0].text, QStringLiteral("a\tb"));
    }
    EXPECT_FALSE(installed());
}

TEST(Printing, FailuresAreNotForwarded) {
    auto target = std::make_shared<RecordingPrinter>();
    target->answerSetUp(true);
    RecordingPrinter recorder;
    recorder.forward = target;
    recorder.answerSetUp(true);
    EXPECT_TRUE(recorder.setUpPrinter(nullptr));
    EXPECT_EQ(target->setUpCalls(), 1);
    recorder.failPrinting = true;
    QString error;
    EXPECT_FALSE(recorder.print({"QvCertificate", "x"}, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(target->jobs().isEmpty());
    recorder.failPrinting = false;
    EXPECT_TRUE(recorder.print({"QvCertificate", "y"}, nullptr, nullptr));
    ASSERT_EQ(target->jobs().size(), 1);
    EXPECT_EQ(target->jobs()[0].text, QStringLiteral("y"));
    EXPECT_EQ(recorder.jobs().size(), 2); // the recorder keeps both
}

/*
 * Tests the prompt service with scripted answers, the fallback that has nobody to ask, and the
 * conversion of file filters to Qt's form. While a ScopedScriptedPrompts lives, service() takes
 * its answers from the queue and records the questions; a question without an answer counts as
 * cancelled and is listed as unexpected.
 */
#include "platform/qt/ScriptedPrompts.h"

#include <gtest/gtest.h>

using namespace prompts;

TEST(Prompts, ScriptedAnswersInOrderAndRecordsQuestions) {
    ScopedScriptedPrompts scripted;
    scripted->answerButton(IdYes);
    scripted->answerPath(QStringLiteral("/tmp/chosen"));
    EXPECT_EQ(service().messageBox("Питання?", "Тарнея", MbYesNo | MbIconQuestion, nullptr), IdYes);
    EXPECT_EQ(service().selectFolder("Папка", nullptr).value(), QStringLiteral("/tmp/chosen"));
    ASSERT_EQ(scripted->asked().size(), 2);
    EXPECT_EQ(scripted->asked()[0].text, QString::fromUtf8("Питання?"));
    // The flags are recorded as passed: MbYesNo is 0x04 and MbIconQuestion is 0x20, together 0x24.
    EXPECT_EQ(scripted->asked()[0].flags, 0x24u);
    EXPECT_TRUE(scripted->unexpected().isEmpty());
}

TEST(Prompts, UnansweredQuestionIsCancelledAndRecorded) {
    ScopedScriptedPrompts scripted;
    EXPECT_EQ(service().messageBox("?", "c", MbYesNoCancel, nullptr), IdCancel);
    EXPECT_FALSE(service().openFile({}, nullptr).has_value());
    EXPECT_EQ(scripted->unexpected().size(), 2);
}

TEST(Prompts, FallbackAnswersChangeNothing) {
    StderrPrompts fallback;
    EXPECT_EQ(fallback.messageBox("t", "c", MbOk, nullptr), IdOk);
    EXPECT_EQ(fallback.messageBox("t", "c", MbYesNo, nullptr), IdNo);
    EXPECT_EQ(fallback.messageBox("t", "c", MbYesNoCancel, nullptr), IdCancel);
    EXPECT_FALSE(fallback.selectFolder("t", nullptr).has_value());
}

TEST(Prompts, FilterConversion) {
    // Labels and patterns alternate between the bars. A label that already ends in its pattern
    // does not get it twice, while the bare "*" is added in brackets.
    EXPECT_EQ(toQtFilter("Файл бази даних (*.sqlite)|*.sqlite|Всі файли|*"),
              QString::fromUtf8("Файл бази даних (*.sqlite);;Всі файли (*)"));
    EXPECT_EQ(toQtFilter("Reports|*.xml;*.rpl"), QStringLiteral("Reports (*.xml *.rpl)"));
}

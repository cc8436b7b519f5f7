// The data revision check: upgrade, equal, newer database, missing revisions.
#include "client/services/data/DataRevision.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "tests/client/ClientTestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Turns the outcome into text that can be compared: empty when the check passes, otherwise the
// message. Exceptions of unrelated types are not caught and fail the test.
QString CheckError() {
    try {
        CheckDataIntegrity();
    } catch (const EClientError& e) {
        return e.message();
    }
    return QString();
}

TEST(DataRevision, OlderDatabaseIsRaisedToTheProgramsRevisionAndLogged) {
    TClientTestRoot root;
    root.WriteRevisionParams(3);
    // Reading the revision is what creates the database here, before the check runs.
    EXPECT_EQ(GetDatabaseRevision(), 1); // a new database starts at 1
    // This row shows that raising the revision keeps the user's data.
    CreateQuery()->Exec(QStringLiteral("insert into PROFILE(NAME) values('kept')"));
    EXPECT_EQ(CheckError(), QString());
    EXPECT_EQ(GetDatabaseRevision(), 3);
    EXPECT_EQ(CreateQuery()->Select(QStringLiteral("select NAME from PROFILE"))
                  ->GetValue(QStringLiteral("name")),
              QVariant(QStringLiteral("kept")));
    // The revision must be changed in place; an added row would make the count 2.
    EXPECT_EQ(CreateQuery()->Select(QStringLiteral("select count(*) as N from SETTINGS"))
                  ->GetValue(QStringLiteral("n")),
              QVariant(qlonglong(1)));
    QFile log(DebugDir() + QStringLiteral("data_verify.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The logged line has to carry the revision from before the change, 1, next to the program's
    // 3.
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("] ревізія бази даних: 1, ревізія програми: 3\r\n")));
    EXPECT_EQ(CheckError(), QString()); // equal now: nothing to do
}

TEST(DataRevision, NewerDatabaseIsLeftAsItIs) {
    TClientTestRoot root;
    root.WriteRevisionParams(2);
    // The database is at 5 and the program at 2: the check must report this and must not lower the
    // number.
    SetDatabaseRevision(5);
    EXPECT_EQ(CheckError(), QStringLiteral("Базу даних було створено в новішій версії програми."));
    EXPECT_EQ(GetDatabaseRevision(), 5);
}

TEST(DataRevision, MissingRevisionsAreReported) {
    TClientTestRoot root;
    EXPECT_EQ(CheckError(), QStringLiteral("Не вдалося отримати ревізію програми."));
    // A revision that is not a number is reported just like an absent one.
    root.WriteParams("<p><x name=\"software_revision\">abc</x></p>");
    EXPECT_EQ(CheckError(), QStringLiteral("Не вдалося отримати ревізію програми."));
    // The program's revision is valid from here on, so the remaining errors can come only from the
    // database side.
    root.WriteRevisionParams(1);
    CreateQuery()->Exec(QStringLiteral("delete from SETTINGS where PARAM='revision'"));
    // Without the row the answer is -1, not the starting revision 1.
    EXPECT_EQ(GetDatabaseRevision(), -1);
    EXPECT_EQ(CheckError(), QStringLiteral("Не вдалося отримати ревізію бази даних."));
    // The row exists again, but its text is no number, which counts as missing too.
    CreateQuery()->Exec(QStringLiteral("insert into SETTINGS(PARAM, VALUE) values('revision', 'x')"));
    EXPECT_EQ(CheckError(), QStringLiteral("Не вдалося отримати ревізію бази даних."));
}

} // namespace

// Two client processes sharing one new database file: both create the schema and write
// rows at the same time; every row arrives and the schema exists once.
#include "client/services/core/Factories.h"
#include "tests/client/ClientTestRoot.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(DatabaseConcurrency, TwoProcessesLoseNoRow) {
    TClientTestRoot root;
    const QString path = root.Path() + QStringLiteral("shared.sqlite");
    constexpr int kRows = 150;
    QList<QProcess*> writers;
    // The writers are started without waiting for one another, so they can meet while the file
    // does not exist yet. Their error output is forwarded, which puts a writer's own message into
    // the test output.
    for (const char* tag : {"a", "b", "c"}) {
        auto* writer = new QProcess;
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer->start(QStringLiteral(DB_WRITER_PATH),
                      {path, QString::number(kRows), QLatin1String(tag)});
        writers << writer;
    }
    for (QProcess* writer : writers) {
        // Each writer gets up to a minute; a crash and a non-zero exit code are told apart.
        ASSERT_TRUE(writer->waitForFinished(60000));
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0);
        delete writer;
    }
    // Counting begins after all writers have ended, so no insert can still be under way.
    IQueryPtr query = CreateQuery(path);
    for (const char* tag : {"a", "b", "c"}) {
        EXPECT_EQ(query->Select(QStringLiteral("select count(*) as N from TICKET where FILE_NAME=?1"),
                                {QLatin1String(tag)})
                      ->GetValue(QStringLiteral("n")),
                  QVariant(qlonglong(kRows)))
            << tag;
    }
    // A schema set up twice would leave a second revision row here.
    EXPECT_EQ(query->Select(QStringLiteral("select count(*) as N from SETTINGS"))
                  ->GetValue(QStringLiteral("n")),
              QVariant(qlonglong(1)));
}

} // namespace

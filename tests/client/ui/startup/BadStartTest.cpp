// The built program started on bad files, as a new user would meet them: each start ends in
// a Ukrainian message that names the file or folder and says what to do, an entry in the
// errors file and the right exit code, and leaves the user's files as they were.
#include "tests/client/ui/startup/ClientProcess.h"

namespace {

const QByteArray kNotADatabase = QByteArray("This is a letter, not a database.\n").repeated(200);

} // namespace

class BadStartTest : public QObject {
    Q_OBJECT
private slots:
    void paramsThatAreNotXmlEndTheStart() {
        TClientProcessEnv env;
        const QByteArray broken("<params><param name=\"software_version\">1.0</param>\n<oops");
        env.WriteFile("config/params.xml", broken);
        auto client = env.Start();
        QVERIFY(client->waitForFinished(30000));
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 1);

        const QList<TPrompt> prompts = env.Prompts();
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(prompts[0].Caption, QString::fromUtf8("Тарнея"));
        QCOMPARE(prompts[0].Flags, 0x10); // an error box
        QVERIFY2(prompts[0].Text.contains(env.Path("config/params.xml")), qPrintable(prompts[0].Text));
        QVERIFY(prompts[0].Text.startsWith(QString::fromUtf8("Не вдалося прочитати файл параметрів")));
        QVERIFY(prompts[0].Text.contains(QString::fromUtf8("Перевстановіть програму")));

        const QByteArray errors = env.ErrorsFile();
        QVERIFY2(errors.contains("<Exception"), errors.constData());
        QVERIFY(errors.contains(env.Path("config/params.xml").toUtf8()));
        QCOMPARE(env.ReadFile("config/params.xml"), broken);
        QVERIFY(!env.MainWindowUp());
    }

    void databaseThatIsNotSqliteIsExplainedAndLeftAlone() {
        TClientProcessEnv env;
        env.UseShippedParams();
        env.WriteFile("data/database.sqlite", kNotADatabase);
        const QDateTime modified = QFileInfo(env.Path("data/database.sqlite")).lastModified();
        auto client = env.Start();
        // The program goes on to its main window, where another database can be chosen.
        QVERIFY2(WaitFor([&] { return env.MainWindowUp() || client->state() == QProcess::NotRunning; }),
                 "the main window never came up");
        QCOMPARE(client->state(), QProcess::Running);
        Stop(*client);

        const QList<TPrompt> prompts = env.Prompts();
        QCOMPARE(prompts.size(), 1);
        const QString text = prompts[0].Text;
        QVERIFY2(text.startsWith(QString::fromUtf8("Помилка перевірки цілісності даних: Файл ")), qPrintable(text));
        QVERIFY(text.contains(env.Path("data/database.sqlite")));
        QVERIFY(text.contains(QString::fromUtf8("не є базою даних програми")));
        QVERIFY(text.contains(QString::fromUtf8("Виберіть іншу базу даних")));
        QVERIFY(text.contains(QString::fromUtf8("резервної копії")));

        QVERIFY(env.ErrorsFile().contains(env.Path("data/database.sqlite").toUtf8()));
        QCOMPARE(env.ReadFile("data/database.sqlite"), kNotADatabase);
        QCOMPARE(QFileInfo(env.Path("data/database.sqlite")).lastModified(), modified);
        QCOMPARE(QDir(env.Path("data")).entryList({"database.sqlite*"}, QDir::Files),
                 QStringList{"database.sqlite"});
        // The stored current profile stays for the right database to bring back.
        QVERIFY(!env.ReadFile("data/settings.ini").contains("profile_current"));
    }

    void settingsThatCannotBeParsedAreMovedAside() {
        TClientProcessEnv env;
        env.UseShippedParams();
        const QByteArray garbage("\x00\x13\x37[main]\r\ndatabase=\xFF\x00\x01", 19);
        env.WriteFile("data/settings.ini", garbage);
        auto client = env.Start();
        QVERIFY(WaitFor([&] { return env.MainWindowUp(); }));
        Stop(*client);

        const QStringList aside =
            QDir(env.Path("data")).entryList({"settings.ini.*.broken"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(env.ReadFile("data/" + aside[0]), garbage);
        const QByteArray fresh = env.ReadFile("data/settings.ini");
        QVERIFY2(fresh.startsWith("[main]\r\n"), fresh.constData());
        QVERIFY(!fresh.contains('\0'));
        QVERIFY(env.Prompts().isEmpty());
    }

    void dataFolderThatCannotBeWrittenEndsTheStart() {
        TClientProcessEnv env;
        env.UseShippedParams();
        // A file where the data folder belongs: no user, root included, can write there.
        env.WriteFile("data", "not a folder");
        auto client = env.Start();
        QVERIFY(client->waitForFinished(30000));
        QCOMPARE(client->exitCode(), 1);

        const QList<TPrompt> prompts = env.Prompts();
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(prompts[0].Flags, 0x10);
        QVERIFY2(prompts[0].Text.contains(env.Path("data")), qPrintable(prompts[0].Text));
        QVERIFY(prompts[0].Text.contains(QString::fromUtf8("не може записувати до своєї теки даних")));
        QVERIFY(env.ErrorsFile().contains("<Exception"));
        QCOMPARE(env.ReadFile("data"), QByteArray("not a folder"));
        QVERIFY(!QFileInfo::exists(env.Path("database.sqlite")));
    }
};

QTEST_GUILESS_MAIN(BadStartTest)
#include "BadStartTest.moc"

// Starts the real program: a second copy brings the first forward and ends with exit code
// 0; two copies started together leave exactly one running, which the other brought
// forward; a copy that cannot take the instance lock never lives on; the install mutex is
// held while a copy runs; a copy of another session on the same data folder is told that
// the folder is in use and ends. Inside the process: the announcer never takes a live copy's
// socket away, and a request brings the window forward.
#include "client/ui/startup/SingleInstance.h"
#include "tests/client/ui/startup/ClientProcess.h"

#include "platform/NamedMutex.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <atomic>
#include <thread>

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        env_ = std::make_unique<TClientProcessEnv>();
        env_->UseShippedParams();
        // The test itself looks at the same runtime folder as the programs it starts.
        qputenv("XDG_RUNTIME_DIR", env_->RuntimeDir().toUtf8());
        qputenv("TARNEYA_ROOT_DIR", env_->Path(QString()).toUtf8());
    }

    void secondCopyBringsTheFirstForwardAndEnds() {
        auto first = env_->Start();
        QVERIFY2(WaitFor([&] { return env_->MainWindowUp(); }), "main window never came up");
        QVERIFY(platform::NamedMutex::isHeldElsewhere("TAVIR_MELTIRA_INSTALL_MUTEX"));

        auto second = env_->Start();
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(env_->Activations(), 1);

        Stop(*first);
        QVERIFY(!platform::NamedMutex::isHeldElsewhere("TAVIR_MELTIRA_INSTALL_MUTEX"));
    }

    void twoCopiesStartedTogetherLeaveOneBroughtForward() {
        auto a = env_->Start();
        auto b = env_->Start();
        QVERIFY(a->waitForStarted() && b->waitForStarted());
        QVERIFY(WaitFor([&] {
            return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning;
        }, 40000));
        QTest::qWait(500);
        QProcess& ended = a->state() == QProcess::NotRunning ? *a : *b;
        QProcess& running = a->state() == QProcess::NotRunning ? *b : *a;
        QCOMPARE(ended.exitCode(), 0);
        QCOMPARE(running.state(), QProcess::Running);
        // The copy that ended waited for the other's window and brought it forward.
        QCOMPARE(env_->Activations(), 1);
        Stop(running);
    }

    void copyThatCannotTakeTheLockDoesNotLiveOn() {
        // Another copy holds the lock (here: the test). The new copy counts only itself, yet
        // must not become a second running client.
        platform::NamedMutex held("tarneya-client-instance");
        QVERIFY(held.tryAcquire());
        auto client = env_->Start();
        QVERIFY(client->waitForFinished(40000));
        QCOMPARE(client->exitCode(), 0);
        QVERIFY(!env_->MainWindowUp());
        QVERIFY(env_->Prompts().isEmpty());
    }

    void secondClientOnTheSameDataFromAnotherSessionIsToldAndEnds() {
        auto first = env_->Start();
        QVERIFY2(WaitFor([&] { return env_->MainWindowUp(); }), "main window never came up");

        // Another session (or user): its own runtime folder, so the session's instance lock
        // does not see the first copy; the data folder is the same.
        QTemporaryDir otherSession;
        QFile::setPermissions(otherSession.path(), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment over;
        over.insert("XDG_RUNTIME_DIR", otherSession.path());
        over.insert("TARNEYA_PROMPT_TRANSCRIPT", env_->Path("second-prompts.jsonl"));
        auto second = env_->Start(over);
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QList<TPrompt> told = env_->Prompts("second-prompts.jsonl");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].Text.contains(QDir::toNativeSeparators(env_->Path("data/"))),
                 qPrintable(told[0].Text));
        QVERIFY2(told[0].Text.contains(QStringLiteral("уже використовується")), qPrintable(told[0].Text));
        QVERIFY(!QFileInfo::exists(otherSession.filePath("tarneya-TzrmMainForm.sock")));
        QVERIFY(env_->Prompts().isEmpty());

        // The first keeps working: it still comes forward for a copy of its own session.
        QCOMPARE(first->state(), QProcess::Running);
        auto third = env_->Start();
        QVERIFY(third->waitForFinished(30000));
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(env_->Activations(), 1);

        // Once it has ended, the data folder is free for the other session.
        Stop(*first);
        auto later = env_->Start(over);
        QVERIFY2(WaitFor([&] {
            return QFileInfo::exists(otherSession.filePath("tarneya-TzrmMainForm.sock"));
        }), "the other session's client never came up");
        QCOMPARE(env_->Prompts("second-prompts.jsonl").size(), 1);
        Stop(*later);
    }

    void noSocketWhereItsPathWouldBeTooLong() {
        // A runtime folder deep below a data folder: no socket rather than a cut name.
        QTemporaryDir deep;
        const QString folder = deep.path() + "/" + QString(100, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(folder));
        qputenv("XDG_RUNTIME_DIR", folder.toUtf8());
        QCOMPARE(InstanceSocketName(QStringLiteral("TzrmMainForm")), QString());
        QWidget window;
        TInstanceAnnouncer announcer(&window, QStringLiteral("TzrmMainForm"));
        QVERIFY(!announcer.IsListening());
        QVERIFY(!ActivateRunningInstance(QStringLiteral("TzrmMainForm"), 0));
    }

    void announcerLeavesALiveSocketAlone() {
        const QString name = InstanceSocketName(QStringLiteral("TestWindow"));
        QVERIFY(!name.isEmpty());
        QLocalServer live;
        QVERIFY(live.listen(name));
        QWidget window;
        TInstanceAnnouncer announcer(&window, QStringLiteral("TestWindow"));
        QVERIFY(!announcer.IsListening());
        QVERIFY(QFileInfo::exists(name));
        QLocalSocket client;
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(2000));
        QVERIFY(live.waitForNewConnection(2000)); // still reaches the copy that owns it
    }

    void announcerReplacesAStaleSocketAndBringsTheWindowForward() {
        const QString name = InstanceSocketName(QStringLiteral("TestWindow"));
        QFile stale(name); // left by a copy that crashed
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QWidget window;
        window.showMinimized();
        TInstanceAnnouncer announcer(&window, QStringLiteral("TestWindow"));
        QVERIFY(announcer.IsListening());

        // The asking copy blocks on its socket; the window answers from this event loop.
        std::atomic<bool> done{false};
        std::atomic<bool> answered{false};
        std::thread other([&] {
            answered = ActivateRunningInstance(QStringLiteral("TestWindow"), 0);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 15000);
        other.join();
        QVERIFY(answered);
        QVERIFY(!window.isMinimized());
    }

private:
    std::unique_ptr<TClientProcessEnv> env_;
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"

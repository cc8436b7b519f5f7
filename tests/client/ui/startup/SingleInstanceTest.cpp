// Starts the real program: a second copy brings the first forward and ends with exit code
// 0; two copies started together leave exactly one running; the install mutex file is
// locked while a copy runs and free after it ends.
#include "platform/NamedMutex.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kClient = QStringLiteral(PROJECT_BIN_DIR "/Client");

bool WaitFor(const std::function<bool()>& condition, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        runtime_ = std::make_unique<QTemporaryDir>();
        root_ = std::make_unique<QTemporaryDir>();
        QFile::setPermissions(runtime_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_RUNTIME_DIR", runtime_->path());
        env_.insert("TARNEYA_ROOT_DIR", root_->path());
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        // The shipped parameters, so the start shows no error box that would wait for a user.
        QDir(root_->path()).mkpath("config");
        QFile::copy(QStringLiteral(PROJECT_BIN_DIR "/../config/params.xml"),
                    root_->filePath("config/params.xml"));
        qputenv("XDG_RUNTIME_DIR", runtime_->path().toUtf8());
    }

    void secondCopyEndsAndMutexFollowsTheFirst() {
        QProcess first;
        first.setProcessEnvironment(env_);
        first.start(kClient, {});
        QVERIFY(first.waitForStarted());
        const QString socket = runtime_->filePath("tarneya-TzrmMainForm.sock");
        QVERIFY2(WaitFor([&] { return QFileInfo::exists(socket); }), "main window never came up");
        QVERIFY(platform::NamedMutex::isHeldElsewhere("TAVIR_MELTIRA_INSTALL_MUTEX"));

        QProcess second;
        second.setProcessEnvironment(env_);
        second.start(kClient, {});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(15000));
        QVERIFY(!platform::NamedMutex::isHeldElsewhere("TAVIR_MELTIRA_INSTALL_MUTEX"));
    }

    void twoCopiesStartedTogetherLeaveOne() {
        QProcess a, b;
        a.setProcessEnvironment(env_);
        b.setProcessEnvironment(env_);
        a.start(kClient, {});
        b.start(kClient, {});
        QVERIFY(a.waitForStarted() && b.waitForStarted());
        // One of them ends with 0, the other keeps running.
        QVERIFY(WaitFor([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; }));
        QTest::qWait(500);
        QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess& running = a.state() == QProcess::NotRunning ? b : a;
        QCOMPARE(ended.exitCode(), 0);
        QCOMPARE(running.state(), QProcess::Running);
        running.terminate();
        QVERIFY(running.waitForFinished(15000));
    }

private:
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QTemporaryDir> root_;
    QProcessEnvironment env_;
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"

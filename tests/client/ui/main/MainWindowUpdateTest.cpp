// The main window's update check against a loopback HTTPS server (tests/servers/https_test.py):
// the check runs on a thread of its own and the window shows its outcome; a server that
// trickles keeps neither the window nor its closing waiting; the install action meanwhile
// asks the user to wait.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/TlsRoots.h"
#include "client/ui/main/MainForm.h"

#include "platform/qt/ScriptedPrompts.h"
#include "tests/client/services/mail/MailTestSupport.h"

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// One server process serves the whole run, while each test starts from a client root of its own.
// The tests choose the server's behaviour through the path they put into the update address.
class MainWindowUpdateTest : public QObject {
    Q_OBJECT

    QTemporaryDir FServerDir;
    std::unique_ptr<QProcess> FServer;
    quint16 FPort = 0;
    std::unique_ptr<QTemporaryDir> FRoot;

    QString Url(const QString& Path) const {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(FPort).arg(Path);
    }

    // A fresh client root whose params.xml names the update address; revision 5.
    void NewRoot(const QString& UpdateUrl) {
        // The factories are dropped before FRoot is replaced, which deletes the old folder. The
        // objects created next then read the new params.xml.
        FinalizeFactories();
        ClearDatabasePathCache();
        FRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(FRoot->isValid());
        MakeTestRoot(*FRoot);
        qputenv("TARNEYA_CONFIG_DIR", QFile::encodeName(FRoot->path() + QStringLiteral("/userconfig")));
        WriteAll(FRoot->path() + QStringLiteral("/config/params.xml"),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<params>\n"
                                "<param name=\"software_name\">Тарнея</param>\n"
                                "<param name=\"software_version\">1.0.0.0</param>\n"
                                "<param name=\"software_revision\">5</param>\n"
                                "<param name=\"update_url\">%1</param>\n</params>\n")
                     .arg(UpdateUrl)
                     .toUtf8());
        GetConfiguration()->WriteSetting(QStringLiteral("update_timeout"), QStringLiteral("5"));
    }

private slots:
    void initTestCase() {
        QVERIFY(FServerDir.isValid());
        const QString cert = MakeCertificate(FServerDir.path(), QStringLiteral("cert"), {QStringLiteral("127.0.0.1")});
        QVERIFY(!cert.isEmpty());
        QVERIFY(AddTrustedCaFile(cert + QStringLiteral("/cert.pem")));
        FServer = std::make_unique<QProcess>();
        FServer->start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(PROJECT_SOURCE_DIR "/tests/servers/https_test.py"), "--root",
                        FServerDir.path(), "--cert", cert + "/cert.pem", "--key", cert + "/key.pem"});
        QVERIFY(FServer->waitForReadyRead(15000));
        const QByteArray line = FServer->readLine().trimmed();
        QVERIFY2(line.startsWith("ready "), line.constData());
        // The server reports its port on its first line, and mid(6) skips the word "ready" and the
        // space: "ready 40123" gives 40123.
        FPort = quint16(line.mid(6).toUInt());
    }

    void cleanupTestCase() {
        FinalizeFactories();
        ClearDatabasePathCache();
        // FServer is still null if initTestCase() failed before it created the process.
        if (FServer) {
            FServer->kill();
            FServer->waitForFinished(3000);
        }
    }

    void newerRevisionShowsTheNotice() {
        // Revision 9 is above the 5 that NewRoot() writes, so the update counts as newer.
        WriteAll(FServerDir.filePath(QStringLiteral("new.xml")),
                 "<update><info revision=\"9\" name=\"Оновлення 9\">Опис змін</info>"
                 "<file size=\"1\" hash=\"00\" url=\"https://127.0.0.1/setup.sh\"/></update>");
        NewRoot(Url(QStringLiteral("new.xml")));
        TzrmMainForm form;
        QTRY_VERIFY_WITH_TIMEOUT(!form.PanelUpdateInfo->isHidden(), 20000);
        QCOMPARE(form.LabelUpdateCaption->text(), QStringLiteral("Доступне оновлення: \"Оновлення 9\""));
        QCOMPARE(form.LabelInstallUpdate->toolTip(), QStringLiteral("Опис змін"));
        // The notice may appear slightly before the check's thread has ended, so the end is waited
        // for separately.
        QTRY_VERIFY(!form.UpdateCheckRunning());
    }

    void refusedDescriptionShowsNothing() {
        NewRoot(Url(QStringLiteral("entities/24")));
        TzrmMainForm form;
        // The start has to be seen first. Otherwise the next wait could succeed before the check
        // has begun, and the hidden panel would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(form.UpdateCheckRunning(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.UpdateCheckRunning(), 20000);
        QVERIFY(form.PanelUpdateInfo->isHidden());
        QVERIFY(!QFile::exists(DataDir() + QStringLiteral("update/update.xml")));
    }

    void installWhileTheCheckRunsAsksToWait() {
        NewRoot(Url(QStringLiteral("trickle")));
        // The updater is fetched after NewRoot(), which drops the factories; one taken earlier
        // would not be the one the window uses.
        auto updater = GetUpdater();
        prompts::ScopedScriptedPrompts scripted;
        scripted->answerButton(prompts::IdOk);
        TzrmMainForm form;
        QTRY_VERIFY_WITH_TIMEOUT(updater->IsBusy(), 10000);
        form.InstallUpdateExecute();
        QCOMPARE(scripted->asked().size(), 1);
        QCOMPARE(scripted->asked().first().text,
                 QStringLiteral("Триває перевірка оновлення. Зачекайте кілька секунд і спробуйте ще раз."));
        QVERIFY(scripted->unexpected().isEmpty());
        // Being asked to wait must neither block the window nor stop the check that is under way.
        QVERIFY(!form.BlockGUI());
        QVERIFY(form.UpdateCheckRunning());
    }

    void closingDuringATricklingCheckEndsIt() {
        NewRoot(Url(QStringLiteral("trickle")));
        // It is taken outside the block so that it can still be asked for its state after the
        // window is gone.
        auto updater = GetUpdater();
        {
            TzrmMainForm form;
            form.show();
            QTRY_VERIFY_WITH_TIMEOUT(updater->IsBusy(), 10000);
            QVERIFY(form.UpdateCheckRunning());
            QVERIFY(!form.BlockGUI()); // the window is free while the check runs
            QVERIFY(form.close());
        } // its end waits for the check's thread
        QVERIFY(!updater->IsBusy());
        QVERIFY(!QFile::exists(DataDir() + QStringLiteral("update/update.xml")));
    }
};

QTEST_MAIN(MainWindowUpdateTest)
#include "MainWindowUpdateTest.moc"

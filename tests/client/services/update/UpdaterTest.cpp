// The updater against a loopback HTTPS server (tests/servers/https_test.py) whose
// self-signed certificate the test trusts: fetching and reading the description, the
// download with progress, the digest check and the start of a fake installer that records
// its arguments; and the refusals: plain http, no address, a stalled server, 404. Against
// the server's misbehaving answers: a description with a DTD of entities, descriptions and
// installers without end or over their caps, a server that trickles bytes; each checked
// through the updater's own counters and what it leaves on disk.
#include "tests/client/services/mail/MailTestSupport.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/TlsRoots.h"
#include "client/services/update/Updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

namespace {

// The digest as the descriptions carry it. toHex gives lower-case digits, so toUpper decides
// whether a description passes: lowerCaseHashIsRefused shows that the updater compares the
// letters' case too.
QString Md5Upper(const QByteArray& Bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex()).toUpper();
}

} // namespace

// One server process and one trusted certificate serve the whole run, while the client side is
// built anew by NewRoot in each test. Files put in FServerDir stay there for the tests that
// follow, so the tests use different names. Serve and Url need FPort, hence a finished
// initTestCase.
class UpdaterTest : public QObject {
    Q_OBJECT

    QTemporaryDir FServerDir;
    // The program's temporary folder for this test: the installer's private folder, which
    // an install leaves for the installer, goes with it.
    QTemporaryDir FTempRoot;
    // The folder holding cert.pem and key.pem, as MakeCertificate returned it; an empty string
    // means that no certificate was made.
    QString FCert;
    // Declared after FServerDir, so it is destroyed before the folder that the server reads from.
    std::unique_ptr<QProcess> FServer;
    // Stays 0 until the server has printed its ready line; addresses built before that lead
    // nowhere.
    quint16 FPort = 0;
    // Replaced by NewRoot, which deletes the previous root's folder with everything a test left in
    // it.
    std::unique_ptr<QTemporaryDir> FRoot;

    QString Url(const QString& Path) const {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(FPort).arg(Path);
    }

    // A fresh client root whose params.xml names the update address and the revision.
    void NewRoot(const QString& UpdateUrl, int Revision = 5) {
        // Comes before the assignment that deletes the previous root's folder, so what the
        // factories hold is let go while that folder still exists.
        FinalizeFactories();
        FRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(FRoot->isValid());
        MakeTestRoot(*FRoot);
        qputenv("TARNEYA_CONFIG_DIR", QFile::encodeName(FRoot->path() + QStringLiteral("/userconfig")));
        QString params = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<params>\n"
                                        "<param name=\"software_name\">Тарнея</param>\n"
                                        "<param name=\"software_version\">1.0.0.0</param>\n"
                                        "<param name=\"software_revision\">%1</param>\n")
                             .arg(Revision);
        // The test is for null, not for empty: QString() leaves the parameter out altogether,
        // which is how missingAddressTouchesNoFile gets a configuration without an address.
        if (!UpdateUrl.isNull()) {
            params += QStringLiteral("<param name=\"update_url\">%1</param>\n").arg(UpdateUrl);
        }
        params += QStringLiteral("</params>\n");
        WriteAll(FRoot->path() + QStringLiteral("/config/params.xml"), params.toUtf8());
        // Short, so that stalledServerTimesOut ends soon. A test that needs a longer wait
        // overwrites the value after NewRoot, as terminateEndsTheWaitAndNothingStarts does. It is
        // written once params.xml is in place, because this call is the first use of the
        // configuration after the factories were dropped.
        GetConfiguration()->WriteSetting(QStringLiteral("update_timeout"), QStringLiteral("2"));
    }

    // update.xml served at /NAME with an installer at /setup-NAME.sh.
    QByteArray Serve(const QString& Name, int Revision, const QByteArray& Installer, bool LowerHash = false,
                     const QString& InstallerPath = QString()) {
        // The whole name goes in, extension included: "nl.xml" gives "setup-nl.xml.sh". Tests that
        // pass their own InstallerPath spell the name this way after the server's special prefix.
        const QString installerName = QStringLiteral("setup-") + Name + QStringLiteral(".sh");
        WriteAll(FServerDir.filePath(installerName), Installer);
        // Both forms are the right digest of the installer, so a refusal of the lower-case one can
        // come from the letters' case alone.
        const QString hash = LowerHash ? Md5Upper(Installer).toLower() : Md5Upper(Installer);
        // %1 stands in the text twice, so revision 9 also gives the name "Оновлення 9". The hash
        // and the address go in through one arg call, which fills %3 and %4 together and so leaves
        // a percent sign inside the address alone. InstallerPath changes just the address; size
        // and hash still describe Installer.
        const QByteArray xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n"
                           "<Info revision=\"%1\" name=\"Оновлення %1\" url=\"https://x.example/\">Опис змін</Info>\n"
                           "<file size=\"%2 байт\" hash=\"%3\" url=\"%4\"/>\n</update>\n")
                .arg(Revision)
                .arg(Installer.size())
                .arg(hash, InstallerPath.isEmpty() ? Url(installerName) : InstallerPath)
                .toUtf8();
        WriteAll(FServerDir.filePath(Name), xml);
        return xml;
    }

    // Hidden files are listed too, so a leftover partial download under a dot name would show up.
    // A folder that does not exist gives an empty list as well, so isEmpty() holds both when
    // nothing was created and when everything was removed.
    QStringList UpdateFolderFiles() const {
        return QDir(DataDir() + QStringLiteral("update")).entryList(QDir::Files | QDir::Hidden);
    }

    // A description already stored from an earlier check.
    void StoreDescription(const QByteArray& Xml) {
        // mkpath also succeeds when the folder is already there. Tests call this after NewRoot,
        // since the data folder has to be that of the new root.
        QDir().mkpath(DataDir() + QStringLiteral("update"));
        WriteAll(DataDir() + QStringLiteral("update/update.xml"), Xml);
    }

    // The server's own note of how much of an endless answer to PATH it sent before the
    // client went away; -1 while there is none.
    qint64 ServerSent(const QString& Path) const {
        // A matching line has three words, for example "sent 4096 /endless" gives 4096 for the
        // path "/endless". The path here has its leading slash, unlike the argument of Url.
        const QList<QByteArray> lines = ReadAll(FServerDir.filePath(QStringLiteral("requests.log"))).split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "sent" && words[2] == Path.toUtf8()) {
                // The first matching line wins; later requests for the same path do not change the
                // answer.
                return words[1].toLongLong();
            }
        }
        return -1;
    }

private slots:
    // Qt Test runs this once before the tests and skips them if it fails. The order matters: the
    // temporary folder first, then the certificate, then trust in it, and last the server, which
    // needs the certificate files and whose output gives the port.
    void initTestCase() {
        QVERIFY(FTempRoot.isValid());
        // QDir::tempPath reads this variable on Unix, so temporary folders made from here on, the
        // client roots of NewRoot among them, lie inside FTempRoot. FTempRoot and FServerDir were
        // made earlier, as members, and lie outside it.
        qputenv("TMPDIR", QFile::encodeName(FTempRoot.path()));
        QVERIFY(FServerDir.isValid());
        FCert = MakeCertificate(FServerDir.path(), QStringLiteral("cert"), {QStringLiteral("127.0.0.1")});
        QVERIFY(!FCert.isEmpty());
        // The trust holds for the process, not for one updater, which is why the next test has to
        // put it back after clearing it.
        QVERIFY(AddTrustedCaFile(FCert + QStringLiteral("/cert.pem")));
        FServer = std::make_unique<QProcess>();
        FServer->start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(PROJECT_SOURCE_DIR "/tests/servers/https_test.py"), "--root",
                        FServerDir.path(), "--cert", FCert + "/cert.pem", "--key", FCert + "/key.pem"});
        // The server speaks first when it is ready to answer; without this wait the first request
        // could come before it listens.
        QVERIFY(FServer->waitForReadyRead(15000));
        const QByteArray line = FServer->readLine().trimmed();
        QVERIFY2(line.startsWith("ready "), line.constData());
        // "ready " is six characters long, so "ready 40123" gives 40123. Text that is no number
        // becomes 0 and is caught by the next check.
        FPort = quint16(line.mid(6).toUInt());
        QVERIFY(FPort > 0);
    }

    // Two refusals with different causes: first the certificate is trusted but the host name is
    // wrong, then the name is right but the trust is gone. The description offers revision 9
    // against 5, so a check that got through would not throw.
    void untrustedOrMisnamedServerIsRefused() {
        Serve(QStringLiteral("tls.xml"), 9, "#!/bin/sh\n");
        // The certificate names 127.0.0.1 only: "localhost" does not match it.
        NewRoot(QStringLiteral("https://localhost:%1/tls.xml").arg(FPort), 5);
        QVERIFY_THROWS_EXCEPTION(EClientError, GetUpdater()->CheckUpdate());
        // Followed by a new root, so the second check starts with an updater made after the trust
        // was cleared.
        ClearTrustedCaFiles();
        NewRoot(Url(QStringLiteral("tls.xml")), 5);
        try {
            GetUpdater()->CheckUpdate();
            QFAIL("an untrusted server must be refused");
        } catch (const EClientError& e) {
            // The word for certificate in the message shows that the refusal came from TLS and not
            // from a failed connection.
            QVERIFY2(e.message().contains(QStringLiteral("сертифікат")), qPrintable(e.message()));
        }
        // The tests that follow fetch from the same server and need it trusted again.
        QVERIFY(AddTrustedCaFile(FCert + QStringLiteral("/cert.pem")));
    }

    // Qt Test calls this after the last test, wherever it is declared. FServer is null when
    // initTestCase stopped before creating it. The wait after kill lets the process end before its
    // object and its folder are destroyed.
    void cleanupTestCase() {
        FinalizeFactories();
        if (FServer) {
            FServer->kill();
            FServer->waitForFinished(3000);
        }
    }

    void missingAddressTouchesNoFile() {
        NewRoot(QString());
        try {
            GetUpdater()->CheckUpdate();
            QFAIL("no address must fail");
        } catch (const EClientError& e) {
            QCOMPARE(e.message(), QStringLiteral("В конфігурації програми не вказано URL апдейту."));
        }
        // The address is looked at before anything is written, so the failed check leaves no file,
        // and it does not leave the updater marked as busy either.
        QVERIFY(UpdateFolderFiles().isEmpty());
        QVERIFY(!GetUpdater()->IsBusy());
    }

    // The description waiting on the server has the newer revision 9, so the scheme of the address
    // is what stands in the way. The empty folder shows that nothing was fetched and stored before
    // the refusal.
    void plainHttpIsRefused() {
        Serve(QStringLiteral("plain.xml"), 9, "#!/bin/sh\n");
        NewRoot(QStringLiteral("http://127.0.0.1:%1/plain.xml").arg(FPort));
        try {
            GetUpdater()->CheckUpdate();
            QFAIL("http must be refused");
        } catch (const EClientError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("https")), qPrintable(e.message()));
        }
        QVERIFY(UpdateFolderFiles().isEmpty());
    }

    void sameRevisionNeedsNoUpdate() {
        Serve(QStringLiteral("same.xml"), 5, "#!/bin/sh\n");
        NewRoot(Url(QStringLiteral("same.xml")), 5);
        // An equal revision is not an update: 5 against 5 gives false, where the other tests' 9
        // against 5 gives true. The description is stored all the same, and GetUpdateInfo reads
        // its fields from there.
        QVERIFY(!GetUpdater()->CheckUpdate());
        const TUpdateInfo info = GetUpdater()->GetUpdateInfo();
        QCOMPARE(info.Revision, 5);
        QCOMPARE(info.name, QStringLiteral("Оновлення 5"));
        QCOMPARE(info.Description, QStringLiteral("Опис змін"));
        QCOMPARE(info.InfoURL, QStringLiteral("https://x.example/"));
        QCOMPARE(UpdateFolderFiles(), QStringList{QStringLiteral("update.xml")});
    }

    void descriptionsThatCountAsMissing_data() {
        QTest::addColumn<QByteArray>("xml");
        // An address and a hash for the installer do not make up for the missing revision.
        QTest::newRow("info without revision")
            << QByteArray("<u><info name=\"a\"/><file url=\"https://h/s\" hash=\"AB\"/></u>");
        // The number has to be the whole value; reading the leading 7 and dropping the "a" would
        // give a revision.
        QTest::newRow("revision no integer") << QByteArray("<u><info revision=\"7a\"/></u>");
        // The broken end tag comes after the revision was read, so a parse error has to throw away
        // what was already collected.
        QTest::newRow("not xml") << QByteArray("<u><info revision=\"7\"></u");
        QTest::newRow("empty") << QByteArray();
    }
    void descriptionsThatCountAsMissing() {
        QFETCH(QByteArray, xml);
        WriteAll(FServerDir.filePath(QStringLiteral("odd.xml")), xml);
        NewRoot(Url(QStringLiteral("odd.xml")), 1);
        QDir().mkpath(DataDir() + QStringLiteral("update"));
        WriteAll(DataDir() + QStringLiteral("update/update.xml"), xml);
        // No check is made here: this reads the copy written to disk above. The client is at
        // revision 1, so a 7 taken from one of the rows would have counted as newer.
        QCOMPARE(GetUpdater()->GetUpdateInfo().Revision, -1);
        QVERIFY(!GetUpdater()->IsUpdateReady());
    }

    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. A reader that simply opened the path would hang, and the time limit at the end is
    // there to tell that from an immediate answer.
    void aPipeInPlaceOfTheDescriptionIsNoDescription() {
        NewRoot(QString(), 1);
        QDir().mkpath(DataDir() + QStringLiteral("update"));
        QVERIFY(::mkfifo(QFile::encodeName(DataDir() + QStringLiteral("update/update.xml")).constData(), 0600) == 0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(GetUpdater()->GetUpdateInfo().Revision, -1); // at once, no waiting for a writer
        QVERIFY(timer.elapsed() < 5000);
    }

    // The second info element replaces the first, so revision 4 and "second" remain, and the
    // unknown element between them is passed over. INFO and FILE are recognised in upper case. The
    // file's address keeps its query here; cutting it is left to InstallerFileName.
    void laterElementWinsAndNamesIgnoreCase() {
        NewRoot(QString(), 1);
        QDir().mkpath(DataDir() + QStringLiteral("update"));
        WriteAll(DataDir() + QStringLiteral("update/update.xml"),
                 "<root><INFO revision=\"3\" name=\"first\"/><other/><info revision=\"4\" name=\"second\"/>"
                 "<FILE url=\"https://h/a/b/setup.bin?token=1\" hash=\"00\"/></root>");
        const TUpdateInfo info = GetUpdater()->GetUpdateInfo();
        QCOMPARE(info.Revision, 4);
        QCOMPARE(info.name, QStringLiteral("second"));
        QCOMPARE(info.FileURL, QStringLiteral("https://h/a/b/setup.bin?token=1"));
    }

    void installerNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("path") << "https://h/a/b/setup.exe" << "setup.exe";
        // The query has to be cut before the last slash is looked for; the other way round the
        // name would be "y".
        QTest::newRow("query cut") << "https://h/a/setup.exe?x=/../y" << "setup.exe";
        QTest::newRow("no slash") << "setup.exe" << "setup.exe";
        QTest::newRow("folder only") << "https://h/dir/" << "";
        // A last part of ".." would name a folder above, so it gives no name at all.
        QTest::newRow("dots") << "https://h/a/.." << "";
        // The last part after a slash is "a\..\b.exe". It is refused as a whole and not shortened
        // to "b.exe".
        QTest::newRow("backslash") << "https://h/a\\..\\b.exe" << "";
        QTest::newRow("empty") << "" << "";
    }
    void installerNames() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(TUpdater::InstallerFileName(url), name);
    }

    // The full path of an update: check, download, digest check, start. The fake installer writes
    // each argument it gets on a line of its own, and the test compares those lines with what
    // TUpdater says it passes.
    void downloadReportsProgressAndInstallStartsTheInstaller() {
        // Removed first, because the test later takes the existence of this file as the sign that
        // the installer ran.
        const QString record = FServerDir.filePath(QStringLiteral("installer-args.txt"));
        QFile::remove(record);
        QByteArray installer = "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.toUtf8() + "'\n";
        // A shell comment, so it makes the download longer without changing what the script does.
        installer += "# " + QByteArray(200000, 'x') + "\n";
        Serve(QStringLiteral("new.xml"), 9, installer);
        NewRoot(Url(QStringLiteral("new.xml")), 5);
        auto updater = GetUpdater();
        QVERIFY(updater->CheckUpdate());
        QVERIFY(!updater->IsUpdateReady()); // nothing downloaded yet
        QList<int> progress;
        updater->SetOnProgress([&](uint8_t Percent) { progress << Percent; });
        updater->Download();
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 100);
        // Equal neighbours are allowed, since two reports may round to the same percent; a step
        // back is not.
        for (int i = 1; i < progress.size(); ++i) {
            QVERIFY(progress[i] >= progress[i - 1]);
            QVERIFY(progress[i] <= 100);
        }
        QVERIFY(updater->IsUpdateReady());
        // The installer is not in the shared update folder but in a private one.
        QCOMPARE(UpdateFolderFiles(), QStringList{QStringLiteral("update.xml")});

        updater->Install();
        QElapsedTimer wait;
        wait.start();
        // The installer is a process of its own, so its file may appear some time after Install
        // returns.
        while (!QFile::exists(record) && wait.elapsed() < 10000) {
            QTest::qWait(50);
        }
        // The shell creates the file when it sets up the redirection, before the loop has written
        // its lines, so existence alone does not mean the record is complete.
        QTest::qWait(100);
        // Quoted "$@" keeps an argument with spaces on one line. SkipEmptyParts drops the empty
        // piece after the last line break, which would otherwise count as one more argument.
        const QStringList arguments = QString::fromUtf8(ReadAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(arguments, TUpdater::InstallerArguments());
        QCOMPARE(arguments.value(1), QStringLiteral("/DIR=") + RootDir());
        QCOMPARE(arguments.value(3), QStringLiteral("/LOG=") + DebugDir() + QStringLiteral("update_install.log"));
    }

    void lowerCaseHashIsRefused() {
        Serve(QStringLiteral("lower.xml"), 9, "#!/bin/sh\nexit 0\n", true);
        NewRoot(Url(QStringLiteral("lower.xml")), 5);
        auto updater = GetUpdater();
        QVERIFY(updater->CheckUpdate());
        // The check and the download go through: the digest is not compared until Install.
        updater->Download();
        try {
            updater->Install();
            QFAIL("a lower-case hash must not match");
        } catch (const EClientError& e) {
            QCOMPARE(e.message(), QStringLiteral("Інсталяційний файл було пошкоджено при передачі. Не "
                                                 "можливо інсталювати оновлення."));
        }
    }

    // The check succeeds and knows the address and hash, but that is not enough to install. The
    // message is the one for a missing file, different from the one for a damaged file in
    // lowerCaseHashIsRefused.
    void installWithoutDownloadFails() {
        Serve(QStringLiteral("nodl.xml"), 9, "#!/bin/sh\n");
        NewRoot(Url(QStringLiteral("nodl.xml")), 5);
        QVERIFY(GetUpdater()->CheckUpdate());
        try {
            GetUpdater()->Install();
            QFAIL("no installer must fail");
        } catch (const EClientError& e) {
            QCOMPARE(e.message(), QStringLiteral("Не знайдено інсталяційний файл апдейту."));
        }
    }

    void notFoundKeepsTheBody() {
        NewRoot(Url(QStringLiteral("missing.xml")), 5);
        try {
            GetUpdater()->CheckUpdate();
            QFAIL("404 must fail");
        } catch (const EClientError& e) {
            // Just the beginning and the end of the message are fixed; what stands between them
            // may differ.
            QVERIFY2(e.message().startsWith(QStringLiteral("На сервері оновлень немає потрібного файлу.")) &&
                         e.message().endsWith(QStringLiteral("Подробиці: HTTP 404 Not Found")),
                     qPrintable(e.message()));
        }
        // The answer is written to the description's place before its status fails the check, so
        // the body of the 404 page can be read there afterwards.
        QCOMPARE(ReadAll(DataDir() + QStringLiteral("update/update.xml")), QByteArray("nothing here"));
    }

    // Without a length there is no total to take a percentage of, so the callback is not called
    // even once, yet the download completes and counts as ready.
    void noLengthMeansNoProgress() {
        Serve(QStringLiteral("nl.xml"), 9, QByteArray(100000, '#'), false,
              Url(QStringLiteral("nolength/setup-nl.xml.sh")));
        NewRoot(Url(QStringLiteral("nl.xml")), 5);
        auto updater = GetUpdater();
        QVERIFY(updater->CheckUpdate());
        int calls = 0;
        updater->SetOnProgress([&](uint8_t) { ++calls; });
        updater->Download();
        QCOMPARE(calls, 0);
        QVERIFY(updater->IsUpdateReady());
    }

    void stalledServerTimesOut() {
        Serve(QStringLiteral("stall.xml"), 9, QByteArray(5000, '#'), false,
              Url(QStringLiteral("stall/setup-stall.xml.sh")));
        NewRoot(Url(QStringLiteral("stall.xml")), 5);
        auto updater = GetUpdater();
        // The description itself is served normally; the installer's address is what leads to the
        // stall.
        QVERIFY(updater->CheckUpdate());
        try {
            updater->Download();
            QFAIL("a stalled download must fail");
        } catch (const EClientError& e) {
            // The end comes from the update_timeout of 2 that NewRoot wrote. A checked prefix
            // leaves the network layer's own wording free.
            QVERIFY2(e.message().startsWith(QStringLiteral("Помилка отримання даних: ")), qPrintable(e.message()));
        }
        QVERIFY(!updater->IsBusy());
        // The byte that came before the stall is no installer.
        QVERIFY(!updater->IsUpdateReady());
    }

    void terminateEndsTheWaitAndNothingStarts() {
        Serve(QStringLiteral("term.xml"), 9, QByteArray(5000, '#'), false,
              Url(QStringLiteral("stall/setup-term.xml.sh")));
        NewRoot(Url(QStringLiteral("term.xml")), 5);
        // Far longer than the 30 seconds allowed below, so a wait that ends within that limit was
        // ended by Terminate and not by the time-out.
        GetConfiguration()->WriteSetting(QStringLiteral("update_timeout"), QStringLiteral("60"));
        auto updater = GetUpdater();
        QVERIFY(updater->CheckUpdate());
        // The timer fires while Download is waiting, so it relies on Download letting events run
        // on this thread. IsBusy is checked at that moment to show that the abort hits a running
        // download.
        QTimer::singleShot(300, [&] {
            QVERIFY(updater->IsBusy());
            updater->Terminate();
        });
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(EClientError, updater->Download());
        QVERIFY(timer.elapsed() < 30000);
        // What arrived before the abort never passes the digest check.
        QVERIFY_THROWS_EXCEPTION(EClientError, updater->Install());
    }

    // The refusal also removes the description of the earlier check: after it the folder is empty
    // and revision 8 is no longer reported.
    void entityLadenDescriptionIsRefusedAndNotStored() {
        NewRoot(Url(QStringLiteral("entities/24")), 5);
        StoreDescription("<u><info revision=\"8\"/></u>"); // from an earlier check
        auto updater = GetUpdater();
        try {
            updater->CheckUpdate();
            QFAIL("a description with a DTD must be refused");
        } catch (const EClientError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("DTD")), qPrintable(e.message()));
        }
        QVERIFY(UpdateFolderFiles().isEmpty());
        QCOMPARE(updater->GetUpdateInfo().Revision, -1);
        QVERIFY(!updater->IsBusy());
    }

    void storedDescriptionsWithADoctype_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("refused"); // for its document type declaration
        // With the entity expanded this would read as revision 7, so a result of -1 shows that it
        // was not used.
        QTest::newRow("entity as revision")
            << QByteArray("<!DOCTYPE u [<!ENTITY r \"7\">]><u><info revision=\"&r;\"/></u>") << true;
        // Declares no entity at all; the declaration itself is the reason for the refusal.
        QTest::newRow("doctype alone")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE u>\n<u><info revision=\"7\"/></u>") << true;
        QTest::newRow("external entity in the text")
            << QByteArray("<!DOCTYPE u [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
                          "<u><info revision=\"7\">&e;</info></u>")
            << true;
        QTest::newRow("parameter entity")
            << QByteArray("<!DOCTYPE u [<!ENTITY % p \"<!ENTITY r '7'>\"> %p;]><u><info revision=\"&r;\"/></u>")
            << true;
        QTest::newRow("nested entities")
            << QByteArray("<!DOCTYPE u [<!ENTITY a \"xxxxxxxxxx\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><u><info revision=\"7\" name=\"&c;&c;\"/></u>")
            << true;
        // Contrast to the rows above: there is no document type declaration, so this is plain
        // malformed XML. It gives -1 too, but with an empty refusal text.
        QTest::newRow("entity never declared")
            << QByteArray("<u><info revision=\"7\" name=\"&nope;\"/></u>") << false;
    }
    void storedDescriptionsWithADoctype() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, refused);
        NewRoot(QString(), 1);
        StoreDescription(xml);
        QCOMPARE(GetUpdater()->GetUpdateInfo().Revision, -1);
        QVERIFY(!GetUpdater()->IsUpdateReady());
        QString refusal;
        // Parsed once more directly, because GetUpdateInfo gives just the revision and not the
        // reason. The text in refusal separates a description refused for its declaration from one
        // that merely cannot be read.
        QCOMPARE(TUpdater::ParseDescription(xml, &refusal).Revision, -1);
        QCOMPARE(!refusal.isEmpty(), refused);
    }

    void textIsReadAsWrittenWithoutADoctype() {
        // The entities every document has and character references still read as their text.
        const QByteArray xml = "<u><info revision=\" 7 \" name=\"A &amp; B &#x422;&lt;\" url=\"https://h/?a=1&amp;b=2\">"
                               "x<![CDATA[<y>]]>z<b>w&quot;</b></info><file size=\"2 &gt; 1\"/></u>";
        QString refusal;
        const TUpdateInfo info = TUpdater::ParseDescription(xml, &refusal);
        QVERIFY(refusal.isEmpty());
        // The spaces around the number are ignored, although "7a" in
        // descriptionsThatCountAsMissing is not accepted.
        QCOMPARE(info.Revision, 7);
        // The reference &#x422; is the Cyrillic letter Т, not the Latin one that looks the same.
        QCOMPARE(info.name, QStringLiteral("A & B Т<"));
        QCOMPARE(info.InfoURL, QStringLiteral("https://h/?a=1&b=2"));
        // Text, CDATA and the text of the nested element are joined in document order and the tags
        // dropped: x, then <y>, then z, then w and the quotation mark.
        QCOMPARE(info.Description, QStringLiteral("x<y>zw\""));
        QCOMPARE(info.Size, QStringLiteral("2 > 1"));
    }

    void oversizedDescriptionsStopAtTheCap_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("announced"); // the length says so before the body comes
        QTest::newRow("endless, no length") << QStringLiteral("endless") << false;
        QTest::newRow("100 MB announced") << QStringLiteral("huge") << true;
        // The test body writes this file before each row runs, as its size depends on the cap.
        QTest::newRow("a file one byte over") << QStringLiteral("big.xml") << true;
    }
    void oversizedDescriptionsStopAtTheCap() {
        QFETCH(QString, path);
        QFETCH(bool, announced);
        const TUpdaterLimits limits;
        QByteArray big = "<u><info revision=\"9\"/>";
        // Spaces fill the gap between the 23 bytes already there and the 4 of the end tag. With a
        // cap of 1000 that is 974 spaces and 1001 bytes in all. The XML stays well formed, so its
        // size is the only thing wrong with it.
        big += QByteArray(limits.DescriptionBytes + 1 - big.size() - 4, ' ') + "</u>";
        QCOMPARE(big.size(), limits.DescriptionBytes + 1);
        WriteAll(FServerDir.filePath(QStringLiteral("big.xml")), big);
        NewRoot(Url(path), 5);
        StoreDescription("<u><info revision=\"8\"/></u>");
        // An updater of its own and not the one from GetUpdater, so the test sets the limits and
        // can read the counters.
        TUpdater updater(limits);
        try {
            updater.CheckUpdate();
            QFAIL("an oversized description must be refused");
        } catch (const EClientError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("завелика")), qPrintable(e.message()));
        }
        const TFetchCounters& fetched = updater.LastFetch();
        QVERIFY(fetched.OverLimit);
        QCOMPARE(fetched.Limit, limits.DescriptionBytes);
        // What is kept never passes the cap, while what is received may run over it by up to one
        // piece, since the excess shows once the piece that crosses the line has come in.
        QVERIFY(fetched.Kept <= limits.DescriptionBytes);
        QVERIFY2(fetched.Received <= limits.DescriptionBytes + TUpdater::kPieceBytes,
                 qPrintable(QString::number(fetched.Received)));
        // The announced length is enough for the refusal, so not a byte of the body is taken.
        if (announced) {
            QCOMPARE(fetched.Received, 0);
        }
        // The older description with revision 8 is gone as well; a refused answer does not leave
        // the previous one in force.
        QVERIFY(UpdateFolderFiles().isEmpty());
        QCOMPARE(updater.GetUpdateInfo().Revision, -1);
        if (path == QLatin1String("endless")) {
            // The server's side: the connection was dropped, its sending ended.
            QTRY_VERIFY_WITH_TIMEOUT(ServerSent(QStringLiteral("/endless")) >= 0, 10000);
        }
    }

    void descriptionAtTheCapIsRead() {
        const TUpdaterLimits limits;
        QByteArray full = "<u><info revision=\"9\"/>";
        // One byte less than in oversizedDescriptionsStopAtTheCap: with a cap of 1000 there are
        // 973 spaces and exactly 1000 bytes. The cap itself is still allowed.
        full += QByteArray(limits.DescriptionBytes - full.size() - 4, ' ') + "</u>";
        WriteAll(FServerDir.filePath(QStringLiteral("full.xml")), full);
        NewRoot(Url(QStringLiteral("full.xml")), 5);
        TUpdater updater(limits);
        QVERIFY(updater.CheckUpdate());
        QCOMPARE(updater.LastFetch().Kept, limits.DescriptionBytes);
        QVERIFY(!updater.LastFetch().OverLimit);
        QCOMPARE(ReadAll(DataDir() + QStringLiteral("update/update.xml")), full);
        QCOMPARE(updater.GetUpdateInfo().Revision, 9);
    }

    void endlessInstallerStopsAtItsCapAndLeavesNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("endless, no length") << QStringLiteral("endless");
        QTest::newRow("100 MB announced") << QStringLiteral("huge");
    }
    void endlessInstallerStopsAtItsCapAndLeavesNothing() {
        QFETCH(QString, path);
        // The description is small and valid, so the check passes; the path is used as the
        // installer's address and Download is what runs into the cap.
        Serve(QStringLiteral("endless-installer.xml"), 9, "#!/bin/sh\n", false, Url(path));
        NewRoot(Url(QStringLiteral("endless-installer.xml")), 5);
        TUpdaterLimits limits;
        // 3145828 bytes, far below the 100 MB that one row announces and quickly reached by the
        // endless one.
        limits.InstallerBytes = 3 * 1024 * 1024 + 100;
        TUpdater updater(limits);
        QVERIFY(updater.CheckUpdate());
        QList<int> progress;
        updater.SetOnProgress([&](uint8_t Percent) { progress << Percent; });
        try {
            updater.Download();
            QFAIL("an installer over the cap must be refused");
        } catch (const EClientError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("завелика")), qPrintable(e.message()));
        }
        const TFetchCounters& fetched = updater.LastFetch();
        QVERIFY(fetched.OverLimit);
        QCOMPARE(fetched.Limit, limits.InstallerBytes);
        QVERIFY(fetched.Kept <= limits.InstallerBytes);
        QVERIFY(fetched.Received <= limits.InstallerBytes + TUpdater::kPieceBytes);
        // Written on as it came: never more than one piece in hand.
        QVERIFY(fetched.LargestPiece <= TUpdater::kPieceBytes);
        // No report at all is fine, as without a length or with a refusal before the body. A
        // report of 100 would claim a finished download.
        QVERIFY(progress.isEmpty() || progress.last() < 100);
        // No partial installer passes for a downloaded one.
        QVERIFY(!updater.IsUpdateReady());
        try {
            updater.Install();
            QFAIL("nothing may be installed");
        } catch (const EClientError& e) {
            // The message for a missing file, not for a damaged one: the partial installer was
            // removed and did not get as far as the digest check.
            QCOMPARE(e.message(), QStringLiteral("Не знайдено інсталяційний файл апдейту."));
        }
        QVERIFY(!updater.IsBusy());
    }

    // The script is 19 bytes of commands, a million filler bytes and a line break, 1000020 in all.
    // Kept and Received both have to equal that, so nothing was lost or cut, while the largest
    // piece shows that the body was not collected in memory first.
    void installerIsWrittenAsItArrives() {
        const QByteArray installer = "#!/bin/sh\nexit 0\n# " + QByteArray(1000000, 'y') + "\n";
        Serve(QStringLiteral("pieces.xml"), 9, installer);
        NewRoot(Url(QStringLiteral("pieces.xml")), 5);
        TUpdater updater;
        QVERIFY(updater.CheckUpdate());
        updater.Download();
        QVERIFY(updater.IsUpdateReady());
        QCOMPARE(updater.LastFetch().Kept, installer.size());
        QCOMPARE(updater.LastFetch().Received, installer.size());
        QVERIFY(updater.LastFetch().LargestPiece <= TUpdater::kPieceBytes);
    }

    // Each byte that arrives starts the idle wait again, so a slow but steady server needs a
    // second limit on the check as a whole.
    void tricklingServerMeetsTheCheckDeadline() {
        NewRoot(Url(QStringLiteral("trickle")), 5);
        StoreDescription("<u><info revision=\"8\"/></u>");
        TUpdaterLimits limits;
        limits.CheckDeadlineMs = 1500; // a byte comes every 0.1 s: the idle time-out never ends it
        TUpdater updater(limits);
        QElapsedTimer timer;
        timer.start();
        try {
            updater.CheckUpdate();
            QFAIL("a trickling server must not keep the check going");
        } catch (const EClientError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("надто повільно")), qPrintable(e.message()));
        }
        QVERIFY(timer.elapsed() < 60000); // ended by the deadline, not by the server's end
        QVERIFY(updater.LastFetch().PastDeadline);
        // Shows that the server did answer and was merely slow; a silent one would be a case for
        // the idle time-out.
        QVERIFY(updater.LastFetch().Received > 0);
        QVERIFY(UpdateFolderFiles().isEmpty());
        QVERIFY(!updater.IsBusy());
    }

    // The check runs on a second thread so that this one can try to start a download in the middle
    // of it. The trickling server keeps the check going long enough for that.
    void checkOnItsOwnThreadRefusesASecondStart() {
        NewRoot(Url(QStringLiteral("trickle")), 5);
        auto updater = std::make_shared<TUpdater>();
        GetConfiguration();
        // Three outcomes can be told apart: this text if the thread never got to its end, an empty
        // string if the check succeeded, and the error's message if it was refused.
        QString threadError = QStringLiteral("not ended");
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // The exception has to be caught inside the thread; one that left the thread's
            // function would end the whole program.
            try {
                updater->CheckUpdate();
                threadError.clear();
            } catch (const EClientError& e) {
                threadError = e.message();
            }
        }));
        thread->start();
        // Without this wait Download could start first, and the check would be the one to be
        // refused.
        QTRY_VERIFY_WITH_TIMEOUT(updater->IsBusy(), 10000);
        try {
            updater->Download();
            QFAIL("a download while the check runs must be refused");
        } catch (const EClientError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("вже перевіряється")), qPrintable(e.message()));
        }
        QVERIFY(updater->IsBusy()); // the refused start took nothing from the running check
        updater->Terminate();
        // threadError is written by the other thread, so it is read only after that thread has
        // ended.
        QVERIFY(thread->wait(30000));
        QVERIFY2(threadError.contains(QStringLiteral("перервано")), qPrintable(threadError));
        QVERIFY(!updater->IsBusy());
        QVERIFY(UpdateFolderFiles().isEmpty());
    }
};

// Supplies main with an application object, which the timers and event waits in the tests need,
// and runs the private slots in the order of their declaration. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(UpdaterTest)
#include "UpdaterTest.moc"

// The built program on a virtual display, driven from outside as its user drives it, with
// the build's own protection, key-media and dialogs libraries. It starts on a prepared root
// (an enterprise profile with two reports, the test PKI's director key on a folder medium,
// the certificates and CRLs in the storage), the reports page is opened, the protection asks
// for the key in the real key dialog, and the program is closed: it must end with exit code 0,
// whether the key was read or the dialog cancelled. Its questions go to a transcript.
#include "tests/client/program/VirtualDisplay.h"
#include "tests/client/services/reports/ReportFiles.h"
#include "tests/client/ui/startup/ClientProcess.h"
#include "tests/protection/media/MediaPki.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "outside/prusk/Prusk.h"
#include "tools/gateway/VeldanSession.h"

namespace {

const QString kMainWindow = QStringLiteral("Тарнея - Test Enterprise (ЄДРПОУ - 30000001)");
const QString kKeyDialog = QStringLiteral("Зчитати ключ підприємця"); // one key: the owner's

QString TaxName(const QString& Number) {
    return TaxReportName(QStringLiteral("0030000001"), Number);
}

} // namespace

class ClientProgramTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TVirtualDisplay> FDisplay;
    std::unique_ptr<TClientProcessEnv> FEnv;
    QProcessEnvironment FOver; // what this program's environment adds to the env's

    // What the failure messages show: the windows on the display.
    QByteArray Shown() { return FDisplay->Titles().join(QStringLiteral(" | ")).toUtf8(); }

    // Starts the program and waits for its main window (the protection library is started
    // before it shows).
    std::unique_ptr<QProcess> StartProgram(uint32_t& Main) {
        auto program = FEnv->Start(FOver);
        Main = FDisplay->WaitForWindow(kMainWindow, 90000);
        return program;
    }

    // The reports page ("Відправити звіти", F5), then its "Підписати..." button: a click
    // into the list of reports gives the list the focus, and the button is two steps on
    // (after the help button). The page is up once it has written its opening line to the
    // program's log.
    bool AskForTheKey(uint32_t Main) {
        if (!FDisplay->Focus(Main) || !FDisplay->Key(QStringLiteral("F5"))) {
            return false;
        }
        if (!WaitFor([&] {
                return QString::fromUtf8(FEnv->ReadFile(QStringLiteral("debug/send_reports.log")))
                    .contains(QStringLiteral("----захист звітів. профіль:"));
            }, 30000)) {
            qWarning("the reports page did not open");
            return false;
        }
        QTest::qWait(500);
        return FDisplay->Click(Main, 0.5, 0.5) && FDisplay->Key(QStringLiteral("Tab Tab space"));
    }

    // Closes the program as its user does: the close box takes the main window from the page
    // back to its start page, and the next one ends the program. Its exit code; -1 when it
    // crashed, -2 when it did not end.
    int Quit(QProcess& Program, uint32_t Main) {
        for (int attempt = 0; attempt < 3 && Program.state() != QProcess::NotRunning; ++attempt) {
            FDisplay->Close(Main);
            Program.waitForFinished(5000);
        }
        if (Program.state() != QProcess::NotRunning && !Program.waitForFinished(60000)) {
            return -2;
        }
        return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
    }

private slots:
    void init() {
        FDisplay = std::make_unique<TVirtualDisplay>();
        QVERIFY2(FDisplay->IsUp(), qPrintable(FDisplay->Error()));
        FEnv = std::make_unique<TClientProcessEnv>();
        // The shipped parameters, with the gateway certificate of the test PKI.
        FEnv->UseShippedParams();
        QByteArray params = FEnv->ReadFile(QStringLiteral("config/params.xml"));
        QVERIFY(params.contains("<param name=\"cert_code_tavir\">99000002</param>"));
        params.replace("<param name=\"cert_code_tavir\">99000002</param>",
                       "<param name=\"cert_code_tavir\">20000002</param>");
        FEnv->WriteFile(QStringLiteral("config/params.xml"), params);

        // The work parameters, the storage and the key medium of the protection library.
        const QString veldan = FEnv->Path(QStringLiteral("veldan"));
        QString error;
        QVERIFY2(gateway::PrepareVeldan(QString::fromStdString(media_test::mediaPki()), veldan,
                                        {QStringLiteral("director")}, error),
                 qPrintable(error));
        FOver = QProcessEnvironment();
        FOver.insert(QStringLiteral("TARNEYA_CONFIG_DIR"), veldan + QStringLiteral("/config"));
        FOver.insert(QStringLiteral(PR_MEDIA_ROOT_ENV), veldan + QStringLiteral("/media"));
        FOver.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        FOver.insert(QStringLiteral("DISPLAY"), FDisplay->Name());

        // The enterprise and its reports, written as the program keeps them.
        qputenv("TARNEYA_ROOT_DIR", FEnv->Path(QString()).toUtf8());
        ClearDatabasePathCache();
        TProfile profile;
        profile.Name = QStringLiteral("Test Enterprise");
        profile.Code = QStringLiteral("30000001");
        profile.SignType = stSignOne;
        profile.SignAfterAction = asSaveToFile;
        profile.CatalogOutTavir = FEnv->Path(QStringLiteral("out/tavir/"));
        QVERIFY(InsertProfile(profile));
        FinalizeFactories(); // the database is closed before the program opens it
        ClearDatabasePathCache();
        const QString reports = FEnv->Path(QStringLiteral("data/reports/30000001/"));
        QVERIFY(WriteReportFile(reports + TaxName(QStringLiteral("0000001")), "<a/>"));
        QVERIFY(WriteReportFile(reports + TaxName(QStringLiteral("0000002")), "<b/>"));
    }

    void cleanup() {
        FEnv.reset();
        FDisplay.reset();
        qunsetenv("TARNEYA_ROOT_DIR");
        qunsetenv("TARNEYA_CONFIG_DIR");
        qunsetenv(PR_MEDIA_ROOT_ENV);
    }

    void keyDialogCancelledThenClosedEndsWithZero() {
        uint32_t main = 0;
        auto program = StartProgram(main);
        QVERIFY2(main, ("no main window: " + Shown()).constData());
        QVERIFY(AskForTheKey(main));
        const uint32_t dialog = FDisplay->WaitForWindow(kKeyDialog);
        QVERIFY2(dialog, ("no key dialog: " + Shown()).constData());
        QVERIFY(FDisplay->Focus(dialog));
        QTest::qWait(300);
        QVERIFY(FDisplay->Key(QStringLiteral("Escape")));
        QVERIFY2(FDisplay->WaitUntilGone(kKeyDialog), ("the key dialog stayed: " + Shown()).constData());

        QCOMPARE(Quit(*program, main), 0);
        QVERIFY2(FEnv->ErrorsFile().isEmpty(), FEnv->ErrorsFile().constData());
    }

    void keyReadThroughTheRealDialogThenClosedEndsWithZero() {
        uint32_t main = 0;
        auto program = StartProgram(main);
        QVERIFY2(main, ("no main window: " + Shown()).constData());
        QVERIFY(AskForTheKey(main));
        const uint32_t dialog = FDisplay->WaitForWindow(kKeyDialog);
        QVERIFY2(dialog, ("no key dialog: " + Shown()).constData());
        // The medium is the one folder medium; the key password field has the focus.
        QVERIFY(FDisplay->Focus(dialog));
        QTest::qWait(300);
        QVERIFY(FDisplay->Type(QStringLiteral("director-password")));
        QVERIFY(FDisplay->Key(QStringLiteral("Return")));
        QVERIFY2(FDisplay->WaitUntilGone(kKeyDialog), ("the key dialog stayed: " + Shown()).constData());

        // The reports were signed with that key: the page asks whether to save them.
        QVERIFY2(WaitFor([&] { return !FEnv->Prompts().isEmpty(); }, 60000), "no question came");
        const QList<TPrompt> asked = FEnv->Prompts();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].Text.startsWith(QStringLiteral("Звіти підписані такими ключами")) &&
                     asked[0].Text.contains(QStringLiteral("Директор Петренко Іван Степанович")),
                 qPrintable(asked[0].Text));

        QCOMPARE(Quit(*program, main), 0);
        QVERIFY2(FEnv->ErrorsFile().isEmpty(), FEnv->ErrorsFile().constData());
    }
};

QTEST_GUILESS_MAIN(ClientProgramTest)
#include "ClientProgramTest.moc"

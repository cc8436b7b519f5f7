// The two report-code windows over a real profile: the loaded defaults, the mirrors and
// the row enabling, a failed check (warning, focus, window open) and a save that closes
// with OK and leaves the document in the profile's report folder.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "client/ui/forms/ReportCodeWindows.h"
#include "tests/Screenshot.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Each test gets its own temporary root with one stored profile, and the forms find it through
// environment variables. Services and the database path are cached in the process, so they are
// dropped both before and after a test. Prompts are scripted only in the tests that expect a
// warning.
class ReportCodeWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FRoot;
    // Filled by init with the id that InsertProfile gave to the profile.
    int32_t FProfileId = 0;

private slots:
    void init() {
        FRoot = std::make_unique<QTemporaryDir>();
        // Both variables are set before the first use of the configuration or the database below,
        // so that these resolve inside the temporary root.
        qputenv("TARNEYA_ROOT_DIR", FRoot->path().toUtf8());
        qputenv("TARNEYA_CONFIG_DIR", (FRoot->path() + QStringLiteral("/userconfig")).toUtf8());
        QDir(FRoot->path()).mkpath(QStringLiteral("config"));
        QFile::copy(QStringLiteral(PROJECT_BIN_DIR "/../config/params.xml"),
                    FRoot->filePath(QStringLiteral("config/params.xml")));
        // Drops the services and the path left from an earlier test; otherwise the insert below
        // could still reach the previous root.
        FinalizeFactories();
        ClearDatabasePathCache();
        TProfile profile;
        profile.Name = QStringLiteral("ТОВ Ромашка");
        profile.Code = QStringLiteral("12345678");
        QVERIFY(InsertProfile(profile));
        FProfileId = profile.Id;
    }
    // Runs while the temporary folder still exists: FRoot is replaced only by the next init, after
    // the services have been let go.
    void cleanup() {
        FinalizeFactories();
        ClearDatabasePathCache();
    }

    void unknownProfileFailsBeforeShowing() {
        TFormReport1391001 form;
        try {
            // The database holds a single profile, so its id plus 100 cannot exist.
            form.SetProfileId(FProfileId + 100);
            // Reached only when nothing was thrown. The error has to come from SetProfileId
            // itself, before show() is ever called.
            QFAIL("an unknown profile must fail");
        } catch (const EClientError& e) {
            QCOMPARE(e.message(), QStringLiteral("Профіль з id \"%1\" не знайдено.").arg(FProfileId + 100));
        }
    }

    void contractChecksThenSaves() {
        // Written before the form gets its profile, because the office fields are filled from it.
        // The pair with spaces in its value is quoted as a whole.
        GetConfiguration()->WriteSetting(QStringLiteral("J1391001"),
                                         QStringLiteral("\"HVRK=ДПІ у м. Києві\",VRK_ORIG=2650,HTINVRK=43141471"));
        prompts::ScopedScriptedPrompts prompts;
        TFormReport1391001 form;
        form.SetProfileId(FProfileId);
        form.SetIndividualPerson(false);
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Договір про визнання електронних документів для юридичних осіб"));
        QCOMPARE(form.EditHTIN->text(), QStringLiteral("12345678"));
        QCOMPARE(form.EditHVRK->text(), QStringLiteral("ДПІ у м. Києві")); // the office of the last contract
        QCOMPARE(form.EditVRKORIG->text(), QStringLiteral("2650"));
        QCOMPARE(form.EditHTINMirror->text(), QStringLiteral("12345678"));
        // The mirror follows text set from code too, not only typed text, and is read-only so that
        // the two cannot differ.
        form.EditHBOS->setText(QStringLiteral("О. Коваль"));
        QCOMPARE(form.EditHBOSMirror->text(), QStringLiteral("О. Коваль"));
        QVERIFY(form.EditHBOSMirror->isReadOnly());

        // The office code is refused by its input when longer than 4 digits or not digits.
        form.EditVRKORIG->setText(QStringLiteral("265"));
        prompts->answerButton(prompts::IdOk);
        form.SaveClick();
        QVERIFY(form.isVisible());
        QCOMPARE(prompts->asked().last().text, QStringLiteral("Код Гарот повинен складатись з 4 цифр."));
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.EditVRKORIG));

        form.EditVRKORIG->setText(QStringLiteral("2650"));
        form.EditHNAME->setText(QStringLiteral("ТОВ \"Ромашка\""));
        form.EditHLOC->setText(QStringLiteral("м. Київ"));
        form.EditHBOSVRK->setText(QStringLiteral("І. Петренко"));
        form.DateTimePicker1->setDate(QDate(2012, 3, 5));
        SaveScreenshot(&form, QStringLiteral("report-contract"));
        form.SaveClick();
        // The second save must ask nothing. This is checked here because cleanup does not look at
        // the prompts.
        QVERIFY(prompts->unexpected().isEmpty());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // The name starts with the office code 2650, the profile code padded from 12345678 to
        // 0012345678, and the form code J1391001. It ends with month 03 and year 2012 from the
        // chosen date, and 2650 again.
        QVERIFY(QFile::exists(DataDir() +
                              QStringLiteral("reports/12345678/26500012345678J1391001100000000110320122650.xml")));
    }

    void storedValuesComeBackNextTime() {
        // The key joins the form code for an individual with the profile code. The quotes keep the
        // comma inside "ДПІ, Київ" from ending the pair.
        GetConfiguration()->WriteSetting(QStringLiteral("F1391001:12345678"),
                                         QStringLiteral("HNUM=17,\"HVRK=ДПІ, Київ\",HFILL=05.03.2012 10:00:00,VRK_ORIG=0101"));
        TFormReport1391001 form;
        form.SetProfileId(FProfileId);
        form.SetIndividualPerson(true);
        form.show();
        QCOMPARE(form.EditHNUM->text(), QStringLiteral("17"));
        QCOMPARE(form.EditHVRK->text(), QStringLiteral("ДПІ, Київ"));
        QCOMPARE(form.DateTimePicker1->date(), QDate(2012, 3, 5));
        // The stored text has no HTIN, so the field stays empty although the profile does have a
        // code.
        QVERIFY(form.EditHTIN->text().isEmpty()); // stored values replace the defaults
    }

    void applicationRowsFollowTheirNames() {
        prompts::ScopedScriptedPrompts prompts;
        TFormReport1391101 form;
        form.SetProfileId(FProfileId);
        form.SetIndividualPerson(true);
        form.show();
        QCOMPARE(form.windowTitle(),
                 QStringLiteral("Заява про реєстрацію електронного цифрового підпису для фізичних осіб."));
        for (int row = 0; row < 3; ++row) {
            QVERIFY(!form.EditRowG2[row]->isEnabled());
            QVERIFY(!form.ComboBoxRowG4[row]->isEnabled());
            QCOMPARE(form.ComboBoxRowG4[row]->currentText(), QStringLiteral("Директор"));
        }
        // Only the row with index 1 gets a name, and its other inputs open up with it.
        form.EditRowG1[1]->setText(QStringLiteral("Бондар Іван"));
        QVERIFY(form.EditRowG2[1]->isEnabled());
        QVERIFY(form.EditRowG3[1]->isEnabled());
        // Spaces alone do not count as a name, so the row is closed again.
        form.EditRowG1[1]->setText(QStringLiteral("   "));
        QVERIFY(!form.EditRowG3[1]->isEnabled());

        prompts->answerButton(prompts::IdOk);
        form.SaveClick();
        // No office was entered, so saving stops with this warning and moves the focus to the
        // field that needs it.
        QCOMPARE(prompts->asked().last().text, QStringLiteral("Не вказано орган гаротної служби."));
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.EditHVRK));
        SaveScreenshot(&form, QStringLiteral("report-application"));
    }
};

QTEST_MAIN(ReportCodeWindowsTest)
#include "ReportCodeWindowsTest.moc"

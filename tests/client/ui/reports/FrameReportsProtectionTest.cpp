// "Підписати..." on the reports page over a scripted crypto manager: a completed run with
// its question and the OK button's next action, a separate stop with its save question,
// and a failed run that shows why and lists the working folder again. Screenshots of the
// page after each.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/ui/reports/FrameReports.h"
#include "tests/Screenshot.h"
#include "tests/client/services/reports/ScriptedCrypto.h"
#include "tests/client/ui/WindowTestSupport.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The name is built from fixed-width pieces, so Number must be seven digits, as in "0000001". The
// ten-digit piece is the profile code 12345678 padded with two zeros, and "03" with "2012" is the
// period behind the out/tavir/2012-03/ folder checked below.
QString TaxName(const QString& Number) {
    return "2650" + QStringLiteral("0012345678") + "J0100108" + "1" + "00" + Number + "1" + "03" + "2012" + "2650" + ".xml";
}

// Creates the missing parent folders first, since QFile does not. A failed QVERIFY marks the test
// as failed but leaves only this helper, so the caller runs on. The file is closed on return, so
// its bytes are complete before a page reads them.
void Write(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
}

// Column 1 of the top-level rows, in list order, so a whole run can be compared at once.
QStringList States(const TFrameReports& Page) {
    QStringList states;
    for (int i = 0; i < Page.ListView->topLevelItemCount(); ++i) {
        states << Page.ListView->topLevelItem(i)->text(1);
    }
    return states;
}

} // namespace

// QtTest runs init and cleanup around each test slot, so every test gets its own root folder,
// crypto manager and three reports.
class FrameReportsProtectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FRoot;
    // Shared with the page under test: the tests go on changing its keys after handing it over.
    std::shared_ptr<TScriptedCrypto> FCrypto;

    // The three arguments are what the tests vary: the signing scheme, whether the run stops
    // between signers, and what is offered after it.
    int32_t AddProfile(TSignType SignType, bool Separate, TAfterSignAction After) {
        TProfile p;
        p.Name = QStringLiteral("ТОВ Ромашка");
        p.Code = QStringLiteral("12345678");
        p.SignType = SignType;
        p.SignSeparate = Separate;
        p.SignAfterAction = After;
        p.CatalogOutTavir = FRoot->filePath(QStringLiteral("out/tavir")) + QLatin1Char('/');
        // QVERIFY cannot be used here, as its bare return does not compile in a function that
        // returns a value.
        if (!InsertProfile(p)) {
            qFatal("profile");
        }
        // Read only after the insert, because the page finds the profile by this id.
        return p.Id;
    }
    // The last folder is the profile's code, so it must stay equal to p.Code in AddProfile. Call
    // it only after init has set the root.
    QString Folder() const { return DataDir() + QStringLiteral("reports/12345678/"); }

private slots:
    void init() {
        FRoot = std::make_unique<QTemporaryDir>();
        // The root must be set before anything asks for a path, including Folder() further down.
        qputenv("TARNEYA_ROOT_DIR", FRoot->path().toUtf8());
        qputenv("TARNEYA_CONFIG_DIR", (FRoot->path() + QStringLiteral("/userconfig")).toUtf8());
        Write(FRoot->filePath(QStringLiteral("config/params.xml")),
              "<params><param name=\"cert_code_tavir\">20000002</param>"
              "<param name=\"software_name\">Tarneya</param></params>");
        FinalizeFactories();
        ClearDatabasePathCache();
        FCrypto = std::make_shared<TScriptedCrypto>();
        // The code matches cert_code_tavir in params.xml above; without this entry the run finds
        // no recipient, as the last test shows.
        FCrypto->Gateways = {{QStringLiteral("20000002"), QStringLiteral("CN=Tavir Gateway")}};
        Write(Folder() + TaxName("0000001"), "<a/>");
        Write(Folder() + TaxName("0000002"), "<b/>");
        // This report already carries a protection header, so the page lists it in error. It comes
        // third, after the two that can be signed.
        Write(Folder() + TaxName("0000003"), transport::ProtectedHeader("<c/>", 255));
    }
    void cleanup() {
        FinalizeFactories();
        ClearDatabasePathCache();
    }

    void aCompletedRunAsksWhatNextAndPointsTheOkButtonThere() {
        const int32_t id = AddProfile(stSignOne, false, asSendWiaEmail);
        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.resize(760, 420);
        page.SetCryptoManager(FCrypto);
        page.SetProfileId(id);
        FCrypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Петренко Іван"), false, QStringLiteral("Директор"))};
        // Answers are queued before the click, since the question comes up without the test
        // regaining control.
        prompts->answerButton(prompts::IdNo); // the completion question
        QTest::mouseClick(page.ButtonOK, Qt::LeftButton);
        QCOMPARE(States(page), (QStringList{QStringLiteral("Підписаний"), QStringLiteral("Підписаний"),
                                            QStringLiteral("Помилка: ") + page.Documents()[2]->GetError()}));
        QCOMPARE(page.ButtonOK->text(), QStringLiteral("Відправити"));
        QVERIFY(!page.ToolBar->isVisibleTo(&page)); // the edit tools stay hidden
        QVERIFY(page.CanClose());
        // The question may come after the click has returned, so this waits for it.
        QTRY_COMPARE(prompts->asked().size(), 1);
        // The count is of the listed reports: 3, with the one in error, though two were signed.
        QCOMPARE(prompts->asked()[0].text,
                 QStringLiteral("Звіти підписані такими ключами: \r\n\r\n1. Директор Петренко Іван\r\n\r\nВідправити всі "
                                "звіти (3) до установ?"));
        QCOMPARE(prompts->asked()[0].caption, QStringLiteral("Тарнея"));
        // The question was answered with No, so the file comes from the run itself and not from
        // the answer.
        QVERIFY(QFile::exists(FRoot->filePath(QStringLiteral("out/tavir/2012-03/")) + TaxName("0000001")));
        SaveScreenshot(&page, QStringLiteral("reports-page-protected"));
    }

    void aSeparateStopOffersToSaveTheSignedReports() {
        const int32_t id = AddProfile(stSignTwo, true, asSaveToFile);
        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.resize(760, 420);
        page.SetCryptoManager(FCrypto);
        page.SetProfileId(id);
        // Only one key for a two-signature profile: the run stops after the director's signature.
        FCrypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Директор"))};
        const QString saved = FRoot->filePath(QStringLiteral("saved"));
        // The answers are used in order: the question first, then the folder it leads to.
        prompts->answerButton(prompts::IdYes); // save for another computer?
        prompts->answerPath(saved);             // into this folder
        QTest::mouseClick(page.ButtonOK, Qt::LeftButton);
        // The first two rows only; the third is the report in error.
        QCOMPARE(States(page).mid(0, 2),
                 (QStringList{QStringLiteral("Підписаний директором"), QStringLiteral("Підписаний директором")}));
        QCOMPARE(prompts->asked()[0].text,
                 QStringLiteral("Зберегти підписані звіти для подальшого захисту на іншому компьютері?"));
        QCOMPARE(transport::ProtectedSignType(
                     [&] {
                         QFile f(saved + QLatin1Char('/') + TaxName("0000001"));
                         f.open(QIODevice::ReadOnly);
                         return f.readAll();
                     }()),
                 uint8_t(1));
        QCOMPARE(page.ButtonOK->text(), QStringLiteral("Підписати..."));
        // Absence can't be polled for, so a late question gets time to appear. The two prompts
        // counted are the save question and the folder choice.
        QTest::qWait(150);
        QCOMPARE(prompts->asked().size(), 2); // no completion question after a stop
        SaveScreenshot(&page, QStringLiteral("reports-page-separate-stop"));
    }

    // Only a report in error: the run says why nothing was protected, asks nothing after it,
    // keeps "Підписати..." on the OK button and gives the edit tools back.
    void aRunThatProtectsNothingSaysWhy() {
        // Removed before the page is made, so the list holds only the report in error, now
        // Documents()[0] instead of [2].
        QFile::remove(Folder() + TaxName("0000001"));
        QFile::remove(Folder() + TaxName("0000002"));
        const int32_t id = AddProfile(stSignOne, false, asSendWiaEmail);
        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.resize(760, 420);
        page.SetCryptoManager(FCrypto);
        page.SetProfileId(id);
        FCrypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Петренко"))};
        prompts->answerButton(prompts::IdOk);
        QTest::mouseClick(page.ButtonOK, Qt::LeftButton);
        QTest::qWait(150); // a completion question would come by now
        QCOMPARE(MessageTexts(prompts.get()),
                 QStringList{QStringLiteral("Жодного звіту не підписано: у списку немає звітів, які можна "
                                            "підписати.\r\n\r\n") +
                             TaxName("0000003") + QStringLiteral(": ") + page.Documents()[0]->GetError() +
                             QStringLiteral("\r\n\r\nВидаліть ці звіти зі списку і додайте правильні файли звітів.")});
        // The run ends before any key is asked for.
        QVERIFY(FCrypto->Captions.isEmpty());
        QCOMPARE(page.ButtonOK->text(), QStringLiteral("Підписати..."));
        QVERIFY(page.ToolBar->isVisibleTo(&page));
        QVERIFY(page.ActionFileAdd->isEnabled());
        SaveScreenshot(&page, QStringLiteral("reports-page-nothing-protected"));
    }

    void aFailedRunShowsWhyAndListsTheFolderAgain() {
        const int32_t id = AddProfile(stSignOne, false, asSaveToFile);
        // A key is still supplied below, so the missing recipient certificate is the only reason
        // for failure.
        FCrypto->Gateways.clear();
        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.SetCryptoManager(FCrypto);
        page.SetProfileId(id);
        FCrypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Петренко"))};
        prompts->answerButton(prompts::IdOk);
        page.ActionProtect->trigger();
        QCOMPARE(MessageTexts(prompts.get()),
                 QStringList{QStringLiteral("Не вдалося знайти сертифікат по коду: 20000002. Неможливо зашифрувати звіт. "
                                            "Сертифікат Тавірської Інспекції не знайдено в сховищі.")});
        // The failed run leaves no report marked as signed.
        QCOMPARE(States(page).mid(0, 2), (QStringList{QStringLiteral("Не підписаний"), QStringLiteral("Не підписаний")}));
        QVERIFY(page.ToolBar->isVisibleTo(&page)); // shown again by the reload
        QVERIFY(page.ActionProtect->isEnabled());
        QCOMPARE(page.ButtonOK->text(), QStringLiteral("Підписати..."));
    }
};

// Supplies main with an application object, which the widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(FrameReportsProtectionTest)
#include "FrameReportsProtectionTest.moc"

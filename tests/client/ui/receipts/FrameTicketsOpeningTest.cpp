// Opening and saving on the receipts page, with a scripted crypto manager: a cancelled key
// leaves the page as it was; an opened page turns its button into "Завершити", shows an
// opened receipt (a contract receipt as who signed it) in the viewer without deletion,
// saves a row's content on request, and saving files the opened receipts and closes.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "client/services/data/Profile.h"
#include "client/ui/receipts/FormViewTicket.h"
#include "client/ui/receipts/FrameTickets.h"
#include "tests/Screenshot.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/receipts/ScriptedCrypto.h"
#include "tests/client/ui/WindowTestSupport.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Builds a receipt's base name, leaving the ending to the caller: "J0100108" with the default
// number gives 26500012345678J0100108100000000110320122650. The ten-digit 0012345678 is the
// profile's code 12345678 padded with zeros, so names and profile must change together. The "03"
// and "2012" parts are what the page later turns into the output folder 2012-03.
QString TaxName(const QString& DocumentCode, const QString& Number = QStringLiteral("0000001")) {
    return "2650" + QStringLiteral("0012345678") + DocumentCode + "1" + "00" + Number + "1" + "03" + "2012" + "2650";
}

// Makes the parent folder first, because QFile does not create directories. The file closes when
// it goes out of scope, so the bytes are on disk before a page reads the folder.
void Write(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile file(Path);
    file.open(QIODevice::WriteOnly);
    file.write(Bytes);
}

} // namespace

class FrameTicketsOpeningTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TClientTestRoot> FRoot;
    // Holds what the page writes outside its own data: the profile's output catalog and the copy
    // saved on request.
    std::unique_ptr<QTemporaryDir> FOut;
    TProfile FProfile;
    // The profile's receipt folder. It is worked out in init, since DataDir has to refer to the
    // root made for the current test.
    QString FFolder;

    // Hands over the crypto manager before the profile, so the page never works on this profile's
    // receipts without the script. It must be shown as well: isVisible is false for the toolbar of
    // an unshown page, and the tests check it both ways.
    std::unique_ptr<TFrameTickets> Page(const std::shared_ptr<TScriptedCrypto>& Crypto) {
        auto page = std::make_unique<TFrameTickets>(nullptr);
        page->resize(760, 420);
        page->SetCryptoManager(Crypto);
        page->SetProfileId(FProfile.Id);
        page->show();
        return page;
    }
    // Looks a row up by its exact file name in column 0. A name not in the list gives nullptr,
    // which the tests dereference, so ask only for files that init wrote.
    QTreeWidgetItem* Row(TFrameTickets& Page, const QString& Name) {
        for (int i = 0; i < Page.ListView->topLevelItemCount(); ++i) {
            if (Page.ListView->topLevelItem(i)->text(0) == Name) {
                return Page.ListView->topLevelItem(i);
            }
        }
        return nullptr;
    }

private slots:
    void init() {
        FRoot = std::make_unique<TClientTestRoot>();
        FOut = std::make_unique<QTemporaryDir>();
        // The same code is the first argument of both headed receipts below; change them together.
        FRoot->WriteParams("<params><param name=\"cert_code_tavir\">20000002</param></params>");
        FProfile = TProfile();
        FProfile.Name = QStringLiteral("ТОВ \"Зразок\"");
        FProfile.Code = QStringLiteral("12345678");
        // Saving to files with this catalog is what sends the opened receipts to tavir/2012-03/
        // when the page is finished.
        FProfile.SignAfterAction = asSaveToFile;
        FProfile.CatalogOutTavir = FOut->filePath(QStringLiteral("tavir/"));
        QVERIFY(InsertProfile(FProfile));
        FFolder = DataDir() + QStringLiteral("tickets/12345678/");
        Write(FFolder + TaxName("J0100108") + "-1.xml",
              TScriptedCrypto::HeadedReceipt("20000002", "ДПС", "Квитанція №1 від 14.05.2012 09:08:07", 2));
        // Two layers: the content of the ДПС receipt is itself a document signed by ТОВ Клієнт.
        // The viewer's text names both parties, so both signers have to be present here.
        Write(FFolder + TaxName("J1391001") + ".xml",
              TScriptedCrypto::HeadedReceipt(
                  "20000002", "ДПС", transport::SignHeader(TScriptedCrypto::Signed("30000001", "ТОВ Клієнт", "<c/>")), 1));
        // Without headers this file cannot be opened. It stands for the row that stays "Не
        // відкритий" and the file that stays in the folder.
        Write(FFolder + TaxName("J0100108", "0000002") + ".xml", "no headers");
    }
    void cleanup() {
        FOut.reset();
        FRoot.reset();
    }

    void aCancelledKeyLeavesThePageAsItWas() {
        auto crypto = std::make_shared<TScriptedCrypto>();
        crypto->RefuseKey(0, QString());
        prompts::ScopedScriptedPrompts prompts;
        auto page = Page(crypto);
        QCOMPARE(page->ButtonOK->text(), QStringLiteral("Відкрити"));
        page->ButtonOK->click();
        // One caption means the key was asked for once: the refusal is not followed by another
        // attempt.
        QCOMPARE(crypto->Captions, QStringList({"Зчитати ключ підприємця"}));
        QCOMPARE(page->ButtonOK->text(), QStringLiteral("Відкрити"));
        QVERIFY(page->ToolBar->isVisible());
        QVERIFY(page->ActionOpen->isEnabled());
        QVERIFY(page->CanClose());
        QVERIFY(!page->Opened());
        QVERIFY(prompts->asked().isEmpty());
    }

    void opensShowsAndSaves() {
        auto crypto = std::make_shared<TScriptedCrypto>();
        // The key's code equals the profile's code.
        crypto->AnswerKey(QStringLiteral("12345678"), false);
        prompts::ScopedScriptedPrompts prompts;
        auto page = Page(crypto);
        page->ButtonOK->click();
        QVERIFY(page->Opened());
        QCOMPARE(page->ButtonOK->text(), QStringLiteral("Завершити"));
        QVERIFY(page->ButtonOK->isEnabled());
        // An opened page takes in no more receipts: the toolbar goes and both ways of adding files
        // are disabled, while closing stays possible.
        QVERIFY(!page->ToolBar->isVisible());
        QVERIFY(!page->ActionReceive->isEnabled());
        QVERIFY(!page->ActionFileAdd->isEnabled());
        QVERIFY(page->CanClose());
        const QString receipt = TaxName("J0100108") + "-1.xml";
        const QString contract = TaxName("J1391001") + ".xml";
        const QString bare = TaxName("J0100108", "0000002") + ".xml";
        QCOMPARE(Row(*page, receipt)->text(1), QStringLiteral("Відкритий"));
        QCOMPARE(Row(*page, contract)->text(1), QStringLiteral("Відкритий"));
        QCOMPARE(Row(*page, bare)->text(1), QStringLiteral("Не відкритий"));
        // The receipt that could not be opened is reported by its row's state alone, with no
        // message to the user.
        QVERIFY(prompts->asked().isEmpty());
        SaveScreenshot(page.get(), QStringLiteral("receipts-page-opened"));

        bool shown = false;
        // Registered before ViewItem, because the viewer has to appear during that call: the flag
        // is checked right after it. The handler presses the viewer's button itself, as no user is
        // there to do so.
        OnWindow<TFormViewTicket>([&](TFormViewTicket* viewer) {
            shown = true;
            QCOMPARE(viewer->Memo->toPlainText(), QStringLiteral("Договір підписаний між: \n\nТОВ Клієнт та ДПС"));
            QVERIFY(!viewer->ButtonDelete->isVisible());
            viewer->ButtonOK->click();
        });
        page->ViewItem(Row(*page, contract));
        QVERIFY(shown);
        page->ViewItem(Row(*page, bare)); // not opened: nothing to show

        const QString copy = FOut->filePath(QStringLiteral("copy.txt"));
        // The answer is queued first, since the path is asked for inside trigger().
        prompts->answerPath(copy);
        page->ListView->setCurrentItem(Row(*page, receipt));
        // Enabled by hand so that the step does not depend on the page having updated the action
        // for the current row.
        page->ActionSaveUncryptedTicket->setEnabled(true);
        page->ActionSaveUncryptedTicket->trigger();
        QCOMPARE(prompts->asked().last().caption, QStringLiteral("Збереження квитанції"));
        QFile copied(copy);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        // The copy holds just the inner text given to HeadedReceipt, without the headers around
        // it.
        QCOMPARE(copied.readAll(), QByteArray("Квитанція №1 від 14.05.2012 09:08:07"));

        page->ButtonOK->click(); // "Завершити"
        QVERIFY(!page->isVisible()); // the page asked its window to close
        // Opened receipts leave the folder and the unopened one remains, so it can be tried again
        // later.
        QCOMPARE(QDir(FFolder).entryList(QDir::Files), QStringList({bare}));
        const QString out = FOut->filePath(QStringLiteral("tavir/2012-03/"));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({receipt, contract}));
        TTickets stored;
        LoadTickets(FProfile.Id, stored);
        // Two receipts were filed but one is recorded: the contract gets no entry. The time
        // received comes from the receipt's text, "від 14.05.2012 09:08:07", and not from the
        // clock or the file.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().FileName, receipt);
        QCOMPARE(stored.first().Received, ToDateTime(QDateTime(QDate(2012, 5, 14), QTime(9, 8, 7))));
    }
};

QTEST_MAIN(FrameTicketsOpeningTest)
#include "FrameTicketsOpeningTest.moc"

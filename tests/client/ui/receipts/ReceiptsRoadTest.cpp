// The whole road of two reports and their receipts, against aiosmtpd and Dovecot started by
// the test: a new database, a mail account and a profile made through the editors'
// services; two reports added to the reports folder, protected by the protection chain and
// mailed; the test gateway opens them (each equal byte for byte to what was added) and
// answers each with two receipts into the POP3 mailbox; the receipts page fetches them,
// opens and saves them; the saved list shows them by type and the viewer shows their text;
// the mailbox is empty afterwards. Both ends protect with the wrappers of RoadProtection.h.
#include "tests/client/services/mail/MailTestSupport.h"
#include "tests/client/ui/WindowTestSupport.h"
#include "tests/client/ui/receipts/ListColumn.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/ui/receipts/RoadProtection.h"
#include "tests/Screenshot.h"

#include "client/services/core/CorePath.h"
#include "client/services/data/Ticket.h"
#include "client/services/editors/MailAccountEditing.h"
#include "client/services/editors/ProfileEditing.h"
#include "client/services/reports/ReportProtection.h"
#include "client/services/reports/ReportSending.h"
#include "client/services/receipts/TicketsOpening.h"
#include "client/ui/receipts/FormViewTicket.h"
#include "client/ui/receipts/FrameSavedTickets.h"
#include "client/ui/receipts/FrameTickets.h"
#include "tools/gateway/Gateway.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QAction>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("buh");
const QString kPassword = QStringLiteral("Road-Secret-7");
const QString kTavirGateway = QStringLiteral("zvit@tavir-gateway.example");

QString TaxReport(const QString& Number) {
    return "2650" + QStringLiteral("0030000001") + "J0100108" + "1" + "00" + Number + "1" + "03" + "2012" + "2650" +
           ".xml";
}

} // namespace

class ReceiptsRoadTest : public QObject {
    Q_OBJECT

    QTemporaryDir FServerDir;
    TSmtpTestServer FSmtp;
    TDovecotTestServer FPop3;

    // The editors' way: the account first (checked as the account editor checks it), then a
    // new profile that sends by mail with that account as its main one.
    TProfile MakeProfile(const QString& Root) {
        TMailAccountInputs inputs;
        mailaccount::PrepareNewAccount(inputs.Account);
        TEmailAccount& account = inputs.Account;
        account.Email = QStringLiteral("buh@enterprise.test");
        account.POPHost = account.SMTPHost = QStringLiteral("127.0.0.1");
        account.POPPort = QString::number(FPop3.Port);
        account.SMTPPort = QString::number(FSmtp.Port);
        account.POPUser = account.SMTPUser = kUser;
        account.POPPassword = account.SMTPPassword = inputs.Password = kPassword;
        const auto accountFailure = mailaccount::CheckInputs(inputs, true);
        if (accountFailure) {
            qWarning("%s", qPrintable(accountFailure->Message));
            return {};
        }
        TProfileEditing editing;
        editing.Prepare(0);
        editing.AddAccount(account);
        TProfileInputs profile = editing.Inputs();
        profile.Name = QStringLiteral("ТОВ \"Тестове підприємство\"");
        profile.Code = QStringLiteral("30000001");
        profile.Stamp = false;
        profile.Accountant = false;
        profile.SendViaEmail = true;
        profile.CatalogTavir = Root + QStringLiteral("out/tavir");
        const auto profileFailure = editing.Check(profile);
        if (profileFailure) {
            qWarning("%s", qPrintable(profileFailure->Message));
            return {};
        }
        editing.Save(profile);
        return editing.Profile();
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0) {
            QSKIP("Dovecot runs its mail processes as other users: needs root");
        }
        QVERIFY(StartTrustedSmtp(FSmtp, FServerDir.path(), kUser, kPassword));
        QVERIFY(FPop3.Start(FServerDir.path(), FServerDir.path() + QStringLiteral("/ip"), {kUser + ":" + kPassword}));
    }
    void cleanupTestCase() {
        FSmtp.Stop();
        FPop3.Stop();
    }

    void reportsGoOutAndTheirReceiptsComeBackSaved() {
        TClientTestRoot root;
        root.WriteParams(QStringLiteral("<params><param name=\"email_tavir\">%1</param>"
                                        "<param name=\"email_norva\">zvit@norva-gateway.example</param>"
                                        "<param name=\"email_dks\">zvit@dks-gateway.example</param>"
                                        "<param name=\"cert_code_tavir\">20000002</param>"
                                        "<param name=\"cert_code_norva\">20000001</param>"
                                        "<param name=\"cert_code_dks\">20000003</param>"
                                        "<param name=\"software_name\">Тарнея</param>"
                                        "<param name=\"software_version\">1.4.0</param></params>")
                             .arg(kTavirGateway)
                             .toUtf8());
        prompts::ScopedScriptedPrompts prompts;
        const TProfile profile = MakeProfile(root.Path());
        QVERIFY(profile.Id != 0);
        QCOMPARE(profile.SignAfterAction, asSendWiaEmail);
        QVERIFY(profile.DefaultAccountId != 0);

        // Two reports added from an incoming folder, protected and mailed.
        const QMap<QString, QByteArray> reports{
            {TaxReport(QStringLiteral("0000001")), "<?xml version=\"1.0\" encoding=\"windows-1251\"?><DECLAR>1</DECLAR>\r\n"},
            {TaxReport(QStringLiteral("0000002")), QByteArray("<DECLAR>2</DECLAR>\0\xff\r\n", 23)}};
        QStringList incoming;
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            incoming << root.Path() + QStringLiteral("incoming/") + it.key();
            QDir().mkpath(root.Path() + QStringLiteral("incoming"));
            WriteAll(incoming.last(), it.value());
        }
        auto crypto = std::make_shared<TRoadCrypto>();
        {
            TReportsWorkspace workspace(profile);
            QCOMPARE(workspace.AddFiles(incoming, {}).Added, 2);
            const QList<IDocumentPtr> documents = workspace.Reload({});
            TReportProtection protection(workspace);
            protection.SetCryptoManager(crypto);
            QString error;
            QCOMPARE(protection.Run(documents, TProtectionHooks{}, error), TProtectOutcome::Completed);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const TSendOutcome sent = TReportSending(profile.Id).Send(documents, {}, {});
            QVERIFY2(!sent.Failed, qPrintable(sent.ErrorText));
            QCOMPARE(sent.Sent, 2);
        }
        QCOMPARE(FSmtp.Letters().size(), 1);

        // The gateway opens both and answers each twice.
        QTemporaryDir gatewayWork;
        gateway::TGatewaySettings settings;
        settings.Outbox = FSmtp.OutDir;
        settings.Maildir = FPop3.Folder + QStringLiteral("/mail/") + kUser + QStringLiteral("/Maildir");
        settings.Work = gatewayWork.path();
        settings.Addresses = {{daTAVIR, kTavirGateway}};
        TRoadGatewayProtection gatewayProtection;
        QStringList log;
        QCOMPARE(gateway::TGateway(gatewayProtection, settings).Run(log), 2);
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            QCOMPARE(ReadAll(gatewayWork.filePath(QStringLiteral("opened/") + it.key())), it.value());
        }
        QCOMPARE(FPop3.Count(kUser), 4);

        // The receipts page fetches them on opening, then opens and saves them.
        const QString tickets = DataDir() + QStringLiteral("tickets/30000001/");
        {
            prompts->answerButton(prompts::IdYes); // "Прийняти квитанції?"
            TFrameTickets page(nullptr);
            page.resize(900, 460);
            page.SetCryptoManager(crypto);
            page.SetProfileId(profile.Id);
            QTRY_VERIFY_WITH_TIMEOUT(page.Documents().size() == 4 && page.CanClose(), 20000);
            QCOMPARE(FPop3.Count(kUser), 0);
            QStringList stored = QDir(tickets).entryList(QDir::Files, QDir::Name);
            QCOMPARE(stored.size(), 4);
            for (const QString& name : reports.keys()) {
                const QString base = name.chopped(4);
                QVERIFY2(stored.contains(base + "-0.xml") && stored.contains(base + "-1.xml"), qPrintable(stored.join(' ')));
            }
            SaveScreenshot(&page, QStringLiteral("road-receipts-fetched"));

            page.ActionOpen->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(page.Opened() && page.CanClose(), 20000);
            QCOMPARE(crypto->Captions.last(), QStringLiteral("Зчитати ключ підприємця"));
            for (const IDocumentPtr& document : page.Documents()) {
                QVERIFY2(document->GetStatus() == dsOpened, qPrintable(document->GetError()));
            }
            SaveScreenshot(&page, QStringLiteral("road-receipts-opened"));
            page.ButtonOK->click();
            QTRY_VERIFY_WITH_TIMEOUT(QDir(tickets).isEmpty(), 20000);
        }
        // The one question asked was whether to fetch.
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked().first().text, QStringLiteral("Прийняти квитанції?"));
        // The receipts, decrypted, beside the protected reports of the same month.
        const QString month = profile.CatalogOutTavir + QStringLiteral("2012-03/");
        QCOMPARE(QDir(month).entryList({QStringLiteral("*-?.xml")}, QDir::Files).size(), 4);
        for (const QString& name : reports.keys()) {
            QVERIFY(QFile::exists(month + name));
            QVERIFY(AnsiText(ReadAll(month + name.chopped(4) + "-0.xml")).startsWith(QStringLiteral("Повідомлення про доставку")));
        }
        TTickets rows;
        QVERIFY(LoadTickets(profile.Id, rows));
        QCOMPARE(rows.size(), 4);

        // The saved list: two of each type, and the viewer shows a receipt's text.
        TFrameSavedTickets list(nullptr);
        list.resize(900, 460);
        list.SetProfileId(profile.Id);
        list.SetPeriod(fpAll);
        QStringList types = Column(list.ListView, 1);
        types.sort();
        QCOMPARE(types, (QStringList{QStringLiteral("Звіт доставлено"), QStringLiteral("Звіт доставлено"),
                                     QStringLiteral("Квитанція №1"), QStringLiteral("Квитанція №1")}));
        SaveScreenshot(&list, QStringLiteral("road-saved-receipts"));
        QString shown;
        OnWindow<TFormViewTicket>([&](TFormViewTicket* viewer) {
            shown = viewer->Memo->toPlainText();
            SaveScreenshot(viewer, QStringLiteral("road-receipt-viewer"));
            viewer->close();
        });
        const int row = int(Column(list.ListView, 1).indexOf(QStringLiteral("Квитанція №1")));
        emit list.ListView->doubleClicked(list.ListView->model()->index(row, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
        QVERIFY2(shown.startsWith(QStringLiteral("Квитанція №1\nЗвіт ")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("прийнято до обробки")));
    }
};

QTEST_MAIN(ReceiptsRoadTest)
#include "ReceiptsRoadTest.moc"

// The whole road as a user meets it, against aiosmtpd and Dovecot started by the test, with
// no stand-in of the protection anywhere: the client protects, opens and verifies through
// the build's Veldan.so (key media holding the test PKI's keys, the key dialogs answered by
// the scripted dialogs library, whose search-and-check window searches and checks for
// real), and the test gateway program opens the reports and protects its receipts with the
// same library and the gateways' keys. The PKI is made for the run with the gateway codes of
// the shipped params.xml, which the client reads as shipped (only its folders moved into the
// test's root).
//
// - Two tax reports and a pension-fund report, protected with three keys (the seal's last)
//   and mailed: the gateway opens each to the bytes added, with every signature the report
//   carries, and answers each twice; the receipts page fetches, opens, verifies and saves
//   the receipts; the saved list and the viewer show them; the mailbox is empty afterwards.
// - Receipts forged in the ways that matter (signed by a key that is not the gateway's,
//   encrypted inside by another, signed by a certificate of the gateway's name our CA never
//   issued, encrypted for another enterprise, a transport header that lies about its
//   lengths) are refused, not saved, and the user is told; a receipt made the same way by
//   the gateway's own key beside them is saved.
#include "tests/client/services/mail/MailTestSupport.h"
#include "tests/client/services/protection/VeldanFolder.h"
#include "tests/client/services/reports/ReportFiles.h"
#include "tests/client/ui/WindowTestSupport.h"
#include "tests/client/ui/receipts/ListColumn.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/Screenshot.h"

#include "client/services/core/CorePath.h"
#include "client/services/data/Ticket.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/services/editors/MailAccountEditing.h"
#include "client/services/editors/ProfileEditing.h"
#include "client/services/mail/MailComposer.h"
#include "client/services/protection/Crypto.h"
#include "client/services/protection/CryptoManager.h"
#include "client/services/receipts/TicketsOpening.h"
#include "client/services/reports/ReportProtection.h"
#include "client/services/reports/ReportSending.h"
#include "client/ui/receipts/FormViewTicket.h"
#include "client/ui/receipts/FrameSavedTickets.h"
#include "client/ui/receipts/FrameTickets.h"
#include "tools/gateway/GatewayProtection.h"
#include "tools/gateway/VeldanSession.h"

#include "outside/prusk/Prusk.h"
#include "platform/qt/ScriptedPrompts.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>

#include <cstdlib>

namespace {

const QString kUser = QStringLiteral("buh");
const QString kPassword = QStringLiteral("Road-Secret-7");
const QString kEnterpriseAddress = QStringLiteral("buh@enterprise.test");
// The enterprise's keys in the order of their devices.
const QStringList kKeys = {QStringLiteral("accountant"), QStringLiteral("director"), QStringLiteral("enterprise-seal")};
const int kSealDevice = 2;

QString TaxReport(const QString& Number) {
    return TaxReportName(QStringLiteral("0030000001"), Number);
}

QString PensionReport() {
    return QStringLiteral("1234530000001ZZ000011503201213450" "1F011A.xml");
}

QString ShippedParams() {
    return QString::fromUtf8(ReadAll(QStringLiteral(PROJECT_SOURCE_DIR "/client/config/params.xml")));
}

// The value of a parameter of the shipped params.xml.
QString ShippedParam(const QString& Name) {
    const QRegularExpression param(QStringLiteral("<param name=\"%1\">([^<]*)</param>").arg(Name));
    return param.match(ShippedParams()).captured(1);
}

// Runs a program of the build to its end; its output, or an empty text with Error when it
// fails.
QString RunTool(const QString& Program, const QStringList& Arguments, QString& Error) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(PROJECT_BIN_DIR "/") + Program, Arguments);
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        Error = QStringLiteral("%1 failed (%2): %3")
                    .arg(Program)
                    .arg(process.exitCode())
                    .arg(QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput()));
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A test PKI of the seed whose gateways carry the shipped codes.
bool MakePki(int Seed, const QString& Folder, QString& Error) {
    const QString codes = QStringList{ShippedParam(QStringLiteral("cert_code_norva")),
                                      ShippedParam(QStringLiteral("cert_code_tavir")),
                                      ShippedParam(QStringLiteral("cert_code_dks"))}
                              .join(QLatin1Char(','));
    RunTool(QStringLiteral("testca"),
            {"--seed", QString::number(Seed), "--out", Folder, "--gateway-codes", codes, "--crl-url",
             "http://127.0.0.1:9/crl"},
            Error);
    return Error.isEmpty();
}

QStringList Texts(const prompts::ScriptedPrompts& Prompts) {
    QStringList texts;
    for (const prompts::AskedPrompt& p : Prompts.asked()) {
        texts << p.text;
    }
    return texts;
}

// The files below Folder whose names match, by bare name.
QStringList FilesBelow(const QString& Folder, const QString& Pattern) {
    QStringList names;
    QDirIterator it(Folder, {Pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        names << QFileInfo(it.next()).fileName();
    }
    names.sort();
    return names;
}

// A receipt made as a gateway makes it, with the layers' keys chosen: the text signed and
// encrypted by Inner for the certificate of Recipient, the whole signed by Outer (from the
// impostor's PKI when OuterImpostor), headed with the tax office's transport header.
struct TForgery {
    const char* What;
    QString Name;      // the report it answers
    QString Inner;     // key of the inner signature and the envelope
    QString Recipient; // entity of the envelope's recipient
    QString Outer;     // key of the outer signature
    bool OuterImpostor = false;
    int HeaderLie = 0; // 0: none; 1: the text's length beyond the file's end; 2: shorter than the text
    QString Refusal;   // what the user reads on the receipt's row; empty: it opens and is saved
};

} // namespace

class ReceiptsRoadTest : public QObject {
    Q_OBJECT

    QTemporaryDir FServerDir;
    QTemporaryDir FFolder; // bin/ (the libraries), pki/, impostor/, gateway/, client/
    TSmtpTestServer FSmtp;
    TDovecotTestServer FPop3;
    TVeldanFolder FVeldan;
    std::unique_ptr<TClientTestRoot> FRoot;

    QString Folder(const QString& Name) const { return FFolder.filePath(Name); }
    QString Pki() const { return Folder(QStringLiteral("pki")); }
    QString Maildir() const { return FPop3.Folder + QStringLiteral("/mail/") + kUser + QStringLiteral("/Maildir"); }
    QByteArray Certificate(const QString& Entity) const {
        return ReadAll(Pki() + QLatin1Char('/') + Entity + QStringLiteral(".cer"));
    }

    // A fresh client root with the shipped parameters, its folders inside the root; the
    // client's own Veldan work folder (storage with the PKI, the enterprise's key media).
    void PrepareClient() {
        FRoot = std::make_unique<TClientTestRoot>();
        QString params = ShippedParams();
        for (const QString& name : {QStringLiteral("catalog_norva"), QStringLiteral("catalog_tavir"),
                                    QStringLiteral("catalog_dks")}) {
            params.replace(QRegularExpression(QStringLiteral("<param name=\"%1\">[^<]*</param>").arg(name)),
                           QStringLiteral("<param name=\"%1\">%2out/%1/</param>").arg(name, FRoot->Path()));
        }
        FRoot->WriteParams(params.toUtf8());
        QString error;
        QVERIFY2(gateway::PrepareVeldan(Pki(), Folder(QStringLiteral("client")), kKeys, error), qPrintable(error));
    }

    // The editors' way: the account first (checked as the account editor checks it), then a
    // new profile with the seal and the accountant (three keys) that sends by mail.
    TProfile MakeProfile() {
        TMailAccountInputs inputs;
        mailaccount::PrepareNewAccount(inputs.Account);
        TEmailAccount& account = inputs.Account;
        account.Email = kEnterpriseAddress;
        account.POPHost = account.SMTPHost = QStringLiteral("127.0.0.1");
        account.POPPort = QString::number(FPop3.Port);
        account.SMTPPort = QString::number(FSmtp.Port);
        account.POPUser = account.SMTPUser = kUser;
        account.POPPassword = account.SMTPPassword = inputs.Password = kPassword;
        if (const auto failure = mailaccount::CheckInputs(inputs, true)) {
            qWarning("%s", qPrintable(failure->Message));
            return {};
        }
        TProfileEditing editing;
        editing.Prepare(0);
        editing.AddAccount(account);
        TProfileInputs profile = editing.Inputs();
        profile.Name = QStringLiteral("ТОВ \"Тестове підприємство\"");
        profile.Code = QStringLiteral("30000001");
        profile.Stamp = true;
        profile.Accountant = true;
        profile.SendViaEmail = true;
        profile.CatalogTavir = FRoot->Path() + QStringLiteral("out/catalog_tavir");
        if (const auto failure = editing.Check(profile)) {
            qWarning("%s", qPrintable(failure->Message));
            return {};
        }
        editing.Save(profile);
        return editing.Profile();
    }

    // A receipts page over a crypto manager of its own (the library loaded now, so its
    // dialogs are scripted from here, the checks done for real); it fetches the mailbox on
    // opening, the fetch confirmed.
    std::unique_ptr<TFrameTickets> ReceiptsPage(const TProfile& Profile, prompts::ScopedScriptedPrompts& Prompts) {
        Prompts->answerButton(prompts::IdYes); // "Прийняти квитанції?"
        auto crypto = std::make_shared<TCryptoManager>();
        FVeldan.Reset();
        FVeldan.CheckForReal();
        auto page = std::make_unique<TFrameTickets>(nullptr);
        page->resize(900, 460);
        page->SetCryptoManager(crypto);
        page->SetProfileId(Profile.Id);
        return page;
    }

    // Opens the fetched receipts with the seal's key, every failure's box confirmed.
    void OpenWithTheSeal(TFrameTickets& Page, prompts::ScopedScriptedPrompts& Prompts, int ErrorBoxes) {
        for (int i = 0; i < ErrorBoxes; ++i) {
            Prompts->answerButton(prompts::IdOk);
        }
        FVeldan.Answer(true, kSealDevice, "enterprise-seal-password");
        Page.ActionOpen->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Page.Opened() && Page.CanClose(), 60000);
        QCOMPARE(FVeldan.KeyCaptions(), QStringList{QStringLiteral("Зчитати ключ цифрової печатки")});
    }

    static IDocumentPtr DocumentNamed(const TFrameTickets& Page, const QString& Name) {
        for (const IDocumentPtr& document : Page.Documents()) {
            if (QFileInfo(document->GetName()->GetOriginalFileName()).fileName() == Name) {
                return document;
            }
        }
        return nullptr;
    }

    // Puts a receipt letter from the tax office's gateway into the mailbox.
    void DropReceipt(const QString& Name, const QByteArray& Receipt, int Order) {
        QTemporaryDir files;
        WriteAll(files.filePath(Name), Receipt);
        TLetter letter{ShippedParam(QStringLiteral("email_tavir")), kEnterpriseAddress,
                       QStringLiteral("Квитанція до звіту %1").arg(Name), QString(), {files.filePath(Name)}};
        QByteArray bytes;
        QString failed;
        QVERIFY(ComposeLetter(letter, bytes, failed));
        FPop3.Drop(kUser, Order, bytes);
    }

private slots:
    void initTestCase() {
        if (!TDovecotTestServer::Available()) {
            QSKIP(kDovecotMissing);
        }
        QString error;
        QVERIFY2(MakePki(34, Pki(), error), qPrintable(error));
        QVERIFY(QDir().mkpath(Folder(QStringLiteral("bin"))));
        QCOMPARE(FVeldan.Install(Folder(QStringLiteral("bin"))), QString());
        QVERIFY(StartTrustedSmtp(FSmtp, FServerDir.path(), kUser, kPassword));
        QVERIFY(FPop3.Start(FServerDir.path(), FServerDir.path() + QStringLiteral("/ip"), {kUser + ":" + kPassword}));
    }
    void cleanupTestCase() {
        FSmtp.Stop();
        FPop3.Stop();
    }
    void cleanup() {
        FinalizeFactories();
        DoneCrypto();
        FRoot.reset();
        ::unsetenv(PR_MEDIA_ROOT_ENV);
        FPop3.Clear(kUser);
    }

    void reportsGoOutAndTheirReceiptsComeBackSaved() {
        PrepareClient();
        prompts::ScopedScriptedPrompts prompts;
        const TProfile profile = MakeProfile();
        QVERIFY(profile.Id != 0);
        QCOMPARE(profile.SignType, stSignThree);
        QCOMPARE(profile.SignAfterAction, asSendWiaEmail);

        // Two tax reports and a pension-fund report added from an incoming folder, protected
        // with the three keys and mailed.
        const QMap<QString, QByteArray> reports{
            {TaxReport(QStringLiteral("0000001")), "<?xml version=\"1.0\" encoding=\"windows-1251\"?><DECLAR>1</DECLAR>\r\n"},
            {TaxReport(QStringLiteral("0000002")), QByteArray("<DECLAR>2</DECLAR>\0\xff\r\n", 23)},
            {PensionReport(), "<?xml version=\"1.0\"?><PENSION>3</PENSION>\r\n"}};
        QStringList incoming;
        QDir().mkpath(FRoot->Path() + QStringLiteral("incoming"));
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            incoming << FRoot->Path() + QStringLiteral("incoming/") + it.key();
            WriteAll(incoming.last(), it.value());
        }
        {
            TReportsWorkspace workspace(profile);
            QCOMPARE(workspace.AddFiles(incoming, {}).Added, 3);
            const QList<IDocumentPtr> documents = workspace.Reload({});
            TReportProtection protection(workspace);
            protection.SetCryptoManager(std::make_shared<TCryptoManager>());
            FVeldan.Reset();
            FVeldan.CheckForReal();
            for (int device = 0; device < kKeys.size(); ++device) {
                FVeldan.Answer(true, device, (kKeys[device] + QStringLiteral("-password")).toUtf8());
            }
            QString error;
            QCOMPARE(protection.Run(documents, TProtectionHooks{}, error), TProtectOutcome::Completed);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(FVeldan.KeyCaptions(),
                     (QStringList{QStringLiteral("Зчитати ключ бухгалтера"), QStringLiteral("Зчитати ключ директора"),
                                  QStringLiteral("Зчитати ключ цифрової печатки")}));
            const TSendOutcome sent = TReportSending(profile.Id).Send(documents, {}, {});
            QVERIFY2(!sent.Failed, qPrintable(sent.ErrorText));
            QCOMPARE(sent.Sent, 3);
        }
        QCOMPARE(FSmtp.Letters().size(), 2); // one letter to each gateway

        // The gateway program opens all three and answers each twice.
        QString error;
        const QString log = RunTool(QStringLiteral("gateway"),
                                    {"--pki", Pki(), "--work", Folder(QStringLiteral("gateway")), "--outbox",
                                     FSmtp.OutDir, "--maildir", Maildir(), "--norva",
                                     ShippedParam(QStringLiteral("email_norva")), "--tavir",
                                     ShippedParam(QStringLiteral("email_tavir")), "--dks",
                                     ShippedParam(QStringLiteral("email_dks"))},
                                    error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(log.endsWith(QStringLiteral("answered 3 reports\n")), qPrintable(log));
        // A pension-fund report travels with the last letter of its name made "C".
        const auto sentAs = [](const QString& Name) {
            return Name == PensionReport() ? Name.chopped(5) + QStringLiteral("C.xml") : Name;
        };
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            QCOMPARE(ReadAll(Folder(QStringLiteral("gateway/opened/")) + sentAs(it.key())), it.value());
        }
        // Each report carries the signatures of the three keys, the seal's outermost, inside
        // the seal's signature of the envelope: four in all, the pension fund's too.
        const QString signers = QStringLiteral("signed by CN=Test Enterprise Seal, O=Test Enterprise, C=UA; "
                                               "CN=Петренко Іван Степанович, SN=Петренко, GN=Іван Степанович, "
                                               "title=Директор, O=Test Enterprise, C=UA; CN=Accountant Kovalenko, "
                                               "SN=Kovalenko, GN=Olena, title=Chief accountant, O=Test Enterprise, "
                                               "C=UA; outer signature by CN=Test Enterprise Seal, O=Test "
                                               "Enterprise, C=UA), answered to ") +
                                kEnterpriseAddress;
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            QVERIFY2(log.contains(QStringLiteral("%1: opened (%2 bytes; ").arg(sentAs(it.key())).arg(it.value().size()) + signers),
                     qPrintable(log));
        }
        QCOMPARE(FPop3.Count(kUser), 6);

        // The receipts page fetches them on opening, then opens, verifies and saves them.
        const QString tickets = DataDir() + QStringLiteral("tickets/30000001/");
        {
            std::unique_ptr<TFrameTickets> page = ReceiptsPage(profile, prompts);
            QTRY_VERIFY_WITH_TIMEOUT(page->Documents().size() == 6 && page->CanClose(), 30000);
            QCOMPARE(FPop3.Count(kUser), 0);
            const QStringList stored = QDir(tickets).entryList(QDir::Files, QDir::Name);
            QCOMPARE(stored.size(), 6);
            for (const QString& name : {TaxReport(QStringLiteral("0000001")), TaxReport(QStringLiteral("0000002"))}) {
                const QString base = name.chopped(4);
                QVERIFY2(stored.contains(base + "-0.xml") && stored.contains(base + "-1.xml"), qPrintable(stored.join(' ')));
            }
            SaveScreenshot(page.get(), QStringLiteral("road-receipts-fetched"));

            OpenWithTheSeal(*page, prompts, 0);
            QVERIFY(!QTest::currentTestFailed());
            for (const IDocumentPtr& document : page->Documents()) {
                QVERIFY2(document->GetStatus() == dsOpened, qPrintable(document->GetError()));
            }
            // The sender of each envelope was searched for in the storage, found and checked.
            const QStringList verdicts = FVeldan.CheckVerdicts();
            QVERIFY2(verdicts.contains(QStringLiteral("searched: Сертифікат знайдено та перевірено")),
                     qPrintable(verdicts.join('\n')));
            SaveScreenshot(page.get(), QStringLiteral("road-receipts-opened"));
            page->ButtonOK->click();
            QTRY_VERIFY_WITH_TIMEOUT(QDir(tickets).isEmpty(), 20000);
        }
        // The questions asked: whether to fetch, nothing else.
        QCOMPARE(Texts(prompts.get()), QStringList{QStringLiteral("Прийняти квитанції?")});
        // The receipts, opened, beside the protected reports of the same date.
        const QString month = profile.CatalogOutTavir + QStringLiteral("2012-03/");
        QCOMPARE(QDir(month).entryList({QStringLiteral("*-?.xml")}, QDir::Files).size(), 4);
        for (const QString& name : {TaxReport(QStringLiteral("0000001")), TaxReport(QStringLiteral("0000002"))}) {
            QVERIFY(QFile::exists(month + name));
            QVERIFY(AnsiText(ReadAll(month + name.chopped(4) + "-0.xml")).startsWith(QStringLiteral("Повідомлення про доставку")));
            QVERIFY(AnsiText(ReadAll(month + name.chopped(4) + "-1.xml")).startsWith(QStringLiteral("Квитанція №1")));
        }
        const QStringList pension = FilesBelow(profile.CatalogOutNorva, QStringLiteral("*.xml"));
        QCOMPARE(pension.size(), 3); // the report and its two receipts
        TTickets rows;
        QVERIFY(LoadTickets(profile.Id, rows));
        QCOMPARE(rows.size(), 6);

        // The saved list: every receipt; the tax office's by their numbers (their transport
        // headers number them), and the viewer shows a text.
        TFrameSavedTickets list(nullptr);
        list.resize(900, 460);
        list.SetProfileId(profile.Id);
        list.SetPeriod(fpAll);
        const QStringList types = Column(list.ListView, 1);
        QCOMPARE(types.size(), 6);
        QCOMPARE(types.count(QStringLiteral("Звіт доставлено")), 2);
        QCOMPARE(types.count(QStringLiteral("Квитанція №1")), 2);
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

    void receiptsNotFromTheGatewayOrNotForUsAreRefused() {
        const QString tavir = QStringLiteral("gateway-tavir");
        const QString dks = QStringLiteral("gateway-dks");
        const QString seal = QStringLiteral("enterprise-seal");
        const QString code = ShippedParam(QStringLiteral("cert_code_tavir"));
        // The library's texts: what failed, then why.
        const QString kNotVerified = QStringLiteral("Виникла помилка при перевірці даних.");
        const QString kNotDecrypted = QStringLiteral("Виникла помилка при розшифруванні даних.");
        const QString kNoChain = QStringLiteral(" Опис помилки: Виникла помилка при роботі з файловим сховищем "
                                                "сертифікатів та СВС");
        const QString kNotForUs = QStringLiteral(" Опис помилки: Власник особистого ключа відсутній у списку отримувачів "
                                                 "зашифрованих даних");
        const QString kDamaged = QStringLiteral(" Опис помилки: Виникла помилка при розборі чи формуванні даних "
                                                "(пошкоджені дані чи невірний формат)");
        const TForgery forgeries[] = {
            {"made by the gateway's own key", TaxReport("0000011"), tavir, seal, tavir, false, 0, QString()},
            {"signed by another gateway's key", TaxReport("0000012"), dks, seal, dks, false, 0,
             QStringLiteral("Квитанцію підписав не шлюз установи (власник сертифіката: \"%1\", код \"%2\"; очікувався "
                            "код шлюзу \"%3\"). Така квитанція не є справжньою: не покладайтеся на неї і зверніться до "
                            "установи.")
                 .arg(QStringLiteral("CN=DKS Gateway, O=DKS, C=UA"), ShippedParam(QStringLiteral("cert_code_dks")), code)},
            {"encrypted inside by another gateway, signed outside by ours", TaxReport("0000013"), dks, seal, tavir,
             false, 0,
             QStringLiteral("Квитанцію зашифрував не шлюз установи (власник сертифіката: \"%1\", код \"%2\"; "
                            "очікувався код шлюзу \"%3\"). Така квитанція не є справжньою: не покладайтеся на неї і "
                            "зверніться до установи.")
                 .arg(QStringLiteral("CN=DKS Gateway, O=DKS, C=UA"), ShippedParam(QStringLiteral("cert_code_dks")), code)},
            // The check finds no chain to our CA: the library's code for that is the storage's.
            {"signed by a certificate of the gateway's name and code our CA never issued", TaxReport("0000014"),
             tavir, seal, tavir, true, 0, kNotVerified + kNoChain},
            {"encrypted for another enterprise", TaxReport("0000015"), tavir, QStringLiteral("other-enterprise"),
             tavir, false, 0, kNotDecrypted + kNotForUs},
            {"a transport header whose text runs past the file's end", TaxReport("0000016"), tavir, seal, tavir,
             false, 1, QStringLiteral("Помилка виявлення транспортного заголовку. Буфер замалий.")},
            // The payload then begins inside the header's text.
            {"a transport header whose text is said to be shorter than it is", TaxReport("0000017"), tavir, seal,
             tavir, false, 2, kNotVerified + kDamaged},
        };

        // The layers, made before the client is set up and its library loaded: one library
        // in the process at a time. The real PKI's gateways first, then the impostor's.
        QString error;
        const QString impostorPki = Folder(QStringLiteral("impostor"));
        QVERIFY2(MakePki(35, impostorPki, error), qPrintable(error));
        const QDateTime moment(QDate(2012, 3, 11), QTime(8, 0));
        QMap<QString, QByteArray> enveloped;
        QMap<QString, QByteArray> outer;
        {
            gateway::TVeldanSession session;
            QVERIFY2(session.Open(Folder(QStringLiteral("bin")), Pki(), Folder(QStringLiteral("forger")), {tavir, dks},
                                  error),
                     qPrintable(error));
            for (const TForgery& f : forgeries) {
                gateway::TSigner owner;
                QByteArray signedText;
                QVERIFY2(session.UseKey(f.Inner, owner, error) &&
                             session.Sign(gateway::ReceiptText(2, f.Name, moment), signedText, error) &&
                             session.Envelope(transport::SignHeader(signedText), Certificate(f.Recipient),
                                              enveloped[f.Name], error),
                         qPrintable(QStringLiteral("%1: %2").arg(f.What, error)));
                if (!f.OuterImpostor) {
                    QVERIFY2(session.UseKey(f.Outer, owner, error) &&
                                 session.Sign(transport::CryptHeader(enveloped[f.Name]), outer[f.Name], error),
                             qPrintable(QStringLiteral("%1: %2").arg(f.What, error)));
                }
            }
        }
        {
            gateway::TVeldanSession impostor;
            QVERIFY2(impostor.Open(Folder(QStringLiteral("bin")), impostorPki, Folder(QStringLiteral("impostor-work")),
                                   {tavir}, error),
                     qPrintable(error));
            for (const TForgery& f : forgeries) {
                gateway::TSigner owner;
                if (f.OuterImpostor) {
                    QVERIFY2(impostor.UseKey(f.Outer, owner, error) &&
                                 impostor.Sign(transport::CryptHeader(enveloped[f.Name]), outer[f.Name], error),
                             qPrintable(QStringLiteral("%1: %2").arg(f.What, error)));
                }
            }
        }
        int order = 1;
        for (const TForgery& f : forgeries) {
            transport::TTransportFields fields;
            fields.ClientName = QStringLiteral("Tavir");
            fields.EDRPOUCode = code;
            fields.FileName = f.Name;
            fields.EMail = ShippedParam(QStringLiteral("email_tavir"));
            fields.ProgramType = QStringLiteral("GATEWAY");
            fields.ProgramVersion = QStringLiteral("1");
            QByteArray receipt = transport::TransportableHeader(transport::SignHeader(outer[f.Name]), fields, moment,
                                                                {QStringLiteral("KVTNUM=2")});
            // The header's text length: "TRANSPORTABLE\0", then 32 bits, little-endian.
            uint32_t text = 0;
            for (int i = 0; i < 4; ++i) {
                text |= uint32_t(uchar(receipt[14 + i])) << (8 * i);
            }
            const uint32_t told = f.HeaderLie == 1 ? uint32_t(receipt.size()) : f.HeaderLie == 2 ? text - 20 : text;
            for (int i = 0; i < 4; ++i) {
                receipt[14 + i] = char((told >> (8 * i)) & 0xFF);
            }
            DropReceipt(f.Name, receipt, order++);
        }

        // The client, set up once the forger's library is gone.
        PrepareClient();
        prompts::ScopedScriptedPrompts prompts;
        const TProfile profile = MakeProfile();
        QVERIFY(profile.Id != 0);
        const int count = int(std::size(forgeries));
        std::unique_ptr<TFrameTickets> page = ReceiptsPage(profile, prompts);
        QTRY_VERIFY_WITH_TIMEOUT(page->Documents().size() == count && page->CanClose(), 30000);
        QCOMPARE(FPop3.Count(kUser), 0);
        OpenWithTheSeal(*page, prompts, 5); // the boxes below
        QVERIFY(!QTest::currentTestFailed());
        SaveScreenshot(page.get(), QStringLiteral("road-receipts-refused"));
        for (const TForgery& f : forgeries) {
            const QString stored = f.HeaderLie == 0 ? f.Name.chopped(4) + QStringLiteral("-1.xml") : f.Name;
            const IDocumentPtr document = DocumentNamed(*page, stored);
            QVERIFY2(document, f.What);
            if (f.Refusal.isEmpty()) {
                QVERIFY2(document->GetStatus() == dsOpened, qPrintable(QStringLiteral("%1: %2").arg(f.What, document->GetError())));
            } else {
                QVERIFY2(document->GetStatus() == dsError, f.What);
                QCOMPARE(document->GetError(), f.Refusal);
            }
        }
        // The user is told: the library's own box for each failure of its own, and how many
        // failed in each pass.
        const auto box = [](const QString& Text) { return QString(Text).replace(QStringLiteral(". Опис"), QStringLiteral(".\nОпис")); };
        QCOMPARE(Texts(prompts.get()),
                 (QStringList{QStringLiteral("Прийняти квитанції?"), box(kNotVerified + kNoChain),
                              box(kNotVerified + kDamaged), QStringLiteral("Відбулись помилки при розшифровці 4 квитанцій."),
                              box(kNotDecrypted + kNotForUs),
                              QStringLiteral("Відбулись помилки при розшифровці 2 квитанцій.")}));
        const QStringList verdicts = FVeldan.CheckVerdicts();
        QVERIFY2(!verdicts.filter(QStringLiteral("given: ")).filter(QStringLiteral("не чинний")).isEmpty(),
                 qPrintable(verdicts.join('\n')));

        // Only the genuine one is saved; the refused ones stay where they were fetched to.
        const QString tickets = DataDir() + QStringLiteral("tickets/30000001/");
        page->ButtonOK->click();
        QTRY_COMPARE_WITH_TIMEOUT(QDir(tickets).entryList(QDir::Files).size(), count - 1, 20000);
        TTickets rows;
        QVERIFY(LoadTickets(profile.Id, rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(FilesBelow(profile.CatalogOutTavir, QStringLiteral("*.xml")),
                 QStringList{TaxReport("0000011").chopped(4) + QStringLiteral("-1.xml")});
    }
};

QTEST_MAIN(ReceiptsRoadTest)
#include "ReceiptsRoadTest.moc"

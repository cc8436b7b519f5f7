// The road a person tries by hand (scripts/trial.sh), without the Client's process: the script
// brings the road up as it does for that person (--road: the test PKI, the SMTP server,
// Dovecot, the gateway and the Client's configuration, all in its throwaway root), and the
// test follows the steps the script printed, in this process and over the Client's own
// windows (headless) and the build's Veldan.so (key dialogs scripted): a profile whose mail
// account is made in the account editor as the steps say and passes its check, a report
// protected with the keys in the printed order and mailed, the gateway's receipts fetched,
// opened with the seal's key and saved. Every button pressed is one the steps name. Besides:
// the servers take the user names the steps allow and no other, the Client's settings name
// no outside address, and the road's end removes its root.
#include "tests/client/services/protection/VeldanFolder.h"
#include "tests/client/ui/WindowTestSupport.h"

#include "client/services/core/Configuration.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Interfaces.h"
#include "client/services/data/EmailAccount.h"
#include "client/services/data/Ticket.h"
#include "client/services/editors/MailAccountEditing.h"
#include "client/services/protection/Crypto.h"
#include "client/ui/editors/MailAccountEditForm.h"
#include "client/ui/editors/ProfileEditForm.h"
#include "client/ui/main/MainForm.h"
#include "client/ui/receipts/FrameTickets.h"
#include "client/ui/reports/FrameReports.h"
#include "dialogs/QvParametersRegistry.h"
#include "outside/prusk/Prusk.h"
#include "platform/qt/ScriptedPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// The caption of the key dialog for each role the steps name.
const QMap<QString, QString> kKeyCaptions{{QStringLiteral("accountant"), QStringLiteral("Зчитати ключ бухгалтера")},
                                          {QStringLiteral("director"), QStringLiteral("Зчитати ключ директора")},
                                          {QStringLiteral("seal"), QStringLiteral("Зчитати ключ цифрової печатки")}};

struct TKeyStep {
    QString Role;
    int Device = -1;
    QByteArray Password;
};

QString Captured(const QString& Text, const QString& Pattern) {
    return QRegularExpression(Pattern).match(Text).captured(1);
}

// The attributes named Name of every element of an XML file.
QStringList Attributes(const QString& File, const QString& Name) {
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("(no %1)").arg(File)};
    }
    QStringList values;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.attributes().hasAttribute(Name)) {
            values << xml.attributes().value(Name).toString();
        }
    }
    if (xml.hasError()) {
        values << QStringLiteral("(%1: %2)").arg(File, xml.errorString());
    }
    return values;
}

// The parameters of a params.xml that name a place elsewhere than this machine: a web
// address of another host, or a host or address parameter holding anything but 127.0.0.1.
QStringList OutsideParameters(const QString& File) {
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("(no %1)").arg(File)};
    }
    QStringList outside;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("param")) {
            continue;
        }
        const QString name = xml.attributes().value(QStringLiteral("name")).toString();
        const QString value = xml.readElementText().trimmed();
        const QUrl url(value);
        const bool web = !url.scheme().isEmpty() && !url.host().isEmpty();
        const bool place = name.endsWith(QLatin1String("_url")) || name.endsWith(QLatin1String("_host"));
        const QString host = web ? url.host() : value;
        if ((web || place) && !host.isEmpty() && host != QLatin1String("127.0.0.1")) {
            outside << name + QLatin1Char('=') + value;
        }
    }
    if (xml.hasError()) {
        outside << QStringLiteral("(%1: %2)").arg(File, xml.errorString());
    }
    return outside;
}

} // namespace

class TrialRoadTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QProcess> FRoad;
    QString FRoot;       // the road's throwaway root
    QString FSteps;      // what the script printed, every run of blanks made one blank
    QStringList FLines;  // the same, line by line as printed
    QString FAddress;
    QString FPassword;
    QString FCode;
    QString FReportName;
    QString FGatewayLog;
    QList<TKeyStep> FKeys; // in the order the steps list them
    QTemporaryDir FFolder; // bin/: the build's Veldan.so beside the scripted dialogs
    TVeldanFolder FVeldan;

    // The steps name the text in double quotation marks (a button, a box, a question).
    bool Named(const QString& Text) const {
        const QString shown = QString(Text).simplified();
        if (FSteps.contains(QLatin1Char('"') + shown + QLatin1Char('"'))) {
            return true;
        }
        qWarning("the printed steps do not name \"%s\"", qPrintable(shown));
        return false;
    }
    // Presses a button the steps name.
    bool Press(QPushButton* Button) {
        if (!Button || !Button->isEnabled() || !Named(Button->text())) {
            return false;
        }
        Button->click();
        return true;
    }
    // Triggers an action the steps name as its buttons show it (a tool button drops the
    // trailing dots).
    bool Trigger(QAction* Action) {
        if (!Action || !Action->isEnabled() || !Named(Action->iconText())) {
            return false;
        }
        Action->trigger();
        return true;
    }
    const TKeyStep* Key(const QString& Role) const {
        for (const TKeyStep& key : FKeys) {
            if (key.Role == Role) {
                return &key;
            }
        }
        return nullptr;
    }

    // Step 1: a new profile whose account is made in the account editor, checked there.
    int32_t MakeProfile(TzrmMainForm& Main, prompts::ScopedScriptedPrompts& Prompts) {
        Prompts->answerButton(prompts::IdOk); // "Перевірка пройшла успішно."
        OnWindow<TProfileEditForm>([&](TProfileEditForm* form) {
            Type(form->EditOrganization, QStringLiteral("ТОВ \"Пробне підприємство\""));
            Type(form->EditEDRPO, FCode);
            QVERIFY(form->CheckBoxUseStampSign->isChecked()); // the seal's box starts ticked
            QVERIFY(Named(form->CheckBoxUseAccountantSign->text()));
            form->CheckBoxUseAccountantSign->click();
            QVERIFY(Named(form->RadioButtonSendViaEmail->text()));
            form->RadioButtonSendViaEmail->click();
            QVERIFY(Named(form->PageControl->tabText(form->PageControl->indexOf(form->TabMail))));
            form->PageControl->setCurrentWidget(form->TabMail);
            OnWindow<TMailAccountEditForm>([&](TMailAccountEditForm* editor) {
                Type(editor->EditEmail, FAddress);
                Type(editor->EditPassword, FPassword);
                QVERIFY(Press(editor->ButtonCheck));
                QVERIFY(Press(editor->ButtonOK));
            });
            QVERIFY(Trigger(form->ActionAddAccount));
            QVERIFY(Press(form->ButtonOK));
        });
        if (!Trigger(Main.ActionNewProfile)) {
            return 0;
        }
        return Main.CurrentProfileId();
    }

private slots:
    void initTestCase() {
        QVERIFY(FFolder.isValid());
        FRoad = std::make_unique<QProcess>();
        FRoad->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FRoad->start(QStringLiteral("bash"), {QStringLiteral(PROJECT_SOURCE_DIR "/scripts/trial.sh"), QStringLiteral("--road"),
                                              QFileInfo(QStringLiteral(PROJECT_BIN_DIR)).absolutePath()});
        QVERIFY2(FRoad->waitForStarted(), qPrintable(FRoad->errorString()));
        QString printed;
        QDeadlineTimer deadline(240000);
        while (!printed.contains(QLatin1String("\ntry: ready")) && FRoad->state() == QProcess::Running &&
               !deadline.hasExpired()) {
            FRoad->waitForReadyRead(1000);
            printed += QString::fromUtf8(FRoad->readAllStandardOutput());
        }
        QVERIFY2(printed.contains(QLatin1String("\ntry: ready")), qPrintable(QStringLiteral("the road did not come up:\n") + printed));
        FLines = printed.split(QLatin1Char('\n'));
        FSteps = printed.simplified();

        FRoot = Captured(FSteps, QStringLiteral("try: the road is up in (\\S+)"));
        FAddress = Captured(FSteps, QStringLiteral("type the address (\\S+) and the password"));
        FPassword = Captured(FSteps, QStringLiteral("type the address \\S+ and the password (\\S+)"));
        FCode = Captured(FSteps, QStringLiteral("the code (\\d+)"));
        FReportName = Captured(FSteps, QStringLiteral("for example (\\S+\\.xml)"));
        FGatewayLog = Captured(FSteps, QStringLiteral("its log: (\\S+)\\)"));
        const QRegularExpression keyRow(QStringLiteral("^\\s+(\\w+)\\s+(\\d\\d)-\\S+\\s+(\\S+)\\s*$"));
        for (const QString& line : FLines) {
            const QRegularExpressionMatch row = keyRow.match(line);
            if (row.hasMatch() && kKeyCaptions.contains(row.captured(1))) {
                FKeys.append({row.captured(1), row.captured(2).toInt(), row.captured(3).toUtf8()});
            }
            const qsizetype is = line.indexOf(QLatin1Char('='));
            if (line.startsWith(QLatin1String("TARNEYA_")) || line.startsWith(QLatin1String(PR_MEDIA_ROOT_ENV))) {
                qputenv(line.left(is).toUtf8().constData(), line.mid(is + 1).toUtf8());
            }
        }
        QVERIFY2(!FRoot.isEmpty() && !FAddress.isEmpty() && !FPassword.isEmpty() && !FCode.isEmpty() &&
                     !FReportName.isEmpty() && !FGatewayLog.isEmpty() && FKeys.size() == 3,
                 qPrintable(printed));
        QCOMPARE(qEnvironmentVariable("TARNEYA_ROOT_DIR"), FRoot + QStringLiteral("/client"));
        QVERIFY(qEnvironmentVariable("TARNEYA_CONFIG_DIR").startsWith(FRoot + QLatin1Char('/')));
        QVERIFY(qEnvironmentVariable(PR_MEDIA_ROOT_ENV).startsWith(FRoot + QLatin1Char('/')));
        FinalizeFactories();
        ClearDatabasePathCache();

        QVERIFY(QDir().mkpath(FFolder.filePath(QStringLiteral("bin"))));
        QCOMPARE(FVeldan.Install(FFolder.filePath(QStringLiteral("bin"))), QString());
    }

    void cleanupTestCase() {
        FinalizeFactories();
        DoneCrypto();
        if (FRoad && FRoad->state() != QProcess::NotRunning) {
            FRoad->closeWriteChannel();
            if (!FRoad->waitForFinished(30000)) {
                FRoad->terminate();
                FRoad->waitForFinished(30000);
            }
        }
    }

    // Neither the Client nor its protection library is pointed anywhere but this machine.
    void theClientsSettingsNameNoOutsideAddress() {
        const QString config = ConfigDir();
        const QStringList outside = OutsideParameters(config + QStringLiteral("params.xml"));
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
        // The mail presets: only the road's own servers.
        const QStringList hosts = Attributes(config + QStringLiteral("mail_servers.xml"), QStringLiteral("host"));
        QVERIFY(!hosts.isEmpty());
        const QStringList elsewhere = hosts.filter(QRegularExpression(QStringLiteral("^(?!127\\.0\\.0\\.1$)")));
        QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere.join(QLatin1Char(' '))));

        // As the Client reads them: no update check, no page to search certificates on, no
        // relay for error reports.
        try {
            GetUpdater()->CheckUpdate();
            QFAIL("the update check ran");
        } catch (const EClientError& Error) {
            QCOMPARE(Error.message(), QStringLiteral("В конфігурації програми не вказано URL апдейту."));
        }
        QCOMPARE(GetConfiguration()->ReadSetting(QStringLiteral("cert_search_url")) +
                     GetConfiguration()->GetParam(QStringLiteral("cert_search_url"), QString()),
                 QString());
        QCOMPARE(BugReportRelayHost(), QString());

        // The protection library's work parameters: offline, no CA service, no proxy.
        QvParametersRegistry registry(platform::registry::Root::CurrentUser, "");
        Qv_MODE_PARAMETERS mode;
        Qv_FILE_STORAGE_PARAMETERS files;
        Qv_PROXY_SERVER_PARAMETERS proxy;
        Qv_TSP_SERVER_PARAMETERS tsp;
        Qv_OCSP_SERVER_PARAMETERS ocsp;
        Qv_LDAP_SERVER_PARAMETERS ldap;
        QVERIFY(registry.ReadSection(&mode) && registry.ReadSection(&files) && registry.ReadSection(&proxy) &&
                registry.ReadSection(&tsp) && registry.ReadSection(&ocsp) && registry.ReadSection(&ldap));
        QVERIFY(mode.OfflineModeFlag);
        QVERIFY(!files.AutoDownloadCRLsFlag);
        QVERIFY(!proxy.ProxyUsingFlag);
        QVERIFY(!tsp.GetTSFlag && tsp.server.HTTPServerNameOrIPAddress.empty());
        QVERIFY(!ocsp.ProcessOCSPFlag && ocsp.server.HTTPServerNameOrIPAddress.empty());
        QVERIFY(!ldap.UseLDAPServerFlag && ldap.LDAPServerName.empty());
    }

    // The account check of the editor against the road's servers, with the user names the
    // editor fills in or the steps allow, and with some they do not.
    void theServersTakeTheUserNamesOfTheSteps_data() {
        QTest::addColumn<QString>("popUser");
        QTest::addColumn<QString>("smtpUser");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<QString>("failure"); // the start of the failure text; empty: passes
        const QString pop = QStringLiteral("Помилка при перевірці POP налаштувань");
        const QString smtp = QStringLiteral("Помилка при перевірці SMTP налаштувань");
        QTest::newRow("the whole address") << "@" << "@" << true << QString();
        QTest::newRow("the short name") << "short" << "short" << true << QString();
        QTest::newRow("another mailbox of the domain") << "other@" << "@" << true << pop;
        QTest::newRow("another mailbox for SMTP") << "@" << "other@" << true << smtp;
        QTest::newRow("a wrong password") << "@" << "@" << false << pop;
    }
    void theServersTakeTheUserNamesOfTheSteps() {
        QFETCH(QString, popUser);
        QFETCH(QString, smtpUser);
        QFETCH(bool, rightPassword);
        QFETCH(QString, failure);
        TMailAccountInputs inputs;
        mailaccount::PrepareNewAccount(inputs.Account);
        TEmailAccount& account = inputs.Account;
        QString warning;
        QVERIFY(mailaccount::ApplyPreset(FAddress, *GetMailServerAssistant(), account, warning));
        const QString shortName = FAddress.section(QLatin1Char('@'), 0, 0);
        QVERIFY2(FSteps.contains(QStringLiteral("user %1 or %2,").arg(FAddress, shortName)), qPrintable(FSteps));
        const auto user = [&](const QString& Row) {
            return Row == QLatin1String("@")        ? FAddress
                   : Row == QLatin1String("short") ? shortName
                                                   : QStringLiteral("other") + FAddress.mid(FAddress.indexOf('@'));
        };
        account.POPUser = user(popUser);
        account.SMTPUser = user(smtpUser);
        account.POPPassword = account.SMTPPassword = rightPassword ? FPassword : FPassword + QStringLiteral("-wrong");
        const TConnectionTestResult result = TAccountConnectionTest(CreateMailReceive(), CreateMailSend()).Run(account);
        QCOMPARE(result.Passed, failure.isEmpty());
        QVERIFY2(result.FailureText.startsWith(failure), qPrintable(result.FailureText));
    }

    void aReportGoesRoundAsTheStepsSay() {
        prompts::ScopedScriptedPrompts prompts;
        TzrmMainForm main;
        main.resize(900, 600);

        // 1. The profile and its account; the account's check passes as the editor fills it in.
        const int32_t profile = MakeProfile(main, prompts);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(profile > 0);
        QCOMPARE(MessageTexts(prompts.get()), QStringList{QStringLiteral("Перевірка пройшла успішно.")});
        TEmailAccount account;
        QVERIFY(LoadDefaultEmailAccount(profile, account));
        QCOMPARE(account.POPUser, FAddress);
        QCOMPARE(account.SMTPUser, FAddress);

        // 2. The report added, protected with the keys in the printed order, and mailed.
        const QString report = FFolder.filePath(QStringLiteral("incoming/")) + FReportName;
        QVERIFY(QDir().mkpath(QFileInfo(report).absolutePath()));
        {
            QFile file(report);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DECLAR>1</DECLAR>\r\n");
        }
        QVERIFY(Trigger(main.ActionSendReports));
        auto* reports = qobject_cast<TFrameReports*>(main.CurrentFrame());
        QVERIFY(reports);
        prompts->answerPaths({report});
        QVERIFY(Trigger(reports->ActionFileAdd));
        QCOMPARE(reports->ListView->topLevelItemCount(), 1);
        GetCryptoManager(); // started now, so that its dialogs can be answered before they show
        FVeldan.Reset();
        FVeldan.CheckForReal();
        QStringList captions;
        for (const TKeyStep& key : FKeys) {
            FVeldan.Answer(true, key.Device, key.Password);
            captions << kKeyCaptions.value(key.Role);
        }
        prompts->answerButton(prompts::IdYes); // send what was protected
        prompts->answerButton(prompts::IdOk);  // sent
        QVERIFY(Press(reports->ButtonOK));     // "Підписати..."
        QTRY_COMPARE_WITH_TIMEOUT(reports->ButtonOK->text(), QStringLiteral("Завершити"), 120000);
        QCOMPARE(FVeldan.KeyCaptions(), captions);
        QVERIFY(Named(QStringLiteral("Так")) && Named(QStringLiteral("OK")));
        QVERIFY(Press(reports->ButtonOK));
        QTRY_COMPARE(main.PageIndex(), 0);

        // The gateway answers within its round.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile log(FGatewayLog);
                return log.open(QIODevice::ReadOnly) && log.readAll().contains("answered 1 reports");
            }(),
            60000);

        // 3. The receipts fetched, opened with the seal's key and saved.
        prompts->answerButton(prompts::IdYes); // "Прийняти квитанції?"
        QVERIFY(Trigger(main.ActionReceiveTickets));
        auto* tickets = qobject_cast<TFrameTickets*>(main.CurrentFrame());
        QVERIFY(tickets);
        QTRY_VERIFY_WITH_TIMEOUT(tickets->Documents().size() == 2 && tickets->CanClose(), 60000);
        QVERIFY(Named(tickets->ActionReceive->iconText()));
        const TKeyStep* seal = Key(QStringLiteral("seal"));
        QVERIFY(seal);
        FVeldan.Answer(true, seal->Device, seal->Password);
        QVERIFY(Press(tickets->ButtonOK)); // "Відкрити"
        QTRY_VERIFY_WITH_TIMEOUT(tickets->Opened() && tickets->CanClose(), 60000);
        QCOMPARE(FVeldan.KeyCaptions(), captions + QStringList{kKeyCaptions.value(QStringLiteral("seal"))});
        for (const IDocumentPtr& document : tickets->Documents()) {
            QVERIFY2(document->GetStatus() == dsOpened, qPrintable(document->GetError()));
        }
        QVERIFY(Press(tickets->ButtonOK)); // "Завершити"
        QTRY_COMPARE(main.PageIndex(), 0);
        TTickets saved;
        QVERIFY(LoadTickets(profile, saved));
        QCOMPARE(saved.size(), 2);
        // Beside the protected report, below the folder the steps name.
        const QString out = RootDir() + QStringLiteral("out/");
        QVERIFY(FSteps.contains(QStringLiteral("below ") + out));
        QStringList files;
        for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            files << QFileInfo(it.next()).fileName();
        }
        files.sort();
        const QString base = FReportName.chopped(4);
        QCOMPARE(files, (QStringList{base + QStringLiteral("-0.xml"), base + QStringLiteral("-1.xml"), FReportName}));

        // What was asked besides the file: each named by the steps where the user answers it.
        const QStringList asked = MessageTexts(prompts.get());
        QCOMPARE(asked.size(), 4); // the check (above), sending, sent, fetching
        QVERIFY2(asked[1].endsWith(QStringLiteral("Відправити всі звіти (1) до установ?")), qPrintable(asked[1]));
        QCOMPARE(asked[2], QStringLiteral("Звіти (1) успішно відправлені."));
        QVERIFY(Named(asked[3]));
        QVERIFY2(prompts->unexpected().isEmpty(), qPrintable(prompts->unexpected().value(0).text));
    }

    // The end of its input ends the road: everything stopped and the root removed.
    void theRoadEndsWithItsInput() {
        FinalizeFactories();
        DoneCrypto();
        FRoad->closeWriteChannel();
        QVERIFY(FRoad->waitForFinished(60000));
        QCOMPARE(FRoad->exitStatus(), QProcess::NormalExit);
        QCOMPARE(FRoad->exitCode(), 0);
        QVERIFY2(!QFileInfo::exists(FRoot), qPrintable(FRoot));
        QVERIFY(QString::fromUtf8(FRoad->readAllStandardOutput()).contains(QStringLiteral("everything stopped")));
    }
};

QTEST_MAIN(TrialRoadTest)
#include "TrialRoadTest.moc"

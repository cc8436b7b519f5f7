// Sending protected reports against a real SMTP server on 127.0.0.1 (aiosmtpd, started
// once by this program) and a scripted one that refuses a chosen letter: letters per
// recipient kind and their order, pension-fund names ending in C, only protected reports
// mailed, the private attachment folder (0700, gone afterwards), a failed letter that
// leaves its reports and the later ones unsent, and no password in the log.
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/mail/MailTestSupport.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/EmailAccount.h"
#include "client/services/reports/ReportSending.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The log tests search for this text, and wrongPasswordFailsWithoutLoggingIt searches for its
// beginning, "Smtp-Report-Secret". Change that literal together with this one, or the search there
// can no longer find anything.
const QString kPassword = QStringLiteral("Smtp-Report-Secret-5");

// Pads with zeros on the left: Digits(7, 5) gives "00007". Width is a minimum, so a number with
// more digits makes the whole report name longer.
QString Digits(int Number, int Width) {
    return QStringLiteral("%1").arg(Number, Width, 10, QLatin1Char('0'));
}
// Report names of the three recipient kinds; Number tells them apart.
QString TaxName(int Number) {
    return "26500012345678J0100108100" + Digits(Number, 7) + "10320122650.xml";
}
// The name ends in "A.xml", which the tests expect to become "C.xml" in the attachment. The digits
// after the number, 15032012, are the date 15.03.2012.
QString PensionName(int Number) {
    return "1234512345678ZZ" + Digits(Number, 5) + "15032012134501F011A.xml";
}
QString StatisticsName(int Number) {
    return "123450012345678S0100104100" + Digits(Number, 5) + "032012.xml";
}

// The attachment names of a received letter, in order.
QStringList AttachmentNames(const QString& Eml) {
    // Takes the name with or without quotes and stops at a quote, semicolon or line end. It reads
    // the raw letter, so it finds names that stand in the header as plain text.
    static const QRegularExpression name(QStringLiteral("filename=\"?([^\";\\r\\n]+)"));
    QStringList out;
    auto it = name.globalMatch(QString::fromUtf8(ReadAll(Eml)));
    while (it.hasNext()) {
        out << it.next().captured(1);
    }
    return out;
}

// The envelope lies beside the letter under the same name with ".env" for ".eml". The first "TO"
// line gives the address; without one the result is empty, and the comparison in the test fails.
QString Recipient(const QString& Eml) {
    const QString env = QString::fromUtf8(ReadAll(QString(Eml).replace(QStringLiteral(".eml"), QStringLiteral(".env"))));
    return QRegularExpression(QStringLiteral("TO (\\S+)")).match(env).captured(1);
}

// An empty list is how the tests tell that a send has removed its folder. The pattern has to match
// the name ReportSending gives that folder, which attachmentCopiesStayInAPrivateFolder confirms by
// finding exactly one during a send.
QStringList SendFolders() {
    return QDir(TempDir()).entryList({QStringLiteral("tarneya-send-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// A scripted SMTP server (no TLS, no AUTH) that refuses the recipient of the letters whose
// numbers (1-based) are in Refused.
class TRefusingSmtp {
public:
    explicit TRefusingSmtp(QList<int> Refused)
        : FServer("220 fake.test ESMTP\r\n", [this, Refused](const QByteArray& Line) -> QByteArray {
              // Between DATA and the line with a single dot the lines belong to the letter and get
              // an empty reply. Without this state a body line beginning with "Mail" would be
              // counted as another letter.
              if (FInData) {
                  if (Line == ".") {
                      FInData = false;
                      return "250 queued\r\n";
                  }
                  return {};
              }
              const QByteArray verb = Line.left(4).toUpper();
              // Counted at MAIL, before the recipient is known, so the RCPT that follows sees the
              // number of its own letter and a refused letter counts too. With Refused {2} the
              // first RCPT gets 250 and the second 550; a retry starts at number 3 and passes.
              if (verb == "MAIL") ++Letters;
              if (verb == "RCPT") return Refused.contains(Letters) ? "550 no such mailbox\r\n" : "250 ok\r\n";
              if (verb == "DATA") {
                  FInData = true;
                  return "354 go on\r\n";
              }
              if (verb == "QUIT") return "221 bye\r\n";
              // EHLO ends here too. Its single "250 ok" line announces no extensions, so a client
              // finds neither STARTTLS nor AUTH and the account must use SECURE_NONE without a
              // user.
              return "250 ok\r\n";
          }) {}
    quint16 Port() const { return FServer.Port(); }
    // Runs on over all sends to this server and is not set back, so a second send continues the
    // numbering.
    int Letters = 0;

private:
    bool FInData = false;
    // Declared last because its handler uses Letters and FInData: they are initialized before the
    // server exists and outlive it on destruction.
    TFakeLineServer FServer;
};

} // namespace

class ReportSendingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FServerDir;
    // One server serves the whole program, so its list of letters grows from test to test;
    // NewLetters picks out those of a single send.
    TSmtpTestServer FSmtp;
    std::unique_ptr<TClientTestRoot> FRoot;
    QString FIn;
    // Zero means that no account has been inserted yet in the current root; SetAccount decides by
    // it between insert and update.
    int32_t FAccountId = 0;
    int32_t FProfileId = 0;

    // Later calls update the same account id, so the profile's DefaultAccountId stays valid while
    // a test changes port, security or password. A failed QVERIFY here leaves this helper alone;
    // the calling test runs on, though it is already marked as failed.
    void SetAccount(quint16 Port, TSecureOptions Secure, const QString& User, const QString& Password,
                    const QString& Email = QStringLiteral("firm@firm.test")) {
        TEmailAccount a;
        a.Id = FAccountId;
        a.Email = Email;
        a.SMTPHost = QStringLiteral("127.0.0.1");
        a.SMTPPort = QString::number(Port);
        a.SMTPSecure = Secure;
        a.SMTPUser = User;
        a.SMTPPassword = Password;
        if (FAccountId == 0) {
            QVERIFY(InsertEmailAccount(a));
            FAccountId = a.Id;
        } else {
            QVERIFY(UpdateEmailAccount(a));
        }
    }
    void UseServer() { SetAccount(FSmtp.Port, SECURE_STARTTLS, QStringLiteral("sender"), kPassword); }

    // The status is set by hand, so no signing or encryption is needed to get a protected report.
    // The file must exist under its full report name, because the recipient kind follows from that
    // name.
    IDocumentPtr Report(const QString& Name, TDocumentStatus Status = dsProtected) {
        WriteAll(FIn + Name, "protected bytes of " + Name.toUtf8());
        IDocumentPtr d = CreateDocument(FIn + Name);
        d->SetStatus(Status);
        return d;
    }
    QList<IDocumentPtr> Reports(QString (*Name)(int), int Count) {
        QList<IDocumentPtr> out;
        // Numbers start at 1 while the list starts at 0: docs[0] is Name(1). Comparisons by index
        // in the tests rely on this shift.
        for (int i = 1; i <= Count; ++i) {
            out << Report(Name(i));
        }
        return out;
    }
    // The letters aiosmtpd received during Work.
    QStringList NewLetters(const std::function<void()>& Work) {
        // Letters from earlier tests are still in the list, so those up to this count are cut off.
        // This relies on new letters being added at the end.
        const int before = int(FSmtp.Letters().size());
        Work();
        return FSmtp.Letters().mid(before);
    }

private slots:
    void initTestCase() {
        QVERIFY(FServerDir.isValid());
        QVERIFY(StartTrustedSmtp(FSmtp, FServerDir.path(), QStringLiteral("sender"), kPassword));
    }
    void cleanupTestCase() { FSmtp.Stop(); }
    void init() {
        FRoot = std::make_unique<TClientTestRoot>();
        // The temporary folder moves inside the fresh root, so SendFolders looks at this test's
        // folders and not at what other programs left. The folder has to be made here before a
        // send can create its own in it.
        qputenv("TMPDIR", (FRoot->Path() + QStringLiteral("tmp")).toUtf8());
        QDir().mkpath(FRoot->Path() + QStringLiteral("tmp"));
        // One address for each recipient kind, all different, so the envelope shows which kind a
        // letter was for: email_tavir for tax reports, email_dks for statistics, email_norva for
        // the pension fund.
        FRoot->WriteParams("<params><param name=\"email_tavir\">tavir@gateway.test</param>"
                           "<param name=\"email_dks\">dks@gateway.test</param>"
                           "<param name=\"email_norva\">norva@gateway.test</param></params>");
        FIn = FRoot->Path() + QStringLiteral("in/");
        QDir().mkpath(FIn);
        // The id of the previous test belongs to a root that is gone. Set to zero, it makes
        // UseServer insert a new account, and that must happen before the profile takes the id as
        // its default.
        FAccountId = 0;
        UseServer();
        TProfile p;
        p.Name = QStringLiteral("ТОВ");
        p.Code = QStringLiteral("12345678");
        p.DefaultAccountId = FAccountId;
        QVERIFY(InsertProfile(p));
        FProfileId = p.Id;
    }
    void cleanup() {
        FRoot.reset();
        qunsetenv("TMPDIR");
    }

    // A tax letter holds at most ten reports, so 12 make one letter of 10 and one of 2, with
    // reports 11 and 12 in the second. The callback runs once per report, not once per letter,
    // hence 12 refreshes.
    void twelveTaxReportsGoInTwoLetters() {
        const QList<IDocumentPtr> docs = Reports(TaxName, 12);
        TReportSending sending(FProfileId);
        int refreshed = 0;
        TSendOutcome outcome;
        const QStringList letters = NewLetters([&] {
            outcome = sending.Send(docs, {}, [&](const IDocumentPtr&) { ++refreshed; });
        });
        QVERIFY2(!outcome.Failed, qPrintable(outcome.ErrorText));
        QCOMPARE(outcome.Sent, 12);
        QCOMPARE(refreshed, 12);
        QCOMPARE(letters.size(), 2);
        QCOMPARE(AttachmentNames(letters[0]).size(), 10);
        QCOMPARE(AttachmentNames(letters[1]), (QStringList{TaxName(11), TaxName(12)}));
        QCOMPARE(Recipient(letters[0]), QStringLiteral("tavir@gateway.test"));
        QVERIFY2(ReadAll(letters[0]).contains("firm@firm.test"), ReadAll(letters[0]).left(400).constData());
        for (const IDocumentPtr& d : docs) {
            QCOMPARE(d->GetStatus(), dsSended);
        }
        QVERIFY(SendFolders().isEmpty());
        QVERIFY(!ReadAll(DebugDir() + QStringLiteral("send_reports.log")).contains(kPassword.toUtf8()));
    }

    void pensionReportsLeaveOneALetterNamedWithC() {
        const QList<IDocumentPtr> docs = Reports(PensionName, 3);
        TReportSending sending(FProfileId);
        TSendOutcome outcome;
        const QStringList letters = NewLetters([&] { outcome = sending.Send(docs, {}, {}); });
        QCOMPARE(outcome.Sent, 3);
        QCOMPARE(letters.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(AttachmentNames(letters[i]),
                     QStringList{PensionName(i + 1).replace(QStringLiteral("A.xml"), QStringLiteral("C.xml"))});
            QCOMPARE(Recipient(letters[i]), QStringLiteral("norva@gateway.test"));
        }
    }

    // Pension-fund letters leave at once; the tax-office and statistics letters with the
    // rest after the loop, tax offices first.
    void mixedKindsLeaveInTheirOrder() {
        // Five reports make four letters: each pension report has its own, the two tax reports
        // share one, and the statistics report comes last although it stands first in the list.
        const QList<IDocumentPtr> docs{Report(StatisticsName(1)), Report(TaxName(1)), Report(PensionName(1)),
                                       Report(TaxName(2)), Report(PensionName(2))};
        TReportSending sending(FProfileId);
        const QStringList letters = NewLetters([&] { QCOMPARE(sending.Send(docs, {}, {}).Sent, 5); });
        QStringList to;
        for (const QString& l : letters) {
            to << Recipient(l);
        }
        QCOMPARE(to, (QStringList{"norva@gateway.test", "norva@gateway.test", "tavir@gateway.test", "dks@gateway.test"}));
        QCOMPARE(AttachmentNames(letters[2]), (QStringList{TaxName(1), TaxName(2)}));
    }

    void onlyProtectedReportsAreMailed() {
        // One report for each of six states; number 6 has the default dsProtected and is the one
        // mailed. The second send gets the same list, where that report is now dsSended, so
        // nothing is left to take.
        const QList<IDocumentPtr> docs{Report(TaxName(1), dsReaded), Report(TaxName(2), dsSignedTwo),
                                       Report(TaxName(3), dsSended), Report(TaxName(4), dsError),
                                       Report(TaxName(5), dsCrypted), Report(TaxName(6))};
        TReportSending sending(FProfileId);
        TSendOutcome outcome;
        const QStringList letters = NewLetters([&] { outcome = sending.Send(docs, {}, {}); });
        QCOMPARE(outcome.Sent, 1);
        QCOMPARE(letters.size(), 1);
        QCOMPARE(AttachmentNames(letters[0]), QStringList{TaxName(6)});
        QCOMPARE(docs[0]->GetStatus(), dsReaded);
        QCOMPARE(docs[1]->GetStatus(), dsSignedTwo);
        QCOMPARE(docs[4]->GetStatus(), dsCrypted);
        // Nothing to send: no letter, no failure.
        const QStringList none = NewLetters([&] { outcome = sending.Send(docs, {}, {}); });
        QVERIFY(none.isEmpty());
        QCOMPARE(outcome.Sent, 0);
        QVERIFY(!outcome.Failed);
        // Sent is 0 after a failure or without an account as well; this flag tells the caller that
        // there was simply no protected report.
        QVERIFY(outcome.NothingToSend);
    }

    void attachmentCopiesStayInAPrivateFolder() {
        const QList<IDocumentPtr> docs = Reports(PensionName, 2);
        TReportSending sending(FProfileId);
        QStringList seen;
        // The callback serves as a probe, since it runs while the send folder still exists.
        // Pension reports are used because each leaves in its own letter, so the probe runs
        // between the letters. A QCOMPARE that fails in here leaves the lambda, not the test; the
        // count of seen folders then falls short.
        sending.Send(docs, {}, [&](const IDocumentPtr&) {
            const QStringList folders = SendFolders();
            QCOMPARE(folders.size(), 1);
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(TempDir() + folders[0]).constData(), &st), 0);
            // st_mode also holds the file type; the mask leaves the nine permission bits, of which
            // only the owner's may be set.
            QCOMPARE(st.st_mode & 0777, 0700u);
            // Only the copy of the letter that just went; the next one is not written yet.
            QCOMPARE(QDir(TempDir() + folders[0]).entryList(QDir::Files).size(), 1);
            seen << folders[0];
        });
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0], seen[1]); // one folder for the whole send
        QVERIFY(SendFolders().isEmpty());
    }

    // The second of three letters fails: the first report is sent, the others keep their
    // state, the third letter is not tried, and the next send takes only the unsent ones.
    void failedLetterLeavesItsReportsUnsent() {
        // Pension reports go one to a letter, so letter 2 is report 2, docs[1].
        TRefusingSmtp server({2});
        SetAccount(server.Port(), SECURE_NONE, QString(), QString());
        const QList<IDocumentPtr> docs = Reports(PensionName, 3);
        TReportSending sending(FProfileId);
        TSendOutcome outcome = sending.Send(docs, {}, {});
        QVERIFY(outcome.Failed);
        QCOMPARE(outcome.Sent, 1);
        QVERIFY2(outcome.ErrorText.contains(QStringLiteral("550")), qPrintable(outcome.ErrorText));
        // The refused letter is counted, the third would have made it 3: the send stopped at the
        // failure.
        QCOMPARE(server.Letters, 2);
        QCOMPARE(docs[0]->GetStatus(), dsSended);
        QCOMPARE(docs[1]->GetStatus(), dsProtected);
        QCOMPARE(docs[2]->GetStatus(), dsProtected);
        QVERIFY(SendFolders().isEmpty());

        // The same list again: docs[0] is dsSended and is passed over, docs[1] and docs[2] go as
        // letters 3 and 4, which the server accepts.
        outcome = sending.Send(docs, {}, {});
        QVERIFY(!outcome.Failed);
        QCOMPARE(outcome.Sent, 2);
        QCOMPARE(server.Letters, 4);
        QCOMPARE(docs[2]->GetStatus(), dsSended);
    }

    void wrongPasswordFailsWithoutLoggingIt() {
        SetAccount(FSmtp.Port, SECURE_STARTTLS, QStringLiteral("sender"), kPassword + QStringLiteral("-wrong"));
        const QList<IDocumentPtr> docs = Reports(TaxName, 2);
        TReportSending sending(FProfileId);
        const TSendOutcome outcome = sending.Send(docs, {}, {});
        QVERIFY(outcome.Failed);
        // Just the beginning is compared, so the text may go on with details such as the server's
        // reply.
        QVERIFY2(outcome.ErrorText.startsWith(QStringLiteral("Помилка аутентифікації, неправильне ім'я або пароль.\r\n"
                                                             "Сервер вихідної пошти (SMTP) не прийняв ім'я користувача "
                                                             "або пароль.")),
                 qPrintable(outcome.ErrorText));
        QCOMPARE(docs[0]->GetStatus(), dsProtected);
        const QByteArray log = ReadAll(DebugDir() + QStringLiteral("send_reports.log"));
        QVERIFY(log.contains("помилка SMTP компоненту"));
        QVERIFY(!log.contains("Smtp-Report-Secret"));
        // Searches the files under the whole root, not the log alone, so the password may not lie
        // in plain text anywhere the client writes there, the stored account included.
        QVERIFY(FilesContaining(FRoot->Path(), (kPassword + QStringLiteral("-wrong")).toUtf8()).isEmpty());
    }

    void editedAccountIsUsedAfterDrop() {
        TReportSending sending(FProfileId);
        // This first call builds the mail sender from the account as it is now. The sender is
        // kept, so the update below does not reach it until DropMailSend; after that the next send
        // reads the account again and goes to the other server.
        QVERIFY(sending.GetMailSend());
        QCOMPARE(sending.MailFrom(), QStringLiteral("firm@firm.test"));
        TRefusingSmtp other({});
        SetAccount(other.Port(), SECURE_NONE, QString(), QString(), QStringLiteral("new@firm.test"));
        QCOMPARE(sending.GetMailSend()->GetPort(), QString::number(FSmtp.Port)); // kept until dropped
        sending.DropMailSend();
        QCOMPARE(sending.Send(Reports(TaxName, 1), {}, {}).Sent, 1);
        QCOMPARE(other.Letters, 1);
        QCOMPARE(sending.MailFrom(), QStringLiteral("new@firm.test"));
    }

    void withoutAccountNothingIsTried() {
        // No DefaultAccountId is set, so there is no account to build a sender from. Send reports
        // this in NoAccount instead of raising an error, and makes no attachment folder.
        TProfile p;
        p.Name = QStringLiteral("Без пошти");
        p.Code = QStringLiteral("87654321");
        QVERIFY(InsertProfile(p));
        TReportSending sending(p.Id);
        QVERIFY(!sending.GetMailSend());
        const TSendOutcome outcome = sending.Send(Reports(TaxName, 1), {}, {});
        QVERIFY(outcome.NoAccount);
        QCOMPARE(outcome.Sent, 0);
        QVERIFY(SendFolders().isEmpty());
    }

    void unknownRecipientStopsTheSend() {
        // "note.xml" fits none of the three name forms. The pension report before it has already
        // left at once, while the tax report after it is not reached, so the list ends half sent.
        const QList<IDocumentPtr> docs{Report(PensionName(1)), Report(QStringLiteral("note.xml")), Report(TaxName(1))};
        TReportSending sending(FProfileId);
        bool raised = false;
        try {
            sending.Send(docs, {}, {});
        } catch (const EClientError& e) {
            raised = e.message() == QStringLiteral("Невідома установа.");
        }
        QVERIFY(raised);
        QCOMPARE(docs[0]->GetStatus(), dsSended);
        QCOMPARE(docs[2]->GetStatus(), dsProtected);
        // The attachment folder goes away also when the send is left by an exception.
        QVERIFY(SendFolders().isEmpty());
    }
};

// Runs without a GUI application, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(ReportSendingTest)
#include "ReportSendingTest.moc"

// Opening and saving receipts below the receipts page, with a scripted crypto manager: the
// key questions, the three passes over whole receipts in their real transport headers
// (a receipt without headers stays unopened, a signature of anyone but the kind's gateway
// fails), the contract receipts, and saving into the output catalogs, the database and the
// other program's folder.
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "client/services/data/Profile.h"
#include "client/services/receipts/TicketsOpening.h"
#include "client/services/receipts/TicketsSaving.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/receipts/ScriptedCrypto.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

// These codes must equal cert_code_tavir and cert_code_norva in the parameters SetUp writes. The
// passes compare a signer's code with those parameters, so changing a code in one place only turns
// the good receipts into foreign ones.
const QByteArray kTavirGateway = "20000002";
const QByteArray kNorvaGateway = "20000001";

// A tax-office name of the enterprise 12345678 for a document code, before its extension.
QString TaxName(const QString& DocumentCode, const QString& Number = QStringLiteral("0000001")) {
    // The parts have fixed widths: the enterprise code is padded to ten digits, the number has
    // seven. The "03" and "2012" near the end are the period, which is why the saving tests look
    // for these receipts in the "2012-03" folder. Callers add the "-1" suffix and the extension
    // themselves.
    return "2650" + QStringLiteral("0012345678") + DocumentCode + "1" + "00" + Number + "1" + "03" + "2012" + "2650";
}

// A failed ASSERT returns from this helper only; the calling test is marked as failed but runs on.
// An existing file is truncated, and the file is closed when the local object goes out of scope.
void Write(const QString& Path, const QByteArray& Bytes) {
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
}

// The marker keeps a file that cannot be opened apart from an empty one, so a comparison with
// expected bytes fails visibly when the file was not written.
QByteArray Read(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each test gets its own root, output folder, inserted profile and scripted crypto manager.
// Members are destroyed in reverse order, so the root outlives everything declared after it.
class TicketsOpeningTest : public ::testing::Test {
protected:
    TClientTestRoot root;
    prompts::ScopedScriptedPrompts prompts;
    TProfile profile;
    std::shared_ptr<TScriptedCrypto> crypto = std::make_shared<TScriptedCrypto>();
    QTemporaryDir out;

    void SetUp() override {
        // The three gateway codes differ from each other, so a receipt signed by one office's
        // gateway can be shown to fail for another office.
        root.WriteParams("<params><param name=\"cert_code_norva\">20000001</param>"
                         "<param name=\"cert_code_tavir\">20000002</param>"
                         "<param name=\"cert_code_dks\">20000003</param></params>");
        profile.Name = QStringLiteral("ТОВ \"Зразок\"");
        profile.Code = QStringLiteral("12345678");
        profile.CatalogOutNorva = out.filePath(QStringLiteral("norva")) + QLatin1Char('/');
        // The missing separator here is deliberate: the saving tests expect "tavir/2012-03/" below
        // the output folder, so the saving has to put the separator in itself.
        profile.CatalogOutTavir = out.filePath(QStringLiteral("tavir")); // no trailing separator
        profile.CatalogOutDks = out.filePath(QStringLiteral("dks")) + QLatin1Char('/');
        // A failed ASSERT in SetUp keeps the test body from running. The insert has to come before
        // the savings, because their rows are stored and loaded by the profile's Id.
        ASSERT_TRUE(InsertProfile(profile));
    }
    // Puts a receipt into the working folder and reads it as the page does.
    IDocumentPtr Receipt(const QString& Name, const QByteArray& Bytes) {
        // The subfolder is the profile's code as set in SetUp; the two must stay equal for the
        // working folder to belong to this profile.
        const QString path = DataDir() + QStringLiteral("tickets/12345678/") + Name;
        QDir().mkpath(QFileInfo(path).path());
        Write(path, Bytes);
        IDocumentPtr document = CreateDocument(path);
        // dsReaded is the state before opening. The passes move a receipt on to dsOpened or
        // dsError, and the saving takes the opened ones only.
        document->SetStatus(dsReaded);
        return document;
    }
    QStringList Messages() const {
        QStringList texts;
        // The cast is there because this method is const while the recorder is reached through the
        // holder's operator->. The list is only read.
        for (const auto& p : const_cast<prompts::ScopedScriptedPrompts&>(prompts)->asked()) {
            texts << p.text;
        }
        return texts;
    }
};

TEST_F(TicketsOpeningTest, TheKeyMustBeTheEnterprisesAndTheSealsWhenTheProfileSignsWithIt) {
    // Each row scripts the key readings and the buttons pressed, then gives the result, the boxes
    // shown and the number of readings. Answering No to a foreign code leads to a second reading,
    // Yes accepts the key at once, and a refused or failed reading ends the work after one attempt
    // without a box.
    const struct {
        const char* name;
        TSignType sign;
        std::function<void(TScriptedCrypto&)> keys;
        QList<int> answers;
        bool read;
        QStringList messages;
        int reads;
    } cases[] = {
        {"own key, no seal needed", stSignOne, [](TScriptedCrypto& c) { c.AnswerKey("12345678", false); }, {},
         true, {}, 1},
        {"seal profile, key without the seal, then the seal",
         stSignTwo,
         [](TScriptedCrypto& c) {
             // The second argument tells whether the key is a seal. The code matches in both
             // readings, so the missing seal alone causes the message and the second reading.
             c.AnswerKey("12345678", false);
             c.AnswerKey("12345678", true);
         },
         {prompts::IdOk},
         true,
         {"Зчитаний ключ не є ключем цифрової печатки."},
         2},
        {"another code, no, then own key",
         stSignOne,
         [](TScriptedCrypto& c) {
             // The foreign code comes first and is declined, so the own key must be the one taken
             // by the second reading. Scripted keys are used up in the order given here.
             c.AnswerKey("87654321", false);
             c.AnswerKey("12345678", false);
         },
         {prompts::IdNo},
         true,
         {"Код ЄДРПО профілю (12345678) не співпадає з кодом ключа (87654321). Наполягаєте на використанні ключа?"},
         2},
        {"another code, yes", stSignOne, [](TScriptedCrypto& c) { c.AnswerKey("87654321", false); },
         {prompts::IdYes}, true,
         {"Код ЄДРПО профілю (12345678) не співпадає з кодом ключа (87654321). Наполягаєте на використанні ключа?"},
         1},
        {"cancelled", stSignOne, [](TScriptedCrypto& c) { c.RefuseKey(0, QString()); }, {}, false, {}, 1},
        {"failed", stSignTwo, [](TScriptedCrypto& c) { c.RefuseKey(25, QStringLiteral("Невірний пароль")); }, {},
         false, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->clear();
        // A fresh crypto manager per case keeps the captions of earlier cases out of the count
        // below.
        auto scripted = std::make_shared<TScriptedCrypto>();
        c.keys(*scripted);
        for (int answer : c.answers) {
            prompts->answerButton(answer);
        }
        // The sign type is changed on a copy, so the fixture's profile stays as it was inserted.
        TProfile p = profile;
        p.SignType = c.sign;
        TTicketsOpening opening(p, scripted);
        EXPECT_EQ(opening.ReadKey(), c.read);
        EXPECT_EQ(Messages(), c.messages);
        // One caption is recorded per reading, so their number is the number of times the key was
        // asked for.
        EXPECT_EQ(scripted->Captions.size(), c.reads);
        for (const QString& caption : scripted->Captions) {
            // The caption follows the profile's sign type and not the key that was read: a seal
            // profile is asked for the seal in the repeated reading too.
            EXPECT_EQ(caption, c.sign == stSignOne ? QStringLiteral("Зчитати ключ підприємця")
                                                   : QStringLiteral("Зчитати ключ цифрової печатки"));
        }
        // An answer left over means that an expected question was never asked, which the
        // comparison of messages alone would report less directly.
        EXPECT_TRUE(prompts->allAnswersUsed());
    }
}

TEST_F(TicketsOpeningTest, ThePassesOpenWholeReceiptsAndRefuseForeignSigners) {
    const QByteArray text = "Квитанція №1. Звіт прийнято 14.05.2012 09:08:07";
    // An empty content means that the bytes must stay as received. The rows with a foreign signer
    // still expect KVTNUM "1", so the transport header is read even when the signer is then
    // refused. In the damaged row the signature is the gateway's and is taken off; the inner
    // header with "garbage" is what remains when decrypting fails.
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
        TDocumentStatus status;
        QByteArray content; // expected after the passes; empty: unchanged
        QString error;      // a part of the error text
        QString kvtnum;
    } cases[] = {
        {"tax receipt", TaxName("J0100108") + "-1.xml",
         TScriptedCrypto::HeadedReceipt(kTavirGateway, "Tavir", text, 2), dsOpened, text, {}, "2"},
        {"tax receipt without any header", TaxName("J0100108", "0000002") + ".xml", text, dsReaded, {}, {}, {}},
        {"pension-fund receipt", QStringLiteral("10101") + "12345678ZZ" + "00001" + "14052012" + "090807" + "001" +
                                     "1" + "5" + ".xml",
         TScriptedCrypto::PlainReceipt(kNorvaGateway, "Norva", text), dsOpened, text, {}, {}},
        {"signed by a valid certificate that is not the gateway's", TaxName("J0100108", "0000003") + ".xml",
         TScriptedCrypto::HeadedReceipt("30000001", "Someone", text, 1), dsError, {},
         "підписав не шлюз установи", "1"},
        {"signed by the statistics gateway for the tax offices", TaxName("J0100108", "0000004") + ".xml",
         TScriptedCrypto::HeadedReceipt("20000003", "DKS", text, 1), dsError, {}, "\"20000002\"", "1"},
        {"damaged envelope", TaxName("J0100108", "0000005") + ".xml",
         transport::SignHeader(TScriptedCrypto::Signed(kTavirGateway, "Tavir", transport::CryptHeader("garbage"))),
         dsError, transport::CryptHeader("garbage"), "Помилка розшифрування", {}},
        {"a name of no recipient kind", QStringLiteral("notes.txt"), text, dsReaded, {}, {}, {}},
    };
    QList<IDocumentPtr> documents;
    for (const auto& c : cases) {
        // The documents are added in the order of the table, and the checks below pair them with
        // the rows by index.
        documents << Receipt(c.file, c.bytes);
    }
    // One key is scripted for the whole run: a single reading has to serve all seven receipts
    // through all passes.
    crypto->AnswerKey("12345678", false);
    QList<IDocumentPtr> updated;
    prompts->answerButton(prompts::IdOk); // the first pass: two foreign signers
    prompts->answerButton(prompts::IdOk); // the decrypting pass: the damaged envelope
    TTicketsOpening opening(profile, crypto);
    // Open returns true although three receipts fail: failures of single receipts are told in a
    // box per pass and in their status, and do not stop the others.
    ASSERT_TRUE(opening.Open(documents, {}, [&](const IDocumentPtr& d) { updated << d; }));
    EXPECT_EQ(Messages(), QStringList({"Відбулись помилки при розшифровці 2 квитанцій.",
                                       "Відбулись помилки при розшифровці 1 квитанцій."}));
    for (int i = 0; i < documents.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const IDocumentPtr& d = documents[i];
        EXPECT_EQ(d->GetStatus(), c.status);
        EXPECT_EQ(DocumentBytes(d), c.content.isEmpty() ? c.bytes : c.content);
        EXPECT_TRUE(d->GetError().contains(c.error)) << d->GetError().toStdString();
        EXPECT_EQ(d->GetAttributes()->GetValue(QStringLiteral("KVTNUM")).toString(), c.kvtnum);
        // The callback must have been given exactly the receipts whose status changed. The two
        // left at dsReaded, one without headers and one with an unknown name, must not be
        // reported.
        EXPECT_EQ(updated.contains(d), c.status != dsReaded);
    }
    // Opening also leaves the signer's certificate and organisation name on the document, and both
    // must come from the gateway's signature.
    EXPECT_EQ(StreamBytes(documents[0]->GetSignerCertificate()), QByteArray("CERT:20000002"));
    EXPECT_EQ(documents[0]->GetAttributes()->GetValue(QStringLiteral("sign_org")).toString(), QStringLiteral("Tavir"));
}

TEST_F(TicketsOpeningTest, ContractAndJ14Receipts) {
    // This is a contract signed by the client, not by a gateway. The loop below wraps it once more
    // in a gateway's receipt, so opening must take off the outer layer only.
    const QByteArray contract = transport::SignHeader(TScriptedCrypto::Signed("30000001", "ТОВ Клієнт", "<contract/>"));
    // In J14 and F14 receipts one trailing byte is cut when it is a NUL or a line feed:
    // "<kvt/>\r\n" becomes "<kvt/>\r", not "<kvt/>". Text ending in ">" is left whole, and so are
    // the J12 and J13 kinds. The length 7 is given explicitly because the six characters are
    // followed by a NUL, at which a plain literal would end.
    const struct {
        const char* name;
        QString file;
        QByteArray text;
        QByteArray content;
    } cases[] = {
        {"J14 ending in NUL", TaxName("J1499102") + ".xml", QByteArray("<kvt/>\0", 7), "<kvt/>"},
        {"F14 ending in a line end", TaxName("F1499102") + ".XML", "<kvt/>\r\n", "<kvt/>\r"},
        {"J14 ending in its own text", TaxName("J1499102", "0000002") + ".xml", "<kvt/>", "<kvt/>"},
        {"J13 keeps its signed form", TaxName("J1391001") + ".xml", contract, contract},
        {"J12 keeps its last byte", TaxName("J1299102") + ".xml", QByteArray("<kvt/>\0", 7), QByteArray("<kvt/>\0", 7)},
    };
    QList<IDocumentPtr> documents;
    for (const auto& c : cases) {
        documents << Receipt(c.file, TScriptedCrypto::HeadedReceipt(kTavirGateway, "ДПС", c.text, 1));
    }
    // An unopened J14 receipt is never cut: its bytes are still the protected ones.
    const QByteArray unopened("\0\0", 2);
    // Two NULs make a wrong cut visible, since one byte would then be left. This receipt is added
    // after the table's rows, so their indexes still match.
    documents << Receipt(TaxName("J1499102", "0000003") + ".xml", unopened);
    crypto->AnswerKey("12345678", false);
    TTicketsOpening opening(profile, crypto);
    ASSERT_TRUE(opening.Open(documents, {}, {}));
    // The loop runs over the five rows and not over the documents, because the sixth document has
    // no row and is checked on its own below.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(documents[i]->GetStatus(), dsOpened);
        EXPECT_EQ(DocumentBytes(documents[i]), cases[i].content);
    }
    EXPECT_EQ(DocumentBytes(documents.last()), unopened);

    // Index 3 is the J13 row. The view replaces the raw signed bytes by a sentence naming both
    // parties: the client from the inner signature and the gateway's "ДПС" from the outer one. The
    // time passed in is taken over as the time of receipt.
    const TTicket contractView = ViewedTicket(documents[3], 41000.5);
    EXPECT_EQ(contractView.Data, QStringLiteral("Договір підписаний між: \r\n\r\nТОВ Клієнт та ДПС"));
    EXPECT_EQ(contractView.Received, 41000.5);
    EXPECT_EQ(contractView.Id, 0);
    // Index 2 is a J14 receipt, which is shown as its own text. The same time is passed in, yet
    // Received stays 0, so only the contract view uses it.
    const TTicket plain = ViewedTicket(documents[2], 41000.5);
    EXPECT_EQ(plain.Data, QStringLiteral("<kvt/>"));
    EXPECT_EQ(plain.Received, 0);
    EXPECT_EQ(plain.Agency, daTAVIR);
}

// No key and no button are scripted here: an empty list has to return false before any question is
// asked.
TEST_F(TicketsOpeningTest, NoDocumentsOpenNothing) {
    TTicketsOpening opening(profile, crypto);
    EXPECT_FALSE(opening.OpenDocuments({}, kKindTavir, false, {}, {}));
    EXPECT_FALSE(opening.CheckContractReceipts({}));
}

// The savings start from receipts that are already opened, so these tests need no keys and no
// passes.
class TicketsSavingTest : public TicketsOpeningTest {
protected:
    // Received is what lies on disk and Content is the opened text held by the document. Keeping
    // them different lets a test tell which of the two was written to a given file.
    IDocumentPtr Opened(const QString& Name, const QByteArray& Received, const QByteArray& Content) {
        IDocumentPtr d = Receipt(Name, Received);
        SetDocumentBytes(d, Content);
        d->SetStatus(dsOpened);
        return d;
    }
    // A fixed clock makes the time of receipt predictable for texts without a usable date.
    static TDateTime Now() { return ToDateTime(QDateTime(QDate(2012, 5, 15), QTime(12, 0))); }
    TTickets Stored() {
        TTickets tickets;
        LoadTickets(profile.Id, tickets);
        return tickets;
    }
};

TEST_F(TicketsSavingTest, SavesIntoTheCatalogsAndTheDatabase) {
    const QString mlt = out.filePath(QStringLiteral("meltira"));
    QDir().mkpath(mlt + QStringLiteral("/xml"));
    // This copy exists before the saving and must keep its text "older": the other program's file
    // is not overwritten.
    Write(mlt + QStringLiteral("/xml/") + TaxName("F1499102") + ".xml", "older");
    GetConfiguration()->WriteSetting(QStringLiteral("mlt_folder"), mlt);
    const QString tavir = out.filePath(QStringLiteral("tavir/2012-03/"));
    // The name has 39 characters. The saving is expected to keep the first 38 and put "0" in place
    // of the last, the "5".
    const QString norvaName = QStringLiteral("10101") + "12345678ZZ" + "00001" + "14052012" + "090807" + "001" + "1" + "5";

    // The written paths and the contents are paired by index. The time comes from the date in the
    // text; with no date, or an impossible one such as 31.02.2012, it is the clock's, and a date
    // without a time gives midnight. The third row's "-0(1)" is already taken by the first row's
    // result, so it becomes "-0(2)" and not "-0(1)(1)". The pension fund's folder is a day, while
    // the tax receipts are grouped by month.
    const struct {
        const char* name;
        QString file;
        QByteArray content;
        TDateTime received;
        QStringList written; // paths below out/ with their contents
        QStringList contents;
    } cases[] = {
        {"xml receipt", TaxName("J0100108") + "-0.xml", "Доставлено 14.05.2012 09:08:07",
         ToDateTime(QDateTime(QDate(2012, 5, 14), QTime(9, 8, 7))), {"tavir/2012-03/" + TaxName("J0100108") + "-0(1).xml"},
         {"Доставлено 14.05.2012 09:08:07"}},
        {"rpl receipt stored twice", TaxName("J0100108") + "-1.rpl", "no date here", Now(),
         {"tavir/2012-03/" + TaxName("J0100108") + "-1.rpl", "tavir/2012-03/" + TaxName("J0100108") + "-1.txt"},
         {"<received>", "no date here"}},
        {"second of one name", TaxName("J0100108") + "-0(1).xml", "impossible 31.02.2012 10:00:00", Now(),
         {"tavir/2012-03/" + TaxName("J0100108") + "-0(2).xml"}, {"impossible 31.02.2012 10:00:00"}},
        {"J14 into the other program's folder", TaxName("J1499102") + ".xml", "<kvt/>", Now(),
         {"tavir/2012-03/" + TaxName("J1499102") + ".xml", "meltira/xml/" + TaxName("J1499102") + ".xml"},
         {"<kvt/>", "<kvt/>"}},
        {"F14 whose copy exists there", TaxName("F1499102") + ".xml", "<kvt2/>", Now(),
         {"tavir/2012-03/" + TaxName("F1499102") + ".xml", "meltira/xml/" + TaxName("F1499102") + ".xml"},
         {"<kvt2/>", "older"}},
        {"pension fund", norvaName + ".xml", "ПФ 14.05.2012", ToDateTime(QDateTime(QDate(2012, 5, 14), QTime(0, 0))),
         {"norva/2012-05-14/" + norvaName.left(38) + "0.xml"}, {"ПФ 14.05.2012"}},
    };
    // The same name in the catalog before: the receipt gets "(1)".
    QDir().mkpath(tavir);
    Write(tavir + TaxName("J0100108") + "-0.xml", "earlier");

    QList<IDocumentPtr> documents;
    for (const auto& c : cases) {
        documents << Opened(c.file, "<received>", c.content);
    }
    // An unopened receipt among the opened ones must be passed over: it gets no row, and its file
    // stays in the working folder.
    IDocumentPtr unopened = Receipt(TaxName("J0100108", "0000009") + ".xml", "<protected>");
    documents << unopened;

    TTicketsSaving saving(profile, nullptr, [] { return Now(); });
    ASSERT_TRUE(saving.Save(documents, {}));

    const TTickets stored = Stored();
    // There are seven documents but six rows. The check is an ASSERT because the loop below
    // indexes the rows, which are expected in the order of saving.
    ASSERT_EQ(stored.size(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        for (int k = 0; k < c.written.size(); ++k) {
            const QString path = out.filePath(c.written[k]);
            EXPECT_EQ(Read(path), c.contents[k].toUtf8()) << path.toStdString();
        }
        // A saved receipt leaves the working folder, so it is not offered for saving again.
        EXPECT_FALSE(QFile::exists(documents[i]->GetName()->GetOriginalFileName()));
        // The row keeps the receipt's own name, not the numbered one from the catalog: the first
        // receipt is stored as "-0.xml" although its file became "-0(1).xml".
        EXPECT_EQ(stored[i].FileName, c.file);
        EXPECT_EQ(stored[i].ProfileId, profile.Id);
        EXPECT_DOUBLE_EQ(stored[i].Received, c.received);
        EXPECT_EQ(stored[i].Data, AnsiText(c.content));
    }
    EXPECT_TRUE(QFile::exists(unopened->GetName()->GetOriginalFileName()));
    EXPECT_EQ(Read(tavir + TaxName("J0100108") + "-0.xml"), QByteArray("earlier"));
}

// The J13 contract is written to the catalog from the opened content, not from the received "x",
// and gets no row in the database.
TEST_F(TicketsSavingTest, ContractReceiptsAreFilesOnly) {
    IDocumentPtr contract = Opened(TaxName("J1391001") + ".xml", "x", "<signed contract>");
    TTicketsSaving saving(profile, nullptr, [] { return Now(); });
    ASSERT_TRUE(saving.Save({contract}, {}));
    EXPECT_TRUE(Stored().isEmpty());
    EXPECT_EQ(Read(out.filePath(QStringLiteral("tavir/2012-03/")) + TaxName("J1391001") + ".xml"),
              QByteArray("<signed contract>"));
}

TEST_F(TicketsSavingTest, FailuresStopTheSavingAndKeepWhatIsLeft) {
    // No catalog: an error, nothing saved, the receipt stays.
    TProfile noCatalog = profile;
    noCatalog.CatalogOutTavir.clear();
    IDocumentPtr first = Opened(TaxName("J0100108") + ".xml", "x", "text");
    // Trouble with the catalog itself is thrown to the caller. A failed copy for the other
    // program, further down, is shown in a box and returns false instead.
    EXPECT_THROW(TTicketsSaving(noCatalog).Save({first}, {}), EClientError);
    EXPECT_TRUE(QFile::exists(first->GetName()->GetOriginalFileName()));

    // A catalog that is a file: the folder cannot be made.
    TProfile blocked = profile;
    Write(out.filePath(QStringLiteral("blocked")), "file");
    blocked.CatalogOutTavir = out.filePath(QStringLiteral("blocked/"));
    // The exception is caught by hand because its text is checked too: it names the catalog from
    // the profile, without the month folder below it. The receipt from the failed attempt above
    // can be used again, since it was left in place.
    try {
        TTicketsSaving(blocked).Save({first}, {});
        ADD_FAILURE() << "no error";
    } catch (const EClientError& Error) {
        EXPECT_EQ(Error.message(),
                  QStringLiteral("Неможливо створити каталог для збережених квитанцій: ") + blocked.CatalogOutTavir);
    }

    // A result that cannot be written (the other program's "xml" folder is a file): the
    // error box, false, the later receipt unsaved.
    const QString mlt = out.filePath(QStringLiteral("meltira"));
    QDir().mkpath(mlt);
    Write(mlt + QStringLiteral("/xml"), "a file");
    GetConfiguration()->WriteSetting(QStringLiteral("mlt_folder"), mlt);
    // The J14 goes first because this kind is copied to the other program. Its failure must end
    // the whole saving, so the ordinary receipt after it is not reached although nothing is wrong
    // with it.
    IDocumentPtr second = Opened(TaxName("J1499102") + ".xml", "x", "text2");
    IDocumentPtr third = Opened(TaxName("J0100108", "0000003") + ".xml", "x", "text3");
    prompts->answerButton(prompts::IdOk);
    EXPECT_FALSE(TTicketsSaving(profile).Save({second, third}, {}));
    EXPECT_EQ(Messages(), QStringList({"Неможливо створити каталог: " + mlt + "/xml/"}));
    EXPECT_TRUE(QFile::exists(second->GetName()->GetOriginalFileName()));
    EXPECT_TRUE(QFile::exists(third->GetName()->GetOriginalFileName()));
    EXPECT_TRUE(Stored().isEmpty()); // the row is written only after the files

    // A document of no recipient kind cannot have a catalog.
    IDocumentPtr odd = Opened(QStringLiteral("notes.xml"), "x", "y");
    EXPECT_THROW(TTicketsSaving(profile).SaveFolder(odd), EClientError);
}

// The other program names its folder "XML"; the file system here tells cases apart, so a
// folder in any letter case takes the copy and no second "xml" folder appears beside it.
TEST_F(TicketsSavingTest, TheOtherProgramsFolderIsFoundInAnyLetterCase) {
    // Each case has its own number, which gives it a separate program folder and a separate
    // receipt name, while the catalog is shared by all three.
    const struct {
        QString existing; // the folder there before (empty: none)
        QString used;
        QString number;
    } cases[] = {{"XML", "XML", "0000005"}, {"Xml", "Xml", "0000006"}, {"", "xml", "0000007"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used.toStdString());
        const QString mlt = out.filePath(QStringLiteral("meltira-") + c.number);
        QDir().mkpath(c.existing.isEmpty() ? mlt : mlt + QLatin1Char('/') + c.existing);
        GetConfiguration()->WriteSetting(QStringLiteral("mlt_folder"), mlt);
        const QString name = TaxName("J1499102", c.number) + ".xml";
        ASSERT_TRUE(TTicketsSaving(profile).Save({Opened(name, "x", "<kvt/>")}, {}));
        // Comparing the whole list of folders shows both that the right one was used and that no
        // other was made beside it.
        EXPECT_EQ(QDir(mlt).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{c.used});
        EXPECT_TRUE(QFile::exists(mlt + QLatin1Char('/') + c.used + QLatin1Char('/') + name));
    }
}

// A saving stopped after any of its steps (as a kill stops it) and run again over what is
// left in the working folder, or receipts saved whole and then the same ones saved again:
// one file of each kind and one row per receipt, nothing left in the working folder. The
// receipts: one received as ".rpl" (its received file and its text) and a J14 (its text
// and the other program's copy), after them in the saving.
TEST_F(TicketsSavingTest, SavingAgainAfterAStopAtAnyStepKeepsOneOfEach) {
    using TStep = TTicketsSaving::TStep;
    struct TKilled {}; // no std::exception: nothing in the saving catches it
    const QString mlt = out.filePath(QStringLiteral("meltira"));
    QDir().mkpath(mlt);
    GetConfiguration()->WriteSetting(QStringLiteral("mlt_folder"), mlt);
    const QString working = DataDir() + QStringLiteral("tickets/12345678/");
    const QString tavir = out.filePath(QStringLiteral("tavir/2012-03/"));
    QDir().mkpath(tavir);

    // A stop happens at the first time the step is reported. The received file's copy belongs to
    // the ".rpl" and the other program's copy to the J14, so the rows stop in different receipts.
    // The rows with an earlier text check that the repeated saving recognises its own "(1)" file
    // and does not go on to "(2)".
    const struct {
        const char* name;
        std::optional<TStep> stop; // none: saved whole, then the same receipts again
        bool earlier;              // another receipt's text already holds the ".txt" name
    } cases[] = {
        {"after the received file was copied", TStep::OriginalCopied, false},
        {"after the text was written", TStep::ResultWritten, false},
        {"after the text was written beside an earlier one", TStep::ResultWritten, true},
        {"after the other program's copy", TStep::OtherProgramCopied, false},
        {"after the row", TStep::Recorded, false},
        {"after the first receipt left the working folder", TStep::Removed, false},
        {"saved whole, then again", std::nullopt, false},
        {"saved whole beside an earlier one, then again", std::nullopt, true},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter becomes a seven-digit number, 1 giving "0000001". It is part of each name,
        // so the filters below find the files of this case only, although catalog and database are
        // shared by all cases.
        const QString n = QStringLiteral("%1").arg(++number, 7, 10, QLatin1Char('0'));
        const QString rpl = TaxName("J0100108", n) + "-1.rpl";
        const QString txt = TaxName("J0100108", n) + "-1.txt";
        const QString j14 = TaxName("J1499102", n) + ".xml";
        const QByteArray rplText = "Квитанція " + n.toUtf8();
        const QByteArray j14Text = "<kvt " + n.toUtf8() + "/>";
        if (c.earlier) {
            Write(tavir + txt, "earlier");
        }
        const auto received = [&] {
            Receipt(rpl, "<received rpl>");
            Receipt(j14, "<received j14>");
        };
        // What the page has after opening the working folder again.
        const auto opened = [&] {
            QList<IDocumentPtr> documents;
            // The order matters: the ".rpl" is saved before the J14. Only files still in the
            // working folder are listed, so after the stop at Removed the second saving gets the
            // J14 alone.
            for (const auto& [name, text] : {std::pair(rpl, rplText), std::pair(j14, j14Text)}) {
                if (QFile::exists(working + name)) {
                    IDocumentPtr d = CreateDocument(working + name);
                    SetDocumentBytes(d, text);
                    d->SetStatus(dsOpened);
                    documents << d;
                }
            }
            return documents;
        };

        received();
        TTicketsSaving first(profile, nullptr, [] { return Now(); });
        if (c.stop) {
            first.OnStep = [&c](TStep Step) {
                if (Step == *c.stop) {
                    throw TKilled();
                }
            };
            EXPECT_THROW(first.Save(opened(), {}), TKilled);
        } else {
            ASSERT_TRUE(first.Save(opened(), {}));
            // The same two receipts are put back under the same names, as if they had been
            // received again after a complete saving.
            received();
        }
        // A new object without a step handler runs this time. It cannot remember the first attempt
        // and has to recognise finished work from the files and rows left behind.
        ASSERT_TRUE(TTicketsSaving(profile, nullptr, [] { return Now(); }).Save(opened(), {}));

        const QString text = c.earlier ? TaxName("J0100108", n) + "-1(1).txt" : txt;
        QStringList expected{rpl, text, j14};
        if (c.earlier) {
            expected << txt;
        }
        // The folder is listed by name, so the expected names are sorted as well: "-1(1).txt"
        // comes before "-1.rpl" because "(" sorts before ".".
        expected.sort();
        EXPECT_EQ(QDir(tavir).entryList(QDir::Files, QDir::Name).filter(n), expected);
        EXPECT_EQ(Read(tavir + rpl), QByteArray("<received rpl>"));
        EXPECT_EQ(Read(tavir + text), rplText);
        EXPECT_EQ(Read(tavir + j14), j14Text);
        EXPECT_EQ(QDir(mlt + QStringLiteral("/xml")).entryList(QDir::Files).filter(n), QStringList{j14});
        int rplRows = 0;
        int j14Rows = 0;
        for (const TTicket& t : Stored()) {
            // Each comparison adds 0 or 1. Rows of earlier cases are still in the database, so
            // they are counted by name and not in total.
            rplRows += t.FileName == rpl;
            j14Rows += t.FileName == j14;
        }
        EXPECT_EQ(rplRows, 1);
        EXPECT_EQ(j14Rows, 1);
        EXPECT_FALSE(QFile::exists(working + rpl));
        EXPECT_FALSE(QFile::exists(working + j14));
    }
}

TEST_F(TicketsSavingTest, NothingOpenedWritesNothing) {
    IDocumentPtr d = Receipt(TaxName("J0100108") + ".xml", "x");
    // Having nothing to save counts as success, and not even the catalog folder is created.
    ASSERT_TRUE(TTicketsSaving(profile).Save({d}, {}));
    EXPECT_FALSE(QDir(out.filePath(QStringLiteral("tavir"))).exists());
    EXPECT_TRUE(Stored().isEmpty());
}

} // namespace

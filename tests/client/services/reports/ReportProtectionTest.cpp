// The protection chain over a scripted crypto manager (ScriptedCrypto.h), a fresh client
// root and the scripted prompt service: which keys are asked for with which captions and
// which are refused, the layers of each kind of report, the separate stop and the run after
// it, the skipped signatures, the pension fund's four signatures, the failures that drop a
// run, and that encryption never uses a key held from before the run.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"
#include "client/services/data/EmailAccount.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/services/reports/ReportProtection.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/reports/ScriptedCrypto.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The two subjects that SetUp files under the gateway codes 20000002 and 20000001. They turn up
// inside the expected E layers, so a report encrypted for the wrong gateway fails the byte
// comparison.
const QString kTavir = QStringLiteral("CN=Tavir Gateway");
const QString kNorva = QStringLiteral("CN=Norva Gateway");

// The code field is the profile's 12345678 padded to ten digits. Keep Form at eight characters and
// Number at seven, or the fields after them shift. The "03" and "2012" here are what the tests
// later expect as the output folder 2012-03.
QString TaxName(const QString& Number, const QString& Form = QStringLiteral("J0100108")) {
    return "2650" + QStringLiteral("0012345678") + Form + "1" + "00" + Number + "1" + "03" + "2012" + "2650" + ".xml";
}

// The name carries the profile's code 12345678 after 12345, and the date 15032012, which comes
// back as the output folder 2012-03-15. The A before the extension matters too: the saved copy is
// expected to have C in its place.
QString PensionName() {
    return QStringLiteral("1234512345678ZZ000011503201213450" "1F011A.xml");
}

// ASSERT_TRUE leaves only this function, not the test that called it, so after a failed open the
// test goes on with its file missing. The file is closed when the function returns, so the bytes
// are on disk before a workspace lists the folder.
void Write(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
}

// A file that cannot be opened reads as empty, so comparing the result with non-empty bytes also
// proves that the file exists.
QByteArray Read(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The scripted crypto manager's layers.
QByteArray S(const QString& Key, const QByteArray& Data) {
    // A signature is plain text around its data, so one comparison checks the key, the nesting and
    // the content together: S("Петренко", "<r1/>") gives S{Петренко}(<r1/>).
    return "S{" + Key.toUtf8() + "}(" + Data + ")";
}
QByteArray E(const QString& Key, const QString& Gateway, const QByteArray& Data) {
    // Both the encrypting key and the gateway's subject are part of the text. This is how a test
    // notices encryption with a key other than the one just read.
    return "E{" + Key.toUtf8() + ">" + Gateway.toUtf8() + "}(" + Data + ")";
}
QByteArray SH(const QByteArray& Data) {
    // The header comes from the client's own transport functions, so these tests check where
    // headers stand among the layers, not how their bytes are laid out.
    return transport::SignHeader(Data);
}
QByteArray CH(const QByteArray& Data) {
    return transport::CryptHeader(Data);
}

// Gives the texts in the order they were asked, warnings and questions mixed, so a test can
// compare the whole conversation with one list.
QStringList MessageTexts(const prompts::ScriptedPrompts& Prompts) {
    QStringList texts;
    for (const prompts::AskedPrompt& p : Prompts.asked()) {
        texts << p.text;
    }
    return texts;
}

// Fixture for one client root, one profile and one scripted crypto manager. Tests set the profile
// and the scripted keys, put reports in Folder(), run the chain and then look at docs, error, the
// crypto manager's records and the catalogs. Members are destroyed in reverse order, so root goes
// last, after docs and the prompts.
class ReportProtectionTest : public ::testing::Test {
protected:
    TClientTestRoot root;
    prompts::ScopedScriptedPrompts prompts;
    // Shared with every TReportProtection a test makes, so its captions, its counters and the held
    // key last from one run to the next. A test that checks captions after a second run has to
    // clear them first.
    std::shared_ptr<TScriptedCrypto> crypto = std::make_shared<TScriptedCrypto>();
    TProfile profile;
    QList<IDocumentPtr> docs;
    QString error;

    void SetUp() override {
        // The software name and version are here because the transport header must repeat them as
        // PRG_TYPE and PRG_VER.
        root.WriteParams(QStringLiteral("<params><param name=\"cert_code_tavir\">20000002</param>"
                                        "<param name=\"cert_code_norva\">20000001</param>"
                                        "<param name=\"cert_code_dks\">20000003</param>"
                                        "<param name=\"software_name\">Тарнея</param>"
                                        "<param name=\"software_version\">1.4.0</param></params>")
                             .toUtf8());
        // Only two of the three codes in the parameters get a certificate: 20000003 has no entry,
        // so a test with a statistics report would have to add one.
        crypto->Gateways = {{QStringLiteral("20000001"), kNorva}, {QStringLiteral("20000002"), kTavir}};
        profile.Name = QStringLiteral("ТОВ Ромашка");
        profile.Code = QStringLiteral("12345678");
        profile.CatalogOutNorva = root.Path() + QStringLiteral("out/norva/");
        profile.CatalogOutTavir = root.Path() + QStringLiteral("out/tavir/");
        profile.CatalogOutDks = root.Path() + QStringLiteral("out/dks/");
        // The profile is stored last, once its code and catalogs are set. Tests change SignType
        // and SignSeparate on the member afterwards, and the change reaches a run because the
        // workspace is built from that member.
        ASSERT_TRUE(InsertProfile(profile));
    }
    // The last folder is the profile's code, and the path ends with a slash because tests append
    // file names to it directly.
    QString Folder() const { return DataDir() + QStringLiteral("reports/12345678/"); }
    // Lists the working folder and runs the chain over it.
    TProtectOutcome Run(TReportsWorkspace& Workspace, TReportProtection& Protection) {
        // Reloading first makes each run start from what the files in the folder say, including a
        // state saved there by an earlier run. The error is cleared so that a text from an earlier
        // run cannot pass for this one's.
        docs = Workspace.Reload(nullptr);
        error.clear();
        return Protection.Run(docs, TProtectionHooks{}, error);
    }
    // The workspace and the protection are new on each call, so two calls in a row act like two
    // sessions: only the files on disk and the scripted crypto manager link them. Set SignType,
    // SignSeparate and the keys before calling.
    TProtectOutcome RunOnce() {
        TReportsWorkspace workspace(profile);
        TReportProtection protection(workspace);
        protection.SetCryptoManager(crypto);
        return Run(workspace, protection);
    }
    // Index follows the listing order, which is by file name and not by the order in which a test
    // wrote the files.
    QByteArray Bytes(int Index) const { return StreamBytes(docs.at(Index)->GetStream()); }
    QString SendLog() const {
        // When there is no log the text is empty, so a check that it contains a phrase fails
        // instead of passing unnoticed.
        return QString::fromUtf8(Read(DebugDir() + QStringLiteral("send_reports.log")));
    }
};

} // namespace

TEST_F(ReportProtectionTest, OneKeyProtectsEveryTaxReportInTheOrderOfTheLayers) {
    profile.SignType = stSignOne;
    Write(Folder() + TaxName("0000001"), "<r1/>");
    Write(Folder() + TaxName("0000002"), "<r2/>");
    // One key is scripted for two reports: it is read once and then serves both signatures and the
    // encryption of each report. The third argument is the position that SignaturesSequence puts
    // before the name, giving "ФОП Петренко".
    crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Петренко"), false, QStringLiteral("ФОП"))};
    TReportsWorkspace workspace(profile);
    TReportProtection protection(workspace);
    protection.SetCryptoManager(crypto);
    ASSERT_EQ(Run(workspace, protection), TProtectOutcome::Completed) << error.toStdString();
    EXPECT_EQ(crypto->Captions, QStringList{QStringLiteral("Зчитати ключ підприємця")});
    EXPECT_EQ(protection.SignaturesSequence(), QStringList{QStringLiteral("ФОП Петренко")});
    const QString key = QStringLiteral("Петренко");
    for (int i = 0; i < 2; ++i) {
        const QByteArray report = i == 0 ? "<r1/>" : "<r2/>";
        // Read from the inside out: the report is signed and gets a signature header, that is
        // encrypted for the gateway and gets an encryption header, and the result is signed and
        // headed again. The transport header lies outside all this and is stripped before the
        // comparison.
        const QByteArray outer = SH(S(key, CH(E(key, kTavir, SH(S(key, report))))));
        EXPECT_EQ(docs[i]->GetStatus(), dsProtected);
        ASSERT_EQ(transport::DetectSignature(Bytes(i)), SIGNATURE_TRASPORTABLE);
        EXPECT_EQ(transport::StripHeader(Bytes(i), SIGNATURE_TRASPORTABLE), outer);
        const QStringList lines = transport::TransportLines(Bytes(i));
        EXPECT_EQ(transport::LineValue(lines, QStringLiteral("RCV_NAME")), QStringLiteral("ТОВ Ромашка"));
        EXPECT_EQ(transport::LineValue(lines, QStringLiteral("EDRPOU")), QStringLiteral("12345678"));
        EXPECT_EQ(transport::LineValue(lines, QStringLiteral("FILENAME")), QFileInfo(docs[i]->GetName()->GetOriginalFileName()).fileName());
        EXPECT_EQ(transport::LineValue(lines, QStringLiteral("RCV_EMAIL")), QStringLiteral("unknown")); // no mail account
        EXPECT_EQ(transport::LineValue(lines, QStringLiteral("PRG_TYPE")), QStringLiteral("Тарнея"));
        EXPECT_EQ(transport::LineValue(lines, QStringLiteral("PRG_VER")), QStringLiteral("1.4.0"));
        // The output catalog holds the file as protected; the working copy is untouched.
        const QString name = QFileInfo(docs[i]->GetName()->GetOriginalFileName()).fileName();
        // The subfolder 2012-03 comes from the period in the report's name.
        EXPECT_EQ(Read(profile.CatalogOutTavir + QStringLiteral("2012-03/") + name), Bytes(i));
        EXPECT_EQ(Read(Folder() + name), report);
    }
    EXPECT_TRUE(prompts->asked().isEmpty());
    // The argument is the number of reports shown in brackets, while the numbered list above it
    // comes from the keys read in the run.
    EXPECT_EQ(protection.CompletionQuestion(2),
              QStringLiteral("Звіти підписані такими ключами: \r\n\r\n1. ФОП Петренко\r\n\r\nЗберегти всі звіти (2) на "
                             "жорсткий диск?"));
}

TEST_F(ReportProtectionTest, TheTransportHeaderNamesTheProfilesMailAccount) {
    TEmailAccount account;
    account.Email = QStringLiteral("buh@romashka.example");
    // The account has to be stored first, since its Id is what links the profile to it. The
    // profile is then updated in storage as well as in the member.
    ASSERT_TRUE(InsertEmailAccount(account));
    profile.DefaultAccountId = account.Id;
    ASSERT_TRUE(UpdateProfile(profile.Id, profile));
    Write(Folder() + TaxName("0000001"), "<r/>");
    // A key without an EDRPOU code: the DRFO code is not there either, so the profile's.
    TScriptedKey key = TScriptedCrypto::Key(QStringLiteral("Петренко"));
    key.Code.clear();
    crypto->Keys = {key};
    // An empty code counts as different from 12345678, so the question is asked here too. Answers
    // are queued before the run because the prompts come up inside it.
    prompts->answerButton(prompts::IdYes); // use the key although its code differs
    ASSERT_EQ(RunOnce(), TProtectOutcome::Completed) << error.toStdString();
    const QStringList lines = transport::TransportLines(Bytes(0));
    EXPECT_EQ(transport::LineValue(lines, QStringLiteral("RCV_EMAIL")), QStringLiteral("buh@romashka.example"));
    EXPECT_EQ(transport::LineValue(lines, QStringLiteral("EDRPOU")), QStringLiteral("12345678"));
}

// Which keys each kind of profile asks for, which it refuses and how the operator leaves.
TEST_F(ReportProtectionTest, KeysAskedForAndRefused) {
    const QString director = QStringLiteral("Зчитати ключ директора");
    const QString seal = QStringLiteral("Зчитати ключ цифрової печатки");
    const QString notSeal = QStringLiteral("Зчитаний ключ не є ключем цифрової печатки.");
    const QString isSeal = QStringLiteral("Зчитаний ключ є ключем цифрової печатки. Оберіть ключ цифрового підпису.");
    // One row is one whole conversation. Each entry in keys answers one key dialog, and nullopt
    // means the operator cancels it, so captions has as many entries as keys.
    struct Case {
        const char* name;
        TSignType signType;
        std::deque<std::optional<TScriptedKey>> keys;
        std::vector<int> answers; // to the questions, in order
        QStringList captions;
        QStringList messages;     // warnings and questions, in order
        TProtectOutcome outcome;
    };
    // By default the code equals the profile's, so only the rows that pass another code raise the
    // mismatch question.
    auto key = [](const char* Name, bool Stamp = false, const char* Code = "12345678") {
        TScriptedKey k = TScriptedCrypto::Key(QString::fromUtf8(Name), Stamp);
        k.Code = QString::fromUtf8(Code);
        return std::optional<TScriptedKey>(k);
    };
    const QString mismatch = QStringLiteral("Код ЄДРПО в сертифікаті зчитаного ключа (87654321) не співпадає з кодом "
                                            "ЄДРПО профілю (12345678). Наполягаєте на використанні ключа?");
    // In the first row the seal offered at step 2 brings the isSeal warning and the director's
    // dialog again, then the director offered at step 3 brings notSeal and the seal's dialog
    // again: four keys, four captions, two OK answers. A refused key repeats its own step and
    // never moves the run on, while a cancelled dialog ends it as GivenUp.
    const Case cases[] = {
        {"two keys, a seal at step 2 and a signer at step 3 refused", stSignTwo,
         {key("Печатка", true), key("Директор"), key("Директор"), key("Печатка", true)},
         {prompts::IdOk, prompts::IdOk},
         {director, director, seal, seal},
         {isSeal, notSeal},
         TProtectOutcome::Completed},
        {"one key: a seal is accepted", stSignOne, {key("Печатка", true)}, {}, {QStringLiteral("Зчитати ключ підприємця")}, {},
         TProtectOutcome::Completed},
        {"three keys", stSignThree, {key("Бухгалтер"), key("Директор"), key("Печатка", true)}, {},
         {QStringLiteral("Зчитати ключ бухгалтера"), director, seal}, {}, TProtectOutcome::Completed},
        {"another code, No, then the dialog cancelled", stSignTwo, {key("Чужий", false, "87654321"), std::nullopt},
         {prompts::IdNo}, {director, director}, {mismatch}, TProtectOutcome::GivenUp},
        {"another code accepted", stSignOne, {key("Чужий", false, "87654321")}, {prompts::IdYes},
         {QStringLiteral("Зчитати ключ підприємця")}, {mismatch}, TProtectOutcome::Completed},
        {"the seal's dialog cancelled", stSignTwo, {key("Директор"), std::nullopt}, {}, {director, seal}, {},
         TProtectOutcome::GivenUp},
    };
    // Each case gets a report name of its own, 0000001, 0000002 and so on, so no output file from
    // an earlier case has the same name. The pattern keeps the seven digits only up to nine cases.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the earlier cases' reports would still be in the folder and would be listed
        // and protected again.
        QDir(Folder()).removeRecursively();
        Write(Folder() + TaxName(QStringLiteral("000000%1").arg(++number)), "<r/>");
        prompts->clear();
        for (int answer : c.answers) {
            prompts->answerButton(answer);
        }
        crypto->Captions.clear();
        crypto->Keys = c.keys;
        profile.SignType = c.signType;
        // EXPECT and not ASSERT, so that one failing row does not hide the results of the rows
        // after it.
        EXPECT_EQ(RunOnce(), c.outcome) << error.toStdString();
        EXPECT_EQ(crypto->Captions, c.captions);
        EXPECT_EQ(MessageTexts(prompts.get()), c.messages);
        EXPECT_TRUE(prompts->unexpected().isEmpty());
        // A key left over would mean that the run ended before asking for everything the row
        // scripted.
        EXPECT_TRUE(crypto->Keys.empty());
    }
}

TEST_F(ReportProtectionTest, ASeparateStopAndTheNextRunStartingWithTheSeal) {
    profile.SignType = stSignTwo;
    profile.SignSeparate = true;
    Write(Folder() + TaxName("0000001"), "<r/>");
    // Only the director's key is scripted, as the run must stop by itself before it asks for the
    // seal.
    crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Директор"))};
    {
        TReportsWorkspace workspace(profile);
        TReportProtection protection(workspace);
        protection.SetCryptoManager(crypto);
        ASSERT_EQ(Run(workspace, protection), TProtectOutcome::SeparateStop);
        EXPECT_EQ(docs[0]->GetStatus(), dsSignedOne);
        EXPECT_EQ(TReportsWorkspace::StatusText(docs[0], stSignTwo), QStringLiteral("Підписаний директором"));
        // Saved with its state over the working copy, as "Зберегти всі звіти до..." does.
        prompts->answerButton(prompts::IdYes);
        ASSERT_TRUE(workspace.SaveDocumentTo(docs[0], docs[0]->GetName()->GetOriginalFileName()));
    }
    // Another person, another computer: the key held there is someone else's.
    crypto->Held = QStringLiteral("Хтось інший");
    crypto->Captions.clear();
    crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Печатка"), true)};
    // SignSeparate is still on, yet this run completes: the seal is the profile's last key, so
    // encryption and the outer signature follow in the same run.
    ASSERT_EQ(RunOnce(), TProtectOutcome::Completed) << error.toStdString();
    EXPECT_EQ(crypto->Captions, QStringList{QStringLiteral("Зчитати ключ цифрової печатки")});
    const QString seal = QStringLiteral("Печатка");
    // The seal signs the director's signature together with its header, so both signatures open
    // one after the other, the seal's first.
    const QByteArray inner = SH(S(seal, SH(S(QStringLiteral("Директор"), "<r/>"))));
    EXPECT_EQ(transport::StripHeader(Bytes(0), SIGNATURE_TRASPORTABLE), SH(S(seal, CH(E(seal, kTavir, inner)))));
}

TEST_F(ReportProtectionTest, AKeyHeldFromBeforeTheRunIsNeverUsed) {
    // Every document is past its signatures: the last key of the profile is asked for before
    // encryption instead of the one the library still holds.
    profile.SignType = stSignTwo;
    // A working file with state 2 is loaded as dsSignedTwo, and its content is the bare SIGNED
    // without the state header, as the checks below show.
    Write(Folder() + TaxName("0000001"), transport::ProtectedHeader("SIGNED", 2));
    crypto->Held = QStringLiteral("Інше підприємство");
    // Cancelling the only dialog must end the run. If the chain fell back on the held key, it
    // would complete instead.
    crypto->Keys = {std::nullopt};
    EXPECT_EQ(RunOnce(), TProtectOutcome::GivenUp);
    EXPECT_EQ(crypto->Captions, QStringList{QStringLiteral("Зчитати ключ цифрової печатки")});
    EXPECT_EQ(docs[0]->GetStatus(), dsSignedTwo);
    EXPECT_EQ(Bytes(0), QByteArray("SIGNED"));
    EXPECT_TRUE(SendLog().contains(QStringLiteral("cкасування зчитування 2-го ключа")));

    // The cancelled run left the working file as it was, so the same report can be taken up again,
    // this time with the seal's key given.
    crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Печатка"), true)};
    ASSERT_EQ(RunOnce(), TProtectOutcome::Completed) << error.toStdString();
    EXPECT_FALSE(Bytes(0).contains("Інше підприємство"));
    const QString seal = QStringLiteral("Печатка");
    // No further inner signature is added: SIGNED goes straight into encryption, and the seal's
    // key both encrypts and makes the outer signature.
    EXPECT_EQ(transport::StripHeader(Bytes(0), SIGNATURE_TRASPORTABLE), SH(S(seal, CH(E(seal, kTavir, "SIGNED")))));
}

TEST_F(ReportProtectionTest, ThreeKeysLeaveOutTheSignaturesSomeFormsDoNotCarry) {
    profile.SignType = stSignThree;
    // The J13001 form goes without the accountant's signature and the J12010 form without the
    // director's, so between them the two reports cover both omissions.
    Write(Folder() + TaxName("0000001", QStringLiteral("J1300102")), "<a/>");
    Write(Folder() + TaxName("0000002", QStringLiteral("J1201004")), "<b/>");
    // The accountant signs and the run stops there: the J13001 report moves on unsigned.
    profile.SignSeparate = true;
    crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Бухгалтер"))};
    {
        TReportsWorkspace workspace(profile);
        TReportProtection protection(workspace);
        protection.SetCryptoManager(crypto);
        ASSERT_EQ(Run(workspace, protection), TProtectOutcome::SeparateStop) << error.toStdString();
        // The form stands before the number in the name, so J12010 is docs[0] although it was
        // written second. The J13001 report advances to dsSignedOne with its bytes unchanged: the
        // status counts steps passed, not signatures made.
        EXPECT_EQ(docs[1]->GetStatus(), dsSignedOne);
        EXPECT_EQ(Bytes(1), QByteArray("<a/>"));
        EXPECT_EQ(docs[0]->GetStatus(), dsSignedOne);
        for (const IDocumentPtr& document : docs) {
            // One Yes is queued for each save, as every document replaces its own working copy.
            prompts->answerButton(prompts::IdYes); // over the working copy
            ASSERT_TRUE(workspace.SaveDocumentTo(document, document->GetName()->GetOriginalFileName()));
        }
    }
    // With the stop turned off, the director and the seal are read in one run. The accountant is
    // not asked for again, because both reports were saved as past the first step.
    profile.SignSeparate = false;
    crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Директор")), TScriptedCrypto::Key(QStringLiteral("Печатка"), true)};
    ASSERT_EQ(RunOnce(), TProtectOutcome::Completed) << error.toStdString();
    const QString seal = QStringLiteral("Печатка");
    // Takes off the transport header and the outer signature header, so what is returned starts at
    // the seal's outer signature, and the expected values begin with S and not with SH.
    auto innerOf = [&](int Index) {
        // transport, signature header, signed [encryption header, enveloped [...]]
        const QByteArray outer = transport::StripHeader(transport::StripHeader(Bytes(Index), SIGNATURE_TRASPORTABLE),
                                                        SIGNATURE_SIGN);
        return outer;
    };
    // Each report ends with two inner signatures instead of three. The seal signs both, over
    // whichever signature the form does carry.
    const QByteArray a = SH(S(seal, SH(S(QStringLiteral("Директор"), "<a/>"))));   // no accountant
    const QByteArray b = SH(S(seal, SH(S(QStringLiteral("Бухгалтер"), "<b/>")))); // no director
    // Listed in name order: J12010 before J13001.
    EXPECT_EQ(innerOf(1), S(seal, CH(E(seal, kTavir, a))));
    EXPECT_EQ(innerOf(0), S(seal, CH(E(seal, kTavir, b))));
    EXPECT_EQ(docs[1]->GetStatus(), dsProtected);
    // The log names the skipped report by its full path, so the expected text is built from
    // Folder() and the name.
    EXPECT_TRUE(SendLog().contains(QStringLiteral("підпис пропущено: ") + Folder() + TaxName("0000001", QStringLiteral("J1300102"))));
}

TEST_F(ReportProtectionTest, PensionFundReportsCarryFourSignaturesAndNoHeaders) {
    const QString ent = QStringLiteral("Підприємець"), dir = QStringLiteral("Директор"),
                  acc = QStringLiteral("Бухгалтер"), seal = QStringLiteral("Печатка");
    // One row is one kind of profile, with its keys in the order they are read. The fourth
    // signature is not part of inner: it is the outer one, made after encryption.
    struct Case {
        TSignType signType;
        std::deque<std::optional<TScriptedKey>> keys;
        QByteArray inner; // the three signatures before encryption
        QString last;     // the key of encryption and the outer signature
    };
    // With fewer keys than signatures some keys sign more than once: a single key makes all three
    // inner signatures, and with two keys the director signs twice before the seal. With three
    // keys each signs once. The last key read encrypts and signs outside.
    const Case cases[] = {
        {stSignOne, {TScriptedCrypto::Key(ent)}, S(ent, S(ent, S(ent, "<p/>"))), ent},
        {stSignTwo, {TScriptedCrypto::Key(dir), TScriptedCrypto::Key(seal, true)}, S(seal, S(dir, S(dir, "<p/>"))), seal},
        {stSignThree,
         {TScriptedCrypto::Key(acc), TScriptedCrypto::Key(dir), TScriptedCrypto::Key(seal, true)},
         S(seal, S(dir, S(acc, "<p/>"))),
         seal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.signType));
        QDir(Folder()).removeRecursively();
        // Every case uses the same file name, so the earlier output has to go, or a stale file
        // would stand where the new one is expected.
        QDir(profile.CatalogOutNorva).removeRecursively();
        Write(Folder() + PensionName(), "<p/>");
        profile.SignType = c.signType;
        crypto->Keys = c.keys;
        ASSERT_EQ(RunOnce(), TProtectOutcome::Completed) << error.toStdString();
        // The whole stream is compared with nothing stripped first, which shows that no transport,
        // signature or encryption header was added at any layer.
        EXPECT_EQ(Bytes(0), S(c.last, E(c.last, kNorva, c.inner)));
        // Saved under the name whose last character before the extension is C.
        EXPECT_EQ(Read(profile.CatalogOutNorva + QStringLiteral("2012-03-15/") +
                       QStringLiteral("1234512345678ZZ000011503201213450" "1F011C.xml")),
                  Bytes(0));
    }
}

TEST_F(ReportProtectionTest, FailuresDropTheRunWithATextThatSaysWhy) {
    // One report for each of two gateways: the tax one brings out the missing-certificate errors,
    // while the pension fund's code is present in both replaced parameter files.
    Write(Folder() + TaxName("0000001"), "<r/>");
    Write(Folder() + PensionName(), "<p/>");
    struct Case {
        const char* name;
        QByteArray params; // replaces params.xml when not empty
        int failSignAt;
        QString error;
    };
    const QString tavirMissing =
        QStringLiteral("Неможливо зашифрувати звіт. Сертифікат Тавірської Інспекції не знайдено в сховищі.");
    // With no code in the parameters the text still has the place for it, so it reads "коду: . ".
    // The third row replaces no parameters and so runs with the second row's: its expected text
    // shows that the failed signature ends the run before the missing certificate is reported.
    const Case cases[] = {
        {"no code of the tax offices' gateway", "<params><param name=\"cert_code_norva\">20000001</param></params>", 0,
         QStringLiteral("Не вдалося знайти сертифікат по коду: . ") + tavirMissing},
        {"a code without a stored certificate",
         "<params><param name=\"cert_code_norva\">20000001</param><param name=\"cert_code_tavir\">29999999</param></params>", 0,
         QStringLiteral("Не вдалося знайти сертифікат по коду: 29999999. ") + tavirMissing},
        {"the library fails to sign", {}, 2,
         QStringLiteral("Виникла помилка при підписі даних. Опис помилки: помилка криптографічної операції")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.params.isEmpty()) {
            root.WriteParams(c.params);
        }
        crypto->CodesLookedUp.clear();
        // The crypto manager is shared by the cases, so its signature count starts again from zero
        // for FailSignAt to mean the second signature of this run.
        crypto->Signatures = 0;
        crypto->FailSignAt = c.failSignAt;
        // SignType is left at the profile's default, for which one key is enough.
        crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Підприємець"))};
        EXPECT_EQ(RunOnce(), TProtectOutcome::Failed);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(crypto->CodesLookedUp.contains(QString())); // an empty code is never looked up
        // The working folder is as it was: a reload lists the reports unsigned.
        TReportsWorkspace workspace(profile);
        for (const IDocumentPtr& document : workspace.Reload(nullptr)) {
            EXPECT_EQ(document->GetStatus(), dsReaded);
        }
        EXPECT_FALSE(QDir(profile.CatalogOutTavir).exists());
    }
}

TEST_F(ReportProtectionTest, DocumentsInErrorAreNeverProtected) {
    Write(Folder() + TaxName("0000001"), "<r/>");
    Write(Folder() + TaxName("0000002"), QByteArray());                           // empty
    Write(Folder() + TaxName("0000003"), transport::ProtectedHeader("<x/>", 255)); // state unknown
    crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Підприємець"))};
    // Reports in error do not stop the others: the run completes as long as there is one it can
    // protect.
    ASSERT_EQ(RunOnce(), TProtectOutcome::Completed) << error.toStdString();
    EXPECT_EQ(docs[0]->GetStatus(), dsProtected);
    EXPECT_EQ(docs[1]->GetStatus(), dsError);
    EXPECT_EQ(docs[2]->GetStatus(), dsError);
    // The header of a file with an unknown state is still taken off on loading, and the content is
    // then left alone.
    EXPECT_EQ(Bytes(2), QByteArray("<x/>"));
    // Exactly one file in the output folder: the two reports in error were not saved next to the
    // good one.
    EXPECT_EQ(QDir(profile.CatalogOutTavir + QStringLiteral("2012-03")).entryList(QDir::Files).size(), 1);
}

// When every report is in error there is nothing to protect: no key is read, nothing is
// saved, and the run says which reports stood in the way and why.
TEST_F(ReportProtectionTest, ARunThatCanProtectNothingSaysWhy) {
    Write(Folder() + TaxName("0000001"), QByteArray());                           // empty
    Write(Folder() + TaxName("0000002"), transport::ProtectedHeader("<x/>", 255)); // state unknown
    // A usable key is on offer, so the empty captions below mean that the run never opened a
    // dialog, not that it had no key to read.
    crypto->Keys = {TScriptedCrypto::Key(QStringLiteral("Підприємець"))};
    TReportsWorkspace workspace(profile);
    TReportProtection protection(workspace);
    protection.SetCryptoManager(crypto);
    ASSERT_EQ(Run(workspace, protection), TProtectOutcome::NothingProtected);
    // The text lists the reports in listing order, by file name without the folder, each with the
    // document's own error. The expected value takes those reasons from the documents, so the
    // check that the first is not empty keeps the comparison from passing on a blank reason.
    EXPECT_EQ(error, QStringLiteral("Жодного звіту не підписано: у списку немає звітів, які можна підписати.\r\n\r\n") +
                         TaxName("0000001") + QStringLiteral(": ") + docs[0]->GetError() + QStringLiteral("\r\n") +
                         TaxName("0000002") + QStringLiteral(": ") + docs[1]->GetError() +
                         QStringLiteral("\r\n\r\nВидаліть ці звіти зі списку і додайте правильні файли звітів."));
    EXPECT_FALSE(docs[0]->GetError().isEmpty());
    EXPECT_TRUE(crypto->Captions.isEmpty());
    EXPECT_TRUE(protection.SignaturesSequence().isEmpty());
    // The parent of all three catalogs is checked, so not even an empty output folder may be made
    // when nothing is protected.
    EXPECT_FALSE(QDir(root.Path() + QStringLiteral("out")).exists());
    EXPECT_TRUE(SendLog().contains(QStringLiteral("нічого не підписано: ")));
}

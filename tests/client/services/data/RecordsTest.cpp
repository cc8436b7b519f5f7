// Profiles, mail accounts and receipts over a fresh database.
#include "client/services/data/EmailAccount.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "client/services/data/Ticket.h"
#include "tests/client/ClientTestRoot.h"

#include "platform/DataProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Drives the storage functions for profiles, mail accounts and receipts against a real database
// file, then checks both what loads back and what the file itself holds. Google Test builds a new
// fixture for each test, so a test starts with its own root and can count on the first profile
// getting Id 1. Inserts write the new Id back into the record passed in, and later steps use that
// Id to link, update or delete. Where the loaded record can't prove a point, a test goes under the
// functions with direct SQL or reads the raw bytes of the database and logs.
class RecordsTest : public ::testing::Test {
protected:
    // Must be a member, so that it exists before the test body runs. Its Path() is joined to
    // folder names without a slash, so it has to end in a separator.
    TClientTestRoot root;

    // Id and DefaultAccountId are left for the test to set. The quotes and Cyrillic letters in
    // Name check that the text passes through SQL and ProfileToString unchanged.
    static TProfile SampleProfile() {
        TProfile p;
        p.Name = QStringLiteral("ТОВ \"Ромашка\"");
        p.Code = QStringLiteral("12345678");
        p.SignType = stSignTwo;
        p.SignAfterAction = asSendWiaEmail;
        p.SignSeparate = true;
        p.CatalogOutNorva = QStringLiteral("/out/norva/");
        p.CatalogOutTavir = QStringLiteral("/out/tavir/");
        p.CatalogOutDks = QStringLiteral("/out/dks/");
        return p;
    }
    static TEmailAccount SampleAccount() {
        TEmailAccount a;
        a.Email = QStringLiteral("buh@example.test");
        a.POPHost = QStringLiteral("pop.example.test");
        a.POPPort = QStringLiteral("995");
        a.POPSecure = SECURE_SSLTLS;
        a.POPUser = QStringLiteral("buh");
        // The two passwords differ, so a byte search that finds one also shows which field it came
        // from.
        a.POPPassword = QStringLiteral("pop-Secret-9431");
        a.SMTPHost = QStringLiteral("smtp.example.test");
        a.SMTPPort = QStringLiteral("587");
        a.SMTPSecure = SECURE_STARTTLS;
        a.SMTPUser = QStringLiteral("buh");
        a.SMTPPassword = QStringLiteral("smtp-Secret-7710");
        return a;
    }
    // The query must name its column V. A null result becomes an invalid QVariant, so the
    // comparison fails instead of dereferencing a null pointer.
    static QVariant Column(const QString& sql, const QVariantList& params = {}) {
        IQueryResultsPtr r = CreateQuery()->Select(sql, params);
        return r ? r->GetValue(QStringLiteral("V")) : QVariant();
    }
};

TEST_F(RecordsTest, ProfileRoundTripWithAndWithoutItsAccount) {
    TProfile p = SampleProfile();
    p.DefaultAccountId = 42; // names no account: stays NULL
    ASSERT_TRUE(InsertProfile(p));
    EXPECT_EQ(p.Id, 1);
    // typeof tells a real NULL from a stored 0 or 42, which a plain select converted to a number
    // would not. There is no where clause, as the table holds one row here.
    EXPECT_EQ(Column(QStringLiteral("select typeof(DEFAULT_ACCOUNT) as V from PROFILE")),
              QVariant(QStringLiteral("null")));
    TProfile loaded;
    ASSERT_TRUE(LoadProfile(1, loaded));
    // The expected text comes from a copy with the link cleared, because p was given 42 while the
    // row holds no account.
    EXPECT_EQ(ProfileToString(loaded), ProfileToString([&] { auto q = p; q.DefaultAccountId = 0; return q; }()));

    TEmailAccount a = SampleAccount();
    ASSERT_TRUE(InsertEmailAccount(a));
    p.DefaultAccountId = a.Id;
    // The account has to be inserted first: a link is kept only if it names an existing account,
    // as the 42 above showed.
    ASSERT_TRUE(UpdateProfile(p.Id, p));
    ASSERT_TRUE(LoadProfile(p.Id, loaded));
    EXPECT_EQ(loaded.DefaultAccountId, a.Id);
    TEmailAccount fromProfile;
    ASSERT_TRUE(LoadDefaultEmailAccount(p.Id, fromProfile));
    EXPECT_EQ(fromProfile.SMTPPassword, a.SMTPPassword);
    EXPECT_EQ(fromProfile.POPSecure, SECURE_SSLTLS);

    // A failed load must leave the caller's record alone, so the output starts filled and its Name
    // is compared afterwards.
    TProfile untouched = SampleProfile();
    EXPECT_FALSE(LoadProfile(99, untouched));
    EXPECT_EQ(untouched.Name, SampleProfile().Name);
    // The list starts with one stale entry. If LoadProfiles appended, the size would be 2 (one
    // stale, one row); 1 shows that it replaces the contents.
    TProfiles all{SampleProfile()};
    ASSERT_TRUE(LoadProfiles(all));
    EXPECT_EQ(all.size(), 1);
}

TEST_F(RecordsTest, ProfileToStringNamesTheChoices) {
    TProfile p = SampleProfile();
    p.Id = 5;
    EXPECT_EQ(ProfileToString(p),
              QStringLiteral("[Id=5; Name=ТОВ \"Ромашка\"; Code=12345678; SignType=2_sign; "
                             "AfterSign=SendEmail; SeparateSign=True; CatalogOutNORVA=/out/norva/; "
                             "CatalogOutTAVIR=/out/tavir/; CatalogOutDKS=/out/dks/]"));
    // Values outside both enums must give empty text after the equals sign, not a neighbouring
    // choice or a failure.
    p.SignType = TSignType(9);
    p.SignAfterAction = TAfterSignAction(9);
    p.SignSeparate = false;
    p.Name = QStringLiteral("%1 %2"); // no second substitution of the user's text
    EXPECT_TRUE(ProfileToString(p).startsWith(
        QStringLiteral("[Id=5; Name=%1 %2; Code=12345678; SignType=; AfterSign=; SeparateSign=False;")));
}

TEST_F(RecordsTest, DeletingAnAccountUnlinksEveryProfile) {
    TEmailAccount a = SampleAccount();
    ASSERT_TRUE(InsertEmailAccount(a));
    // Two profiles share one account, so unlinking only the first match would be noticed. In a new
    // database they get Ids 1 and 2, which the checks below use directly.
    for (int i = 0; i < 2; ++i) {
        TProfile p = SampleProfile();
        p.DefaultAccountId = a.Id;
        ASSERT_TRUE(InsertProfile(p));
    }
    ASSERT_TRUE(DeleteEmailAccount(a.Id));
    TEmailAccount none;
    EXPECT_FALSE(LoadDefaultEmailAccount(1, none));
    EXPECT_FALSE(LoadDefaultEmailAccount(2, none));
    // Counting the rows with NULL proves two things at once: both links are cleared, and both
    // profiles are still there.
    EXPECT_EQ(Column(QStringLiteral("select count(*) as V from PROFILE where DEFAULT_ACCOUNT is null")),
              QVariant(qlonglong(2)));
    // The list is filled beforehand to show that LoadEmailAccounts empties it even when it finds
    // no account and returns false.
    TEmailAccounts accounts{a};
    EXPECT_FALSE(LoadEmailAccounts(accounts));
    EXPECT_TRUE(accounts.isEmpty());
}

TEST_F(RecordsTest, DeletingAProfileTakesItsReceiptsOnly) {
    TProfile p1 = SampleProfile(), p2 = SampleProfile();
    ASSERT_TRUE(InsertProfile(p1));
    ASSERT_TRUE(InsertProfile(p2));
    // p1 is listed twice, so it gets two receipts and p2 gets one. Deleting p1 must remove both of
    // its receipts and leave the other.
    for (TProfile* p : {&p1, &p1, &p2}) {
        TTicket t;
        t.ProfileId = p->Id;
        t.FileName = QStringLiteral("квитанція.txt");
        t.Agency = daTAVIR;
        // A half is exact in binary, so the loaded double can be compared for equality below.
        t.Received = 46000.5;
        t.Data = QStringLiteral("Документ прийнято");
        ASSERT_TRUE(SaveTicket(t));
        EXPECT_GT(t.Id, 0);
    }
    ASSERT_TRUE(DeleteProfile(p1.Id));
    TTickets tickets;
    EXPECT_FALSE(LoadTickets(p1.Id, tickets));
    ASSERT_TRUE(LoadTickets(p2.Id, tickets));
    ASSERT_TRUE(LoadTickets(p2.Id, tickets)); // appends: the same receipt twice
    // An assertion rather than an expectation, because the next lines index into the list.
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_EQ(tickets[0].Agency, daTAVIR);
    EXPECT_EQ(tickets[0].Received, 46000.5);
    EXPECT_EQ(tickets[0].Data, QStringLiteral("Документ прийнято"));
    // Both entries carry the Id of the same row, so one delete leaves p2 without receipts and the
    // next load returns false.
    EXPECT_TRUE(DeleteTicket(tickets[0].Id));
    TTickets none;
    EXPECT_FALSE(LoadTickets(p2.Id, none));
}

TEST_F(RecordsTest, ReceiptWithoutProfileIsRefused) {
    TTicket t;
    t.FileName = QStringLiteral("x");
    try {
        // ProfileId was not set, so the save has to throw. FAIL() only runs if it returns
        // normally.
        SaveTicket(t);
        FAIL();
    } catch (const EClientError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Профіль не знайдено."));
    }
    t.Id = 3;
    t.ProfileId = 4;
    t.Agency = daDKS;
    t.Received = 1;
    // ClearTicket resets the Id, the profile, the agency and the time but keeps FileName, so a
    // caller can't treat the result as a blank record.
    ClearTicket(t);
    EXPECT_EQ(t.Id + t.ProfileId + int(t.Agency), 0);
    EXPECT_EQ(t.Received, 0);
    EXPECT_EQ(t.FileName, QStringLiteral("x"));
}

TEST_F(RecordsTest, PasswordsAreNeverStoredInTheClear) {
    TEmailAccount a = SampleAccount();
    ASSERT_TRUE(InsertEmailAccount(a));
    // One password is changed so that the update path is covered as well as the insert. The
    // replaced value is searched for too, since old bytes must not linger in the file.
    a.SMTPPassword = QStringLiteral("smtp-Changed-5521");
    ASSERT_TRUE(UpdateEmailAccount(a));
    QFile file(DatabasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const char* secret : {"pop-Secret-9431", "smtp-Secret-7710", "smtp-Changed-5521"}) {
        EXPECT_FALSE(bytes.contains(secret)) << secret;
        // Base64 is an encoding, not protection, so a password stored that way must fail the test
        // as well.
        EXPECT_FALSE(bytes.contains(QString::fromLatin1(secret).toUtf8().toBase64())) << secret;
    }
    TEmailAccounts accounts;
    // Loading comes before the log scan, so anything logged while passwords are being opened is
    // searched too.
    ASSERT_TRUE(LoadEmailAccounts(accounts));
    EXPECT_EQ(accounts[0].POPPassword, QStringLiteral("pop-Secret-9431"));
    // Nor in any log of the work above.
    for (const QFileInfo& log : QDir(DebugDir()).entryInfoList(QDir::Files)) {
        QFile f(log.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        for (const char* secret : {"pop-Secret-9431", "smtp-Secret-7710", "smtp-Changed-5521"}) {
            EXPECT_FALSE(text.contains(secret)) << log.fileName().toStdString();
        }
    }
    EXPECT_EQ(accounts[0].SMTPPassword, QStringLiteral("smtp-Changed-5521"));
}

TEST_F(RecordsTest, OlderPlainPasswordIsReadThenStoredProtected) {
    TEmailAccount a = SampleAccount();
    ASSERT_TRUE(InsertEmailAccount(a));
    // Direct SQL bypasses the sealing done by UpdateEmailAccount and leaves a bare password, as an
    // older row would have.
    CreateQuery()->Exec(QStringLiteral("update EMAIL_ACCOUNT set POP_PASSWORD=:1"),
                        {QStringLiteral("old-plain")});
    TEmailAccounts accounts;
    ASSERT_TRUE(LoadEmailAccounts(accounts));
    EXPECT_EQ(accounts[0].POPPassword, QStringLiteral("old-plain"));
    // Loading returns the bare text as it is; saving the same record again is what seals it.
    ASSERT_TRUE(UpdateEmailAccount(accounts[0]));
    const QString stored =
        CreateQuery()->Select(QStringLiteral("select POP_PASSWORD from EMAIL_ACCOUNT"))
            ->GetValue(QStringLiteral("pop_password")).toString();
    EXPECT_TRUE(platform::looksProtectedText(stored.toStdString()));
    EXPECT_FALSE(stored.contains(QStringLiteral("old-plain")));
}

TEST_F(RecordsTest, PasswordThatDoesNotOpenReadsAsEmpty) {
    TEmailAccount a = SampleAccount();
    ASSERT_TRUE(InsertEmailAccount(a));
    // Another user's key: a value sealed under a different key file.
    qputenv("TARNEYA_CONFIG_DIR", (root.Path() + QStringLiteral("other-user")).toUtf8());
    // The value is sealed while the config folder points elsewhere. The folder must be switched
    // back before loading, or the foreign key would be the one in use.
    const QString foreign = StoredPassword(QStringLiteral("theirs"));
    qputenv("TARNEYA_CONFIG_DIR", (root.Path() + QStringLiteral("userconfig")).toUtf8());
    CreateQuery()->Exec(QStringLiteral("update EMAIL_ACCOUNT set SMTP_PASSWORD=:1, POP_PASSWORD=:2"),
                        {foreign, QStringLiteral("dp1:AAAA-damaged")});
    TEmailAccounts accounts;
    // An unreadable password must not hide the account: the load succeeds, both passwords come
    // back empty and the other fields are intact. Unlike the bare text in the test above, the
    // damaged value is not handed back as a password.
    ASSERT_TRUE(LoadEmailAccounts(accounts));
    EXPECT_EQ(accounts[0].SMTPPassword, QString());
    EXPECT_EQ(accounts[0].POPPassword, QString());
    EXPECT_EQ(accounts[0].Email, a.Email);
}

// Without a usable protection key (here: a key file that others could read, which is not
// trusted) a password is never stored in the clear: the save fails with the user's text
// and writes nothing, neither a new account nor a change to an old one.
TEST_F(RecordsTest, AccountSaveWithoutAProtectionKeyFailsAndWritesNothing) {
    TEmailAccount kept = SampleAccount();
    // This insert must come before the key file's permissions change, as it supplies the row that
    // the failed saves must leave untouched.
    ASSERT_TRUE(InsertEmailAccount(kept));
    const QString keyFile = root.Path() + QStringLiteral("userconfig/dataprotection.key");
    ASSERT_TRUE(QFile::exists(keyFile));
    QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ReadOther);

    TEmailAccount added = SampleAccount();
    added.Email = QStringLiteral("new@example.test");
    try {
        InsertEmailAccount(added);
        // ADD_FAILURE lets the test go on, so the update and the stored row are still checked if
        // the insert wrongly succeeds.
        ADD_FAILURE() << "the save must fail";
    } catch (const EClientError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ключ захисту"))) << e.message().toStdString();
    }
    TEmailAccount changed = kept;
    changed.POPPassword = QStringLiteral("changed-Secret-1");
    EXPECT_THROW(UpdateEmailAccount(changed), EClientError);

    // Still one row, so the refused insert left no partial account behind.
    EXPECT_EQ(Column(QStringLiteral("select COUNT(ID) as V from EMAIL_ACCOUNT")), QVariant(qlonglong(1)));
    const QString stored =
        Column(QStringLiteral("select POP_PASSWORD as V from EMAIL_ACCOUNT")).toString();
    EXPECT_TRUE(platform::looksProtectedText(stored.toStdString()));
    QFile database(DatabasePath());
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    const QByteArray bytes = database.readAll();
    // The last entry belongs to the refused update and must not have reached the file even
    // briefly.
    for (const char* secret : {"pop-Secret-9431", "smtp-Secret-7710", "changed-Secret-1"}) {
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    }
}

} // namespace

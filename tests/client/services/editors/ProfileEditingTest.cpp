// The profile editor below its window, over a real database: the strict code check, the
// checks of OK in order, a new profile's defaults, the main account, deletions that wait
// for OK, and the row written.
#include "client/services/data/Query.h"
#include "client/services/editors/ProfileEditing.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/editors/EditorRecords.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace profileedit;

namespace {

// Drives TProfileEditing as a window would: Prepare loads a profile (0 for a new one) and the
// accounts, a test fills TProfileInputs, Check returns the first failure or nothing, and Save
// writes. Check and DeriveCatalog change the inputs they are given, so the folder that Save
// receives depends on having called them first. Deletions and the choice of the main account stay
// in the editor until Save, which is why stored state is read back through LoadProfile, AccountIds
// or plain SQL. The fixture gives each test a root and params of its own.
QList<int32_t> AccountIds() {
    TEmailAccounts all;
    LoadEmailAccounts(all);
    QList<int32_t> ids;
    for (const TEmailAccount& a : all) {
        ids << a.Id;
    }
    return ids;
}

// Of the options only Stamp is set; the others keep the struct's defaults, so a test that depends
// on Accountant, Separate or SendViaEmail sets it itself. Catalog goes in untouched, which lets a
// case pass blanks or a relative path.
TProfileInputs GoodInputs(const QString& Catalog) {
    TProfileInputs in;
    in.Name = QStringLiteral("ТОВ \"Ромашка\"");
    in.Code = QStringLiteral("12345678");
    in.Stamp = true;
    in.CatalogTavir = Catalog;
    return in;
}

class ProfileEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be in place before Prepare, which takes a new profile's folders from these params.
        // Two use ~ and one is absolute without a last slash, so both the home folder and the
        // added slash can be seen.
        root_.WriteParams("<params><param name=\"catalog_norva\">~/Звіти/Норва/</param>"
                          "<param name=\"catalog_tavir\">~/Звіти/Тавір/</param>"
                          "<param name=\"catalog_dks\">/srv/dks</param>"
                          "<param name=\"email_tavir\">zvit@tavir.test</param></params>");
        // Path() is joined without a separator, so it has to end in a slash. The folder is not
        // made here; ChecksInOrder expects Check to make it.
        catalog_ = root_.Path() + QStringLiteral("out/tavir");
    }
    TClientTestRoot root_;
    QString catalog_;
};

} // namespace

TEST(ProfileCode, StrictPattern) {
    // Eight and ten digits pass, and so do two letters, Cyrillic or Latin, with exactly six
    // digits. Slashes and wildcards must fail because the code becomes a folder name below the
    // Tavir folder.
    struct Case {
        const char* code;
        bool valid;
    } cases[] = {
        {"12345678", true},       {"1234567890", true},      {"АБ123456", true},
        {"ab123456", true},       {"1234567", false},        {"12345678901", false},
        {"", false},              {" 12345678", false},      {"12345678 ", false},
        {"../123456", false},     {"a/123456", false},       {"a\\123456", false},
        {"*?123456", false},      {"a*123456", false},       {"\t\n123456", false},
        {"1a123456", false},      {"АБ12345", false},        {"АБ1234567", false},
        // Digits of another script are no code either.
        {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8", false},
    };
    for (const Case& c : cases) {
        // The pattern has to count characters and not bytes: АБ123456 is ten bytes in UTF-8 but
        // eight characters once decoded.
        EXPECT_EQ(IsProfileCode(QString::fromUtf8(c.code)), c.valid) << c.code;
    }
    // Blanks alone count as a missing code and get that text, while a/123456 gets the one about
    // the format. An empty result means the code passed.
    EXPECT_EQ(CheckCode(QStringLiteral("   "))->Message, QStringLiteral("Вкажіть код ЄДРПО / ДРФО."));
    EXPECT_TRUE(CheckCode(QStringLiteral("a/123456"))->Message.startsWith(QStringLiteral("Необхідно ввести код")));
    EXPECT_EQ(CheckCode(QStringLiteral("a/123456"))->Field, QStringLiteral("EditEDRPO"));
    EXPECT_FALSE(CheckCode(QStringLiteral("12345678")));
}

TEST(ProfileCode, SignTypeAndFolders) {
    EXPECT_EQ(SignTypeOf(false, false), stSignOne);
    EXPECT_EQ(SignTypeOf(true, false), stSignTwo);
    EXPECT_EQ(SignTypeOf(true, true), stSignThree);
    // Outer blanks are cut, ~ becomes the home folder and one last slash is ensured. Blanks alone
    // must give an empty string: adding the slash there would turn an unset folder into the root
    // folder.
    EXPECT_EQ(CatalogPath(QStringLiteral("  /srv/out  ")), QStringLiteral("/srv/out/"));
    EXPECT_EQ(CatalogPath(QStringLiteral("/srv/out/")), QStringLiteral("/srv/out/"));
    EXPECT_EQ(CatalogPath(QStringLiteral("~/out")), QDir::homePath() + QStringLiteral("/out/"));
    EXPECT_EQ(CatalogPath(QStringLiteral("   ")), QString());
}

TEST_F(ProfileEditingTest, NewProfileDefaults) {
    TProfileEditing editing;
    editing.Prepare(0);
    EXPECT_EQ(editing.Profile().SignType, stSignTwo);
    EXPECT_EQ(editing.Profile().SignAfterAction, asSaveToFile); // no account yet
    // The three folders are the shipped ones below the home folder (an absolute one as it is).
    EXPECT_EQ(editing.Profile().CatalogOutTavir, QDir::homePath() + QStringLiteral("/Звіти/Тавір/"));
    EXPECT_EQ(editing.Profile().CatalogOutNorva, QDir::homePath() + QStringLiteral("/Звіти/Норва/"));
    EXPECT_EQ(editing.Profile().CatalogOutDks, QStringLiteral("/srv/dks/"));
    EXPECT_EQ(editing.GatewayAddress(), QStringLiteral("zvit@tavir.test"));
    EXPECT_EQ(editing.MainAccountId(), 0);
    // The defaults filled in by Prepare are the starting state and do not count as a change.
    EXPECT_FALSE(editing.DataWasChanged());

    const int32_t first = AddAccount(QStringLiteral("first@firm.test"));
    AddAccount(QStringLiteral("second@firm.test"));
    // The same editor is prepared twice, so Prepare has to reset what it held. With accounts
    // present the default action turns from saving a file to mailing, and the first account
    // becomes the main one though nobody chose it.
    editing.Prepare(0);
    EXPECT_EQ(editing.Profile().SignAfterAction, asSendWiaEmail);
    EXPECT_EQ(editing.MainAccountId(), first);
    EXPECT_EQ(editing.AccountLine(0), QStringLiteral("first@firm.test (основний)"));
    EXPECT_EQ(editing.AccountLine(1), QStringLiteral("second@firm.test"));
}

TEST_F(ProfileEditingTest, ChecksInOrder) {
    TProfileEditing editing;
    editing.Prepare(0);
    // A plain file in the place of a folder: file/sub cannot be made below it whatever the user's
    // rights are, so that case fails on each machine alike.
    QFile blocker(root_.Path() + QStringLiteral("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Page is 0 for name and code, 1 for the folder and 2 for the accounts, where no field is
    // named because the list itself is empty. The blank before 12345678 is refused and not cut,
    // unlike the blanks around a folder. Only the start of a message is compared, as the rest may
    // hold a path.
    struct Case {
        QString name, code, catalog;
        bool mail;
        int page;
        QString messageStart, field;
    } cases[] = {
        {"  ", "12345678", catalog_, false, 0, "Вкажіть назву організації.", "EditOrganization"},
        {"ТОВ", " ", catalog_, false, 0, "Вкажіть код ЄДРПО / ДРФО.", "EditEDRPO"},
        {"ТОВ", " 12345678", catalog_, false, 0, "Необхідно ввести код", "EditEDRPO"},
        {"ТОВ", "12345678", "   ", false, 1, "Вкажіть каталог для підписаних", "EditCatalogOutTavir"},
        {"ТОВ", "12345678", root_.Path() + "file/sub", false, 1, "Неможливо створити каталог ",
         "EditCatalogOutTavir"},
        {"ТОВ", "12345678", "relative/out", false, 1, "Неможливо створити каталог relative/out/.",
         "EditCatalogOutTavir"},
        {"ТОВ", "12345678", catalog_, true, 2, "Створіть хоча б один обліковий запис", ""},
    };
    for (Case& c : cases) {
        TProfileInputs in = GoodInputs(c.catalog);
        in.Name = c.name;
        in.Code = c.code;
        in.SendViaEmail = c.mail;
        const auto failure = editing.Check(in);
        // Stops the test on a pass, since the lines below dereference the result.
        ASSERT_TRUE(failure) << c.messageStart.toStdString();
        EXPECT_EQ(failure->Page, c.page) << c.messageStart.toStdString();
        EXPECT_TRUE(failure->Message.startsWith(c.messageStart)) << failure->Message.toStdString();
        EXPECT_EQ(failure->Field, c.field);
    }
    // A relative path has to be refused before anything is made, or the folder would appear in the
    // working directory of the test run.
    EXPECT_FALSE(QDir(QStringLiteral("relative")).exists());

    // A folder with blanks around it passes cut, and is made with its parents.
    TProfileInputs in = GoodInputs(QStringLiteral("  ") + catalog_ + QStringLiteral(" "));
    EXPECT_FALSE(editing.Check(in));
    // Check cuts the blanks but adds no last slash to the input; the slash first shows in the
    // stored row, as the next test reads it.
    EXPECT_EQ(in.CatalogTavir, catalog_);
    EXPECT_TRUE(QDir(catalog_).exists());
}

TEST_F(ProfileEditingTest, NewProfileRowAfterSave) {
    // Needed before Check: with SendViaEmail on and no account, the inputs would be refused.
    const int32_t account = AddAccount(QStringLiteral("box@firm.test"));
    TProfileEditing editing;
    editing.Prepare(0);
    TProfileInputs in = GoodInputs(catalog_);
    in.Code = QStringLiteral("АБ123456");
    // Together with the Stamp of GoodInputs this makes stSignThree, and with more than one
    // signature Separate can be kept.
    in.Accountant = true;
    in.Separate = true;
    in.SendViaEmail = true;
    ASSERT_FALSE(editing.Check(in));
    editing.Save(in);
    // Save replaces the editor's 0 with the id of the new row. The query below counts on it being
    // 1.
    ASSERT_EQ(editing.ProfileId(), 1);
    EXPECT_FALSE(editing.DataWasChanged());

    // Read by SQL and not by LoadProfile, so a mistake made alike in writing and in loading cannot
    // hide.
    auto row = CreateQuery()->Select(QStringLiteral("select * from PROFILE where ID=1"));
    ASSERT_FALSE(row->Eof());
    EXPECT_EQ(row->GetValue("NAME").toString(), QStringLiteral("ТОВ \"Ромашка\""));
    EXPECT_EQ(row->GetValue("CODE").toString(), QStringLiteral("АБ123456"));
    EXPECT_EQ(row->GetValue("SIGN_TYPE").toInt(), int(stSignThree));
    EXPECT_EQ(row->GetValue("SIGN_AFTER_ACTION").toInt(), int(asSendWiaEmail));
    EXPECT_EQ(row->GetValue("SIGN_SEPARATE").toInt(), 1);
    EXPECT_EQ(row->GetValue("CATALOG_OUT_TAVIR").toString(), catalog_ + QStringLiteral("/"));
    // The inputs set neither this folder nor the next; both must reach the row from the defaults
    // that Prepare took.
    EXPECT_EQ(row->GetValue("CATALOG_OUT_NORVA").toString(), QDir::homePath() + QStringLiteral("/Звіти/Норва/"));
    EXPECT_EQ(row->GetValue("CATALOG_OUT_DKS").toString(), QStringLiteral("/srv/dks/"));
    EXPECT_EQ(row->GetValue("DEFAULT_ACCOUNT").toInt(), account);

    // One signature only: separate signing cannot stay on.
    TProfileEditing again;
    again.Prepare(1);
    // Separate is still true from the first save and Check is not called, so the false read back
    // below must come from Save itself.
    in.Stamp = false;
    in.Accountant = false;
    again.Save(in);
    TProfile saved;
    ASSERT_TRUE(LoadProfile(1, saved));
    EXPECT_EQ(saved.SignType, stSignOne);
    EXPECT_FALSE(saved.SignSeparate);
}

// Accounts are shared: a deletion waits for OK, then takes the account from every profile.
TEST_F(ProfileEditingTest, DeletionWaitsForSave) {
    const int32_t a = AddAccount(QStringLiteral("a@firm.test"));
    const int32_t b = AddAccount(QStringLiteral("b@firm.test"));
    const int32_t mine = AddProfile(QStringLiteral("Моє"), b);
    // This profile is never opened in the editor; it shows what a deletion does to the other users
    // of an account.
    const int32_t other = AddProfile(QStringLiteral("Інше"), b);

    TProfileEditing editing;
    editing.Prepare(mine);
    EXPECT_EQ(editing.MainAccountId(), b);
    editing.MarkDeleted(1); // the main one
    EXPECT_TRUE(editing.DataWasChanged());
    EXPECT_EQ(editing.Accounts().size(), 1);
    EXPECT_EQ(editing.MainAccountId(), a); // the first remaining one
    EXPECT_EQ(AccountIds(), (QList<int32_t>{a, b})); // nothing deleted yet

    // Cancel: a fresh editor sees both again.
    TProfileEditing cancelled;
    cancelled.Prepare(mine);
    EXPECT_EQ(cancelled.Accounts().size(), 2);
    EXPECT_EQ(cancelled.MainAccountId(), b);

    // Inputs() gives back the editor's own values, so the deletion and the main account that
    // follows from it are all that changes.
    editing.Save(editing.Inputs());
    EXPECT_EQ(AccountIds(), QList<int32_t>{a});
    TProfile p;
    ASSERT_TRUE(LoadProfile(mine, p));
    EXPECT_EQ(p.DefaultAccountId, a);
    ASSERT_TRUE(LoadProfile(other, p));
    // The edited profile moved on to a, but this one gets 0: no replacement is chosen for a
    // profile that was not open.
    EXPECT_EQ(p.DefaultAccountId, 0);

    // The last one goes: no main account is left.
    editing.Prepare(mine);
    editing.MarkDeleted(0);
    EXPECT_EQ(editing.MainAccountId(), 0);
    EXPECT_TRUE(editing.Accounts().isEmpty());
}

TEST_F(ProfileEditingTest, MainAccountChoiceIsAProfileField) {
    const int32_t a = AddAccount(QStringLiteral("a@firm.test"));
    const int32_t b = AddAccount(QStringLiteral("b@firm.test"));
    const int32_t mine = AddProfile(QStringLiteral("Моє"), a);
    TProfileEditing editing;
    editing.Prepare(mine);
    editing.MakeMain(5); // no such line: nothing
    EXPECT_FALSE(editing.DataWasChanged());
    editing.MakeMain(1);
    EXPECT_TRUE(editing.DataWasChanged());
    EXPECT_TRUE(editing.IsMain(1));
    TProfile p;
    ASSERT_TRUE(LoadProfile(mine, p));
    EXPECT_EQ(p.DefaultAccountId, a); // kept only on OK

    // A new account is written at once and listed.
    TEmailAccount c;
    c.POPUser = QStringLiteral("c@firm.test");
    // The new id comes back in c.Id, which the next line compares. This does not wait for Save as
    // MarkDeleted and MakeMain do, so the account stays even when the editor is left without
    // saving.
    editing.AddAccount(c);
    EXPECT_EQ(AccountIds(), (QList<int32_t>{a, b, c.Id}));
    EXPECT_EQ(editing.AccountLine(2), QStringLiteral("c@firm.test"));
    EXPECT_TRUE(editing.IsMain(1)); // the choice survives the reload
}

// A Tavir folder left at its default gets the code as its last part (as the catalog page is
// entered, and on OK), and follows a code corrected afterwards; a folder of the user's own
// choice is kept.
TEST_F(ProfileEditingTest, ATavirFolderLeftAtItsDefaultTakesTheCode) {
    // Replaces the params of SetUp to put the default inside the test's root; with ~ the folders
    // made below would land in the real home folder. It has no last slash, while the editor must
    // show one.
    root_.WriteParams((QStringLiteral("<params><param name=\"catalog_tavir\">") + root_.Path() +
                       QStringLiteral("Звіти/Тавір</param></params>"))
                          .toUtf8());
    const QString base = root_.Path() + QStringLiteral("Звіти/Тавір/");
    // The second row is cut and given its slash before it is compared with the default, so it
    // counts as the default and gets АБ123456/. The third comes back exactly as typed, without
    // even a slash. In the fourth, adding a/123456 would make two folder levels, so the default
    // stays bare.
    struct Case {
        const char* what;
        QString catalog, code, derived;
    } cases[] = {
        {"the default as shown", base, "12345678", base + "12345678/"},
        {"the default typed without the last /", " " + root_.Path() + "Звіти/Тавір ", "АБ123456", base + "АБ123456/"},
        {"a folder of the user's choice", catalog_, "12345678", catalog_},
        {"the default while the code is no code", base, "a/123456", base},
    };
    for (const Case& c : cases) {
        TProfileEditing editing;
        editing.Prepare(0);
        // The rows rest on this: with another default, base would count as the user's own folder
        // and nothing would be added.
        ASSERT_EQ(editing.Inputs().CatalogTavir, base);
        TProfileInputs in = GoodInputs(c.catalog);
        in.Code = c.code;
        editing.DeriveCatalog(in);
        EXPECT_EQ(in.CatalogTavir, c.derived) << c.what;
    }

    // The catalog page seen with a mistyped code, the code corrected, then OK.
    TProfileEditing editing;
    editing.Prepare(0);
    TProfileInputs in = editing.Inputs();
    in.Name = QStringLiteral("ТОВ");
    in.Code = QStringLiteral("11111111");
    editing.DeriveCatalog(in);
    EXPECT_EQ(in.CatalogTavir, base + QStringLiteral("11111111/"));
    in.Code = QStringLiteral("12345678");
    // Check derives the folder once more. By now it ends in 11111111/ and no longer equals the
    // bare default, so the editor must know it for its own earlier result and exchange the last
    // part, neither keeping it as the user's choice nor adding 12345678/ after it.
    ASSERT_FALSE(editing.Check(in));
    EXPECT_EQ(in.CatalogTavir, base + QStringLiteral("12345678/"));
    editing.Save(in);
    TProfile saved;
    ASSERT_TRUE(LoadProfile(editing.ProfileId(), saved));
    EXPECT_EQ(saved.CatalogOutTavir, base + QStringLiteral("12345678/"));
    EXPECT_TRUE(QDir(base + QStringLiteral("12345678")).exists());
    // DeriveCatalog only changes the text; folders are made in Check, by which time the code was
    // right.
    EXPECT_FALSE(QDir(base + QStringLiteral("11111111")).exists());
}

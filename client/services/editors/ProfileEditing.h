// What the profile editor decides, kept apart from its widgets: loading or preparing the
// profile, the mail accounts shown with the main one marked, the input checks in their fixed
// order, and writing the profile on OK.
//
// Mail accounts are shared by every profile. Adding or changing one is written at once;
// deleting one is only noted and done on OK, so Cancel undoes it. The enterprise's code
// becomes part of folder and file names elsewhere, so it is checked strictly: 8 to 10
// digits, or a passport of two letters and six digits, nothing else. A new profile's three
// output folders are the shipped defaults below the user's home folder; a Tavir folder left
// at its default gets the enterprise's code as its last part once the code is valid.
#pragma once

#include "client/services/data/EmailAccount.h"
#include "client/services/data/Profile.h"

#include <QList>
#include <QString>

#include <optional>

// The inputs of the editor's pages as plain values.
struct TProfileInputs {
    QString Name;
    QString Code;
    bool Stamp = false;
    bool Accountant = false;
    bool Separate = false;
    bool SendViaEmail = false;
    QString CatalogTavir;
};

// The first failing check: the page that shows the input, the warning, and the objectName
// of the input that takes the focus (empty: none).
struct TProfileCheckFailure {
    int Page = 0;
    QString Message;
    QString Field;
};

namespace profileedit {

// The code as typed: 8 to 10 digits, or two letters and six digits.
bool IsProfileCode(const QString& Text);
// The code checks (empty after cutting blanks, then the pattern), shared by OK and by the
// catalog page, which is entered only with a valid code.
std::optional<TProfileCheckFailure> CheckCode(const QString& Code);
// Neither: one signature; stamp only: two; stamp and accountant: three.
TSignType SignTypeOf(bool Stamp, bool Accountant);
// A folder as the profile keeps it: blanks cut, a leading "~" read as the home folder, a
// trailing "/" added. Empty stays empty.
QString CatalogPath(const QString& Text);
// The folder of a parameter ("catalog_norva", "catalog_tavir", "catalog_dks") for a new
// profile: an absolute value as it is, any other below the user's home folder.
QString DefaultCatalog(const QString& Param);

} // namespace profileedit

class TProfileEditing {
public:
    // A non-zero id loads that profile (a missing row leaves the fields empty); zero prepares
    // a new one: two signatures, the default folders, sending by mail when an account
    // exists. Either way the accounts are loaded and the profile counts as unchanged.
    void Prepare(int32_t ProfileId);

    int32_t ProfileId() const { return FProfile.Id; }
    const TProfile& Profile() const { return FProfile; }
    TProfileInputs Inputs() const;
    // The gateway's address shown on the mail page ("email_tavir").
    QString GatewayAddress() const;

    // The accounts shown, in the database's order, without those marked for deletion.
    const TEmailAccounts& Accounts() const { return FAccounts; }
    int32_t MainAccountId() const { return FProfile.DefaultAccountId; }
    // The line of an account: its POP3 user, " (основний)" appended for the main one.
    QString AccountLine(int Index) const;
    bool IsMain(int Index) const;
    // Reads the accounts again; a main account that is not among them gives way to the
    // first one, or to none.
    void ReloadAccounts();
    // Writes a new account (Account.Id becomes its id) or a changed one, and reloads.
    void AddAccount(TEmailAccount& Account);
    void UpdateAccount(const TEmailAccount& Account);
    void MakeMain(int Index);
    // Notes the account for deletion on OK and takes it off the list; the main account
    // passes to the first remaining one.
    void MarkDeleted(int Index);
    const QList<int32_t>& PendingDeletions() const { return FPendingDeletions; }

    bool DataWasChanged() const { return FDataWasChanged; }
    void SetDataWasChanged(bool Value) { FDataWasChanged = Value; }

    // The Tavir folder for the code of Inputs (called as the catalog page is entered, and by
    // Check): a folder that is the default one, or the one this editor derived last, becomes
    // the default one followed by the code and "/". Nothing changes while the code is not
    // valid or the folder is another.
    void DeriveCatalog(TProfileInputs& Inputs);
    // The checks of OK, in order. The catalog is cut of blanks and derived from the code in
    // Inputs (the window puts it back) and its folder made when missing.
    std::optional<TProfileCheckFailure> Check(TProfileInputs& Inputs);
    // Copies the inputs into the profile, inserts or updates it, then deletes the accounts
    // marked for deletion. The profile is unchanged afterwards.
    void Save(const TProfileInputs& Inputs);

private:
    TProfile FProfile;
    TEmailAccounts FAccounts;
    QList<int32_t> FPendingDeletions;
    QString FDerivedCatalog; // the Tavir folder DeriveCatalog gave last
    bool FDataWasChanged = false;
};

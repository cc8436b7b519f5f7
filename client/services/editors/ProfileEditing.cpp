// The profile editor's decisions (ProfileEditing.h).
#include "client/services/editors/ProfileEditing.h"

#include "client/services/core/Factories.h"

#include <QDir>
#include <QRegularExpression>

namespace profileedit {

namespace {

// Holds one profile in memory while it is edited and writes it back when the user confirms.
// Prepare comes first and fills the profile and the account list; Inputs then hands out plain
// values, Check validates and adjusts them, and Save stores them without checking again, so Check
// has to pass before it. The ids noted by MarkDeleted tie the account methods together:
// ReloadAccounts hides those accounts and Save deletes them. Folder texts are brought to one form,
// ending in "/", so that they can be compared as plain strings.
const QString kNoName = QStringLiteral("Вкажіть назву організації.");
const QString kNoCode = QStringLiteral("Вкажіть код ЄДРПО / ДРФО.");
const QString kBadCode = QStringLiteral("Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або "
                                        "серію та номер паспорту у форматі AA000000.");
const QString kNoCatalog = QStringLiteral("Вкажіть каталог для підписаних звітів та квитанцій Тавірської "
                                          "Інспецій.");
const QString kBadCatalog = QStringLiteral("Неможливо створити каталог %1. Перевірте правильність шляху.");
const QString kNoAccount = QStringLiteral("Створіть хоча б один обліковий запис елекронної пошти.");

// Adds no second "/" to a path that has one. An empty path would become "/", the root folder,
// which is why CatalogPath returns before calling this for empty text.
QString WithDelimiter(const QString& Path) {
    return Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
}

} // namespace

// The text is not trimmed, so a leading blank fails. "12345678" and "АА123456" pass; seven digits,
// or two letters with five digits, do not.
bool IsProfileCode(const QString& Text) {
    // Letters of any alphabet (passport series are Cyrillic), ASCII digits only: nothing that
    // could act as a path separator, a wildcard or a control character.
    static const QRegularExpression pattern(QStringLiteral("^(?:[0-9]{8,10}|\\p{L}{2}[0-9]{6})$"));
    return pattern.match(Text).hasMatch();
}

// A result means failure, so a caller can test it directly as "the code is not valid", as
// DeriveCatalog does.
std::optional<TProfileCheckFailure> CheckCode(const QString& Code) {
    if (Code.trimmed().isEmpty()) {
        return TProfileCheckFailure{0, kNoCode, QStringLiteral("EditEDRPO")};
    }
    if (!IsProfileCode(Code)) {
        return TProfileCheckFailure{0, kBadCode, QStringLiteral("EditEDRPO")};
    }
    return std::nullopt;
}

// Accountant wins whatever Stamp says. Accountant without Stamp is therefore stored as three
// signatures, and Inputs reads it back with both set.
TSignType SignTypeOf(bool Stamp, bool Accountant) {
    if (Accountant) {
        return stSignThree;
    }
    return Stamp ? stSignTwo : stSignOne;
}

QString CatalogPath(const QString& Text) {
    QString path = Text.trimmed();
    if (path.isEmpty()) {
        return path;
    }
    // Only "~" alone or "~/" is expanded; "~name" stays as typed. Cutting one character keeps the
    // slash, so "~/Reports" becomes the home folder followed by "/Reports". Other relative text
    // stays relative, and Check refuses it.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    return WithDelimiter(path);
}

// "~/Tavir" and "Tavir" give the same folder below the home folder. A parameter that is missing or
// blank gives the home folder itself.
QString DefaultCatalog(const QString& Param) {
    QString value = GetConfiguration()->GetParam(Param, QString()).trimmed();
    if (value.startsWith(QLatin1String("~/"))) {
        value = value.mid(2);
    }
    if (QDir::isAbsolutePath(value)) {
        return WithDelimiter(value);
    }
    return WithDelimiter(QDir::homePath() + QLatin1Char('/') + value);
}

} // namespace profileedit

// Clearing everything first lets one object serve several profiles in turn. The pending deletions
// must be gone and the profile loaded before ReloadAccounts, which filters by the former and
// checks the main account of the latter.
void TProfileEditing::Prepare(int32_t ProfileId) {
    FProfile = TProfile();
    FPendingDeletions.clear();
    FDerivedCatalog.clear();
    if (ProfileId != 0) {
        LoadProfile(ProfileId, FProfile);
        ReloadAccounts();
    } else {
        FProfile.SignType = stSignTwo;
        FProfile.CatalogOutNorva = profileedit::DefaultCatalog(QStringLiteral("catalog_norva"));
        FProfile.CatalogOutTavir = profileedit::DefaultCatalog(QStringLiteral("catalog_tavir"));
        FProfile.CatalogOutDks = profileedit::DefaultCatalog(QStringLiteral("catalog_dks"));
        ReloadAccounts();
        // Has to follow ReloadAccounts, which fills the list tested here.
        if (!FAccounts.isEmpty()) {
            FProfile.SignAfterAction = asSendWiaEmail;
        }
    }
    FDataWasChanged = false;
}

// Only the Tavir folder is passed out for editing; the other two stay in FProfile, and Save writes
// them back as they were.
TProfileInputs TProfileEditing::Inputs() const {
    TProfileInputs in;
    in.Name = FProfile.Name;
    in.Code = FProfile.Code;
    in.Stamp = FProfile.SignType != stSignOne;
    in.Accountant = FProfile.SignType == stSignThree;
    in.Separate = FProfile.SignSeparate;
    in.SendViaEmail = FProfile.SignAfterAction == asSendWiaEmail;
    in.CatalogTavir = FProfile.CatalogOutTavir;
    return in;
}

QString TProfileEditing::GatewayAddress() const {
    return GetConfiguration()->GetParam(QStringLiteral("email_tavir"), QString());
}

QString TProfileEditing::AccountLine(int Index) const {
    // QList::value gives a default account for an index out of range, so the line is then empty
    // instead of the access failing.
    const QString user = FAccounts.value(Index).POPUser;
    return IsMain(Index) ? user + QStringLiteral(" (основний)") : user;
}

bool TProfileEditing::IsMain(int Index) const {
    return Index >= 0 && Index < FAccounts.size() && FAccounts[Index].Id == FProfile.DefaultAccountId;
}

void TProfileEditing::ReloadAccounts() {
    TEmailAccounts all;
    LoadEmailAccounts(all);
    FAccounts.clear();
    bool mainFound = false;
    for (const TEmailAccount& account : all) {
        if (!FPendingDeletions.contains(account.Id)) {
            FAccounts.append(account);
            mainFound = mainFound || account.Id == FProfile.DefaultAccountId;
        }
    }
    // Keeps the rule that the main account is one of those shown, or 0 when there are none. It
    // also makes the first account ever added the main one without a call to MakeMain.
    if (!mainFound) {
        FProfile.DefaultAccountId = FAccounts.isEmpty() ? 0 : FAccounts.first().Id;
    }
}

void TProfileEditing::AddAccount(TEmailAccount& Account) {
    InsertEmailAccount(Account);
    ReloadAccounts();
}

void TProfileEditing::UpdateAccount(const TEmailAccount& Account) {
    UpdateEmailAccount(Account);
    ReloadAccounts();
}

// Choosing the account that is already main returns early, so it does not count as a change. The
// choice stays in memory until Save.
void TProfileEditing::MakeMain(int Index) {
    if (Index < 0 || Index >= FAccounts.size() || IsMain(Index)) {
        return;
    }
    FProfile.DefaultAccountId = FAccounts[Index].Id;
    FDataWasChanged = true;
}

void TProfileEditing::MarkDeleted(int Index) {
    if (Index < 0 || Index >= FAccounts.size()) {
        return;
    }
    if (IsMain(Index)) {
        FProfile.DefaultAccountId = 0;
    }
    // The id must be noted before ReloadAccounts, which rebuilds the list and leaves out noted
    // ids. With accounts 3, 5 and 8 and 5 as the main one, deleting index 1 leaves 3 and 8, and 3
    // becomes the main one.
    FPendingDeletions.append(FAccounts[Index].Id);
    FDataWasChanged = true;
    ReloadAccounts();
}

void TProfileEditing::DeriveCatalog(TProfileInputs& Inputs) {
    if (profileedit::CheckCode(Inputs.Code)) {
        return;
    }
    const QString folder = profileedit::CatalogPath(Inputs.CatalogTavir);
    const QString base = profileedit::DefaultCatalog(QStringLiteral("catalog_tavir"));
    // The empty test is needed because FDerivedCatalog is empty at first: a cleared field would
    // match it and be filled in, and Check could never ask for a folder.
    if (folder.isEmpty() || (folder != base && folder != FDerivedCatalog)) {
        return;
    }
    // Built from the base, not from the current folder, so a changed code replaces the old one:
    // "/home/u/Tavir/12345678/" becomes "/home/u/Tavir/87654321/" and not a folder inside it. A
    // stored profile starts with no remembered folder, so one that already ends in a code is kept.
    FDerivedCatalog = base + Inputs.Code + QLatin1Char('/');
    Inputs.CatalogTavir = FDerivedCatalog;
}

std::optional<TProfileCheckFailure> TProfileEditing::Check(TProfileInputs& Inputs) {
    if (Inputs.Name.trimmed().isEmpty()) {
        return TProfileCheckFailure{0, profileedit::kNoName, QStringLiteral("EditOrganization")};
    }
    if (auto failure = profileedit::CheckCode(Inputs.Code)) {
        return failure;
    }
    Inputs.CatalogTavir = Inputs.CatalogTavir.trimmed();
    // Derived before the folder is checked and made, so that the folder created is the one Save
    // will store.
    DeriveCatalog(Inputs);
    if (Inputs.CatalogTavir.isEmpty()) {
        return TProfileCheckFailure{1, profileedit::kNoCatalog, QStringLiteral("EditCatalogOutTavir")};
    }
    // A relative folder would depend on where the program was started.
    const QString folder = profileedit::CatalogPath(Inputs.CatalogTavir);
    // The absolute test comes first, so nothing is created for a relative path. mkpath also
    // succeeds when the folder already exists. The folder stays even if the account check below
    // fails.
    if (!QDir::isAbsolutePath(folder) || !QDir().mkpath(folder)) {
        return TProfileCheckFailure{1, profileedit::kBadCatalog.arg(folder),
                                    QStringLiteral("EditCatalogOutTavir")};
    }
    if (Inputs.SendViaEmail && FAccounts.isEmpty()) {
        return TProfileCheckFailure{2, profileedit::kNoAccount, QString()};
    }
    return std::nullopt;
}

void TProfileEditing::Save(const TProfileInputs& Inputs) {
    FProfile.Name = Inputs.Name;
    FProfile.Code = Inputs.Code.trimmed();
    FProfile.SignType = profileedit::SignTypeOf(Inputs.Stamp, Inputs.Accountant);
    FProfile.SignAfterAction = Inputs.SendViaEmail ? asSendWiaEmail : asSaveToFile;
    // Separate signatures are kept only when there is more than one; with neither stamp nor
    // accountant the flag is stored as false whatever the input says.
    FProfile.SignSeparate = Inputs.Separate && (Inputs.Stamp || Inputs.Accountant);
    FProfile.CatalogOutTavir = profileedit::CatalogPath(Inputs.CatalogTavir);
    // The profile first: it never names an account marked for deletion, so a failure in
    // between leaves accounts behind, never a profile pointing at a deleted one.
    if (FProfile.Id != 0) {
        UpdateProfile(FProfile.Id, FProfile);
    } else {
        InsertProfile(FProfile);
    }
    for (int32_t id : FPendingDeletions) {
        DeleteEmailAccount(id);
    }
    // Cleared only after the loop, so if a deletion raises, the ids are still noted and the
    // profile still counts as changed.
    FPendingDeletions.clear();
    FDataWasChanged = false;
}

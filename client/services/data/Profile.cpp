// Loading and storing profiles. Work that writes more than one row runs in one
// transaction, so another client sharing the database never sees half a profile.
#include "client/services/data/Profile.h"

#include "client/services/core/Factories.h"
#include "client/services/data/Query.h"

namespace {

// Reads the row the results stand on and does not move them. A NULL number column comes back as 0
// from the query layer, so a NULL DEFAULT_ACCOUNT becomes DefaultAccountId 0, the value for
// "none".
TProfile ProfileOfRow(const IQueryResultsPtr& row) {
    TProfile p;
    p.Id = row->GetValue(QStringLiteral("ID")).toInt();
    p.Name = row->GetValue(QStringLiteral("NAME")).toString();
    p.Code = row->GetValue(QStringLiteral("CODE")).toString();
    p.SignType = TSignType(row->GetValue(QStringLiteral("SIGN_TYPE")).toInt());
    p.SignAfterAction = TAfterSignAction(row->GetValue(QStringLiteral("SIGN_AFTER_ACTION")).toInt());
    p.SignSeparate = row->GetValue(QStringLiteral("SIGN_SEPARATE")).toLongLong() != 0;
    p.CatalogOutNorva = row->GetValue(QStringLiteral("CATALOG_OUT_NORVA")).toString();
    p.CatalogOutTavir = row->GetValue(QStringLiteral("CATALOG_OUT_TAVIR")).toString();
    p.CatalogOutDks = row->GetValue(QStringLiteral("CATALOG_OUT_DKS")).toString();
    p.DefaultAccountId = row->GetValue(QStringLiteral("DEFAULT_ACCOUNT")).toInt();
    return p;
}

// Expects to run inside a transaction: the plain columns, the account check and the account link
// are separate statements. InsertProfile and UpdateProfile both store through it, so a new column
// needs adding here and in ProfileOfRow.
void WriteProfile(IQuery& query, int32_t id, const TProfile& p) {
    query.Exec(QStringLiteral("update PROFILE set NAME=:1, CODE=:2, SIGN_TYPE=:3, "
                              "SIGN_AFTER_ACTION=:4, SIGN_SEPARATE=:5, CATALOG_OUT_NORVA=:6, "
                              "CATALOG_OUT_TAVIR=:7, CATALOG_OUT_DKS=:8 where id=:9"),
               {p.Name, p.Code, int(p.SignType), int(p.SignAfterAction), p.SignSeparate ? 1 : 0,
                p.CatalogOutNorva, p.CatalogOutTavir, p.CatalogOutDks, id});
    int32_t account = p.DefaultAccountId;
    // Select gives a null pointer when no row matches, so the test means "no such account". With
    // DefaultAccountId 7 and no account 7, account becomes 0 and the NULL branch below runs.
    if (!query.Select(QStringLiteral("select * from EMAIL_ACCOUNT where id=:1"), {account})) {
        account = 0; // the account is gone: the link is dropped
    }
    if (account != 0) {
        query.Exec(QStringLiteral("update PROFILE set DEFAULT_ACCOUNT=:1 where id=:2"),
                   {account, id});
    } else {
        query.Exec(QStringLiteral("update PROFILE set DEFAULT_ACCOUNT=NULL where id=:1"), {id});
    }
}

} // namespace

bool LoadProfile(int32_t Id, TProfile& Profile) {
    IQueryResultsPtr row =
        CreateQuery()->Select(QStringLiteral("select * from PROFILE where id=:1"), {Id});
    if (!row) {
        return false;
    }
    // Assigned only once a row is found, which keeps the caller's Profile untouched on a miss.
    Profile = ProfileOfRow(row);
    return true;
}

bool LoadProfiles(TProfiles& Profiles) {
    Profiles.clear();
    IQueryResultsPtr rows = CreateQuery()->Select(QStringLiteral("select * from PROFILE"));
    if (!rows) {
        return false;
    }
    // The results already stand on the first row, so each row is read before Next.
    for (; !rows->Eof(); rows->Next()) {
        Profiles.append(ProfileOfRow(rows));
    }
    return true;
}

// Inserts a bare row to obtain an id, then fills it with the same update that UpdateProfile uses.
// Both steps share one transaction, so the bare row is not seen by other connections.
bool InsertProfile(TProfile& Profile) {
    int32_t id = 0;
    RunInTransaction([&](IQuery& query) {
        IQueryResultsPtr inserted =
            query.Insert(QStringLiteral("insert into PROFILE(NAME) values(NULL)"));
        if (!inserted) {
            return;
        }
        id = inserted->GetValue(QStringLiteral("ID")).toInt();
        WriteProfile(query, id, Profile);
    });
    // The id is still 0 here when the insert gave no result.
    if (id == 0) {
        return false;
    }
    // Set after the commit, so an error thrown by the transaction leaves the caller's Id as it
    // was.
    Profile.Id = id;
    return true;
}

// An Id that matches no row still gives true, since such an update is no error in SQL; a database
// failure leaves as an exception.
bool UpdateProfile(int32_t Id, const TProfile& Profile) {
    RunInTransaction([&](IQuery& query) { WriteProfile(query, Id, Profile); });
    return true;
}

bool DeleteProfile(int32_t Id) {
    RunInTransaction([&](IQuery& query) {
        query.Exec(QStringLiteral("delete from PROFILE where ID=:1"), {Id});
        // The schema declares no foreign key from TICKET to PROFILE, so the receipts must be
        // deleted explicitly.
        query.Exec(QStringLiteral("delete from TICKET where ID_PROFILE=:1"), {Id});
    });
    return true;
}

QString ProfileToString(const TProfile& Profile) {
    try {
        // Stays empty when the stored number matches no case below.
        QString signType;
        switch (Profile.SignType) {
        case stSignOne: signType = QStringLiteral("1_sign"); break;
        case stSignTwo: signType = QStringLiteral("2_sign"); break;
        case stSignThree: signType = QStringLiteral("3_sign"); break;
        }
        QString afterSign;
        switch (Profile.SignAfterAction) {
        case asSaveToFile: afterSign = QStringLiteral("SaveToFile"); break;
        case asSendWiaEmail: afterSign = QStringLiteral("SendEmail"); break;
        }
        // The single arg call replaces all markers in one pass, so a "%2" inside a profile's name
        // is printed as it stands.
        return QStringLiteral("[Id=%1; Name=%2; Code=%3; SignType=%4; AfterSign=%5; "
                              "SeparateSign=%6; CatalogOutNORVA=%7; CatalogOutTAVIR=%8; "
                              "CatalogOutDKS=%9]")
            .arg(QString::number(Profile.Id), Profile.Name, Profile.Code, signType, afterSign,
                 Profile.SignSeparate ? QStringLiteral("True") : QStringLiteral("False"),
                 Profile.CatalogOutNorva, Profile.CatalogOutTavir, Profile.CatalogOutDks);
    } catch (const std::exception& e) {
        return QStringLiteral("[Exception: %1]").arg(QString::fromUtf8(e.what()));
    }
}

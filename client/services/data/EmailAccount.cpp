// Loading and storing mail accounts, with the passwords protected at rest.
#include "client/services/data/EmailAccount.h"

#include "client/services/core/Factories.h"
#include "client/services/data/Query.h"

#include "platform/DataProtection.h"

namespace {

TEmailAccount AccountOfRow(const IQueryResultsPtr& row) {
    auto text = [&](const char* column) { return row->GetValue(QLatin1String(column)).toString(); };
    auto secure = [&](const char* column) {
        return TSecureOptions(row->GetValue(QLatin1String(column)).toInt());
    };
    TEmailAccount a;
    a.Id = row->GetValue(QStringLiteral("ID")).toInt();
    a.Email = text("USER_EMAIL");
    a.POPHost = text("POP_HOST");
    a.POPPort = text("POP_PORT");
    a.POPSecure = secure("POP_SECURE");
    a.POPUser = text("POP_USER");
    a.POPPassword = PlainPassword(text("POP_PASSWORD"));
    a.SMTPHost = text("SMTP_HOST");
    a.SMTPPort = text("SMTP_PORT");
    a.SMTPSecure = secure("SMTP_SECURE");
    a.SMTPUser = text("SMTP_USER");
    a.SMTPPassword = PlainPassword(text("SMTP_PASSWORD"));
    return a;
}

void WriteAccount(IQuery& query, const TEmailAccount& a) {
    query.Exec(QStringLiteral("update EMAIL_ACCOUNT set USER_EMAIL=?1, POP_HOST=?2, POP_PORT=?3, "
                              "POP_SECURE=?4, POP_USER=?5, POP_PASSWORD=?6, SMTP_HOST=?7, "
                              "SMTP_PORT=?8, SMTP_SECURE=?9, SMTP_USER=?10, SMTP_PASSWORD=?11 "
                              "where ID=?12"),
               {a.Email, a.POPHost, a.POPPort, int(a.POPSecure), a.POPUser,
                StoredPassword(a.POPPassword), a.SMTPHost, a.SMTPPort, int(a.SMTPSecure),
                a.SMTPUser, StoredPassword(a.SMTPPassword), a.Id});
}

} // namespace

QString StoredPassword(const QString& Plain) {
    if (Plain.isEmpty()) {
        return QString();
    }
    const std::string stored = platform::protectTextForUser(Plain.toStdString());
    if (stored.empty()) {
        throw EClientError(QStringLiteral("Не вдалося захистити пароль поштової скриньки: "
                                          "ключ захисту користувача недоступний."));
    }
    return QString::fromStdString(stored);
}

QString PlainPassword(const QString& Stored) {
    return QString::fromStdString(platform::unprotectTextForUser(Stored.toStdString()));
}

bool LoadDefaultEmailAccount(int32_t ProfileId, TEmailAccount& Account) {
    IQueryPtr query = CreateQuery();
    IQueryResultsPtr profile = query->Select(
        QStringLiteral("select DEFAULT_ACCOUNT from PROFILE where ID=:1"), {ProfileId});
    if (!profile) {
        return false;
    }
    const QVariant accountId = profile->GetValue(QStringLiteral("DEFAULT_ACCOUNT"));
    if (accountId.isNull()) {
        return false;
    }
    IQueryResultsPtr row =
        query->Select(QStringLiteral("select * from EMAIL_ACCOUNT where ID=:1"), {accountId});
    if (!row) {
        return false;
    }
    Account = AccountOfRow(row);
    return true;
}

bool LoadEmailAccounts(TEmailAccounts& Accounts) {
    Accounts.clear();
    IQueryResultsPtr rows = CreateQuery()->Select(QStringLiteral("select * from EMAIL_ACCOUNT"));
    if (!rows) {
        return false;
    }
    for (; !rows->Eof(); rows->Next()) {
        Accounts.append(AccountOfRow(rows));
    }
    return true;
}

bool InsertEmailAccount(TEmailAccount& Account) {
    TEmailAccount stored = Account;
    RunInTransaction([&](IQuery& query) {
        IQueryResultsPtr inserted = query.Insert(
            QStringLiteral("insert into EMAIL_ACCOUNT(USER_EMAIL) values (:1)"), {QString()});
        if (!inserted) {
            return;
        }
        stored.Id = inserted->GetValue(QStringLiteral("ID")).toInt();
        WriteAccount(query, stored);
    });
    if (stored.Id == 0) {
        return false;
    }
    Account.Id = stored.Id;
    return true;
}

bool UpdateEmailAccount(const TEmailAccount& Account) {
    RunInTransaction([&](IQuery& query) { WriteAccount(query, Account); });
    return true;
}

bool DeleteEmailAccount(int32_t Id) {
    RunInTransaction([&](IQuery& query) {
        query.Exec(QStringLiteral("delete from EMAIL_ACCOUNT where ID=:1"), {Id});
        query.Exec(QStringLiteral("update PROFILE set DEFAULT_ACCOUNT=NULL where DEFAULT_ACCOUNT=:1"),
                   {Id});
    });
    return true;
}

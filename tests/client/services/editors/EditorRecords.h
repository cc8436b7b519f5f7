// Rows the editor tests start from: a mail account (its POP3 user is the given address) and
// a profile with a main account. Both raise when the database refuses them.
#pragma once

#include "client/services/data/EmailAccount.h"
#include "client/services/data/Profile.h"

#include <stdexcept>

inline int32_t AddAccount(const QString& User) {
    TEmailAccount a;
    a.Email = User;
    a.POPUser = User;
    a.POPPassword = QStringLiteral("secret");
    if (!InsertEmailAccount(a)) {
        throw std::runtime_error("account insert failed");
    }
    return a.Id;
}

inline int32_t AddProfile(const QString& Name, int32_t DefaultAccount) {
    TProfile p;
    p.Name = Name;
    p.Code = QStringLiteral("12345678");
    p.CatalogOutTavir = QStringLiteral("/tmp/");
    p.DefaultAccountId = DefaultAccount;
    if (!InsertProfile(p)) {
        throw std::runtime_error("profile insert failed");
    }
    return p.Id;
}

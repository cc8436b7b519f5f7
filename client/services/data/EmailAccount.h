// Mail accounts for sending and receiving, stored in EMAIL_ACCOUNT. The record holds the
// plain passwords in memory; the database holds them protected for the signed-in user.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QList>

struct TEmailAccount {
    int32_t Id = 0;
    QString Email;
    QString POPHost;
    QString POPPort;
    TSecureOptions POPSecure = SECURE_NONE;
    QString POPUser;
    QString POPPassword;
    QString SMTPHost;
    QString SMTPPort;
    TSecureOptions SMTPSecure = SECURE_NONE;
    QString SMTPUser;
    QString SMTPPassword;
};
using TEmailAccounts = QList<TEmailAccount>;

// False when the profile has no default account or it no longer exists.
bool LoadDefaultEmailAccount(int32_t ProfileId, TEmailAccount& Account);
// Empties Accounts first; false when there is no account.
bool LoadEmailAccounts(TEmailAccounts& Accounts);
// Adds the account with every field (one transaction); Account.Id becomes the new id.
bool InsertEmailAccount(TEmailAccount& Account);
// Writes every field; the passwords always in their protected form.
bool UpdateEmailAccount(const TEmailAccount& Account);
// Deletes the account and drops it as every profile's default (one transaction).
bool DeleteEmailAccount(int32_t Id);

// The stored form of a mail password: protected for the current user (marked text), empty
// for an empty password. Raises EClientError when no protection key can be had, rather
// than store the password in the clear.
QString StoredPassword(const QString& Plain);
// The plain password of a stored value: a protected value is opened (empty when it does
// not open: another user's or damaged); an unmarked value from an older store is taken as
// it stands.
QString PlainPassword(const QString& Stored);

// Profiles: one enterprise for which reports are protected and sent, stored in PROFILE.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QList>

enum TSignType : uint8_t { stSignOne = 0, stSignTwo = 1, stSignThree = 2 };
enum TAfterSignAction : uint8_t { asSaveToFile = 0, asSendWiaEmail = 1 };

struct TProfile {
    int32_t Id = 0;
    QString Name;
    QString Code;
    TSignType SignType = stSignOne;
    TAfterSignAction SignAfterAction = asSaveToFile;
    bool SignSeparate = false;
    QString CatalogOutNorva;
    QString CatalogOutTavir;
    QString CatalogOutDks;
    int32_t DefaultAccountId = 0; // 0: none
};
using TProfiles = QList<TProfile>;

// False (Profile unchanged) when there is no such profile.
bool LoadProfile(int32_t Id, TProfile& Profile);
// Empties Profiles first; false when there is no profile.
bool LoadProfiles(TProfiles& Profiles);
// Adds the profile with every field (one transaction); Profile.Id becomes the new id.
bool InsertProfile(TProfile& Profile);
// Writes every field; a DefaultAccountId that names no account is stored as NULL.
bool UpdateProfile(int32_t Id, const TProfile& Profile);
// Deletes the profile together with its receipts (one transaction); accounts stay.
bool DeleteProfile(int32_t Id);
// "[Id=..; Name=..; ...]" for log lines.
QString ProfileToString(const TProfile& Profile);

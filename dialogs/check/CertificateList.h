// The rows of a certificate list over the file storage (the storage windows and the typed
// choice show them) and the check of one listed certificate, without widgets.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngine.h"
#include "protection/include/VdStorage.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvdlg::check {

// One stored certificate: the five column texts, what finds it again in the storage, and
// its picture (0 certificate, 3 checked and the mark still valid, 4 outside its validity).
struct CertificateRow {
    QString owner;         // "Власник": the subject's common name
    QString issuerName;    // "ЦСК": the issuer's common name
    QString serial;        // "Серійний номер"
    QString ownerDetails;  // "Реквізити власника": the whole subject name
    QString issuerDetails; // "Реквізити ЦСК": the whole issuer name
    std::string issuer;    // the issuer as the storage compares it
    std::array<uint8_t, 20> serialNumber{};
    int picture = 0;
};

enum RowPicture { kRowCertificate = 0, kRowChecked = 3, kRowExpired = 4 };

// The kinds of the list's filter box, index → (filter, type, subtype) of the storage.
struct CertificateKind {
    const char* text;
    int32_t filter, type, subtype;
};
const std::vector<CertificateKind>& certificateKinds();
inline constexpr int kUsersKind = 6; // the kind a storage window starts with

// The certificates of the kind held by the context's storage; a certificate whose names or
// serial cannot be read is left out. now decides the expired picture.
std::vector<CertificateRow> FillCertificateList(const DialogsContext& context, int32_t filter,
                                                int32_t type, int32_t subtype,
                                                const SystemTime& now);
// The picture of one stored certificate (the rule of the rows above).
int rowPicture(const DialogsContext& context, StorageNode node, OstObject* certificate,
               const SystemTime& now);

// A new reference of the stored certificate of a row's issuer and serial (its node in node
// when given), or nullptr when the storage no longer holds it.
OstObject* listedCertificate(const DialogsContext& context, const std::string& issuer,
                             const std::array<uint8_t, 20>& serial, StorageNode* node = nullptr);

// Sorts by column 0-4 with the locale's comparison, descending when asked; rows that
// compare equal keep their order.
void sortRows(std::vector<CertificateRow>& rows, int column, bool descending);

} // namespace qvdlg::check

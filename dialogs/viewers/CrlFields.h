// The CRL viewer's texts: the field list, the revoked entries and the common page, read
// through the engine without a window.
#pragma once

#include "dialogs/viewers/FieldRows.h"
#include "dialogs/viewers/ViewerEngine.h"

#include <optional>

namespace qvdlg::viewers {

inline const QString kCrlParseError = QStringLiteral("Виникла помилка при розборі СВС");
inline const QString kCrlPartParseError = QStringLiteral("Виникла помилка при розборі частини СВС");

FieldsResult crlFields(const ViewerEngine& engine, OstObject* crl);

struct RevokedRow {
    QString serial;
    QString time;
    QString reason; // empty when the entry carries no reason code
    // The value area's three lines when the row is selected.
    QString memo() const;
};
// The number of revoked entries the CRL holds, as the CRL object counts them (0 for an
// object that is no CRL); the entries themselves are read one by one with crlEntry.
int32_t crlEntryCount(const ViewerEngine& engine, OstObject* crl);
// The index-th entry (from 0), or nothing when the engine cannot read it.
std::optional<RevokedRow> crlEntry(const ViewerEngine& engine, OstObject* crl, int32_t index);

struct CrlSummary {
    bool ok = false;
    QString ca;     // "ЦСК:"
    QString number; // "Реєстраційний номер:" (empty without a CRL number)
    QString issued; // "Час формування:", with ".\nНаступний - " and the next update when known
};
CrlSummary crlSummary(const ViewerEngine& engine, OstObject* crl);

} // namespace qvdlg::viewers

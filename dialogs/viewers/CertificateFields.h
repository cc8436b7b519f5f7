// The certificate viewer's texts: the field list of the detailed page and the four lines of
// the common page, read through the engine and built without a window.
#pragma once

#include "dialogs/viewers/FieldRows.h"
#include "dialogs/viewers/ViewerEngine.h"

#include <array>

namespace qvdlg::viewers {

inline const QString kCertificateParseError =
    QStringLiteral("Виникла помилка при розборі сертифіката");
inline const QString kCertificatePartParseError =
    QStringLiteral("Виникла помилка при розборі частини сертифіката");

// The names of the subject's eight extra texts, in the order of both field lists: address,
// telephone, DNS name, e-mail, EDRPOU, DRFO, NBU and SPFM codes.
const std::array<QString, 8>& subjectExtraNames();

// Pictures of the certificate and CRL field lists.
inline constexpr int kFieldPicture = 0;
inline constexpr int kErrorPicture = 1;

FieldsResult certificateFields(const ViewerEngine& engine, OstObject* certificate);

struct CertificateSummary {
    bool ok = false;
    QString ca;     // "ЦСК:" (the issuer's common name)
    QString user;   // "Користувач:" (the subject's common name)
    QString valid;  // "Дійсний:" ("з dd.mm.yyyy до dd.mm.yyyy")
    QString serial; // "Реєстраційний номер:"
};
// Every text empty when !ok (the error box is then kCertificateParseError).
CertificateSummary certificateSummary(const ViewerEngine& engine, OstObject* certificate);

// The error row a field list ends with when reading failed: the whole-object text when
// nothing was listed, else the partial one.
void endWithError(FieldList& list, const QString& whole, const QString& part);

} // namespace qvdlg::viewers

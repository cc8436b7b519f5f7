// TDocumentName: recognises a report or receipt file by its name alone. A path is cut down
// to the bare report name; its length and extension tell for which state body the report is
// meant, and the fixed-width fields of that body's layout give the enterprise code, the
// document type and the report date. The file itself is never opened.
#pragma once

#include "client/services/core/Interfaces.h"

class TDocumentName final : public IDocumentName {
public:
    // Parses FileName at once unless it is empty.
    explicit TDocumentName(const QString& FileName);

    QString GetOriginalFileName() override;
    // Never raises: an unknown layout gives daUnknown, a field that does not decode is
    // logged (category "parse_filename") and leaves the remaining fields as they were.
    void Parse(const QString& FileName) override;
    bool IsKnown() override;
    TDocumentAgency GetAgency() override;
    QString GetEDRPOUCode() override;
    QString GetDocumentType() override;
    TDateTime GetDateTime() override;

    // The pieces the last parse cut the name into (not part of the interface).
    const QString& BareName() const { return FName; }
    const QString& Suffix() const { return FSuffix; }
    const QString& Extension() const { return FExtension; }

private:
    void DecodeRegional(qsizetype codeAt, qsizetype typeAt, qsizetype monthAt);
    void DecodePensionFund();

    QString FOriginalFileName;
    TDocumentAgency FAgency = daUnknown;
    QString FName;
    QString FSuffix;
    QString FExtension;
    QString FEDRPOCode;
    QString FDocumentType;
    TDateTime FDateTime = 0;
};

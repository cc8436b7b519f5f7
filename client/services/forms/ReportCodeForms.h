// The two report-code application documents of the tax office: the contract on the
// recognition of electronic documents (1391001) and the application for the registration
// of electronic signatures (1391101), each for individuals ("F") and legal persons ("J").
//
// Everything below the windows lives here: the values of one document, the input checks in
// their fixed order, the report file name, the XML document (Windows-1251, characters the
// code page lacks as character references), and the values kept in the user settings per
// form and enterprise. The windows only move values between their inputs and these records.
#pragma once

#include "client/services/data/Profile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

enum class TReportCodeKind { Contract1391001, Application1391101 };

struct TData1391001 {
    QString HNUM;
    QDateTime HFILL;
    QString HVRK;
    QString HBOSVRK;
    QString HTIN;
    QString HBOS;
    QString H01G1S;
    QString HTINVRK;
    QString HLOCVRK;
    QString HNAME;
    QString HLOC;
    QDateTime HFILL1;
    QDateTime HFILL2;
    QString C_VRK_ORIG;
};

// One signer of the application: full name, DRFO code, post, signature type (0-2).
struct TSignerRow {
    QString G1;
    QString G2;
    QString G3;
    int G4 = 0;
};

struct TData1391101 {
    QDateTime HFILL;
    QString HNUM;
    QString HVRK;
    QString HNAME;
    QString HTIN;
    TSignerRow Rows[3];
    QString HBOS;
    QString HPOST;
    QString HEXECUTOR;
    QString HTEL;
    QString C_VRK_ORIG;
};

// The first failing input check: the warning text and the objectName of the input that
// takes the focus.
struct TFormCheckFailure {
    QString Message;
    QString Field;
};

// Stored values: NAME=VALUE items in their order.
using TNamedItems = QList<QPair<QString, QString>>;

namespace reportcodes {

// Input limits the windows enforce and the checks test again.
constexpr int kCodeMaxLength = 10;   // EDRPOU or DRFO code, or a passport
constexpr int kOfficeCodeLength = 4; // code of the tax office
constexpr int kNumberMaxLength = 7;  // document number

// The signature types of an application row, in their list order.
const QStringList& SignatureTypes();

// "F1391001", "J1391001", "F1391101" or "J1391101".
QString FormCode(TReportCodeKind Kind, bool Individual);
// The window captions.
QString Caption(TReportCodeKind Kind, bool Individual);
// The log category: "report_1391001" or "report_1391101".
QString LogCategory(TReportCodeKind Kind);

// The code pattern: 8 to 10 digits, or a passport: two letters and six digits.
bool IsTaxpayerCode(const QString& Text);

std::optional<TFormCheckFailure> Check(const TData1391001& Data);
std::optional<TFormCheckFailure> Check(const TData1391101& Data);

// The Tavir report file name of the document, ".xml" included.
QString FileName(TReportCodeKind Kind, bool Individual, const QString& Htin,
                 const QString& Hnum, const QDateTime& Hfill, const QString& OfficeCode);

// The XML documents, encoded in Windows-1251. SoftwareText is "software_name
// software_version".
QByteArray Xml(const TData1391001& Data, bool Individual, const QString& SoftwareText);
QByteArray Xml(const TData1391101& Data, bool Individual, const QString& SoftwareText);

// The stored form of a list of items: comma-separated NAME=VALUE, empty values left out, an
// item with a blank, comma or quotation mark enclosed in quotation marks (inner ones
// doubled). Parse reads that form back (and items without quotes).
QString JoinItems(const TNamedItems& Items);
TNamedItems ParseItems(const QString& Text);
QString ItemValue(const TNamedItems& Items, const QString& Name);

// Dates in the stored values: "dd.MM.yyyy hh:mm:ss" (the application's HFILL: the date
// only). A value that does not parse gives the present moment.
QString StoredDateTime(const QDateTime& Value);
QString StoredDate(const QDateTime& Value);
QDateTime ParseStoredDateTime(const QString& Text);

// The items kept per enterprise ("%s:%s") and, for the contract, per form (the office).
TNamedItems StoredItems(const TData1391001& Data);
TNamedItems OfficeItems(const TData1391001& Data);
TNamedItems StoredItems(const TData1391101& Data);
// Fills what the items hold; the rest of Data stays.
void LoadItems(const TNamedItems& Items, TData1391001& Data);
void LoadOfficeItems(const TNamedItems& Items, TData1391001& Data);
void LoadItems(const TNamedItems& Items, TData1391101& Data);

// Writes the document into the profile's report folder (replacing a file of that name),
// then stores the values and logs them. Raises EClientError with a Ukrainian text when the
// folder or file cannot be written; nothing is stored then. Returns the file's path.
QString Save(const TProfile& Profile, bool Individual, const TData1391001& Data);
QString Save(const TProfile& Profile, bool Individual, const TData1391101& Data);

} // namespace reportcodes

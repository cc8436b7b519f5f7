// Report file names. Three fixed-width layouts exist, told apart by the length of the bare
// name: 43 characters for the tax offices, 39 for the pension fund and 37 for the statistics
// committee, each with the extension .rpl or .xml. Positions in the comments below are
// 1-based, as the layouts are usually written; the code counts from 0.
#include "client/services/documents/DocumentName.h"

#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"

#include <QDate>

#include <algorithm>

namespace {

constexpr qsizetype kTaxOfficeLength = 43;
constexpr qsizetype kPensionFundLength = 39;
constexpr qsizetype kStatisticsLength = 37;
const QString kReportExtensions = QStringLiteral(".rpl;.xml");

// A field that does not decode; caught in Parse and logged, never seen by callers.
struct TNameFieldError {
    QString text;
};

// Only the ASCII digits count: a sign, a blank or another script's digits make the field
// something other than a decimal number.
int DecimalField(const QString& name, qsizetype at, qsizetype width) {
    const QString field = name.mid(at, width);
    int value = 0;
    for (QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            throw TNameFieldError{QStringLiteral("\"%1\" не є десятковим числом").arg(field)};
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

TDateTime DateValue(int year, int month, int day) {
    if (month < 1 || month > 12) {
        throw TNameFieldError{QStringLiteral("місяць %1 поза межами 1-12").arg(month)};
    }
    const QDate date(year, month, day);
    if (year < 1 || !date.isValid()) {
        throw TNameFieldError{QStringLiteral("дати %1.%2.%3 не існує")
                                  .arg(day, 2, 10, QLatin1Char('0'))
                                  .arg(month, 2, 10, QLatin1Char('0'))
                                  .arg(year, 4, 10, QLatin1Char('0'))};
    }
    // Counted from the calendar directly: a local-time conversion would move names whose
    // time falls into a summer-time gap.
    static const QDate epoch(1899, 12, 30);
    return static_cast<TDateTime>(epoch.daysTo(date));
}

TDateTime TimeValue(int hours, int minutes, int seconds) {
    if (hours > 23 || minutes > 59 || seconds > 59) {
        throw TNameFieldError{QStringLiteral("часу %1:%2:%3 не існує")
                                  .arg(hours, 2, 10, QLatin1Char('0'))
                                  .arg(minutes, 2, 10, QLatin1Char('0'))
                                  .arg(seconds, 2, 10, QLatin1Char('0'))};
    }
    return (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
}

bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 32;
}

} // namespace

TDocumentName::TDocumentName(const QString& FileName) : FOriginalFileName(FileName) {
    if (!FileName.isEmpty()) {
        Parse(FileName);
    }
}

QString TDocumentName::GetOriginalFileName() {
    return FOriginalFileName;
}

void TDocumentName::Parse(const QString& FileName) {
    // Names come from Windows folders ("\", "C:") as well as from our own ("/").
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')}) {
        cut = std::max(cut, FileName.lastIndexOf(separator));
    }
    FName = FileName.mid(cut + 1);

    const qsizetype dot = FName.lastIndexOf(QLatin1Char('.'));
    FExtension = dot >= 0 ? FName.mid(dot) : QString();
    if (dot >= 0) {
        FName.truncate(dot);
    }

    // A copy marker such as "-1" or "(2)" follows the report name; "(" is looked for in what
    // is left after "-", so of "A(1)-B" the suffix kept is "(1)". Without a cut the suffix
    // of an earlier parse stays.
    for (QChar mark : {QLatin1Char('-'), QLatin1Char('(')}) {
        const qsizetype at = FName.indexOf(mark);
        if (at >= 0) {
            FSuffix = FName.mid(at);
            FName.truncate(at);
        }
    }

    qsizetype first = 0;
    qsizetype last = FName.size();
    while (first < last && IsBlankOrControl(FName[first])) {
        ++first;
    }
    while (last > first && IsBlankOrControl(FName[last - 1])) {
        --last;
    }
    FName = FName.mid(first, last - first);

    FAgency = daUnknown;
    if (MatchesMaskList(FExtension, kReportExtensions)) {
        switch (FName.size()) {
        case kTaxOfficeLength: FAgency = daTAVIR; break;
        case kPensionFundLength: FAgency = daNORVA; break;
        case kStatisticsLength: FAgency = daDKS; break;
        default: break;
        }
    }

    try {
        switch (FAgency) {
        case daTAVIR: DecodeRegional(4, 14, 33); break;
        case daDKS: DecodeRegional(5, 15, 31); break;
        case daNORVA: DecodePensionFund(); break;
        case daUnknown: break;
        }
    } catch (const TNameFieldError& error) {
        // The name still counts as known; only the fields after the failure keep their
        // earlier values.
        WriteLog(QStringLiteral("помилка при розборі імені %1: %2").arg(FName, error.text),
                 QStringLiteral("parse_filename"));
    }
}

// Tax-office layout: code 5-14, document 15-22, month 34-35, year 36-39.
// Statistics layout: code 6-15, document 16-23, month 32-33, year 34-37.
void TDocumentName::DecodeRegional(qsizetype codeAt, qsizetype typeAt, qsizetype monthAt) {
    FEDRPOCode = FName.mid(codeAt, 10);
    // The field is zero-padded to ten: an 8-digit EDRPOU code loses its two zeros, a
    // 10-character personal code is kept whole. Only the first two zeros go.
    if (FEDRPOCode.startsWith(QLatin1String("00"))) {
        FEDRPOCode.remove(0, 2);
    }
    FDocumentType = FName.mid(typeAt, 8);
    const int month = DecimalField(FName, monthAt, 2);
    const int year = DecimalField(FName, monthAt + 2, 4);
    FDateTime = DateValue(year, month, 1);
}

// Pension-fund layout: code 6-15 padded with "Z", date DDMMYYYY 21-28, time HHNNSS 29-34,
// document type 35-37.
void TDocumentName::DecodePensionFund() {
    FEDRPOCode = FName.mid(5, 10);
    while (FEDRPOCode.endsWith(QLatin1Char('Z'))) {
        FEDRPOCode.chop(1);
    }
    FDocumentType = FName.mid(34, 3);
    const TDateTime date = DateValue(DecimalField(FName, 24, 4), DecimalField(FName, 22, 2),
                                     DecimalField(FName, 20, 2));
    const TDateTime time = TimeValue(DecimalField(FName, 28, 2), DecimalField(FName, 30, 2),
                                     DecimalField(FName, 32, 2));
    FDateTime = date + time;
}

bool TDocumentName::IsKnown() {
    return FAgency != daUnknown;
}

TDocumentAgency TDocumentName::GetAgency() {
    return FAgency;
}

QString TDocumentName::GetEDRPOUCode() {
    return FEDRPOCode;
}

QString TDocumentName::GetDocumentType() {
    return FDocumentType;
}

TDateTime TDocumentName::GetDateTime() {
    return FDateTime;
}

// Report file names: the three layouts, the cuts of path, extension and suffix, and the
// decoding failures that leave a name known but its date untouched.
#include "client/services/documents/DocumentName.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"

#include "TestRoot.h"

#include <QDate>
#include <QFile>

namespace {

// 1 March 2012 is day 40969 of the 1899-12-30 count.
constexpr TDateTime kMarch2012 = 40969;

// Gives whole days since 1899-12-30 plus the time as a fraction of a day. At(2012, 3, 15, 13, 45,
// 1) is 40983 + 49501 / 86400, about 40983.57293. The date must be valid: daysTo returns 0 for an
// invalid QDate, which would look like an untouched date.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return QDate(1899, 12, 30).daysTo(QDate(y, m, d)) + (h * 3600 + n * 60 + s) / 86400.0;
}

// Tax-office layout, 43 characters: office, code, document, state, correction, number,
// period type, month, year, office.
QString TaxName(const QString& code = "0012345678", const QString& month = "03") {
    // The code must stay 10 characters and the month 2, or the length is no longer 43 and the name
    // isn't recognised. With no day in this layout, the date decodes to the first of the month.
    return "2650" + code + "J0100108" + "1" + "00" + "0000001" + "1" + month + "2012" + "2650";
}

// Pension-fund layout, 39 characters.
QString PensionName(const QString& code = "12345678ZZ", const QString& date = "15032012",
                    const QString& time = "134501") {
    // The date is day, month, year and the time is hours, minutes, seconds, so the defaults mean
    // 15 March 2012, 13:45:01. ZZ pads an eight-digit code to ten characters.
    return "12345" + code + "00001" + date + time + "F01" + "1" + "A";
}

// Statistics layout, 37 characters.
QString StatisticsName(const QString& code = "0012345678") {
    // The month and year end the name, and as in the tax layout they decode to the first day of
    // that month.
    return "12345" + code + "S0100104" + "1" + "00" + "00001" + "03" + "2012";
}

// One input path and what each getter must return for it. Rows with daUnknown expect an empty
// code, an empty type and date 0, but may still expect a suffix, because cutting the name doesn't
// depend on recognising it.
struct NameCase {
    QString path;
    TDocumentAgency agency;
    QString code;
    QString type;
    TDateTime date;
    QString suffix;
};

class DocumentNameTest : public TestRoot {};

TEST_F(DocumentNameTest, LayoutsTable) {
    // The layout is chosen by length, so these checks catch a mistake in the builders before it
    // shows up as a row of unknown names.
    ASSERT_EQ(TaxName().size(), 43);
    ASSERT_EQ(PensionName().size(), 39);
    ASSERT_EQ(StatisticsName().size(), 37);
    const QString base = TaxName();
    // The code rows fix how padding is removed. Exactly two leading zeros go: 0012345678 gives
    // 12345678, and 0000123456 gives 00123456, not 123456. Trailing ZZ goes in the pension layout,
    // and a code of nothing but Z comes out empty. A full ten-digit code stays whole. The rows of
    // 42 and 44 characters show that a near miss in length is refused.
    const NameCase cases[] = {
        {"C:\\in\\26500012345678J0100108100000000110320122650.xml", daTAVIR, "12345678",
         "J0100108", kMarch2012, ""},
        {"/home/user/in/" + base + ".XML", daTAVIR, "12345678", "J0100108", kMarch2012, ""},
        {base + ".Rpl", daTAVIR, "12345678", "J0100108", kMarch2012, ""},
        {base + "-1.xml", daTAVIR, "12345678", "J0100108", kMarch2012, "-1"},
        {base + "(2).xml", daTAVIR, "12345678", "J0100108", kMarch2012, "(2)"},
        {"C:" + base + ".rpl", daTAVIR, "12345678", "J0100108", kMarch2012, ""},
        {" " + base + " .xml", daTAVIR, "12345678", "J0100108", kMarch2012, ""},
        {TaxName("1234567890") + ".xml", daTAVIR, "1234567890", "J0100108", kMarch2012, ""},
        {TaxName("0000123456") + ".xml", daTAVIR, "00123456", "J0100108", kMarch2012, ""},
        {base + ".txt", daUnknown, "", "", 0, ""},
        {base + ".xml.bak", daUnknown, "", "", 0, ""},
        {base + "", daUnknown, "", "", 0, ""},
        {base.left(42) + ".xml", daUnknown, "", "", 0, ""},
        {base + "7.xml", daUnknown, "", "", 0, ""},
        {"A(1)-B.xml", daUnknown, "", "", 0, "(1)"},
        // Pension fund and statistics committee: recognised by length, same extensions.
        {"/in/" + PensionName() + ".xml", daNORVA, "12345678", "F01",
         At(2012, 3, 15, 13, 45, 1), ""},
        {PensionName("ZZZZZZZZZZ") + ".RPL", daNORVA, "", "F01", At(2012, 3, 15, 13, 45, 1), ""},
        {PensionName("1234567890", "29022012", "235959") + "-3.xml", daNORVA, "1234567890", "F01",
         At(2012, 2, 29, 23, 59, 59), "-3"},
        {PensionName() + ".txt", daUnknown, "", "", 0, ""},
        {StatisticsName() + ".xml", daDKS, "12345678", "S0100104", kMarch2012, ""},
        {StatisticsName("1234567890") + ".rpl", daDKS, "1234567890", "S0100104", kMarch2012, ""},
        {StatisticsName() + ".doc", daUnknown, "", "", 0, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A new object for each row, because a failed decode keeps the earlier date and would
        // carry it into the next case.
        TDocumentName name(c.path);
        EXPECT_EQ(name.GetAgency(), c.agency);
        EXPECT_EQ(name.IsKnown(), c.agency != daUnknown);
        EXPECT_EQ(name.GetEDRPOUCode(), c.code);
        EXPECT_EQ(name.GetDocumentType(), c.type);
        // Times of day are rarely exact in binary. The tolerance of 1e-9 day is under 0.1 ms, far
        // less than the one-second step of the names.
        EXPECT_NEAR(name.GetDateTime(), c.date, 1e-9);
        EXPECT_EQ(name.Suffix(), c.suffix);
        EXPECT_EQ(name.GetOriginalFileName(), c.path);
    }
}

TEST_F(DocumentNameTest, CutsPathExtensionAndSuffix) {
    // The extension starts at the last dot, so .tar is not part of it. The bare name stops at the
    // first suffix mark, and the suffix here ends before the second one, leaving -B.tar in
    // neither.
    TDocumentName name("C:\\in\\A(1)-B.tar.xml");
    EXPECT_EQ(name.BareName(), "A");
    EXPECT_EQ(name.Suffix(), "(1)");
    EXPECT_EQ(name.Extension(), ".xml");
    TDocumentName none("folder/name");
    EXPECT_EQ(none.BareName(), "name");
    EXPECT_EQ(none.Extension(), "");
}

// A field that does not decode leaves the date as it was, is logged, and the name still
// counts as known; the fields decoded before it are written.
TEST_F(DocumentNameTest, UndecodableFieldsKeepDateAndAreLogged) {
    // Each bad field keeps its proper width, so the name still matches its layout and fails only
    // in decoding. "+3" and the blank in "12 000" are there because Qt's toInt accepts signs and
    // surrounding blanks, so a plain conversion would let them through.
    const QString bad[] = {
        TaxName("0012345678", "13") + ".xml",      // month 13
        TaxName("0012345678", "00") + ".xml",      // month 0
        TaxName("0012345678", "+3") + ".xml",      // not a decimal number
        PensionName("12345678ZZ", "30022012") + ".xml", // 30 February
        PensionName("12345678ZZ", "15032012", "240000") + ".xml",
        PensionName("12345678ZZ", "15032012", "12 000") + ".xml",
        PensionName("12345678ZZ", "15030000") + ".xml", // year 0
    };
    for (const QString& path : bad) {
        SCOPED_TRACE(path.toStdString());
        TDocumentName fresh(path);
        EXPECT_TRUE(fresh.IsKnown());
        EXPECT_EQ(fresh.GetDateTime(), 0);
        EXPECT_EQ(fresh.GetEDRPOUCode(), "12345678");

        // This object already holds a date from a good name, and the failed Parse keeps it. After
        // a reuse, a nonzero date is therefore no proof that the last name decoded.
        auto reused = CreateDocumentName(TaxName() + ".xml");
        reused->Parse(path);
        EXPECT_EQ(reused->GetDateTime(), kMarch2012);
        EXPECT_EQ(reused->GetOriginalFileName(), TaxName() + ".xml");
    }
    QFile log(DebugDir() + "parse_filename.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The log entry carries the bare name, without the extension.
    EXPECT_TRUE(text.contains("помилка при розборі імені " + TaxName("0012345678", "13") + ": "));
    // Each path is parsed twice, once by the fresh object and once by the reused one, so 7 names
    // give 14 entries. The good name used to build the reused object must add none.
    EXPECT_EQ(text.count("помилка при розборі імені"), 2 * std::size(bad));
}

TEST_F(DocumentNameTest, FactoryKeepsOriginalPathAcrossParses) {
    auto name = CreateDocumentName("C:\\in\\" + TaxName() + ".xml");
    // Unlike a bad field, a name outside the layouts does clear the known state, while the
    // original path stays the one given at creation.
    name->Parse("other.txt");
    EXPECT_FALSE(name->IsKnown());
    EXPECT_EQ(name->GetOriginalFileName(), "C:\\in\\" + TaxName() + ".xml");
    auto empty = CreateDocumentName(QString());
    EXPECT_FALSE(empty->IsKnown());
    EXPECT_EQ(empty->GetOriginalFileName(), "");
}

} // namespace

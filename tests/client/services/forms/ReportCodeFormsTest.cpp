// The report-code documents below the windows: checks in order, file names, the XML (its
// encoding, order and structure against the schemas beside this file), the stored values
// and the save into the profile's report folder.
#include "client/services/core/Factories.h"
#include "client/services/forms/ReportCodeForms.h"
#include "tests/client/ClientTestRoot.h"

#include "platform/Cp1251.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace reportcodes;

namespace {

// Follows the two report-code documents from a filled record to a file on disk. GoodContract and
// GoodApplication give records that pass Check; tests spoil a copy of them, or turn one into XML
// and read the bytes back as text, as a list of elements and against a schema. The settings tests
// take a record through StoredItems and JoinItems to one string and back through ParseItems and
// LoadItems. Save joins both ways, writing the file first and keeping the values only if that
// worked. The fixed date lets file names and XML dates be compared literally.
const QDateTime kMarch5 = QDateTime(QDate(2012, 3, 5), QTime(10, 20, 30));

// HTIN and HTINVRK differ, so a mix-up of the two shows, and the quotes in HNAME try the escaping.
// C_VRK_ORIG begins and ends the file name and is split over two elements of the XML head.
TData1391001 GoodContract() {
    TData1391001 d;
    d.HNUM = QStringLiteral("1");
    d.HFILL = kMarch5;
    d.HVRK = QStringLiteral("ДПІ у Шевченківському районі");
    d.HBOSVRK = QStringLiteral("І. Петренко");
    d.HTIN = QStringLiteral("12345678");
    d.HBOS = QStringLiteral("О. Коваль");
    d.H01G1S = QStringLiteral("статуту");
    d.HTINVRK = QStringLiteral("87654321");
    d.HLOCVRK = QStringLiteral("м. Київ, вул. Хрещатик, 1");
    d.HNAME = QStringLiteral("ТОВ \"Ромашка\"");
    d.HLOC = QStringLiteral("м. Київ, вул. Січова, 2");
    d.HFILL1 = kMarch5;
    d.HFILL2 = kMarch5;
    d.C_VRK_ORIG = QStringLiteral("0101");
    return d;
}

// Rows[1] stays empty between two filled rows, to show that a gap is skipped without renumbering
// the third. Rows[0] has an empty third value, which becomes a nil element. The last number of a
// row picks the post written to the XML: 0 gives Директор, 1 gives Бухгалтер.
TData1391101 GoodApplication() {
    TData1391101 d;
    d.HFILL = kMarch5;
    d.HNUM = QStringLiteral("12");
    d.HVRK = QStringLiteral("ДПІ");
    d.HNAME = QStringLiteral("ТОВ Ромашка");
    d.HTIN = QStringLiteral("12345678");
    d.Rows[0] = {QStringLiteral("Коваль Олена Іванівна"), QStringLiteral("1234567890"), QString(), 0};
    d.Rows[2] = {QStringLiteral("Бондар Іван"), QStringLiteral("2234567890"), QStringLiteral("бухгалтер"), 1};
    d.HBOS = QStringLiteral("О. Коваль");
    d.HPOST = QStringLiteral("бухгалтер");
    d.HEXECUTOR = QStringLiteral("І. Бондар");
    d.HTEL = QStringLiteral("+380441234567");
    d.C_VRK_ORIG = QStringLiteral("2650");
    return d;
}

// Converts bytes only: a character reference such as &#321; stays as it is written, so tests can
// still look for it.
QString Decode1251(const QByteArray& Bytes) {
    return QString::fromStdString(platform::cp1251ToUtf8(std::string(Bytes.constData(), size_t(Bytes.size()))));
}

// The element names below a parent, in order.
QStringList ChildNames(const QByteArray& Xml, const char* Parent) {
    QStringList names;
    // The parser takes the encoding from the XML declaration and keeps names in UTF-8, whatever
    // the document's own encoding. XML_PARSE_NONET forbids network access.
    xmlDoc* doc = xmlReadMemory(Xml.constData(), int(Xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc) {
        // A marker and not an empty list, which would look like a document that merely lacks the
        // parent.
        return {QStringLiteral("<not well-formed>")};
    }
    // Only direct children of the root are compared with Parent. Blank text between elements is a
    // node as well, so both levels pick out the elements.
    for (xmlNode* part = xmlDocGetRootElement(doc)->children; part; part = part->next) {
        if (part->type == XML_ELEMENT_NODE && xmlStrcmp(part->name, BAD_CAST Parent) == 0) {
            for (xmlNode* child = part->children; child; child = child->next) {
                if (child->type == XML_ELEMENT_NODE) {
                    // The name belongs to the document, which is freed below; the QString is a
                    // copy.
                    names << QString::fromUtf8(reinterpret_cast<const char*>(child->name));
                }
            }
        }
    }
    xmlFreeDoc(doc);
    return names;
}

// Validates the document against a schema of the tests folder; empty when valid.
QString SchemaErrors(const QByteArray& Xml, const char* SchemaFile) {
    const QByteArray path = QByteArray(PROJECT_SOURCE_DIR "/tests/client/services/forms/") + SchemaFile;
    xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(path.constData());
    xmlSchema* schema = xmlSchemaParse(parser);
    xmlSchemaValidCtxt* valid = xmlSchemaNewValidCtxt(schema);
    xmlDoc* doc = xmlReadMemory(Xml.constData(), int(Xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    QString result;
    // An unreadable schema has to give a text too: an empty result means valid, so a missing XSD
    // would otherwise pass each document.
    if (!schema || !doc) {
        result = QStringLiteral("schema or document unreadable");
    } else if (xmlSchemaValidateDoc(valid, doc) != 0) {
        // Only 0 means valid; an error code and the -1 of an internal failure both lead here. The
        // message belongs to the library and is copied before the contexts are freed, and only the
        // last error is kept.
        const xmlError* e = xmlGetLastError();
        result = e && e->message ? QString::fromUtf8(e->message) : QStringLiteral("invalid");
    }
    // Reached by the unreadable case as well, since these functions accept null. The validation
    // context refers to the schema and therefore goes before it.
    xmlFreeDoc(doc);
    xmlSchemaFreeValidCtxt(valid);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(parser);
    return result;
}

} // namespace

TEST(ReportCodeNames, ThePartsExampleAndItsVariants) {
    // The parts in order: office 0101, the code padded with zeros to ten (0012345678), form
    // F1391001, 100, the number padded to seven (0000001), 1, month 03, year 2012, office 0101
    // again. The day is not among them, so the same number on another day of that month gives the
    // same name.
    EXPECT_EQ(FileName(TReportCodeKind::Contract1391001, true, QStringLiteral("12345678"), QStringLiteral("1"),
                       kMarch5, QStringLiteral("0101")),
              QStringLiteral("01010012345678F1391001100000000110320120101.xml"));
    const QString legal = FileName(TReportCodeKind::Application1391101, false, QStringLiteral("АБ123456"),
                                   QStringLiteral("1234567"), kMarch5, QStringLiteral("2650"));
    EXPECT_EQ(legal, QStringLiteral("265000АБ123456J1391101100123456710320122650.xml"));
    // The 4 is the length of ".xml". The parts add up to 4 + 10 + 8 + 3 + 7 + 1 + 2 + 4 + 4 = 43,
    // and the two Cyrillic letters count as one character each.
    EXPECT_EQ(legal.size() - 4, 43);
    // The flag decides only the letter, F for true and J for false; the digits come from the kind
    // of document.
    EXPECT_EQ(FormCode(TReportCodeKind::Contract1391001, false), QStringLiteral("J1391001"));
    EXPECT_EQ(FormCode(TReportCodeKind::Application1391101, true), QStringLiteral("F1391101"));
}

TEST(ReportCodeChecks, TaxpayerCodePattern) {
    // Blanks around the code are accepted here, while the profile editor's IsProfileCode refuses
    // them.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"12345678", true}, {"1234567890", true}, {" 12345678 ", true}, {"1234567", false},
                 {"12345678901", false}, {"АБ123456", true}, {"ab123456", true}, {"../12345", false},
                 {"A/123456", false}, {"1a123456", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsTaxpayerCode(QString::fromUtf8(c.text)), c.ok) << c.text;
    }
}

TEST(ReportCodeChecks, ContractChecksInTheirOrder) {
    struct Row {
        std::function<void(TData1391001&)> spoil;
        const char* message;
        const char* field;
    };
    // Rows that spoil two fields fix the order: the first leaves both HVRK and C_VRK_ORIG empty
    // and must be answered for HVRK. In the same way C_VRK_ORIG comes before HTIN, HTIN before
    // HBOS and HBOS before HNAME. The other rows fix the text and field of a single failure, so a
    // new check needs a row with two spoiled fields to hold its place.
    const Row rows[] = {
        {[](TData1391001& d) { d.HVRK = QStringLiteral("  "); d.C_VRK_ORIG.clear(); },
         "Не вказано орган гаротної служби.", "EditHVRK"},
        {[](TData1391001& d) { d.C_VRK_ORIG.clear(); d.HTIN.clear(); },
         "Не вказано код Гарот, в яку подається договір.", "EditVRKORIG"},
        {[](TData1391001& d) { d.C_VRK_ORIG = QStringLiteral("010"); }, "Код Гарот повинен складатись з 4 цифр.",
         "EditVRKORIG"},
        {[](TData1391001& d) { d.C_VRK_ORIG = QStringLiteral("01/1"); }, "Код Гарот повинен складатись з 4 цифр.",
         "EditVRKORIG"},
        {[](TData1391001& d) { d.HTIN.clear(); d.HBOS.clear(); }, "Не вказано код ЄДРПО / ДРФО платника податків.",
         "EditHTIN"},
        {[](TData1391001& d) { d.HTIN = QStringLiteral("1234"); },
         "Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер паспорту у форматі AA000000.",
         "EditHTIN"},
        {[](TData1391001& d) { d.HBOS.clear(); d.HNAME.clear(); }, "Не вказано особу платника податків.", "EditHBOS"},
        {[](TData1391001& d) { d.HNAME.clear(); }, "Не вказано назву організації платника податків.", "EditHNAME"},
        {[](TData1391001& d) { d.HTINVRK.clear(); }, "Не вказано код ЄДРПО органу Гарот.", "EditHTINVRK"},
        {[](TData1391001& d) { d.HTINVRK = QStringLiteral("12"); },
         "Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер паспорту у форматі AA000000.",
         "EditHTINVRK"},
        {[](TData1391001& d) { d.HLOC.clear(); }, "Не вказано місцезнаходження платника податків.", "EditHLOC"},
        {[](TData1391001& d) { d.HNUM = QStringLiteral("1/2"); },
         "Номер документа повинен складатися лише з цифр (не більше 7).", "EditHNUM"},
    };
    // The unspoiled record has to pass, or a failure below might not come from what the row
    // changed.
    EXPECT_FALSE(Check(GoodContract()).has_value());
    for (const Row& row : rows) {
        // A fresh copy for each row, so that one row's damage does not reach the next.
        TData1391001 d = GoodContract();
        row.spoil(d);
        const auto failure = Check(d);
        ASSERT_TRUE(failure.has_value()) << row.message;
        EXPECT_EQ(failure->Message, QString::fromUtf8(row.message));
        EXPECT_EQ(failure->Field, QLatin1String(row.field));
    }
}

TEST(ReportCodeChecks, ApplicationChecksInTheirOrder) {
    struct Row {
        std::function<void(TData1391101&)> spoil;
        const char* message;
        const char* field;
    };
    // The order differs from the contract's: here HNAME is answered before HTIN. The first row
    // shows that HVRK comes before HTEL, and in the last a phone of one blank counts as missing.
    const Row rows[] = {
        {[](TData1391101& d) { d.HVRK.clear(); d.HTEL.clear(); }, "Не вказано орган гаротної служби.", "EditHVRK"},
        {[](TData1391101& d) { d.C_VRK_ORIG.clear(); }, "Не вказано код Гарот, в яку подається договір.", "EditVRKORIG"},
        {[](TData1391101& d) { d.C_VRK_ORIG = QStringLiteral("265"); }, "Код Гарот повинен складатись з 4 цифр.",
         "EditVRKORIG"},
        {[](TData1391101& d) { d.HNAME.clear(); d.HTIN.clear(); }, "Не вказано найменування платника податків.",
         "EditHNAME"},
        {[](TData1391101& d) { d.HTIN.clear(); }, "Не вказано код ЄДРПО / ДРФО платника податків.", "EditHTIN"},
        {[](TData1391101& d) { d.HTIN = QStringLiteral("ABC"); },
         "Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер паспорту у форматі AA000000.",
         "EditHTIN"},
        {[](TData1391101& d) { d.HBOS.clear(); }, "Не вказано ініціали та прізвище керівника.", "EditHBOS"},
        {[](TData1391101& d) { d.HTEL = QStringLiteral(" "); }, "Не вказано контактний телефон.", "EditHTEL"},
    };
    EXPECT_FALSE(Check(GoodApplication()).has_value());
    for (const Row& row : rows) {
        TData1391101 d = GoodApplication();
        row.spoil(d);
        const auto failure = Check(d);
        ASSERT_TRUE(failure.has_value()) << row.message;
        EXPECT_EQ(failure->Message, QString::fromUtf8(row.message));
        EXPECT_EQ(failure->Field, QLatin1String(row.field));
    }
}

TEST(ReportCodeXml, ContractHeadBodyAndEncoding) {
    TData1391001 d = GoodContract();
    d.HLOC = QStringLiteral("вул. Łódzka Ω, 5 & <8>"); // Ł and Ω are not in Windows-1251
    const QByteArray xml = Xml(d, true, QStringLiteral("Тарнея 1.0.0.0"));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")) << xml.left(60).constData();
    // References carry the Unicode number in decimal: Ł is U+0141, which is 321, and Ω is U+03A9,
    // which is 937.
    EXPECT_TRUE(xml.contains("&#321;")) << "Ł as a character reference";
    EXPECT_TRUE(xml.contains("&#937;")) << "Ω as a character reference";
    EXPECT_EQ(xml.count('?'), 2) << "no character became a question mark (two belong to the declaration)";
    const QString text = Decode1251(xml);
    EXPECT_TRUE(text.contains(QStringLiteral("xsi:noNamespaceSchemaLocation=\"F1391001.XSD\"")));
    // C_VRK_ORIG is cut in two here, two digits for each element, which is why Check insists on
    // exactly four.
    EXPECT_TRUE(text.contains(QStringLiteral("<C_REG>01</C_REG><C_RAJ>01</C_RAJ>")));
    // HNUM "1" is padded to seven digits as in the file name, which matches the limit of seven in
    // Check.
    EXPECT_TRUE(text.contains(QStringLiteral("<C_DOC_CNT>0000001</C_DOC_CNT>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<LINKED_DOCS xsi:nil=\"true\"/>")));
    // Day, month and year without separators: 5 March 2012 gives 05032012.
    EXPECT_TRUE(text.contains(QStringLiteral("<D_FILL>05032012</D_FILL>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<SOFTWARE>Тарнея 1.0.0.0</SOFTWARE>")));
    // In element text a quote may stand as it is or as an entity. Both mean the same to a reader
    // of XML, so the writer may use either.
    EXPECT_TRUE(text.contains(QStringLiteral("<HNAME>ТОВ &quot;Ромашка&quot;</HNAME>")) ||
                text.contains(QStringLiteral("<HNAME>ТОВ \"Ромашка\"</HNAME>")));
    // Compared in order and not just by name: HFILL1 stands before HNAME, and HFILL2 closes the
    // list. C_VRK_ORIG is absent, as its digits are in the head.
    EXPECT_EQ(ChildNames(xml, "DECLARBODY"),
              QStringList({"HNUM", "HFILL", "HVRK", "HBOSVRK", "HTIN", "HBOS", "H01G1S", "HTINVRK", "HLOCVRK",
                           "HFILL1", "HNAME", "HLOC", "HFILL2"}));
    EXPECT_EQ(SchemaErrors(xml, "Contract1391001.xsd"), QString());
    EXPECT_NE(SchemaErrors(xml, "Application1391101.xsd"), QString()) << "the schemas do tell documents apart";
    EXPECT_TRUE(Decode1251(Xml(d, false, QString())).contains(QStringLiteral("J1391001.XSD")));
}

TEST(ReportCodeXml, ApplicationRowsAndNilValues) {
    const QByteArray xml = Xml(GoodApplication(), false, QStringLiteral("Тарнея 1.0.0.0"));
    EXPECT_EQ(SchemaErrors(xml, "Application1391101.xsd"), QString());
    const QString text = Decode1251(xml);
    EXPECT_TRUE(text.contains(QStringLiteral("<C_DOC_SUB>911</C_DOC_SUB>")));
    // An empty value in a filled row is still written, marked nil, and not left out.
    EXPECT_TRUE(text.contains(QStringLiteral("<T1RXXXXG3S ROWNUM=\"1\" xsi:nil=\"true\"/>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<T1RXXXXG4S ROWNUM=\"1\">Директор</T1RXXXXG4S>")));
    // The first row's elements have no suffix; a later row adds its number, so Rows[2] gives _3
    // with ROWNUM 3.
    EXPECT_TRUE(text.contains(QStringLiteral("<T1RXXXXG4S_3 ROWNUM=\"3\">Бухгалтер</T1RXXXXG4S_3>")));
    // The empty Rows[1] must leave no element at all, not even a nil one, and the third row must
    // not move up into its number.
    EXPECT_FALSE(text.contains(QStringLiteral("_2")));
    EXPECT_FALSE(text.contains(QStringLiteral("ROWNUM=\"2\"")));
    const QStringList body = ChildNames(xml, "DECLARBODY");
    // Only the two ends are compared, because the table's elements between them depend on which
    // rows are filled.
    EXPECT_EQ(body.mid(0, 5), QStringList({"HFILL", "HNUM", "HVRK", "HNAME", "HTIN"}));
    EXPECT_EQ(body.mid(body.size() - 4), QStringList({"HBOS", "HPOST", "HEXECUTOR", "HTEL"}));
}

TEST(ReportCodeSettings, ItemsWithBlanksCommasAndQuotesRoundTrip) {
    const TNamedItems items = {{"A", "plain"},     {"B", "two words"}, {"C", "a,b"},
                               {"D", "say \"hi\""}, {"E", ""},          {"F", "=x="}};
    const QString stored = JoinItems(items);
    // An item with a blank, a comma or a quote is wrapped whole, name included, and its inner
    // quotes are doubled. F needs no wrapping: F==x= is split at the first = only, which gives the
    // name F and the value =x=.
    EXPECT_EQ(stored, QStringLiteral("A=plain,\"B=two words\",\"C=a,b\",\"D=say \"\"hi\"\"\",F==x="));
    TNamedItems expected = items;
    expected.removeAt(4); // empty values are left out
    EXPECT_EQ(ParseItems(stored), expected);
    // Names match without regard to case and the later item wins, so x=2 overrides X=1.
    EXPECT_EQ(ItemValue(ParseItems(QStringLiteral("X=1,x=2")), QStringLiteral("X")), QStringLiteral("2"));
    EXPECT_TRUE(ParseItems(QString()).isEmpty());
}

TEST(ReportCodeSettings, StoredValuesComeBackAndBadDatesBecomeNow) {
    TData1391001 d = GoodContract();
    // A comma and quotes in one value: without the wrapping it would fall into two items, and
    // without the doubling the quotes would end it early.
    d.HNAME = QStringLiteral("ТОВ \"Ромашка, Плюс\"");
    TData1391001 back;
    LoadItems(ParseItems(JoinItems(StoredItems(d))), back);
    EXPECT_EQ(back.HNAME, d.HNAME);
    // The time of day must come back too, 10:20:30 included; the application below is compared by
    // date alone.
    EXPECT_EQ(back.HFILL, d.HFILL);
    EXPECT_EQ(back.C_VRK_ORIG, d.C_VRK_ORIG);
    EXPECT_EQ(back.HTINVRK, d.HTINVRK);

    TData1391001 odd;
    // 31 February is no date, so HFILL becomes the current time. The five seconds leave room for a
    // slow run.
    LoadItems(ParseItems(QStringLiteral("HFILL=31.02.2012 10:00:00")), odd);
    EXPECT_LE(qAbs(odd.HFILL.secsTo(QDateTime::currentDateTime())), 5);

    TData1391101 a = GoodApplication();
    // Rows[1] has no name or number, so this shows that a row's post is stored even where the rest
    // of the row is empty.
    a.Rows[1].G4 = 2;
    TData1391101 aback;
    LoadItems(ParseItems(JoinItems(StoredItems(a))), aback);
    EXPECT_EQ(aback.Rows[0].G1, a.Rows[0].G1);
    EXPECT_EQ(aback.Rows[1].G4, 2);
    EXPECT_EQ(aback.Rows[2].G3, a.Rows[2].G3);
    EXPECT_EQ(aback.HFILL.date(), a.HFILL.date());
    TData1391101 badType;
    // x is no number and 7 is no known post; both must become 0, as the value later picks the
    // post's text. The suffix _2 belongs to Rows[1].
    LoadItems(ParseItems(QStringLiteral("T1RXXXXG4S=x,T1RXXXXG4S_2=7")), badType);
    EXPECT_EQ(badType.Rows[0].G4, 0);
    EXPECT_EQ(badType.Rows[1].G4, 0);
}

class ReportCodeSave : public ::testing::Test {
protected:
    TClientTestRoot root;
    TProfile profile;
    void SetUp() override {
        root.WriteParams("<params><param name=\"software_name\">Тарнея</param>"
                         "<param name=\"software_version\">1.0.0.0</param></params>");
        profile.Id = 1;
        // Names the folder below reports and ends the settings key, so the test of refused codes
        // changes this field alone.
        profile.Code = QStringLiteral("12345678");
    }
};

TEST_F(ReportCodeSave, WritesIntoTheReportFolderAndStoresTheValues) {
    const QString path = Save(profile, true, GoodContract());
    EXPECT_EQ(path, DataDir() + QStringLiteral("reports/12345678/01010012345678F1391001100000000110320120101.xml"));
    ASSERT_TRUE(QFile::exists(path));
    auto config = GetConfiguration();
    // Values are kept by form and enterprise, joined by a colon; the key without a code, read
    // below, serves all enterprises.
    EXPECT_EQ(ItemValue(ParseItems(config->ReadSetting(QStringLiteral("F1391001:12345678"))), QStringLiteral("HTIN")),
              QStringLiteral("12345678"));
    // The office of the last contract waits for the next enterprise's first contract.
    TData1391001 next;
    LoadOfficeItems(ParseItems(config->ReadSetting(QStringLiteral("F1391001"))), next);
    EXPECT_EQ(next.HVRK, GoodContract().HVRK);
    EXPECT_EQ(next.C_VRK_ORIG, QStringLiteral("0101"));
    // Only the office may be carried over: a HTIN filled here would put one enterprise's code into
    // another's contract.
    EXPECT_TRUE(next.HTIN.isEmpty());

    // Saving again for the same date and number replaces the file.
    TData1391001 again = GoodContract();
    again.HLOC = QStringLiteral("нова адреса");
    // The address is not part of the file name, so the path stays the same while the content
    // changes.
    EXPECT_EQ(Save(profile, true, again), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Decode1251(file.readAll()).contains(QStringLiteral("нова адреса")));
    // One entry shows that the second save replaced the file and put no second one beside it.
    EXPECT_EQ(QDir(DataDir() + QStringLiteral("reports/12345678")).entryList(QDir::Files).size(), 1);
}

TEST_F(ReportCodeSave, ACodeThatLeavesTheFolderIsRefusedAndNothingStored) {
    // ../x would climb out of reports, a/b would make two levels, and an empty code would put the
    // file straight into reports.
    for (const QString& code : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("*"), QString()}) {
        profile.Code = code;
        // The application itself passes Check, so the exception can only come from the profile's
        // code.
        EXPECT_THROW(Save(profile, false, GoodApplication()), EClientError) << code.toStdString();
    }
    EXPECT_TRUE(GetConfiguration()->ReadSetting(QStringLiteral("J1391101:../x")).isEmpty());
    // The reports folder may exist or not; what must not happen is a file in it.
    EXPECT_FALSE(QDir(DataDir() + QStringLiteral("reports")).exists() &&
                 !QDir(DataDir() + QStringLiteral("reports")).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ReportCodeSave, AFailedWriteStoresNothing) {
    // Opening a QFile makes no folders, so reports has to exist before the blocking file can be
    // created in it.
    QDir().mkpath(DataDir() + QStringLiteral("reports"));
    // A file where the enterprise's folder should be: the folder cannot be made.
    QFile blocker(DataDir() + QStringLiteral("reports/12345678"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(Save(profile, true, GoodContract()), EClientError);
    // Holds Save to its order: values stored before the file was written would describe a document
    // that does not exist.
    EXPECT_TRUE(GetConfiguration()->ReadSetting(QStringLiteral("F1391001:12345678")).isEmpty());
}

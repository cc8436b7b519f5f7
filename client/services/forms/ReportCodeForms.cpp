// The report-code application documents (ReportCodeForms.h).
#include "client/services/forms/ReportCodeForms.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/services/core/XmlHandles.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

namespace reportcodes {

namespace {

// Stored values are both written and read with this pattern, so changing it makes values saved
// earlier unreadable, and ParseStoredDateTime then falls back to the present moment. Without an
// AM/PM mark, hh counts 0 to 23.
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
// The root element binds the prefix xsi to this name, which the schema location and the nil marks
// rely on.
const char* const kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// Both Check overloads show these texts, so a rewording changes the contract and the application
// together.
const QString kNoOffice = QStringLiteral("Не вказано орган гаротної служби.");
const QString kNoOfficeCode = QStringLiteral("Не вказано код Гарот, в яку подається договір.");
const QString kOfficeCodeLengthText = QStringLiteral("Код Гарот повинен складатись з 4 цифр.");
const QString kNoTaxpayerCode = QStringLiteral("Не вказано код ЄДРПО / ДРФО платника податків.");
const QString kBadCode = QStringLiteral("Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або "
                                        "серію та номер паспорту у форматі AA000000.");
const QString kBadNumber = QStringLiteral("Номер документа повинен складатися лише з цифр (не більше 7).");

// A text of nothing but spaces counts as missing. The value itself is left untrimmed, so code that
// needs it trimmed does so again.
bool Blank(const QString& Text) {
    return Text.trimmed().isEmpty();
}

// Surrounding blanks are tolerated: " 1234 " passes. AddHead and FileName therefore trim the code
// again before cutting it up or joining it to other parts.
bool IsOfficeCode(const QString& Text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}$"));
    return pattern.match(Text.trimmed()).hasMatch();
}

// Zero digits are allowed, so a blank number passes and later becomes "0000000" in the head and
// the file name. The limit of 7 repeats kNumberMaxLength by hand; change both together.
bool IsNumber(const QString& Text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{0,7}$"));
    return pattern.match(Text.trimmed()).hasMatch();
}

std::optional<TFormCheckFailure> Fail(const QString& Message, const char* Field) {
    return TFormCheckFailure{Message, QLatin1String(Field)};
}

// The last argument (false) forbids cutting, so a text longer than Width comes back whole. "12" at
// width 7 gives "0000012", and an empty text gives seven zeros.
QString LeftPadded(const QString& Text, int Width) {
    return Text.rightJustified(Width, QLatin1Char('0'), false);
}

// 5 March 2024 gives "05032024". An invalid date gives an empty text, which Add turns into an
// empty element.
QString Compact(const QDateTime& Value) {
    return Value.toString(QStringLiteral("ddMMyyyy"));
}

// Control characters cannot stand in an XML 1.0 document: a value typed with one loses it.
QByteArray XmlValue(const QString& Text) {
    // The result is UTF-8, the encoding libxml2 expects in its tree; the change to the code page
    // happens later, in Encoded.
    QString clean;
    clean.reserve(Text.size());
    for (const QChar c : Text) {
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r')) {
            clean += c;
        }
    }
    return clean.toUtf8();
}

// Builds one DECLAR document in memory. FDoc holds the tree, and the node pointers handed out
// belong to it: callers must not free them or use them after the builder is gone.
class TXmlBuilder {
public:
    // The namespace binding is written as a plain attribute, and the later xsi: names are plain
    // text too, so the prefix has to be declared here on the root for them to resolve. libxml2
    // copies the strings, so SchemaFile need not outlive the call.
    TXmlBuilder(const char* SchemaFile) : FDoc(xmlNewDoc(XmlText("1.0"))) {
        FRoot = xmlNewDocNode(FDoc.get(), nullptr, XmlText("DECLAR"), nullptr);
        xmlDocSetRootElement(FDoc.get(), FRoot);
        xmlNewProp(FRoot, XmlText("xmlns:xsi"), XmlText(kSchemaInstance));
        xmlNewProp(FRoot, XmlText("xsi:noNamespaceSchemaLocation"), XmlText(SchemaFile));
    }
    xmlNode* Root() const { return FRoot; }
    // Appends a child at the end of Parent, so the order of calls is the order of elements in the
    // document. An empty value still produces the element, without content. xmlNewTextChild is
    // used because it escapes characters such as & in the value, which xmlNewChild expects to be
    // escaped already.
    xmlNode* Add(xmlNode* Parent, const char* Name, const QString& Value = QString()) {
        const QByteArray text = XmlValue(Value);
        return xmlNewTextChild(Parent, nullptr, XmlText(Name),
                               Value.isEmpty() ? nullptr : XmlText(text.constData()));
    }
    // Adds only the attribute; the caller sees to it that the element has no content.
    static void Nil(xmlNode* Node) { xmlNewProp(Node, XmlText("xsi:nil"), XmlText("true")); }

    // The document in Windows-1251; libxml2 writes what the code page lacks as &#N;.
    QByteArray Encoded() const {
        xmlChar* memory = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(FDoc.get(), &memory, &size, "windows-1251");
        // libxml2 leaves freeing the buffer to the caller, so it gets its owner before the check
        // and is released on the throw as well as on the return.
        TXmlCharPtr owned(memory);
        if (memory == nullptr || size <= 0) {
            throw EClientError(QStringLiteral("Не вдалося сформувати XML-документ заяви."));
        }
        // This constructor copies the bytes, so the result stays valid once the buffer is
        // released.
        return QByteArray(reinterpret_cast<const char*>(memory), size);
    }

private:
    TXmlDocPtr FDoc;
    // Points into the tree held by FDoc and is not freed separately.
    xmlNode* FRoot = nullptr;
};

// Writes the DECLARHEAD block both documents share. Form letter, document codes, padded number and
// period also go into the name built by FileName, so a change to one of them here has to be made
// there too.
void AddHead(TXmlBuilder& Xml, TReportCodeKind Kind, bool Individual, const QString& Htin,
             const QString& Hnum, const QDateTime& Hfill, const QString& Office,
             const QString& SoftwareText) {
    xmlNode* head = Xml.Add(Xml.Root(), "DECLARHEAD");
    const QString office = Office.trimmed();
    Xml.Add(head, "TIN", Htin);
    Xml.Add(head, "C_DOC", Individual ? QStringLiteral("F13") : QStringLiteral("J13"));
    Xml.Add(head, "C_DOC_SUB", Kind == TReportCodeKind::Contract1391001 ? QStringLiteral("910")
                                                                         : QStringLiteral("911"));
    Xml.Add(head, "C_DOC_VER", QStringLiteral("1"));
    Xml.Add(head, "C_DOC_TYPE", QStringLiteral("00"));
    // The head carries the number padded to seven digits, "12" as "0000012", while the body keeps
    // it as typed.
    Xml.Add(head, "C_DOC_CNT", LeftPadded(Hnum.trimmed(), kNumberMaxLength));
    // The four-digit office code is split in halves: "1234" gives C_REG "12" and C_RAJ "34".
    // C_VRK_ORIG below takes it whole.
    Xml.Add(head, "C_REG", office.mid(0, 2));
    Xml.Add(head, "C_RAJ", office.mid(2, 2));
    Xml.Add(head, "PERIOD_MONTH", Hfill.toString(QStringLiteral("MM")));
    Xml.Add(head, "PERIOD_TYPE", QStringLiteral("1"));
    Xml.Add(head, "PERIOD_YEAR", Hfill.toString(QStringLiteral("yyyy")));
    Xml.Add(head, "C_VRK_ORIG", office);
    Xml.Add(head, "C_DOC_STAN", QStringLiteral("1"));
    // No linked documents are listed, so the element is present but marked nil.
    TXmlBuilder::Nil(Xml.Add(head, "LINKED_DOCS"));
    Xml.Add(head, "D_FILL", Compact(Hfill));
    Xml.Add(head, "SOFTWARE", SoftwareText);
}

// For the contract of a legal person this gives "J1391001.XSD".
QString SchemaFile(TReportCodeKind Kind, bool Individual) {
    return FormCode(Kind, Individual) + QStringLiteral(".XSD");
}

// Empty values are added as well; JoinItems and ItemLines leave them out when they write.
void AddItem(TNamedItems& Items, const char* Name, const QString& Value) {
    Items.append({QLatin1String(Name), Value});
}

// The blank between the two parts is added even if both are empty, so the result is then a single
// space and not an empty text.
QString SoftwareText() {
    auto config = GetConfiguration();
    return config->GetParam(QStringLiteral("software_name"), QString()) + QLatin1Char(' ') +
           config->GetParam(QStringLiteral("software_version"), QString());
}

// The report folder of the profile; a code that could leave the reports folder is refused.
QString ReportFolder(const TProfile& Profile, const QString& Category) {
    const QString code = Profile.Code;
    // The code becomes a folder name below, so it has to be checked before the path is put
    // together.
    if (!IsPlainName(code)) {
        throw EClientError(QStringLiteral("Код підприємства \"%1\" містить недопустимі символи. "
                                          "Виправте код у профілі підприємства.")
                               .arg(code));
    }
    const QString folder = DataDir() + QStringLiteral("reports/") + code + QLatin1Char('/');
    // mkpath also succeeds if the folder exists already. A failure is just logged here, because
    // WriteDocument then cannot open its file and raises the error the user sees.
    if (!QDir().mkpath(folder)) {
        WriteLog(QStringLiteral("помилка створення каталогу: ") + folder, Category);
    }
    return folder;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves an
// earlier file of that name intact. The conditions run in order: writing needs the open file, and
// commit is reached only after the full number of bytes was accepted.
QString WriteDocument(const QString& Folder, const QString& Name, const QByteArray& Bytes) {
    const QString path = Folder + Name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.commit()) {
        throw EClientError(QStringLiteral("Не вдалося записати файл \"%1\": %2. Перевірте, чи є "
                                          "права на запис у папку і вільне місце.")
                               .arg(path, file.errorString()));
    }
    return path;
}

// A readable form for the log, one item per line without quoting. It is not the form ParseItems
// reads; that one comes from JoinItems.
QString ItemLines(const TNamedItems& Items) {
    QStringList lines;
    for (const auto& item : Items) {
        if (!item.second.isEmpty()) {
            lines << item.first + QLatin1Char('=') + item.second;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The common end of both Save overloads; the type of Values picks the StoredItems overload. The
// file comes first: if the folder code is refused or the write fails, the exception leaves before
// the settings are touched.
template <typename Data>
QString SaveDocument(TReportCodeKind Kind, const TProfile& Profile, bool Individual,
                     const Data& Values, const QByteArray& Document, const QString& Name) {
    const QString category = LogCategory(Kind);
    const QString path = WriteDocument(ReportFolder(Profile, category), Name, Document);
    auto config = GetConfiguration();
    const QString form = FormCode(Kind, Individual);
    const TNamedItems items = StoredItems(Values);
    // The key joins form and enterprise, for example "J1391001:" followed by the profile's code,
    // so the two taxpayer kinds and different enterprises keep separate values.
    config->WriteSetting(form + QLatin1Char(':') + Profile.Code, JoinItems(items));
    // OfficeItems takes the contract's record alone, so this has to be decided at compile time;
    // with an ordinary if the application's instance would not compile.
    if constexpr (std::is_same_v<Data, TData1391001>) {
        // The key is the bare form code, so the office details of the last saved contract are
        // shared by the enterprises using that form.
        config->WriteSetting(form, JoinItems(OfficeItems(Values)));
    }
    WriteLog(QStringLiteral("дані: ") + ItemLines(items), category);
    return path;
}

} // namespace

// The position in this list is what TSignerRow::G4 holds and what the settings store. Reordering
// the list or inserting before its end would change the meaning of rows saved earlier.
const QStringList& SignatureTypes() {
    static const QStringList types{QStringLiteral("Директор"), QStringLiteral("Бухгалтер"),
                                   QStringLiteral("Підпис податкових накладних")};
    return types;
}

// The result also serves as settings key and schema file name. Changing it would cut off the
// values stored under the old key.
QString FormCode(TReportCodeKind Kind, bool Individual) {
    return QString(Individual ? QLatin1Char('F') : QLatin1Char('J')) +
           (Kind == TReportCodeKind::Contract1391001 ? QStringLiteral("1391001")
                                                     : QStringLiteral("1391101"));
}

QString Caption(TReportCodeKind Kind, bool Individual) {
    if (Kind == TReportCodeKind::Contract1391001) {
        return Individual
                   ? QStringLiteral("Договір про визнання електронних документів для фізичних осіб")
                   : QStringLiteral("Договір про визнання електронних документів для юридичних осіб");
    }
    return Individual ? QStringLiteral("Заява про реєстрацію електронного цифрового підпису для "
                                       "фізичних осіб.")
                      : QStringLiteral("Заява про реєстрацію електронного цифрового підпису для "
                                       "юридичних осіб.");
}

// Documents for individuals and legal persons share one category per document kind.
QString LogCategory(TReportCodeKind Kind) {
    return Kind == TReportCodeKind::Contract1391001 ? QStringLiteral("report_1391001")
                                                    : QStringLiteral("report_1391101");
}

// [^\W\d_] means a word character that is neither digit nor underscore, and with the Unicode
// option that covers Cyrillic letters as well as Latin ones. "12345678" and "АА123456" pass;
// "1234567" is too short, and "A1234567" has one letter where two are needed. Surrounding blanks
// are ignored, so users of the code may have to trim it.
bool IsTaxpayerCode(const QString& Text) {
    // A passport series is two letters: nothing that could reach a file name as a path.
    static const QRegularExpression pattern(QStringLiteral("^((\\d{8,10})|([^\\W\\d_]{2}\\d{6}))$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(Text.trimmed()).hasMatch();
}

// The checks stop at the first failure, and the blank test precedes the format test of the same
// field so that a missing value gets its own message. HBOSVRK, H01G1S, HLOCVRK and the dates are
// not checked and may be blank.
std::optional<TFormCheckFailure> Check(const TData1391001& Data) {
    if (Blank(Data.HVRK)) return Fail(kNoOffice, "EditHVRK");
    if (Blank(Data.C_VRK_ORIG)) return Fail(kNoOfficeCode, "EditVRKORIG");
    if (!IsOfficeCode(Data.C_VRK_ORIG)) return Fail(kOfficeCodeLengthText, "EditVRKORIG");
    if (Blank(Data.HTIN)) return Fail(kNoTaxpayerCode, "EditHTIN");
    if (!IsTaxpayerCode(Data.HTIN)) return Fail(kBadCode, "EditHTIN");
    if (Blank(Data.HBOS)) return Fail(QStringLiteral("Не вказано особу платника податків."), "EditHBOS");
    if (Blank(Data.HNAME))
        return Fail(QStringLiteral("Не вказано назву організації платника податків."), "EditHNAME");
    if (Blank(Data.HTINVRK)) return Fail(QStringLiteral("Не вказано код ЄДРПО органу Гарот."), "EditHTINVRK");
    if (!IsTaxpayerCode(Data.HTINVRK)) return Fail(kBadCode, "EditHTINVRK");
    if (Blank(Data.HLOC))
        return Fail(QStringLiteral("Не вказано місцезнаходження платника податків."), "EditHLOC");
    // There is no blank test before this one because the number is optional.
    if (!IsNumber(Data.HNUM)) return Fail(kBadNumber, "EditHNUM");
    return std::nullopt;
}

// Works like the contract's check, but asks for the name ahead of the taxpayer code and also needs
// a telephone. HPOST, HEXECUTOR and the signer rows are not checked, so an application without
// signers passes.
std::optional<TFormCheckFailure> Check(const TData1391101& Data) {
    if (Blank(Data.HVRK)) return Fail(kNoOffice, "EditHVRK");
    if (Blank(Data.C_VRK_ORIG)) return Fail(kNoOfficeCode, "EditVRKORIG");
    if (!IsOfficeCode(Data.C_VRK_ORIG)) return Fail(kOfficeCodeLengthText, "EditVRKORIG");
    if (Blank(Data.HNAME))
        return Fail(QStringLiteral("Не вказано найменування платника податків."), "EditHNAME");
    if (Blank(Data.HTIN)) return Fail(kNoTaxpayerCode, "EditHTIN");
    if (!IsTaxpayerCode(Data.HTIN)) return Fail(kBadCode, "EditHTIN");
    if (Blank(Data.HBOS))
        return Fail(QStringLiteral("Не вказано ініціали та прізвище керівника."), "EditHBOS");
    if (Blank(Data.HTEL)) return Fail(QStringLiteral("Не вказано контактний телефон."), "EditHTEL");
    if (!IsNumber(Data.HNUM)) return Fail(kBadNumber, "EditHNUM");
    return std::nullopt;
}

// Joins fixed-width parts, which is why code and number are padded. Office 1234, code 12345678,
// number 12 and March 2024 for a legal person's contract give 1234 0012345678 J13 910 01 1 00
// 0000012 1 032024 1234, without the spaces, plus ".xml". The day is not included, so a second
// save in the same month with the same number, code and office yields the same name and replaces
// the file.
QString FileName(TReportCodeKind Kind, bool Individual, const QString& Htin, const QString& Hnum,
                 const QDateTime& Hfill, const QString& OfficeCode) {
    const QString office = OfficeCode.trimmed();
    return office + LeftPadded(Htin.trimmed(), kCodeMaxLength) +
           (Individual ? QStringLiteral("F13") : QStringLiteral("J13")) +
           (Kind == TReportCodeKind::Contract1391001 ? QStringLiteral("910") : QStringLiteral("911")) +
           QStringLiteral("01") + QStringLiteral("1") + QStringLiteral("00") +
           LeftPadded(Hnum.trimmed(), kNumberMaxLength) + QStringLiteral("1") +
           Hfill.toString(QStringLiteral("MMyyyy")) + office + QStringLiteral(".xml");
}

// Both Xml overloads follow one path: builder, head, body, encoding. The body elements appear in
// the order of the calls below, so moving a line changes the document.
QByteArray Xml(const TData1391001& Data, bool Individual, const QString& SoftwareText) {
    const auto kind = TReportCodeKind::Contract1391001;
    // The temporary byte array lives until the end of this statement, which is enough because the
    // constructor has the text copied into the tree.
    TXmlBuilder xml(SchemaFile(kind, Individual).toLatin1().constData());
    AddHead(xml, kind, Individual, Data.HTIN, Data.HNUM, Data.HFILL, Data.C_VRK_ORIG, SoftwareText);
    xmlNode* body = xml.Add(xml.Root(), "DECLARBODY");
    xml.Add(body, "HNUM", Data.HNUM);
    xml.Add(body, "HFILL", Compact(Data.HFILL));
    xml.Add(body, "HVRK", Data.HVRK);
    xml.Add(body, "HBOSVRK", Data.HBOSVRK);
    xml.Add(body, "HTIN", Data.HTIN);
    xml.Add(body, "HBOS", Data.HBOS);
    xml.Add(body, "H01G1S", Data.H01G1S);
    xml.Add(body, "HTINVRK", Data.HTINVRK);
    xml.Add(body, "HLOCVRK", Data.HLOCVRK);
    xml.Add(body, "HFILL1", Compact(Data.HFILL1));
    xml.Add(body, "HNAME", Data.HNAME);
    xml.Add(body, "HLOC", Data.HLOC);
    xml.Add(body, "HFILL2", Compact(Data.HFILL2));
    return xml.Encoded();
}

// Differs from the contract in the signer table, whose cells stand between HTIN and HBOS as direct
// children of the body.
QByteArray Xml(const TData1391101& Data, bool Individual, const QString& SoftwareText) {
    const auto kind = TReportCodeKind::Application1391101;
    TXmlBuilder xml(SchemaFile(kind, Individual).toLatin1().constData());
    AddHead(xml, kind, Individual, Data.HTIN, Data.HNUM, Data.HFILL, Data.C_VRK_ORIG, SoftwareText);
    xmlNode* body = xml.Add(xml.Root(), "DECLARBODY");
    xml.Add(body, "HFILL", Compact(Data.HFILL));
    xml.Add(body, "HNUM", Data.HNUM);
    xml.Add(body, "HVRK", Data.HVRK);
    xml.Add(body, "HNAME", Data.HNAME);
    xml.Add(body, "HTIN", Data.HTIN);
    for (int row = 0; row < 3; ++row) {
        const TSignerRow& signer = Data.Rows[row];
        // The first row is written even if blank, the others only with a G1. A skipped row leaves
        // a gap: with rows 0 and 2 filled, ROWNUM runs 1, 3.
        if (row > 0 && signer.G1.isEmpty()) {
            continue;
        }
        // The first row has no suffix; the next two get "_2" and "_3". StoredItems and LoadItems
        // build the same names for the settings.
        const QString suffix = row == 0 ? QString() : QStringLiteral("_%1").arg(row + 1);
        // An index outside the list falls back to 0, which keeps the lookup in the next line
        // within range.
        const int type = signer.G4 >= 0 && signer.G4 < SignatureTypes().size() ? signer.G4 : 0;
        // The document carries the signature type as text, whereas the settings keep its index.
        const QString values[4] = {signer.G1, signer.G2, signer.G3, SignatureTypes()[type]};
        for (int column = 0; column < 4; ++column) {
            // Row 1, column 0 gives "T1RXXXXG1S_2".
            const QByteArray name = QStringLiteral("T1RXXXXG%1S%2").arg(column + 1).arg(suffix).toLatin1();
            xmlNode* node = xml.Add(body, name.constData(), values[column]);
            xmlNewProp(node, XmlText("ROWNUM"), XmlText(QByteArray::number(row + 1).constData()));
            // A blank cell is kept and marked nil. This can happen in the first three columns; the
            // fourth has a text from the list.
            if (values[column].isEmpty()) {
                TXmlBuilder::Nil(node);
            }
        }
    }
    xml.Add(body, "HBOS", Data.HBOS);
    xml.Add(body, "HPOST", Data.HPOST);
    xml.Add(body, "HEXECUTOR", Data.HEXECUTOR);
    xml.Add(body, "HTEL", Data.HTEL);
    return xml.Encoded();
}

// The quotation marks enclose the whole item, name included: HNAME with the value A "B" becomes
// "HNAME=A ""B""". Leaving out empty values loses nothing on reading, since ItemValue returns an
// empty text for a missing name.
QString JoinItems(const TNamedItems& Items) {
    QStringList parts;
    for (const auto& item : Items) {
        if (item.second.isEmpty()) {
            continue;
        }
        QString text = item.first + QLatin1Char('=') + item.second;
        if (text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char(',')) ||
            text.contains(QLatin1Char('"'))) {
            // Inner marks have to be doubled before the outer ones are added, or the outer ones
            // would be doubled too.
            text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            text = QLatin1Char('"') + text + QLatin1Char('"');
        }
        parts << text;
    }
    return parts.join(QLatin1Char(','));
}

// Reads the text in one pass, one item per turn of the outer loop. A quotation mark has its
// special meaning only as the first character of an item; further on in an unquoted item it is an
// ordinary character.
TNamedItems ParseItems(const QString& Text) {
    TNamedItems items;
    int i = 0;
    const int n = int(Text.size());
    while (i < n) {
        QString item;
        if (Text[i] == QLatin1Char('"')) {
            ++i;
            // If the closing mark is missing, the rest of the text belongs to this item, commas
            // included.
            while (i < n) {
                if (Text[i] == QLatin1Char('"')) {
                    // Two marks in a row stand for one inside the value; a single one closes the
                    // item.
                    if (i + 1 < n && Text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text[i++];
            }
            while (i < n && Text[i] != QLatin1Char(',')) {
                ++i; // text after a closing quotation mark up to the comma is no part of it
            }
        } else {
            while (i < n && Text[i] != QLatin1Char(',')) {
                item += Text[i++];
            }
        }
        // At the end of the text there is no comma and i moves past n, which simply ends the loop.
        ++i; // the comma
        // The split is at the first equals sign, so "A=B=C" gives the name A and the value "B=C".
        // Items without a name or without the sign are dropped. The name is trimmed, the value is
        // kept as it stands.
        const int equals = int(item.indexOf(QLatin1Char('=')));
        if (equals > 0) {
            items.append({item.left(equals).trimmed(), item.mid(equals + 1)});
        }
    }
    return items;
}

// Names are compared without regard to case. The caller cannot tell a missing item from an empty
// one.
QString ItemValue(const TNamedItems& Items, const QString& Name) {
    QString value;
    for (const auto& item : Items) {
        if (item.first.compare(Name, Qt::CaseInsensitive) == 0) {
            value = item.second; // a later item of the same name wins
        }
    }
    return value;
}

QString StoredDateTime(const QDateTime& Value) {
    return Value.toString(kDateTimeFormat);
}

// Drops the time of day, so a value stored this way comes back from ParseStoredDateTime at
// midnight.
QString StoredDate(const QDateTime& Value) {
    return Value.toString(kDateFormat);
}

// Tries the full pattern first and the bare date second: "05.03.2024" becomes 5 March 2024,
// 00:00:00. Empty text matches neither and gives the present moment, so a field that was never
// stored starts with today's date.
QDateTime ParseStoredDateTime(const QString& Text) {
    QDateTime value = QDateTime::fromString(Text.trimmed(), kDateTimeFormat);
    if (!value.isValid()) {
        const QDate date = QDate::fromString(Text.trimmed(), kDateFormat);
        if (date.isValid()) {
            value = QDateTime(date, QTime(0, 0));
        }
    }
    return value.isValid() ? value : QDateTime::currentDateTime();
}

// The names have to match those LoadItems looks up. The office code is kept as VRK_ORIG here but
// as C_VRK_ORIG in the application's items.
TNamedItems StoredItems(const TData1391001& Data) {
    TNamedItems items;
    AddItem(items, "HNUM", Data.HNUM);
    AddItem(items, "HFILL", StoredDateTime(Data.HFILL));
    AddItem(items, "HVRK", Data.HVRK);
    AddItem(items, "HBOSVRK", Data.HBOSVRK);
    AddItem(items, "HTIN", Data.HTIN);
    AddItem(items, "HBOS", Data.HBOS);
    AddItem(items, "H01G1S", Data.H01G1S);
    AddItem(items, "HTINVRK", Data.HTINVRK);
    AddItem(items, "HLOCVRK", Data.HLOCVRK);
    AddItem(items, "HNAME", Data.HNAME);
    AddItem(items, "HLOC", Data.HLOC);
    AddItem(items, "HFILL1", StoredDateTime(Data.HFILL1));
    AddItem(items, "HFILL2", StoredDateTime(Data.HFILL2));
    AddItem(items, "VRK_ORIG", Data.C_VRK_ORIG);
    return items;
}

// The part of the contract that describes the office and not the taxpayer, under the same names as
// in StoredItems. LoadOfficeItems reads it back, so a field added here is needed there too.
TNamedItems OfficeItems(const TData1391001& Data) {
    TNamedItems items;
    AddItem(items, "HVRK", Data.HVRK);
    AddItem(items, "HBOSVRK", Data.HBOSVRK);
    AddItem(items, "H01G1S", Data.H01G1S);
    AddItem(items, "HTINVRK", Data.HTINVRK);
    AddItem(items, "HLOCVRK", Data.HLOCVRK);
    AddItem(items, "VRK_ORIG", Data.C_VRK_ORIG);
    return items;
}

// HFILL goes in without its time here, unlike in the contract.
TNamedItems StoredItems(const TData1391101& Data) {
    TNamedItems items;
    AddItem(items, "HNUM", Data.HNUM);
    AddItem(items, "HFILL", StoredDate(Data.HFILL));
    AddItem(items, "HVRK", Data.HVRK);
    AddItem(items, "HNAME", Data.HNAME);
    AddItem(items, "HTIN", Data.HTIN);
    AddItem(items, "HBOS", Data.HBOS);
    AddItem(items, "HPOST", Data.HPOST);
    AddItem(items, "HEXECUTOR", Data.HEXECUTOR);
    AddItem(items, "HTEL", Data.HTEL);
    // Unlike in the XML, no row is skipped. The type is stored as a number, so even a blank second
    // row leaves "T1RXXXXG4S_2=0" in the settings.
    for (int row = 0; row < 3; ++row) {
        const QString suffix = row == 0 ? QString() : QStringLiteral("_%1").arg(row + 1);
        const TSignerRow& signer = Data.Rows[row];
        const QString values[4] = {signer.G1, signer.G2, signer.G3, QString::number(signer.G4)};
        for (int column = 0; column < 4; ++column) {
            items.append({QStringLiteral("T1RXXXXG%1S%2").arg(column + 1).arg(suffix), values[column]});
        }
    }
    AddItem(items, "C_VRK_ORIG", Data.C_VRK_ORIG);
    return items;
}

// Each field of the record is assigned: a name absent from Items empties its text field and sets
// its date to the present moment. Values entered before the call are therefore lost.
void LoadItems(const TNamedItems& Items, TData1391001& Data) {
    Data.HNUM = ItemValue(Items, QStringLiteral("HNUM"));
    Data.HFILL = ParseStoredDateTime(ItemValue(Items, QStringLiteral("HFILL")));
    Data.HVRK = ItemValue(Items, QStringLiteral("HVRK"));
    Data.HBOSVRK = ItemValue(Items, QStringLiteral("HBOSVRK"));
    Data.HTIN = ItemValue(Items, QStringLiteral("HTIN"));
    Data.HBOS = ItemValue(Items, QStringLiteral("HBOS"));
    Data.H01G1S = ItemValue(Items, QStringLiteral("H01G1S"));
    Data.HTINVRK = ItemValue(Items, QStringLiteral("HTINVRK"));
    Data.HLOCVRK = ItemValue(Items, QStringLiteral("HLOCVRK"));
    Data.HNAME = ItemValue(Items, QStringLiteral("HNAME"));
    Data.HLOC = ItemValue(Items, QStringLiteral("HLOC"));
    Data.HFILL1 = ParseStoredDateTime(ItemValue(Items, QStringLiteral("HFILL1")));
    Data.HFILL2 = ParseStoredDateTime(ItemValue(Items, QStringLiteral("HFILL2")));
    Data.C_VRK_ORIG = ItemValue(Items, QStringLiteral("VRK_ORIG"));
}

// Assigns the office fields and leaves number, dates and taxpayer details alone. Called after
// LoadItems, it replaces the office values loaded there, with empty texts where Items lacks a
// name.
void LoadOfficeItems(const TNamedItems& Items, TData1391001& Data) {
    Data.HVRK = ItemValue(Items, QStringLiteral("HVRK"));
    Data.HBOSVRK = ItemValue(Items, QStringLiteral("HBOSVRK"));
    Data.H01G1S = ItemValue(Items, QStringLiteral("H01G1S"));
    Data.HTINVRK = ItemValue(Items, QStringLiteral("HTINVRK"));
    Data.HLOCVRK = ItemValue(Items, QStringLiteral("HLOCVRK"));
    Data.C_VRK_ORIG = ItemValue(Items, QStringLiteral("VRK_ORIG"));
}

// As with the contract, a missing name empties its field; missing signer cells give blank rows.
void LoadItems(const TNamedItems& Items, TData1391101& Data) {
    Data.HNUM = ItemValue(Items, QStringLiteral("HNUM"));
    Data.HFILL = ParseStoredDateTime(ItemValue(Items, QStringLiteral("HFILL")));
    Data.HVRK = ItemValue(Items, QStringLiteral("HVRK"));
    Data.HNAME = ItemValue(Items, QStringLiteral("HNAME"));
    Data.HTIN = ItemValue(Items, QStringLiteral("HTIN"));
    Data.HBOS = ItemValue(Items, QStringLiteral("HBOS"));
    Data.HPOST = ItemValue(Items, QStringLiteral("HPOST"));
    Data.HEXECUTOR = ItemValue(Items, QStringLiteral("HEXECUTOR"));
    Data.HTEL = ItemValue(Items, QStringLiteral("HTEL"));
    for (int row = 0; row < 3; ++row) {
        const QString suffix = row == 0 ? QString() : QStringLiteral("_%1").arg(row + 1);
        TSignerRow& signer = Data.Rows[row];
        signer.G1 = ItemValue(Items, QStringLiteral("T1RXXXXG1S") + suffix);
        signer.G2 = ItemValue(Items, QStringLiteral("T1RXXXXG2S") + suffix);
        signer.G3 = ItemValue(Items, QStringLiteral("T1RXXXXG3S") + suffix);
        bool ok = false;
        // A missing or non-numeric text leaves ok false, and the type becomes 0, as does a number
        // outside the list.
        const int type = ItemValue(Items, QStringLiteral("T1RXXXXG4S") + suffix).toInt(&ok);
        signer.G4 = ok && type >= 0 && type < SignatureTypes().size() ? type : 0;
    }
    Data.C_VRK_ORIG = ItemValue(Items, QStringLiteral("C_VRK_ORIG"));
}

// Document and name are complete before SaveDocument starts, so an encoding failure leaves folder
// and settings untouched. Check is not called here although the file name is built from the
// values, so it has to have passed beforehand.
QString Save(const TProfile& Profile, bool Individual, const TData1391001& Data) {
    const auto kind = TReportCodeKind::Contract1391001;
    return SaveDocument(kind, Profile, Individual, Data, Xml(Data, Individual, SoftwareText()),
                        FileName(kind, Individual, Data.HTIN, Data.HNUM, Data.HFILL, Data.C_VRK_ORIG));
}

// Takes the same path for the application; no per-form office values are stored for it.
QString Save(const TProfile& Profile, bool Individual, const TData1391101& Data) {
    const auto kind = TReportCodeKind::Application1391101;
    return SaveDocument(kind, Profile, Individual, Data, Xml(Data, Individual, SoftwareText()),
                        FileName(kind, Individual, Data.HTIN, Data.HNUM, Data.HFILL, Data.C_VRK_ORIG));
}

} // namespace reportcodes

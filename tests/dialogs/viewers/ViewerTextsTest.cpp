// The viewers' rows and texts over the test PKI, without a window: the field lists of
// certificates, requests and CRLs with their edge cases, the common pages, reading
// failures, the printed text, times, the RTF writer and the protected-data window's rows.
#include "ViewerPki.h"
#include "dialogs/viewers/CertificateFields.h"
#include "dialogs/viewers/CmsFields.h"
#include "dialogs/viewers/CrlFields.h"
#include "dialogs/viewers/RequestFields.h"
#include "dialogs/viewers/RtfWriter.h"
#include "platform/Cp1251.h"

#include <QtTest>

#include <openssl/bn.h>
#include <openssl/x509.h>

#include <cstring>
#include <map>

using namespace qvdlg::viewers;
using viewertests::ViewerPki;

namespace {

// Names with a leading "*" for main rows, as one list a table can state.
QStringList shape(const FieldsResult& result) {
    QStringList names;
    for (const FieldRow& row : result.list.rows()) {
        names << (row.main ? QStringLiteral("*") : QString()) + row.name;
    }
    return names;
}

// Returns the value of the first row with this name. A missing row gives a marker text instead of
// an empty string, so a comparison can tell it from a row whose value is empty.
QString valueOf(const FieldsResult& result, const QString& name) {
    for (const FieldRow& row : result.list.rows()) {
        if (row.name == name) {
            return row.value;
        }
    }
    return QStringLiteral("<no row>");
}

// The serial as OpenSSL reads it from the DER: upper-case hex without leading zero bytes.
QString opensslSerial(const testca::Bytes& der) {
    // d2i_X509 moves the pointer it is given past what it has read, so it gets a copy and not the
    // vector's own pointer.
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) {
        return {};
    }
    // The serial number belongs to x and must not be freed, so x is freed last. The BIGNUM is
    // newly allocated because no target is passed, and it has to be freed here, as does the hex
    // text.
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(x), nullptr);
    char* hex = BN_bn2hex(bn);
    QString text = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_free(bn);
    X509_free(x);
    // The viewers show whole bytes, so an odd number of digits gets a leading zero: "8" would
    // become "08".
    return text.size() % 2 ? QLatin1Char('0') + text : text;
}

// Lets the tests use the PKI without a null check each time: qFatal ends the program if there is
// none, so the reference is never taken from a null pointer.
ViewerPki& pki() {
    ViewerPki* made = ViewerPki::instance();
    if (!made) {
        qFatal("no test PKI");
    }
    return *made;
}

// A filled signer record over the given texts (every other text empty).
struct Signer {
    std::map<std::string, std::string> texts; // field name → UTF-8 value
    std::vector<std::string> store;           // Windows-1251 copies the record points into
    // The string pointers of this record lead into store, so it is usable only as long as this
    // object. A copy of a Signer would still point into the strings of the original.
    SignerOwnerInfo info{};

    explicit Signer(std::map<std::string, std::string> values, bool timeAvailable = false,
                    bool timeStamp = false)
        : texts(std::move(values)) {
        // Filled marks the record as holding data. The time is set in every case; the two flags
        // alone tell the code under test whether to show it and whether it is a time stamp.
        info.Filled = 1;
        info.bTimeAvail = timeAvailable;
        info.bTimeStamp = timeStamp;
        info.Time = VdSystemTime{2026, 3, 0, 9, 14, 5, 7, 0};
        // Pairs each name with the address of the record's pointer, so that one loop can set them
        // all. A key in texts that is not in this table is silently ignored.
        const std::pair<const char*, char**> fields[] = {
            {"CertAuth", &info.CertAuth},           {"CertAuthCN", &info.CertAuthCN},
            {"CertSerial", &info.CertSerial},       {"Client", &info.Client},
            {"ClientCN", &info.ClientCN},           {"ClientOrg", &info.ClientOrg},
            {"ClientOrgUnit", &info.ClientOrgUnit}, {"ClientTitle", &info.ClientTitle},
            {"ClientState", &info.ClientState},     {"ClientLocality", &info.ClientLocality},
            {"ClientFullName", &info.ClientFullName}, {"ClientAddress", &info.ClientAddress},
            {"ClientPhone", &info.ClientPhone},     {"ClientEMail", &info.ClientEMail},
            {"ClientDNS", &info.ClientDNS},         {"ClientEDRPOUCode", &info.ClientEDRPOUCode},
            {"ClientDRFOCode", &info.ClientDRFOCode}};
        // The reserve is needed for correctness, not speed. Each pointer is taken as soon as its
        // string is added, and a reallocation would move the strings and leave the earlier
        // pointers dangling.
        store.reserve(std::size(fields));
        for (const auto& [name, field] : fields) {
            auto it = texts.find(name);
            // A field without a text gets an empty string and not null; null pointers are covered
            // separately by cmsNullStrings.
            store.push_back(it == texts.end() ? std::string() : platform::utf8ToCp1251(it->second));
            *field = store.back().data();
        }
    }
};

// Of the additional data only the ЄДРПОУ code is filled, while phone, e-mail, address, DNS and
// ДРФО are left out. The expected lists in cmsRows_data therefore have exactly one row under
// "Додаткові дані".
std::map<std::string, std::string> fullSigner() {
    return {{"CertAuth", "CN=Test Intermediate CA, O=Tarneya Test PKI, C=UA"},
            {"CertAuthCN", "Test Intermediate CA"},
            {"CertSerial", "589CB7106B919CE1"},
            {"ClientCN", "Петренко Іван Степанович"},
            {"ClientFullName", "Петренко Іван Степанович"},
            {"ClientOrg", "Test Enterprise"},
            {"ClientOrgUnit", "Бухгалтерія"},
            {"ClientTitle", "Директор"},
            {"ClientState", "Київська"},
            {"ClientLocality", "Київ"},
            {"ClientEDRPOUCode", "30000001"}};
}

} // namespace

class ViewerTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this first and skips the other tests if it fails, so a PKI that could not be
    // made shows up as one failure here.
    void initTestCase() { QVERIFY(ViewerPki::instance()); }

    // Each table row names an entity and the complete list of rows expected for it. The lists are
    // put together from shared parts, and since they are compared whole, a missing, extra or
    // misplaced row fails the test.
    void certificateRows_data() {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QStringList>("rows");
        const QStringList head = {"*Реквізити власника", "*Реквізити ЦСК", "*Реєстраційний номер"};
        const QStringList validity = {"*Строк чинності сертифіката", "Сертифікат чинний з",
                                      "Сертифікат чинний до",
                                      "*Строк дії особистого ключа відсутній",
                                      "*Відкриті ключі криптографічних алгоритмів та протоколів",
                                      "Алгоритм ЕЦП"};
        // The agreement key adds three value rows: its protocol after the signature algorithm, its
        // public key after the signature key, and its identifier after the signature key's
        // identifier.
        QTest::newRow("user: extras, agreement key, CRL point")
            << "director"
            << head + QStringList{"*Додаткові дані власника", "Код ЄДРПОУ", "Код ДРФО"} + validity +
                   QStringList{"Протокол розподілу ключів", "Відкритий ключ ЕЦП",
                               "Відкритий ключ протоколу розподілу ключів",
                               "Ідентифікатор відкритого ключа ЕЦП",
                               "Ідентифікатор відкритого ключа протоколу розподілу ключів",
                               "*Використання ключів", "*Уточнене призначення ключів відсутнє",
                               "*Правила сертифікації", "*Тип власника",
                               "*Інф. про точки доступу до СВС ЦСК",
                               "Точка доступу до СВС ЦСК (1)", "*Ід. відкр. ключа ЕЦП ЦСК",
                               "*Сертифікат"};
        // With a signature key only, the three agreement rows are absent. The extended usage turns
        // the row ending in "відсутнє" into one that carries a value.
        QTest::newRow("server without subject extras, with an extended usage")
            << "tsp"
            << head + QStringList{"*Додаткові дані власника відсутні"} + validity +
                   QStringList{"Відкритий ключ ЕЦП", "Ідентифікатор відкритого ключа ЕЦП",
                               "*Використання ключів", "*Уточнене призначення ключів",
                               "*Правила сертифікації", "*Тип власника",
                               "*Інф. про точки доступу до СВС ЦСК",
                               "Точка доступу до СВС ЦСК (1)", "*Ід. відкр. ключа ЕЦП ЦСК",
                               "*Сертифікат"};
        // The path length is a value row under the owner type. With no CRL point, the heading
        // changes to its "відсутня" form and no numbered rows follow.
        QTest::newRow("root CA: path length, no CRL point")
            << "root-ca"
            << head + QStringList{"*Додаткові дані власника відсутні"} + validity +
                   QStringList{"Відкритий ключ ЕЦП", "Ідентифікатор відкритого ключа ЕЦП",
                               "*Використання ключів", "*Уточнене призначення ключів відсутнє",
                               "*Правила сертифікації", "*Тип власника",
                               "Обмеження на довжину ланцюжка",
                               "*Інф. про точки доступу до СВС ЦСК відсутня",
                               "*Ід. відкр. ключа ЕЦП ЦСК", "*Сертифікат"};
    }
    void certificateRows() {
        QFETCH(QString, entity);
        QFETCH(QStringList, rows);
        // The holder is named so that the object lives to the end of the test; it is released when
        // cert goes out of scope.
        auto cert = pki().certificate(entity.toStdString());
        const FieldsResult result = certificateFields(pki().viewerEngine(), cert.object);
        QVERIFY(result.error.isEmpty());
        QCOMPARE(shape(result), rows);
        for (const FieldRow& row : result.list.rows()) {
            // The picture depends on the main flag alone: main rows carry the field picture, value
            // rows none.
            QCOMPARE(row.picture, row.main ? kFieldPicture : kNoPicture);
        }
        // The expected serial is read from the same DER by OpenSSL, so the test needs no fixed
        // number and does not check the engine against itself.
        QCOMPARE(valueOf(result, "Реєстраційний номер"),
                 opensslSerial(pki().entity(entity.toStdString()).certificate));
    }

    void certificateValues() {
        auto cert = pki().certificate("director");
        const FieldsResult r = certificateFields(pki().viewerEngine(), cert.object);
        QCOMPARE(valueOf(r, "Реквізити ЦСК"),
                 QStringLiteral("CN=Test Intermediate CA, O=Tarneya Test PKI, C=UA"));
        QCOMPARE(valueOf(r, "Код ЄДРПОУ"), QStringLiteral("30000001"));
        QCOMPARE(valueOf(r, "Код ДРФО"), QStringLiteral("1234567890"));
        // 2024-01-01 00:00 UTC is 02:00 of winter time by the engine's fixed rule.
        QCOMPARE(valueOf(r, "Сертифікат чинний з"), QStringLiteral("01.01.2024 02:00:00"));
        // The end date falls in winter as well, so midnight UTC again shows as 02:00 and the date
        // does not change.
        QCOMPARE(valueOf(r, "Сертифікат чинний до"), QStringLiteral("31.12.2049 02:00:00"));
        // Only the beginning is compared here and in the next check, because the text goes on
        // after the comma with details this test does not fix.
        QVERIFY(valueOf(r, "Алгоритм ЕЦП").startsWith(QStringLiteral("ДСТУ 4145-2002, ")));
        QVERIFY(valueOf(r, "Протокол розподілу ключів").startsWith(QStringLiteral("Д-Г в гр. точок ЕК, ")));
        QCOMPARE(valueOf(r, "Використання ключів"),
                 QStringLiteral("ЕЦП, Неспростовність, Протоколи розподілу ключів"));
        QCOMPARE(valueOf(r, "Правила сертифікації"), QStringLiteral("Правила посиленої сертифікації"));
        QCOMPARE(valueOf(r, "Тип власника"), QStringLiteral("Не ЦСК"));
        QCOMPARE(valueOf(r, "Точка доступу до СВС ЦСК (1)"),
                 QStringLiteral("http://127.0.0.1:8080/crl/intermediate-ca-full.crl"));
        QCOMPARE(valueOf(r, "Сертифікат"), QStringLiteral("Посилений"));
        // Key identifiers: 32 bytes, a blank after each.
        QCOMPARE(valueOf(r, "Ід. відкр. ключа ЕЦП ЦСК").size(), 96);
        // The temporary holder lives until the end of the full expression, so the object is still
        // there while the fields are read and is released straight after. The result keeps texts,
        // not the object.
        const FieldsResult tsp = certificateFields(pki().viewerEngine(), pki().certificate("tsp").object);
        QCOMPARE(valueOf(tsp, "Уточнене призначення ключів"), QStringLiteral("Формування позначок часу"));
        const FieldsResult root = certificateFields(pki().viewerEngine(), pki().certificate("root-ca").object);
        QCOMPARE(valueOf(root, "Тип власника"), QStringLiteral("ЦСК"));
        QCOMPARE(valueOf(root, "Обмеження на довжину ланцюжка"), QStringLiteral("1"));
    }

    // The summary is shorter than the field list: the common name in place of the full issuer
    // name, and dates without the time of day. The serial is the same text in both.
    void certificateSummaryLines() {
        auto cert = pki().certificate("director");
        const CertificateSummary s = certificateSummary(pki().viewerEngine(), cert.object);
        QVERIFY(s.ok);
        QCOMPARE(s.ca, QStringLiteral("Test Intermediate CA"));
        QCOMPARE(s.user, QStringLiteral("Петренко Іван Степанович"));
        QCOMPARE(s.valid, QStringLiteral("з 01.01.2024 до 31.12.2049"));
        QCOMPARE(s.serial, opensslSerial(pki().entity("director").certificate));
    }

    // Objects that are no certificate, a missing one, or no engine: the error row alone.
    void certificateThatDoesNotRead_data() {
        // The column holds a selector for the test body, not the name of an entity.
        QTest::addColumn<QString>("what");
        QTest::newRow("a CRL given as a certificate") << "crl";
        QTest::newRow("a request given as a certificate") << "request";
        QTest::newRow("no object") << "null";
        QTest::newRow("no engine") << "no engine";
    }
    void certificateThatDoesNotRead() {
        QFETCH(QString, what);
        auto crl = pki().crl("empty.crl");
        auto request = pki().request("director");
        auto cert = pki().certificate("director");
        // The last branch serves only the "no engine" row. That row gets a certificate that reads
        // well, so the missing engine is the only possible cause of its error.
        OstObject* object = what == "crl" ? crl.object
                            : what == "request" ? request.object
                            : what == "null"    ? nullptr
                                                : cert.object;
        const ViewerEngine engine = what == "no engine" ? ViewerEngine(nullptr, nullptr)
                                                        : pki().viewerEngine();
        const FieldsResult r = certificateFields(engine, object);
        QCOMPARE(r.error, kCertificateParseError);
        // An object that does not read leaves one main row with the error text, an empty value and
        // the error picture, and the same text is in the error member.
        QCOMPARE(r.list.rows().size(), size_t(1));
        QCOMPARE(r.list.rows()[0], (FieldRow{kCertificateParseError, {}, kErrorPicture, true}));
        const CertificateSummary s = certificateSummary(engine, object);
        QVERIFY(!s.ok);
        // On failure no text of the summary may be set, so that a window cannot show a partly read
        // certificate.
        QVERIFY(s.ca.isEmpty() && s.user.isEmpty() && s.valid.isEmpty() && s.serial.isEmpty());
    }

    // With a row already in the list, the last text passed is the one that must be added.
    // crlThatDoesNotRead covers the case where nothing was read before the failure, which shows
    // kCrlParseError.
    void errorRowAfterOtherRows() {
        FieldList list;
        list.add(QStringLiteral("Реквізити ЦСК"), QStringLiteral("x"), true, kFieldPicture);
        endWithError(list, kCrlParseError, kCrlPartParseError);
        QCOMPARE(list.rows().back(), (FieldRow{kCrlPartParseError, {}, kErrorPicture, true}));
    }

    void requestRows_data() {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("type");
        // Both periods are absent in all three requests, so these rows are shared. They come
        // between the applicant's type and the key rows.
        const QStringList periods = {"*Строк чинності сертифіката відсутній",
                                     "*Строк дії особистого ключа відсутній",
                                     "*Відкриті ключі криптографічних алгоритмів та протоколів",
                                     "Алгоритм ЕЦП"};
        // A request signed with another certificate ends with a heading and two value rows that
        // identify that certificate by its issuer and its serial number.
        QTest::newRow("user signed by the CA")
            << "director"
            << QStringList{"*Реквізити заявника", "*Додаткові дані", "Код ЄДРПОУ", "Код ДРФО",
                           "Точка доступу до СВС (1)", "*Тип заявника"} + periods +
                   QStringList{"Протокол розподілу ключів", "Відкритий ключ ЕЦП",
                               "Відкритий ключ протоколу розподілу ключів",
                               "Ідентифікатор відкритого ключа ЕЦП",
                               "Ідентифікатор відкритого ключа протоколу розподілу ключів",
                               "*Уточнене призначення ключів відсутнє", "*Дані про підпис запита",
                               "Реквізити ЦСК заявника", "РН сертифіката заявника"}
            << "Користувач ЦСК";
        // A self-signed request has no signer's certificate to name, so a single main row takes
        // the place of the three signature rows.
        QTest::newRow("self-signed root without extras")
            << "root-ca"
            << QStringList{"*Реквізити заявника", "*Додаткові дані відсутні", "*Тип заявника"} +
                   periods +
                   QStringList{"Відкритий ключ ЕЦП", "Ідентифікатор відкритого ключа ЕЦП",
                               "*Уточнене призначення ключів відсутнє", "*Запит самопідписаний"}
            << "ЦСК";
        // A CRL point alone is enough for the "Додаткові дані" heading to appear without
        // "відсутні", even though neither code is filled.
        QTest::newRow("time-stamp server with its usage")
            << "tsp"
            << QStringList{"*Реквізити заявника", "*Додаткові дані", "Точка доступу до СВС (1)",
                           "*Тип заявника"} +
                   periods +
                   QStringList{"Відкритий ключ ЕЦП", "Ідентифікатор відкритого ключа ЕЦП",
                               "*Уточнене призначення ключів", "*Дані про підпис запита",
                               "Реквізити ЦСК заявника", "РН сертифіката заявника"}
            << "TSP-сервер";
    }
    void requestRows() {
        QFETCH(QString, entity);
        QFETCH(QStringList, rows);
        QFETCH(QString, type);
        auto request = pki().request(entity.toStdString());
        const FieldsResult r = requestFields(pki().viewerEngine(), request.object);
        QVERIFY(r.error.isEmpty());
        QCOMPARE(shape(r), rows);
        // The shape holds names only, so the applicant's type, which differs between the three
        // entities, is compared as a value.
        QCOMPARE(valueOf(r, "Тип заявника"), type);
    }

    // The director's request is signed by the intermediate CA. The issuer shown is therefore the
    // root, which issued that CA's certificate, and the serial is that of the CA's certificate,
    // not of the director's.
    void requestValues() {
        auto request = pki().request("director");
        const FieldsResult r = requestFields(pki().viewerEngine(), request.object);
        QCOMPARE(valueOf(r, "Реквізити ЦСК заявника"),
                 QStringLiteral("CN=Test Root CA, O=Tarneya Test PKI, C=UA"));
        QCOMPARE(valueOf(r, "РН сертифіката заявника"),
                 opensslSerial(pki().entity("intermediate-ca").certificate));
        QCOMPARE(valueOf(r, "Код ДРФО"), QStringLiteral("1234567890"));
        const FieldsResult tsp = requestFields(pki().viewerEngine(), pki().request("tsp").object);
        QCOMPARE(valueOf(tsp, "Уточнене призначення ключів"), QStringLiteral("Формування позначок часу"));
    }

    // Unlike certificates and CRLs, a request that does not read gives no error row: the text is
    // in error only and the list stays empty. The cast is needed because both elements of the
    // braced list must have the same type.
    void requestThatDoesNotRead() {
        auto cert = pki().certificate("director");
        for (OstObject* object : {cert.object, static_cast<OstObject*>(nullptr)}) {
            const FieldsResult r = requestFields(pki().viewerEngine(), object);
            QCOMPARE(r.error, kRequestParseError);
            QVERIFY(r.list.empty()); // and nothing more
        }
    }

    void crlRows_data() {
        QTest::addColumn<QString>("crl");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("issued");
        QTest::addColumn<int>("entries");
        // Both CRLs with a next update share this list. Without one, the value row becomes a main
        // row ending in "відсутній", at the same position.
        const QStringList withNext = {"*Реквізити ЦСК", "Час формування", "Час наступного формування",
                                      "*РН", "*Ідентифікатор відкритого ключа ЕЦП ЦСК"};
        // The summary joins the two times with a full stop and a line feed. When there is no next
        // update, as in the row below, the text is the issue time alone, without the full stop.
        QTest::newRow("the PKI's full CRL")
            << "intermediate-ca-full.crl" << withNext
            << "30.05.2026 03:00.\nНаступний - 06.06.2026 03:00" << 3;
        QTest::newRow("no entries, no next update")
            << "empty.crl"
            << QStringList{"*Реквізити ЦСК", "Час формування", "*Час наступного формування відсутній",
                           "*РН", "*Ідентифікатор відкритого ключа ЕЦП ЦСК"}
            << "30.05.2026 12:15" << 0;
        // Both times are 09:15 UTC in the CRL and fall in summer, so three hours are added and
        // 12:15 is shown. The summary leaves out the seconds.
        QTest::newRow("entries, one without a reason")
            << "entries.crl" << withNext << "30.05.2026 12:15.\nНаступний - 06.06.2026 12:15" << 3;
    }
    void crlRows() {
        QFETCH(QString, crl);
        QFETCH(QStringList, rows);
        QFETCH(QString, issued);
        QFETCH(int, entries);
        // The holder must outlive every call below, since the fields, the entry count and the
        // summary are each read from the same object.
        auto object = pki().crl(crl.toStdString());
        const FieldsResult r = crlFields(pki().viewerEngine(), object.object);
        QVERIFY(r.error.isEmpty());
        QCOMPARE(shape(r), rows);
        QCOMPARE(valueOf(r, "Реквізити ЦСК"),
                 QStringLiteral("CN=Test Intermediate CA, O=Tarneya Test PKI, C=UA"));
        QCOMPARE(crlEntryCount(pki().viewerEngine(), object.object), entries);
        const CrlSummary s = crlSummary(pki().viewerEngine(), object.object);
        QVERIFY(s.ok);
        QCOMPARE(s.ca, QStringLiteral("Test Intermediate CA"));
        QCOMPARE(s.issued, issued);
    }

    void crlEntriesAndNumber() {
        auto crl = pki().crl("entries.crl");
        const FieldsResult r = crlFields(pki().viewerEngine(), crl.object);
        // The CRL number is shown as whole bytes in hex, so 8 becomes "08".
        QCOMPARE(valueOf(r, "РН"), QStringLiteral("08"));
        QCOMPARE(valueOf(r, "Час наступного формування"), QStringLiteral("06.06.2026 12:15:00"));
        QCOMPARE(crlEntryCount(pki().viewerEngine(), crl.object), 3);
        std::vector<RevokedRow> rows;
        for (int32_t i = 0; i < 3; ++i) {
            const std::optional<RevokedRow> row = crlEntry(pki().viewerEngine(), crl.object, i);
            // QVERIFY leaves the test function when the entry is missing, so the optional is never
            // dereferenced while empty.
            QVERIFY(row);
            rows.push_back(*row);
        }
        // Indexes run from 0 to count - 1. One past the end gives an empty optional rather than an
        // error row.
        QVERIFY(!crlEntry(pki().viewerEngine(), crl.object, 3)); // past the last one
        // The leading zero bytes of the serial are dropped, leaving 0A11. The entry's time is
        // 12:00 UTC on 10 May, shown as 15:00 in summer time.
        QCOMPARE(rows[0].memo(), QStringLiteral("РН: 0A11\nЧас: 10.05.2026 15:00:00\n"
                                                "Причина: Компрометація ос. ключа"));
        QCOMPARE(rows[1].reason, QStringLiteral("Компрометація ос. ключа ЦСК"));
        QCOMPARE(rows[2].reason, QString()); // no reason code: no reason text
        QCOMPARE(crlSummary(pki().viewerEngine(), crl.object).number, QStringLiteral("08"));
    }

    void crlThatDoesNotRead() {
        auto cert = pki().certificate("director");
        const FieldsResult r = crlFields(pki().viewerEngine(), cert.object);
        QCOMPARE(r.error, kCrlParseError);
        QCOMPARE(r.list.rows().size(), size_t(1));
        QCOMPARE(r.list.rows()[0].name, kCrlParseError);
        QCOMPARE(r.list.rows()[0].picture, kErrorPicture);
        // A wrong object counts as having no entries, so a loop over the entries simply does
        // nothing.
        QCOMPARE(crlEntryCount(pki().viewerEngine(), cert.object), 0);
        QVERIFY(!crlEntry(pki().viewerEngine(), cert.object, 0));
        QVERIFY(!crlSummary(pki().viewerEngine(), cert.object).ok);
    }

    // Each row gives the length of a value and the lengths of the lines it must be cut into. A
    // line holds at most 80 characters, and an exact multiple must not leave an empty line at the
    // end: 240 gives three lines, 81 gives 80 and 1.
    void valuePieces_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("empty value: the name line only") << 0 << QList<int>{};
        QTest::newRow("short") << 5 << QList<int>{5};
        QTest::newRow("exactly 80") << 80 << QList<int>{80};
        QTest::newRow("81") << 81 << QList<int>{80, 1};
        QTest::newRow("200 as 80, 80, 40") << 200 << QList<int>{80, 80, 40};
        QTest::newRow("240") << 240 << QList<int>{80, 80, 80};
    }
    void valuePieces() {
        QFETCH(int, length);
        QFETCH(QList<int>, pieces);
        QString value;
        for (int i = 0; i < length; ++i) {
            // The letters repeat every 32 characters. As 80 is not a multiple of 32, a second line
            // of 80 starts on another letter than the first, so repeated or swapped lines would
            // show in the joined text.
            value += QChar(u'а' + i % 32);
        }
        const QStringList lines = rowLines({FieldRow{QStringLiteral("Адреса"), value, kNoPicture, false}});
        QCOMPARE(lines.value(0), QStringLiteral("\t\tАдреса:"));
        // The name takes one line of its own even when the value is empty. Checking the count
        // first also keeps the indexes in the loop within the list.
        QCOMPARE(lines.size(), 1 + pieces.size());
        QString joined;
        for (int i = 0; i < pieces.size(); ++i) {
            QVERIFY(lines[i + 1].startsWith(QStringLiteral("\t\t")));
            // The two leading tabs are not part of the value and do not count towards the 80.
            QCOMPARE(lines[i + 1].size() - 2, pieces[i]);
            joined += lines[i + 1].mid(2);
        }
        QCOMPARE(joined, value);
    }

    // The 14 line feeds come first, as one string, and with 0 that string is left out altogether.
    // A row without a value prints its name and colon only, and the time follows its label without
    // a blank.
    void documentText() {
        const std::vector<FieldRow> rows = {{QStringLiteral("ЦСК"), QStringLiteral("Тест"), 0, true},
                                            {QStringLiteral("Додаткові дані відсутні"), {}, 0, true}};
        const QStringList printed = documentLines(rows, 14, QStringLiteral("\t\tЧас друку:"),
                                                  QStringLiteral("01.02.2026 10:00:00"));
        QCOMPARE(printed, (QStringList{QString(14, QLatin1Char('\n')), "\t\tЦСК:", "\t\tТест",
                                       "\t\tДодаткові дані відсутні:", "\n",
                                       "\t\tЧас друку:01.02.2026 10:00:00"}));
        const QStringList saved = documentLines(rows, 0, QStringLiteral("\t\tЧас запису:"), "x");
        QCOMPARE(saved.first(), QStringLiteral("\t\tЦСК:"));
        QCOMPARE(saved.last(), QStringLiteral("\t\tЧас запису:x"));
    }

    void times_data() {
        QTest::addColumn<QList<int>>("fields");
        QTest::addColumn<QString>("text");
        QTest::newRow("ordinary") << QList<int>{2026, 3, 9, 14, 5, 7} << "09.03.2026 14:05:07";
        QTest::newRow("all zero") << QList<int>{0, 0, 0, 0, 0, 0} << "00.00.0000 00:00:00";
        // The widths are minimums: shorter numbers are padded with zeros, longer ones are kept
        // whole. Nothing is clamped or carried over, so month 13 and second 65535 appear as given.
        QTest::newRow("out of range fields stay numbers")
            << QList<int>{65535, 13, 99, 25, 61, 65535} << "99.13.65535 25:61:65535";
    }
    void times() {
        QFETCH(QList<int>, fields);
        QFETCH(QString, text);
        TimeFields t{static_cast<unsigned>(fields[0]), static_cast<unsigned>(fields[1]),
                     static_cast<unsigned>(fields[2]), static_cast<unsigned>(fields[3]),
                     static_cast<unsigned>(fields[4]), static_cast<unsigned>(fields[5])};
        QCOMPARE(timeText(t), text);
        // Without the time of day the result must be exactly the part before the blank, so the
        // expected text is cut from the full one.
        QCOMPARE(timeText(t, false), text.section(QLatin1Char(' '), 0, 0));
    }

    void engineTimeOutOfRange() {
        // A time the engine cannot make local is shown as it is, never rejected.
        SystemTime odd{2026, 14, 0, 40, 30, 70, 70, 0};
        // No offset is added either: hour 30 stays 30, whereas a time that could be converted
        // would be moved by two or three hours.
        QCOMPARE(pki().viewerEngine().localTime(odd), QStringLiteral("40.14.2026 30:70:70"));
    }

    // The offset is two hours in winter and three in summer, and it changes at 01:00 UTC on the
    // last Sundays of March and October. Both switches are tested one minute before and at the
    // moment itself.
    void fixedRule_data() {
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<QString>("local");
        // The moments are built in UTC, so the expected texts do not depend on the time zone of
        // the machine that runs the test.
        auto at = [](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
        };
        QTest::newRow("winter") << at(2026, 1, 15, 10, 0) << "15.01.2026 12:00:00";
        QTest::newRow("just before the spring switch") << at(2026, 3, 29, 0, 59) << "29.03.2026 02:59:00";
        // Local time jumps here: 00:59 UTC is 02:59, and one minute later it is 04:00, so the hour
        // from 03:00 is never shown on this day.
        QTest::newRow("the spring switch") << at(2026, 3, 29, 1, 0) << "29.03.2026 04:00:00";
        QTest::newRow("summer over midnight") << at(2026, 6, 30, 22, 30) << "01.07.2026 01:30:00";
        QTest::newRow("just before the autumn switch") << at(2026, 10, 25, 0, 59) << "25.10.2026 03:59:00";
        // The hour from 03:00 to 03:59 is shown twice on this day: 00:59 UTC is 03:59 with three
        // hours added, and 01:00 UTC is 03:00 with two.
        QTest::newRow("the autumn switch") << at(2026, 10, 25, 1, 0) << "25.10.2026 03:00:00";
    }
    void fixedRule() {
        QFETCH(QDateTime, utc);
        QFETCH(QString, local);
        // The replaced clock is shared by the whole program, hence the null clock set at the end.
        // The lambda holds its own copy of the moment and does not depend on the local variable.
        setClockForTests([utc] { return utc; });
        QCOMPARE(stampNow(), local);
        setClockForTests(nullptr);
    }

    void listOfTexts() {
        const char list[] = "first\0second\0\0ignored";
        // An empty string ends the list, so the text after the double zero is not returned
        // although the size passed covers it.
        QCOMPARE(textList(list, sizeof list), (QStringList{"first", "second"}));
        // There is no terminating zero here, so only the size stops the reading. The last text
        // then ends where the buffer does.
        const char unterminated[4] = {'a', 'b', 'c', 'd'};
        QCOMPARE(textList(unterminated, sizeof unterminated), QStringList{"abcd"});
        QCOMPARE(textList("", 1), QStringList{});
    }

    // The second column is only what the line itself must add to the document. The header and the
    // closing brace are dealt with in the test body.
    void rtf_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain") << "CN=Test, O=Org" << "CN=Test, O=Org\\par\n";
        QTest::newRow("tabs") << "\t\tName:" << "\\tab \\tab Name:\\par\n";
        QTest::newRow("backslash and braces") << "a\\b{c}" << "a\\\\b\\{c\\}\\par\n";
        // Escaping every backslash and brace keeps certificate text from acting as RTF: the line
        // cannot close the group or start a control word.
        QTest::newRow("control words stay text")
            << "}\\par{\\rtf1 \\b x" << "\\}\\\\par\\{\\\\rtf1 \\\\b x\\par\n";
        // Characters outside ASCII are written as decimal code units, here 1062, 1057 and 1050.
        // Each is followed by "?", which a reader without Unicode shows instead. The group covers
        // the run only, so the ASCII colon stands outside it.
        QTest::newRow("Cyrillic run in a group") << "ЦСК:" << "{\\u1062?\\u1057?\\u1050?}:\\par\n";
        QTest::newRow("high units are negative") << QString(QChar(0xFFFD)) << "{\\u-3?}\\par\n";
        // U+1F600 is the pair D83D DE00. As signed values these are 55357 - 65536 = -10179 and
        // 56832 - 65536 = -8704.
        QTest::newRow("outside the BMP: both surrogates")
            << QString::fromUcs4(U"\U0001F600") << "{\\u-10179?\\u-8704?}\\par\n";
        QTest::newRow("line feeds are paragraphs") << "a\nb" << "a\\par\nb\\par\n";
        // The carriage return is dropped with the other control characters and DEL, so a line
        // ending in CR LF gives one paragraph and not two.
        QTest::newRow("other control characters dropped")
            << QString::fromLatin1("a\x01\rb\x7f") << "ab\\par\n";
    }
    void rtf() {
        QFETCH(QString, line);
        QFETCH(QString, body);
        const std::string rtf = toRtf({line});
        QVERIFY(rtf.rfind("{\\rtf1", 0) == 0);
        const std::string tail = body.toStdString() + "}\n";
        // The length is compared first, because the subtraction would wrap round if the document
        // were shorter than the expected tail. Only the start and the end are fixed, so the rest
        // of the header can change without breaking the test.
        QVERIFY2(rtf.size() >= tail.size() && rtf.compare(rtf.size() - tail.size(), tail.size(), tail) == 0,
                 rtf.c_str());
        // Every byte is printable ASCII or a line end: nothing for a reader to misread.
        for (unsigned char c : rtf) {
            QVERIFY(c == '\n' || (c >= 0x20 && c < 0x7F));
        }
    }

    // The signer's record as the protected-data window lists it.
    void cmsRows_data() {
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<bool>("isEnveloped");
        QTest::addColumn<bool>("signerIsUser");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("kindPicture");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("timeLine");
        // The changes below address this list by position: 0 and 1 are the owner headings, 2 is
        // the full name, 5 the title, 8 the additional data and 10 the certificate heading. A row
        // inserted here shifts all of them.
        const QStringList owner = {"*Підписувач", "*Інформація про підписувача", "П.І.Б.",
                                   "Організація", "Підрозділ", "Посада", "Область",
                                   "Населений пункт", "*Додаткові дані", "Код ЄДРПОУ",
                                   "*Інформація про сертифікат підписувача", "ЦСК",
                                   "Реєстраційний номер"};
        // Only the three headings that mention the person change from signer to sender; the value
        // rows are the same in both.
        QStringList sender = owner;
        sender[0] = "*Відправник";
        sender[1] = "*Інформація про відправника";
        sender[10] = "*Інформація про сертифікат відправника";
        // variant: 0 full record, signing time; 1 time stamp; 2 no time; 3 no extras and
        // no CA common name; 4 the full name filled for a server.
        QTest::newRow("signed, signing time: two time rows")
            << true << false << true << 0 << "Підписані дані" << 0
            << owner + QStringList{"*Позначка часу відсутня", "*Час підпису"}
            << QStringList{"Час підпису:", "09.03.2026 14:05:07"};
        // A time stamp gives one row in place of two, and the title of the time line changes with
        // it. Without a stamp its absence is stated first and the signing time follows.
        QTest::newRow("signed, time stamp: one row")
            << true << false << true << 1 << "Підписані дані" << 0
            << owner + QStringList{"*Позначка часу"}
            << QStringList{"Позначка часу:", "09.03.2026 14:05:07"};
        // The signer's wording is used only for data that is signed and not encrypted. The other
        // three combinations of the flags speak of the sender.
        QTest::newRow("signed and encrypted: the sender, keys picture, no time")
            << true << true << true << 2 << "Підписані та зашифровані дані" << 0
            << sender + QStringList{"*Інформація про час підпису відсутня"}
            << QStringList{"Час підпису:", "Інформація відсутня"};
        // The missing time is explained differently here: without a signature the line says that
        // there is none, while signed data without a time says that the information is missing.
        QTest::newRow("encrypted only: padlock, no signature")
            << false << true << true << 2 << "Зашифровані дані" << 1
            << sender + QStringList{"*Інформація про час підпису відсутня"}
            << QStringList{"Час підпису:", "Підпис відсутній"};
        QTest::newRow("neither flag: protected data")
            << false << false << true << 2 << "Захищені дані" << 0
            << sender + QStringList{"*Інформація про час підпису відсутня"}
            << QStringList{"Час підпису:", "Підпис відсутній"};
        // The first eight entries run from the heading to the locality and are the same as in the
        // full record. After them the additional data has only its "відсутні" heading, and the CA
        // row is named "Реквізити ЦСК" because the full name stands in for the common name.
        QStringList bare = owner.mid(0, 8);
        bare << "*Додаткові дані відсутні" << "*Інформація про сертифікат підписувача"
             << "Реквізити ЦСК" << "Реєстраційний номер" << "*Позначка часу відсутня"
             << "*Час підпису";
        QTest::newRow("no extras, no CA common name")
            << true << false << true << 3 << "Підписані дані" << 0 << bare
            << QStringList{"Час підпису:", "09.03.2026 14:05:07"};
        QStringList server = owner;
        // Removing entry 2 moves the later ones up by one, so the title, at 5 in the full list, is
        // at 4 when the next line replaces it.
        server.removeAt(2); // no "П.І.Б." for a server, filled or not
        server[4] = "Функціональне призначення";
        QTest::newRow("server: no full name, purpose instead of title")
            << true << false << false << 4 << "Підписані дані" << 0
            << server + QStringList{"*Позначка часу відсутня", "*Час підпису"}
            << QStringList{"Час підпису:", "09.03.2026 14:05:07"};
    }
    void cmsRows() {
        QFETCH(bool, isSigned);
        QFETCH(bool, isEnveloped);
        QFETCH(bool, signerIsUser);
        QFETCH(int, variant);
        QFETCH(QString, kind);
        QFETCH(int, kindPicture);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, timeLine);
        auto values = fullSigner();
        // The entries are erased rather than set to an empty text, but the effect is the same:
        // Signer fills absent fields with empty strings.
        if (variant == 3) {
            values.erase("ClientEDRPOUCode");
            values.erase("CertAuthCN");
        }
        // Variants 0, 3 and 4 have a signing time, 1 has a time that is also a time stamp, and 2
        // has neither. Variant 4 uses the same record as 0, in which the full name is filled; only
        // signerIsUser differs.
        Signer signer(values, variant != 2, variant == 1);
        const CmsView v = cmsView(signer.info, isSigned, isEnveloped, signerIsUser);
        QCOMPARE(v.kind.text, kind);
        QCOMPARE(v.kind.picture, kindPicture);
        // The view has a bare list, so it is put into a FieldsResult for shape to read.
        FieldsResult asResult;
        asResult.list = v.rows;
        QCOMPARE(shape(asResult), rows);
        QCOMPARE((QStringList{v.time.title, v.time.value}), timeLine);
        // Main rows that concern neither the certificate nor the time show the owner, so their
        // picture changes between person and server.
        const int ownerPicture = signerIsUser ? kCmsPeople : kCmsServer;
        QCOMPARE(v.serverOwner, !signerIsUser);
        for (const FieldRow& row : v.rows.rows()) {
            if (!row.main) {
                QCOMPARE(row.picture, kNoPicture);
            } else if (row.name.contains(QStringLiteral("сертифікат"))) {
                // The picture is derived from words in the row's name. "час" is looked for in both
                // cases, because it starts the name in "Час підпису" but stands inside "Позначка
                // часу".
                QCOMPARE(row.picture, int(kCmsCertificate));
            } else if (row.name.contains(QStringLiteral("час")) || row.name.contains(QStringLiteral("Час"))) {
                QCOMPARE(row.picture, int(kCmsClock));
            } else {
                QCOMPARE(row.picture, ownerPicture);
            }
        }
        // The owner lines must use the same wording as the list. Taking the title from the first
        // row checks this for signer and sender alike.
        QCOMPARE(v.owner[0].title, v.rows.rows()[0].name + QLatin1Char(':'));
        // Organization and unit share one value, separated by a line feed.
        QCOMPARE(v.owner[1].value, QStringLiteral("Test Enterprise\nБухгалтерія"));
        QCOMPARE(v.owner[2].title, signerIsUser ? QStringLiteral("Посада:")
                                                : QStringLiteral("Функціональне призначення:"));
        // The common name is preferred; variant 3 has none, so the full issuer name is shown.
        QCOMPARE(v.certificateAuthority,
                 variant == 3 ? QStringLiteral("CN=Test Intermediate CA, O=Tarneya Test PKI, C=UA")
                              : QStringLiteral("Test Intermediate CA"));
    }

    // One filled field is enough for the additional data heading. The row right after the phone
    // must be the next section, which shows that empty fields produce no rows of their own.
    void cmsOneExtraFilled() {
        Signer signer({{"ClientPhone", "+380441234567"}, {"ClientCN", "X"}});
        const CmsView v = cmsView(signer.info, true, false, true);
        FieldsResult r;
        r.list = v.rows;
        const QStringList names = shape(r);
        const int at = static_cast<int>(names.indexOf(QStringLiteral("*Додаткові дані")));
        // indexOf gives -1 when the heading is missing, and the check also rules out position 0,
        // which belongs to the owner heading.
        QVERIFY(at > 0);
        QCOMPARE(names.value(at + 1), QStringLiteral("Телефон"));
        QCOMPARE(names.value(at + 2), QStringLiteral("*Інформація про сертифікат підписувача"));
    }

    void cmsNullStrings() {
        // The braces set every member to zero, so all the string pointers are null, unlike in
        // Signer, where fields without a text point to empty strings.
        SignerOwnerInfo info{}; // every string NULL although filled
        info.Filled = 1;
        const CmsView v = cmsView(info, true, false, true);
        QCOMPARE(v.owner[0].value, QString());
        // The list is still built: null strings are treated as empty texts and the owner heading
        // comes first as usual.
        QCOMPARE(v.rows.rows().front().name, QStringLiteral("Підписувач"));
        QCOMPARE(v.certificateAuthority, QString());
    }
};

// The guiless main creates a QCoreApplication only, so the tests run without a display; nothing in
// them opens a window.
QTEST_GUILESS_MAIN(ViewerTextsTest)
#include "ViewerTextsTest.moc"

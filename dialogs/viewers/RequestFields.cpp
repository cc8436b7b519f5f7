/*
 * Turns a certificate request into the rows of its field list. read fills one RequestData from two
 * engine calls, and requestFields then adds the rows in display order, asking the engine
 * separately for the subject type. A missing group is told by a main row whose name says so, while
 * missing single values are plain rows that FieldList::add leaves out. textList is the helper that
 * splits a packed list of texts.
 */
#include "dialogs/viewers/RequestFields.h"

#include "dialogs/viewers/CertificateFields.h"
#include "protection/include/VdEngineKeys.h"

#include <algorithm>
#include <iterator>

namespace qvdlg::viewers {
namespace {

constexpr bool kMain = true;
constexpr bool kPlain = false;

// Everything starts at zero, so a field that the engine leaves alone reads as an empty text, a
// zero length or an absent key.
struct RequestData {
    NameText subject{}, caName{};
    int32_t certificateSigning = 0, keyAgreement = 0, keyEncipherment = 0, nonRepudiation = 0;
    ShortText extKeyUsage1{}, extKeyUsage2{};
    CodeText edrpou{}, drfo{}, nbu{}, spfm{};
    KeyId signatureKeyId{}, agreementKeyId{};
    std::array<uint8_t, VD_ENGINE_VALUE_SIZE> value1{}, value2{};
    int32_t value1Length = 0, value1Present = 0, value2Length = 0, value2Present = 0;
    Text<VD_ENGINE_URL_LIST_SIZE> crlPoints{};
    Serial caSerial{};
    KeyBytes signatureKey{}, agreementKey{};
    int32_t signatureBits = 0, agreementBits = 0;
};

// Both calls must answer 1, and the second is not made when the first fails. The engine and the
// request are used unchecked, so the caller tests them first.
bool read(const ViewerEngine& en, OstObject* request, RequestData& d) {
    PkiEngine* e = en.engine();
    return PkiOps_GetRequestInfo(e)(
               e, en.formats(), request, d.subject.data(), &d.certificateSigning,
               &d.keyAgreement, &d.keyEncipherment, &d.nonRepudiation, d.extKeyUsage1.data(),
               d.extKeyUsage2.data(), d.edrpou.data(), d.drfo.data(), d.nbu.data(),
               d.spfm.data(), d.signatureKeyId.data(), d.agreementKeyId.data(), d.value1.data(),
               &d.value1Length, &d.value1Present, d.value2.data(), &d.value2Length,
               &d.value2Present, d.crlPoints.data(), d.caName.data(), d.caSerial.data()) == 1 &&
           PkiOps_GetRequestPublicKeys(e)(e, request, d.signatureKey.data(), &d.signatureBits,
                                          d.agreementKey.data(), &d.agreementBits) == 1;
}

// An id of nothing but zero bytes counts as not given; this is how a request without a second key
// id is told.
bool allZero(const KeyId& id) {
    return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

// Reads texts laid end to end, each closed by a zero byte, up to an empty text or the end of the
// buffer. For the six bytes "a", 0, "bc", 0, 0 the position goes 0, 2, 5 and stops there with two
// texts.
QStringList textList(const char* list, size_t size) {
    QStringList texts;
    size_t at = 0;
    while (at < size && list[at] != '\0') {
        const char* start = list + at;
        // The bound keeps a last text without its zero byte inside the buffer; the position then
        // passes size and the loop ends.
        const size_t length = strnlen(start, size - at);
        texts << ViewerEngine::text(start, length);
        at += length + 1;
    }
    return texts;
}

FieldsResult requestFields(const ViewerEngine& en, OstObject* request) {
    FieldsResult result;
    RequestData d;
    // The order matters, as read needs a usable engine and a request. On failure the result
    // carries the error text and no rows.
    if (!en.usable() || !request || !read(en, request, d)) {
        result.error = kRequestParseError;
        return result;
    }
    FieldList& list = result.list;
    auto add = [&](const QString& name, const QString& value, bool main) {
        list.add(name, value, main, kFieldPicture);
    };
    const QString subject = en.text(d.subject);
    if (subject.isEmpty()) {
        add(QStringLiteral("Реквізити заявника відсутні"), {}, kMain);
    } else {
        add(QStringLiteral("Реквізити заявника"), subject, kMain);
    }

    // The engine's request reader knows no address, telephone, DNS name or e-mail: those
    // rows stay empty and so drop out.
    const QStringList points = textList(d.crlPoints.data(), d.crlPoints.size());
    // Paired with names by position in the loop below, so both must keep the same order and there
    // may be no more names than these ten texts. value() gives an empty text when the list has
    // fewer access points.
    const QString extras[] = {QString(),         QString(),         QString(),
                              QString(),         en.text(d.edrpou), en.text(d.drfo),
                              en.text(d.nbu),    en.text(d.spfm),   points.value(0),
                              points.value(1)};
    QStringList names(subjectExtraNames().begin(), subjectExtraNames().end());
    names << QStringLiteral("Точка доступу до СВС (1)") << QStringLiteral("Точка доступу до СВС (2)");
    const bool anyExtra = std::any_of(std::begin(extras), std::end(extras),
                                      [](const QString& t) { return !t.isEmpty(); });
    // The heading depends on whether any text is filled, so it never announces data and then shows
    // none below.
    add(anyExtra ? QStringLiteral("Додаткові дані") : QStringLiteral("Додаткові дані відсутні"),
        {}, kMain);
    for (qsizetype i = 0; i < names.size(); ++i) {
        add(names[i], extras[i], kPlain);
    }

    int32_t type = 0;
    int32_t subtype = 0;
    PkiEngine* e = en.engine();
    // A failed call and a type of 0 both read as "not given"; neither makes the whole request an
    // error.
    const bool typeKnown =
        PkiOps_GetRequestSubjectType(e)(e, nullptr, request, &type, &subtype) == 1 && type != 0;
    add(QStringLiteral("Тип заявника"),
        typeKnown ? en.subjectTypeText(type, subtype) : QStringLiteral("Не вказаний"), kMain);

    // Nor does a request carry a validity or a private-key period here.
    add(QStringLiteral("Строк чинності сертифіката відсутній"), {}, kMain);
    add(QStringLiteral("Строк дії особистого ключа відсутній"), {}, kMain);

    // The key length decides whether there is a key agreement key. Its algorithm row and its key
    // row below both hang on this, so they appear together or not at all.
    const bool agreement = d.agreementBits > 0;
    add(QStringLiteral("Відкриті ключі криптографічних алгоритмів та протоколів"), {}, kMain);
    add(QStringLiteral("Алгоритм ЕЦП"),
        QStringLiteral("ДСТУ 4145-2002, %1 біт(а)").arg(d.signatureBits), kPlain);
    if (agreement) {
        add(QStringLiteral("Протокол розподілу ключів"),
            QStringLiteral("Д-Г в гр. точок ЕК, %1 біт(а)").arg(d.agreementBits), kPlain);
    }
    add(QStringLiteral("Відкритий ключ ЕЦП"), en.keyHex(d.signatureKey, d.signatureBits), kPlain);
    if (agreement) {
        add(QStringLiteral("Відкритий ключ протоколу розподілу ключів"),
            en.keyHex(d.agreementKey, d.agreementBits), kPlain);
    }
    add(QStringLiteral("Ідентифікатор відкритого ключа ЕЦП"), en.keyIdHex(d.signatureKeyId),
        kPlain);
    // Tested by the id itself and not by the key length, so the id row does not depend on the two
    // key rows.
    if (!allZero(d.agreementKeyId)) {
        add(QStringLiteral("Ідентифікатор відкритого ключа протоколу розподілу ключів"),
            en.keyIdHex(d.agreementKeyId), kPlain);
    }

    QStringList usages;
    for (ShortText* oid : {&d.extKeyUsage1, &d.extKeyUsage2}) {
        // The buffer is used as a C string next, so its last byte is forced to zero in case the
        // engine filled it to the end.
        oid->back() = '\0';
        if ((*oid)[0] != '\0') {
            usages << en.extKeyUsageText(oid->data());
        }
    }
    // Up to two usages are joined into one value, separated by a comma; with none, the row's name
    // reports the absence.
    if (usages.isEmpty()) {
        add(QStringLiteral("Уточнене призначення ключів відсутнє"), {}, kMain);
    } else {
        add(QStringLiteral("Уточнене призначення ключів"), usages.join(QStringLiteral(", ")),
            kMain);
    }

    const QString caName = en.text(d.caName);
    // An empty CA name is what marks the request as self-signed. Otherwise a heading comes first,
    // followed by the CA's name and the certificate number as plain rows.
    if (caName.isEmpty()) {
        add(QStringLiteral("Запит самопідписаний"), {}, kMain);
    } else {
        add(QStringLiteral("Дані про підпис запита"), {}, kMain);
        add(QStringLiteral("Реквізити ЦСК заявника"), caName, kPlain);
        add(QStringLiteral("РН сертифіката заявника"), en.serialHex(d.caSerial), kPlain);
    }
    return result;
}

} // namespace qvdlg::viewers

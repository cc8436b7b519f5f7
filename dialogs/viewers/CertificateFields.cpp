/*
 * Turns a certificate, read through the engine's table of operations, into texts for the viewer.
 * certificateFields builds the full list: it first collects the required data in one pass and, if
 * any of that fails, returns an error with a single error row. After that, optional parts are
 * asked for one at a time, and a missing one yields an "absent" row or no row instead of an error.
 * certificateSummary makes its own smaller set of calls for the few lines of the common page, so
 * neither function depends on the other having run.
 */
#include "dialogs/viewers/CertificateFields.h"

#include <algorithm>
#include <iterator>

namespace qvdlg::viewers {
namespace {

// Names for the bool argument of add, which tells heading and key rows from the plain rows under
// them.
constexpr bool kMain = true;
constexpr bool kPlain = false;

// Everything the field list needs, read in the order the engine is asked.
struct CertificateData {
    // All members start at zero, so the "present" flags read as absent and the texts as empty
    // unless the engine writes to them.
    SystemTime notBefore{}, notAfter{}, keyStart{}, keyEnd{};
    int32_t keyPeriodPresent = 0;
    NameText subject{}, issuer{};
    KeyId subjectKeyId{}, agreementKeyId{}, authorityKeyId{};
    int32_t agreementKeyIdPresent = 0;
    ShortText address{}, phone{}, dns{}, email{};
    CodeText edrpou{}, drfo{}, nbu{}, spfm{};
    Serial serial{};
    KeyBytes signatureKey{}, agreementKey{};
    int32_t signatureBits = 0, agreementPresent = 0, agreementBits = 0;
    int32_t keyUsage = 0;
};

// Succeeds only if all five calls return 1. The && chain stops at the first failure, so later
// calls are not made and d may be partly filled; the caller drops it in that case.
bool readRequired(const ViewerEngine& en, OstObject* cert, CertificateData& d) {
    PkiEngine* e = en.engine();
    const PkiEngineOps& ops = en.ops();
    return ops.GetValidity(e, cert, &d.notBefore, &d.notAfter, &d.keyPeriodPresent, &d.keyStart,
                           &d.keyEnd) == 1 &&
           ops.GetSubjectInfo(e, en.formats(), cert, d.subject.data(), d.subjectKeyId.data(),
                              &d.agreementKeyIdPresent, d.agreementKeyId.data(),
                              d.address.data(), d.phone.data(), d.dns.data(), d.email.data(),
                              d.edrpou.data(), d.drfo.data(), d.nbu.data(), d.spfm.data()) == 1 &&
           ops.GetIssuerAndSerial(e, en.formats(), cert, d.issuer.data(), d.serial.data(),
                                  d.authorityKeyId.data()) == 1 &&
           ops.GetPublicKeys(e, cert, d.signatureKey.data(), &d.signatureBits,
                             &d.agreementPresent, d.agreementKey.data(), &d.agreementBits) == 1 &&
           ops.GetKeyUsage(e, cert, &d.keyUsage) == 1;
}

// More identifiers than any certificate carries: an engine that never says "no more" ends
// here.
constexpr int32_t kMaxListed = 4096;

// The texts of every index from 0 until the engine has none, joined by ", ".
template <typename Get, typename Name>
QString joinedTexts(Get get, Name name) {
    // Callers take an empty result to mean that the certificate lists nothing. If the engine
    // returns 1 for indexes 0 and 1 and something else for 2, the result is the two names as "A,
    // B".
    QStringList texts;
    for (int32_t index = 0; index < kMaxListed; ++index) {
        // A fresh zeroed buffer for each index, so no characters of a longer earlier identifier
        // remain behind a shorter one.
        ShortText oid{};
        if (get(index, oid.data()) != 1) {
            break;
        }
        // name receives a bare pointer without a length, so the last byte is forced to zero to end
        // the text inside the buffer.
        oid.back() = '\0';
        texts << name(oid.data());
    }
    return texts.join(QStringLiteral(", "));
}

// The formats are narrow literals with Cyrillic letters, hence fromUtf8. With 257 bits, "ДСТУ
// 4145-2002, %1 біт(а)" becomes "ДСТУ 4145-2002, 257 біт(а)".
QString bitsText(const char* format, int32_t bits) {
    return QString::fromUtf8(format).arg(bits);
}

} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The order is part of the contract: certificateFields pairs these names with its values by index.
const std::array<QString, 8>& subjectExtraNames() {
    static const std::array<QString, 8> names = {
        QStringLiteral("Адреса"),     QStringLiteral("Телефон"),
        QStringLiteral("DNS-ім'я чи інше технічного засобу"),
        QStringLiteral("Адреса електронної пошти"),
        QStringLiteral("Код ЄДРПОУ"), QStringLiteral("Код ДРФО"),
        QStringLiteral("Ідентифікатор НБУ"), QStringLiteral("Код СПФМ")};
    return names;
}

// Looks at the list before adding to it: an empty list gets the text about the whole object, a
// list with rows the text about a part.
void endWithError(FieldList& list, const QString& whole, const QString& part) {
    list.add({list.empty() ? whole : part, QString(), kErrorPicture, true});
}

// Rows are added in display order, so moving a block here moves it in the viewer.
FieldsResult certificateFields(const ViewerEngine& en, OstObject* cert) {
    FieldsResult result;
    FieldList& list = result.list;
    CertificateData d;
    // The order of the tests matters: readRequired uses the engine and the certificate, so both
    // are checked first. No row has been added at this point, so endWithError picks the
    // whole-certificate text.
    if (!en.usable() || !cert || !readRequired(en, cert, d)) {
        result.error = kCertificateParseError;
        endWithError(list, kCertificateParseError, kCertificatePartParseError);
        return result;
    }
    PkiEngine* e = en.engine();
    const PkiEngineOps& ops = en.ops();
    auto add = [&](const QString& name, const QString& value, bool main) {
        list.add(name, value, main, kFieldPicture);
    };
    add(QStringLiteral("Реквізити власника"), en.text(d.subject), kMain);
    add(QStringLiteral("Реквізити ЦСК"), en.text(d.issuer), kMain);
    add(QStringLiteral("Реєстраційний номер"), en.serialHex(d.serial), kMain);

    // Must keep the order of subjectExtraNames, since names and values meet by index in the loop
    // below.
    const QString extras[] = {en.text(d.address), en.text(d.phone), en.text(d.dns),
                              en.text(d.email),   en.text(d.edrpou), en.text(d.drfo),
                              en.text(d.nbu),     en.text(d.spfm)};
    const bool anyExtra = std::any_of(std::begin(extras), std::end(extras),
                                      [](const QString& t) { return !t.isEmpty(); });
    if (!anyExtra) {
        add(QStringLiteral("Додаткові дані власника відсутні"), {}, kMain);
    } else {
        add(QStringLiteral("Додаткові дані власника"), {}, kMain);
        // One non-empty text is enough to list all eight. A certificate with just an e-mail
        // address gives the heading, one filled row and seven rows with empty values.
        for (size_t i = 0; i < subjectExtraNames().size(); ++i) {
            add(subjectExtraNames()[i], extras[i], kPlain);
        }
    }

    add(QStringLiteral("Строк чинності сертифіката"), {}, kMain);
    add(QStringLiteral("Сертифікат чинний з"), en.localTime(d.notBefore), kPlain);
    add(QStringLiteral("Сертифікат чинний до"), en.localTime(d.notAfter), kPlain);
    if (d.keyPeriodPresent) {
        add(QStringLiteral("Строк дії особистого ключа"), {}, kMain);
        add(QStringLiteral("Час введення в дію ос. ключа"), en.localTime(d.keyStart), kPlain);
        add(QStringLiteral("Час виведення з дії ос. ключа"), en.localTime(d.keyEnd), kPlain);
    } else {
        add(QStringLiteral("Строк дії особистого ключа відсутній"), {}, kMain);
    }

    add(QStringLiteral("Відкриті ключі криптографічних алгоритмів та протоколів"), {}, kMain);
    add(QStringLiteral("Алгоритм ЕЦП"), bitsText("ДСТУ 4145-2002, %1 біт(а)", d.signatureBits),
        kPlain);
    // The agreement key is tested twice, here and after the signature key, so that both algorithm
    // rows come before both key rows.
    if (d.agreementPresent) {
        add(QStringLiteral("Протокол розподілу ключів"),
            bitsText("Д-Г в гр. точок ЕК, %1 біт(а)", d.agreementBits), kPlain);
    }
    add(QStringLiteral("Відкритий ключ ЕЦП"), en.keyHex(d.signatureKey, d.signatureBits), kPlain);
    if (d.agreementPresent) {
        add(QStringLiteral("Відкритий ключ протоколу розподілу ключів"),
            en.keyHex(d.agreementKey, d.agreementBits), kPlain);
    }
    add(QStringLiteral("Ідентифікатор відкритого ключа ЕЦП"), en.keyIdHex(d.subjectKeyId), kPlain);
    if (d.agreementKeyIdPresent) {
        add(QStringLiteral("Ідентифікатор відкритого ключа протоколу розподілу ключів"),
            en.keyIdHex(d.agreementKeyId), kPlain);
    }

    add(QStringLiteral("Використання ключів"), en.keyUsageText(d.keyUsage), kMain);
    // The lambdas supply the two varying parts: how to fetch the identifier at index i and how to
    // turn it into a readable name. The policies below use the same loop.
    const QString usages = joinedTexts(
        [&](int32_t i, char* oid) { return ops.GetExtKeyUsage(e, cert, i, oid); },
        [&](const char* oid) { return en.extKeyUsageText(oid); });
    if (usages.isEmpty()) {
        add(QStringLiteral("Уточнене призначення ключів відсутнє"), {}, kMain);
    } else {
        add(QStringLiteral("Уточнене призначення ключів"), usages, kMain);
    }
    const QString policies =
        joinedTexts([&](int32_t i, char* oid) { return ops.GetPolicy(e, cert, i, oid); },
                    [&](const char* oid) { return en.policyText(oid); });
    if (policies.isEmpty()) {
        add(QStringLiteral("Правила сертифікації не визначені"), {}, kMain);
    } else {
        add(QStringLiteral("Правила сертифікації"), policies, kMain);
    }

    int32_t isCa = 0;
    int32_t pathLength = 0;
    // A failed call is not an error of the whole list; it becomes the "type not defined" row. The
    // path length is shown only for a CA.
    if (ops.GetBasicConstraints(e, cert, &isCa, &pathLength) != 1) {
        add(QStringLiteral("Тип власника не визначений"), {}, kMain);
    } else if (isCa) {
        add(QStringLiteral("Тип власника"), QStringLiteral("ЦСК"), kMain);
        add(QStringLiteral("Обмеження на довжину ланцюжка"), QString::number(pathLength), kPlain);
    } else {
        add(QStringLiteral("Тип власника"), QStringLiteral("Не ЦСК"), kMain);
    }

    // Both slots are read whatever the other one gives, and a failed read leaves its text empty.
    // If only index 1 has a point, the rows are (1) with no value and (2) with the address, so the
    // numbers still match the engine's indexes.
    QString points[2];
    for (int32_t i = 0; i < 2; ++i) {
        ShortText url{};
        if (ops.GetCrlPoint(e, cert, i, url.data()) == 1) {
            points[i] = en.text(url);
        }
    }
    if (points[0].isEmpty() && points[1].isEmpty()) {
        add(QStringLiteral("Інф. про точки доступу до СВС ЦСК відсутня"), {}, kMain);
    } else {
        add(QStringLiteral("Інф. про точки доступу до СВС ЦСК"), {}, kMain);
        add(QStringLiteral("Точка доступу до СВС ЦСК (1)"), points[0], kPlain);
        add(QStringLiteral("Точка доступу до СВС ЦСК (2)"), points[1], kPlain);
    }

    add(QStringLiteral("Ід. відкр. ключа ЕЦП ЦСК"), en.keyIdHex(d.authorityKeyId), kMain);
    int32_t mark = 0;
    // Resets the mark in case a failed call wrote to it, so the "Посилений" row appears only after
    // a successful call with a non-zero mark.
    if (ops.GetEnhancedMark(e, cert, &mark) != 1) {
        mark = 0;
    }
    if (mark != 0) {
        add(QStringLiteral("Сертифікат"), QStringLiteral("Посилений"), kMain);
    }
    return result;
}

// Reads only what the common page needs, passing nullptr for the outputs it does not use. A
// failure in any of the three calls returns the summary untouched, with ok still false.
CertificateSummary certificateSummary(const ViewerEngine& en, OstObject* cert) {
    CertificateSummary s;
    if (!en.usable() || !cert) {
        return s;
    }
    NameText subject{}, issuer{};
    Serial serial{};
    SystemTime start{}, end{};
    PkiEngine* e = en.engine();
    const PkiEngineOps& ops = en.ops();
    if (ops.GetSubjectInfo(e, en.formats(), cert, subject.data(), nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr) != 1 ||
        ops.GetIssuerAndSerial(e, en.formats(), cert, issuer.data(), serial.data(), nullptr) != 1 ||
        ops.GetValidity(e, cert, &start, &end, nullptr, nullptr, nullptr) != 1) {
        return s;
    }
    // Set only after all three reads have succeeded, so a caller that sees ok never gets half a
    // summary.
    s.ok = true;
    s.ca = en.commonName(issuer);
    s.user = en.commonName(subject);
    // The false argument asks localTime for the short form, which keeps both ends of the period on
    // one line.
    s.valid = QStringLiteral("з ") + en.localTime(start, false) + QStringLiteral(" до ") +
              en.localTime(end, false);
    s.serial = en.serialHex(serial);
    return s;
}

} // namespace qvdlg::viewers

/*
 * Converts the signer's or sender's record into display texts without touching a window. cmsView
 * walks through the record once and fills two results side by side: the rows of the detailed list
 * and the few lines of the common page, so both show the same values. The three flags steer the
 * wording: who the person is called, which picture the rows carry and what is said when no time is
 * known.
 */
#include "dialogs/viewers/CmsFields.h"

#include "dialogs/logic/Secrets.h"

#include <cstring>

namespace qvdlg::viewers {
namespace {

constexpr bool kMain = true;
constexpr bool kPlain = false;
// Longer than any text the protection library puts in the record.
constexpr size_t kLongestText = 1 << 16;

// A null pointer gives an empty text. strnlen stops after 65536 bytes, so a value without a
// closing zero byte is cut there instead of being read on without end.
QString text(const char* value) {
    return value ? fromCp1251Buffer(value, strnlen(value, kLongestText)) : QString();
}

} // namespace

// Only data that are encrypted but not signed get the padlock; the other three combinations get
// the keys. With neither flag set, the general "Захищені дані" is used.
CmsKind cmsKind(bool isSigned, bool isEnveloped) {
    if (isEnveloped) {
        return isSigned ? CmsKind{QStringLiteral("Підписані та зашифровані дані"), kKindKeys}
                        : CmsKind{QStringLiteral("Зашифровані дані"), kKindPadlock};
    }
    return {isSigned ? QStringLiteral("Підписані дані") : QStringLiteral("Захищені дані"),
            kKindKeys};
}

CmsView cmsView(const SignerOwnerInfo& info, bool isSigned, bool isEnveloped, bool signerIsUser) {
    CmsView v;
    v.kind = cmsKind(isSigned, isEnveloped);
    // Data that are both signed and encrypted speak of a sender: "Підписувач" is used only for
    // signed data that are not encrypted.
    const bool signer = isSigned && !isEnveloped;
    v.role = signer ? QStringLiteral("Підписувач") : QStringLiteral("Відправник");
    v.serverOwner = !signerIsUser;
    const int p = signerIsUser ? kCmsPeople : kCmsServer;
    FieldList& rows = v.rows;

    const QString commonName = text(info.ClientCN);
    rows.add(v.role, commonName, kMain, p);
    v.owner[0] = {v.role + QLatin1Char(':'), commonName};
    rows.add(signer ? QStringLiteral("Інформація про підписувача")
                    : QStringLiteral("Інформація про відправника"),
             {}, kMain, p);
    // The full name row is for people only; a server's list goes straight on to the organisation.
    if (signerIsUser) {
        rows.add(QStringLiteral("П.І.Б."), text(info.ClientFullName), kPlain, p);
    }
    const QString org = text(info.ClientOrg);
    const QString unit = text(info.ClientOrgUnit);
    rows.add(QStringLiteral("Організація"), org, kPlain, p);
    rows.add(QStringLiteral("Підрозділ"), unit, kPlain, p);
    // Organisation and unit are separate rows in the list but share one label on the common page,
    // split by a line break.
    v.owner[1] = {QStringLiteral("Організація та підрозділ:"), org + QLatin1Char('\n') + unit};
    const QString title = text(info.ClientTitle);
    const QString titleName = signerIsUser ? QStringLiteral("Посада")
                                           : QStringLiteral("Функціональне призначення");
    rows.add(titleName, title, kPlain, p);
    v.owner[2] = {titleName + QLatin1Char(':'), title};
    rows.add(QStringLiteral("Область"), text(info.ClientState), kPlain, p);
    rows.add(QStringLiteral("Населений пункт"), text(info.ClientLocality), kPlain, p);

    const std::pair<QString, QString> extras[] = {
        {QStringLiteral("Адреса"), text(info.ClientAddress)},
        {QStringLiteral("Телефон"), text(info.ClientPhone)},
        {QStringLiteral("DNS-ім'я чи інше технічного засобу"), text(info.ClientDNS)},
        {QStringLiteral("Адреса електронної пошти"), text(info.ClientEMail)},
        {QStringLiteral("Код ЄДРПОУ"), text(info.ClientEDRPOUCode)},
        {QStringLiteral("Код ДРФО"), text(info.ClientDRFOCode)}};
    bool anyExtra = false;
    for (const auto& extra : extras) {
        anyExtra = anyExtra || !extra.second.isEmpty();
    }
    // If any of the six texts is filled, all six are listed, the empty ones too; otherwise one
    // heading says there are none.
    if (!anyExtra) {
        rows.add(QStringLiteral("Додаткові дані відсутні"), {}, kMain, p);
    } else {
        rows.add(QStringLiteral("Додаткові дані"), {}, kMain, p);
        for (const auto& extra : extras) {
            rows.add(extra.first, extra.second, kPlain, p);
        }
    }

    rows.add(signer ? QStringLiteral("Інформація про сертифікат підписувача")
                    : QStringLiteral("Інформація про сертифікат відправника"),
             {}, kMain, kCmsCertificate);
    const QString caCommonName = text(info.CertAuthCN);
    // Prefers the CA's common name. Without one, the full CertAuth text is shown and the row is
    // named "Реквізити ЦСК" instead of "ЦСК", so the name matches what is displayed.
    const QString ca = caCommonName.isEmpty() ? text(info.CertAuth) : caCommonName;
    const QString serial = text(info.CertSerial);
    rows.add(caCommonName.isEmpty() ? QStringLiteral("Реквізити ЦСК") : QStringLiteral("ЦСК"), ca,
             kPlain, kCmsCertificate);
    v.certificateAuthority = ca;
    v.certificateSerial = serial;
    rows.add(QStringLiteral("Реєстраційний номер"), serial, kPlain, kCmsCertificate);

    if (info.bTimeAvail) {
        const VdSystemTime& t = info.Time;
        const QString when = timeText({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
        // A known time without a time stamp gives two rows, one saying the stamp is absent and one
        // with the signing time; the common page shows just the signing time.
        if (info.bTimeStamp) {
            rows.add(QStringLiteral("Позначка часу"), when, kMain, kCmsClock);
            v.time = {QStringLiteral("Позначка часу:"), when};
        } else {
            rows.add(QStringLiteral("Позначка часу відсутня"), {}, kMain, kCmsClock);
            rows.add(QStringLiteral("Час підпису"), when, kMain, kCmsClock);
            v.time = {QStringLiteral("Час підпису:"), when};
        }
    } else {
        rows.add(QStringLiteral("Інформація про час підпису відсутня"), {}, kMain, kCmsClock);
        // Tests isSigned rather than signer, so signed and encrypted data report missing
        // information, while unsigned data report that there is no signature.
        v.time = {QStringLiteral("Час підпису:"), isSigned ? QStringLiteral("Інформація відсутня")
                                                            : QStringLiteral("Підпис відсутній")};
    }
    return v;
}

} // namespace qvdlg::viewers

/*
 * Turns a CRL into display texts through the engine. crlFields and crlSummary both start from
 * readInfo, which fills one CrlInfo, and then let its flags decide which optional values are
 * shown. Entries go another way: crlEntryCount asks the CRL object for their number and crlEntry
 * reads one by its index, so a caller takes the count first and stays below it.
 */
#include "dialogs/viewers/CrlFields.h"

#include "dialogs/check/CheckObjects.h"
#include "dialogs/viewers/CertificateFields.h"
#include "protection/include/VdEngineRevocation.h"

#include <algorithm>
#include <memory>

namespace qvdlg::viewers {
namespace {

// Values for the main argument of FieldList::add: a kMain row stays even with an empty value, a
// kPlain row is then left out.
constexpr bool kMain = true;
constexpr bool kPlain = false;

// Starts zeroed. The next update, the number and the authority key id count only when their bit is
// set in flags; a zero value alone does not say that a field is missing.
struct CrlInfo {
    NameText issuer{};
    SystemTime thisUpdate{}, nextUpdate{};
    KeyId authorityKeyId{};
    Serial number{};
    int32_t flags = 0;
};

bool readInfo(const ViewerEngine& en, OstObject* crl, CrlInfo& info) {
    if (!en.usable() || !crl) {
        return false;
    }
    PkiEngine* e = en.engine();
    return PkiOps_GetCrlInfo(e)(e, en.formats(), crl, info.issuer.data(), &info.thisUpdate,
                                &info.nextUpdate, info.authorityKeyId.data(), info.number.data(),
                                &info.flags) == 1;
}

} // namespace

QString RevokedRow::memo() const {
    return QStringLiteral("РН: ") + serial + QStringLiteral("\nЧас: ") + time +
           QStringLiteral("\nПричина: ") + reason;
}

FieldsResult crlFields(const ViewerEngine& en, OstObject* crl) {
    FieldsResult result;
    FieldList& list = result.list;
    CrlInfo info;
    if (!readInfo(en, crl, info)) {
        result.error = kCrlParseError;
        endWithError(list, kCrlParseError, kCrlPartParseError);
        return result;
    }
    auto add = [&](const QString& name, const QString& value, bool main) {
        list.add(name, value, main, kFieldPicture);
    };
    add(QStringLiteral("Реквізити ЦСК"), en.text(info.issuer), kMain);
    add(QStringLiteral("Час формування"), en.localTime(info.thisUpdate), kPlain);
    if (info.flags & VD_CRL_NEXT_UPDATE) {
        add(QStringLiteral("Час наступного формування"), en.localTime(info.nextUpdate), kPlain);
    } else {
        // The name alone tells the absence, so the row has to be main: as a plain row with an
        // empty value it would be dropped.
        add(QStringLiteral("Час наступного формування відсутній"), {}, kMain);
    }
    // A missing number leaves the value empty under the usual name; the row still shows because it
    // is main.
    add(QStringLiteral("РН"), info.flags & VD_CRL_NUMBER ? en.serialHex(info.number) : QString(),
        kMain);
    if (info.flags & VD_CRL_AUTHORITY_KEY_ID) {
        add(QStringLiteral("Ідентифікатор відкритого ключа ЕЦП ЦСК"),
            en.keyIdHex(info.authorityKeyId), kMain);
    } else {
        add(QStringLiteral("Ідентифікатор відкритого ключа ЕЦП ЦСК відсутній"), {}, kMain);
    }
    return result;
}

int32_t crlEntryCount(const ViewerEngine& en, OstObject* crl) {
    if (!en.usable()) {
        return 0;
    }
    // The engine reads entries by index only; the count is the CRL object's own.
    const OstCrlOps* ops = check::interfaceOps<OstCrlOps>(crl, OST_IID_CRL);
    auto info = std::make_unique<OstCrlInfo>();
    if (!ops || ops->Info(crl, info.get()) != OST_OK) {
        return 0;
    }
    // A negative count becomes 0, since the model uses the result as its row count.
    return std::max<int32_t>(0, info->entryCount);
}

// Refuses a negative index itself but does not compare the index with the count; CrlEntriesModel
// does that before it asks.
std::optional<RevokedRow> crlEntry(const ViewerEngine& en, OstObject* crl, int32_t index) {
    if (!en.usable() || !crl || index < 0) {
        return std::nullopt;
    }
    PkiEngine* e = en.engine();
    Serial serial{};
    SystemTime time{};
    int32_t reason = 0;
    int32_t flags = 0;
    if (PkiOps_GetCrlEntry(e)(e, en.formats(), crl, index, serial.data(), &time, &reason, nullptr,
                              &flags) != 1) {
        return std::nullopt;
    }
    // The flag decides whether there is a reason text, because a reason of 0 does not by itself
    // tell a given code from an absent one.
    return RevokedRow{en.serialHex(serial), en.localTime(time),
                      flags & VD_CRL_ENTRY_REASON ? en.revocationReasonText(reason) : QString()};
}

CrlSummary crlSummary(const ViewerEngine& en, OstObject* crl) {
    CrlSummary s;
    CrlInfo info;
    // After a failed read ok stays false and the texts stay empty, so callers test ok first.
    if (!readInfo(en, crl, info)) {
        return s;
    }
    s.ok = true;
    s.ca = en.commonName(info.issuer);
    if (info.flags & VD_CRL_NUMBER) {
        s.number = en.serialHex(info.number);
    }
    s.issued = en.localTime(info.thisUpdate, true, false);
    if (info.flags & VD_CRL_NEXT_UPDATE) {
        s.issued += QStringLiteral(".\nНаступний - ") + en.localTime(info.nextUpdate, true, false);
    }
    return s;
}

} // namespace qvdlg::viewers

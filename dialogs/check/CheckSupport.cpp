// What the steps of the certificate check share (CertificateCheck.h): reading a
// certificate and its checked mark through the trust rules, the key's period, the work
// parameters of the network steps, the texts of the report.
#include "dialogs/check/CheckSteps.h"

#include "dialogs/logic/ProxyCredentials.h"
#include "protection/include/VdEngineRevocation.h"

#include <QDateTime>

#include <charconv>

namespace qvdlg::check {

// The clock is read once, so date and time cannot fall on two sides of midnight. Qt numbers Monday
// 1 to Sunday 7 and SystemTime puts Sunday at 0, hence the remainder: 7 % 7 = 0.
SystemTime utcNow() {
    const QDateTime t = QDateTime::currentDateTimeUtc();
    SystemTime s{};
    s.wYear = static_cast<uint16_t>(t.date().year());
    s.wMonth = static_cast<uint16_t>(t.date().month());
    s.wDayOfWeek = static_cast<uint16_t>(t.date().dayOfWeek() % 7);
    s.wDay = static_cast<uint16_t>(t.date().day());
    s.wHour = static_cast<uint16_t>(t.time().hour());
    s.wMinute = static_cast<uint16_t>(t.time().minute());
    s.wSecond = static_cast<uint16_t>(t.time().second());
    return s;
}

std::optional<uint32_t> parseNumber(const std::string& text, uint32_t low, uint32_t high) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    // A value too large for 32 bits comes back as an error, and a tail leaves "at" short of the
    // end: "80a" stops at the "a" and is refused. "70000" parses but fails a port's upper bound of
    // 65535; "0080" passes as 80.
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

bool CertificateCheck::readIdentity(OstObject* certificate, Identity& id) const {
    return trust::readIdentity(tables(), certificate, id);
}

// With the storage closed no mark counts, and the trust rules are not asked.
bool CertificateCheck::markedValid(OstObject* certificate, const Identity& id) const {
    return context_.StorageOpened && trust::markedValid(tables(), certificate, id, checkTime());
}

// The return value tells whether the period could be read; "expired" is set only when it is true.
// It also covers a key whose period has not begun yet.
bool CertificateCheck::keyPeriodExpiredAt(OstObject* certificate, const SystemTime& time,
                                          bool& expired) const {
    const OstCertificateOps* ops = certificateOps(certificate);
    SystemTime from{};
    SystemTime to{};
    if (!ops) {
        return false;
    }
    const int32_t r = ops->KeyPeriod(certificate, &from, &to);
    // A certificate without a key period sets no limit, so this is an answer and not a failure.
    if (r == OST_ABSENT) {
        expired = false;
        return true;
    }
    if (r != OST_OK) {
        return false;
    }
    PkiEngine* e = context_.Engine;
    // A missing bound is all zero: open on that side.
    const bool early = from.wYear != 0 && e->Ops->CompareTimes(e, &time, &from) < 0;
    // Both comparisons are strict: a time equal to a bound still lies inside the period.
    const bool late = to.wYear != 0 && e->Ops->CompareTimes(e, &time, &to) > 0;
    expired = early || late;
    return true;
}

// Settings that cannot be read count as online.
bool CertificateCheck::offline() {
    Qv_MODE_PARAMETERS mode;
    return registry_.ReadSection(&mode) && mode.OfflineModeFlag;
}

// Only the answer 1 lets the caller go on; the prompt is handed over as a callback for the
// credentials logic to use.
bool CertificateCheck::obtainProxy(const Qv_PROXY_SERVER_PARAMETERS& proxy) {
    return ObtainProxyCredentials(context_, proxy, [this](QString& user, QString& password) {
               return environment_.askProxyCredentials(user, password);
           }) == 1;
}

QString CertificateCheck::localCheckTime() const {
    return engine_.localTime(checkTime_);
}

QString CertificateCheck::revocationTexts(int32_t type, int32_t kind) const {
    PkiEngine* e = context_.Engine;
    char status[VD_ENGINE_TEXT_SIZE] = {};
    char reason[VD_ENGINE_TEXT_SIZE] = {};
    PkiOps_RevocationTexts(e)(e, type, kind, status, reason);
    return QStringLiteral("Тип зміни статусу сертифіката: ") + viewers::ViewerEngine::text(status, sizeof status) +
           QStringLiteral(". Причина: ") + viewers::ViewerEngine::text(reason, sizeof reason);
}

// std::string::copy writes no terminator; the zeroed buffer supplies it because one place is kept
// free. A longer name is cut.
QString CertificateCheck::commonName(const std::string& name) const {
    viewers::NameText buffer{};
    name.copy(buffer.data(), buffer.size() - 1);
    return engine_.commonName(buffer);
}

// The array parameter is a plain pointer, so the caller must give 20 readable bytes.
QString CertificateCheck::serialText(const uint8_t serial[20]) const {
    viewers::Serial copy{};
    std::copy(serial, serial + 20, copy.begin());
    return engine_.serialHex(copy);
}

QString CertificateCheck::IssuerSerialText(const std::string& name, const uint8_t serial[20]) const {
    const QString number = serialText(serial);
    // Twenty bytes make 40 hex digits, shown as 24 and 16 with a blank between them; 24 + 16 = 40,
    // so no digit is lost or repeated. Another length is shown whole.
    if (number.size() == 40) {
        return QStringLiteral("ЦСК: %1, РН: %2 %3")
            .arg(commonName(name), number.left(24), number.right(16));
    }
    return QStringLiteral("ЦСК: %1, РН: %2").arg(commonName(name), number);
}

QString CertificateCheck::IssuerKeyIdText(const std::string& name, const uint8_t keyId[32]) const {
    viewers::KeyId copy{};
    std::copy(keyId, keyId + 32, copy.begin());
    return QStringLiteral("ЦСК: %1, ід. відкр. ключа ЕЦП ЦСК: %2")
        .arg(commonName(name), engine_.keyIdHex(copy));
}

void CertificateCheck::step(const QString& title, int picture) {
    report_.ReportStep(0, title, std::nullopt, picture);
}

// Writes over the last step added, so it must follow the step() it belongs to.
void CertificateCheck::result(const QString& text, int picture) {
    report_.ReportStep(1, text, std::nullopt, picture);
}

} // namespace qvdlg::check

// What the steps of the certificate check share (CertificateCheck.h): reading a
// certificate, the checked marks, validity, the work parameters of the network steps, the
// texts of the report.
#include "dialogs/check/CheckSteps.h"

#include "dialogs/logic/ProxyCredentials.h"
#include "protection/include/VdEngineRevocation.h"

#include <QDateTime>

#include <charconv>

namespace qvdlg::check {

Bytes encodingOf(OstrelInterface* formats, OstObject* object) {
    if (!formats || !object) {
        return {};
    }
    Blob der{};
    if (object->ops->Encode(object, &der) != OST_OK) {
        formats->ops->FreeBlob(formats, &der);
        return {};
    }
    Bytes bytes = der.Data && der.Length > 0 ? Bytes(der.Data, der.Data + der.Length) : Bytes();
    formats->ops->FreeBlob(formats, &der);
    return bytes;
}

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
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

bool CertificateCheck::readIdentity(OstObject* certificate, Identity& id) const {
    PkiEngine* e = context_.Engine;
    const OstCertificateOps* ops = certificateOps(certificate);
    if (!ops || !e) {
        return false;
    }
    NameBuffer issuer{};
    NameBuffer subject{};
    if (!e->Ops->GetIssuerAndSerial(e, context_.Formats, certificate, issuer.data(),
                                    id.serial.data(), nullptr) ||
        !e->Ops->GetSubjectInfo(e, context_.Formats, certificate, subject.data(), nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr)) {
        return false;
    }
    issuer.back() = '\0';
    subject.back() = '\0';
    id.issuer = issuer.data();
    id.subject = subject.data();
    const int32_t authority = ops->AuthorityKeyId(certificate, id.authority.data());
    const int32_t own = ops->SubjectKeyId(certificate, id.own.data());
    if ((authority != OST_OK && authority != OST_ABSENT) || (own != OST_OK && own != OST_ABSENT)) {
        return false;
    }
    id.hasAuthority = authority == OST_OK;
    id.hasOwn = own == OST_OK;
    if (!id.hasAuthority) {
        id.authority.fill(0);
    }
    if (!id.hasOwn) {
        id.own.fill(0);
    }
    return true;
}

bool CertificateCheck::sameAsStored(StorageNode node, OstObject* certificate) const {
    CertificateStorage* s = context_.Certificates;
    ObjectRef stored;
    if (!s || s->Ops->GetCertificate(s, node, stored.out()) != VD_STORAGE_OK) {
        return false;
    }
    const Bytes held = encodingOf(context_.Formats, stored.get());
    return !held.empty() && held == encodingOf(context_.Formats, certificate);
}

bool CertificateCheck::markedValid(OstObject* certificate, const Identity& id) const {
    CertificateStorage* s = context_.Certificates;
    StorageNode node = nullptr;
    bool expired = true;
    return s && context_.StorageOpened &&
           s->Ops->FindByIssuerAndSerial(s, id.issuer.c_str(), id.serial.data(), &node) ==
               VD_STORAGE_OK &&
           s->Ops->IsCheckedStateValid(s, node) == 1 && sameAsStored(node, certificate) &&
           expiredAt(certificate, checkTime_, expired) && !expired;
}

void CertificateCheck::markChecked(OstObject* certificate, const Identity& id) {
    // A mark stands for "valid now": a check for another time never sets one.
    CertificateStorage* s = context_.Certificates;
    StorageNode node = nullptr;
    if (!checkTimeGiven_ && s && context_.StorageOpened &&
        s->Ops->FindByIssuerAndSerial(s, id.issuer.c_str(), id.serial.data(), &node) ==
            VD_STORAGE_OK &&
        sameAsStored(node, certificate)) {
        s->Ops->SetCheckedState(s, node, 1);
    }
}

bool CertificateCheck::expiredAt(OstObject* certificate, const SystemTime& time,
                                 bool& expired) const {
    PkiEngine* e = context_.Engine;
    int32_t outside = 1;
    if (!e->Ops->IsExpiredAt(e, context_.Formats, certificate, &time, &outside)) {
        return false;
    }
    expired = outside != 0;
    return true;
}

bool CertificateCheck::keyPeriodExpiredAt(OstObject* certificate, const SystemTime& time,
                                          bool& expired) const {
    const OstCertificateOps* ops = certificateOps(certificate);
    SystemTime from{};
    SystemTime to{};
    if (!ops) {
        return false;
    }
    const int32_t r = ops->KeyPeriod(certificate, &from, &to);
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
    const bool late = to.wYear != 0 && e->Ops->CompareTimes(e, &time, &to) > 0;
    expired = early || late;
    return true;
}

bool CertificateCheck::offline() {
    Qv_MODE_PARAMETERS mode;
    return registry_.ReadSection(&mode) && mode.OfflineModeFlag;
}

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

QString CertificateCheck::commonName(const std::string& name) const {
    viewers::NameText buffer{};
    name.copy(buffer.data(), buffer.size() - 1);
    return engine_.commonName(buffer);
}

QString CertificateCheck::serialText(const uint8_t serial[20]) const {
    viewers::Serial copy{};
    std::copy(serial, serial + 20, copy.begin());
    return engine_.serialHex(copy);
}

QString CertificateCheck::IssuerSerialText(const std::string& name, const uint8_t serial[20]) const {
    const QString number = serialText(serial);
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

void CertificateCheck::result(const QString& text, int picture) {
    report_.ReportStep(1, text, std::nullopt, picture);
}

} // namespace qvdlg::check

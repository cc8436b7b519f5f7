// The automatic CRL download of the chain check (CertificateCheck.h): the certificate's
// http(s) distribution points through the lent connector; a CRL is kept only when it is
// its issuer's (name, key identifier, signature, the right to sign CRLs) and not older than
// the one the storage holds, under a safe ".crl" name in the storage folder.
#include "dialogs/check/CheckSteps.h"

#include "dialogs/logic/ProxyCredentials.h"
#include "platform/Cp1251.h"
#include "protection/include/VdConnector.h"
#include "protection/include/VdEngineRevocation.h"

#include <cstring>
#include <memory>

namespace qvdlg::check {

namespace {

constexpr int32_t kCrlSign = 1 << 6;

// A CRL read through the factory's own table (the issuer as wide text, the delta flag).
std::unique_ptr<OstCrlInfo> crlInfo(OstObject* crl) {
    const OstCrlOps* ops = interfaceOps<OstCrlOps>(crl, OST_IID_CRL);
    auto info = std::make_unique<OstCrlInfo>();
    if (!ops || ops->Info(crl, info.get()) != OST_OK) {
        return nullptr;
    }
    info->issuer[OST_NAME_MAX] = u'\0';
    return info;
}

// a is older than b (a lower CRL number, or the same number issued earlier).
bool older(PkiEngine* e, const OstCrlInfo& a, const OstCrlInfo& b) {
    if ((a.flags & OST_CRL_NUMBER) && (b.flags & OST_CRL_NUMBER)) {
        const int order = std::memcmp(a.number, b.number, OST_SERIAL_SIZE);
        if (order != 0) {
            return order < 0;
        }
    }
    return e->Ops->CompareTimes(e, &a.thisUpdate, &b.thisUpdate) < 0;
}

} // namespace

bool isWebAddress(const std::string& url) {
    auto startsWith = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (url.size() <= n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

std::string safeCrlFileName(const std::string& url) {
    std::string last = url;
    last = last.substr(0, last.find_first_of("?#"));
    const size_t slash = last.find_last_of("/\\");
    if (slash != std::string::npos) {
        last = last.substr(slash + 1);
    }
    std::string name;
    for (char c : last) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (plain && !(c == '.' && name.empty())) {
            name += c;
        }
    }
    auto endsWithCrl = [](const std::string& s) {
        if (s.size() < 4) {
            return false;
        }
        std::string tail = s.substr(s.size() - 4);
        for (char& c : tail) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return tail == ".crl";
    };
    if (endsWithCrl(name)) {
        name.resize(name.size() - 4);
    }
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    return (name.empty() ? std::string("downloaded") : name) + ".crl";
}

void CertificateCheck::downloadFailure(const QString& message, int picture) {
    report_.ReportStep(0, QStringLiteral("Завантаження СВС з web-сервера ЦСК"), std::nullopt,
                       kPictureWeb);
    report_.ReportStep(1, message, std::nullopt, picture);
}

CertificateCheck::CrlKept CertificateCheck::keepCrl(const Bytes& der, const std::string& url,
                                                    OstObject* issuer) {
    PkiEngine* e = context_.Engine;
    OstrelInterface* f = context_.Formats;
    Identity ca;
    if (!readIdentity(issuer, ca) || !ca.hasOwn) {
        return CrlKept::notGenuine;
    }
    Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ObjectRef crl;
    NameBuffer name{};
    uint8_t authority[32] = {};
    int32_t flags = 0;
    const OstCertificateOps* issuerOps = certificateOps(issuer);
    int32_t usage = 0;
    const int32_t usageRead = issuerOps ? issuerOps->KeyUsage(issuer, &usage) : OST_E_ARGUMENT;
    if (!PkiOps_DecodeCrl(e)(e, f, &blob, crl.out()) ||
        !PkiOps_GetCrlInfo(e)(e, f, crl.get(), name.data(), nullptr, nullptr, authority, nullptr,
                              &flags)) {
        return CrlKept::notGenuine;
    }
    name.back() = '\0';
    if (ca.subject != name.data() || !(flags & VD_CRL_AUTHORITY_KEY_ID) ||
        std::memcmp(authority, ca.own.data(), 32) != 0 ||
        (usageRead != OST_OK && usageRead != OST_ABSENT) ||
        (usageRead == OST_OK && !(usage & kCrlSign)) ||
        !PkiOps_VerifyCrl(e)(e, f, crl.get(), issuer)) {
        return CrlKept::notGenuine;
    }
    // Never roll the storage back: an older CRL of the same CA and kind is not kept.
    std::unique_ptr<OstCrlInfo> incoming = crlInfo(crl.get());
    if (!incoming) {
        return CrlKept::notGenuine;
    }
    CrlStorage* crls = context_.Crls;
    StorageNode node = nullptr;
    for (int32_t r = crls->Ops->First(crls, &node); r == VD_STORAGE_OK;
         r = crls->Ops->Next(crls, &node)) {
        ObjectRef stored;
        if (crls->Ops->GetCrl(crls, node, stored.out()) != VD_STORAGE_OK) {
            continue;
        }
        std::unique_ptr<OstCrlInfo> held = crlInfo(stored.get());
        if (held && std::u16string(held->issuer) == std::u16string(incoming->issuer) &&
            (held->flags & OST_CRL_AUTHORITY_KEY_ID) &&
            std::memcmp(held->authorityKeyId, incoming->authorityKeyId, 32) == 0 &&
            (held->flags & OST_CRL_DELTA) == (incoming->flags & OST_CRL_DELTA) &&
            older(e, *incoming, *held)) {
            return CrlKept::notNewer;
        }
    }
    const std::string path = platform::utf8ToCp1251(storage_.Certificates) + "/" + safeCrlFileName(url);
    return crls->Ops->SaveCrl(crls, path.c_str(), &blob) == VD_STORAGE_OK ? CrlKept::kept
                                                                          : CrlKept::writeFailed;
}

bool CertificateCheck::downloadCrls(OstObject* certificate, OstObject* issuer) {
    auto fail = [&](const QString& message, int picture) {
        downloadFailure(message, picture);
        return false;
    };
    if (offline()) {
        return fail(QStringLiteral("Програма працює в режимі off-line (без взаємодії з ЦСК)"),
                    kPictureWebWarning);
    }
    if (!storage_.AutoDownloadCRLsFlag) {
        return fail(QStringLiteral("Автоматичне завантаження СВС відключене"), kPictureWebFailure);
    }
    Qv_PROXY_SERVER_PARAMETERS proxy;
    if (!registry_.ReadSection(&proxy) || (proxy.ProxyUsingFlag && !parsePort(proxy.ProxyPort))) {
        return fail(QStringLiteral(
                        "Виникла помилка при зчитуванні параметрів proxy-сервера з системного реєстру"),
                    kPictureWebFailure);
    }
    ConnectorBinding* connector = context_.Connector;
    if (!connector) {
        return fail(QStringLiteral("Бібліотека доступу до web-сервера ЦСК не ініціалізована"),
                    kPictureWebWarning);
    }
    if (!obtainProxy(proxy)) {
        return fail(QStringLiteral("Підключення до web-сервера через proxy-сервер відмінене"),
                    kPictureWebWarning);
    }
    PkiEngine* e = context_.Engine;
    std::vector<std::string> points;
    for (int32_t i = 0; i < 2; ++i) {
        char url[VD_ENGINE_TEXT_SIZE] = {};
        if (e->Ops->GetCrlPoint(e, certificate, i, url)) {
            url[sizeof url - 1] = '\0';
            if (isWebAddress(url)) {
                points.emplace_back(url);
            }
        }
    }
    if (points.empty()) {
        return fail(QStringLiteral("У сертифікаті не знайдено точок доступу до СВС за протоколом HTTP"),
                    kPictureWebWarning);
    }
    const std::string proxyName = platform::utf8ToCp1251(proxy.ProxyNameOrIPAddress);
    const std::string proxyPort = platform::utf8ToCp1251(proxy.ProxyPort);
    int fetched = 0;
    bool foreign = false;
    for (const std::string& url : points) {
        Blob blob{};
        int32_t downloaded = 0;
        {
            StateWindow window(environment_, QStringLiteral("Завантаження СВС з web-сервера..."), 9);
            downloaded = connector->Ops->DownloadHttp(
                connector, url.c_str(), proxy.ProxyUsingFlag ? 1 : 0, proxyName.c_str(),
                proxyPort.c_str(), context_.ProxyUser, context_.ProxyPassword, &blob, 0);
        }
        if (!downloaded) {
            connector->Ops->FreeBlob(connector, &blob);
            if (ForgetProxyCredentials(context_)) {
                return fail(QStringLiteral("Виникла помилка при автентифікації на proxy-сервері"),
                            kPictureWebFailure);
            }
            continue; // the other point may still answer
        }
        const Bytes der = blob.Data && blob.Length > 0 ? Bytes(blob.Data, blob.Data + blob.Length)
                                                       : Bytes();
        connector->Ops->FreeBlob(connector, &blob);
        switch (keepCrl(der, url, issuer)) {
        case CrlKept::writeFailed:
            return fail(QStringLiteral("Виникла помилка при записі завантаженого СВС у файл"),
                        kPictureWebFailure);
        case CrlKept::notGenuine:
            foreign = true;
            break;
        case CrlKept::kept:
        case CrlKept::notNewer:
            ++fetched;
            break;
        }
    }
    if (fetched == 0) {
        return fail(foreign ? QStringLiteral("Завантажений СВС не належить ЦСК сертифіката або його "
                                             "ЕЦП не вірний")
                            : QStringLiteral("Виникла помилка при завантаженні СВС з web-сервера"),
                    kPictureWebFailure);
    }
    return true;
}

} // namespace qvdlg::check

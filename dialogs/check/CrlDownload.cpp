// The automatic CRL download of the chain check (CertificateCheck.h): the trust rules'
// download of a certificate's CRLs through the lent connector, with the settings and proxy
// prompt around it and the report of what failed.
#include "dialogs/check/CheckSteps.h"

#include "dialogs/logic/ProxyCredentials.h"
#include "platform/Cp1251.h"
#include "protection/include/VdConnector.h"

namespace qvdlg::check {

// The trust rules choose the points and hand each address to the callback, which only fetches
// bytes and answers ok, failed or stop. What became of the points is counted in the returned
// CrlDownload.
trust::CrlDownload DownloadCrlsThroughConnector(DialogsContext& context,
                                                CheckEnvironment& environment,
                                                const Qv_PROXY_SERVER_PARAMETERS& proxy,
                                                OstObject* certificate) {
    ConnectorBinding* connector = context.Connector;
    const std::string proxyName = platform::utf8ToCp1251(proxy.ProxyNameOrIPAddress);
    const std::string proxyPort = platform::utf8ToCp1251(proxy.ProxyPort);
    const trust::Tables tables = TrustTables(context);
    return trust::downloadCrls(tables, certificate, [&](const std::string& url, Bytes& der) {
        Blob blob{};
        int32_t downloaded = 0;
        // Without a connector nothing is fetched and the point ends as not downloaded.
        if (connector) {
            // The state window's scope is this block, so it covers the request alone.
            StateWindow window(environment, QStringLiteral("Завантаження СВС з web-сервера..."), 9);
            downloaded = connector->Ops->DownloadHttp(
                connector, url.c_str(), proxy.ProxyUsingFlag ? 1 : 0, proxyName.c_str(),
                proxyPort.c_str(), context.ProxyUser, context.ProxyPassword, &blob, 0);
        }
        // The bytes are copied out before the blob goes back to the connector below.
        if (downloaded && blob.Data && blob.Length > 0) {
            der.assign(blob.Data, blob.Data + blob.Length);
        }
        // The blob is handed back after a failed download too; it was zeroed at the start, so its
        // fields are defined even when the connector wrote nothing.
        if (connector) {
            connector->Ops->FreeBlob(connector, &blob);
        }
        if (downloaded) {
            return trust::Fetched::ok;
        }
        // A refused proxy ends the download; another point may still answer otherwise.
        return ForgetProxyCredentials(context) ? trust::Fetched::stop : trust::Fetched::failed;
    });
}

// Adds a step and its result in one go, so a line on the download appears only when something went
// wrong.
void CertificateCheck::downloadFailure(const QString& message, int picture) {
    report_.ReportStep(0, QStringLiteral("Завантаження СВС з web-сервера ЦСК"), std::nullopt,
                       kPictureWeb);
    report_.ReportStep(1, message, std::nullopt, picture);
}

// Tests the settings first and asks for proxy credentials last, so the operator is not prompted
// for a download that could not start. The outcome is then read cause by cause and only the first
// one that applies is reported. True means that at least one CRL was fetched and no point was
// stopped or failed to be written.
bool CertificateCheck::DownloadCrlsForCertificate(OstObject* certificate) {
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
    // The port is read only when the proxy is in use: an empty port passes with the proxy off,
    // while "0" or "65536" fails with it on.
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
    const trust::CrlDownload download =
        DownloadCrlsThroughConnector(context_, environment_, proxy, certificate);
    using trust::PointResult;
    if (!download.sourceRead) {
        return fail(QStringLiteral("Виникла помилка при розборі сертифіката"), kPictureWebFailure);
    }
    if (!download.caStored) {
        return fail(QStringLiteral("Сертифікат ЦСК не знайдено у файловому сховищі"),
                    kPictureWebFailure);
    }
    if (!download.anyWeb()) {
        return fail(QStringLiteral("У сертифікаті не знайдено точок доступу до СВС за протоколом HTTP"),
                    kPictureWebWarning);
    }
    // One stopped point fails the whole download, even when others before it were fetched; the
    // same holds for a failed write below.
    if (download.count(PointResult::stopped) > 0) {
        return fail(QStringLiteral("Виникла помилка при автентифікації на proxy-сервері"),
                    kPictureWebFailure);
    }
    if (download.count(PointResult::writeFailed) > 0) {
        return fail(QStringLiteral("Виникла помилка при записі завантаженого СВС у файл"),
                    kPictureWebFailure);
    }
    // One fetched CRL is enough: with three points, two failed and one fetched, the answer is
    // true. With none fetched, a CRL that was not genuine is reported ahead of a plain download
    // failure.
    if (download.fetched() == 0) {
        return fail(download.count(PointResult::notGenuine) > 0
                        ? QStringLiteral("Завантажений СВС не належить ЦСК сертифіката або його "
                                         "ЕЦП не вірний")
                        : QStringLiteral("Виникла помилка при завантаженні СВС з web-сервера"),
                    kPictureWebFailure);
    }
    return true;
}

} // namespace qvdlg::check

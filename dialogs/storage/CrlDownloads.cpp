// The CRL downloads of the CRL window (CRLsForm.h): from the web, by the distribution
// points of a chosen certificate (the trust rules' one download of a certificate's CRLs),
// and from the LDAP catalogue, by a chosen CA certificate; what is kept is the rules'
// decision (TrustNetwork.h).
#include "dialogs/storage/CRLsForm.h"

#include "dialogs/check/CertificateCheck.h"
#include "dialogs/check/CheckObjects.h"
#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/logic/ProxyCredentials.h"
#include "dialogs/state/ProcessStateForm.h"
#include "dialogs/state/ProxyServerAuthentificationForm.h"
#include "dialogs/storage/StorageSession.h"
#include "dialogs/storage/TypedCertificatesForm.h"
#include "outside/halvit/Halvit.h"
#include "platform/Cp1251.h"
#include "protection/include/VdConnector.h"
#include "protection/include/VdEngineRevocation.h"
#include "protection/include/VdStorage.h"
#include "protection/trust/include/TrustNetwork.h"

#include <cstring>

using namespace qvdlg;
using namespace qvdlg::storage;
using qvdlg::check::ObjectRef;

namespace {

// Fetches revocation lists for a certificate the operator picks, over HTTP or from an LDAP
// catalogue, and refreshes the window's list afterwards. Both click handlers start with
// prepareDownload, which opens the storages through the shared session and returns a certificate
// reference, or null to stop. The web path hands the whole transfer to
// check::DownloadCrlsThroughConnector and turns its per-point results into one message. The LDAP
// path runs the search itself and passes the bytes it receives to trust::keepCrl. The session's
// owner is switched to the choice window while that window is in use, then put back.
const QString kStorageReadError =
    QStringLiteral("Виникла помилка при зчитуванні параметрів файлового сховища з системного реєстру");
const QString kSaveError = QStringLiteral("Виникла помилка при записі завантаженого СВС у файл");
const QString kNotGenuine =
    QStringLiteral("Завантажений СВС не належить ЦСК сертифіката або його ЕЦП не вірний");
const QString kSourceUnreadable = QStringLiteral("Виникла помилка при розборі сертифіката ЦСК");
const QString kCaNotStored = QStringLiteral("Сертифікат ЦСК не знайдено у файловому сховищі");

// What the operator is told of a web download: point 0 failing is said only when point 1
// fails too (or is none), point 1 not being a CRL of the CA always; nothing when a CRL came.
QString webDownloadError(const trust::CrlDownload& download) {
    using trust::PointResult;
    // The order of these tests decides which message wins. An unreadable source or an unstored CA
    // is reported before the per-point results are looked at, and a refused proxy or a failed
    // write at either point outranks what the two points say separately.
    if (!download.sourceRead) {
        return kSourceUnreadable;
    }
    if (!download.caStored) {
        return kCaNotStored;
    }
    if (download.count(PointResult::stopped) > 0) {
        return QStringLiteral("Виникла помилка при автентифікації на proxy-сервері");
    }
    if (download.count(PointResult::writeFailed) > 0) {
        return kSaveError;
    }
    const PointResult first = download.result[0];
    const PointResult second = download.result[1];
    if (second == PointResult::notGenuine) {
        return kNotGenuine;
    }
    // Example: first failed and second absent makes both flags true and gives the web-server
    // message; first notGenuine and second failed gives kNotGenuine; first failed with a second
    // point that delivered its CRL leaves secondFailed false, so an empty string comes back and
    // the operator sees no error.
    const bool firstFailed = first == PointResult::failed || first == PointResult::notGenuine;
    const bool secondFailed = second == PointResult::failed || second == PointResult::absent ||
                              second == PointResult::notWeb;
    if (firstFailed && secondFailed) {
        return first == PointResult::notGenuine
                   ? kNotGenuine
                   : QStringLiteral("Виникла помилка при завантаженні СВС з web-серверу");
    }
    return QString();
}

} // namespace

// Built from the session's context on each call, so the result reflects the context's present
// state.
trust::Tables TCRLsForm::tables() {
    return check::TrustTables(session_.context());
}

// Returns a certificate reference that the caller must release, or nullptr when the operator
// declines or cancels, or when a step fails. With autoPick the choice window is skipped if exactly
// one certificate matches the filter.
OstObject* TCRLsForm::prepareDownload(const QString& title, const Filter& filter, bool autoPick) {
    Qv_FILE_STORAGE_PARAMETERS storage;
    if (!library().registry->ReadSection(&storage)) {
        qvdlg::errorToOperator(this, kStorageReadError);
        return nullptr;
    }
    // Asked before the storages are opened, so a refusal leaves them as they were.
    if (!storage.CheckCRLsFlag &&
        !qvdlg::askOperator(this, QStringLiteral("Використання (перевірка) СВС відключена. "
                                                 "Продовжити завантаження?"))) {
        return nullptr;
    }
    if (!session_.open()) {
        return nullptr;
    }
    TTypedCertificatesForm choice(session_, lowColour_, this);
    // The earlier owner is remembered because choice is a local window: message boxes raised while
    // it is up should belong to it, and the session must point back to the former window before
    // choice is destroyed.
    QWidget* before = session_.owner();
    session_.setOwner(&choice);
    choice.SetTitle(title, 0);
    // Check boxes and filter are set before PrepareAutoPick, which reads both: it refuses to pick
    // while boxes are on, and it fills the list by the filter.
    choice.SetCheckBoxes(false);
    choice.SetFilter(filter);
    // PrepareAutoPick stands first in the condition so that it runs even when autoPick is false.
    // In that case a lone certificate may already be held by the form; if the operator then
    // cancels, TakeChosen is not called and the form's destructor releases it.
    const bool picked = choice.PrepareAutoPick() && autoPick;
    const bool chosen = picked || runner().run(choice) == QDialog::Accepted;
    session_.setOwner(before);
    return chosen ? choice.TakeChosen() : nullptr;
}

void TCRLsForm::WebDownloadClick() {
    DialogsContext& context = session_.context();
    // The default filter is off, so certificates of any kind are offered, and autoPick is false,
    // so the operator confirms the choice even when the list has a single row.
    ObjectRef certificate(prepareDownload(
        QStringLiteral("Сертифікат, СВС якого необхідно завантажити"), Filter{}, false));
    if (!certificate) {
        return;
    }
    Qv_PROXY_SERVER_PARAMETERS proxy;
    if (!library().registry->ReadSection(&proxy)) {
        qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка при зчитуванні параметрів "
                                                    "proxy-сервера з системного реєстру"));
        return;
    }
    ConnectorBinding* connector = context.Connector;
    if (!connector) {
        qvdlg::errorToOperator(this,
                               QStringLiteral("Бібліотека доступу до web-сервера ЦСК не ініціалізована"));
        return;
    }
    // Credentials are settled before the transfer begins. A false result is treated as the
    // operator's cancellation, hence a warning and not an error, and nothing is downloaded.
    if (!ObtainProxyCredentials(context, proxy, [this](QString& user, QString& password) {
            return RunProxyPrompt(this, user, password);
        })) {
        qvdlg::warnOperator(this, QStringLiteral("Підключення до web-сервера через proxy-сервер відмінене"));
        return;
    }
    const trust::CrlDownload download = check::DownloadCrlsThroughConnector(
        context, session_.environment(), proxy, certificate.get());
    // The missing-HTTP warning makes sense only once the certificate was read and its CA found;
    // otherwise the else branch names the earlier failure. Being one if/else chain, it shows at
    // most one message.
    if (download.sourceRead && download.caStored && !download.anyWeb()) {
        qvdlg::warnOperator(this, QStringLiteral("У сертифікаті не знайдено точок доступу до СВС за "
                                                 "протоколом HTTP"));
    } else if (const QString error = webDownloadError(download); !error.isEmpty()) {
        qvdlg::errorToOperator(this, error);
    }
    // Refreshed after an error too, because one distribution point may have delivered a CRL
    // although the other failed.
    FillList();
}

void TCRLsForm::LdapDownloadClick() {
    DialogsContext& context = session_.context();
    // The filter asks for type 1, any further narrowing being left to subtype 0 as passed, and
    // autoPick is true: with a single matching certificate in the storage the download goes on
    // without a choice window.
    ObjectRef certificate(prepareDownload(
        QStringLiteral("Сертифікат ЦСК, СВС якого необхідно завантажити"), Filter{true, 1, 0}, true));
    if (!certificate) {
        return;
    }
    const QString readError =
        QStringLiteral("Виникла помилка при зчитуванні параметрів LDAP-сервера з системного реєстру");
    Qv_LDAP_SERVER_PARAMETERS ldap;
    if (!library().registry->ReadSection(&ldap)) {
        qvdlg::errorToOperator(this, readError);
        return;
    }
    if (!ldap.UseLDAPServerFlag) {
        qvdlg::warnOperator(this, QStringLiteral("Використання LDAP-сервера відключене"));
        return;
    }
    // A port that does not parse is reported with the same message as a failed read of the
    // section.
    const std::optional<uint32_t> port = check::parsePort(ldap.LDAPServerTCPPort);
    if (!port) {
        qvdlg::errorToOperator(this, readError);
        return;
    }
    HalvitInterface* client = context.Ldap;
    if (!client) {
        qvdlg::errorToOperator(this, QStringLiteral("Бібліотека доступу до LDAP-сервера не ініціалізована"));
        return;
    }
    PkiEngine* e = context.Engine;
    trust::CrlSource source;
    if (!trust::crlSourceOf(tables(), certificate.get(), source)) {
        qvdlg::errorToOperator(this, kSourceUnreadable);
        return;
    }
    // Points into source.issuer, so source must stay alive and unchanged until the last search
    // below.
    const char* issuer = source.issuer.c_str();
    char keyText[VD_ENGINE_KEY_ID_HEX_SIZE] = {};
    e->Ops->KeyIdToHex(e, source.keyId.data(), 0, keyText);
    // At most eight characters of the key text go into the file name. A key text beginning
    // 0123456789 gives CA-01234567-Full.crl and CA-01234567-Delta.crl; strnlen stops earlier if
    // the text is shorter.
    const std::string keyPrefix(keyText, strnlen(keyText, 8));
    const std::string server = platform::utf8ToCp1251(ldap.LDAPServerName);
    // Anonymous access sends no credentials at all.
    const std::string user =
        ldap.LDAPServerAnonimousAccessFlag ? std::string() : platform::utf8ToCp1251(ldap.LDAPServerUser);
    std::string password =
        ldap.LDAPServerAnonimousAccessFlag ? std::string() : platform::utf8ToCp1251(ldap.LDAPServerPassword);
    // Doubles as the stop flag: once it is non-empty the search loop does not start or does not
    // continue. It is shown only after the block below has ended, when the state window is gone.
    QString message;
    {
        check::StateWindow window(session_.environment(),
                                  QStringLiteral("Завантаження СВС з LDAP-сервера..."), 5);
        // Only the low 16 bits of the result are compared, so a value such as 0x00030001 is
        // handled as code 1. Codes not listed in the switch leave message empty and count as
        // connected.
        const int32_t connected =
            client->ops->Connect(client, server.c_str(), static_cast<int32_t>(*port), user.c_str(),
                                 password.c_str()) & 0xFFFF;
        // Done before the result is examined, so each outcome of Connect passes through it.
        std::fill(password.begin(), password.end(), '\0');
        switch (connected) {
        case 1: message = QStringLiteral("LDAP-cервер відключений"); break;
        case 2: message = QStringLiteral("Не вірні параметри автентифікації до LDAP-сервера"); break;
        case 3:
            message = QStringLiteral("Для доступу до LDAP-сервера необхідна автентифікація користувача");
            break;
        case 10: message = QStringLiteral("Виникла помилка при підключенні до LDAP-сервера"); break;
        default: break;
        }
        // Pass 0 asks for the full CRL and pass 1 for the delta. The delta is requested only if
        // the full one raised no message.
        for (int i = 0; i < 2 && message.isEmpty(); ++i) {
            Blob blob{};
            const int32_t found = (i == 0 ? client->ops->GetFullCrl(client, issuer, &blob)
                                          : client->ops->GetDeltaCrl(client, issuer, &blob)) & 0xFFFF;
            // Tested outside the switch because break must leave the loop here. That skips the
            // FreeBlob at the end of the pass, so the blob is freed first.
            if (found == 6) {
                client->ops->FreeBlob(client, &blob);
                break; // no such CRL: nothing to tell (no delta after a missing full CRL)
            }
            switch (found) {
            case 5: message = QStringLiteral("СВС вказаного ЦСК нема у LDAP-каталозі"); break;
            case 7: message = QStringLiteral("Запису вказаного ЦСК нема у LDAP-каталозі"); break;
            case 8:
            case 9: message = QStringLiteral("Бібліотека доступу до LDAP-сервера не ініціалізована"); break;
            case 10: message = QStringLiteral("Виникла помилка при пошуку СВС у LDAP-каталозі"); break;
            default: {
                const std::string name = "CA-" + keyPrefix + (i == 0 ? "-Full.crl" : "-Delta.crl");
                // The bytes are copied, so the blob can be freed independently of them. A null
                // pointer or a length of zero or less becomes an empty array, and keepCrl is still
                // the one to judge it.
                const trust::Bytes der = blob.Data && blob.Length > 0
                                             ? trust::Bytes(blob.Data, blob.Data + blob.Length)
                                             : trust::Bytes();
                // Outcomes other than these two failures stay silent and let the loop go on to the
                // delta CRL.
                switch (trust::keepCrl(tables(), der, name, source)) {
                case trust::CrlKept::notGenuine: message = kNotGenuine; break;
                case trust::CrlKept::writeFailed: message = kSaveError; break;
                default: break;
                }
                break;
            }
            }
            client->ops->FreeBlob(client, &blob);
        }
        window.hide();
        client->ops->Disconnect(client);
    }
    if (!message.isEmpty()) {
        qvdlg::errorToOperator(this, message);
    }
    // Runs after an error as well: the full CRL may have been stored before the delta failed.
    FillList();
}

// The CRL downloads of the CRL window (CRLsForm.h): from the web, by the distribution
// points of a chosen certificate, and from the LDAP catalogue, by a chosen CA certificate.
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

#include <cstring>

using namespace qvdlg;
using namespace qvdlg::storage;
using qvdlg::check::ObjectRef;

namespace {

const QString kStorageReadError =
    QStringLiteral("Виникла помилка при зчитуванні параметрів файлового сховища з системного реєстру");
const QString kSaveError = QStringLiteral("Виникла помилка при записі завантаженого СВС у файл");
const QString kNotGenuine =
    QStringLiteral("Завантажений СВС не належить ЦСК сертифіката або його ЕЦП не вірний");

} // namespace

bool TCRLsForm::keepCrl(const Blob& der, const CrlSource& source, const std::string& fileName,
                        QString& error) {
    DialogsContext& context = session_.context();
    PkiEngine* e = context.Engine;
    CertificateStorage* certificates = context.Certificates;
    CrlStorage* crls = context.Crls;
    // The CRL must be the one of the chosen certificate's CA and check with the key of that
    // CA's certificate in the storage.
    ObjectRef crl;
    char issuer[VD_ENGINE_NAME_SIZE] = {};
    uint8_t authority[32] = {};
    int32_t flags = 0;
    StorageNode node = nullptr;
    ObjectRef ca;
    if (!PkiOps_DecodeCrl(e)(e, context.Formats, &der, crl.out()) ||
        !PkiOps_GetCrlInfo(e)(e, context.Formats, crl.get(), issuer, nullptr, nullptr, authority,
                              nullptr, &flags) ||
        !(flags & VD_CRL_AUTHORITY_KEY_ID) || source.issuer != issuer ||
        std::memcmp(source.keyId, authority, sizeof authority) != 0 ||
        certificates->Ops->FindByKeyId(certificates, issuer, authority, &node, nullptr) !=
            VD_STORAGE_OK ||
        certificates->Ops->GetCertificate(certificates, node, ca.out()) != VD_STORAGE_OK ||
        !PkiOps_VerifyCrl(e)(e, context.Formats, crl.get(), ca.get())) {
        error = kNotGenuine;
        return false;
    }
    Qv_FILE_STORAGE_PARAMETERS storage;
    if (!library().registry->ReadSection(&storage)) {
        error = kStorageReadError;
        return false;
    }
    const std::string path = platform::utf8ToCp1251(storage.Certificates) + "/" + fileName;
    if (crls->Ops->SaveCrl(crls, path.c_str(), &der) != VD_STORAGE_OK) {
        error = kSaveError;
        return false;
    }
    return true;
}

OstObject* TCRLsForm::prepareDownload(const QString& title, const Filter& filter, bool autoPick) {
    Qv_FILE_STORAGE_PARAMETERS storage;
    if (!library().registry->ReadSection(&storage)) {
        qvdlg::errorToOperator(this, kStorageReadError);
        return nullptr;
    }
    if (!storage.CheckCRLsFlag &&
        !qvdlg::askOperator(this, QStringLiteral("Використання (перевірка) СВС відключена. "
                                                 "Продовжити завантаження?"))) {
        return nullptr;
    }
    if (!session_.open()) {
        return nullptr;
    }
    TTypedCertificatesForm choice(session_, lowColour_, this);
    QWidget* before = session_.owner();
    session_.setOwner(&choice);
    choice.SetTitle(title, 0);
    choice.SetCheckBoxes(false);
    choice.SetFilter(filter);
    const bool picked = choice.PrepareAutoPick() && autoPick;
    const bool chosen = picked || runner().run(choice) == QDialog::Accepted;
    session_.setOwner(before);
    return chosen ? choice.TakeChosen() : nullptr;
}

void TCRLsForm::WebDownloadClick() {
    DialogsContext& context = session_.context();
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
    if (!ObtainProxyCredentials(context, proxy, [this](QString& user, QString& password) {
            return RunProxyPrompt(this, user, password);
        })) {
        qvdlg::warnOperator(this, QStringLiteral("Підключення до web-сервера через proxy-сервер відмінене"));
        return;
    }
    PkiEngine* e = context.Engine;
    char issuer[VD_ENGINE_NAME_SIZE] = {};
    uint8_t keyId[32] = {};
    if (!e->Ops->GetIssuerAndSerial(e, context.Formats, certificate.get(), issuer, nullptr, keyId)) {
        qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка при розборі сертифіката ЦСК"));
        return;
    }
    const CrlSource source{issuer, keyId};
    std::string points[2];
    for (int32_t i = 0; i < 2; ++i) {
        char url[VD_ENGINE_TEXT_SIZE] = {};
        if (e->Ops->GetCrlPoint(e, certificate.get(), i, url)) {
            url[sizeof url - 1] = '\0';
            points[i] = url;
        }
    }
    const std::string proxyName = platform::utf8ToCp1251(proxy.ProxyNameOrIPAddress);
    const std::string proxyPort = platform::utf8ToCp1251(proxy.ProxyPort);
    QString error;
    // Point 0 failed (not fetched, or not its CA's CRL): point 1 must then answer.
    bool firstFailed = false;
    bool firstNotGenuine = false;
    auto bothFailed = [&] {
        return firstNotGenuine ? kNotGenuine
                               : QStringLiteral("Виникла помилка при завантаженні СВС з web-серверу");
    };
    for (int i = 0; i < 2; ++i) {
        if (!check::isWebAddress(points[i])) {
            if (i == 0) {
                continue;
            }
            if (!check::isWebAddress(points[0])) {
                qvdlg::warnOperator(this, QStringLiteral("У сертифікаті не знайдено точок доступу "
                                                         "до СВС за протоколом HTTP"));
            } else if (firstFailed) {
                error = bothFailed();
            }
            break;
        }
        Blob blob{};
        int32_t downloaded = 0;
        {
            check::StateWindow window(session_.environment(),
                                      QStringLiteral("Завантаження СВС з web-сервера..."), 9);
            downloaded = connector->Ops->DownloadHttp(
                connector, points[i].c_str(), proxy.ProxyUsingFlag ? 1 : 0, proxyName.c_str(),
                proxyPort.c_str(), context.ProxyUser, context.ProxyPassword, &blob, 0);
        }
        if (downloaded) {
            QString why;
            const bool kept = keepCrl(blob, source, check::safeCrlFileName(points[i]), why);
            connector->Ops->FreeBlob(connector, &blob);
            if (kept) {
                continue;
            }
            if (why != kNotGenuine || i == 1) {
                error = why; // a file that cannot be written ends the download
                break;
            }
            firstFailed = firstNotGenuine = true;
            continue;
        }
        connector->Ops->FreeBlob(connector, &blob);
        if (ForgetProxyCredentials(context)) {
            error = QStringLiteral("Виникла помилка при автентифікації на proxy-сервері");
            break;
        }
        if (i == 0) {
            firstFailed = true;
        } else if (firstFailed) {
            error = bothFailed();
        }
    }
    if (!error.isEmpty()) {
        qvdlg::errorToOperator(this, error);
    }
    FillList();
}

void TCRLsForm::LdapDownloadClick() {
    DialogsContext& context = session_.context();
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
    char issuer[VD_ENGINE_NAME_SIZE] = {};
    uint8_t keyId[32] = {};
    if (!e->Ops->GetIssuerAndSerial(e, context.Formats, certificate.get(), issuer, nullptr, keyId)) {
        qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка при розборі сертифіката ЦСК"));
        return;
    }
    const CrlSource source{issuer, keyId};
    char keyText[VD_ENGINE_KEY_ID_HEX_SIZE] = {};
    e->Ops->KeyIdToHex(e, keyId, 0, keyText);
    const std::string keyPrefix(keyText, strnlen(keyText, 8));
    const std::string server = platform::utf8ToCp1251(ldap.LDAPServerName);
    // Anonymous access sends no credentials at all.
    const std::string user =
        ldap.LDAPServerAnonimousAccessFlag ? std::string() : platform::utf8ToCp1251(ldap.LDAPServerUser);
    std::string password =
        ldap.LDAPServerAnonimousAccessFlag ? std::string() : platform::utf8ToCp1251(ldap.LDAPServerPassword);
    QString message;
    {
        check::StateWindow window(session_.environment(),
                                  QStringLiteral("Завантаження СВС з LDAP-сервера..."), 5);
        const int32_t connected =
            client->ops->Connect(client, server.c_str(), static_cast<int32_t>(*port), user.c_str(),
                                 password.c_str()) & 0xFFFF;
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
        for (int i = 0; i < 2 && message.isEmpty(); ++i) {
            Blob blob{};
            const int32_t found = (i == 0 ? client->ops->GetFullCrl(client, issuer, &blob)
                                          : client->ops->GetDeltaCrl(client, issuer, &blob)) & 0xFFFF;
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
                keepCrl(blob, source, name, message);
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
    FillList();
}

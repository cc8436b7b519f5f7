// The steps of the certificate check that reach outside the storage (CertificateCheck.h):
// the look-up in the LDAP catalogue and the OCSP request. What comes from the network is
// believed only after the checks a stored certificate gets, and is stored only once the
// whole check found it valid.
#include "dialogs/check/CheckSteps.h"

#include "dialogs/check/OcspAnswer.h"
#include "dialogs/logic/ProxyCredentials.h"
#include "dialogs/logic/Secrets.h"
#include "outside/halvit/Halvit.h"
#include "platform/Cp1251.h"
#include "protection/include/VdConnector.h"
#include "protection/include/VdEngineRevocation.h"

#include <algorithm>
#include <cstring>

namespace qvdlg::check {

namespace {

constexpr char kOcspSigning[] = "1.3.6.1.5.5.7.3.9";
const QString kOffline = QStringLiteral("Програма працює в режимі off-line (без взаємодії з ЦСК)");
const QString kNotDone = QStringLiteral("Не виконувався");
const QString kOcspStep = QStringLiteral("Пошук чи перевірка сертифіката через OCSP-сервер");
const QString kUnreadableAnswer =
    QStringLiteral("Виникла помилка при розборі відповіді із статусом сертифіката");
const QString kUnreadableStatus = QStringLiteral(
    "Виникла помилка при розборі відповіді із статусом сертифіката або сертифікат не знайдено");
const QString kOtherCertificate = QStringLiteral(
    "Отриманий сертифікат у відповіді OCSP-сервера не співпадає з сертифікатом, статус якого "
    "визначався");

bool hasOcspSigning(PkiEngine* e, OstObject* certificate) {
    char oid[VD_ENGINE_TEXT_SIZE] = {};
    for (int32_t i = 0; i < 64 && e->Ops->GetExtKeyUsage(e, certificate, i, oid); ++i) {
        oid[sizeof oid - 1] = '\0';
        if (std::strcmp(oid, kOcspSigning) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CertificateCheck::FindInLdap() {
    const bool offlineMode = offline();
    step(QStringLiteral("Пошук сертифіката у LDAP-каталозі"), kPictureLdap);
    auto fail = [&](const QString& text, int picture) {
        result(text, picture);
        return false;
    };
    const QString sectionError =
        QStringLiteral("Виникла помилка при зчитуванні параметрів LDAP-сервера з системного реєстру");
    if (offlineMode) {
        return fail(kOffline, kPictureLdapWarning);
    }
    Qv_LDAP_SERVER_PARAMETERS ldap;
    if (!registry_.ReadSection(&ldap)) {
        return fail(sectionError, kPictureLdapFailure);
    }
    WipedString password(ldap.LDAPServerAnonimousAccessFlag ? std::string()
                                                            : platform::utf8ToCp1251(ldap.LDAPServerPassword));
    wipe(ldap.LDAPServerPassword);
    if (!ldap.UseLDAPServerFlag || !ldap.LookupCertificateInLDAPFlag) {
        return fail(kNotDone, kPictureLdapWarning);
    }
    HalvitInterface* client = context_.Ldap;
    if (!client) {
        return fail(QStringLiteral("Бібліотека доступу до LDAP-сервера не ініціалізована"),
                    kPictureLdapWarning);
    }
    const std::optional<uint32_t> port = parsePort(ldap.LDAPServerTCPPort);
    if (!port || !request_.issuer || !request_.serial) {
        return fail(sectionError, kPictureLdapFailure);
    }
    // Anonymous access sends no credentials at all.
    const std::string server = platform::utf8ToCp1251(ldap.LDAPServerName);
    const std::string user =
        ldap.LDAPServerAnonimousAccessFlag ? std::string() : platform::utf8ToCp1251(ldap.LDAPServerUser);
    Blob blob{};
    int32_t found = 0;
    {
        StateWindow window(environment_, QStringLiteral("Підключення до LDAP-сервера..."), 5);
        const int32_t connected = client->ops->Connect(client, server.c_str(),
                                                       static_cast<int32_t>(*port), user.c_str(),
                                                       password.get().c_str()) & 0xFFFF;
        if (connected == 1) {
            return fail(QStringLiteral("LDAP-cервер відключений"), kPictureLdapFailure);
        }
        if (connected == 10) {
            return fail(QStringLiteral("Виникла помилка при підключенні до LDAP-серверу"),
                        kPictureLdapFailure);
        }
        // 2 and 3 (credentials) still let an anonymous search run.
        found = client->ops->FindCertificate(client, serialText(request_.serial->data()).toLatin1().constData(),
                                             request_.issuer->c_str(), &blob) & 0xFFFF;
        client->ops->Disconnect(client);
    }
    const Bytes der = found == 0 && blob.Data && blob.Length > 0
                          ? Bytes(blob.Data, blob.Data + blob.Length)
                          : Bytes();
    client->ops->FreeBlob(client, &blob);
    if (found == 4) {
        return fail(QStringLiteral("Вказаного сертифікату нема у LDAP-каталозі"), kPictureLdapWarning);
    }
    if (found != 0) {
        return fail(QStringLiteral("Виникла помилка при пошуку сертифікату у LDAP-каталозі"),
                    kPictureLdapFailure);
    }
    PkiEngine* e = context_.Engine;
    Blob view{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ObjectRef certificate;
    Identity id;
    if (der.empty() || !e->Ops->DecodeCertificate(e, context_.Formats, &view, certificate.out()) ||
        !readIdentity(certificate.get(), id)) {
        return fail(QStringLiteral("Виникла помилка при розборі сертифіката з LDAP-каталогу"),
                    kPictureLdapFailure);
    }
    // The catalogue is believed no further than this: the very certificate asked for, and
    // never a root of trust.
    if (id.issuer != *request_.issuer || id.serial != *request_.serial) {
        return fail(QStringLiteral("Сертифікат з LDAP-каталогу не відповідає шуканому"),
                    kPictureLdapFailure);
    }
    if (id.subject == id.issuer) {
        return fail(QStringLiteral("Самопідписаний сертифікат з LDAP-каталогу не використовується"),
                    kPictureLdapFailure);
    }
    adopt(certificate.release());
    fromNetwork_ = der; // stored once the check found it valid
    result(QStringLiteral("Сертифікат знайдено"), kPictureLdap);
    return true;
}

bool CertificateCheck::CheckByOcsp() {
    const bool offlineMode = offline();
    step(kOcspStep, kPictureOcsp);
    ocspStep_ = report_.steps().size();
    auto fail = [&](const QString& text, int picture) { return ocspFailure(text, picture); };
    const QString sectionError =
        QStringLiteral("Виникла помилка при зчитуванні параметрів OCSP-сервера з системного реєстру");
    if (offlineMode) {
        return fail(kOffline, kPictureOcspWarning);
    }
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    if (!registry_.ReadSection(&ocsp)) {
        return fail(sectionError, kPictureOcspWarning);
    }
    if (!ocsp.ProcessOCSPFlag) {
        return fail(kNotDone, kPictureOcspWarning);
    }
    if (!parsePort(ocsp.server.HTTPServerPort) ||
        (ocsp.proxy.ProxyUsingFlag && !parsePort(ocsp.proxy.ProxyPort))) {
        return fail(sectionError, kPictureOcspWarning);
    }
    ConnectorBinding* connector = context_.Connector;
    if (!connector) {
        return fail(QStringLiteral("Бібліотека доступу до OCSP-сервера не ініціалізована"),
                    kPictureOcspWarning);
    }
    PkiEngine* e = context_.Engine;
    OstrelInterface* f = context_.Formats;
    const QString requestError =
        QStringLiteral("Виникла помилка при формуванні запиту на визначення статусу сертифіката");
    // Whom the request is about, and the CA that must stand behind the answer.
    Identity asked;
    ObjectRef ca;
    if (certificate_) {
        if (!readIdentity(certificate_, asked)) {
            return fail(requestError, kPictureOcspFailure);
        }
        ca.reset(findIssuer(asked.issuer, asked.hasAuthority ? asked.authority.data() : nullptr));
    } else if (request_.issuer && request_.serial) {
        asked.issuer = *request_.issuer;
        asked.serial = *request_.serial;
        ca.reset(findIssuer(asked.issuer, nullptr));
    } else {
        return fail(requestError, kPictureOcspFailure);
    }
    Identity caId;
    if (!ca || !readIdentity(ca.get(), caId) || !caId.hasOwn) {
        return fail(QStringLiteral("Сертифікат ЦСК, що видав сертифікат, не знайдено у файловому сховищі"),
                    kPictureOcspFailure);
    }
    // A request for a certificate not at hand names its CA by the stored CA's key.
    Blob made{};
    if (!PkiOps_CreateOcspRequest(e)(e, f, certificate_,
                                     certificate_ ? nullptr : asked.issuer.c_str(),
                                     certificate_ ? nullptr : asked.serial.data(),
                                     certificate_ ? nullptr : caId.own.data(), &made,
                                     checkTimeGiven_ ? &checkTime_ : nullptr)) {
        e->Ops->FreeBlob(e, &made);
        return fail(requestError, kPictureOcspFailure);
    }
    const Bytes requestDer = made.Data && made.Length > 0 ? Bytes(made.Data, made.Data + made.Length)
                                                          : Bytes();
    e->Ops->FreeBlob(e, &made);
    Blob requestBlob{static_cast<int32_t>(requestDer.size()), const_cast<uint8_t*>(requestDer.data())};
    ObjectRef requestObject;
    if (requestDer.empty() ||
        !PkiOps_DecodeOcspRequest(e)(e, f, &requestBlob, requestObject.out())) {
        return fail(requestError, kPictureOcspFailure);
    }
    if (!obtainProxy(ocsp.proxy)) {
        return fail(QStringLiteral("Підключення до OCSP-сервера через proxy-сервер відмінене"),
                    kPictureOcspWarning);
    }
    const std::string server = platform::utf8ToCp1251(ocsp.server.HTTPServerNameOrIPAddress);
    const std::string port = platform::utf8ToCp1251(ocsp.server.HTTPServerPort);
    const std::string proxyName = platform::utf8ToCp1251(ocsp.proxy.ProxyNameOrIPAddress);
    const std::string proxyPort = platform::utf8ToCp1251(ocsp.proxy.ProxyPort);
    Blob responseBlob{};
    int32_t sent = 0;
    {
        StateWindow window(environment_, QStringLiteral("Підключення до OCSP-сервера..."), 4);
        sent = connector->Ops->TransmitHttp(connector, &requestBlob, server.c_str(), port.c_str(),
                                            VD_REQUEST_OCSP, ocsp.proxy.ProxyUsingFlag ? 1 : 0,
                                            proxyName.c_str(), proxyPort.c_str(),
                                            context_.ProxyUser, context_.ProxyPassword,
                                            &responseBlob);
    }
    if (!sent) {
        connector->Ops->FreeBlob(connector, &responseBlob);
        return fail(ForgetProxyCredentials(context_)
                        ? QStringLiteral("Виникла помилка при автентифікації на proxy-сервері")
                        : QStringLiteral("Виникла помилка при обміні даними з OCSP-сервером"),
                    kPictureOcspFailure);
    }
    ObjectRef response;
    const int32_t decoded = PkiOps_DecodeOcspResponse(e)(e, f, &responseBlob, response.out());
    connector->Ops->FreeBlob(connector, &responseBlob);
    if (!decoded) {
        return fail(kUnreadableAnswer, kPictureOcspFailure);
    }
    int32_t responseStatus = -1;
    if (!PkiOps_GetOcspCertStatus(e)(e, f, response.get(), nullptr, &responseStatus, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr)) {
        return fail(kUnreadableAnswer, kPictureOcspFailure);
    }
    if (responseStatus != 0) {
        return fail(QStringLiteral("Виникла помилка при обробці запита OCSP-сервером"),
                    kPictureOcspFailure);
    }
    // The responder: a stored certificate on a verified chain, the CA itself or one the CA
    // issued for OCSP.
    NameBuffer responderName{};
    uint8_t responderKey[32] = {};
    if (!PkiOps_GetOcspResponderId(e)(e, f, response.get(), responderName.data(), responderKey)) {
        return fail(kUnreadableAnswer, kPictureOcspFailure);
    }
    responderName.back() = '\0';
    const bool byName = responderName[0] != '\0';
    const bool byKey = std::any_of(responderKey, responderKey + 32, [](uint8_t b) { return b != 0; });
    CertificateStorage* s = context_.Certificates;
    StorageNode node = nullptr;
    const SystemTime now = environment_.now();
    if ((!byName && !byKey) ||
        s->Ops->FindByKeyId(s, byName ? responderName.data() : nullptr,
                            byName ? nullptr : responderKey, &node, &now) != VD_STORAGE_OK) {
        return fail(QStringLiteral("Виникла помилка при пошуку сертифіката OCSP-сервера у файловому сховищі"),
                    kPictureOcspFailure);
    }
    ObjectRef responder;
    Identity responderId;
    if (s->Ops->GetCertificate(s, node, responder.out()) != VD_STORAGE_OK ||
        !readIdentity(responder.get(), responderId)) {
        return fail(QStringLiteral("Виникла помилка при розборі сертифіката OCSP-сервера"),
                    kPictureOcspFailure);
    }
    if (!responderChainValid(responder.get())) {
        return fail(QStringLiteral("Сертифікат OCSP-сервера скасований чи заблокований або виникла "
                                   "помилка при його пошуку та перевірці у файловому сховищі"),
                    kPictureOcspFailure);
    }
    const bool theCa = responderId.hasOwn && responderId.own == caId.own &&
                       responderId.subject == caId.subject;
    const bool delegated = responderId.issuer == caId.subject && responderId.hasAuthority &&
                           responderId.authority == caId.own && hasOcspSigning(e, responder.get()) &&
                           e->Ops->IsCertificateOfKind(e, 2, 3, responder.get());
    if (!theCa && !delegated) {
        return fail(QStringLiteral("Сертифікат, яким підписано відповідь із статусом сертифіката не "
                                   "є сертифікатом OCSP-сервера"),
                    kPictureOcspFailure);
    }
    if (!PkiOps_VerifyOcspResponse(e)(e, f, responder.get(), response.get()) ||
        checkOcspAnswer(requestObject.get(), response.get(), environment_.now()) !=
            OcspAnswerFault::none) {
        return fail(QStringLiteral("Виникла помилка при перевірці відповіді із статусом сертифіката"),
                    kPictureOcspFailure);
    }
    return ocspStatus(response.get(), asked);
}

void CertificateCheck::ocspResult(const QString& text, int picture) {
    if (report_.steps().size() != ocspStep_) {
        step(kOcspStep, kPictureOcsp); // a CRL download of a chain check came between
        ocspStep_ = report_.steps().size();
    }
    result(text, picture);
}

bool CertificateCheck::ocspFailure(const QString& text, int picture) {
    ocspResult(text, picture);
    return false;
}

bool CertificateCheck::ocspStatus(OstObject* response, const Identity& asked) {
    auto fail = [&](const QString& text, int picture) { return ocspFailure(text, picture); };
    PkiEngine* e = context_.Engine;
    OstrelInterface* f = context_.Formats;
    int32_t certStatus = -1;
    if (!PkiOps_GetOcspCertStatus(e)(e, f, response, nullptr, nullptr, &certStatus, nullptr,
                                     nullptr, nullptr, nullptr, nullptr)) {
        return fail(kUnreadableStatus, kPictureOcspFailure);
    }
    if (certStatus == OST_OCSP_UNKNOWN) {
        revokedByOcsp_ = true;
        return fail(QStringLiteral("Cертифікат не знайдено OCSP-сервером"), kPictureOcspFailure);
    }
    SystemTime revocationTime{};
    int32_t type = 1;
    int32_t kind = 0;
    if (certStatus != OST_OCSP_GOOD) {
        revokedByOcsp_ = true;
        if (!PkiOps_GetOcspCertStatus(e)(e, f, response, nullptr, nullptr, nullptr, &revocationTime,
                                         &type, &kind, nullptr, nullptr)) {
            return fail(kUnreadableAnswer, kPictureOcspFailure);
        }
    } else {
        revokedByOcsp_ = false;
    }
    // The certificate the answer carries: the one asked about, or (none at hand) taken.
    Blob carried{};
    const bool carries = PkiOps_GetOcspCertStatus(e)(e, f, response, &carried, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    const Bytes der = carries && carried.Data && carried.Length > 0
                          ? Bytes(carried.Data, carried.Data + carried.Length)
                          : Bytes();
    e->Ops->FreeBlob(e, &carried);
    bool obtained = false;
    if (certificate_) {
        if (!der.empty()) {
            const Bytes own = encodingOf(f, certificate_);
            if (own.empty()) {
                return fail(QStringLiteral("Виникла помилка при перевірці відповідності отриманого "
                                           "сертифіката з відповіді OCSP-сервера"),
                            kPictureOcspFailure);
            }
            if (own != der) {
                return fail(kOtherCertificate, kPictureOcspFailure);
            }
        }
    } else {
        Blob view{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        ObjectRef decoded;
        Identity id;
        if (der.empty() || !e->Ops->DecodeCertificate(e, f, &view, decoded.out()) ||
            !readIdentity(decoded.get(), id)) {
            return fail(QStringLiteral("Виникла помилка при розборі сертифіката у відповіді OCSP-сервера"),
                        kPictureOcspFailure);
        }
        if (id.issuer != asked.issuer || id.serial != asked.serial) {
            return fail(kOtherCertificate, kPictureOcspFailure);
        }
        adopt(decoded.release());
        obtained = true;
    }
    const bool revokedThen =
        certStatus != OST_OCSP_GOOD && e->Ops->CompareTimes(e, &checkTime_, &revocationTime) >= 0;
    if (revokedThen) {
        const QString what =
            checkTimeGiven_
                ? QStringLiteral("Сертифікат був не чинний на момент використання (станом на ") +
                      localCheckTime() + QStringLiteral(")")
                : QStringLiteral("Сертифікат не чинний. ");
        ocspResult(what + revocationTexts(type, kind) + QStringLiteral(". Час зміни: ") +
                   engine_.localTime(revocationTime),
               kPictureOcspWarning);
        return true;
    }
    // Good at the check time: still only for a certificate on a verified chain.
    if (!chainAfterOcsp(certificate_)) {
        if (obtained) {
            adopt(nullptr);
        }
        return fail(QStringLiteral("Сертифікат не пройшов перевірку ланцюжка у файловому сховищі"),
                    kPictureOcspFailure);
    }
    if (certStatus != OST_OCSP_GOOD) {
        revokedByOcsp_ = false; // revoked only after the check time
        ocspResult(checkTimeGiven_
                   ? QStringLiteral("Сертифікат був чинний на момент використання (станом на ") +
                         localCheckTime() + QStringLiteral(")")
                   : QStringLiteral("Сертифікат чинний"),
               kPictureOcspWarning);
        return true;
    }
    Identity id;
    if (readIdentity(certificate_, id)) {
        markChecked(certificate_, id);
        StorageNode node = nullptr;
        if (context_.Certificates->Ops->FindByIssuerAndSerial(context_.Certificates,
                                                              id.issuer.c_str(), id.serial.data(),
                                                              &node) != VD_STORAGE_OK) {
            fromNetwork_ = encodingOf(f, certificate_); // stored once the check found it valid
        }
    }
    ocspResult(QStringLiteral("Сертифікат чинний"), kPictureOcsp);
    return true;
}

bool CertificateCheck::responderChainValid(OstObject* responder) {
    // The responder signs now: its chain is checked at the present time, whatever time the
    // certificate in question is checked for.
    const SystemTime savedTime = checkTime_;
    const bool savedGiven = checkTimeGiven_;
    checkTime_ = environment_.now();
    checkTimeGiven_ = false;
    isEndCertificate_ = true;
    const ChainResult chain = CheckChain(responder, false);
    checkTime_ = savedTime;
    checkTimeGiven_ = savedGiven;
    return chain == ChainResult::valid;
}

bool CertificateCheck::chainAfterOcsp(OstObject* certificate) {
    // The answer tells the certificate's own status; its signature, its issuer's right and
    // the issuers' own status come from the chain as always.
    ChainWalk walk;
    walk.report = false;
    walk.ownRevocation = false;
    isEndCertificate_ = true;
    return chainLevel(certificate, walk) == ChainResult::valid;
}

void CertificateCheck::keepFromNetwork() {
    if (fromNetwork_.empty() || !storage_.SaveCFromOCSPLDAPFlag || !context_.StorageOpened ||
        !context_.Certificates) {
        fromNetwork_.clear();
        return;
    }
    Identity id;
    if (readIdentity(certificate_, id) && id.subject != id.issuer &&
        encodingOf(context_.Formats, certificate_) == fromNetwork_) {
        Blob blob{static_cast<int32_t>(fromNetwork_.size()), fromNetwork_.data()};
        StorageNode node = nullptr;
        context_.Certificates->Ops->AddCertificate(context_.Certificates, &blob, &node);
    }
    fromNetwork_.clear();
}

} // namespace qvdlg::check

// The steps of the certificate check that reach outside the storage (CertificateCheck.h):
// the look-up in the LDAP catalogue and the OCSP request. What comes from the network is
// taken only as the trust rules allow (TrustNetwork.h), and stored only once the whole check
// found it valid.
#include "dialogs/check/CheckSteps.h"

#include "dialogs/logic/ProxyCredentials.h"
#include "dialogs/logic/Secrets.h"
#include "outside/halvit/Halvit.h"
#include "platform/Cp1251.h"
#include "protection/include/VdConnector.h"
#include "protection/include/VdEngineRevocation.h"

namespace qvdlg::check {

namespace {

// Used by both steps: offline mode ends FindInLdap and CheckByOcsp with this text before the
// registry is read or a connection is made.
const QString kOffline = QStringLiteral("Програма працює в режимі off-line (без взаємодії з ЦСК)");
const QString kNotDone = QStringLiteral("Не виконувався");
const QString kOcspStep = QStringLiteral("Пошук чи перевірка сертифіката через OCSP-сервер");
const QString kUnreadableAnswer =
    QStringLiteral("Виникла помилка при розборі відповіді із статусом сертифіката");
const QString kOtherCertificate = QStringLiteral(
    "Отриманий сертифікат у відповіді OCSP-сервера не співпадає з сертифікатом, статус якого "
    "визначався");

// The report's words for an answer the rules do not take.
QString ocspFaultText(trust::OcspFault fault) {
    using trust::OcspFault;
    // Callers come here only with a fault other than none. A fault without a case of its own falls
    // to the default and is reported as an unreadable answer, so a newly added enumerator still
    // gets a text.
    switch (fault) {
    case OcspFault::caNotFound:
        return QStringLiteral("Сертифікат ЦСК, що видав сертифікат, не знайдено у файловому сховищі");
    case OcspFault::requestFailed:
        return QStringLiteral("Виникла помилка при формуванні запиту на визначення статусу сертифіката");
    case OcspFault::notSuccessful:
        return QStringLiteral("Виникла помилка при обробці запита OCSP-сервером");
    case OcspFault::responderNotFound:
        return QStringLiteral("Виникла помилка при пошуку сертифіката OCSP-сервера у файловому сховищі");
    case OcspFault::responderUnreadable:
        return QStringLiteral("Виникла помилка при розборі сертифіката OCSP-сервера");
    case OcspFault::responderInvalid:
        return QStringLiteral("Сертифікат OCSP-сервера скасований чи заблокований або виникла "
                              "помилка при його пошуку та перевірці у файловому сховищі");
    case OcspFault::notAResponder:
        return QStringLiteral("Сертифікат, яким підписано відповідь із статусом сертифіката не "
                              "є сертифікатом OCSP-сервера");
    // These four share one text: the report does not tell a bad signature from a foreign
    // identifier, a wrong nonce or an outdated answer.
    case OcspFault::badSignature:
    case OcspFault::otherCertificate:
    case OcspFault::nonce:
    case OcspFault::stale:
        return QStringLiteral("Виникла помилка при перевірці відповіді із статусом сертифіката");
    case OcspFault::statusUnreadable:
        return QStringLiteral("Виникла помилка при розборі відповіді із статусом сертифіката або "
                              "сертифікат не знайдено");
    case OcspFault::carriesOther:
        return kOtherCertificate;
    case OcspFault::carriedUnreadable:
        return QStringLiteral("Виникла помилка при розборі сертифіката у відповіді OCSP-сервера");
    case OcspFault::encodingFailed:
        return QStringLiteral("Виникла помилка при перевірці відповідності отриманого сертифіката з "
                              "відповіді OCSP-сервера");
    default:
        return kUnreadableAnswer;
    }
}

} // namespace

// Looks the certificate up by the request's issuer and serial, decodes what the catalogue returns,
// puts it to mayTakeFromNetwork and only then adopts it. True means that certificate_ now holds
// the found certificate; every other exit writes one result for the step opened here and returns
// false, with certificate_ untouched.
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
    // The password is converted even if the look-up then turns out to be switched off, so that the
    // plain copy in ldap can be wiped ahead of the early returns below. From here on this function
    // uses only the WipedString, which is empty for anonymous access.
    WipedString password(ldap.LDAPServerAnonimousAccessFlag ? std::string()
                                                            : platform::utf8ToCp1251(ldap.LDAPServerPassword));
    wipe(ldap.LDAPServerPassword);
    // Both flags must be set: the server in use and the look-up allowed. Either one off counts as
    // "not done", a warning and not a failure.
    if (!ldap.UseLDAPServerFlag || !ldap.LookupCertificateInLDAPFlag) {
        return fail(kNotDone, kPictureLdapWarning);
    }
    HalvitInterface* client = context_.Ldap;
    if (!client) {
        return fail(QStringLiteral("Бібліотека доступу до LDAP-сервера не ініціалізована"),
                    kPictureLdapWarning);
    }
    const std::optional<uint32_t> port = parsePort(ldap.LDAPServerTCPPort);
    // The optional issuer and serial are dereferenced further down without another test, so this
    // check must stay ahead of the search.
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
        // The braces bound the life of the state window: it covers connecting and searching, and
        // is destroyed on leaving them, early returns included.
        StateWindow window(environment_, QStringLiteral("Підключення до LDAP-сервера..."), 5);
        // Only the low 16 bits of the client's result are compared: 0x0001000A, for instance, is
        // read as 10.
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
    // The bytes are copied because the blob goes back to the client just below. A search that
    // reports success with a null or empty blob gives an empty der, which is refused later as
    // unreadable.
    const Bytes der = found == 0 && blob.Data && blob.Length > 0
                          ? Bytes(blob.Data, blob.Data + blob.Length)
                          : Bytes();
    // Freed before the result is looked at, so the returns that follow need no clean-up of their
    // own.
    client->ops->FreeBlob(client, &blob);
    // A plain "no such certificate" gets the warning picture; other non-zero results count as a
    // failed search.
    if (found == 4) {
        return fail(QStringLiteral("Вказаного сертифікату нема у LDAP-каталозі"), kPictureLdapWarning);
    }
    if (found != 0) {
        return fail(QStringLiteral("Виникла помилка при пошуку сертифікату у LDAP-каталозі"),
                    kPictureLdapFailure);
    }
    PkiEngine* e = context_.Engine;
    // The view borrows der's memory without copying, so der must stay alive and unchanged during
    // the decoding.
    Blob view{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ObjectRef certificate;
    if (der.empty() || !e->Ops->DecodeCertificate(e, context_.Formats, &view, certificate.out())) {
        return fail(QStringLiteral("Виникла помилка при розборі сертифіката з LDAP-каталогу"),
                    kPictureLdapFailure);
    }
    // The catalogue is believed no further than this: the very certificate asked for, and
    // never a root of trust.
    switch (trust::mayTakeFromNetwork(tables(), certificate.get(), *request_.issuer,
                                      *request_.serial)) {
    case trust::Taken::yes:
        break;
    case trust::Taken::unreadable:
        return fail(QStringLiteral("Виникла помилка при розборі сертифіката з LDAP-каталогу"),
                    kPictureLdapFailure);
    case trust::Taken::notAsked:
        return fail(QStringLiteral("Сертифікат з LDAP-каталогу не відповідає шуканому"),
                    kPictureLdapFailure);
    case trust::Taken::selfIssued:
        return fail(QStringLiteral("Самопідписаний сертифікат з LDAP-каталогу не використовується"),
                    kPictureLdapFailure);
    }
    // release() gives the reference up to the check, so the local ObjectRef no longer drops it on
    // return. This is reached only through Taken::yes.
    adopt(certificate.release());
    fromNetwork_ = der; // stored once the check found it valid
    result(QStringLiteral("Сертифікат знайдено"), kPictureLdap);
    return true;
}

// Builds a request, sends it over HTTP, has takeOcspAnswer verify the reply and leaves the verdict
// to ocspStatus. True means that a status was learnt, not that the certificate is valid: a revoked
// one returns true as well.
bool CertificateCheck::CheckByOcsp() {
    const bool offlineMode = offline();
    step(kOcspStep, kPictureOcsp);
    // Remembers the number of steps while the OCSP step is the last one; ocspResult compares
    // against it to see whether another step was added meanwhile.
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
    // The ports are only validated here; the connector later gets them as text. The proxy's port
    // matters only when a proxy is used.
    if (!parsePort(ocsp.server.HTTPServerPort) ||
        (ocsp.proxy.ProxyUsingFlag && !parsePort(ocsp.proxy.ProxyPort))) {
        return fail(sectionError, kPictureOcspWarning);
    }
    ConnectorBinding* connector = context_.Connector;
    if (!connector) {
        return fail(QStringLiteral("Бібліотека доступу до OCSP-сервера не ініціалізована"),
                    kPictureOcspWarning);
    }
    trust::OcspRequest request;
    // Taken once, so the request and the reply are judged by the same time however long the
    // exchange lasts.
    const trust::CheckTime time = checkTime();
    // certificate_ may still be null here, in which case ocspStatus takes the certificate from the
    // answer. A missing issuer or serial is passed as a null pointer.
    if (trust::OcspFault fault = trust::makeOcspRequest(
            tables(), certificate_, request_.issuer ? &*request_.issuer : nullptr,
            request_.serial ? &*request_.serial : nullptr, time, request);
        fault != trust::OcspFault::none) {
        return fail(ocspFaultText(fault), kPictureOcspFailure);
    }
    // Comes after the request is built, so a request that cannot be formed never gets as far as
    // the proxy's credentials. A refusal here ends the step with a warning.
    if (!obtainProxy(ocsp.proxy)) {
        return fail(QStringLiteral("Підключення до OCSP-сервера через proxy-сервер відмінене"),
                    kPictureOcspWarning);
    }
    const std::string server = platform::utf8ToCp1251(ocsp.server.HTTPServerNameOrIPAddress);
    const std::string port = platform::utf8ToCp1251(ocsp.server.HTTPServerPort);
    const std::string proxyName = platform::utf8ToCp1251(ocsp.proxy.ProxyNameOrIPAddress);
    const std::string proxyPort = platform::utf8ToCp1251(ocsp.proxy.ProxyPort);
    // Borrows request.der, so request must not change until TransmitHttp returns; it is needed
    // again to match the answer.
    Blob requestBlob{static_cast<int32_t>(request.der.size()), request.der.data()};
    Blob responseBlob{};
    int32_t sent = 0;
    {
        StateWindow window(environment_, QStringLiteral("Підключення до OCSP-сервера..."), 4);
        // The proxy's user and password come from context_, not from the registry section read
        // above. Here a non-zero result means success, the reverse of the LDAP client's
        // convention.
        sent = connector->Ops->TransmitHttp(connector, &requestBlob, server.c_str(), port.c_str(),
                                            VD_REQUEST_OCSP, ocsp.proxy.ProxyUsingFlag ? 1 : 0,
                                            proxyName.c_str(), proxyPort.c_str(),
                                            context_.ProxyUser, context_.ProxyPassword,
                                            &responseBlob);
    }
    // Copied before the connector frees its blob. An empty reply to a successful exchange is not
    // caught here but goes on to takeOcspAnswer.
    const Bytes response = sent && responseBlob.Data && responseBlob.Length > 0
                               ? Bytes(responseBlob.Data, responseBlob.Data + responseBlob.Length)
                               : Bytes();
    connector->Ops->FreeBlob(connector, &responseBlob);
    if (!sent) {
        // After a failed exchange the result of ForgetProxyCredentials chooses the text: true
        // blames the proxy's authentication, false the exchange itself.
        return fail(ForgetProxyCredentials(context_)
                        ? QStringLiteral("Виникла помилка при автентифікації на proxy-сервері")
                        : QStringLiteral("Виникла помилка при обміні даними з OCSP-сервером"),
                    kPictureOcspFailure);
    }
    // The responder's chain is walked quietly; a CRL download on its way is reported.
    ChainReport downloads(*this, false);
    trust::OcspAnswer answer;
    if (trust::OcspFault fault = trust::takeOcspAnswer(tables(), request, response, time,
                                                       chainSettings(), &downloads, answer);
        fault != trust::OcspFault::none) {
        return fail(ocspFaultText(fault), kPictureOcspFailure);
    }
    return ocspStatus(answer);
}

// Puts the result under an OCSP step even if chain checking has added steps of its own. With
// ocspStep_ at 3 and a download reported as step 4, the sizes differ, so the OCSP step is opened
// again as step 5 and ocspStep_ becomes 5.
void CertificateCheck::ocspResult(const QString& text, int picture) {
    if (report_.steps().size() != ocspStep_) {
        step(kOcspStep, kPictureOcsp); // a CRL download of a chain check came between
        ocspStep_ = report_.steps().size();
    }
    result(text, picture);
}

// Returns false without exception, so a caller can report and leave in one return statement.
bool CertificateCheck::ocspFailure(const QString& text, int picture) {
    ocspResult(text, picture);
    return false;
}

// Turns an accepted answer into the step's result, the revocation flag and, if none was at hand,
// the certificate itself.
bool CertificateCheck::ocspStatus(trust::OcspAnswer& answer) {
    // Must be read before adopt() fills certificate_: the chainFailed branch needs to know where
    // the certificate came from.
    const bool obtained = !certificate_;
    if (obtained && !answer.unknown()) {
        adopt(answer.carried.release());
    }
    ChainReport quiet(*this, false);
    const trust::OcspOutcome outcome = trust::useOcspAnswer(tables(), answer, certificate_,
                                                            checkTime(), chainSettings(), &quiet);
    noteRevocation(outcome.chain);
    revokedByOcsp_ = outcome.use == trust::OcspUse::refused;
    switch (outcome.use) {
    case trust::OcspUse::refused:
        // An unknown certificate arrives as refused too, but returns false because no status was
        // learnt.
        if (answer.unknown()) {
            return ocspFailure(QStringLiteral("Cертифікат не знайдено OCSP-сервером"),
                               kPictureOcspFailure);
        }
        ocspResult((checkTimeGiven_
                        ? QStringLiteral("Сертифікат був не чинний на момент використання (станом на ") +
                              localCheckTime() + QStringLiteral(")")
                        : QStringLiteral("Сертифікат не чинний. ")) +
                       revocationTexts(answer.type, answer.kind) + QStringLiteral(". Час зміни: ") +
                       engine_.localTime(answer.revocationTime),
                   kPictureOcspWarning);
        // The step did its work, hence true; the refusal itself is carried by revokedByOcsp_.
        return true;
    case trust::OcspUse::chainFailed:
        // Takes back only a certificate that came with this answer; one that the check already had
        // stays.
        if (obtained) {
            adopt(nullptr);
        }
        return ocspFailure(QStringLiteral("Сертифікат не пройшов перевірку ланцюжка у файловому сховищі"),
                           kPictureOcspFailure);
    case trust::OcspUse::usable:
        break;
    }
    // For example, a certificate revoked on 10 June and checked as of 1 June was valid then: it
    // passes with a warning picture. Returning here skips the lines below, so this step does not
    // mark it for storing.
    if (!answer.good()) { // revoked only after the check time
        ocspResult(checkTimeGiven_
                       ? QStringLiteral("Сертифікат був чинний на момент використання (станом на ") +
                             localCheckTime() + QStringLiteral(")")
                       : QStringLiteral("Сертифікат чинний"),
                   kPictureOcspWarning);
        return true;
    }
    if (outcome.keep) {
        fromNetwork_ = encodingOf(context_.Formats, certificate_); // stored once found valid
    }
    ocspResult(QStringLiteral("Сертифікат чинний"), kPictureOcsp);
    return true;
}

// Stores the certificate remembered by either step, if the settings ask for it and the storage is
// open. It passes ChainResult::valid as a given and computes nothing, so call it only after the
// whole check succeeded. The remembered bytes are cleared on both paths, so a later call cannot
// store them.
void CertificateCheck::keepFromNetwork() {
    if (fromNetwork_.empty() || !storage_.SaveCFromOCSPLDAPFlag || !context_.StorageOpened ||
        !context_.Certificates) {
        fromNetwork_.clear();
        return;
    }
    // The check found it valid: its chain included.
    if (encodingOf(context_.Formats, certificate_) == fromNetwork_) {
        trust::storeFromNetwork(tables(), certificate_, ChainResult::valid);
    }
    fromNetwork_.clear();
}

} // namespace qvdlg::check

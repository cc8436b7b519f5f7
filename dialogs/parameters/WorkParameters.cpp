// See WorkParameters.h.
#include "dialogs/parameters/WorkParameters.h"

#include "dialogs/logic/Secrets.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdlib>
#include <string>

namespace qvdlg::parameters {
namespace {

// The registry records hold text as std::string and the pages as QString; QString::toStdString
// always encodes UTF-8, so non-ASCII folder names and logins survive the round trip through
// fromUtf8.
std::string utf8(const QString& text) {
    return text.toStdString();
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// A registry record's password as a page's; the record's copy is wiped.
QString takePassword(std::string& password) {
    QString text = fromUtf8(password);
    wipe(password);
    return text;
}

// Adds only a destructor to the section record, so the password is wiped on every way out of a
// scope, including a failed read or write. It still passes as its base to ReadSection and
// WriteSection.
struct ProxyRecord : Qv_PROXY_SERVER_PARAMETERS {
    ~ProxyRecord() { wipe(ProxyPassword); }
};

// Empties the record's password as it goes, so a record can fill a page only once. The page asks
// for authentication where the record stores anonymous access, hence the negation.
void fillProxy(ProxyPage& page, Qv_PROXY_SERVER_PARAMETERS& record) {
    page.use = record.ProxyUsingFlag;
    page.host = fromUtf8(record.ProxyNameOrIPAddress);
    page.port = fromUtf8(record.ProxyPort);
    page.authenticate = !record.ProxyAnonymousAccessFlag;
    page.user = fromUtf8(record.ProxyUserLogin);
    page.savePassword = record.ProxySavePasswordFlag;
    // The password the page held before is wiped first, because the assignment below would merely
    // drop it.
    wipe(page.password);
    page.password = takePassword(record.ProxyPassword);
}

// Not used: anonymous, nothing kept.
void emptyProxy(Qv_PROXY_SERVER_PARAMETERS& record) {
    record = Qv_PROXY_SERVER_PARAMETERS{};
    record.ProxyAnonymousAccessFlag = true;
}

void proxyRecord(const ProxyPage& page, Qv_PROXY_SERVER_PARAMETERS& record) {
    // Starting from the empty record means a page that is off returns with no host, login or
    // password, and a password that is not to be saved stays empty.
    emptyProxy(record);
    if (!page.use) {
        return;
    }
    record.ProxyUsingFlag = true;
    record.ProxyNameOrIPAddress = utf8(page.host);
    record.ProxyPort = utf8(page.port);
    record.ProxyAnonymousAccessFlag = !page.authenticate;
    record.ProxyUserLogin = utf8(page.user);
    record.ProxySavePasswordFlag = page.savePassword;
    // The password reaches the record only when the operator chose to save it; the login is stored
    // either way.
    if (page.savePassword) {
        record.ProxyPassword = utf8(page.password);
    }
}

// The checks of one page, in order; the first failure is warned and remembered.
class Checker {
public:
    // Checkers are passed by value but hold references, so what a copy records lands in the one
    // ApplyOutcome that applyPages returns.
    Checker(ApplyPrompts& prompts, ApplyOutcome& outcome, int page)
        : prompts_(prompts), outcome_(outcome), page_(page) {}

    // Returns false, as stop does, so a check can warn, record the field and leave its apply
    // function in one return statement.
    bool fail(const QString& text, Field field) {
        prompts_.warn(text);
        return stop(field);
    }
    // Ends the apply without a message (the operator said no).
    bool stop(Field field) {
        outcome_.ok = false;
        outcome_.page = page_;
        outcome_.field = field;
        return false;
    }
    // Host and port of a server named as in the messages ("proxy-сервера", ...).
    bool server(const QString& host, const QString& port, const QString& name, Field hostField,
                Field portField) {
        // The order decides which message appears: with host and port both empty only the host is
        // reported. Ports "1" and "65535" pass; "0", "65536" and "80a" fail.
        if (host.isEmpty()) {
            return fail(QStringLiteral("Не вказане ім'я або ІР-адреса %1").arg(name), hostField);
        }
        if (port.isEmpty()) {
            return fail(QStringLiteral("Не вказаний номер TCP-порта %1").arg(name), portField);
        }
        if (!parseDecimal(port, 1, 65535)) {
            return fail(QStringLiteral("Номер TCP-порта %1 має невірний формат (повинен бути в "
                                       "діапазоні 1..65535)")
                            .arg(name),
                        portField);
        }
        return true;
    }
    // Takes the result of a write already made. Only a successful write raises the count, so a
    // failure on the third section leaves sectionsWritten at 2.
    bool written(bool ok, const QString& failure, Field field) {
        if (!ok) {
            return fail(failure, field);
        }
        ++outcome_.sectionsWritten;
        return true;
    }
    ApplyPrompts& prompts() { return prompts_; }

private:
    ApplyPrompts& prompts_;
    ApplyOutcome& outcome_;
    int page_;
};

bool applyStorage(const StoragePage& page, QvParametersRegistry& registry, Checker check) {
    // The trimmed folder is used for the checks, the creation and the record alike, so "/" is
    // accepted while an empty name is not.
    const QString folder = withoutTrailingSeparator(page.folder);
    if (folder.isEmpty()) {
        return check.fail(QStringLiteral("Не вказане ім'я каталогу з сертифікатами та СВС"),
                          Field::Folder);
    }
    // Also true when the path names a plain file; the question is then asked, and creating the
    // folder fails below.
    if (!QFileInfo(folder).isDir()) {
        if (!check.prompts().ask(QStringLiteral("Каталог з сертифікатами та СВС не існує або немає "
                                                "доступу до нього. Створити його?"))) {
            // The operator has just answered a question about this folder, so the apply ends
            // without a further message and only the field is remembered.
            return check.stop(Field::Folder);
        }
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            return check.fail(
                QStringLiteral("Виникла помилка при створенні каталогу з сертифікатами та СВС"),
                Field::Folder);
        }
    }
    // An empty period gets its own message; parseDecimal would reject it too, but with the text
    // about the range.
    if (page.period.isEmpty()) {
        return check.fail(QStringLiteral("Не вказаний час зберігання стану перевіреного сертифіката"),
                          Field::Period);
    }
    if (!parseDecimal(page.period, 1, kPeriodMax)) {
        return check.fail(QStringLiteral("Час зберігання стану перевіреного сертифіката має "
                                         "невірний формат (повинен бути в діапазоні 1..86400)"),
                          Field::Period);
    }
    Qv_FILE_STORAGE_PARAMETERS record;
    record.Certificates = utf8(folder);
    record.CheckCRLsFlag = page.checkCrls;
    record.AutoRefreshFlag = page.autoRefresh;
    record.UseOnlyOwnCACRLsFlag = page.ownCaOnly;
    record.CheckFullAndDeltaValidCRLsFlag = page.fullAndDelta;
    record.AutoDownloadCRLsFlag = page.autoDownload;
    record.SaveCFromOCSPLDAPFlag = page.saveFromNetwork;
    // The period is stored as the text typed, not as the parsed number; parseDecimal served only
    // as a check.
    record.CheckedStateExpirationPeriod = utf8(page.period);
    return check.written(registry.WriteSection(record),
                         QStringLiteral("Виникла помилка при записі параметрів файлового сховища "
                                        "у системний реєстр"),
                         Field::Folder);
}

bool applyProxy(const ProxyPage& page, QvParametersRegistry& registry, Checker check) {
    // With the proxy off its fields are not checked, and the section is still written, as an empty
    // anonymous record. Turning the proxy off therefore clears the stored host, login and
    // password.
    if (page.use) {
        if (!check.server(page.host, page.port, QStringLiteral("proxy-сервера"), Field::ProxyHost,
                          Field::ProxyPort)) {
            return false;
        }
        // Only the login is required. An empty password passes, since the operator may choose not
        // to have it saved.
        if (page.authenticate && page.user.isEmpty()) {
            return check.fail(QStringLiteral("Не вказане ім'я користувача proxy-сервера"),
                              Field::ProxyUser);
        }
    }
    ProxyRecord record;
    proxyRecord(page, record);
    return check.written(registry.WriteSection(record),
                         QStringLiteral("Виникла помилка при записі параметрів proxy-сервера у "
                                        "системний реєстр"),
                         Field::ProxyHost);
}

bool applyTsp(const ServerPage& page, const ProxyPage& proxy, QvParametersRegistry& registry,
              Checker check) {
    if (page.use && !check.server(page.host, page.port, QStringLiteral("TSP-сервера"),
                                  Field::TspHost, Field::TspPort)) {
        return false;
    }
    Qv_TSP_SERVER_PARAMETERS record;
    record.GetTSFlag = page.use;
    // A time-stamp section that is off carries an empty proxy. One in use carries its own copy of
    // the proxy page, which loadPages falls back on when the proxy section cannot be read.
    emptyProxy(record.proxy);
    if (page.use) {
        record.server = {utf8(page.host), utf8(page.port)};
        proxyRecord(proxy, record.proxy);
    }
    // The result is kept so that the password copy can be wiped before written() possibly stops at
    // a message box.
    const bool ok = registry.WriteSection(record);
    wipe(record.proxy.ProxyPassword);
    return check.written(ok,
                         QStringLiteral("Виникла помилка при записі параметрів TSP-сервера у "
                                        "системний реєстр"),
                         Field::TspHost);
}

// Follows applyTsp, with the proxy copied into this section too. The proxy values need no check
// here because applyPages reaches this step only after applyProxy has succeeded.
bool applyOcsp(const ServerPage& page, const ProxyPage& proxy, QvParametersRegistry& registry,
               Checker check) {
    if (page.use && !check.server(page.host, page.port, QStringLiteral("OCSP-сервера"),
                                  Field::OcspHost, Field::OcspPort)) {
        return false;
    }
    Qv_OCSP_SERVER_PARAMETERS record;
    record.ProcessOCSPFlag = page.use;
    // The order flag counts only while OCSP is on: with use false and beforeStorage true, false is
    // written.
    record.ProcessOCSPBeforeFSFlag = page.use && page.beforeStorage;
    emptyProxy(record.proxy);
    if (page.use) {
        record.server = {utf8(page.host), utf8(page.port)};
        proxyRecord(proxy, record.proxy);
    }
    const bool ok = registry.WriteSection(record);
    wipe(record.proxy.ProxyPassword);
    return check.written(ok,
                         QStringLiteral("Виникла помилка при записі параметрів OCSP-сервера у "
                                        "системний реєстр"),
                         Field::OcspHost);
}

bool applyLdap(const LdapPage& page, QvParametersRegistry& registry, Checker check) {
    if (page.use) {
        if (!check.server(page.host, page.port, QStringLiteral("LDAP-сервера"), Field::LdapHost,
                          Field::LdapPort)) {
            return false;
        }
        // Unlike the proxy, a named LDAP user needs both a login and a password, because the
        // password is always stored with this section.
        if (!page.anonymous && page.user.isEmpty()) {
            return check.fail(QStringLiteral("Не вказане ім'я користувача LDAP-сервера"),
                              Field::LdapUser);
        }
        if (!page.anonymous && page.password.isEmpty()) {
            return check.fail(QStringLiteral("Не вказаний пароль доступу до LDAP-сервера"),
                              Field::LdapPassword);
        }
    }
    Qv_LDAP_SERVER_PARAMETERS record;
    record.UseLDAPServerFlag = page.use;
    // An unused server is written as anonymous whatever the page says: use false and anonymous
    // false give true here. The lookup flag goes the other way and becomes false.
    record.LDAPServerAnonimousAccessFlag = !page.use || page.anonymous;
    record.LookupCertificateInLDAPFlag = page.use && page.lookup;
    if (page.use) {
        record.LDAPServerName = utf8(page.host);
        record.LDAPServerTCPPort = utf8(page.port);
        record.LDAPServerUser = utf8(page.user);
        record.LDAPServerPassword = utf8(page.password);
    }
    const bool ok = registry.WriteSection(record);
    wipe(record.LDAPServerPassword);
    return check.written(ok,
                         QStringLiteral("Виникла помилка при записі параметрів LDAP-сервера у "
                                        "системний реєстр"),
                         Field::LdapHost);
}

} // namespace

Pages::~Pages() {
    wipe(proxy.password);
    wipe(ldap.password);
}

void setDefaults(Pages& pages) {
    // The passwords are wiped before the pages are replaced, as the assignments below would only
    // let go of the old text.
    wipe(pages.proxy.password);
    wipe(pages.ldap.password);
    pages.storage = StoragePage{};
    // The flags come from the member initializers of StoragePage; the period is the one value
    // there without a default of its own.
    pages.storage.period = kDefaultPeriod;
    pages.proxy = ProxyPage{};
    pages.tsp = ServerPage{};
    pages.ocsp = ServerPage{};
    pages.ldap = LdapPage{};
}

bool loadPages(QvParametersRegistry& registry, Pages& pages, QStringList& warnings) {
    // The caller's list may already hold warnings, so success is judged by whether it grew during
    // this call.
    const qsizetype before = warnings.size();
    Qv_FILE_STORAGE_PARAMETERS storage;
    // A section that cannot be read leaves its page as it was, so values set beforehand, such as
    // those of setDefaults, remain visible.
    if (registry.ReadSection(&storage)) {
        StoragePage& page = pages.storage;
        page.folder = fromUtf8(storage.Certificates);
        page.period = fromUtf8(storage.CheckedStateExpirationPeriod);
        page.autoRefresh = storage.AutoRefreshFlag;
        page.saveFromNetwork = storage.SaveCFromOCSPLDAPFlag;
        page.checkCrls = storage.CheckCRLsFlag;
        page.ownCaOnly = storage.UseOnlyOwnCACRLsFlag;
        page.fullAndDelta = storage.CheckFullAndDeltaValidCRLsFlag;
        page.autoDownload = storage.AutoDownloadCRLsFlag;
    } else {
        warnings << QStringLiteral("Параметри файлового сховища не зчитані з системного реєстру");
    }

    Qv_TSP_SERVER_PARAMETERS tsp;
    // The time-stamp record outlives its own section because its proxy may be needed below; this
    // guard wipes its password when the function ends, whichever branch was taken.
    struct TspWipe {
        Qv_TSP_SERVER_PARAMETERS& r;
        ~TspWipe() { wipe(r.proxy.ProxyPassword); }
    } tspWipe{tsp};
    if (registry.ReadSection(&tsp)) {
        pages.tsp.use = tsp.GetTSFlag;
        pages.tsp.host = fromUtf8(tsp.server.HTTPServerNameOrIPAddress);
        pages.tsp.port = fromUtf8(tsp.server.HTTPServerPort);
    } else {
        warnings << QStringLiteral("Параметри TSP-сервера не зчитані з системного реєстру");
        // Drops anything a failed read may have left in the record, so the proxy fallback below
        // cannot pick up partial values.
        tsp = Qv_TSP_SERVER_PARAMETERS{};
    }

    // Read after the time-stamp section, whose proxy values stand in when this read fails.
    // Swapping the two would leave the fallback with an unfilled record.
    ProxyRecord proxy;
    if (registry.ReadSection(&proxy)) {
        fillProxy(pages.proxy, proxy);
    } else {
        // Kept with the time-stamp server (nothing when time stamps are off).
        fillProxy(pages.proxy, tsp.proxy);
    }

    Qv_OCSP_SERVER_PARAMETERS ocsp;
    if (registry.ReadSection(&ocsp)) {
        pages.ocsp.use = ocsp.ProcessOCSPFlag;
        pages.ocsp.beforeStorage = ocsp.ProcessOCSPBeforeFSFlag;
        pages.ocsp.host = fromUtf8(ocsp.server.HTTPServerNameOrIPAddress);
        pages.ocsp.port = fromUtf8(ocsp.server.HTTPServerPort);
    } else {
        warnings << QStringLiteral("Параметри OCSP-сервера не зчитані з системного реєстру");
    }
    // No page shows the OCSP section's own proxy copy, so its password is only wiped.
    wipe(ocsp.proxy.ProxyPassword);

    Qv_LDAP_SERVER_PARAMETERS ldap;
    if (registry.ReadSection(&ldap)) {
        LdapPage& page = pages.ldap;
        page.use = ldap.UseLDAPServerFlag;
        page.host = fromUtf8(ldap.LDAPServerName);
        page.port = fromUtf8(ldap.LDAPServerTCPPort);
        page.lookup = ldap.LookupCertificateInLDAPFlag;
        page.anonymous = ldap.LDAPServerAnonimousAccessFlag;
        page.user = fromUtf8(ldap.LDAPServerUser);
        wipe(page.password);
        page.password = takePassword(ldap.LDAPServerPassword);
    } else {
        warnings << QStringLiteral("Параметри LDAP-сервера не зчитані з системного реєстру");
    }
    // After a successful read takePassword has already emptied this; the wipe here covers a read
    // that failed after filling the field.
    wipe(ldap.LDAPServerPassword);
    return warnings.size() == before;
}

std::optional<uint32_t> parseDecimal(const QString& text, uint32_t low, uint32_t high) {
    // At most ten characters keep the sum at or below 9999999999, far inside 64 bits, so the loop
    // cannot overflow. Leading zeros are allowed: "0080" gives 80.
    if (text.isEmpty() || text.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c.unicode() - '0');
    }
    // The bounds are compared in 64 bits, before narrowing. "4294967297" is thus refused rather
    // than wrapping round to 1.
    if (value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<ProxyAddress> proxyFromUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // A bare "host:port" would read as a scheme and a path.
    const QString withScheme = trimmed.contains(QStringLiteral("://"))
                                   ? trimmed
                                   : QStringLiteral("http://") + trimmed;
    const QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) {
        return std::nullopt;
    }
    // Only the place of the proxy: user names and passwords in the URL stay where they are.
    return ProxyAddress{url.host(QUrl::FullyEncoded), QString::number(url.port())};
}

std::optional<ProxyAddress> systemProxy() {
    // The first variable that is set and not empty decides, with https before http. If its text is
    // no usable proxy URL the result is nullopt, and the later names are not tried.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return proxyFromUrl(QString::fromLocal8Bit(value));
        }
    }
    return std::nullopt;
}

QString withoutTrailingSeparator(const QString& folder) {
    QString result = folder;
    // Removes repeated separators of both kinds, so "/data/certs//" becomes "/data/certs". The
    // size test keeps a lone "/" and leaves an empty name empty.
    while (result.size() > 1 && (result.endsWith(QLatin1Char('/')) ||
                                 result.endsWith(QLatin1Char('\\')))) {
        result.chop(1);
    }
    return result;
}

ApplyOutcome applyPages(const Pages& pages, QvParametersRegistry& registry,
                        ApplyPrompts& prompts) {
    ApplyOutcome outcome;
    // The && chain stops at the first page that returns false, so no later page can overwrite the
    // recorded page and field. If the OCSP port is wrong, storage, proxy and TSP are already
    // written: sectionsWritten is 3, page is kOcspPage and LDAP is untouched.
    outcome.ok = applyStorage(pages.storage, registry, Checker(prompts, outcome, kStoragePage)) &&
                 applyProxy(pages.proxy, registry, Checker(prompts, outcome, kProxyPage)) &&
                 applyTsp(pages.tsp, pages.proxy, registry, Checker(prompts, outcome, kTspPage)) &&
                 applyOcsp(pages.ocsp, pages.proxy, registry,
                           Checker(prompts, outcome, kOcspPage)) &&
                 applyLdap(pages.ldap, registry, Checker(prompts, outcome, kLdapPage));
    return outcome;
}

} // namespace qvdlg::parameters

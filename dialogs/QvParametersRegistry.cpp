// Reading and writing the work-parameters sections (see QvParametersRegistry.h).
#include "dialogs/QvParametersRegistry.h"

#include "dialogs/QvRegistryValues.h"

#include "platform/Cp1251.h"
#include "platform/DataProtection.h"
#include "platform/RegistryPassword.h"

#include <openssl/crypto.h>

namespace reg = platform::registry;

namespace {

constexpr const char* kDefaultPath = "Software\\Telvorn\\Sarvent\\Fendrel\\";

} // namespace

// A path may be given with or without the final backslash: "A\B" is stored as "A\B\", so
// keyOf("Mode") yields "A\B\Mode". The empty path is replaced first, which makes the call to
// back() valid.
QvParametersRegistry::QvParametersRegistry(reg::Root root, const std::string& path)
    : root_(root), path_(path.empty() ? std::string(kDefaultPath) : path) {
    if (path_.back() != '\\') {
        path_ += '\\';
    }
}

// Plain joining is enough because the constructor guarantees the separator at the end of path_.
std::string QvParametersRegistry::keyOf(const char* section) const {
    return path_ + section;
}

// ---- writing ----------------------------------------------------------------------------

namespace {

// Sets values on one key of a hive that is being updated. It holds references, so it must not
// outlive the update callback that supplied the key; error is the registry object's lastError_,
// through which a refused password reaches the caller.
struct Writer {
    reg::Key& key;
    std::string& error;

    void flag(const char* name, bool value) { key.set(name, reg::Value::dword(value ? 1 : 0)); }
    void text(const char* name, const std::string& value) { key.set(name, reg::Value::string(value)); }
    // Empty: an empty text. Otherwise the Windows-1251 bytes protected for the user.
    bool password(const char* name, const std::string& value) {
        // An empty password is stored as a string, a real one as binary, so the value's type
        // differs between the two cases.
        if (value.empty()) {
            key.set(name, reg::Value::string(""));
            return true;
        }
        // The limit counts Windows-1251 bytes, one per character: 40 Cyrillic letters count as 40,
        // although they take 80 bytes in UTF-8.
        std::string cp = platform::utf8ToCp1251(value);
        if (cp.size() > QvParametersRegistry::kMaxPasswordLength) {
            OPENSSL_cleanse(cp.data(), cp.size());
            error = "Пароль не може бути довшим за 63 символи";
            return false;
        }
        reg::Bytes sealed = platform::protectForUser(reg::Bytes(cp.begin(), cp.end()));
        // The plain text is wiped before the result is tested, so that the failure return below
        // does not skip it.
        OPENSSL_cleanse(cp.data(), cp.size());
        // An empty result is how a failed protection shows; storing it would lose the password
        // without a message.
        if (sealed.empty()) {
            error = "Не вдалося захистити пароль для збереження";
            return false;
        }
        key.set(name, reg::Value::binary(std::move(sealed)));
        return true;
    }
    // The password goes last as the one step that can fail; its result becomes the result of the
    // whole proxy part.
    bool proxy(const Qv_PROXY_SERVER_PARAMETERS& p) {
        flag("ProxyUsingFlag", p.ProxyUsingFlag);
        text("ProxyNameOrIPAddress", p.ProxyNameOrIPAddress);
        text("ProxyPort", p.ProxyPort);
        flag("ProxyAnonymousAccessFlag", p.ProxyAnonymousAccessFlag);
        text("ProxyUserLogin", p.ProxyUserLogin);
        flag("ProxySavePasswordFlag", p.ProxySavePasswordFlag);
        // A password that is not to be kept is written empty.
        return password("ProxyPassword", p.ProxySavePasswordFlag ? p.ProxyPassword : std::string());
    }
};

} // namespace

// Shared frame of the section writers. The section's key is created before fill runs, which is why
// the callbacks dereference hive.find for that key without a null test. A false from fill is
// handed on to updateHive.
bool QvParametersRegistry::write(const char* section,
                                 const std::function<bool(reg::Hive&)>& fill) {
    // Cleared at the start, so that the test below can tell a message set during this write from
    // one left by an earlier write.
    lastError_.clear();
    bool ok = reg::updateHive(root_, [&](reg::Hive& hive) {
        hive.create(keyOf(section));
        return fill(hive);
    });
    // The general message stands in when no specific one was set, for instance when the update
    // itself fails; a password error from Writer is kept.
    if (!ok && lastError_.empty()) {
        lastError_ = "Не вдалося записати параметри у системний реєстр";
    }
    return ok;
}

// All four values of group G are written together, so a later read finds the group complete and
// does not fall back to its defaults.
bool QvParametersRegistry::WriteSection(const Qv_FILE_STORAGE_PARAMETERS& r) {
    return write("CertificateCRLFolders", [&](reg::Hive& hive) {
        Writer w{*hive.find(keyOf("CertificateCRLFolders")), lastError_};
        w.text("Certificates", r.Certificates);
        w.flag("CheckCRLsFlag", r.CheckCRLsFlag);
        w.text("CRLs", r.Certificates);
        w.flag("AutoRefreshFlag", r.AutoRefreshFlag);
        w.flag("UseOnlyOwnCACRLsFlag", r.UseOnlyOwnCACRLsFlag);
        w.flag("CheckFullAndDeltaValidCRLsFlag", r.CheckFullAndDeltaValidCRLsFlag);
        w.flag("AutoDownloadCRLsFlag", r.AutoDownloadCRLsFlag);
        w.flag("SaveCFromOCSPLDAPFlag", r.SaveCFromOCSPLDAPFlag);
        w.text("CheckedStateExpirationPeriod", r.CheckedStateExpirationPeriod);
        return true;
    });
}

bool QvParametersRegistry::WriteSection(const Qv_PROXY_SERVER_PARAMETERS& r) {
    return write("ProxyServer", [&](reg::Hive& hive) {
        return Writer{*hive.find(keyOf("ProxyServer")), lastError_}.proxy(r);
    });
}

namespace {
// The server subkey "HTTPRequestor<n>" beside the sections, filled in the same transaction.
bool fillRequestor(reg::Hive& hive, const std::string& key, const Qv_HTTP_SERVER_PARAMETERS& s,
                   const Qv_PROXY_SERVER_PARAMETERS& p, std::string& error) {
    // Uses create, not find, because write makes just the section's own key. WriteHttpRequestor
    // arrives here with the key already made, so create has to accept an existing one.
    Writer w{hive.create(key), error};
    w.text("HTTPServerNameOrIPAddress", s.HTTPServerNameOrIPAddress);
    w.text("HTTPServerPort", s.HTTPServerPort);
    return w.proxy(p);
}
} // namespace

bool QvParametersRegistry::WriteSection(const Qv_TSP_SERVER_PARAMETERS& r) {
    return write("TSPServer", [&](reg::Hive& hive) {
        Writer w{*hive.find(keyOf("TSPServer")), lastError_};
        w.flag("GetTSFlag", r.GetTSFlag);
        w.key.set("TSPSendWay", reg::Value::dword(0));
        // Server and proxy are written even with GetTSFlag clear, so the settings stay stored
        // while the service is off; ReadSection skips them in that state. A refused proxy password
        // fails the TSP section as a whole.
        return fillRequestor(hive, keyOf("HTTPRequestor1"), r.server, r.proxy, lastError_);
    });
}

bool QvParametersRegistry::WriteSection(const Qv_OCSP_SERVER_PARAMETERS& r) {
    return write("OCSPServer", [&](reg::Hive& hive) {
        Writer w{*hive.find(keyOf("OCSPServer")), lastError_};
        w.flag("ProcessOCSPFlag", r.ProcessOCSPFlag);
        w.key.set("OCSPSendWay", reg::Value::dword(0));
        if (!fillRequestor(hive, keyOf("HTTPRequestor2"), r.server, r.proxy, lastError_)) {
            return false;
        }
        // Written after the subkey. The hive's keys are map nodes: making the subkey leaves
        // this key's reference valid.
        w.flag("ProcessOCSPBeforeFSFlag", r.ProcessOCSPBeforeFSFlag);
        return true;
    });
}

bool QvParametersRegistry::WriteSection(const Qv_LDAP_SERVER_PARAMETERS& r) {
    return write("LDAPServer", [&](reg::Hive& hive) {
        Writer w{*hive.find(keyOf("LDAPServer")), lastError_};
        w.flag("UseLDAPServerFlag", r.UseLDAPServerFlag);
        w.text("LDAPServerName", r.LDAPServerName);
        w.text("LDAPServerTCPPort", r.LDAPServerTCPPort);
        w.flag("LDAPServerAnonimousAccessFlag", r.LDAPServerAnonimousAccessFlag);
        w.text("LDAPServerUser", r.LDAPServerUser);
        // The password is processed even when anonymous access is set, so one that is too long
        // fails the section in that case too.
        if (!w.password("LDAPServerPassword", r.LDAPServerPassword)) {
            return false;
        }
        w.flag("LookupCertificateInLDAPFlag", r.LookupCertificateInLDAPFlag);
        return true;
    });
}

// Nothing in this callback can refuse a value, so a failure comes from the update itself and
// carries the general message.
bool QvParametersRegistry::WriteSection(const Qv_KEY_MEDIA_PARAMETERS& r) {
    return write("KeyMedia", [&](reg::Hive& hive) {
        Writer w{*hive.find(keyOf("KeyMedia")), lastError_};
        w.text("KMType", r.KMType);
        w.text("KMName", r.KMName);
        w.flag("UseKMPasswordAsKeysPasswordFlag", r.UseKMPasswordAsKeysPasswordFlag);
        return true;
    });
}

bool QvParametersRegistry::WriteSection(const Qv_MODE_PARAMETERS& r) {
    return write("Mode", [&](reg::Hive& hive) {
        Writer{*hive.find(keyOf("Mode")), lastError_}.flag("OfflineModeFlag", r.OfflineModeFlag);
        return true;
    });
}

// Numbers 1 and 2 name the same subkeys that the TSP and OCSP sections fill, so calling this with
// either overwrites the server and proxy stored with that section.
bool QvParametersRegistry::WriteHttpRequestor(int n, const Qv_HTTP_SERVER_PARAMETERS& server,
                                              const Qv_PROXY_SERVER_PARAMETERS& proxy) {
    // Kept in a local because write takes a bare character pointer, which must stay valid until
    // the update is done.
    std::string name = "HTTPRequestor" + std::to_string(n);
    return write(name.c_str(), [&](reg::Hive& hive) {
        return fillRequestor(hive, keyOf(name.c_str()), server, proxy, lastError_);
    });
}

// ---- reading ----------------------------------------------------------------------------

bool QvParametersRegistry::ReadHttpRequestor(int n, Qv_HTTP_SERVER_PARAMETERS* server,
                                             Qv_PROXY_SERVER_PARAMETERS* proxy) {
    auto hive = reg::loadHive(root_);
    // Tested here because the hive is dereferenced directly below; the outputs are left untouched
    // in this case.
    if (!hive) {
        return false;
    }
    // The joined name is a temporary that lives to the end of the whole expression, long enough
    // for keyOf to copy it.
    return qvreg::readRequestor(
        qvreg::Reader(hive->find(keyOf(("HTTPRequestor" + std::to_string(n)).c_str()))), server,
        proxy);
}

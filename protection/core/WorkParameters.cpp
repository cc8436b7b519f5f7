// The reader of the work parameters. The whole hive is read once per read (one consistent
// snapshot); each section then checks its values by the rules below.
#include "protection/core/WorkParameters.h"

#include "platform/Cp1251.h"
#include "platform/RegistryPassword.h"

#include <cstdlib>

namespace veldan {
namespace {

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;
using platform::registry::ValueType;

constexpr int32_t kFailed = 4;

using platform::registry::wipeSecret;

// One section (a subkey of the location) of the snapshot. Every getter fails when the value
// is missing, of another type or too long for its buffer.
class Section {
public:
    Section(const Hive& hive, const std::string& path) : key_(hive.find(path)) {}
    bool exists() const { return key_ != nullptr; }

    bool flag(const char* name, bool& out) const {
        const Value* v = find(name);
        if (!v || v->type != ValueType::Dword) {
            return false;
        }
        out = v->number != 0;
        return true;
    }
    // A flag that may be missing (then it has its default); of another type it fails.
    bool optionalFlag(const char* name, bool& out, bool missing) const {
        if (!find(name)) {
            out = missing;
            return true;
        }
        return flag(name, out);
    }
    bool text(const char* name, size_t bufferSize, std::string& out) const {
        const Value* v = find(name);
        if (!v || v->type != ValueType::String ||
            platform::utf8ToCp1251(v->text).size() + 1 > bufferSize) {
            return false;
        }
        out = v->text;
        return true;
    }
    // The protected form or a plain text from an older store (RegistryPassword.h); it must
    // fit the password buffer.
    bool password(const char* name, std::string& out) const {
        const Value* v = find(name);
        auto plain = v ? platform::registry::readPassword(*v) : std::nullopt;
        if (!plain) {
            return false;
        }
        if (platform::utf8ToCp1251(*plain).size() + 1 > kPasswordSize) {
            wipeSecret(*plain);
            return false;
        }
        out = std::move(*plain);
        return true;
    }

private:
    const Value* find(const char* name) const { return key_ ? key_->find(name) : nullptr; }
    const Key* key_;
};

bool readProxy(const Section& s, ProxyParameters& p) {
    p = {};
    if (!s.flag("ProxyUsingFlag", p.use)) {
        return false;
    }
    if (!p.use) {
        return true;
    }
    if (!s.optionalFlag("ProxyAnonymousAccessFlag", p.anonymous, false) ||
        !s.text("ProxyNameOrIPAddress", kServerNameSize, p.server) ||
        !s.text("ProxyPort", kPortSize, p.port)) {
        return false;
    }
    if (p.anonymous) {
        return true;
    }
    return s.text("ProxyUserLogin", kUserSize, p.user) && s.password("ProxyPassword", p.password) &&
           s.flag("ProxySavePasswordFlag", p.savePassword);
}

// A decimal number as the C library reads it: leading blanks, a sign, digits; a text
// without digits is 0. Negative fails.
bool parsePeriod(const std::string& text, int64_t& out) {
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n < 0) {
        return false;
    }
    out = n;
    return true;
}

bool readStorage(const Section& s, StorageParameters& p) {
    p = {};
    if (!s.text("Certificates", kFolderSize, p.folder) || !s.flag("CheckCRLsFlag", p.checkCrls) ||
        !s.flag("AutoRefreshFlag", p.autoRefresh)) {
        return false;
    }
    if (p.checkCrls) {
        if (!s.flag("UseOnlyOwnCACRLsFlag", p.useOnlyOwnCaCrls) ||
            !s.flag("CheckFullAndDeltaValidCRLsFlag", p.checkFullAndDelta)) {
            return false;
        }
        if (!s.optionalFlag("AutoDownloadCRLsFlag", p.autoDownloadCrls, true)) {
            return false;
        }
    }
    std::string period;
    return s.flag("SaveCFromOCSPLDAPFlag", p.saveCertificatesFromOcspLdap) &&
           s.text("CheckedStateExpirationPeriod", kPeriodSize, period) &&
           parsePeriod(period, p.checkedStateExpiration);
}

bool readServer(const Section& s, std::string& server, std::string& port) {
    return s.text("HTTPServerNameOrIPAddress", kServerNameSize, server) &&
           s.text("HTTPServerPort", kPortSize, port);
}

bool readOcsp(const Section& s, const Section& requestor, OcspParameters& p) {
    p = {};
    if (!s.flag("ProcessOCSPFlag", p.process)) {
        return false;
    }
    if (!p.process) {
        return true;
    }
    return s.flag("ProcessOCSPBeforeFSFlag", p.beforeFileStorage) &&
           readServer(requestor, p.server, p.port);
}

bool readTsp(const Section& s, const Section& requestor, TspParameters& p) {
    p = {};
    if (!s.flag("GetTSFlag", p.getTimeStamp)) {
        return false;
    }
    return !p.getTimeStamp || readServer(requestor, p.server, p.port);
}

bool readLdap(const Section& s, LdapParameters& p) {
    p = {};
    if (!s.flag("UseLDAPServerFlag", p.use)) {
        return false;
    }
    if (!p.use) {
        return true;
    }
    if (!s.text("LDAPServerName", kServerNameSize, p.server) ||
        !s.text("LDAPServerTCPPort", kPortSize, p.port) ||
        !s.flag("LDAPServerAnonimousAccessFlag", p.anonymous)) {
        return false;
    }
    if (!p.anonymous && (!s.text("LDAPServerUser", kUserSize, p.user) ||
                         !s.password("LDAPServerPassword", p.password))) {
        return false;
    }
    return s.flag("LookupCertificateInLDAPFlag", p.lookupCertificates);
}

} // namespace

void WorkParameters::clear() {
    wipeSecret(proxy.password);
    wipeSecret(ldap.password);
    *this = WorkParameters{};
}

void WorkParametersReader::reset() {
    params_.clear();
    read_ = false;
}

int32_t WorkParametersReader::forceReread() {
    read_ = false;
    return readAll();
}

int32_t WorkParametersReader::readAll() {
    namespace reg = platform::registry;
    params_.clear();
    read_ = false;
    // A missing location is created empty, so that the dialogs and the mirror find it.
    if (!reg::keyExists(location.root, location.path) &&
        !reg::createKey(location.root, location.path)) {
        return kFailed;
    }
    auto hive = reg::loadHive(location.root);
    if (!hive) {
        return kFailed;
    }
    auto section = [&](const char* name) { return Section(*hive, location.path + "\\" + name); };
    // In this order; the first failure ends the read (later sections stay cleared).
    bool ok = readProxy(section("ProxyServer"), params_.proxy) &&
              readStorage(section("CertificateCRLFolders"), params_.storage) &&
              readOcsp(section("OCSPServer"), section("HTTPRequestor2"), params_.ocsp) &&
              readTsp(section("TSPServer"), section("HTTPRequestor1"), params_.tsp) &&
              readLdap(section("LDAPServer"), params_.ldap);
    if (!ok) {
        params_.clear();
        return kFailed;
    }
    // Offline mode is never a failure: missing or unreadable means online.
    if (!section("Mode").flag("OfflineModeFlag", params_.offline)) {
        params_.offline = false;
    }
    read_ = true;
    return 0;
}

} // namespace veldan

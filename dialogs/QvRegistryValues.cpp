#include "dialogs/QvRegistryValues.h"

#include "platform/Cp1251.h"
#include "platform/DataProtection.h"

#include <openssl/crypto.h>

namespace reg = platform::registry;

namespace qvreg {

bool Reader::hasAll(std::initializer_list<const char*> names) const {
    if (!key_) {
        return false;
    }
    for (const char* n : names) {
        if (!has(n)) {
            return false;
        }
    }
    return true;
}

bool Reader::flag(const char* name, bool& out) const {
    const reg::Value* v = key_ ? key_->find(name) : nullptr;
    if (!v || v->type != reg::ValueType::Dword) {
        return false;
    }
    out = v->number != 0;
    return true;
}

bool Reader::text(const char* name, std::string& out) const {
    const reg::Value* v = key_ ? key_->find(name) : nullptr;
    if (!v || v->type != reg::ValueType::String) {
        return false;
    }
    out = v->text;
    return true;
}

bool Reader::password(const char* name, std::string& out) const {
    const reg::Value* v = key_ ? key_->find(name) : nullptr;
    if (!v) {
        return false;
    }
    if (v->type == reg::ValueType::String) {
        out = v->text;
        return true;
    }
    if (v->type != reg::ValueType::Binary) {
        return false;
    }
    if (v->bytes.empty()) {
        out.clear();
        return true;
    }
    // A block that does not open (another user's, damaged) fails the section.
    auto plain = platform::unprotectForUser(v->bytes);
    if (!plain) {
        return false;
    }
    std::string cp(plain->begin(), plain->end());
    OPENSSL_cleanse(plain->data(), plain->size());
    out = platform::cp1251ToUtf8(cp);
    wipe(cp);
    return true;
}

bool readProxy(const Reader& r, Qv_PROXY_SERVER_PARAMETERS& p) {
    if (!r.hasAll({"ProxyUsingFlag", "ProxyNameOrIPAddress", "ProxyPort", "ProxyUserLogin",
                   "ProxySavePasswordFlag", "ProxyPassword"})) {
        return false;
    }
    p.ProxyAnonymousAccessFlag = false;
    if (r.has("ProxyAnonymousAccessFlag") &&
        !r.flag("ProxyAnonymousAccessFlag", p.ProxyAnonymousAccessFlag)) {
        return false;
    }
    return r.flag("ProxyUsingFlag", p.ProxyUsingFlag) &&
           r.text("ProxyNameOrIPAddress", p.ProxyNameOrIPAddress) &&
           r.text("ProxyPort", p.ProxyPort) && r.text("ProxyUserLogin", p.ProxyUserLogin) &&
           r.flag("ProxySavePasswordFlag", p.ProxySavePasswordFlag) &&
           r.password("ProxyPassword", p.ProxyPassword);
}

void wipe(std::string& secret) {
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

} // namespace qvreg

// Typed reading of one key of a registry snapshot (see QvRegistryValues.h).
#include "dialogs/QvRegistryValues.h"

#include "platform/RegistryPassword.h"

namespace reg = platform::registry;

namespace qvreg {

// No names at all still needs an existing key, so an empty list on a missing key gives false.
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

// The stored type has to match: a number kept as a string fails instead of being converted. Every
// nonzero dword reads as true, so 2 gives the same as 1, and out keeps its old value on failure.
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
    auto plain = v ? reg::readPassword(*v) : std::nullopt;
    if (!plain) {
        return false;
    }
    out = std::move(*plain);
    return true;
}

// Presence is tested first, so a missing required value fails before any field changes. A wrong
// type found later leaves p partly filled; a caller that needs all or nothing passes a local, as
// readRequestor does.
bool readProxy(const Reader& r, Qv_PROXY_SERVER_PARAMETERS& p) {
    if (!r.hasAll({"ProxyUsingFlag", "ProxyNameOrIPAddress", "ProxyPort", "ProxyUserLogin",
                   "ProxySavePasswordFlag", "ProxyPassword"})) {
        return false;
    }
    p.ProxyAnonymousAccessFlag = false;
    // An absent flag keeps the false set above, but one present with the wrong type fails the
    // whole read.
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

bool readRequestor(const Reader& r, Qv_HTTP_SERVER_PARAMETERS* server,
                   Qv_PROXY_SERVER_PARAMETERS* proxy) {
    // Everything is read into locals and moved out at the end, which keeps the caller's records
    // whole on failure.
    Qv_HTTP_SERVER_PARAMETERS s;
    Qv_PROXY_SERVER_PARAMETERS p;
    if (!r.hasAll({"HTTPServerNameOrIPAddress", "HTTPServerPort"}) ||
        !r.text("HTTPServerNameOrIPAddress", s.HTTPServerNameOrIPAddress) ||
        !r.text("HTTPServerPort", s.HTTPServerPort) || !readProxy(r, p)) {
        reg::wipeSecret(p.ProxyPassword);
        return false;
    }
    if (server) {
        *server = std::move(s);
    }
    if (proxy) {
        *proxy = std::move(p);
    } else {
        // The caller did not ask for the proxy, so the password just read goes through wipeSecret
        // before the local dies.
        reg::wipeSecret(p.ProxyPassword);
    }
    return true;
}

} // namespace qvreg

// Typed access to the values of one registry key of a snapshot, with the type rules of
// the work-parameters layout: flags are dwords, texts are strings, a password is the
// protected binary form or (from an older store) a plain string.
#pragma once

#include "dialogs/QvParametersRegistry.h"

#include <initializer_list>

namespace qvreg {

class Reader {
public:
    explicit Reader(const platform::registry::Key* key) : key_(key) {}
    bool exists() const { return key_ != nullptr; }
    bool has(const char* name) const { return key_ && key_->find(name); }
    // The key exists and holds every one of the names.
    bool hasAll(std::initializer_list<const char*> names) const;
    bool flag(const char* name, bool& out) const;
    bool text(const char* name, std::string& out) const;
    bool password(const char* name, std::string& out) const;

private:
    const platform::registry::Key* key_;
};

// The seven proxy values (section 2 and both server subkeys): the anonymous flag is
// optional (0), the others are required, the user, save flag and password together.
bool readProxy(const Reader& r, Qv_PROXY_SERVER_PARAMETERS& p);
// A server subkey (HTTPRequestor<n>): the server's name and port, then its proxy values.
// The outputs are touched only when the whole key was read; either may be NULL.
bool readRequestor(const Reader& r, Qv_HTTP_SERVER_PARAMETERS* server,
                   Qv_PROXY_SERVER_PARAMETERS* proxy);

} // namespace qvreg

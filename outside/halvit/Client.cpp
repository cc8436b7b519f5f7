// See Client.h. The session rule (Halvit.h): "ldaps://host" is LDAP over TLS; "ldap://host"
// asks for StartTLS, which must succeed; a bare host is plain LDAP unless a user and
// password are given, which never travel in the clear (StartTLS is then required as well).
// Server certificates are always checked (the CA file of LDAPTLS_CACERT when set, else the
// system's). Referrals are not chased.
#include "outside/halvit/Client.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

namespace halvit {

namespace {

struct MessageFree {
    void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};

bool startsWith(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The base name of an attribute description, lower case ("userCertificate;binary" ->
// "usercertificate").
std::string baseName(const char* description) {
    // The server may send options and any letter case, so search() files values under this form
    // and callers look them up by lower-case names such as "cacertificate". A name without ';' is
    // kept whole, because find() then gives npos.
    std::string name = description;
    name = name.substr(0, name.find(';'));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// The time is raised to at least 1 ms, because a zero timeval makes ldap_result poll instead of
// wait. 1500 ms becomes 1 s and 500000 us.
timeval timevalOf(std::chrono::milliseconds time) {
    const auto ms = std::max<std::chrono::milliseconds::rep>(time.count(), 1);
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

// Maps libldap's bind outcome to the interface's codes. Results not listed, among them
// LDAP_SERVER_DOWN for a host that can't be reached, come out as kSearchError; kServerOff needs a
// server that answered busy or unavailable.
int32_t bindResult(int rc) {
    switch (rc) {
    case LDAP_SUCCESS:
        return kConnected;
    case LDAP_INVALID_CREDENTIALS:
        return kWrongCredentials;
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_CONFIDENTIALITY_REQUIRED:
    case LDAP_INSUFFICIENT_ACCESS:
    case LDAP_UNWILLING_TO_PERFORM:
        return kAuthenticationNeeded;
    case LDAP_UNAVAILABLE:
    case LDAP_BUSY:
        return kServerOff;
    default:
        return kSearchError;
    }
}

} // namespace

int32_t Client::connect(const char* server, int32_t port, const char* user,
                        const char* password) {
    // The old session is closed before the new arguments are looked at, so a failed connect leaves
    // the client disconnected. The new handle stays in the local ld until the bind has succeeded,
    // and each failure after its creation must unbind it.
    disconnect();
    std::string host = server ? server : "";
    bool implicitTls = false;
    bool startTls = false;
    if (startsWith(host, "ldaps://")) {
        implicitTls = true;
        host = host.substr(8);
    } else if (startsWith(host, "ldap://")) {
        startTls = true;
        host = host.substr(7);
    }
    while (!host.empty() && host.back() == '/') {
        host.pop_back();
    }
    // The host is pasted into a URL below. These characters would start a path, query or fragment
    // there, or split the text into several URLs, as libldap accepts a list separated by spaces.
    if (host.empty() || host.find_first_of("/?# \t") != std::string::npos) {
        return kSearchError;
    }
    const bool withPassword = user && *user;
    if (!implicitTls && withPassword) {
        startTls = true; // a password never travels in the clear
    }
    // A port out of range is replaced by the default of the scheme, not refused: 0 gives 636 for
    // ldaps and 389 otherwise, also when StartTLS follows.
    if (port <= 0 || port > 65535) {
        port = implicitTls ? 636 : 389;
    }
    if (host.find(':') != std::string::npos && host.front() != '[') {
        host = "[" + host + "]";
    }
    const std::string url = std::string(implicitTls ? "ldaps://" : "ldap://") + host + ":" +
                            std::to_string(port);
    LDAP* ld = nullptr;
    // This creates the handle without opening a connection. The first operation, StartTLS or the
    // bind, connects, so the options below must be set before it.
    if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS || !ld) {
        return kSearchError;
    }
    // Version 3 is needed for StartTLS. The network timeout bounds the opening of the connection,
    // and LDAP_OPT_TIMEOUT bounds synchronous calls such as the bind, which take no timeout of
    // their own.
    int version = LDAP_VERSION3;
    timeval connectTimeout{limits_.connectSeconds, 0};
    timeval searchTimeout = timevalOf(limits_.lookupTime);
    int demand = LDAP_OPT_X_TLS_DEMAND;
    int newContext = 0;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connectTimeout);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &searchTimeout);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (const char* caFile = std::getenv("LDAPTLS_CACERT"); caFile && *caFile) {
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, caFile);
    }
    // Per-session TLS options take effect only in a new context.
    ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &newContext);
    Sockbuf* sb = nullptr;
    if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &sb) == LDAP_OPT_SUCCESS && sb) {
        // libldap itself refuses a larger message while reading it. The bounds in search() can't
        // do this job, since they are applied to messages already received in full.
        ber_len_t max = limits_.maxIncoming;
        ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &max);
    }
    if (startTls && ldap_start_tls_s(ld, nullptr, nullptr) != LDAP_SUCCESS) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return kSearchError;
    }
    // Without a user both texts are empty, which makes the simple bind below anonymous. Callers
    // pass CP1251, while LDAP version 3 carries names in UTF-8.
    const std::string who = withPassword ? platform::cp1251ToUtf8(user) : std::string();
    std::string secret = withPassword && password ? platform::cp1251ToUtf8(password) : std::string();
    berval credentials{static_cast<ber_len_t>(secret.size()), secret.data()};
    int rc = ldap_sasl_bind_s(ld, who.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr,
                              nullptr);
    std::fill(secret.begin(), secret.end(), '\0');
    int32_t result = bindResult(rc);
    if (result != kConnected) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return result;
    }
    ld_ = ld;
    return kConnected;
}

// May be called repeatedly, as connect() and the destructor do, because the handle is cleared
// after the unbind. Blobs handed out earlier are not touched and still have to go through
// freeBlob().
void Client::disconnect() {
    if (ld_) {
        ldap_unbind_ext_s(ld_, nullptr, nullptr);
        ld_ = nullptr;
    }
}

// Must run before the first search of a look-up, including the one in namingContexts(). All its
// searches share this deadline and these counters; without the reset they would be measured
// against the previous look-up's.
void Client::startLookup() {
    counters_ = ReadCounters{};
    deadline_ = Clock::now() + limits_.lookupTime;
}

std::chrono::milliseconds Client::timeLeft() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    // The clamp lets callers test for exactly zero. The cast drops fractions, so less than 1 ms
    // left already counts as over.
    return std::max(left, std::chrono::milliseconds(0));
}

// Needs an open session and a started look-up. Entries are appended as they arrive and stay in the
// vector whatever the result, so a caller can still use what came before a late or failed end.
Client::Searched Client::search(const std::string& base, int scope, const std::string& filter,
                                const std::vector<const char*>& attributes, int sizeLimit,
                                std::vector<Entry>& entries) {
    if (timeLeft().count() == 0) {
        return Searched::late;
    }
    std::vector<char*> names;
    for (const char* a : attributes) {
        names.push_back(const_cast<char*>(a));
    }
    // libldap finds the end of the attribute list by this null pointer.
    names.push_back(nullptr);
    // The server is asked to keep within the look-up's time and the size limit; neither is
    // relied on.
    timeval serverTime = timevalOf(timeLeft());
    int id = 0;
    if (ldap_search_ext(ld_, base.c_str(), scope, filter.c_str(), names.data(), 0, nullptr, nullptr,
                        &serverTime, sizeLimit, &id) != LDAP_SUCCESS) {
        return Searched::failed;
    }
    // Ends the request while answers may still be coming: the server is told to stop and libldap
    // drops what remains for this id, so the session can go on to the next search.
    auto abandon = [&](Searched why) {
        ldap_abandon_ext(ld_, id, nullptr, nullptr);
        return why;
    };
    int taken = 0;
    for (;;) {
        // The wait is worked out anew for each message. A server that sends entries slowly
        // therefore can't stretch the look-up by restarting a fixed timeout.
        const std::chrono::milliseconds left = timeLeft();
        if (left.count() == 0) {
            return abandon(Searched::late);
        }
        timeval wait = timevalOf(left);
        LDAPMessage* raw = nullptr;
        const int type = ldap_result(ld_, id, LDAP_MSG_ONE, &wait, &raw);
        // Takes ownership of the message at once, so it is freed on each return and on continue.
        // That is why ldap_parse_result below is told, by its last argument 0, not to free it.
        std::unique_ptr<LDAPMessage, MessageFree> message(raw);
        if (type == 0) {
            return abandon(Searched::late);
        }
        if (type < 0 || !raw) {
            return Searched::failed; // the connection is gone
        }
        if (type == LDAP_RES_SEARCH_RESULT) {
            int rc = LDAP_OTHER;
            if (ldap_parse_result(ld_, raw, &rc, nullptr, nullptr, nullptr, nullptr, 0) !=
                LDAP_SUCCESS) {
                return Searched::failed;
            }
            if (rc == LDAP_SUCCESS) {
                return Searched::whole;
            }
            // These three codes mean that the server stopped early, so the entries already
            // received are valid but perhaps not all there are.
            return rc == LDAP_SIZELIMIT_EXCEEDED || rc == LDAP_TIMELIMIT_EXCEEDED ||
                           rc == LDAP_ADMINLIMIT_EXCEEDED
                       ? Searched::bounded
                       : Searched::failed;
        }
        if (type != LDAP_RES_SEARCH_ENTRY) {
            continue; // references (never chased) and intermediate answers
        }
        Entry entry;
        uint64_t bytes = 0;
        BerElement* ber = nullptr;
        for (char* a = ldap_first_attribute(ld_, raw, &ber); a;
             a = ldap_next_attribute(ld_, raw, ber)) {
            // The count covers names and values as received, including values that are skipped
            // below for being empty or over maxValue.
            bytes += std::strlen(a);
            berval** values = ldap_get_values_len(ld_, raw, a);
            // Attributes that differ in their options alone share one list: values of
            // "cACertificate" and "cACertificate;binary" both land under "cacertificate".
            auto& list = entry[baseName(a)];
            for (int i = 0; values && values[i]; ++i) {
                bytes += values[i]->bv_len;
                if (values[i]->bv_len > 0 && values[i]->bv_len <= limits_.maxValue) {
                    const auto* data = reinterpret_cast<const uint8_t*>(values[i]->bv_val);
                    list.emplace_back(data, data + values[i]->bv_len);
                }
            }
            ldap_value_free_len(values);
            ldap_memfree(a);
        }
        // The 0 frees the iteration state but not the buffer, which belongs to the message.
        ber_free(ber, 0);
        // The byte bound spans all searches of the look-up. With 60 MiB already counted and the
        // limit at 64, an entry of 5 MiB ends the search and the counter stays at 60.
        if (counters_.bytes + bytes > limits_.maxLookupBytes) {
            return abandon(Searched::bounded); // this entry is over the bytes: not taken
        }
        counters_.bytes += bytes;
        ++counters_.entries;
        entries.push_back(std::move(entry));
        // Unlike the byte counter, taken starts at zero in each search. Reaching the limit gives
        // bounded even if the server had nothing more to send.
        if (++taken >= sizeLimit) {
            return abandon(Searched::bounded);
        }
    }
}

bool Client::namingContexts(std::vector<std::string>& out) {
    out.clear();
    std::vector<Entry> entries;
    // An empty base with base scope reads the server's root entry. namingContexts is an
    // operational attribute, which servers return when it is asked for by name. This search uses
    // up time and bytes of the look-up too.
    const Searched r =
        search("", LDAP_SCOPE_BASE, "(objectClass=*)", {"namingContexts"}, 1, entries);
    if (r == Searched::late) {
        return false;
    }
    if (r != Searched::failed && !entries.empty()) {
        for (const Bytes& value : entries.front()["namingcontexts"]) {
            if (out.size() < 8) {
                out.emplace_back(value.begin(), value.end());
            }
        }
    }
    // A failed search or an entry without contexts is not an error: one empty base is used, and
    // the caller's own search then shows whether the directory answers.
    if (out.empty()) {
        out.emplace_back();
    }
    return true;
}

int32_t Client::findCertificate(const char* serialHex, const char* issuer, Blob* out) {
    if (!engine_ || !ld_ || !serialHex || !issuer || !out) {
        return kSearchError;
    }
    // Cleared before the look-up, so each later failure leaves an empty Blob and not the caller's
    // old pointer.
    out->Data = nullptr;
    out->Length = 0;
    uint8_t serial[20];
    // The serial is turned into the 20-byte form that selectCertificate() compares with the
    // engine's output.
    if (!engine_->Ops->HexToSerial(engine_, serialHex, serial)) {
        return kSearchError;
    }
    startLookup();
    const std::vector<const char*> attributes = {"userCertificate;binary", "cACertificate;binary"};
    std::vector<std::string> bases;
    if (!namingContexts(bases)) {
        return kSearchError;
    }
    bool searched = false;
    bool late = false;
    // Runs one filter over the bases until a certificate is handed out or time runs out. The limit
    // applies to each base separately: with three contexts the scan may take up to 3 x 500
    // entries, within the shared time and bytes.
    auto look = [&](const std::string& filter, int limit) -> bool {
        for (const std::string& base : bases) {
            std::vector<Entry> entries;
            const Searched r = search(base, LDAP_SCOPE_SUBTREE, filter, attributes, limit, entries);
            late = r == Searched::late;
            // One base that answered, in either pass, is enough for kNoCertificate at the end; if
            // each search failed, the result is kSearchError.
            searched = searched || r == Searched::whole || r == Searched::bounded;
            // The entries are examined before late is acted on, so a certificate that arrived just
            // before the deadline is still found.
            for (auto& entry : entries) {
                for (const char* name : {"usercertificate", "cacertificate"}) {
                    if (auto found = selectCertificate(engine_, entry[name], issuer, serial)) {
                        return handOut(*found, out);
                    }
                }
            }
            if (late) {
                return false; // the look-up's time is over: no further base
            }
        }
        return false;
    };
    // The directory's own exact match first; a directory without it is scanned, bounded.
    if (auto exact = exactCertificateFilter(serialHex, issuer); exact && look(*exact, limits_.exactEntries)) {
        return kFound;
    }
    // Reached when the exact filter could not be built, was refused by the server or gave no
    // match. The scan asks for entries holding a certificate at all, and selectCertificate() does
    // the comparison here.
    if (!late && look("(|(userCertificate=*)(cACertificate=*))", limits_.scanEntries)) {
        return kFound;
    }
    // A look-up cut short by its time cannot say the certificate is not there.
    return searched && !late ? kNoCertificate : kSearchError;
}

int32_t Client::getCrl(const char* issuer, bool delta, Blob* out) {
    if (!out) {
        return kSearchError;
    }
    out->Data = nullptr;
    out->Length = 0;
    if (!engine_) {
        return kNotInitialized;
    }
    if (!ld_) {
        return kNotConnected;
    }
    if (!issuer) {
        return kNoCaEntry;
    }
    // The filter goes by common name alone, so entries of other CAs may match; each entry is
    // checked against the full issuer name below.
    auto filter = caEntryFilter(engine_, issuer);
    if (!filter) {
        return kNoCaEntry;
    }
    const std::vector<const char*> attributes = {"cACertificate;binary",
                                                 "certificateRevocationList;binary",
                                                 "deltaRevocationList;binary"};
    startLookup();
    std::vector<std::string> bases;
    if (!namingContexts(bases)) {
        return kSearchError;
    }
    bool searched = false;
    bool caFound = false;
    bool late = false;
    for (const std::string& base : bases) {
        if (late) {
            break; // the look-up's time is over: no further base
        }
        std::vector<Entry> entries;
        const Searched r =
            search(base, LDAP_SCOPE_SUBTREE, *filter, attributes, limits_.exactEntries, entries);
        late = r == Searched::late;
        searched = searched || r == Searched::whole || r == Searched::bounded;
        for (auto& entry : entries) {
            auto& full = entry["certificaterevocationlist"];
            auto& deltas = entry["deltarevocationlist"];
            // An entry belongs to the CA if it holds a full or delta CRL of this issuer, or a CA
            // certificate whose subject is the issuer. Both kinds are tried whichever was asked
            // for: a request for a delta at an entry with just a full CRL ends as kNoCrl, not
            // kNoCaEntry.
            bool isCa = selectCrl(engine_, full, issuer, false) || selectCrl(engine_, deltas, issuer, true);
            for (const Bytes& cert : entry["cacertificate"]) {
                isCa = isCa || isCaCertificateOf(engine_, cert, issuer);
            }
            if (!isCa) {
                continue;
            }
            caFound = true;
            // An entry of the CA without the wanted kind does not end the loop, as another entry
            // or base may hold it.
            if (auto crl = selectCrl(engine_, delta ? deltas : full, issuer, delta)) {
                return handOut(*crl, out) ? kFound : kSearchError;
            }
        }
    }
    if (late) {
        return kSearchError; // cut short by its time: nothing can be said of what is missing
    }
    // The most specific answer wins: the CA was seen but not its CRL, then a base answered without
    // the CA, then no base answered.
    return caFound ? kNoCrl : searched ? kNoCaEntry : kSearchError;
}

bool Client::handOut(const Bytes& bytes, Blob* out) {
    // malloc pairs with the free() in freeBlob(). An empty value still asks for one byte, because
    // malloc(0) may return null, which would be taken for a failure.
    auto* data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!data) {
        return false;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    {
        std::lock_guard<std::mutex> lock(blobsLock_);
        // The address is recorded so that freeBlob() can recognise it; the caller owns the memory
        // until then.
        blobs_.insert(data);
    }
    out->Data = data;
    out->Length = static_cast<int32_t>(bytes.size());
    return true;
}

void Client::freeBlob(Blob* blob) {
    if (!blob || !blob->Data) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(blobsLock_);
        // Erasing decides who frees: if two copies of a Blob are passed in, the first call removes
        // the address and the second returns without a second free, leaving its Blob unchanged.
        // The lock covers the set alone.
        if (blobs_.erase(blob->Data) == 0) {
            return; // not ours
        }
    }
    std::free(blob->Data);
    blob->Data = nullptr;
    blob->Length = 0;
}

} // namespace halvit

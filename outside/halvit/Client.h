// The LDAP client behind HalvitInterface: one session over libldap, the searches for a
// certificate and for a CA's CRLs, and the Blobs it hands out.
#pragma once

#include "outside/halvit/Directory.h"
#include "outside/halvit/Halvit.h"

#include <ldap.h>

#include <map>
#include <mutex>
#include <unordered_set>

namespace halvit {

// Result codes of the interface (Halvit.h).
enum Code : int32_t {
    kConnected = 0,
    kServerOff = 1,
    kWrongCredentials = 2,
    kAuthenticationNeeded = 3,
    kNoCertificate = 4,
    kNoCrl = 5,
    kNoCaEntry = 7,
    kNotInitialized = 8,
    kNotConnected = 9,
    kSearchError = 10,
    kFound = 0,
};

// Bounds of every search and answer.
struct Limits {
    int connectSeconds = 15;
    int searchSeconds = 30;
    int exactEntries = 16;    // entries an exact-match search may give
    int scanEntries = 500;    // entries the fallback scan may give
    size_t maxValue = 16 * 1024 * 1024;
    size_t maxIncoming = 32 * 1024 * 1024;
};

class Client {
public:
    ~Client() { disconnect(); }
    void initialize(PkiEngine* engine) { engine_ = engine; }
    void setLimits(const Limits& limits) { limits_ = limits; }
    int32_t connect(const char* server, int32_t port, const char* user, const char* password);
    void disconnect();
    int32_t findCertificate(const char* serialHex, const char* issuer, Blob* out);
    int32_t getCrl(const char* issuer, bool delta, Blob* out);
    void freeBlob(Blob* blob);

private:
    // The values of the attributes of the entries a search gives; false on a search error
    // (a size or time limit reached is no error: what came is used).
    using Entry = std::map<std::string, std::vector<Bytes>>; // by lower-case base name
    bool search(const std::string& base, const std::string& filter,
                const std::vector<const char*>& attributes, int sizeLimit,
                std::vector<Entry>& entries);
    std::vector<std::string> namingContexts();
    bool handOut(const Bytes& bytes, Blob* out);

    PkiEngine* engine_ = nullptr;
    LDAP* ld_ = nullptr;
    Limits limits_;
    std::mutex blobsLock_;
    std::unordered_set<uint8_t*> blobs_;
};

} // namespace halvit

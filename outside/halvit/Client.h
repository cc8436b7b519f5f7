// The LDAP client behind HalvitInterface: one session over libldap, the searches for a
// certificate and for a CA's CRLs, and the Blobs it hands out.
#pragma once

#include "outside/halvit/Directory.h"
#include "outside/halvit/Halvit.h"

#include <ldap.h>

#include <chrono>
#include <cstdint>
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

// Bounds of every search and answer. The entry and byte bounds are kept on our side, whatever
// the server makes of the size limit it is asked for.
struct Limits {
    int connectSeconds = 15;
    // One look-up (FindCertificate, GetFullCrl, GetDeltaCrl) as a whole, every naming
    // context and search in it; also the bound of the bind.
    std::chrono::milliseconds lookupTime{30000};
    int exactEntries = 16;    // entries an exact-match search may give
    int scanEntries = 500;    // entries the fallback scan may give
    size_t maxValue = 16 * 1024 * 1024;
    size_t maxIncoming = 32 * 1024 * 1024;    // one message of the server
    size_t maxLookupBytes = 64 * 1024 * 1024; // the entries one look-up reads, together
};

// What the last look-up read: the entries and their bytes (attribute names and values).
struct ReadCounters {
    uint64_t entries = 0;
    uint64_t bytes = 0;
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
    const ReadCounters& lastLookup() const { return counters_; }

private:
    using Clock = std::chrono::steady_clock;
    enum class Searched {
        whole,   // the server ended the search
        bounded, // a bound of ours or the server's ended it: what came is used
        failed,  // a search error
        late,    // the look-up's time is over
    };
    // The values of the attributes of the entries a search gives, read one entry at a time
    // up to sizeLimit entries and the look-up's bytes, until the look-up's deadline.
    using Entry = std::map<std::string, std::vector<Bytes>>; // by lower-case base name
    Searched search(const std::string& base, int scope, const std::string& filter,
                    const std::vector<const char*>& attributes, int sizeLimit,
                    std::vector<Entry>& entries);
    // The directory's naming contexts (at most 8; the empty base when it names none); false
    // when the look-up's time ran out.
    bool namingContexts(std::vector<std::string>& out);
    void startLookup();
    // The time the look-up has left; zero when it is over.
    std::chrono::milliseconds timeLeft() const;
    bool handOut(const Bytes& bytes, Blob* out);

    PkiEngine* engine_ = nullptr;
    LDAP* ld_ = nullptr;
    Limits limits_;
    Clock::time_point deadline_{};
    ReadCounters counters_;
    std::mutex blobsLock_;
    std::unordered_set<uint8_t*> blobs_;
};

} // namespace halvit

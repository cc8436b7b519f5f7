// The work parameters that the library reads from the registry key written by the
// dialogs' work-parameters dialog: which values, in which order, what makes a read fail,
// and the defaults. Every failure is code 4; the first failing section ends the read and
// leaves it and the sections after it cleared (all features off, empty folder).
#pragma once

#include "platform/RegistryStore.h"

#include <cstdint>
#include <string>

namespace veldan {

// Buffer sizes of the values, NUL included; a longer text fails its section.
inline constexpr size_t kServerNameSize = 256;
inline constexpr size_t kPortSize = 6;
inline constexpr size_t kUserSize = 256;
inline constexpr size_t kPasswordSize = 64;
inline constexpr size_t kFolderSize = 260;
inline constexpr size_t kPeriodSize = 10; // at most 9 characters

inline constexpr const char* kDefaultRegistryPath = "SOFTWARE\\Telvorn\\Sarvent\\Fendrel";

struct RegistryLocation {
    platform::registry::Root root = platform::registry::Root::CurrentUser;
    std::string path = kDefaultRegistryPath; // at most 259 characters
};

// Texts are UTF-8; their Windows-1251 length is what the sizes above limit.
struct ProxyParameters {
    bool use = false;
    bool anonymous = false;
    std::string server, port, user, password;
    bool savePassword = false;
};

struct StorageParameters {
    std::string folder;
    bool checkCrls = false;
    bool autoRefresh = false;
    bool useOnlyOwnCaCrls = false;
    bool checkFullAndDelta = false;
    bool autoDownloadCrls = false;
    bool saveCertificatesFromOcspLdap = false;
    int64_t checkedStateExpiration = 0; // seconds
};

struct OcspParameters {
    bool process = false;
    bool beforeFileStorage = false;
    std::string server, port;
};

struct TspParameters {
    bool getTimeStamp = false;
    std::string server, port;
};

struct LdapParameters {
    bool use = false;
    std::string server, port;
    bool anonymous = false;
    std::string user, password;
    bool lookupCertificates = false;
};

struct WorkParameters {
    ProxyParameters proxy;
    StorageParameters storage;
    OcspParameters ocsp;
    TspParameters tsp;
    LdapParameters ldap;
    bool offline = false;

    // Wipes the passwords before the values go.
    void clear();
};

class WorkParametersReader {
public:
    RegistryLocation location;

    // Reads every section in order: 0, or 4 with the read flag left clear.
    int32_t readAll();
    // 0 when already read; else readAll().
    int32_t readIfNeeded() { return read_ ? 0 : readAll(); }
    // Clears the read flag and reads again (after the work-parameters dialog).
    int32_t forceReread();
    bool isRead() const { return read_; }
    const WorkParameters& parameters() const { return params_; }
    // Forgets the values and the read flag (the next start reads again).
    void reset();

private:
    WorkParameters params_;
    bool read_ = false;
};

} // namespace veldan

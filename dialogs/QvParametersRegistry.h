// The work parameters in the registry, as the dialogs library reads and writes them: seven
// sections and two server subkeys below one key (root\path). Every operation opens its key
// and is done before it returns; it reports by its result only and shows nothing.
//
// Deliberate rules of ours beyond the layout:
// - a section (with its server subkey) is written in one transaction: a failed write leaves
//   it as it was, never half written;
// - the two passwords are stored protected for the current user (binary); a plain text
//   from an older store is still read and becomes protected at the next write;
// - a password longer than 63 characters is refused (lastError() says why), never cut.
#pragma once

#include "platform/RegistryStore.h"

#include <cstdint>
#include <functional>
#include <string>

// Texts are UTF-8; the store keeps them so, the C boundary converts to Windows-1251.
struct Qv_FILE_STORAGE_PARAMETERS {
    std::string Certificates;
    bool CheckCRLsFlag = false;
    bool AutoRefreshFlag = false;
    bool UseOnlyOwnCACRLsFlag = false;
    bool CheckFullAndDeltaValidCRLsFlag = false;
    bool AutoDownloadCRLsFlag = false;
    bool SaveCFromOCSPLDAPFlag = false;
    std::string CheckedStateExpirationPeriod;
};

struct Qv_PROXY_SERVER_PARAMETERS {
    bool ProxyUsingFlag = false;
    std::string ProxyNameOrIPAddress;
    std::string ProxyPort;
    bool ProxyAnonymousAccessFlag = false;
    std::string ProxyUserLogin;
    bool ProxySavePasswordFlag = false;
    std::string ProxyPassword;
};

struct Qv_HTTP_SERVER_PARAMETERS {
    std::string HTTPServerNameOrIPAddress;
    std::string HTTPServerPort;
};

struct Qv_TSP_SERVER_PARAMETERS {
    bool GetTSFlag = false;
    Qv_HTTP_SERVER_PARAMETERS server;
    Qv_PROXY_SERVER_PARAMETERS proxy;
};

struct Qv_OCSP_SERVER_PARAMETERS {
    bool ProcessOCSPFlag = false;
    bool ProcessOCSPBeforeFSFlag = false;
    Qv_HTTP_SERVER_PARAMETERS server;
    Qv_PROXY_SERVER_PARAMETERS proxy;
};

struct Qv_LDAP_SERVER_PARAMETERS {
    bool UseLDAPServerFlag = false;
    std::string LDAPServerName;
    std::string LDAPServerTCPPort;
    bool LDAPServerAnonimousAccessFlag = false;
    std::string LDAPServerUser;
    std::string LDAPServerPassword;
    bool LookupCertificateInLDAPFlag = false;
};

struct Qv_KEY_MEDIA_PARAMETERS {
    std::string KMType;
    std::string KMName;
    bool UseKMPasswordAsKeysPasswordFlag = false;
};

struct Qv_MODE_PARAMETERS {
    bool OfflineModeFlag = false;
};

class QvParametersRegistry {
public:
    enum Section : int {
        FileStorage = 1,
        ProxyServer = 2,
        TspServer = 3,
        OcspServer = 4,
        LdapServer = 5,
        KeyMedia = 6,
        Mode = 7,
    };
    // The longest password, in characters, that may be stored.
    static constexpr size_t kMaxPasswordLength = 63;

    // path gets a trailing backslash when it lacks one; an empty one is the default path.
    QvParametersRegistry(platform::registry::Root root, const std::string& path);
    const std::string& Path() const { return path_; }
    platform::registry::Root Root() const { return root_; }

    bool WriteSection(const Qv_FILE_STORAGE_PARAMETERS& record);
    bool WriteSection(const Qv_PROXY_SERVER_PARAMETERS& record);
    bool WriteSection(const Qv_TSP_SERVER_PARAMETERS& record);
    bool WriteSection(const Qv_OCSP_SERVER_PARAMETERS& record);
    bool WriteSection(const Qv_LDAP_SERVER_PARAMETERS& record);
    bool WriteSection(const Qv_KEY_MEDIA_PARAMETERS& record);
    bool WriteSection(const Qv_MODE_PARAMETERS& record);

    bool ReadSection(Qv_FILE_STORAGE_PARAMETERS* record);
    bool ReadSection(Qv_PROXY_SERVER_PARAMETERS* record);
    bool ReadSection(Qv_TSP_SERVER_PARAMETERS* record);
    bool ReadSection(Qv_OCSP_SERVER_PARAMETERS* record);
    bool ReadSection(Qv_LDAP_SERVER_PARAMETERS* record);
    bool ReadSection(Qv_KEY_MEDIA_PARAMETERS* record);
    bool ReadSection(Qv_MODE_PARAMETERS* record);
    // The presence test: reads section 1..7 into scratch space, only the outcome counts.
    bool ReadSection(int section);

    bool WriteHttpRequestor(int n, const Qv_HTTP_SERVER_PARAMETERS& server,
                            const Qv_PROXY_SERVER_PARAMETERS& proxy);
    bool ReadHttpRequestor(int n, Qv_HTTP_SERVER_PARAMETERS* server,
                           Qv_PROXY_SERVER_PARAMETERS* proxy);

    // Sections 1, 3, 4 and 5 can be read (in this order, stopping at the first failure).
    bool ParametersPresent();

    // Why the last write was refused (UTF-8, for the caller's message), or empty.
    const std::string& lastError() const { return lastError_; }

private:
    std::string keyOf(const char* section) const;
    bool write(const char* section, const std::function<bool(platform::registry::Hive&)>& fill);

    platform::registry::Root root_;
    std::string path_;
    std::string lastError_;
};

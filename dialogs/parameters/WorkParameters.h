// What the work-parameters dialog shows and writes, without widgets: the five pages as
// plain values, their defaults, loading them from the registry, the system proxy, and the
// apply step that checks and writes the pages one section at a time.
//
// Rules of ours beyond the plain steps:
//  - ports and the period count only as whole decimal numbers inside their bounds (no
//    blanks, signs or trailing text);
//  - the system proxy is read from https_proxy / http_proxy (also upper case) as a URL:
//    host and port only, never the credentials it may carry; no explicit port, no proxy;
//  - the apply reports how many sections it wrote, so the dialog knows whether anything
//    changed in the registry whatever way it ends.
#pragma once

#include "dialogs/QvParametersRegistry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qvdlg::parameters {

struct StoragePage {
    QString folder;
    QString period;
    bool autoRefresh = true;
    bool saveFromNetwork = true;
    bool checkCrls = false;
    bool ownCaOnly = false;
    bool fullAndDelta = false;
    bool autoDownload = false;
};

struct ProxyPage {
    bool use = false;
    QString host;
    QString port;
    bool authenticate = false;
    QString user;
    bool savePassword = false;
    QString password;
};

// The time-stamp and the OCSP page (beforeStorage only on the OCSP page).
struct ServerPage {
    bool use = false;
    bool beforeStorage = false;
    QString host;
    QString port;
};

struct LdapPage {
    bool use = false;
    QString host;
    QString port;
    bool lookup = false;
    bool anonymous = true;
    QString user;
    QString password;
};

struct Pages {
    StoragePage storage;
    ProxyPage proxy;
    ServerPage tsp;
    ServerPage ocsp;
    LdapPage ldap;
    // The two passwords leave no copy behind.
    ~Pages();
};

// Positions of the pages (the dialog's page numbers).
enum Page : int { kStoragePage = 1, kProxyPage, kTspPage, kOcspPage, kLdapPage };

inline constexpr uint32_t kPeriodMax = 86400;
inline const QString kDefaultPeriod = QStringLiteral("3600");
inline const QString kDefaultProxyPort = QStringLiteral("3128");
inline const QString kDefaultHttpPort = QStringLiteral("80");
inline const QString kDefaultLdapPort = QStringLiteral("389");

// Every service off, the folder empty, refresh and keeping certificates on, period 3600.
void setDefaults(Pages& pages);

// Sections 1, 3, 2, 4 and 5 into the pages. A section that cannot be read adds its warning
// (section 2 has none: the time-stamp server's proxy values are taken instead); false when
// any warning was added.
bool loadPages(QvParametersRegistry& registry, Pages& pages, QStringList& warnings);

// A whole decimal number of low..high, nothing else.
std::optional<uint32_t> parseDecimal(const QString& text, uint32_t low, uint32_t high);

struct ProxyAddress {
    QString host;
    QString port;
};
// The host and port of a proxy URL ("http://host:port/", "host:port"); nullopt without a
// host or an explicit port.
std::optional<ProxyAddress> proxyFromUrl(const QString& text);
// The system proxy from the environment, or nullopt when none is set.
std::optional<ProxyAddress> systemProxy();

// The fields a failed check points at.
enum class Field {
    None,
    Folder,
    Period,
    ProxyHost,
    ProxyPort,
    ProxyUser,
    TspHost,
    TspPort,
    OcspHost,
    OcspPort,
    LdapHost,
    LdapPort,
    LdapUser,
    LdapPassword,
};

// How the apply asks and tells the operator.
class ApplyPrompts {
public:
    virtual ~ApplyPrompts() = default;
    virtual void warn(const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(const QString& text) = 0;
};

struct ApplyOutcome {
    bool ok = false;
    int page = 0;              // of the first failure
    Field field = Field::None; // of the first failure
    int sectionsWritten = 0;   // also those written before a failure
};

// Checks and writes the pages in order; stops at the first failure (the sections written
// before it stay written). Page 1 may create the folder when the operator agrees.
ApplyOutcome applyPages(const Pages& pages, QvParametersRegistry& registry,
                        ApplyPrompts& prompts);

// The folder as written: without a trailing separator (the root stays "/").
QString withoutTrailingSeparator(const QString& folder);

} // namespace qvdlg::parameters

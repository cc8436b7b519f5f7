// Reading the seven sections of the work parameters by the rules of the layout: required
// values are tested for presence before any is read, a value of another type fails the
// section, optional values and group G get their defaults. The record is filled only from
// a section that was read in full (sections 6 and 7 also reset it on failure).
#include "dialogs/QvParametersRegistry.h"

#include "dialogs/QvRegistryValues.h"
#include "platform/RegistryPassword.h"

namespace reg = platform::registry;
using qvreg::Reader;

namespace {

// Works on a copy of the caller's record, so fields that read leaves alone keep the caller's
// values and a failed read changes nothing. A null record makes the call a pure check: the section
// is read into a default record and the result dropped.
template <typename Record, typename Read>
bool readInto(Record* record, Read&& read) {
    Record r = record ? *record : Record{};
    if (!read(r)) {
        return false;
    }
    if (record) {
        *record = std::move(r);
    }
    return true;
}

} // namespace

bool QvParametersRegistry::ReadSection(Qv_FILE_STORAGE_PARAMETERS* record) {
    auto hive = reg::loadHive(root_);
    // Without a hive the Reader gets a null key, the same as when the section's key is not found.
    Reader k(hive ? hive->find(keyOf("CertificateCRLFolders")) : nullptr);
    return readInto(record, [&](Qv_FILE_STORAGE_PARAMETERS& r) {
        if (!k.hasAll({"Certificates", "CheckCRLsFlag", "AutoRefreshFlag"}) ||
            !k.text("Certificates", r.Certificates) || !k.flag("CheckCRLsFlag", r.CheckCRLsFlag) ||
            !k.flag("AutoRefreshFlag", r.AutoRefreshFlag)) {
            return false;
        }
        // Group G: read when all four are there; with any one missing, all four defaults.
        if (k.hasAll({"UseOnlyOwnCACRLsFlag", "CheckFullAndDeltaValidCRLsFlag",
                      "SaveCFromOCSPLDAPFlag", "CheckedStateExpirationPeriod"})) {
            // Defaults replace missing values, not bad ones: if all four are there and one has the
            // wrong type, the whole section fails.
            if (!k.flag("UseOnlyOwnCACRLsFlag", r.UseOnlyOwnCACRLsFlag) ||
                !k.flag("CheckFullAndDeltaValidCRLsFlag", r.CheckFullAndDeltaValidCRLsFlag) ||
                !k.flag("SaveCFromOCSPLDAPFlag", r.SaveCFromOCSPLDAPFlag) ||
                !k.text("CheckedStateExpirationPeriod", r.CheckedStateExpirationPeriod)) {
                return false;
            }
        } else {
            r.UseOnlyOwnCACRLsFlag = false;
            r.CheckFullAndDeltaValidCRLsFlag = false;
            r.SaveCFromOCSPLDAPFlag = true;
            r.CheckedStateExpirationPeriod = "3600";
        }
        // The default follows the flag read above: with CheckCRLsFlag set and no
        // AutoDownloadCRLsFlag stored, downloading is on. A stored value overrides it, and one
        // that cannot be read as a flag fails the section.
        r.AutoDownloadCRLsFlag = r.CheckCRLsFlag;
        return !k.has("AutoDownloadCRLsFlag") ||
               k.flag("AutoDownloadCRLsFlag", r.AutoDownloadCRLsFlag);
    });
}

bool QvParametersRegistry::ReadSection(Qv_PROXY_SERVER_PARAMETERS* record) {
    auto hive = reg::loadHive(root_);
    Reader k(hive ? hive->find(keyOf("ProxyServer")) : nullptr);
    // Read into a fresh local and not through readInto, so the password has one known place to be
    // wiped from.
    Qv_PROXY_SERVER_PARAMETERS p;
    bool ok = qvreg::readProxy(k, p);
    if (ok && record) {
        *record = std::move(p);
    }
    // After a failed read, or with a null record, p still holds whatever password was decoded, so
    // the wipe runs on both outcomes.
    reg::wipeSecret(p.ProxyPassword);
    return ok;
}

bool QvParametersRegistry::ReadSection(Qv_TSP_SERVER_PARAMETERS* record) {
    auto hive = reg::loadHive(root_);
    Reader k(hive ? hive->find(keyOf("TSPServer")) : nullptr);
    return readInto(record, [&](Qv_TSP_SERVER_PARAMETERS& r) {
        // The hive is dereferenced further down without a test of its own; a missing hive has to
        // be stopped here, by hasAll failing on the null key.
        if (!k.hasAll({"GetTSFlag"}) || !k.flag("GetTSFlag", r.GetTSFlag)) {
            return false;
        }
        // Clear: the server and proxy parts keep what the caller's record held.
        // The subkey comes from the same snapshot as the section.
        return !r.GetTSFlag ||
               qvreg::readRequestor(Reader(hive->find(keyOf("HTTPRequestor1"))), &r.server,
                                    &r.proxy);
    });
}

bool QvParametersRegistry::ReadSection(Qv_OCSP_SERVER_PARAMETERS* record) {
    auto hive = reg::loadHive(root_);
    Reader k(hive ? hive->find(keyOf("OCSPServer")) : nullptr);
    return readInto(record, [&](Qv_OCSP_SERVER_PARAMETERS& r) {
        // Both flags must be present before anything is read, though the second is read last. A
        // section lacking it therefore fails without touching the server subkey.
        if (!k.hasAll({"ProcessOCSPFlag", "ProcessOCSPBeforeFSFlag"}) ||
            !k.flag("ProcessOCSPFlag", r.ProcessOCSPFlag)) {
            return false;
        }
        // The server and proxy are read just when OCSP is in use; otherwise a missing or damaged
        // HTTPRequestor2 does not matter and those parts keep the caller's values.
        if (r.ProcessOCSPFlag &&
            !qvreg::readRequestor(Reader(hive->find(keyOf("HTTPRequestor2"))), &r.server,
                                  &r.proxy)) {
            return false;
        }
        return k.flag("ProcessOCSPBeforeFSFlag", r.ProcessOCSPBeforeFSFlag);
    });
}

bool QvParametersRegistry::ReadSection(Qv_LDAP_SERVER_PARAMETERS* record) {
    auto hive = reg::loadHive(root_);
    Reader k(hive ? hive->find(keyOf("LDAPServer")) : nullptr);
    Qv_LDAP_SERVER_PARAMETERS r;
    // The && chain stops at the first bad value. The password may have been decoded by then, as
    // one more flag follows it, which is why r is wiped below even on failure.
    bool ok = k.hasAll({"UseLDAPServerFlag", "LDAPServerName", "LDAPServerTCPPort",
                        "LDAPServerAnonimousAccessFlag", "LDAPServerUser", "LDAPServerPassword",
                        "LookupCertificateInLDAPFlag"}) &&
              k.flag("UseLDAPServerFlag", r.UseLDAPServerFlag) &&
              k.text("LDAPServerName", r.LDAPServerName) &&
              k.text("LDAPServerTCPPort", r.LDAPServerTCPPort) &&
              k.flag("LDAPServerAnonimousAccessFlag", r.LDAPServerAnonimousAccessFlag) &&
              k.text("LDAPServerUser", r.LDAPServerUser) &&
              k.password("LDAPServerPassword", r.LDAPServerPassword) &&
              k.flag("LookupCertificateInLDAPFlag", r.LookupCertificateInLDAPFlag);
    if (ok && record) {
        *record = std::move(r);
    }
    reg::wipeSecret(r.LDAPServerPassword);
    return ok;
}

bool QvParametersRegistry::ReadSection(Qv_KEY_MEDIA_PARAMETERS* record) {
    auto hive = reg::loadHive(root_);
    Reader k(hive ? hive->find(keyOf("KeyMedia")) : nullptr);
    Qv_KEY_MEDIA_PARAMETERS r;
    bool ok = k.hasAll({"KMType", "KMName", "UseKMPasswordAsKeysPasswordFlag"}) &&
              k.text("KMType", r.KMType) && k.text("KMName", r.KMName) &&
              k.flag("UseKMPasswordAsKeysPasswordFlag", r.UseKMPasswordAsKeysPasswordFlag);
    // Unlike the sections above, a failure resets the caller's record to defaults, so old key
    // media settings do not survive it.
    if (record) {
        *record = ok ? std::move(r) : Qv_KEY_MEDIA_PARAMETERS{};
    }
    return ok;
}

bool QvParametersRegistry::ReadSection(Qv_MODE_PARAMETERS* record) {
    auto hive = reg::loadHive(root_);
    Reader k(hive ? hive->find(keyOf("Mode")) : nullptr);
    Qv_MODE_PARAMETERS r;
    // With a single value there is no separate presence test: the read of the flag decides alone.
    bool ok = k.flag("OfflineModeFlag", r.OfflineModeFlag);
    if (record) {
        *record = ok ? r : Qv_MODE_PARAMETERS{};
    }
    return ok;
}

// The typed null pointers select the overload and ask for a check without a result. True means the
// section is complete and readable; an unknown number gives false.
bool QvParametersRegistry::ReadSection(int section) {
    switch (section) {
    case FileStorage: return ReadSection(static_cast<Qv_FILE_STORAGE_PARAMETERS*>(nullptr));
    case ProxyServer: return ReadSection(static_cast<Qv_PROXY_SERVER_PARAMETERS*>(nullptr));
    case TspServer: return ReadSection(static_cast<Qv_TSP_SERVER_PARAMETERS*>(nullptr));
    case OcspServer: return ReadSection(static_cast<Qv_OCSP_SERVER_PARAMETERS*>(nullptr));
    case LdapServer: return ReadSection(static_cast<Qv_LDAP_SERVER_PARAMETERS*>(nullptr));
    case KeyMedia: return ReadSection(static_cast<Qv_KEY_MEDIA_PARAMETERS*>(nullptr));
    case Mode: return ReadSection(static_cast<Qv_MODE_PARAMETERS*>(nullptr));
    default: return false;
    }
}

// Proxy, key media and mode are not required here. The checks stop at the first failing section,
// and each one loads the hive for itself.
bool QvParametersRegistry::ParametersPresent() {
    return ReadSection(FileStorage) && ReadSection(TspServer) && ReadSection(OcspServer) &&
           ReadSection(LdapServer);
}

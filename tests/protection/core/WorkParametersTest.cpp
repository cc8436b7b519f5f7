// The library's reader of the work parameters over the layout that the dialogs write: one
// table of cases, each a change to a complete set of parameters and the expected outcome.
#include "protection/core/WorkParameters.h"

#include "tests/dialogs/FullParameters.h"
#include "tests/platform/TestConfigDir.h"
#include "platform/DataProtection.h"

#include <functional>

using namespace veldan;
namespace reg = platform::registry;

namespace {

const std::string kPath = kDefaultRegistryPath;

std::string section(const char* name) {
    return kPath + "\\" + name;
}

// Writes straight to the current user's hive, past the dialogs' writer, so a case can store a
// wrong type or an overlong text. A failed ASSERT_TRUE leaves only this helper; the case still
// goes on to its read and its checks.
void set(const char* sect, const char* name, reg::Value value) {
    ASSERT_TRUE(reg::writeValue(reg::Root::CurrentUser, section(sect), name, std::move(value)));
}

// Takes out one value and leaves its section in place. The section must exist, because the result
// of find() is used without a check; the cases that call this all start from the complete set.
void drop(const char* sect, const char* name) {
    ASSERT_TRUE(reg::updateHive(reg::Root::CurrentUser, [&](reg::Hive& hive) {
        return hive.find(section(sect))->remove(name);
    }));
}

void dropKey(const char* sect) {
    ASSERT_TRUE(reg::deleteKey(reg::Root::CurrentUser, section(sect)));
}

// One row runs in this order: an empty store, the complete set if writeFull, change, the read,
// then check. change must hold something callable, hence the empty lambdas, while check may be
// nullptr when the result code says enough.
struct Case {
    const char* name;
    bool writeFull;                       // start from the complete set
    std::function<void()> change;         // then change it
    int32_t expected;                     // 0 or 4
    std::function<void(const WorkParameters&)> check;
};

const Case kCases[] = {
    {"complete set", true, [] {}, 0,
     [](const WorkParameters& p) {
         EXPECT_TRUE(p.proxy.use);
         EXPECT_EQ(p.proxy.server, "proxy.local");
         EXPECT_EQ(p.proxy.password, kProxyPassword);
         EXPECT_EQ(p.storage.folder, "/home/user/Сертифікати");
         // The complete set stores this flag as off. That gives the later case without the value
         // its meaning: the true it expects can only be the reader's default.
         EXPECT_FALSE(p.storage.autoDownloadCrls);
         // The period is kept as text and turned into a number. Further down, "abc" reads as 0,
         // "-5" fails, and "1234567890" fails for its length: as a number it would still fit 32
         // bits, whose signed limit is 2147483647.
         EXPECT_EQ(p.storage.checkedStateExpiration, 600);
         EXPECT_EQ(p.ocsp.server, "ocsp.local");
         EXPECT_EQ(p.ocsp.port, "8080");
         EXPECT_EQ(p.tsp.server, "tsp.local");
         EXPECT_EQ(p.ldap.password, kLdapPassword);
         EXPECT_FALSE(p.offline);
     }},
    {"missing key", false, [] {}, 4,
     [](const WorkParameters& p) {
         EXPECT_TRUE(reg::keyExists(reg::Root::CurrentUser, kPath)); // created empty
         EXPECT_FALSE(p.proxy.use);
     }},
    {"proxy not used, its values missing", true,
     [] {
         set("ProxyServer", "ProxyUsingFlag", reg::Value::dword(0));
         for (const char* v : {"ProxyNameOrIPAddress", "ProxyPort", "ProxyUserLogin",
                               "ProxyPassword", "ProxySavePasswordFlag"}) {
             drop("ProxyServer", v);
         }
     },
     0, [](const WorkParameters& p) { EXPECT_FALSE(p.proxy.use); }},
    {"anonymous proxy without user and password", true,
     [] {
         set("ProxyServer", "ProxyAnonymousAccessFlag", reg::Value::dword(1));
         drop("ProxyServer", "ProxyUserLogin");
         drop("ProxyServer", "ProxyPassword");
     },
     0, [](const WorkParameters& p) { EXPECT_TRUE(p.proxy.anonymous); }},
    {"CRLs checked, no auto-download value: on", true,
     [] { drop("CertificateCRLFolders", "AutoDownloadCRLsFlag"); }, 0,
     [](const WorkParameters& p) { EXPECT_TRUE(p.storage.autoDownloadCrls); }},
    {"auto-download flag stored as text", true,
     [] { set("CertificateCRLFolders", "AutoDownloadCRLsFlag", reg::Value::string("0")); }, 4,
     nullptr},
    {"negative checked-state period", true,
     [] { set("CertificateCRLFolders", "CheckedStateExpirationPeriod", reg::Value::string("-5")); },
     4, nullptr},
    {"period without digits reads as 0", true,
     [] { set("CertificateCRLFolders", "CheckedStateExpirationPeriod", reg::Value::string("abc")); },
     0, [](const WorkParameters& p) { EXPECT_EQ(p.storage.checkedStateExpiration, 0); }},
    {"period of 10 characters", true,
     [] {
         set("CertificateCRLFolders", "CheckedStateExpirationPeriod",
             reg::Value::string("1234567890"));
     },
     4, nullptr},
    {"proxy name of 255 characters fits", true,
     [] { set("ProxyServer", "ProxyNameOrIPAddress", reg::Value::string(std::string(255, 'p'))); },
     0, nullptr},
    {"proxy name of 256 characters", true,
     [] { set("ProxyServer", "ProxyNameOrIPAddress", reg::Value::string(std::string(256, 'p'))); },
     4, [](const WorkParameters& p) { EXPECT_TRUE(p.storage.folder.empty()); }},
    {"folder of 259 Cyrillic characters fits (counted in Windows-1251)", true,
     [] {
         std::string folder;
         // The letter takes two bytes in UTF-8, so the text is 518 bytes long there but 259 in
         // Windows-1251. A limit of 259 counted over the UTF-8 bytes would refuse it.
         for (int i = 0; i < 259; ++i) {
             folder += "ж";
         }
         set("CertificateCRLFolders", "Certificates", reg::Value::string(folder));
     },
     0, nullptr},
    {"plain LDAP password of an older store", true,
     [] { set("LDAPServer", "LDAPServerPassword", reg::Value::string("plain-ldap")); }, 0,
     [](const WorkParameters& p) { EXPECT_EQ(p.ldap.password, "plain-ldap"); }},
    {"LDAP password that does not open", true,
     [] {
         auto sealed = platform::protectForUser({'x', 'y'});
         // One flipped bit keeps the length and breaks the seal. A binary value has to open,
         // otherwise the read fails with 4; a text value, as in the case before, is taken as the
         // password itself.
         sealed.back() ^= 1;
         set("LDAPServer", "LDAPServerPassword", reg::Value::binary(sealed));
     },
     4, nullptr},
    {"proxy password of 64 characters", true,
     [] { set("ProxyServer", "ProxyPassword", reg::Value::string(std::string(64, 's'))); }, 4,
     [](const WorkParameters& p) { EXPECT_TRUE(p.proxy.password.empty()); }},
    {"flag stored as text fails and clears later sections", true,
     [] { set("CertificateCRLFolders", "CheckCRLsFlag", reg::Value::string("1")); }, 4,
     [](const WorkParameters& p) {
         // The OCSP and LDAP sections are intact in the store, yet their fields come back cleared,
         // and so does the folder from the failing section itself.
         EXPECT_FALSE(p.ocsp.process);
         EXPECT_FALSE(p.ldap.use);
         EXPECT_TRUE(p.storage.folder.empty());
     }},
    {"OCSP used without its server subkey", true, [] { dropKey("HTTPRequestor2"); }, 4, nullptr},
    {"OCSP off, server subkey missing", true,
     [] {
         set("OCSPServer", "ProcessOCSPFlag", reg::Value::dword(0));
         // The row before removes the same subkey with OCSP on and expects 4; here the flag of 0
         // makes the subkey unnecessary.
         dropKey("HTTPRequestor2");
     },
     0, [](const WorkParameters& p) { EXPECT_FALSE(p.ocsp.process); }},
    {"time-stamp section missing", true, [] { dropKey("TSPServer"); }, 4, nullptr},
    {"LDAP used without its lookup flag", true,
     [] { drop("LDAPServer", "LookupCertificateInLDAPFlag"); }, 4, nullptr},
    {"mode section missing: online", true, [] { dropKey("Mode"); }, 0,
     [](const WorkParameters& p) { EXPECT_FALSE(p.offline); }},
    {"offline flag as text: online, no failure", true,
     [] { set("Mode", "OfflineModeFlag", reg::Value::string("1")); }, 0,
     [](const WorkParameters& p) { EXPECT_FALSE(p.offline); }},
    {"offline", true, [] { set("Mode", "OfflineModeFlag", reg::Value::dword(1)); }, 0,
     [](const WorkParameters& p) { EXPECT_TRUE(p.offline); }},
};

} // namespace

TEST(WorkParametersReader, EdgeCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, before the writer and the reader, so that both work in an empty
        // store and no row sees the changes of another.
        TestConfigDir config;
        if (c.writeFull) {
            // The dialogs' own class writes the set, so the reader is tried against the layout the
            // dialogs produce. This has to come before change, which edits and deletes what is
            // written here.
            QvParametersRegistry writer(reg::Root::CurrentUser, kPath);
            writeFullParameters(writer);
        }
        c.change();
        WorkParametersReader reader;
        EXPECT_EQ(reader.readAll(), c.expected);
        EXPECT_EQ(reader.isRead(), c.expected == 0);
        if (c.check) {
            c.check(reader.parameters());
        }
    }
}

// Follows the read flag through four reads: 4 on an empty store, 0 once the set is written, 0 with
// the old values after the store changed, and 0 with the new value after a forced read.
TEST(WorkParametersReader, ReadsAgainOnlyWhenForcedOrNotYetRead) {
    TestConfigDir config;
    WorkParametersReader reader;
    EXPECT_EQ(reader.readIfNeeded(), 4);
    QvParametersRegistry writer(reg::Root::CurrentUser, kPath);
    writeFullParameters(writer);
    EXPECT_EQ(reader.readIfNeeded(), 0); // the failed read left the flag clear
    set("Mode", "OfflineModeFlag", reg::Value::dword(1));
    EXPECT_EQ(reader.readIfNeeded(), 0);
    EXPECT_FALSE(reader.parameters().offline); // kept as read
    EXPECT_EQ(reader.forceReread(), 0);
    EXPECT_TRUE(reader.parameters().offline);
}

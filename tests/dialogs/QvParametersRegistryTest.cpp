// The work-parameters registry of the dialogs: the reading rules as one table of cases,
// the protected passwords (never in the store file in any readable form), the password
// limit, whole-section writes and the presence test.
#include "dialogs/QvParametersRegistry.h"

#include "tests/platform/TestConfigDir.h"
#include "FullParameters.h"
#include "platform/Cp1251.h"
#include "platform/DataProtection.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <functional>

namespace reg = platform::registry;

namespace {

// Checks the registry class from two sides: values are written through it and inspected in the
// hive, or changed in the hive and read back through it. Tests that touch the store create a
// TestConfigDir before the registry object. The table kCases holds one damaged value or key per
// reading rule, and ReadingRules plays each row on a newly written full set; the later tests cover
// paths, passwords, value order and failed writes. kKey has to equal the path the class uses by
// default, and its closing backslash lets a subkey name be appended directly.
const std::string kKey = "Software\\Telvorn\\Sarvent\\Fendrel\\";

// Goes round the registry class, so neither password protection nor the class's choice of value
// type applies. This is how a case gets a plain password or a flag stored as text.
void set(const char* sect, const char* name, reg::Value value) {
    ASSERT_TRUE(reg::writeValue(reg::Root::CurrentUser, kKey + sect, name, std::move(value)));
}

// The result of find is used without a null test, so the subkey must already exist; call this only
// after the section has been written.
void drop(const char* sect, const char* name) {
    ASSERT_TRUE(reg::updateHive(reg::Root::CurrentUser, [&](reg::Hive& hive) {
        return hive.find(kKey + sect)->remove(name);
    }));
}

// A hive file that cannot be read gives an empty text, in which no password would be found either.
// A test that looks for the absence of something must first make sure the text is not empty.
std::string hiveText() {
    return platform::readTextFile(reg::hiveFile(reg::Root::CurrentUser)).value_or("");
}

// Compares bytes, so the needle has to be in the encoding being looked for. An empty needle counts
// as found.
bool contains(const std::string& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The read function folds its whole check into one bool that is compared with expected. In rows
// that expect false, the extra conditions are joined with || so that a wrongly filled record turns
// the result true and fails the row.
struct Case {
    const char* name;
    std::function<void()> change; // applied to the complete set
    std::function<bool(QvParametersRegistry&)> read;
    bool expected;
};

const Case kCases[] = {
    {"section 1 without the auto-download flag takes the CRL flag",
     [] {
         set("CertificateCRLFolders", "CheckCRLsFlag", reg::Value::dword(1));
         // The full set stores this flag as false, so the true expected below cannot be a leftover
         // of the stored value.
         drop("CertificateCRLFolders", "AutoDownloadCRLsFlag");
     },
     [](QvParametersRegistry& r) {
         Qv_FILE_STORAGE_PARAMETERS p;
         return r.ReadSection(&p) && p.AutoDownloadCRLsFlag;
     },
     true},
    {"section 1 with three of group G reads all four defaults",
     [] { drop("CertificateCRLFolders", "SaveCFromOCSPLDAPFlag"); },
     [](QvParametersRegistry& r) {
         // Only one value of the four is gone. The other three are still stored as true, true and
         // 600, yet must read as false, false and 3600: the group is taken whole or not at all.
         Qv_FILE_STORAGE_PARAMETERS p;
         return r.ReadSection(&p) && !p.UseOnlyOwnCACRLsFlag && !p.CheckFullAndDeltaValidCRLsFlag &&
                p.SaveCFromOCSPLDAPFlag && p.CheckedStateExpirationPeriod == "3600";
     },
     true},
    {"section 1 with all of group G reads them",
     [] {},
     [](QvParametersRegistry& r) {
         Qv_FILE_STORAGE_PARAMETERS p;
         return r.ReadSection(&p) && p.UseOnlyOwnCACRLsFlag && !p.SaveCFromOCSPLDAPFlag &&
                p.CheckedStateExpirationPeriod == "600" && p.Certificates == "/home/user/Сертифікати";
     },
     true},
    {"section 1 without the folder", [] { drop("CertificateCRLFolders", "Certificates"); },
     [](QvParametersRegistry& r) { return r.ReadSection(QvParametersRegistry::FileStorage); },
     false},
    {"section 2 without the anonymous flag reads it as 0",
     [] { drop("ProxyServer", "ProxyAnonymousAccessFlag"); },
     [](QvParametersRegistry& r) {
         Qv_PROXY_SERVER_PARAMETERS p;
         // Preset to true so that a reader which merely skips the absent value, leaving the field
         // alone, fails the case.
         p.ProxyAnonymousAccessFlag = true;
         return r.ReadSection(&p) && !p.ProxyAnonymousAccessFlag && p.ProxyPassword == kProxyPassword;
     },
     true},
    {"section 2 without the password fails although it is not kept",
     [] {
         set("ProxyServer", "ProxySavePasswordFlag", reg::Value::dword(0));
         // The value must exist even when the save flag is 0, which is why WriteSection stores an
         // empty one instead of leaving it out; see PasswordNotKeptIsWrittenEmpty.
         drop("ProxyServer", "ProxyPassword");
     },
     [](QvParametersRegistry& r) { return r.ReadSection(QvParametersRegistry::ProxyServer); },
     false},
    {"section 2 with a plain password of an older store",
     [] { set("ProxyServer", "ProxyPassword", reg::Value::string("plain-old")); },
     [](QvParametersRegistry& r) {
         // The type of the value decides: a string is taken as the password itself, while a binary
         // value has to be opened first, as the next case shows.
         Qv_PROXY_SERVER_PARAMETERS p;
         return r.ReadSection(&p) && p.ProxyPassword == "plain-old";
     },
     true},
    {"section 2 with a password that does not open",
     [] { set("ProxyServer", "ProxyPassword", reg::Value::binary({1, 2, 3, 4})); },
     [](QvParametersRegistry& r) { return r.ReadSection(QvParametersRegistry::ProxyServer); },
     false},
    {"section 3 off without its server subkey keeps the caller's server",
     [] {
         set("TSPServer", "GetTSFlag", reg::Value::dword(0));
         // HTTPRequestor1 holds both the server and the proxy of the TSP section, so one deletion
         // removes the two together.
         ASSERT_TRUE(reg::deleteKey(reg::Root::CurrentUser, kKey + "HTTPRequestor1"));
     },
     [](QvParametersRegistry& r) {
         Qv_TSP_SERVER_PARAMETERS p;
         // A marker that must survive: with time stamps off, the reader succeeds without touching
         // the server the caller passed in.
         p.server.HTTPServerNameOrIPAddress = "callers";
         return r.ReadSection(&p) && !p.GetTSFlag && p.server.HTTPServerNameOrIPAddress == "callers";
     },
     true},
    {"section 3 on reads its server and proxy",
     [] {},
     [](QvParametersRegistry& r) {
         Qv_TSP_SERVER_PARAMETERS p;
         return r.ReadSection(&p) && p.server.HTTPServerNameOrIPAddress == "tsp.local" &&
                p.proxy.ProxyNameOrIPAddress == "tsp-proxy.local" &&
                p.proxy.ProxyPassword == kProxyPassword;
     },
     true},
    {"section 3 on, server subkey without its port",
     [] { drop("HTTPRequestor1", "HTTPServerPort"); },
     [](QvParametersRegistry& r) { return r.ReadSection(QvParametersRegistry::TspServer); },
     false},
    {"section 4 off but without the before-storage flag",
     [] {
         set("OCSPServer", "ProcessOCSPFlag", reg::Value::dword(0));
         // Unlike the server subkey of section 3, this flag is required even when the section is
         // switched off.
         drop("OCSPServer", "ProcessOCSPBeforeFSFlag");
     },
     [](QvParametersRegistry& r) { return r.ReadSection(QvParametersRegistry::OcspServer); },
     false},
    {"a flag stored as text fails its section",
     [] { set("LDAPServer", "UseLDAPServerFlag", reg::Value::string("1")); },
     [](QvParametersRegistry& r) { return r.ReadSection(QvParametersRegistry::LdapServer); },
     false},
    {"a text stored as a number fails its section",
     [] { set("LDAPServer", "LDAPServerName", reg::Value::dword(1)); },
     [](QvParametersRegistry& r) { return r.ReadSection(QvParametersRegistry::LdapServer); },
     false},
    {"section 6 that fails leaves an empty record",
     [] { drop("KeyMedia", "KMName"); },
     [](QvParametersRegistry& r) {
         // The record starts with old contents. The expression is false only if the read fails and
         // all three fields have been cleared; a single remaining "old" makes it true.
         Qv_KEY_MEDIA_PARAMETERS p{"old", "old", true};
         return r.ReadSection(&p) || !(p.KMType.empty() && p.KMName.empty() &&
                                       !p.UseKMPasswordAsKeysPasswordFlag);
     },
     false},
    {"section 7 missing reads online and fails",
     [] { ASSERT_TRUE(reg::deleteKey(reg::Root::CurrentUser, kKey + "Mode")); },
     [](QvParametersRegistry& r) {
         // Starts as offline, so a failed read has to reset the flag actively; leaving the record
         // as it was would give true.
         Qv_MODE_PARAMETERS p{true};
         return r.ReadSection(&p) || p.OfflineModeFlag;
     },
     false},
    {"parameters present without the proxy section",
     [] { ASSERT_TRUE(reg::deleteKey(reg::Root::CurrentUser, kKey + "ProxyServer")); },
     [](QvParametersRegistry& r) { return r.ParametersPresent(); }, true},
    {"parameters not present without the LDAP section",
     [] { ASSERT_TRUE(reg::deleteKey(reg::Root::CurrentUser, kKey + "LDAPServer")); },
     [](QvParametersRegistry& r) { return r.ParametersPresent(); }, false},
};

} // namespace

// The config directory, the registry and the full set are made anew for each row, so a row's
// damage never reaches the next one and the order of rows does not matter. The trace puts the
// row's name into a failure message.
TEST(QvParametersRegistry, ReadingRules) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestConfigDir config;
        QvParametersRegistry registry(reg::Root::CurrentUser, "");
        writeFullParameters(registry);
        c.change();
        EXPECT_EQ(c.read(registry), c.expected);
    }
}

// Only builds objects and asks for their path; nothing is stored. "A\\B" gains a backslash, and
// "A\\B\\" does not gain a second one.
TEST(QvParametersRegistry, PathGetsOneTrailingBackslash) {
    EXPECT_EQ(QvParametersRegistry(reg::Root::CurrentUser, "").Path(), kKey);
    EXPECT_EQ(QvParametersRegistry(reg::Root::CurrentUser, "A\\B").Path(), "A\\B\\");
    EXPECT_EQ(QvParametersRegistry(reg::Root::CurrentUser, "A\\B\\").Path(), "A\\B\\");
}

// Looks for both passwords in three forms: UTF-8, Windows-1251 and comma-separated hex of the
// Windows-1251 bytes. The check for a non-empty text comes first because the searches would
// succeed on an unread file.
TEST(QvParametersRegistry, StoreFileNeverHoldsAPassword) {
    TestConfigDir config;
    QvParametersRegistry registry(reg::Root::CurrentUser, "");
    writeFullParameters(registry);
    std::string text = hiveText();
    ASSERT_FALSE(text.empty());
    for (const char* password : {kProxyPassword, kLdapPassword}) {
        SCOPED_TRACE(password);
        EXPECT_FALSE(contains(text, password));
        EXPECT_FALSE(contains(text, platform::utf8ToCp1251(password)));
        // Not even as the hex bytes of a binary value.
        std::string hex;
        // The loop variable is unsigned so that Cyrillic bytes above 7f print as two digits; a
        // signed char would be widened to a negative int and print as ffffff and the byte.
        for (unsigned char c : platform::utf8ToCp1251(password)) {
            // Room for a comma, two hex digits and the closing zero. The first byte goes without a
            // comma, so "ld" becomes "6c,64".
            char b[4];
            std::snprintf(b, sizeof b, hex.empty() ? "%02x" : ",%02x", c);
            hex += b;
        }
        EXPECT_FALSE(contains(text, hex));
    }
    // Stored protected, and read back as written.
    auto stored = reg::readValue(reg::Root::CurrentUser, kKey + "LDAPServer", "LDAPServerPassword");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, reg::ValueType::Binary);
    Qv_LDAP_SERVER_PARAMETERS ldap;
    ASSERT_TRUE(registry.ReadSection(&ldap));
    EXPECT_EQ(ldap.LDAPServerPassword, kLdapPassword);
}

// An old plain password is still readable, and an ordinary read followed by a write is enough to
// replace it with a protected binary value. The last read shows that the password itself survived
// the change.
TEST(QvParametersRegistry, PlainPasswordIsRewrittenProtected) {
    TestConfigDir config;
    QvParametersRegistry registry(reg::Root::CurrentUser, "");
    writeFullParameters(registry);
    set("ProxyServer", "ProxyPassword", reg::Value::string("plain-old"));
    Qv_PROXY_SERVER_PARAMETERS proxy;
    ASSERT_TRUE(registry.ReadSection(&proxy));
    ASSERT_TRUE(registry.WriteSection(proxy));
    auto stored = reg::readValue(reg::Root::CurrentUser, kKey + "ProxyServer", "ProxyPassword");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, reg::ValueType::Binary);
    EXPECT_FALSE(contains(hiveText(), "plain-old"));
    ASSERT_TRUE(registry.ReadSection(&proxy));
    EXPECT_EQ(proxy.ProxyPassword, "plain-old");
}

TEST(QvParametersRegistry, PasswordNotKeptIsWrittenEmpty) {
    TestConfigDir config;
    QvParametersRegistry registry(reg::Root::CurrentUser, "");
    // fullProxy fills in a password, so the empty value found below is the work of WriteSection
    // and not of the caller.
    auto proxy = fullProxy("p");
    proxy.ProxySavePasswordFlag = false;
    ASSERT_TRUE(registry.WriteSection(proxy));
    EXPECT_EQ(reg::readValue(reg::Root::CurrentUser, kKey + "ProxyServer", "ProxyPassword"),
              reg::Value::string(""));
}

// 63 characters are stored; 64 are refused with a reason, and the section (with its server
// subkey) stays exactly as it was, not half written.
TEST(QvParametersRegistry, LongPasswordIsRefusedAndNothingIsWritten) {
    TestConfigDir config;
    QvParametersRegistry registry(reg::Root::CurrentUser, "");
    writeFullParameters(registry);
    // The whole hive text is kept, so a change to any section, including the HTTPRequestor2
    // subkey, shows up in the comparisons below.
    std::string before = hiveText();

    Qv_OCSP_SERVER_PARAMETERS ocsp;
    // Flag, server and proxy all differ from the full set; if any part were written before the
    // password is refused, the hive text would change.
    ocsp.ProcessOCSPFlag = false;
    ocsp.server = {"changed.local", "1"};
    ocsp.proxy = fullProxy("changed-proxy");
    for (int i = 0; i < 64; ++i) {
        ocsp.proxy.ProxyPassword += "ї"; // 64 characters, 128 bytes of UTF-8
    }
    EXPECT_FALSE(registry.WriteSection(ocsp));
    EXPECT_FALSE(registry.lastError().empty());
    EXPECT_EQ(hiveText(), before);

    Qv_LDAP_SERVER_PARAMETERS ldap;
    // The LDAP password takes its own way into the store, outside the proxy record, so the limit
    // is tried there as well.
    ldap.LDAPServerPassword = std::string(64, 'x');
    EXPECT_FALSE(registry.WriteSection(ldap));
    EXPECT_EQ(hiveText(), before);

    ocsp.proxy.ProxyPassword = std::string(63, 'x');
    EXPECT_TRUE(registry.WriteSection(ocsp));
    // A successful write also clears the reason left by the refused ones, so lastError speaks of
    // the latest write.
    EXPECT_TRUE(registry.lastError().empty());
    Qv_OCSP_SERVER_PARAMETERS back;
    ASSERT_TRUE(registry.ReadSection(&back));
    EXPECT_EQ(back.ProcessOCSPFlag, false);
    // The section was written switched off, so its server and proxy are read straight from the
    // subkey instead of relying on ReadSection to fill them. The 2 selects HTTPRequestor2, the one
    // that belongs to OCSP.
    ASSERT_TRUE(registry.ReadHttpRequestor(2, &back.server, &back.proxy));
    EXPECT_EQ(back.server.HTTPServerNameOrIPAddress, "changed.local");
    EXPECT_EQ(back.proxy.ProxyPassword, std::string(63, 'x'));
}

// The layout is checked in the loaded hive, since reading through the class would not reveal the
// order of values.
TEST(QvParametersRegistry, SectionIsWrittenInTheLayoutOrder) {
    TestConfigDir config;
    QvParametersRegistry registry(reg::Root::CurrentUser, "Custom\\Path");
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    ocsp.ProcessOCSPFlag = true;
    ocsp.server = {"o", "1"};
    ASSERT_TRUE(registry.WriteSection(ocsp));
    auto hive = reg::loadHive(reg::Root::CurrentUser);
    // Written under "Custom\\Path" and looked up in lower case, so the lookup also depends on key
    // names being matched without regard to case.
    const reg::Key* key = hive->find("custom\\path\\OCSPServer");
    ASSERT_NE(key, nullptr);
    std::vector<std::string> names;
    for (const auto& v : key->values()) {
        names.push_back(v.first);
    }
    // Comparing the full list fixes the order and also rules out additional values.
    EXPECT_EQ(names, (std::vector<std::string>{"ProcessOCSPFlag", "OCSPSendWay",
                                               "ProcessOCSPBeforeFSFlag"}));
    // The test never sets a send way, yet the value has to be there as number 0.
    EXPECT_EQ(*key->find("OCSPSendWay"), reg::Value::dword(0));
    const reg::Key* requestor = hive->find("custom\\path\\HTTPRequestor2");
    ASSERT_NE(requestor, nullptr);
    // Two values for the server, its name and port, and seven for the proxy, all in one subkey
    // with the server's first.
    EXPECT_EQ(requestor->values().size(), 9u);
    EXPECT_EQ(requestor->values().front().first, "HTTPServerNameOrIPAddress");
}

TEST(QvParametersRegistry, UnwritableHiveFailsTheWrite) {
    TestConfigDir config;
    QvParametersRegistry registry(reg::Root::CurrentUser, "");
    // A directory now stands where the lock file belongs, so the lock cannot be opened as a file.
    // Unlike removed write permissions, this also stops a test run by root.
    std::filesystem::create_directories(reg::hiveFile(reg::Root::CurrentUser) + ".lock");
    EXPECT_FALSE(registry.WriteSection(Qv_MODE_PARAMETERS{true}));
    EXPECT_FALSE(registry.lastError().empty());
}

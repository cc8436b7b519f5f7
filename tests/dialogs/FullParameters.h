// A complete set of work parameters, every section filled, as the work-parameters dialog
// would write it. Tests start from it and then remove or change single values.
#pragma once

#include "dialogs/QvParametersRegistry.h"

#include <gtest/gtest.h>

// Fills a registry section by section through WriteSection, so that a test can begin with a whole
// store and spoil one value at a time. fullProxy supplies the proxy part for the proxy section and
// for the TSP and OCSP servers, which differ only in host name. Both passwords mix Latin and
// Cyrillic letters, so their UTF-8 and Windows-1251 bytes differ.
inline constexpr const char* kProxyPassword = "проксі-Secret-1";
inline constexpr const char* kLdapPassword = "ldap-Пароль-2";

inline Qv_PROXY_SERVER_PARAMETERS fullProxy(const char* host) {
    Qv_PROXY_SERVER_PARAMETERS p;
    p.ProxyUsingFlag = true;
    p.ProxyNameOrIPAddress = host;
    p.ProxyPort = "3128";
    p.ProxyUserLogin = "user";
    p.ProxySavePasswordFlag = true;
    p.ProxyPassword = kProxyPassword;
    return p;
}

// A failed ASSERT_TRUE returns from this function only: the test is marked as failed, but the
// caller goes on with the sections written so far.
inline void writeFullParameters(QvParametersRegistry& registry) {
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = "/home/user/Сертифікати";
    storage.CheckCRLsFlag = true;
    storage.AutoRefreshFlag = true;
    // These two flags, SaveCFromOCSPLDAPFlag and the 600 period are the opposite of what an
    // incomplete group reads as (3600 for the period), so stored values and defaults cannot be
    // confused.
    storage.UseOnlyOwnCACRLsFlag = true;
    storage.CheckFullAndDeltaValidCRLsFlag = true;
    storage.AutoDownloadCRLsFlag = false;
    storage.SaveCFromOCSPLDAPFlag = false;
    storage.CheckedStateExpirationPeriod = "600";
    ASSERT_TRUE(registry.WriteSection(storage));
    ASSERT_TRUE(registry.WriteSection(fullProxy("proxy.local")));

    Qv_TSP_SERVER_PARAMETERS tsp;
    tsp.GetTSFlag = true;
    tsp.server = {"tsp.local", "80"};
    tsp.proxy = fullProxy("tsp-proxy.local");
    ASSERT_TRUE(registry.WriteSection(tsp));

    Qv_OCSP_SERVER_PARAMETERS ocsp;
    ocsp.ProcessOCSPFlag = true;
    ocsp.ProcessOCSPBeforeFSFlag = true;
    ocsp.server = {"ocsp.local", "8080"};
    ocsp.proxy = fullProxy("ocsp-proxy.local");
    ASSERT_TRUE(registry.WriteSection(ocsp));

    Qv_LDAP_SERVER_PARAMETERS ldap;
    ldap.UseLDAPServerFlag = true;
    ldap.LDAPServerName = "ldap.local";
    ldap.LDAPServerTCPPort = "389";
    ldap.LDAPServerAnonimousAccessFlag = false;
    ldap.LDAPServerUser = "cn=reader";
    ldap.LDAPServerPassword = kLdapPassword;
    ldap.LookupCertificateInLDAPFlag = true;
    ASSERT_TRUE(registry.WriteSection(ldap));

    ASSERT_TRUE(registry.WriteSection(Qv_KEY_MEDIA_PARAMETERS{"Файл", "/media/key", true}));
    ASSERT_TRUE(registry.WriteSection(Qv_MODE_PARAMETERS{false}));
}

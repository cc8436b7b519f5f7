// The OCSP and LDAP steps of the check over the fake connector and LDAP client: what an
// answer must be to count, revoked at or after the check time, unknown, certificates
// obtained from the network, and the settings of both steps.
#include "CheckFixture.h"

#include "protection/include/VdEngineRevocation.h"

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>

namespace checktests {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the certificate check with a fake connector and a fake LDAP client, so a test decides what
// each server says. A test writes its settings with configure, sets the fakes, runs checkGiven (a
// certificate in hand) or searchIssuerSerial (one to be found), then compares step texts, result
// code, operator report and the .cer files in the storage folder. The fakes also record what they
// were asked, which shows whether a step went to the network at all. Settings must be written
// before the run that is to use them, and certificates taken out of the check are kept in held.
const SystemTime kBeforeRevocation{2026, 4, 0, 1, 12, 0, 0, 0};
// Prefix of the OCSP step's line. Tests append the outcome and compare the whole line, so a change
// of wording in the window breaks them here.
const std::string kOcspStep = "Пошук чи перевірка сертифіката через OCSP-сервер: ";

// With OCSP asked first, its line is the first one in steps(), which is why the tests that use
// these settings read steps().front().
Parameters ocspFirst() {
    Parameters p;
    p.ocsp = true;
    p.ocspFirst = true;
    return p;
}

// Every row gives an answer that must not be accepted as a good status, and they end in two ways.
// An authentic "unknown" is a refusal, while the other rows leave the status merely doubtful and
// let the chain decide.
TEST_F(CheckTest, OcspAnswersThatDoNotCount) {
    struct Case {
        const char* name;
        // The fixture comes in as an argument because the table's lambdas capture nothing; the
        // loop passes *this when the request arrives.
        std::function<std::optional<Bytes>(CheckTest&, const Bytes&)> respond;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no answer", [](CheckTest&, const Bytes&) { return std::optional<Bytes>(); },
         "Виникла помилка при обміні даними з OCSP-сервером"},
        {"no OCSP response", [](CheckTest&, const Bytes&) { return std::optional<Bytes>(Bytes{0x30, 0}); },
         "Виникла помилка при розборі відповіді із статусом сертифіката"},
        {"a responder that is no OCSP server",
         [](CheckTest& t, const Bytes& r) {
             // The answer fits the request and only its signer is wrong, so the step must look at
             // what the signing certificate is for, not just at the signature.
             return std::optional<Bytes>(t.answer(r, Answer::signedBy("tsp")));
         },
         "Сертифікат, яким підписано відповідь із статусом сертифіката не є сертифікатом OCSP-сервера"},
        {"a replayed answer (another nonce)",
         [](CheckTest& t, const Bytes& r) { return std::optional<Bytes>(t.answer(r, Answer::replayed())); },
         "Виникла помилка при перевірці відповіді із статусом сертифіката"},
        {"an answer of two days ago",
         [](CheckTest& t, const Bytes& r) {
             // Two days is 2 * 86400 = 172800 seconds before the PKI's now. With now at 1 June
             // 2026 the answer dates from 30 May, too old to count even though it answers this
             // very request.
             return std::optional<Bytes>(
                 t.answer(r, Answer::madeAt(testca::plusSeconds(pki::now(), -2 * 86400))));
         },
         "Виникла помилка при перевірці відповіді із статусом сертифіката"},
        {"an answer about another certificate",
         [](CheckTest& t, const Bytes&) {
             // The request received is ignored and one for the accountant is answered instead, so
             // the answer is well formed but speaks of a certificate nobody asked about.
             return std::optional<Bytes>(
                 t.answer(testca::ocspRequest(t.env, t.entity("accountant")), Answer()));
         },
         "Виникла помилка при перевірці відповіді із статусом сертифіката"},
        {"another certificate carried",
         [](CheckTest& t, const Bytes& r) {
             // Builds a second certificate with the director's issuer and serial but another
             // signer. Comparing issuer and serial alone would accept it, so this row holds only
             // if the check compares more than those two.
             PkiIssueOptions o = options(0);
             auto serial = t.serialOf("director");
             std::copy(serial.begin(), serial.end(), o.serial);
             return std::optional<Bytes>(
                 t.answer(r, Answer::carrying(t.reissue("director", "intermediate-ca", "tsp", o))));
         },
         "Отриманий сертифікат у відповіді OCSP-сервера не співпадає з сертифікатом, статус якого "
         "визначався"},
        {"unknown",
         [](CheckTest& t, const Bytes& r) { return std::optional<Bytes>(t.answer(r, Answer::withStatus(2))); },
         "Cертифікат не знайдено OCSP-сервером"},
    };
    copyIn({"tsp.cer"}); // a server's certificate the storage holds, for the wrong responder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(ocspFirst());
        // Capturing c by reference is enough because checkGiven calls the lambda within the same
        // pass of the loop, and the next pass replaces it.
        connector.ocsp = [&](const Bytes& request) { return c.respond(*this, request); };
        // False in both outcomes: a doubtful status is no success until the operator agrees. The
        // result code and okVisible() below tell the two apart.
        EXPECT_FALSE(checkGiven("director"));
        EXPECT_EQ(steps().front(), kOcspStep + c.text);
        if (std::string(c.name) == "unknown") {
            // The responder does not know the certificate: refused, whatever the chain says.
            EXPECT_TRUE(current->RevokedByOcsp());
            EXPECT_EQ(current->ResultCode(), VdCertificateRevokedByOcsp);
            EXPECT_FALSE(report.okVisible());
        } else {
            // The chain then decides, and is valid: a doubtful status the operator may take.
            EXPECT_EQ(current->ResultCode(), VdOcspRequestFailed);
            EXPECT_TRUE(report.okVisible());
            EXPECT_EQ(utf8(report.verdict()),
                      "Статус сертифіката можливо визначений не вірно. Використати його?");
        }
    }
}

// The CA that issued the certificate signs the answer itself, with no separate responder
// certificate, and that must be accepted.
TEST_F(CheckTest, OcspFirstGoodAnswerTheCaItselfMayGive) {
    configure(ocspFirst());
    connector.ocsp = [&](const Bytes& r) -> std::optional<Bytes> {
        return answer(r, Answer::signedBy("intermediate-ca"));
    };
    EXPECT_TRUE(checkGiven("director"));
    // ElementsAre demands exactly this one line, so a good first answer leaves no further search
    // step to report.
    EXPECT_THAT(steps(), ElementsAre(kOcspStep + "Сертифікат чинний"));
    EXPECT_EQ(connector.port, "8080");
}

// The same revoked answer is given to two checks that differ only in the check time, so the time
// alone turns the result from valid to refused.
TEST_F(CheckTest, OcspRevokedAtOrAfterTheCheckTime) {
    configure(ocspFirst());
    // Taken from the test PKI, so the time in the fake answer agrees with the revocation known
    // there.
    const SystemTime revokedAt = entity("revoked").revokedAt;
    connector.ocsp = [&](const Bytes& r) -> std::optional<Bytes> {
        return answer(r, Answer::withStatus(1, revokedAt));
    };
    // After the check time: valid then.
    EXPECT_TRUE(checkGiven("revoked", kBeforeRevocation));
    EXPECT_FALSE(current->RevokedByOcsp());
    // The text shows local time: the check time of 12:00 on 1 April appears as 15:00, three hours
    // ahead.
    EXPECT_EQ(steps().front(), kOcspStep + "Сертифікат був чинний на момент використання (станом на "
                                           "01.04.2026 15:00:00)");
    // At the check time: refused with the change's type, reason and time.
    EXPECT_FALSE(checkGiven("revoked", pki::now()));
    EXPECT_TRUE(current->RevokedByOcsp());
    EXPECT_EQ(current->ResultCode(), VdCertificateRevokedByOcsp);
    EXPECT_FALSE(report.okVisible());
    // The closing bracket is followed directly by the change type with no space, because the two
    // parts of the line are joined as they are. HasSubstr leaves the type and reason themselves
    // open.
    EXPECT_THAT(steps().front(),
                HasSubstr("Сертифікат був не чинний на момент використання (станом на 01.06.2026 "
                          "03:00:00)Тип зміни статусу сертифіката: "));
    // The revocation of 2 May lies before the check time of 1 June, so this second check has to
    // refuse.
    EXPECT_THAT(steps().front(), HasSubstr(". Час зміни: 02.05.2026 03:00:00"));
    EXPECT_EQ(utf8(report.verdict()), "Сертифікат не чинний (за протоколом OCSP)");
}

TEST_F(CheckTest, SearchByIssuerAndSerialAsksLdapBeforeOcsp) {
    Parameters p;
    p.ocsp = true;
    p.ldap = true;
    configure(p);
    // With this result the fake client reports that the catalogue has no such certificate, which
    // sends the search on to OCSP instead of ending it.
    ldap.findResult = 4;
    ASSERT_TRUE(searchIssuerSerial("director"));
    EXPECT_THAT(steps(),
                ElementsAre("Пошук сертифіката у файловому сховищі: Сертифікат не знайдено",
                            "Пошук сертифіката у LDAP-каталозі: Вказаного сертифікату нема у LDAP-каталозі",
                            kOcspStep + "Сертифікат чинний"));
    // The fake records the issuer it was searched with, and the single disconnect shows the
    // connection is closed even when nothing was found.
    EXPECT_EQ(ldap.issuer, issuerOf("director"));
    EXPECT_EQ(ldap.disconnects, 1);
    // The answer's certificate, with its chain checked, is now stored and handed out.
    EXPECT_EQ(files(".cer"), 4);
    ASSERT_NE(current->Certificate(), nullptr);
    // TakeCertificate hands the object out of the check, so the test has to keep it; it goes into
    // held with the others.
    held.push_back(current->TakeCertificate());
    // The request named the CA by the stored CA's key, not by zeros.
    uint8_t keyHash[32] = {};
    // This responder only reads the request. It copies out the issuer key hash and then gives no
    // answer, so the search below ends as not found.
    connector.ocsp = [&](const Bytes& r) -> std::optional<Bytes> {
        Blob der = view(r);
        OstObject* request = nullptr;
        EXPECT_EQ(PkiOps_DecodeOcspRequest(e)(e, f, &der, &request), 1);
        PkiOps_GetOcspRequestInfo(e)(e, nullptr, request, nullptr, keyHash, nullptr, nullptr, nullptr);
        // The decoded request belongs to the test and is released only after its key hash has been
        // copied out.
        request->ops->Release(request);
        return std::nullopt;
    };
    // The director has just been stored and would be found in the folder, so a certificate that is
    // still absent is needed to reach the OCSP step.
    EXPECT_FALSE(searchIssuerSerial("accountant"));
    uint8_t caKey[32] = {};
    OstObject* ca = decode(entity("intermediate-ca").certificate);
    e->Ops->GetSubjectInfo(e, f, ca, nullptr, caKey, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
    // Both buffers start as zeros and keyHash is filled only inside the responder. If no request
    // were sent, or it carried zeros, the comparison with the CA's real key hash would fail.
    EXPECT_EQ(0, std::memcmp(keyHash, caKey, 32));
    EXPECT_EQ(current->ResultCode(), VdCertificateNotFound);
}

TEST_F(CheckTest, SearchAnsweredRevokedByOcspIsRefusedWithoutAChainCheck) {
    Parameters p;
    p.ocsp = true;
    configure(p);
    EXPECT_FALSE(searchIssuerSerial("revoked"));
    EXPECT_EQ(current->ResultCode(), VdCertificateRevokedByOcsp);
    EXPECT_EQ(utf8(report.verdict()), "Сертифікат не чинний (за протоколом OCSP)");
    // One line each for the storage, LDAP and OCSP steps.
    EXPECT_EQ(steps().size(), 3u);
    EXPECT_EQ(files(".cer"), 3) << "a revoked certificate is not stored";
}

TEST_F(CheckTest, CertificatesFromTheNetworkThatAreNotTaken) {
    struct Case {
        const char* name;
        std::function<Bytes(CheckTest&)> der;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"another certificate", [](CheckTest& t) { return t.entity("accountant").certificate; },
         "Сертифікат з LDAP-каталогу не відповідає шуканому"},
        {"no certificate", [](CheckTest&) { return Bytes{0x30, 0x03, 0x02, 0x01, 0x01}; },
         "Виникла помилка при розборі сертифіката з LDAP-каталогу"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parameters p;
        p.ldap = true;
        configure(p);
        ldap.der = c.der(*this);
        EXPECT_FALSE(searchIssuerSerial("director"));
        // Contains is used because the storage and OCSP steps add lines of their own around this
        // one.
        EXPECT_THAT(steps(), Contains("Пошук сертифіката у LDAP-каталозі: " + std::string(c.text)));
        EXPECT_EQ(current->Certificate(), nullptr);
    }
    // A look-alike with the right issuer and serial but a foreign signature is found, and
    // then fails its chain: it is never stored.
    Parameters p;
    p.ldap = true;
    configure(p);
    PkiIssueOptions o = options(0);
    auto serial = serialOf("director");
    // The search goes by issuer and serial, so copying the director's serial is what makes the
    // catalogue's certificate match. Only its signature, made by "tsp", is wrong.
    std::copy(serial.begin(), serial.end(), o.serial);
    ldap.der = reissue("director", "intermediate-ca", "tsp", o);
    EXPECT_FALSE(searchIssuerSerial("director"));
    // Three .cer files is the number before the search, so nothing was added.
    EXPECT_EQ(files(".cer"), 3);
    // The root itself from the catalogue is never taken.
    ldap.der = entity("root-ca").certificate;
    CheckRequest request;
    request.issuer = issuerOf("root-ca");
    request.serial = serialOf("root-ca");
    // With the root's file still in the folder the storage step would find it and LDAP would not
    // be asked.
    std::remove((folder + "/root-ca.cer").c_str());
    configure(p);
    check().SetRequest(request);
    EXPECT_FALSE(current->CheckCertificate());
    EXPECT_THAT(steps(), Contains("Пошук сертифіката у LDAP-каталозі: Самопідписаний сертифікат з "
                                  "LDAP-каталогу не використовується"));
}

TEST_F(CheckTest, LdapFoundCertificateIsStoredOnlyAfterItsCheck) {
    Parameters p;
    p.ldap = true;
    // With anonymous access off, the configured user and password must reach the LDAP client; the
    // second half of the test turns it on and expects both to be empty.
    p.ldapAnonymous = false;
    configure(p);
    ldap.connectResult = 3; // authentication needed: the search is still tried
    ldap.der = entity("director").certificate;
    ASSERT_TRUE(searchIssuerSerial("director"));
    EXPECT_EQ(ldap.finds, 1);
    EXPECT_EQ(ldap.user, "cn=reader");
    EXPECT_EQ(ldap.password, "secret");
    EXPECT_EQ(ldap.port, 389);
    EXPECT_EQ(files(".cer"), 4);
    held.push_back(current->TakeCertificate());
    // Anonymous: no credentials at all.
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        // rfind with position 0 tests for a prefix. Files starting with "Qv-" are those the check
        // stored, and removing them makes the second search go to the catalogue again.
        if (item.path().filename().string().rfind("Qv-", 0) == 0) {
            std::filesystem::remove(item.path());
        }
    }
    p.ldapAnonymous = true;
    configure(p);
    ldap.connectResult = 0;
    ASSERT_TRUE(searchIssuerSerial("director"));
    held.push_back(current->TakeCertificate());
    // The first search left "cn=reader" in the fake, so an empty user here shows that the second
    // connection overwrote it with nothing.
    EXPECT_EQ(ldap.user, "");
    EXPECT_EQ(ldap.password, "");
}

// Each row spoils the settings or the LDAP connection in one way and names the line each step must
// then report. A null ocspText marks rows where only the LDAP step is judged.
TEST_F(CheckTest, NetworkSettingsThatStopTheSteps) {
    struct Case {
        const char* name;
        Parameters p;
        int32_t connect;
        const char* ldapText;
        const char* ocspText;
    };
    // Both steps are switched on before the change is applied, so a row states only what differs
    // and can also switch them off again.
    auto with = [](auto change) {
        Parameters p;
        p.ldap = true;
        p.ocsp = true;
        change(p);
        return p;
    };
    // A port must be digits only and lie within 1 to 65535. "389x" and " 8080" fail on the extra
    // character, 65536 and 0 on the range, and all four give the same text as unreadable settings.
    const std::vector<Case> cases = {
        {"offline", with([](Parameters& p) { p.offline = true; }), 0,
         "Програма працює в режимі off-line (без взаємодії з ЦСК)",
         "Програма працює в режимі off-line (без взаємодії з ЦСК)"},
        {"switched off", with([](Parameters& p) { p.ldap = false; p.ocsp = false; }), 0,
         "Не виконувався", "Не виконувався"},
        {"ports with trailing text",
         with([](Parameters& p) { p.ldapPort = "389x"; p.ocspPort = " 8080"; }), 0,
         "Виникла помилка при зчитуванні параметрів LDAP-сервера з системного реєстру",
         "Виникла помилка при зчитуванні параметрів OCSP-сервера з системного реєстру"},
        {"port out of range", with([](Parameters& p) { p.ldapPort = "65536"; p.ocspPort = "0"; }), 0,
         "Виникла помилка при зчитуванні параметрів LDAP-сервера з системного реєстру",
         "Виникла помилка при зчитуванні параметрів OCSP-сервера з системного реєстру"},
        {"LDAP server off", with([](Parameters&) {}), 1, "LDAP-cервер відключений", nullptr},
        {"LDAP connection error", with([](Parameters&) {}), 10,
         "Виникла помилка при підключенні до LDAP-серверу", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.p);
        // A new fake clears the counters and answers of the previous row, so connectResult has to
        // be set after it.
        ldap = FakeLdap();
        ldap.connectResult = c.connect;
        connector.transmits = 0;
        connector.ocsp = [](const Bytes&) { return std::optional<Bytes>(); };
        EXPECT_FALSE(searchIssuerSerial("director"));
        // Stops here if lines are missing, since steps()[1] and steps()[2] are read next.
        ASSERT_GE(steps().size(), 3u);
        EXPECT_EQ(steps()[1], "Пошук сертифіката у LDAP-каталозі: " + std::string(c.ldapText));
        if (c.ocspText) {
            EXPECT_EQ(steps()[2], kOcspStep + c.ocspText);
            EXPECT_EQ(connector.transmits, 0);
        }
        // Holds for all rows: connection results 1 and 10 end the LDAP step before any search,
        // unlike result 3 in the test above.
        EXPECT_EQ(ldap.finds, 0);
    }
    // No LDAP client lent, and a refused proxy.
    Parameters p = with([](Parameters& q) { q.proxy = true; });
    configure(p);
    context.Ldap = nullptr;
    connector.refuseProxy = true;
    // Only one answer is queued. The first search uses it up and is refused by the proxy; the
    // second search finds none left, which stands for the operator cancelling.
    environment.proxyAnswers.push_back({"user", "wrong"});
    EXPECT_FALSE(searchIssuerSerial("director"));
    EXPECT_EQ(steps()[1], "Пошук сертифіката у LDAP-каталозі: Бібліотека доступу до LDAP-сервера не "
                          "ініціалізована");
    EXPECT_EQ(steps()[2], kOcspStep + "Виникла помилка при автентифікації на proxy-сервері");
    // Forgetting them matters for the next search, which must prompt again rather than repeat
    // credentials the proxy has refused.
    EXPECT_EQ(context.ProxyCredentialsKnown, 0) << "the refused credentials are forgotten";
    // The operator cancels the proxy prompt.
    connector.refuseProxy = false;
    EXPECT_FALSE(searchIssuerSerial("director"));
    EXPECT_EQ(steps()[2], kOcspStep + "Підключення до OCSP-сервера через proxy-сервер відмінене");
}

} // namespace
} // namespace checktests

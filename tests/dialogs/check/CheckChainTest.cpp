// The chain and CRL part of the check: marks, the walk's rules, CRLs in force, forged or not
// listed, revoked entries at the check time (offered only when not strict), and the
// automatic download.
#include "CheckFixture.h"

#include <gmock/gmock.h>

namespace checktests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// 1 April 2026, 12:00, a month before the revocation.
const SystemTime kBeforeRevocation{2026, 4, 0, 1, 12, 0, 0, 0}; // "revoked" lost it on 2026-05-02

TEST_F(CheckTest, ValidChainMarksEveryStoredCertificateAndTheNextCheckUsesTheMark) {
    configure({});
    copyIn({"director.cer"});
    ASSERT_TRUE(checkGiven("director"));
    EXPECT_EQ(current->ResultCode(), 0);
    EXPECT_EQ(utf8(report.verdict()), "Сертифікат знайдено та перевірено");
    EXPECT_THAT(steps(), ElementsAre("Перевірка сертифіката у файловому сховищі: Сертифікат чинний"));
    // The whole chain from the end certificate to the root: each of the three has to be found in
    // the storage and carry a mark of its own.
    for (const char* name : {"director", "intermediate-ca", "root-ca"}) {
        StorageNode node = nullptr;
        auto serial = serialOf(name);
        ASSERT_EQ(certificates->Ops->FindByIssuerAndSerial(certificates.get(), issuerOf(name).c_str(),
                                                      serial.data(), &node),
                  0);
        EXPECT_EQ(certificates->Ops->IsCheckedStateValid(certificates.get(), node), 1) << name;
    }
    // Without this CRL a new walk could not settle the director's status from the storage. The
    // second check still succeeds, and its text says "already checked", so the mark must have
    // answered.
    std::remove((folder + "/intermediate-ca-full.crl").c_str()); // not needed any more
    ASSERT_TRUE(checkGiven("director"));
    EXPECT_THAT(steps(), ElementsAre("Перевірка сертифіката у файловому сховищі: Сертифікат чинний "
                                     "(вже перевірявся)"));
}

TEST_F(CheckTest, AMarkCountsOnlyForTheStoredBytesAndOnlyAChecksAtThePresentSetsOne) {
    configure({});
    copyIn({"director.cer"});
    // Passing a time makes this a check for a given time, even though that time is the present. It
    // succeeds, but must leave the certificate unmarked; the call without a time further down sets
    // the mark.
    ASSERT_TRUE(checkGiven("director", pki::now()));
    StorageNode node = nullptr;
    auto serial = serialOf("director");
    ASSERT_EQ(certificates->Ops->FindByIssuerAndSerial(certificates.get(), issuerOf("director").c_str(),
                                                  serial.data(), &node),
              0);
    EXPECT_EQ(certificates->Ops->IsCheckedStateValid(certificates.get(), node), 0)
        << "a check for a given time set a mark";
    ASSERT_TRUE(checkGiven("director"));
    ASSERT_EQ(certificates->Ops->IsCheckedStateValid(certificates.get(), node), 1);
    // The same issuer and serial in other bytes (signed with the owner's own key) is no
    // stored certificate: its chain is walked, and fails.
    PkiIssueOptions o = options(0);
    std::copy(serial.begin(), serial.end(), o.serial);
    // The third argument names whose key signs. The issuer is the intermediate CA but the key is
    // that of "tsp", so the CA's public key does not verify the signature. Had the mark been
    // looked up by issuer and serial alone, this certificate would have passed as the director's.
    const Bytes lookAlike = reissue("director", "intermediate-ca", "tsp", o);
    CheckRequest request;
    request.certificate = decode(lookAlike);
    check().SetRequest(request);
    EXPECT_FALSE(current->CheckCertificate());
    EXPECT_THAT(steps().front(), HasSubstr("ЕЦП одного з сертифікатів у ланцюжку не вірний"));
    EXPECT_FALSE(report.okVisible()) << "a broken chain is never offered";
}

TEST_F(CheckTest, ChainFailuresAreRefusedWithTheirTexts) {
    struct Case {
        const char* name;
        // Runs after configure() and before check(), so a case can add, replace or remove files in
        // the storage folder and the check then meets them.
        std::function<Bytes(CheckTest&)> make;
        const char* text;
        // Turned off where a missing CRL would end the walk before it reached the rule being
        // tried.
        bool crls = true;
    };
    const std::vector<Case> cases = {
        {"expired end certificate", [](CheckTest& t) { return t.entity("expired").certificate; },
         "Строк дії одного з сертифікатів у ланцюжку ще не почався або вже закінчений"},
        {"not yet valid", [](CheckTest& t) { return t.entity("not-yet-valid").certificate; },
         "Строк дії одного з сертифікатів у ланцюжку ще не почався або вже закінчений"},
        {"issuer not stored",
         [](CheckTest& t) { return t.reissue("accountant", "director", "tsp", options(0x31)); },
         "Один з сертифікатів у ланцюжку не знайдено"},
        {"issued by an end user",
         [](CheckTest& t) {
             t.copyIn({"tsp.cer"});
             return t.reissue("accountant", "tsp", "tsp", options(0x32));
         },
         "Сертифікат, яким підписано один з сертифікатів у ланцюжку, не є сертифікатом ЦСК"},
        {"below the intermediate's path length",
         [](CheckTest& t) {
             // A CA under the intermediate CA, whose path length is 0, then its own owner.
             // The end user's certificate of the case before carries the same name and key:
             // it goes, so that the walk meets the sub-CA and its path length.
             std::remove((t.folder + "/tsp.cer").c_str());
             // The argument true makes this a CA certificate, and the intermediate CA's own key
             // signs it. Its signature and CA flag are therefore in order, and only the path
             // length of 0 above it is broken.
             const Bytes sub = t.reissue("tsp", "intermediate-ca", "intermediate-ca", options(0x33, true));
             t.put("sub-ca.cer", sub);
             // The issuer is given as certificate bytes, because it is the one just made and not
             // one of the fixture's entities. The key of "tsp" signs, as it is the key that the
             // sub-CA certificate carries.
             return t.reissueFrom(t.entity("accountant").certificate, &sub, "tsp", options(0x34));
         },
         "Сертифікат, яким підписано один з сертифікатів у ланцюжку, не є сертифікатом ЦСК",
         false},
        {"self-signed, not in the storage",
         [](CheckTest& t) { return t.reissue("tsp", nullptr, "tsp", options(0x35, true)); },
         "Один з сертифікатів у ланцюжку не знайдено"},
        {"its CA's only CRL signed by another key",
         [](CheckTest& t) {
             Bytes forged = t.crl("intermediate-ca-full.crl");
             // A CRL's DER encoding ends with the signature value, so changing the last byte
             // leaves the issuer, the dates and the entries readable and spoils only the
             // signature.
             forged.back() ^= 0x01;
             t.put("intermediate-ca-full.crl", forged);
             return t.entity("director").certificate;
         },
         "ЕЦП одного з СВС у ланцюжку не вірний. СВС - ЦСК: Test Intermediate CA, ід. відкр. "
         "ключа ЕЦП ЦСК: "},
    };
    // The cases share one folder and run in this order, so whatever one leaves there the next one
    // meets. The forged CRL comes last for that reason: it replaces the good one, and any later
    // case that needs the intermediate CA's CRL would fail on it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parameters p;
        p.checkCrls = c.crls; // the sub-CA has no CRL: its path length is what is tried
        configure(p);
        const Bytes der = c.make(*this);
        CheckRequest request;
        request.certificate = decode(der);
        check().SetRequest(request);
        EXPECT_FALSE(current->CheckCertificate());
        // The storage check is the first step reported; the steps after it are not looked at here.
        EXPECT_THAT(steps().front(), HasSubstr(c.text));
        EXPECT_EQ(current->ResultCode(), VdStorageFailed);
        EXPECT_FALSE(report.okVisible());
        EXPECT_EQ(utf8(report.verdict()), "Сертифікат не чинний або його статус не визначений");
    }
}

TEST_F(CheckTest, AFortyDigitSerialIsShownIn24And16Digits) {
    configure({});
    PkiIssueOptions o = options(0);
    // The bytes run from 0x41 to 0x54. The first has its top bit clear, so the DER integer is
    // positive without an added zero byte. The text shows 0x41 to 0x4C (12 bytes, 24 digits), a
    // space, then 0x4D to 0x54 (8 bytes, 16 digits).
    for (uint8_t i = 0; i < 20; ++i) {
        o.serial[i] = static_cast<uint8_t>(0x41 + i); // 20 bytes, positive: 40 digits
    }
    o.notAfter = SystemTime{2025, 1, 0, 1, 0, 0, 0, 0}; // expired: the detail names it
    CheckRequest request;
    request.certificate = decode(reissue("accountant", "intermediate-ca", "intermediate-ca", o));
    check().SetRequest(request);
    EXPECT_FALSE(current->CheckCertificate());
    EXPECT_THAT(steps().front(),
                HasSubstr("Сертифікат - ЦСК: Test Intermediate CA, РН: "
                          "4142434445464748494A4B4C 4D4E4F5051525354"));
}

TEST_F(CheckTest, AChainThatLoopsEndsAtTheVisitedCertificate) {
    // The stored certificate has the same name as the one put back as b.cer; with it gone, the
    // walk can only continue through b.
    std::remove((folder + "/ocsp.cer").c_str());
    Parameters p;
    // No CRLs are made for these two CAs, so with CRL checking on the walk could stop at a missing
    // CRL before the loop closes.
    p.checkCrls = false;
    configure(p);
    // The OCSP and time-stamp servers' certificates made CAs issued by each other.
    const Bytes a = reissue("tsp", "ocsp", "ocsp", options(0x41, true));
    const Bytes b = reissue("ocsp", "tsp", "tsp", options(0x42, true));
    put("a.cer", a);
    put("b.cer", b);
    CheckRequest request;
    request.certificate = decode(reissueFrom(entity("accountant").certificate, &a, "tsp", options(0x43)));
    check().SetRequest(request);
    EXPECT_FALSE(current->CheckCertificate());
    EXPECT_THAT(steps().front(), HasSubstr("Ланцюжок сертифікатів задовгий або замкнений сам на себе"));
}

TEST_F(CheckTest, RevokedByCrlAtTheCheckTimeIsOfferedOnlyWhenNotStrict) {
    configure({});
    EXPECT_FALSE(checkGiven("revoked", pki::now()));
    EXPECT_TRUE(current->RevokedByCrl());
    EXPECT_EQ(current->ResultCode(), VdCertificateRevokedByCrl);
    EXPECT_EQ(utf8(report.verdict()), "Сертифікат не чинний (знайдений у СВС). Використати його?");
    EXPECT_TRUE(report.okVisible());
    EXPECT_EQ(utf8(report.okCaption()), "Так");
    EXPECT_EQ(utf8(report.closeCaption()), "Ні");
    // Only the beginning of the text is compared; the kind of status change that follows it is
    // left open.
    EXPECT_THAT(steps().front(), HasSubstr("Один з сертифікатів у ланцюжку був не чинний на момент "
                                      "використання (знайдений у СВС станом на 01.06.2026 03:00:00). "
                                      "Тип зміни статусу сертифіката: "));
    // Strict: refused, nothing asked.
    EXPECT_FALSE(checkGiven("revoked", pki::now(), true));
    EXPECT_EQ(current->ResultCode(), VdCertificateRevokedByCrl);
    EXPECT_EQ(utf8(report.verdict()), "Сертифікат не чинний (знайдений у СВС)");
    EXPECT_FALSE(report.okVisible());
    // Before the revocation the same certificate was valid; the flag of the last check is
    // gone.
    CheckRequest request;
    request.certificate = decode(entity("revoked").certificate);
    request.checkTime = kBeforeRevocation;
    // Sets the new request on the same check object instead of asking check() for one, so that the
    // revoked flag really is left over from the run before. CheckCertificate() has to clear it.
    current->SetRequest(request);
    EXPECT_TRUE(current->CheckCertificate());
    EXPECT_FALSE(current->RevokedByCrl());
}

TEST_F(CheckTest, CrlsForTheEndCertificateOnlyWhenOnlyTheOwnCaCountsAndNoneIsNamed) {
    // The intermediate CA's own CRL (the root's) is missing: only the end certificate's
    // issuer is asked for CRLs.
    std::remove((folder + "/root-ca-full.crl").c_str());
    Parameters p;
    // The director's status depends on the intermediate CA's CRL, which is still stored. The
    // root's CRL would settle the status of the intermediate certificate, and this setting leaves
    // that question out.
    p.useOnlyOwnCaCrls = true;
    // Keeps the removed CRL missing: no download can replace it during the check.
    p.autoDownload = false;
    configure(p);
    EXPECT_TRUE(checkGiven("director"));
    Parameters all;
    all.autoDownload = false;
    // The first check succeeded and may have marked the intermediate certificate, which the
    // accountant's chain goes through too. If such a mark counted, the missing root CRL would not
    // be noticed.
    all.period = "0"; // no marks of the first check
    configure(all);
    EXPECT_FALSE(checkGiven("accountant"));
}

TEST_F(CheckTest, NoValidCrlWithTheDownloadOffLeavesTheStatusOpenOverAVerifiedChain) {
    std::remove((folder + "/intermediate-ca-full.crl").c_str());
    Parameters p;
    p.autoDownload = false;
    configure(p);
    EXPECT_FALSE(checkGiven("director"));
    // All three steps are listed because none of them settled the status: the storage has no CRL
    // in force, the download is switched off, and OCSP was not carried out.
    EXPECT_THAT(steps(),
                ElementsAre(HasSubstr("Перевірка сертифіката у файловому сховищі: Не знайдено діючих "
                                      "СВС одного з ЦСК у ланцюжку. Сертифікат - ЦСК: Test "
                                      "Intermediate CA, РН: "),
                            "Завантаження СВС з web-сервера ЦСК: Автоматичне завантаження СВС відключене",
                            HasSubstr("Пошук чи перевірка сертифіката через OCSP-сервер: Не виконувався")));
    // The same code as for a broken chain. What differs is the offer: here the signatures were
    // verified and only the status is unknown, so the operator may still accept the certificate
    // unless the check is strict.
    EXPECT_EQ(current->ResultCode(), VdStorageFailed);
    EXPECT_TRUE(report.okVisible());
    EXPECT_EQ(utf8(report.okCaption()), "Так");
    EXPECT_EQ(utf8(report.closeCaption()), "Ні");
    EXPECT_EQ(utf8(report.verdict()),
              "Сертифікат можливо не чинний або його статус не визначений. Використати його?");
    // Strict: refused.
    EXPECT_FALSE(checkGiven("director", std::nullopt, true));
    EXPECT_FALSE(report.okVisible());
    EXPECT_EQ(utf8(report.verdict()), "Сертифікат не чинний або його статус не визначений");
}

TEST_F(CheckTest, ACrlStorageThatListsNoCrlsLeavesTheStatusOpen) {
    configure({});
    // The storage says the CA has a CRL in force, then lists none (closed under the walk).
    CrlStorageOps unlisted = *crls->Ops;
    unlisted.First = [](CrlStorage*, StorageNode*) -> int32_t { return VD_STORAGE_NOT_OPEN; };
    const CrlStorageOps* listing = crls->Ops;
    crls->Ops = &unlisted;
    EXPECT_FALSE(checkGiven("director"));
    // Put back before anything else uses the storage, because unlisted is a local and dies with
    // this case. Only an EXPECT stands between the two assignments, so a failure cannot leave the
    // case early and skip this line.
    crls->Ops = listing;
    EXPECT_THAT(steps().front(),
                HasSubstr("Перевірка сертифіката у файловому сховищі: СВС одного з ЦСК у ланцюжку не "
                          "знайдено. Сертифікат - ЦСК: Test Intermediate CA, РН: "));
    EXPECT_EQ(current->ResultCode(), VdStorageFailed);
    EXPECT_TRUE(report.okVisible());
    EXPECT_EQ(utf8(report.verdict()),
              "Сертифікат можливо не чинний або його статус не визначений. Використати його?");
}

TEST_F(CheckTest, TwoWebPointsTheFirstFailingTheSecondSaved) {
    std::remove((folder + "/intermediate-ca-full.crl").c_str());
    configure({});
    PkiIssueOptions o = options(0x51);
    // The points form a list in which each address ends with a zero and one more zero ends the
    // list. They are appended as characters, since a literal would be cut at its first zero when
    // turned into a string.
    const std::string points = std::string("http://first.test/crl/a.crl") + '\0' +
                               "https://second.test/crl/intermediate-ca-full.crl" + '\0' + '\0';
    // Stores a bare pointer, so points has to live until reissue() has run.
    o.crlPoints = points.c_str();
    const Bytes der = reissue("accountant", "intermediate-ca", "intermediate-ca", o);
    // Only the second address has a file. The connector has nothing for the first, so that
    // download fails and the next point is tried.
    connector.files["https://second.test/crl/intermediate-ca-full.crl"] = crl("intermediate-ca-full.crl");
    CheckRequest request;
    request.certificate = decode(der);
    check().SetRequest(request);
    EXPECT_TRUE(current->CheckCertificate());
    EXPECT_THAT(connector.downloads, ElementsAre("http://first.test/crl/a.crl",
                                                 "https://second.test/crl/intermediate-ca-full.crl"));
    // The report ends with the storage check alone: a download that brought the missing CRL does
    // not appear as a step of its own.
    EXPECT_THAT(steps(), ElementsAre(HasSubstr(": Сертифікат чинний")));
    EXPECT_TRUE(stored("intermediate-ca-full.crl"));
}

TEST_F(CheckTest, DownloadsThatCannotBeKept) {
    struct Case {
        const char* name;
        std::string point;
        // Empty means that the connector has no file to give for this address.
        std::optional<Bytes> file;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"every point failed", "http://a.test/x.crl", std::nullopt,
         "Виникла помилка при завантаженні СВС з web-сервера"},
        {"no web point", "ftp://a.test/x.crl", crl("intermediate-ca-full.crl"),
         "У сертифікаті не знайдено точок доступу до СВС за протоколом HTTP"},
        {"another CA's CRL", "http://a.test/x.crl", crl("root-ca-full.crl"),
         "Завантажений СВС не належить ЦСК сертифіката або його ЕЦП не вірний"},
        {"no CRL at all", "http://a.test/x.crl", Bytes{1, 2, 3},
         "Завантажений СВС не належить ЦСК сертифіката або його ЕЦП не вірний"},
    };
    // Raised before each use, so the four certificates get values 0x61 to 0x64 and no two share
    // issuer and serial.
    uint8_t serial = 0x60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts without the CRL, so the check has to turn to the download.
        std::remove((folder + "/intermediate-ca-full.crl").c_str());
        configure({});
        // The connector is shared by the rounds; old files and old addresses would otherwise be
        // counted for the next case.
        connector.files.clear();
        connector.downloads.clear();
        connector.files[c.point] = c.file;
        PkiIssueOptions o = options(++serial);
        const std::string points = c.point + '\0' + '\0';
        o.crlPoints = points.c_str();
        CheckRequest request;
        request.certificate = decode(reissue("accountant", "intermediate-ca", "intermediate-ca", o));
        check().SetRequest(request);
        EXPECT_FALSE(current->CheckCertificate());
        EXPECT_THAT(steps(), ::testing::Contains("Завантаження СВС з web-сервера ЦСК: " +
                                                 std::string(c.text)));
        // A refused file must not reach the folder, not even under its own name.
        EXPECT_EQ(files(".crl"), 1) << "only the root's CRL";
        // True when the address starts with "ftp". A valid CRL is on offer there, so the empty
        // list shows that the address was passed over before any request was made.
        if (c.point.rfind("ftp", 0) == 0) {
            EXPECT_TRUE(connector.downloads.empty());
        }
    }
}

TEST_F(CheckTest, ADownloadedCrlOlderThanTheStoredOneIsNotKept) {
    // The storage holds a CRL of number 20; the points offer testca's (number 10) and 21.
    auto plan = [](uint32_t number) {
        testca::CrlPlan p;
        p.number = number;
        // A higher number also means a later issue: number 20 is dated 10 hours back, number 21 is
        // dated 9. The cast keeps the product signed; with the unsigned number, -3600 would wrap
        // to a large positive value.
        p.thisUpdate = testca::plusSeconds(pki::now(), -3600 * (30 - static_cast<int64_t>(number)));
        p.nextUpdate = testca::plusSeconds(pki::now(), 7 * 86400);
        return p;
    };
    put("intermediate-ca-full.crl", testca::makeCrl(env, entity("intermediate-ca"), plan(20)));
    configure({});
    connector.files["http://a.test/older.crl"] = crl("intermediate-ca-full.crl");
    connector.files["http://a.test/newer.crl"] = testca::makeCrl(env, entity("intermediate-ca"), plan(21));
    PkiIssueOptions o = options(0x70);
    const std::string points =
        std::string("http://a.test/older.crl") + '\0' + "http://a.test/newer.crl" + '\0' + '\0';
    o.crlPoints = points.c_str();
    OstObject* cert = decode(reissue("accountant", "intermediate-ca", "intermediate-ca", o));
    // DownloadCrlsForCertificate() is called directly here, without CheckCertificate(), so the
    // case opens the storage itself first.
    ASSERT_TRUE(check().OpenFileStorage(true, StorageMode::silent));
    // One kept CRL is enough for success: the older one is turned down and the next point is still
    // tried.
    EXPECT_TRUE(current->DownloadCrlsForCertificate(cert)) << ::testing::PrintToString(steps());
    EXPECT_FALSE(stored("older.crl"));
    EXPECT_TRUE(stored("newer.crl"));
}

TEST(SafeCrlFileName, KeepsOnlyAPlainNameWithTheCrlExtension) {
    // The expected names show the rules. The last path segment counts, without its query and
    // fragment. Percent signs are dropped, not decoded, so "%2F" becomes "2F" and no slash
    // appears. Letters outside ASCII and a leading dot go too. An empty rest becomes "downloaded",
    // and the extension is always ".crl". So "назва.crl" shrinks to ".crl", then to "crl", and
    // ends as "crl.crl".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://ca.test/crl/full.crl", "full.crl"},
        {"http://ca.test/crl/full.CRL?x=1#y", "full.crl"},
        {"http://ca.test/../../etc/passwd", "passwd.crl"},
        {"http://ca.test/crl/", "downloaded.crl"},
        {"http://ca.test", "ca.test.crl"},
        {"http://ca.test/a%2F..%2Fb.crl", "a2F..2Fb.crl"},
        {"http://ca.test/.hidden", "hidden.crl"},
        {"http://ca.test/назва", "downloaded.crl"},
        {"http://ca.test/назва.crl", "crl.crl"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(safeCrlFileName(url), name) << url;
    }
}

} // namespace
} // namespace checktests

// The order of the whole check: what a search needs, the key-identifier search, the codes
// that say why a check failed, the flags of one check against the next, the storages'
// opening, the operator's answers and the report's room.
#include "CheckFixture.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <stdexcept>

namespace checktests {
namespace {


using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs whole checks and compares what they leave behind: the result code, the report's steps and
// verdict, whether OK is offered, and the calls that reached the fakes. A test usually writes
// parameters, places files, sets a request and then reads current and report. Order matters,
// because configure marks the storages as closed and the next check opens them with the files
// present by then. The last two tests need no fixture and try the report's limits and the number
// parsing directly.
TEST_F(CheckTest, ASearchNeedsIssuerAndSerialOrAKeyIdentifier) {
    configure({});
    copyIn({"director.cer"});
    CheckRequest issuerOnly;
    issuerOnly.issuer = issuerOf("director");
    CheckRequest ownerOnly;
    ownerOnly.keyIdIssuer = std::string("CN=x");
    const std::vector<std::pair<const char*, CheckRequest>> cases = {
        {"nothing", CheckRequest()},
        {"issuer without serial", issuerOnly},
        {"owner without key identifier", ownerOnly},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        // A new check for each case, so a code or certificate left by the previous one cannot pass
        // for this one's.
        check().SetRequest(request);
        EXPECT_FALSE(current->CheckCertificate());
        EXPECT_EQ(current->ResultCode(), VdInvalidParameter);
        EXPECT_EQ(current->Certificate(), nullptr) << "never the storage's first certificate";
    }
}

TEST_F(CheckTest, KeyIdentifierSearch) {
    Parameters p;
    p.ldap = true;
    p.ocsp = true;
    p.autoDownload = false;
    configure(p);
    // Decoded just to work out the key identifier; the request below carries no certificate.
    OstObject* director = decode(entity("director").certificate);
    std::array<uint8_t, 32> keyId{};
    ASSERT_EQ(e->Ops->GetSubjectInfo(e, f, director, nullptr, keyId.data(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr),
              1);
    CheckRequest request;
    request.keyId = keyId;
    // Not stored: 51, and neither LDAP nor OCSP is asked.
    check().SetRequest(request);
    EXPECT_FALSE(current->CheckCertificate());
    EXPECT_EQ(current->ResultCode(), VdCertificateNotFound);
    EXPECT_THAT(steps(), ElementsAre("Пошук сертифіката у файловому сховищі: Сертифікат не знайдено"));
    // LDAP and OCSP are both switched on in the parameters, so the zero counts show that the kind
    // of search kept the network out.
    EXPECT_EQ(ldap.connects, 0);
    EXPECT_EQ(connector.transmits, 0);
    EXPECT_EQ(utf8(report.information().front().title), "Ід. відкр. ключа ЕЦП");
    // Stored, with no CRL in force: Strict is forced, so no "Так".
    copyIn({"director.cer"});
    // With automatic download off, nothing replaces the removed CRL.
    std::filesystem::remove(folder + "/intermediate-ca-full.crl");
    // Opens the storages anew, so that the copied certificate and the missing CRL are both
    // noticed.
    configure(p);
    connector.ocsp = [](const Bytes&) { return std::optional<Bytes>(); };
    check().SetRequest(request);
    EXPECT_FALSE(current->CheckCertificate());
    EXPECT_EQ(current->ResultCode(), VdStorageFailed);
    EXPECT_FALSE(report.okVisible());
    EXPECT_EQ(utf8(report.verdict()), "Сертифікат не чинний або його статус не визначений");
    // The certificate is available even though its check failed.
    ASSERT_NE(current->Certificate(), nullptr);
    // TakeCertificate hands the object over to the test, and held releases it in TearDown.
    held.push_back(current->TakeCertificate());
}

TEST_F(CheckTest, AnUnreadableStorageSectionAndAFailureInsideNeverReadAsSuccess) {
    // No configure has run yet, so the registry holds no storage section to read.
    check().SetRequest(given("director"));
    EXPECT_FALSE(current->CheckCertificate());
    EXPECT_EQ(current->ResultCode(), VdRegistryReadFailed);
    EXPECT_THAT(steps(), ElementsAre("Пошук чи визначення статусу сертифіката: Виникла помилка при "
                                     "зчитуванні параметрів файлового сховища з системного реєстру"));
    // A failure that throws inside a step.
    struct Throwing : ScriptedEnvironment {
        // Stands for any exception inside a step: the check has to turn it into a result code and
        // a verdict, not let it out to the caller.
        void* showState(const QString&, int) override { throw std::runtime_error("state window"); }
    } throwing;
    configure({});
    // Built by hand because check() passes the fixture's own environment, and this one needs the
    // throwing one.
    CertificateCheck failing(context, *registry, throwing, report);
    failing.SetRequest(given("director"));
    EXPECT_FALSE(failing.CheckCertificate());
    EXPECT_EQ(failing.ResultCode(), VdUnknownError);
    EXPECT_EQ(utf8(report.verdict()), "Виникла відмова при пошуку та/чи перевіці сертифіката");
    EXPECT_FALSE(report.okVisible());
}

TEST_F(CheckTest, OcspFirstFailingWithAValidChainAsksAndStrictRefuses) {
    Parameters p;
    p.ocsp = true;
    p.ocspFirst = true;
    configure(p);
    // An empty answer makes the connector return 0, as a failed exchange does.
    connector.ocsp = [](const Bytes&) { return std::optional<Bytes>(); };
    EXPECT_FALSE(checkGiven("director"));
    // The code keeps the OCSP failure although the storage step that followed found the
    // certificate valid; that doubt is what the verdict asks the operator about.
    EXPECT_EQ(current->ResultCode(), VdOcspRequestFailed);
    EXPECT_TRUE(report.okVisible());
    EXPECT_EQ(utf8(report.verdict()), "Статус сертифіката можливо визначений не вірно. Використати його?");
    EXPECT_THAT(steps(), ElementsAre(HasSubstr("обміні даними з OCSP-сервером"),
                                     "Перевірка сертифіката у файловому сховищі: Сертифікат чинний"));
    configure(p);
    // The same failure with strict set gives the same code, but OK is withheld, so the operator
    // cannot accept the certificate.
    EXPECT_FALSE(checkGiven("director", std::nullopt, true));
    EXPECT_EQ(current->ResultCode(), VdOcspRequestFailed);
    EXPECT_FALSE(report.okVisible());
}

TEST_F(CheckTest, EachCheckStartsWithBothRevokedFlagsClear) {
    Parameters p;
    p.ocsp = true;
    configure(p);
    // Called once: both checks below must run on the same object, since a new one would start with
    // clear flags anyway.
    check();
    CheckRequest search;
    // The revoked certificate is not in the folder; it arrives inside the default OCSP answer,
    // which carries the certificate asked about.
    search.issuer = issuerOf("revoked");
    search.serial = serialOf("revoked");
    current->SetRequest(search);
    EXPECT_FALSE(current->CheckCertificate());
    // Fatal on purpose: if the flag was not set here, finding it clear after the second check
    // would prove nothing.
    ASSERT_TRUE(current->RevokedByOcsp());
    // The same window checks another certificate whose OCSP step ends before a status.
    p.ocspFirst = true;
    configure(p);
    // The exchange fails before any status is known, so nothing in this step writes the flag, and
    // a true value could only be left over from the first check.
    connector.ocsp = [](const Bytes&) { return std::optional<Bytes>(); };
    current->SetRequest(given("director"));
    EXPECT_FALSE(current->CheckCertificate());
    EXPECT_FALSE(current->RevokedByOcsp());
    EXPECT_EQ(current->ResultCode(), VdOcspRequestFailed);
}

TEST_F(CheckTest, TheOperatorsNoTakesAwayTheMark) {
    configure({});
    copyIn({"director.cer"});
    ASSERT_TRUE(checkGiven("director"));
    // Plays the operator answering No after a successful check.
    current->Refuse();
    StorageNode node = nullptr;
    auto serial = serialOf("director");
    // The string from issuerOf lives until the end of the whole statement, so its c_str() is valid
    // during the call.
    ASSERT_EQ(certificates->Ops->FindByIssuerAndSerial(certificates.get(), issuerOf("director").c_str(),
                                                       serial.data(), &node),
              0);
    EXPECT_EQ(certificates->Ops->IsCheckedStateValid(certificates.get(), node), 0);
}

TEST_F(CheckTest, OpeningTheStoragesKeepsFilesThatCannotBeRead) {
    // Neither file can be decoded. They are placed before the storages are opened, so that opening
    // meets them.
    put("broken.cer", Bytes{1, 2, 3});
    put("broken.crl", Bytes{4, 5, 6});
    configure({});
    EXPECT_TRUE(check().OpenFileStorage(true, StorageMode::silent));
    EXPECT_TRUE(stored("broken.cer"));
    EXPECT_TRUE(stored("broken.crl"));
    // Certificates are read before CRLs, hence the order. Both warnings come even in silent mode,
    // and opening still succeeds.
    EXPECT_THAT(environment.warnings, ElementsAre("Не всі файли з сертифікатами були зчитані",
                                                  "Не всі файли з СВС були зчитані"));
    EXPECT_EQ(context.StorageOpened, 1);
    // Passing false closes the storages, which clears StorageOpened.
    EXPECT_TRUE(current->OpenFileStorage(false, StorageMode::silent));
    EXPECT_EQ(context.StorageOpened, 0);
    // A folder that is not there: said where the mode says.
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = folder + "/missing";
    ASSERT_TRUE(registry->WriteSection(storage));
    EXPECT_FALSE(current->OpenFileStorage(true, StorageMode::boxes));
    EXPECT_THAT(environment.errors,
                ElementsAre("Каталог з сертифікатами та СВС не існує або немає доступу до нього"));
    // In report mode the message becomes the text of the current step, so there has to be one; a
    // result without a step is dropped.
    report.ReportStep(0, QStringLiteral("Крок"), std::nullopt, 4);
    EXPECT_FALSE(current->OpenFileStorage(true, StorageMode::report));
    EXPECT_THAT(steps(), ElementsAre("Крок: Каталог з сертифікатами та СВС не існує або немає "
                                     "доступу до нього"));
}

TEST(CheckReportRoom, StepsPastEightAreDroppedWithTheirResults) {
    CheckReport report;
    // A result with no step before it has nowhere to go and is dropped.
    report.ReportStep(1, QStringLiteral("без кроку"), std::nullopt, 1);
    EXPECT_TRUE(report.steps().empty());
    // Steps 0 to 7 fill the report; 8 and 9 are dropped. Their results must go with them, or the
    // text of step 7 would end up as that of step 9.
    for (int i = 0; i < 10; ++i) {
        report.ReportStep(0, QString::number(i), std::nullopt, 4);
        report.ReportStep(1, QStringLiteral("результат %1").arg(i), QString(), 5);
    }
    ASSERT_EQ(report.steps().size(), 8u);
    EXPECT_EQ(report.steps().back().title, QStringLiteral("7"));
    // The detail passed was an empty string, not nullopt, so the joining ". " is still added after
    // the text.
    EXPECT_EQ(report.steps().back().text, QStringLiteral("результат 7. "));
    // The last step reported was a dropped one, so a later result is dropped too and does not fall
    // to step 7.
    report.ReportStep(1, QStringLiteral("текст"), std::nullopt, 6);
    EXPECT_EQ(report.steps().back().text, QStringLiteral("результат 7. "));
    // Nine lines are offered and eight kept, the same limit as for steps.
    for (int i = 0; i < 9; ++i) {
        report.AddInformation(QString::number(i), QString());
    }
    EXPECT_EQ(report.information().size(), 8u);
}

TEST(ParseNumber, TakesWholeNumbersOfTheRangeOnly) {
    EXPECT_EQ(parsePort("389"), 389u);
    EXPECT_EQ(parsePort("65535"), 65535u);
    // Spaces, signs, hexadecimal and trailing letters are refused, as are 0 and 65536, one step
    // outside the range at either end. The last value does not fit in 64 bits, so overflow must be
    // refused and not wrap into a valid port.
    for (const char* bad : {"", " 389", "389 ", "+389", "-1", "0", "65536", "38x", "0x10",
                            "99999999999999999999"}) {
        EXPECT_EQ(parsePort(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(parseNumber("600", 0, UINT32_MAX), 600u);
    // Digits followed by other text give no value at all, and not 10.
    EXPECT_EQ(parseNumber("10 хвилин", 0, UINT32_MAX), std::nullopt);
}

} // namespace
} // namespace checktests

// The CRL storage over folders of the test PKI: CRLs in force (one, or a full and a delta
// The CRL storage over folders of the test PKI: CRLs in force (one, or a full and a delta
// one; never without a next update, never without the key of an issuer that may sign CRLs
// behind them), the revocation state of serials (hold then removeFromCRL, an entry without a
// reason code, revoked one second after the time), storing CRLs under the whole key
// identifier with newer-only replacement, safe names for saved CRLs, tags and damaged files,
// and look-ups that answer only from entries whose signature was checked.
#include "StorageFixture.h"

#include <cstring>
#include <filesystem>

namespace storage {
namespace {

class CrlStorageTest : public StorageTest {
protected:
    void openBoth() {
        ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
        ASSERT_EQ(crlStore()->Ops->Open(crlStore(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    }
    std::string caName() { return subjectOf(entity("intermediate-ca").certificate); }
    int32_t inForce(const SystemTime& at, int32_t oneSuffices) {
        return crlStore()->Ops->HasValidCrlAt(crlStore(), caName().c_str(), &at, oneSuffices);
    }
    Bytes crl(const testca::CrlPlan& plan, const std::string& ca = "intermediate-ca") {
        return testca::makeCrl(env, entity(ca), plan);
    }
    testca::CrlPlan plan(uint32_t number, int64_t deltaBase = -1) {
        testca::CrlPlan p;
        p.number = number;
        p.deltaBase = deltaBase;
        p.thisUpdate = testca::plusSeconds(now, -3600);
        p.nextUpdate = testca::plusSeconds(now, 86400);
        return p;
    }
    testca::CrlEntryPlan entryFor(const std::string& name, const SystemTime& when, int32_t reason) {
        testca::CrlEntryPlan entry;
        serialOf(entity(name).certificate, entry.serial);
        entry.time = when;
        entry.reason = reason;
        return entry;
    }
    struct State {
        int32_t result, revoked, reason;
    };
    State state(const std::string& name, const SystemTime& at) {
        uint8_t serial[20];
        serialOf(entity(name).certificate, serial);
        State s{-1, -1, -1};
        s.result = crlStore()->Ops->CheckRevocationAt(crlStore(), caName().c_str(), serial, &s.revoked,
                                                       &at, &s.reason);
        return s;
    }
    // A CRL of the plan in the intermediate CA's name and key identifier, signed by the root
    // CA's key.
    Bytes forgedCrl(const testca::CrlPlan& p) {
        OstObject* draft = nullptr;
        uint8_t number[20];
        PkiOps_NumberToSerial(e)(e, p.number, number);
        EXPECT_EQ(PkiOps_CreateCrl(e)(e, f, &p.thisUpdate,
                                      p.hasNextUpdate ? &p.nextUpdate : nullptr, number, &draft),
                  1);
        Held held(draft);
        for (const testca::CrlEntryPlan& entry : p.entries) {
            EXPECT_EQ(PkiOps_AddCrlEntry(e)(e, f, draft, entry.serial, &entry.time, entry.reason,
                                            nullptr),
                      1);
        }
        Blob intermediate = view(entity("intermediate-ca").certificate);
        Held ca;
        EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &intermediate, &ca.object), 1);
        const auto* certOps = reinterpret_cast<const OstCertificateOps*>(ca.object->ops);
        char16_t name[OST_NAME_MAX + 1];
        uint8_t keyId[32];
        EXPECT_EQ(certOps->SubjectName(ca.object, name, OST_NAME_MAX + 1), 0);
        EXPECT_EQ(certOps->SubjectKeyId(ca.object, keyId), 0);
        EXPECT_EQ(reinterpret_cast<const OstCrlOps*>(draft->ops)
                      ->Sign(draft, name, keyId, env.signer(*entity("root-ca").signatureKey)),
                  0);
        Blob out{};
        EXPECT_EQ(draft->ops->Encode(draft, &out), 0);
        return take(out);
    }
    std::string crlName(const char* kind) {
        uint8_t keyId[32];
        Blob der = view(entity("intermediate-ca").certificate);
        Held cert;
        EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &der, &cert.object), 1);
        EXPECT_EQ(e->Ops->GetSubjectInfo(e, f, cert.object, nullptr, keyId, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  1);
        char hex[VD_ENGINE_KEY_ID_HEX_SIZE];
        e->Ops->KeyIdToHex(e, keyId, 0, hex);
        return std::string("CA-") + hex + "-" + kind + ".crl";
    }
};

TEST_F(CrlStorageTest, CrlsInForceOneOrAFullAndADeltaOne) {
    copyIn({"root-ca.cer", "intermediate-ca.cer", "intermediate-ca-full.crl"});
    openBoth();
    EXPECT_EQ(inForce(now, 1), 1);
    EXPECT_EQ(inForce(now, 0), 0); // one CRL is not a full and a delta one
    // Two copies of the same CRL (one number) are still one.
    copyIn({"intermediate-ca-full.crl"});
    std::filesystem::copy_file(folder + "/intermediate-ca-full.crl", folder + "/copy.crl");
    ASSERT_EQ(crlStore()->Ops->Open(crlStore(), nullptr, 0, 0), VD_STORAGE_OK);
    EXPECT_EQ(inForce(now, 0), 0);
    copyIn({"intermediate-ca-delta.crl"});
    ASSERT_EQ(crlStore()->Ops->Open(crlStore(), nullptr, 0, 0), VD_STORAGE_OK);
    EXPECT_EQ(inForce(now, 0), 1);
    // Past the delta's next update only the full one is in force; past both, none.
    EXPECT_EQ(inForce(testca::plusSeconds(now, 2 * 86400), 0), 0);
    EXPECT_EQ(inForce(testca::plusSeconds(now, 2 * 86400), 1), 1);
    EXPECT_EQ(inForce(testca::plusSeconds(now, 6 * 86400), 1), 0);
    // Another issuer's name has none.
    const SystemTime at = now;
    EXPECT_EQ(crlStore()->Ops->HasValidCrlAt(crlStore(), "CN=Nobody", &at, 1), 0);
    EXPECT_EQ(crlStore()->Ops->HasValidCrlAt(crlStore(),
                                             subjectOf(entity("root-ca").certificate).c_str(), &at, 1),
              0); // the root's CRL is not in this folder
}

TEST_F(CrlStorageTest, ACrlIsInForceOnlyWithItsIssuersKeyAndANextUpdate) {
    // Without the CA's certificate nothing checks it.
    copyIn({"intermediate-ca-full.crl"});
    openBoth();
    EXPECT_EQ(inForce(now, 1), 0);
    uint8_t serial[20];
    serialOf(entity("revoked").certificate, serial);
    int32_t revoked = -1;
    const SystemTime at = now;
    EXPECT_EQ(crlStore()->Ops->CheckRevocationAt(crlStore(), caName().c_str(), serial, &revoked, &at,
                                                 nullptr),
              VD_STORAGE_PARTIAL);
    EXPECT_EQ(revoked, 0);
    // With it, it is.
    copyIn({"intermediate-ca.cer"});
    ASSERT_EQ(certs()->Ops->Open(certs(), nullptr, 0, 0), VD_STORAGE_OK);
    EXPECT_EQ(inForce(now, 1), 1);
    // Not when the CA's certificate may not sign CRLs (its key usage without cRLSign), though
    // the CRL checks with its key.
    PkiIssueOptions noCrlSign = optionsFrom(testca::plusSeconds(now, -86400),
                                            testca::plusSeconds(now, 365 * 86400), 0x61);
    noCrlSign.isCa = 1;
    noCrlSign.keyUsage = 1 << 5; // keyCertSign alone
    const Bytes signsNoCrls = reissue("intermediate-ca", "root-ca", noCrlSign);
    std::filesystem::remove(folder + "/intermediate-ca.cer");
    put("signs-no-crls.cer", signsNoCrls);
    openBoth();
    EXPECT_EQ(inForce(now, 1), 0);
    std::filesystem::remove(folder + "/signs-no-crls.cer");
    copyIn({"intermediate-ca.cer"});
    openBoth();
    EXPECT_EQ(inForce(now, 1), 1);
    // A CRL in the CA's name and key identifier but signed by another key is not.
    const Bytes forged = forgedCrl(plan(40));
    std::filesystem::remove(folder + "/intermediate-ca-full.crl");
    put("forged.crl", forged);
    ASSERT_EQ(crlStore()->Ops->Open(crlStore(), nullptr, 0, 0), VD_STORAGE_OK);
    EXPECT_EQ(inForce(now, 1), 0);
    // And one without a next update never counts.
    testca::CrlPlan open = plan(41);
    open.hasNextUpdate = false;
    put("open.crl", crl(open));
    ASSERT_EQ(crlStore()->Ops->Open(crlStore(), nullptr, 0, 0), VD_STORAGE_OK);
    EXPECT_EQ(inForce(now, 1), 0);
}

// The storage holds no CRL, only its index: a CRL is read from its file again when its
// signature is checked, and the look-ups then answer from those very entries. A file
// changed under its node (nothing read the folder again) is either the same CRL, whose
// entries then count as they stand in it, or another one, which counts for nothing until
// the folder is read again.
TEST_F(CrlStorageTest, LookUpsAnswerFromTheEntriesWhoseSignatureWasChecked) {
    copyIn({"intermediate-ca.cer"});
    testca::CrlPlan listing = plan(20);
    listing.entries.push_back(entryFor("revoked", testca::plusSeconds(now, -7200), 1));
    const Bytes genuine = crl(listing);
    const Bytes forged = forgedCrl(plan(20)); // the same CRL but for its entries and key
    testca::CrlPlan next = listing;
    next.number = 21;
    const Bytes newer = crl(next); // of the same size
    ASSERT_EQ(newer.size(), genuine.size());
    struct Case {
        const char* what;
        Bytes taken;           // the file when the folder is read
        Bytes checked;         // the file when the first look-up checks the signature
        bool sameTime;         // ...written with the time the file had
        State expected;        // for "revoked"
        int32_t inForce;       // afterwards
        int32_t inForceReread; // once the folder is read again
    };
    const Case cases[] = {
        {"unchanged", genuine, genuine, false, {0, 1, 1}, 1, 1},
        {"the same CRL with its entries back", forged, genuine, false, {0, 1, 1}, 1, 1},
        {"its entries taken away", genuine, forged, false, {1, 0, 0}, 0, 0},
        {"another CRL", genuine, crl(plan(21)), false, {1, 0, 0}, 0, 1},
        {"another CRL, its size and time those of the file", genuine, newer, true, {1, 0, 0}, 0, 1},
        {"nothing", genuine, {}, false, {1, 0, 0}, 0, 0},
    };
    const std::string file = folder + "/ca.crl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("ca.crl", c.taken);
        openBoth();
        const auto taken = std::filesystem::last_write_time(file);
        if (c.checked.empty()) {
            std::filesystem::remove(file);
        } else {
            put("ca.crl", c.checked);
        }
        if (c.sameTime) {
            std::filesystem::last_write_time(file, taken);
        }
        const State s = state("revoked", now);
        EXPECT_EQ(s.result, c.expected.result);
        EXPECT_EQ(s.revoked, c.expected.revoked);
        EXPECT_EQ(s.reason, c.expected.reason);
        EXPECT_EQ(inForce(now, 1), c.inForce);
        ASSERT_EQ(crlStore()->Ops->Open(crlStore(), nullptr, 0, 0), VD_STORAGE_OK);
        EXPECT_EQ(inForce(now, 1), c.inForceReread);
        crlStore()->Ops->Close(crlStore());
    }
    // The CRL handed out is the one the file holds now.
    put("ca.crl", genuine);
    openBoth();
    StorageNode node = nullptr;
    ASSERT_EQ(crlStore()->Ops->First(crlStore(), &node), VD_STORAGE_OK);
    std::filesystem::remove(folder + "/ca.crl");
    OstObject* object = reinterpret_cast<OstObject*>(1);
    EXPECT_EQ(crlStore()->Ops->GetCrl(crlStore(), node, &object), VD_STORAGE_DECODE);
    EXPECT_EQ(object, nullptr);
    put("ca.crl", genuine);
    ASSERT_EQ(crlStore()->Ops->GetCrl(crlStore(), node, &object), VD_STORAGE_OK);
    Held held(object);
    Blob out{};
    ASSERT_EQ(object->ops->Encode(object, &out), 0);
    EXPECT_EQ(take(out), genuine);
}

TEST_F(CrlStorageTest, RevocationStateOfSerialsAtATime) {
    copyIn({"intermediate-ca.cer", "intermediate-ca-full.crl", "intermediate-ca-delta.crl"});
    openBoth();
    const SystemTime between = testca::plusSeconds(now, -5 * 86400); // held, not yet released
    struct Case {
        const char* name;
        SystemTime at;
        State expected;
    };
    const SystemTime revokedAt = testca::plusSeconds(now, -30 * 86400);
    const Case cases[] = {
        {"director", now, {0, 0, 0}},
        {"revoked", now, {0, 1, 1}},
        {"no-reason", now, {0, 1, 0}},               // revoked all the same, unspecified
        {"held", between, {0, 1, 6}},                // on hold
        {"held", now, {0, 0, 8}},                    // released by the delta's removeFromCRL
        {"revoked", testca::plusSeconds(revokedAt, -1), {0, 0, 0}}, // a second before
        {"revoked", revokedAt, {0, 1, 1}},           // at the very time
    };
    for (const Case& c : cases) {
        State s = state(c.name, c.at);
        EXPECT_EQ(s.result, c.expected.result) << c.name;
        EXPECT_EQ(s.revoked, c.expected.revoked) << c.name << " " << c.at.wDay;
        EXPECT_EQ(s.reason, c.expected.reason) << c.name << " " << c.at.wDay;
    }
    // Closed: 2.
    crlStore()->Ops->Close(crlStore());
    EXPECT_EQ(state("revoked", now).result, VD_STORAGE_NOT_OPEN);
}

// A time that is no date is refused, never read as the dawn of time: at such a "time" no
// serial was revoked yet and every CRL would still be in force.
TEST_F(CrlStorageTest, TimesThatAreNoDatesAreRefused) {
    copyIn({"intermediate-ca.cer", "intermediate-ca-full.crl", "intermediate-ca-delta.crl"});
    openBoth();
    ASSERT_EQ(state("revoked", now).revoked, 1);
    ASSERT_EQ(inForce(now, 1), 1);
    auto with = [this](auto change) {
        SystemTime t = now;
        change(t);
        return t;
    };
    struct Case {
        const char* what;
        SystemTime at;
    } cases[] = {
        {"month 13", with([](SystemTime& t) { t.wMonth = 13; })},
        {"month 0", with([](SystemTime& t) { t.wMonth = 0; })},
        {"day 0", with([](SystemTime& t) { t.wDay = 0; })},
        {"31 April", with([](SystemTime& t) { t.wMonth = 4, t.wDay = 31; })},
        {"hour 24", with([](SystemTime& t) { t.wHour = 24; })},
        {"second 60", with([](SystemTime& t) { t.wSecond = 60; })},
        {"year 1600", with([](SystemTime& t) { t.wYear = 1600; })},
        {"all zero", SystemTime{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State s = state("revoked", c.at);
        EXPECT_EQ(s.result, VD_STORAGE_PARTIAL);
        EXPECT_EQ(s.revoked, 0);
        EXPECT_EQ(inForce(c.at, 1), 0);
        EXPECT_EQ(inForce(c.at, 0), 0);
    }
}

TEST_F(CrlStorageTest, AddedCrlsAreNamedByTheWholeKeyIdAndOnlyNewerOnesReplace) {
    copyIn({"intermediate-ca.cer"});
    openBoth();
    testca::CrlPlan ten = plan(10);
    ten.entries.push_back(entryFor("revoked", testca::plusSeconds(now, -7200), 1));
    const Bytes tenDer = crl(ten);
    Blob der = view(tenDer);
    ASSERT_EQ(crlStore()->Ops->AddCrl(crlStore(), &der, 1), VD_STORAGE_OK);
    const std::string full = crlName("Full");
    EXPECT_EQ(read(full), tenDer);
    // An older full CRL (number 9, without the revocation) changes nothing.
    const Bytes nineDer = crl(plan(9));
    der = view(nineDer);
    ASSERT_EQ(crlStore()->Ops->AddCrl(crlStore(), &der, 1), VD_STORAGE_OK);
    EXPECT_EQ(read(full), tenDer);
    EXPECT_EQ(state("revoked", now).revoked, 1);
    // The same number with an earlier this-update neither.
    testca::CrlPlan earlier = plan(10);
    earlier.thisUpdate = testca::plusSeconds(now, -7000 * 60);
    const Bytes earlierDer = crl(earlier);
    der = view(earlierDer);
    ASSERT_EQ(crlStore()->Ops->AddCrl(crlStore(), &der, 1), VD_STORAGE_OK);
    EXPECT_EQ(read(full), tenDer);
    // A newer one replaces file and node.
    testca::CrlPlan eleven = plan(11);
    eleven.entries = ten.entries;
    const Bytes elevenDer = crl(eleven);
    der = view(elevenDer);
    ASSERT_EQ(crlStore()->Ops->AddCrl(crlStore(), &der, 1), VD_STORAGE_OK);
    EXPECT_EQ(read(full), elevenDer);
    StorageNode node = nullptr;
    int32_t nodes = 0;
    for (int32_t r = crlStore()->Ops->First(crlStore(), &node); r == VD_STORAGE_OK;
         r = crlStore()->Ops->Next(crlStore(), &node)) {
        ++nodes;
    }
    EXPECT_EQ(nodes, 1);
    // A delta CRL is stored as the delta one whatever the caller says.
    const Bytes deltaDer = crl(plan(12, 11));
    der = view(deltaDer);
    ASSERT_EQ(crlStore()->Ops->AddCrl(crlStore(), &der, 1), VD_STORAGE_OK);
    EXPECT_EQ(read(full), elevenDer);
    EXPECT_EQ(read(crlName("Delta")), deltaDer);
    EXPECT_EQ(inForce(now, 0), 1);
    // What is no CRL is refused.
    Bytes junk(50, 0x30);
    der = view(junk);
    EXPECT_EQ(crlStore()->Ops->AddCrl(crlStore(), &der, 1), VD_STORAGE_DECODE);
}

TEST_F(CrlStorageTest, SavedCrlsGetSafeNamesAndNeverOverwriteAnotherCasCrl) {
    copyIn({"root-ca.cer", "intermediate-ca.cer"});
    openBoth();
    const Bytes mine = crl(plan(5));
    const Bytes rootCrl = crl(plan(5), "root-ca");
    Blob der = view(mine);
    ASSERT_EQ(crlStore()->Ops->SaveCrl(crlStore(), "http://ca.example/crl/full.crl?x=1", &der),
              VD_STORAGE_OK);
    EXPECT_EQ(read("full.crl"), mine);
    // Another CA's CRL from an address of the same last part lands beside it.
    der = view(rootCrl);
    ASSERT_EQ(crlStore()->Ops->SaveCrl(crlStore(), "http://other.example/full.crl", &der),
              VD_STORAGE_OK);
    EXPECT_EQ(read("full.crl"), mine);
    EXPECT_EQ(filesEnding(".crl").size(), 2u);
    // Only the last part of a path counts, and the extension is always ".crl".
    der = view(mine);
    ASSERT_EQ(crlStore()->Ops->SaveCrl(crlStore(), "../../outside/evil.sh", &der), VD_STORAGE_OK);
    EXPECT_TRUE(exists("evil.crl"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/../../outside"));
    EXPECT_EQ(crlStore()->Ops->HasValidCrlAt(crlStore(),
                                             subjectOf(entity("root-ca").certificate).c_str(), &now, 1),
              1);
}

TEST_F(CrlStorageTest, TagsNumbersAndDamagedFiles) {
    copyIn({"intermediate-ca.cer", "intermediate-ca-full.crl"});
    put("damaged.crl", Bytes(200, 0x30));
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    ASSERT_EQ(crlStore()->Ops->Open(crlStore(), folder.c_str(), 0, 0), VD_STORAGE_PARTIAL);
    EXPECT_TRUE(exists("damaged.crl"));
    StorageNode node = nullptr;
    uint8_t number[20] = {};
    number[19] = 10;
    ASSERT_EQ(crlStore()->Ops->FindByIssuerAndNumber(crlStore(), caName().c_str(), number, &node),
              VD_STORAGE_OK);
    EXPECT_EQ(crlStore()->Ops->GetTag(crlStore(), node), 0);
    crlStore()->Ops->SetTag(crlStore(), node, 77);
    EXPECT_EQ(crlStore()->Ops->GetTag(crlStore(), node), 77);
    OstObject* object = nullptr;
    ASSERT_EQ(crlStore()->Ops->GetCrl(crlStore(), node, &object), VD_STORAGE_OK);
    Held held(object);
    number[19] = 11;
    StorageNode none = nullptr;
    EXPECT_EQ(crlStore()->Ops->FindByIssuerAndNumber(crlStore(), caName().c_str(), number, &none),
              VD_STORAGE_NOT_FOUND);
    ASSERT_EQ(crlStore()->Ops->Remove(crlStore(), node), VD_STORAGE_OK);
    EXPECT_FALSE(exists("intermediate-ca-full.crl"));
    EXPECT_EQ(crlStore()->Ops->GetTag(crlStore(), node), 0);
    EXPECT_EQ(crlStore()->Ops->GetCrl(crlStore(), node, &object), VD_STORAGE_NOT_FOUND);
    // Deleted only when asked.
    ASSERT_EQ(crlStore()->Ops->Open(crlStore(), folder.c_str(), 0, 1), VD_STORAGE_PARTIAL);
    EXPECT_FALSE(exists("damaged.crl"));
    const SystemTime a = now;
    const SystemTime b = testca::plusSeconds(now, 1);
    EXPECT_EQ(crlStore()->Ops->CompareTimes(crlStore(), &a, &b), -1);
    EXPECT_EQ(crlStore()->Ops->CompareTimes(crlStore(), &b, &a), 1);
    EXPECT_EQ(crlStore()->Ops->CompareTimes(crlStore(), &a, &a), 0);
}

} // namespace
} // namespace storage

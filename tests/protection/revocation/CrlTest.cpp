// CRLs through the engine: the test CAs' CRLs read back (information, entries, the entry
// without a reason code), check only with their issuer's key and never once a byte
// changes, and are read by the openssl command; signing names the CA and keeps the
// entries; file names carry the whole authority key identifier; what is no CRL does not
// decode.
#include "RevocationFixture.h"

#include <cstring>

namespace revocation {
namespace {

using CrlTest = RevocationTest;

struct Info {
    char issuer[VD_ENGINE_NAME_SIZE] = {};
    SystemTime thisUpdate{};
    SystemTime nextUpdate{};
    uint8_t keyId[32] = {};
    uint8_t number[20] = {};
    int32_t flags = -1;
};

Info infoOf(PkiEngine* e, OstrelInterface* f, OstObject* crl) {
    Info info;
    EXPECT_EQ(PkiOps_GetCrlInfo(e)(e, f, crl, info.issuer, &info.thisUpdate, &info.nextUpdate,
                                   info.keyId, info.number, &info.flags),
              1);
    return info;
}

bool sameTime(const SystemTime& a, const SystemTime& b) {
    return veldan::engine::CompareTimes(nullptr, &a, &b) == 0;
}

TEST_F(CrlTest, TheCasCrlsReadBackAndCheckOnlyWithTheirIssuer) {
    Held intermediate(certificate("intermediate-ca"));
    Held root(certificate("root-ca"));
    char caName[VD_ENGINE_NAME_SIZE];
    uint8_t caKeyId[32];
    ASSERT_EQ(e->Ops->GetSubjectInfo(e, f, intermediate.object, caName, caKeyId, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr),
              1);

    Held full(decodeCrl(file("intermediate-ca-full.crl")));
    ASSERT_NE(full.object, nullptr);
    Info info = infoOf(e, f, full.object);
    EXPECT_STREQ(info.issuer, caName);
    EXPECT_EQ(info.flags, VD_CRL_NEXT_UPDATE | VD_CRL_AUTHORITY_KEY_ID | VD_CRL_NUMBER);
    EXPECT_TRUE(sameTime(info.thisUpdate, testca::plusSeconds(pki::now(), -2 * 86400)));
    EXPECT_TRUE(sameTime(info.nextUpdate, testca::plusSeconds(pki::now(), 5 * 86400)));
    EXPECT_EQ(std::memcmp(info.keyId, caKeyId, 32), 0);
    EXPECT_EQ(info.number[19], 10);

    struct Expected {
        const char* name;
        int32_t flags;
        int32_t reason;
        int daysAgo;
    };
    const Expected expected[] = {{"revoked", VD_CRL_ENTRY_REASON, 1, 30},
                                 {"held", VD_CRL_ENTRY_REASON, 6, 20},
                                 {"no-reason", 0, -7, 10}};
    for (int32_t i = 0; i < 3; ++i) {
        uint8_t serial[20];
        uint8_t wanted[20];
        SystemTime when{};
        int32_t reason = -7;
        int32_t flags = -1;
        ASSERT_EQ(PkiOps_GetCrlEntry(e)(e, f, full.object, i, serial, &when, &reason, nullptr, &flags), 1);
        testca::serialOf(env, entity(expected[i].name), wanted);
        EXPECT_EQ(std::memcmp(serial, wanted, 20), 0) << expected[i].name;
        EXPECT_EQ(flags, expected[i].flags) << expected[i].name;
        EXPECT_EQ(reason, expected[i].reason) << expected[i].name;
        EXPECT_TRUE(sameTime(when, testca::plusSeconds(pki::now(), -expected[i].daysAgo * 86400)));
    }
    int32_t flags = 0;
    EXPECT_EQ(PkiOps_GetCrlEntry(e)(e, f, full.object, 3, nullptr, nullptr, nullptr, nullptr, &flags), 0);
    EXPECT_EQ(PkiOps_GetCrlEntry(e)(e, f, full.object, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, full.object, intermediate.object), 1);
    EXPECT_EQ(e->Ops->VerifyWithCertificate(e, full.object, intermediate.object), 1);
    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, full.object, root.object), 0);

    Held delta(decodeCrl(file("intermediate-ca-delta.crl")));
    Info deltaInfo = infoOf(e, f, delta.object);
    EXPECT_EQ(deltaInfo.number[19], 11);
    int32_t reason = 0;
    ASSERT_EQ(PkiOps_GetCrlEntry(e)(e, f, delta.object, 0, nullptr, nullptr, &reason, nullptr, &flags), 1);
    EXPECT_EQ(reason, 8);
    Held rootCrl(decodeCrl(file("root-ca-full.crl")));
    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, rootCrl.object, root.object), 1);
    EXPECT_EQ(PkiOps_GetCrlEntry(e)(e, f, rootCrl.object, 0, nullptr, nullptr, nullptr, nullptr, &flags), 0);

    for (const char* name : {"root-ca-full.crl", "intermediate-ca-full.crl", "intermediate-ca-delta.crl"}) {
        EXPECT_EQ(run("openssl crl -inform der -text -noout -in " + folder + "/" + name +
                      " >/dev/null 2>&1"),
                  0)
            << name;
    }
}

TEST_F(CrlTest, AChangedByteNeverVerifies) {
    const Bytes good = file("intermediate-ca-full.crl");
    Held ca(certificate("intermediate-ca"));
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes changed = good;
        changed[i] ^= 0x20;
        Held crl(decodeCrl(changed));
        if (crl.object) {
            EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, crl.object, ca.object), 0) << i;
        }
    }
}

TEST_F(CrlTest, SigningNamesTheCaKeepsTheEntriesAndGivesTheFileName) {
    testca::CrlPlan plan;
    plan.number = 77;
    plan.thisUpdate = pki::now();
    plan.hasNextUpdate = false;
    testca::CrlEntryPlan entry;
    testca::serialOf(env, entity("director"), entry.serial);
    entry.time = pki::now();
    entry.reason = 3;
    plan.entries.push_back(entry);
    const Bytes byRoot = testca::makeCrl(env, entity("root-ca"), plan);
    Held crl(decodeCrl(byRoot));
    ASSERT_NE(crl.object, nullptr);
    Info info;
    info.nextUpdate.wYear = 1999; // left untouched without a next update
    ASSERT_EQ(PkiOps_GetCrlInfo(e)(e, f, crl.object, info.issuer, nullptr, &info.nextUpdate,
                                   info.keyId, info.number, &info.flags),
              1);
    EXPECT_EQ(info.flags, VD_CRL_AUTHORITY_KEY_ID | VD_CRL_NUMBER);
    EXPECT_EQ(info.nextUpdate.wYear, 1999);
    EXPECT_EQ(info.number[19], 77);

    // Signed again by the intermediate CA: its name and key identifier, the same entry.
    Held intermediate(certificate("intermediate-ca"));
    Held root(certificate("root-ca"));
    Blob in = view(byRoot);
    Blob out{};
    ASSERT_EQ(PkiOps_SignCrl(e)(e, f, &in, env.signer(*entity("intermediate-ca").signatureKey),
                                intermediate.object, &out),
              1);
    const Bytes byIntermediate = take(out);
    Held resigned(decodeCrl(byIntermediate));
    Info again = infoOf(e, f, resigned.object);
    EXPECT_STRNE(again.issuer, info.issuer);
    EXPECT_NE(std::memcmp(again.keyId, info.keyId, 32), 0);
    EXPECT_EQ(again.number[19], 77);
    uint8_t serial[20];
    int32_t reason = 0;
    int32_t flags = 0;
    ASSERT_EQ(PkiOps_GetCrlEntry(e)(e, f, resigned.object, 0, serial, nullptr, &reason, nullptr, &flags), 1);
    EXPECT_EQ(std::memcmp(serial, entry.serial, 20), 0);
    EXPECT_EQ(reason, 3);
    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, resigned.object, intermediate.object), 1);
    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, resigned.object, root.object), 0);
    EXPECT_EQ(run("openssl crl -inform der -text -noout -in " +
                  temporaryFile("resigned.crl", byIntermediate) + " >/dev/null 2>&1"),
              0);

    // File names: the whole authority key identifier; full 1 "Full", anything else "Delta".
    char hex[VD_ENGINE_KEY_ID_HEX_SIZE];
    e->Ops->KeyIdToHex(e, again.keyId, 0, hex);
    char name[VD_ENGINE_CRL_FILE_NAME_SIZE];
    Blob der = view(byIntermediate);
    for (int32_t full : {1, 2, 0}) {
        ASSERT_EQ(PkiOps_CrlFileName(e)(e, f, &der, full, name), 1);
        EXPECT_EQ(std::string(name), std::string("CA-") + hex + (full == 1 ? "-Full.crl" : "-Delta.crl"));
    }
    // A CRL without an authority key identifier (the unsigned draft) has no file name.
    OstObject* draft = nullptr;
    uint8_t number[20] = {};
    ASSERT_EQ(PkiOps_CreateCrl(e)(e, f, &plan.thisUpdate, nullptr, number, &draft), 1);
    Held heldDraft(draft);
    Blob unsignedDer{};
    ASSERT_EQ(PkiOps_FinishCrl(e)(e, nullptr, draft, &unsignedDer), 1);
    EXPECT_EQ(PkiOps_CrlFileName(e)(e, f, &unsignedDer, 1, name), 0);
    e->Ops->FreeBlob(e, &unsignedDer);
}

TEST_F(CrlTest, WhatIsNoCrlDoesNotDecode) {
    const Bytes good = file("intermediate-ca-full.crl");
    Bytes trailing = good;
    trailing.push_back(0);
    const Bytes cases[] = {
        {},
        {0x30, 0x00},
        Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        trailing,
        entity("director").certificate,
        file("ocsp/director.ocsp-resp"),
        Bytes(64, 0xFF),
    };
    for (const Bytes& bad : cases) {
        Blob blob = view(bad);
        OstObject* crl = reinterpret_cast<OstObject*>(1);
        EXPECT_EQ(PkiOps_DecodeCrl(e)(e, f, &blob, &crl), 0) << bad.size();
        EXPECT_EQ(crl, nullptr);
    }
}

} // namespace
} // namespace revocation

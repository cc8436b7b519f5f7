// CRLs through the engine: the test CAs' CRLs read back (information, entries, the entry
// without a reason code), check only with their issuer's key and never once a byte
// changes, and are read by the openssl command; signing names the CA and keeps the
// entries; file names carry the whole authority key identifier; entries are read one at a
// time as they were written, a damaged one alone failing; what is no CRL does not decode.
#include "RevocationFixture.h"

#include "tests/protection/DerPieces.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace revocation {
namespace {

using CrlTest = RevocationTest;

// flags starts at -1, which no combination of the flags tested here equals, so a read that fails
// to set it can't pass for a CRL with no optional fields.
struct Info {
    char issuer[VD_ENGINE_NAME_SIZE] = {};
    SystemTime thisUpdate{};
    SystemTime nextUpdate{};
    uint8_t keyId[32] = {};
    uint8_t number[20] = {};
    int32_t flags = -1;
};

// A failed read is recorded with EXPECT, not ASSERT, so the caller still gets an Info with its
// starting values and its own checks go on.
Info infoOf(PkiEngine* e, OstrelInterface* f, OstObject* crl) {
    Info info;
    EXPECT_EQ(PkiOps_GetCrlInfo(e)(e, f, crl, info.issuer, &info.thisUpdate, &info.nextUpdate,
                                   info.keyId, info.number, &info.flags),
              1);
    return info;
}

// CompareTimes orders two times, and 0 means they are equal. It is called directly, with null in
// place of its first argument.
bool sameTime(const SystemTime& a, const SystemTime& b) {
    return veldan::engine::CompareTimes(nullptr, &a, &b) == 0;
}

using derpieces::join;
using derpieces::tlv;

// The bytes carry no terminating zero, so they can be the content of a DER time as they are.
Bytes text(std::string_view characters) {
    return Bytes(characters.begin(), characters.end());
}

// The CRL with its list of revoked entries replaced by these (its signature no longer
// checks; everything else reads all the same).
Bytes withEntries(const Bytes& crl, const Bytes& entries) {
    // Unwraps the outer SEQUENCE into its three parts: the list to be signed, the signature
    // algorithm and the signature. Each at() throws if the CRL read from the file lacks the part.
    const std::vector<derpieces::Piece> parts =
        derpieces::pieces(derpieces::pieces(crl).at(0).content);
    Bytes tbs;
    bool afterTimes = false;
    bool listed = false;
    for (const derpieces::Piece& field : derpieces::pieces(parts.at(0).content)) {
        // The algorithm and the issuer name are SEQUENCEs (0x30) too, and both stand before the
        // times. Only a 0x30 after a UTCTime (0x17) or GeneralizedTime (0x18) is the list of
        // entries, so the earlier ones must be kept.
        afterTimes = afterTimes || field.tag == 0x17 || field.tag == 0x18;
        if (afterTimes && field.tag == 0x30) {
            continue; // the list it had
        }
        // 0xA0 marks the CRL extensions, which come last. The new list has to go in just before
        // them, or the field order would be wrong and the CRL would fail for a reason the test did
        // not mean.
        if (field.tag == 0xA0) {
            tbs = join({tbs, tlv(0x30, entries)});
            listed = true;
        }
        tbs = join({tbs, tlv(field.tag, field.content)});
    }
    // A CRL without extensions never reaches the branch above, so the list goes at the end.
    if (!listed) {
        tbs = join({tbs, tlv(0x30, entries)});
    }
    // tlv works out the outer lengths afresh for the new list, while the algorithm and the old
    // signature are copied over unchanged.
    return tlv(0x30, join({tlv(0x30, tbs), tlv(parts.at(1).tag, parts.at(1).content),
                           tlv(parts.at(2).tag, parts.at(2).content)}));
}

// Reads the full, delta and root CRLs made by the test PKI and compares them with the known plan.
// The issuer name and key identifier expected in the full CRL come from the intermediate CA's own
// certificate, so the two are tied together.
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
    // Compared for equality, so a flag too many fails as well as one missing.
    EXPECT_EQ(info.flags, VD_CRL_NEXT_UPDATE | VD_CRL_AUTHORITY_KEY_ID | VD_CRL_NUMBER);
    EXPECT_TRUE(sameTime(info.thisUpdate, testca::plusSeconds(pki::now(), -2 * 86400)));
    EXPECT_TRUE(sameTime(info.nextUpdate, testca::plusSeconds(pki::now(), 5 * 86400)));
    EXPECT_EQ(std::memcmp(info.keyId, caKeyId, 32), 0);
    // The number is right-aligned in its 20 bytes, so a small number such as 10 sits in the last
    // one.
    EXPECT_EQ(info.number[19], 10);

    struct Expected {
        const char* name;
        int32_t flags;
        int32_t reason;
        int daysAgo;
    };
    // The reason -7 is no real code. It is the value the loop puts in before the call, so for
    // "no-reason" it shows that the engine leaves the caller's variable alone when the entry has
    // no reason code.
    const Expected expected[] = {{"revoked", VD_CRL_ENTRY_REASON, 1, 30},
                                 {"held", VD_CRL_ENTRY_REASON, 6, 20},
                                 {"no-reason", 0, -7, 10}};
    // The entries are expected in the order of the table, each matched by the serial taken from
    // its certificate. For "revoked" the time is 30 * 86400 = 2592000 seconds before the PKI's
    // now.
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
    // Indexes start at 0, so 3 is one past the last of the three entries.
    EXPECT_EQ(PkiOps_GetCrlEntry(e)(e, f, full.object, 3, nullptr, nullptr, nullptr, nullptr, &flags), 0);
    // The entry exists, but the call fails without a place for the flags. The other outputs may be
    // null, as the delta read below shows.
    EXPECT_EQ(PkiOps_GetCrlEntry(e)(e, f, full.object, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, full.object, intermediate.object), 1);
    // The engine's general check against a certificate has to agree with the CRL's own one.
    EXPECT_EQ(e->Ops->VerifyWithCertificate(e, full.object, intermediate.object), 1);
    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, full.object, root.object), 0);

    Held delta(decodeCrl(file("intermediate-ca-delta.crl")));
    Info deltaInfo = infoOf(e, f, delta.object);
    // The delta has a number of its own, one above the full CRL's 10.
    EXPECT_EQ(deltaInfo.number[19], 11);
    int32_t reason = 0;
    ASSERT_EQ(PkiOps_GetCrlEntry(e)(e, f, delta.object, 0, nullptr, nullptr, &reason, nullptr, &flags), 1);
    // Reason 8 is removeFromCRL, which only has a meaning in a delta: the certificate is no longer
    // on hold.
    EXPECT_EQ(reason, 8);
    Held rootCrl(decodeCrl(file("root-ca-full.crl")));
    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, rootCrl.object, root.object), 1);
    // The root's CRL lists nothing, so even index 0 is past the end.
    EXPECT_EQ(PkiOps_GetCrlEntry(e)(e, f, rootCrl.object, 0, nullptr, nullptr, nullptr, nullptr, &flags), 0);

    for (const char* name : {"root-ca-full.crl", "intermediate-ca-full.crl", "intermediate-ca-delta.crl"}) {
        EXPECT_EQ(run("openssl crl -inform der -text -noout -in " + folder + "/" + name +
                      " >/dev/null 2>&1"),
                  0)
            << name;
    }
}

// Flips one bit in each byte in turn, over the whole encoding and not just the signed part, so the
// outer algorithm and the signature itself are covered too. A change may stop the CRL from
// decoding, which is accepted; if it still decodes, its signature must not check.
TEST_F(CrlTest, AChangedByteNeverVerifies) {
    const Bytes good = file("intermediate-ca-full.crl");
    Held ca(certificate("intermediate-ca"));
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes changed = good;
        // 0x20 is also the constructed bit of a DER tag: the leading 0x30 becomes 0x10, so damage
        // to the structure is tried along with damage to values.
        changed[i] ^= 0x20;
        Held crl(decodeCrl(changed));
        if (crl.object) {
            EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, crl.object, ca.object), 0) << i;
        }
    }
}

// Follows one entry through two signatures, first by the root and then by the intermediate CA. The
// signer's name and key identifier must change, while the CRL number, serial and reason stay. The
// file name is then derived from the new key identifier.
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
    // The place for thisUpdate is null here: the caller may leave out a time it does not want.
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
    // Signing takes an encoded CRL and gives a new encoding in out, so byRoot stays as it was and
    // can still be compared. take() then copies the result and frees the engine's blob.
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
    // The root signed the first version, so this shows that the old signature was replaced and not
    // kept beside the new one.
    EXPECT_EQ(PkiOps_VerifyCrl(e)(e, f, resigned.object, root.object), 0);
    EXPECT_EQ(run("openssl crl -inform der -text -noout -in " +
                  temporaryFile("resigned.crl", byIntermediate) + " >/dev/null 2>&1"),
              0);

    // File names: the whole authority key identifier; full 1 "Full", anything else "Delta".
    char hex[VD_ENGINE_KEY_ID_HEX_SIZE];
    e->Ops->KeyIdToHex(e, again.keyId, 0, hex);
    char name[VD_ENGINE_CRL_FILE_NAME_SIZE];
    Blob der = view(byIntermediate);
    // 2 and 0 are both tried because only the value 1 means full; a plain test for non-zero would
    // name 2 "Full".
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
    // Null in the second argument finishes the draft without a signature. No CA has been named by
    // then, so the result has no authority key identifier.
    ASSERT_EQ(PkiOps_FinishCrl(e)(e, nullptr, draft, &unsignedDer), 1);
    EXPECT_EQ(PkiOps_CrlFileName(e)(e, f, &unsignedDer, 1, name), 0);
    // This blob never goes through take(), so it has to be freed here.
    e->Ops->FreeBlob(e, &unsignedDer);
}

// Entries are read when asked for, each as it was written: every form a CA may write reads
// back, and an entry that is damaged fails alone, in whatever order entries are read.
TEST_F(CrlTest, EntriesReadOneAtATimeAsWrittenAndADamagedOneFailsAlone) {
    // 15 June 2030, 12:00 UTC. Every case that should read uses 15 June, in this form or as a
    // GeneralizedTime, so the loop below can check one month and day for all of them.
    const Bytes utc = tlv(0x17, text("300615120000Z"));
    // An empty time means the usual one above, and empty extensions leave the whole SEQUENCE out
    // instead of writing an empty one. An entry with no time at all therefore can't be built here
    // and is written out by hand in the table.
    auto entry = [&](const Bytes& serial, const Bytes& extensions = {}, const Bytes& time = {}) {
        return tlv(0x30, join({serial, time.empty() ? utc : time,
                               extensions.empty() ? Bytes{} : tlv(0x30, extensions)}));
    };
    // The critical flag is written only when true, since DER leaves out a value equal to its
    // default, FALSE.
    auto extension = [](const Bytes& oid, const Bytes& value, bool critical = false) {
        return tlv(0x30, join({tlv(0x06, oid), critical ? Bytes{0x01, 0x01, 0xFF} : Bytes{},
                               tlv(0x04, value)}));
    };
    const Bytes reasonOid = {0x55, 0x1D, 0x15};
    auto reason = [&](uint8_t code) { return extension(reasonOid, {0x0A, 0x01, code}); };
    const Bytes invalidity = extension({0x55, 0x1D, 0x18}, tlv(0x18, text("20300101080000Z")));
    const Bytes five = {0x02, 0x01, 0x05};
    // Tag, length 0x14 (20) and a first byte 0x7F, whose clear top bit keeps the number positive.
    // resize adds 18 bytes of 0xAB and push_back the last 0xCD: 1 + 18 + 1 = 20 bytes of content,
    // just filling the serial buffer.
    Bytes twenty = {0x02, 0x14, 0x7F};
    twenty.resize(21, 0xAB);
    twenty.push_back(0xCD);
    // Length 0x15 (21): 0x7F and 20 bytes of 0xAB, one more than the serial buffer holds, so the
    // entry must be refused and not cut short.
    Bytes twentyOne = {0x02, 0x15, 0x7F};
    twentyOne.resize(23, 0xAB);
    struct Case {
        const char* what;
        Bytes entry;
        bool read;
        Bytes serialEnd; // the last bytes of the 20-byte serial read
        int32_t flags;
        int32_t reason;
    };
    // The first nine cases read and the other ten fail. 0x80 needs a zero before it, as its top
    // bit would make it negative, but 0x05 does not, so 00 05 is refused. 0xFB is -5 in two's
    // complement and reads as 5. "301301" names month 13. An unknown extension is passed over even
    // when marked critical, with no flag set. Where no reason is expected, -1 is the loop's own
    // starting value.
    const Case cases[] = {
        {"a plain serial", entry(five), true, {0x00, 0x05}, 0, -1},
        {"a serial that needs its zero byte",
         entry({0x02, 0x02, 0x00, 0x80}),
         true,
         {0x00, 0x80},
         0,
         -1},
        {"a serial of twenty bytes", entry(twenty), true, {0xAB, 0xCD}, 0, -1},
        {"a negative serial, by its magnitude",
         entry({0x02, 0x01, 0xFB}),
         true,
         {0x00, 0x05},
         0,
         -1},
        {"a GeneralizedTime",
         entry(five, {}, tlv(0x18, text("20500615120000Z"))),
         true,
         {0x00, 0x05},
         0,
         -1},
        {"a reason code", entry(five, reason(1)), true, {0x00, 0x05}, VD_CRL_ENTRY_REASON, 1},
        {"removeFromCRL", entry(five, reason(8)), true, {0x00, 0x05}, VD_CRL_ENTRY_REASON, 8},
        {"an invalidity date",
         entry(five, join({invalidity, reason(6)})),
         true,
         {0x00, 0x05},
         VD_CRL_ENTRY_REASON | VD_CRL_ENTRY_INVALIDITY_DATE,
         6},
        {"an extension not read",
         entry(five, extension({0x55, 0x1D, 0x1D}, {0x30, 0x00}, true)),
         true,
         {0x00, 0x05},
         0,
         -1},
        {"a serial of twenty-one bytes", entry(twentyOne), false, {}, 0, -1},
        {"a needless zero byte", entry({0x02, 0x02, 0x00, 0x05}), false, {}, 0, -1},
        {"an empty serial", entry({0x02, 0x00}), false, {}, 0, -1},
        {"a time that is no date",
         entry(five, {}, tlv(0x17, text("301301000000Z"))),
         false,
         {},
         0,
         -1},
        {"no time", tlv(0x30, five), false, {}, 0, -1},
        {"a reason past 10", entry(five, reason(11)), false, {}, 0, -1},
        {"a reason in two bytes",
         entry(five, extension(reasonOid, {0x0A, 0x02, 0x00, 0x01})),
         false,
         {},
         0,
         -1},
        {"a reason code twice", entry(five, join({reason(1), reason(1)})), false, {}, 0, -1},
        {"an extension without its value",
         entry(five, tlv(0x30, tlv(0x06, reasonOid))),
         false,
         {},
         0,
         -1},
        {"something after the extensions",
         tlv(0x30, join({five, utc, tlv(0x30, reason(1)), five})),
         false,
         {},
         0,
         -1},
    };
    // Good and damaged entries share one list, so a damaged one that upset its neighbours would
    // show.
    Bytes entries;
    for (const Case& c : cases) {
        entries = join({entries, c.entry});
    }
    // Decoding must succeed although ten entries are damaged: their content is judged only when
    // they are read. The signature no longer matches, and nothing here checks it.
    Held crl(decodeCrl(withEntries(file("intermediate-ca-full.crl"), entries)));
    ASSERT_NE(crl.object, nullptr);
    auto info = std::make_unique<OstCrlInfo>();
    // The entry count is taken from the CRL object's own operations, where success is 0, unlike
    // the engine calls, which return 1. It counts the damaged entries too.
    ASSERT_EQ(reinterpret_cast<const OstCrlOps*>(crl.object->ops)->Info(crl.object, info.get()), 0);
    const int32_t count = static_cast<int32_t>(std::size(cases));
    EXPECT_EQ(info->entryCount, count);
    for (int32_t round = 0; round < 2; ++round) { // first to last, then last to first
        for (int32_t n = 0; n < count; ++n) {
            // With 19 cases the second round starts at index 18 and goes down to 0. A reader that
            // relied on having just read the entry before would fail there.
            const int32_t i = round == 0 ? n : count - 1 - n;
            const Case& c = cases[i];
            SCOPED_TRACE(c.what);
            // The outputs start afresh for each entry, so nothing read from the one before can
            // satisfy a check.
            uint8_t serial[20] = {};
            SystemTime when{};
            int32_t reasonRead = -1;
            int32_t flags = -1;
            ASSERT_EQ(PkiOps_GetCrlEntry(e)(e, f, crl.object, i, serial, &when, &reasonRead,
                                            nullptr, &flags),
                      c.read ? 1 : 0);
            if (!c.read) {
                continue;
            }
            // The serial is right-aligned in its 20 bytes, so the last two are enough to tell the
            // cases apart: 5 ends in 00 05, the twenty-byte one in AB CD.
            EXPECT_EQ(Bytes(serial + 18, serial + 20), c.serialEnd);
            EXPECT_EQ(flags, c.flags);
            EXPECT_EQ(reasonRead, c.reason);
            EXPECT_EQ(when.wMonth, 6);
            EXPECT_EQ(when.wDay, 15);
        }
    }
    int32_t flags = 0;
    EXPECT_EQ(
        PkiOps_GetCrlEntry(e)(e, f, crl.object, count, nullptr, nullptr, nullptr, nullptr, &flags),
        0);
}

// Covers empty, cut short, overlong and foreign input, and lists whose framing is broken. Unlike
// damage inside an entry, an entry with the wrong tag or a length that leaves the list makes the
// whole CRL fail, as the entries could not be told apart.
TEST_F(CrlTest, WhatIsNoCrlDoesNotDecode) {
    const Bytes good = file("intermediate-ca-full.crl");
    Bytes trailing = good;
    trailing.push_back(0);
    // In the last case the entry claims five bytes of content but only three follow it in the
    // list.
    const Bytes cases[] = {
        {},
        {0x30, 0x00},
        Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        trailing,
        entity("director").certificate,
        file("ocsp/director.ocsp-resp"),
        Bytes(64, 0xFF),
        withEntries(good, tlv(0x31, {})),                       // an entry that is no SEQUENCE
        withEntries(good, Bytes{0x30, 0x05, 0x02, 0x01, 0x05}), // one that runs past the list
    };
    for (const Bytes& bad : cases) {
        Blob blob = view(bad);
        // Starts as a non-null value that is no object, so the check below proves that a failed
        // decode sets it to null. It must never be used as a pointer.
        OstObject* crl = reinterpret_cast<OstObject*>(1);
        EXPECT_EQ(PkiOps_DecodeCrl(e)(e, f, &blob, &crl), 0) << bad.size();
        EXPECT_EQ(crl, nullptr);
    }
}

} // namespace
} // namespace revocation

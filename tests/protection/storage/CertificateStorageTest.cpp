// The certificate storage over folders of the test PKI: the owner kinds as a table, a
// missing folder, damaged files (kept, or deleted when asked; a read-only bundle kept),
// one node for a certificate in a ".cer" and a bundle, removing from bundles, adding
// twice and the same serial from two CAs (no file overwritten), a damaged copy of a held
// certificate kept apart from it, the search order at a
// time, checked marks under a pinned clock, the re-read rule, and handles that outlive
// their nodes without harm.
#include "StorageFixture.h"

#include "tests/protection/DamagedCertificate.h"

#include "platform/Cp1251.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>

namespace storage {
namespace {

using CertificateStorageTest = StorageTest;
namespace fs = std::filesystem;

const std::vector<std::string> kAll = {
    "root-ca.cer", "intermediate-ca.cer", "gateway-norva.cer", "director.cer", "accountant.cer",
    "enterprise-seal.cer", "tsp.cer", "ocsp.cer", "ra.cer", "dvcs.cer", "expired.cer"};

SystemTime day(int year, int month, int dayOfMonth) {
    return SystemTime{static_cast<uint16_t>(year), static_cast<uint16_t>(month), 0,
                      static_cast<uint16_t>(dayOfMonth), 0, 0, 0, 0};
}

TEST_F(CertificateStorageTest, OwnerKindsAsATable) {
    copyIn(kAll);
    // Two more server roles: management alone, and time stamps with OCSP together.
    const std::string management = std::string(OST_VENDOR_ARC) + ".1.1.8.1";
    PkiIssueOptions options = optionsFrom(day(2024, 1, 1), day(2030, 1, 1), 1);
    const std::string managementList = management + '\0';
    options.extKeyUsages = managementList.c_str();
    put("management.cer", reissue("dvcs", "intermediate-ca", options));
    const char twoRoles[] = "1.3.6.1.5.5.7.3.8\0" "1.3.6.1.5.5.7.3.9\0";
    options = optionsFrom(day(2024, 1, 1), day(2030, 1, 1), 2);
    options.extKeyUsages = twoRoles;
    put("two-roles.cer", reissue("dvcs", "intermediate-ca", options));
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);

    struct Case {
        int32_t filter, type, subtype, count;
    };
    const Case cases[] = {
        {0, 0, 0, 13},  // everything
        {1, 1, 0, 2},   // the two CAs
        {1, 2, 0, 5},   // every server: tsp, ocsp, dvcs, management, two roles
        {1, 2, 1, 1},   // management alone
        {1, 2, 2, 1},   // time stamps alone
        {1, 2, 3, 1},   // OCSP alone
        {1, 2, 4, 1},   // DVCS alone
        {1, 3, 0, 1},   // registration administrator
        {1, 4, 0, 5},   // end users: gateway, director, accountant, seal, expired
    };
    for (const Case& c : cases) {
        int32_t count = -1;
        ASSERT_EQ(certs()->Ops->Count(certs(), &count, c.filter, c.type, c.subtype), VD_STORAGE_OK);
        EXPECT_EQ(count, c.count) << c.filter << " " << c.type << "/" << c.subtype;
        // First and Next walk the same nodes.
        int32_t walked = 0;
        StorageNode node = nullptr;
        for (int32_t r = certs()->Ops->First(certs(), &node, c.filter, c.type, c.subtype);
             r == VD_STORAGE_OK; r = certs()->Ops->Next(certs(), &node, c.filter, c.type, c.subtype)) {
            ++walked;
        }
        EXPECT_EQ(walked, c.count);
        EXPECT_EQ(certs()->Ops->Next(certs(), &node, c.filter, c.type, c.subtype), VD_STORAGE_END);
    }
    // The two-role certificate is a server of several roles (subtype 0).
    uint8_t serial[20];
    serialOf(read("two-roles.cer"), serial);
    StorageNode node = nullptr;
    ASSERT_EQ(certs()->Ops->FindByIssuerAndSerial(certs(), issuerOf(read("two-roles.cer")).c_str(),
                                                  serial, &node),
              VD_STORAGE_OK);
    OstObject* cert = nullptr;
    ASSERT_EQ(certs()->Ops->GetCertificate(certs(), node, &cert), VD_STORAGE_OK);
    Held held(cert);
    EXPECT_EQ(e->Ops->IsCertificateOfKind(e, 2, 0, cert), 1);
}

TEST_F(CertificateStorageTest, OpeningWithoutAFolderAndOperationsOnAClosedStorage) {
    EXPECT_EQ(certs()->Ops->Open(certs(), nullptr, 0, 0), VD_STORAGE_NO_FOLDER);
    int32_t count = -1;
    EXPECT_EQ(certs()->Ops->Count(certs(), &count, 0, 0, 0), VD_STORAGE_NOT_OPEN);
    StorageNode node = nullptr;
    EXPECT_EQ(certs()->Ops->First(certs(), &node, 0, 0, 0), VD_STORAGE_NOT_OPEN);
    Blob der = view(entity("director").certificate);
    EXPECT_EQ(certs()->Ops->AddCertificate(certs(), &der, &node), VD_STORAGE_NOT_OPEN);
    // A folder that does not exist opens empty, watched or not.
    const std::string missing = folder + "/missing";
    EXPECT_EQ(certs()->Ops->Open(certs(), missing.c_str(), 1, 1), VD_STORAGE_OK);
    ASSERT_EQ(certs()->Ops->Count(certs(), &count, 0, 0, 0), VD_STORAGE_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(crlStore()->Ops->Open(crlStore(), missing.c_str(), 1, 1), VD_STORAGE_OK);
    certs()->Ops->Close(certs());
    EXPECT_EQ(certs()->Ops->Count(certs(), &count, 0, 0, 0), VD_STORAGE_NOT_OPEN);
    // Closed, the known folder is read again in full.
    EXPECT_EQ(certs()->Ops->Open(certs(), nullptr, 0, 0), VD_STORAGE_OK);
}

TEST_F(CertificateStorageTest, DamagedFilesAreKeptOrDeletedWhenAsked) {
    copyIn({"director.cer"});
    put("damaged.cer", Bytes(300, 0x30));
    put("damaged.p7b", Bytes(300, 0x30));
    put("read-only.p7b", Bytes(300, 0x30));
    ASSERT_EQ(chmod((folder + "/read-only.p7b").c_str(), 0444), 0);
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_PARTIAL);
    EXPECT_TRUE(exists("damaged.cer"));
    EXPECT_TRUE(exists("damaged.p7b"));
    int32_t count = 0;
    certs()->Ops->Count(certs(), &count, 0, 0, 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 1), VD_STORAGE_PARTIAL);
    EXPECT_FALSE(exists("damaged.cer"));
    EXPECT_FALSE(exists("damaged.p7b"));
    EXPECT_TRUE(exists("read-only.p7b"));
    EXPECT_TRUE(exists("director.cer"));
}

// A bundle of certificates as another program writes it.
Bytes bundleOf(const std::string& folder, const std::vector<std::string>& files) {
    // DER certificates to PEM, then a degenerate SignedData of them.
    std::string pem;
    for (const std::string& file : files) {
        pem += " <(openssl x509 -inform der -in " + folder + "/" + file + ")";
    }
    const std::string out = folder + "/bundle.tmp";
    const std::string script = "bash -c 'cat" + pem + " > " + out + ".pem && openssl crl2pkcs7 -nocrl -certfile " +
                               out + ".pem -outform der -out " + out + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(script.c_str()), 0);
    auto bytes = std::filesystem::file_size(out);
    std::vector<uint8_t> data(bytes);
    FILE* file = std::fopen(out.c_str(), "rb");
    EXPECT_EQ(std::fread(data.data(), 1, data.size(), file), data.size());
    std::fclose(file);
    std::filesystem::remove(out);
    std::filesystem::remove(out + ".pem");
    return data;
}

TEST_F(CertificateStorageTest, BundlesShareNodesAndLoseCertificatesToRemoval) {
    copyIn({"director.cer", "accountant.cer", "tsp.cer"});
    const Bytes pair = bundleOf(pkiFolder, {"director.cer", "accountant.cer"});
    const Bytes single = bundleOf(pkiFolder, {"tsp.cer"});
    put("pair.p7b", pair);
    put("single.p7b", single);
    std::filesystem::remove(folder + "/accountant.cer");
    std::filesystem::remove(folder + "/tsp.cer");
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    int32_t count = 0;
    certs()->Ops->Count(certs(), &count, 0, 0, 0);
    EXPECT_EQ(count, 3); // the director once, from its ".cer" and the bundle

    // Removing the director deletes only the file its node came from (the ".cer").
    Blob director = view(entity("director").certificate);
    Held cert;
    ASSERT_EQ(e->Ops->DecodeCertificate(e, f, &director, &cert.object), 1);
    ASSERT_EQ(certs()->Ops->RemoveCertificate(certs(), cert.object), VD_STORAGE_OK);
    EXPECT_FALSE(exists("director.cer"));
    EXPECT_EQ(read("pair.p7b"), pair);

    // Removing the accountant rewrites the bundle with the director alone.
    Blob accountant = view(entity("accountant").certificate);
    Held other;
    ASSERT_EQ(e->Ops->DecodeCertificate(e, f, &accountant, &other.object), 1);
    ASSERT_EQ(certs()->Ops->RemoveCertificate(certs(), other.object), VD_STORAGE_OK);
    ASSERT_TRUE(exists("pair.p7b"));
    EXPECT_EQ(std::system(("openssl pkcs7 -inform der -print_certs -noout -in " + folder +
                           "/pair.p7b >/dev/null 2>&1").c_str()),
              0);
    // The last certificate of a bundle takes the file with it.
    uint8_t serial[20];
    serialOf(entity("tsp").certificate, serial);
    StorageNode node = nullptr;
    ASSERT_EQ(certs()->Ops->FindByIssuerAndSerial(certs(), issuerOf(entity("tsp").certificate).c_str(),
                                                  serial, &node),
              VD_STORAGE_OK);
    ASSERT_EQ(certs()->Ops->Remove(certs(), node), VD_STORAGE_OK);
    EXPECT_FALSE(exists("single.p7b"));
    // Read afresh: the rewritten bundle gives the director back, nothing else.
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    certs()->Ops->Count(certs(), &count, 0, 0, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(certs()->Ops->Remove(certs(), node), VD_STORAGE_NOT_FOUND); // a dropped node
}

// Another certificate under the issuer and serial of one held (a copy damaged after it was
// signed) is a node of its own, in whichever order the files come; a byte-equal copy is
// the same certificate again. Removing a certificate removes the node of exactly it.
TEST_F(CertificateStorageTest, ADifferentCopyOfAHeldIssuerAndSerialIsKeptApart) {
    const Bytes& good = entity("director").certificate;
    const Bytes damaged = pki::withAddedExtension(good);
    ASSERT_FALSE(damaged.empty());
    ASSERT_NE(damaged, good);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, const Bytes*>> files; // in the order written
        int32_t nodes;
    } cases[] = {
        {"the damaged copy written first", {{"b.cer", &damaged}, {"a.cer", &good}}, 2},
        {"the good one written first", {{"b.cer", &good}, {"a.cer", &damaged}}, 2},
        {"a byte-equal copy", {{"b.cer", &good}, {"a.cer", &good}}, 1},
    };
    uint8_t serial[20];
    serialOf(good, serial);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        certs()->Ops->Close(certs());
        for (const std::string& name : filesEnding(".cer")) {
            fs::remove(folder + "/" + name);
        }
        for (const auto& [name, bytes] : c.files) {
            put(name, *bytes);
        }
        ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
        int32_t count = 0;
        certs()->Ops->Count(certs(), &count, 0, 0, 0);
        EXPECT_EQ(count, c.nodes);
        // Read again unchanged: still the same nodes.
        ASSERT_EQ(certs()->Ops->Open(certs(), nullptr, 0, 0), VD_STORAGE_OK);
        certs()->Ops->Count(certs(), &count, 0, 0, 0);
        EXPECT_EQ(count, c.nodes);
        if (c.nodes != 2) {
            continue;
        }
        Held copy;
        Blob der = view(damaged);
        ASSERT_EQ(e->Ops->DecodeCertificate(e, f, &der, &copy.object), 1);
        EXPECT_EQ(certs()->Ops->RemoveCertificate(certs(), copy.object), VD_STORAGE_OK);
        const std::string goodFile =
            c.files[0].second == &good ? c.files[0].first : c.files[1].first;
        EXPECT_EQ(filesEnding(".cer"), std::vector<std::string>{goodFile});
        StorageNode node = nullptr;
        ASSERT_EQ(
            certs()->Ops->FindByIssuerAndSerial(certs(), issuerOf(good).c_str(), serial, &node),
            VD_STORAGE_OK);
        Held held;
        ASSERT_EQ(certs()->Ops->GetCertificate(certs(), node, &held.object), VD_STORAGE_OK);
        Blob encoded{};
        ASSERT_EQ(held.object->ops->Encode(held.object, &encoded), 0);
        EXPECT_EQ(take(encoded), good);
    }
}

TEST_F(CertificateStorageTest, AddingTwiceWritesOnceAndNoFileIsEverOverwritten) {
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    Blob director = view(entity("director").certificate);
    StorageNode node = nullptr;
    ASSERT_EQ(certs()->Ops->AddCertificate(certs(), &director, &node), VD_STORAGE_OK);
    ASSERT_NE(node, nullptr);
    uint8_t serial[20];
    serialOf(entity("director").certificate, serial);
    char hex[VD_ENGINE_SERIAL_HEX_SIZE];
    e->Ops->SerialToHex(e, serial, 0, hex);
    const std::string name = std::string("Qv-") + hex + ".cer";
    EXPECT_EQ(read(name), entity("director").certificate);
    // Held already: 0, no node, nothing written.
    StorageNode again = reinterpret_cast<StorageNode>(1);
    EXPECT_EQ(certs()->Ops->AddCertificate(certs(), &director, &again), VD_STORAGE_OK);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(filesEnding(".cer").size(), 1u);

    // The same serial from another CA: a file of its own, both certificates found.
    PkiIssueOptions options = optionsFrom(day(2024, 1, 1), day(2030, 1, 1), 0);
    std::memcpy(options.serial, serial, 20);
    const Bytes twin = reissue("director", "root-ca", options);
    Blob twinDer = view(twin);
    StorageNode twinNode = nullptr;
    ASSERT_EQ(certs()->Ops->AddCertificate(certs(), &twinDer, &twinNode), VD_STORAGE_OK);
    EXPECT_EQ(filesEnding(".cer").size(), 2u);
    EXPECT_EQ(read(name), entity("director").certificate);
    for (const Bytes* der : {&entity("director").certificate, &twin}) {
        StorageNode found = nullptr;
        EXPECT_EQ(certs()->Ops->FindByIssuerAndSerial(certs(), issuerOf(*der).c_str(), serial, &found),
                  VD_STORAGE_OK);
    }
    // A named file: a plain name only, and never over an existing file.
    Blob accountant = view(entity("accountant").certificate);
    EXPECT_EQ(certs()->Ops->AddCertificateFile(certs(), "../escape", &accountant, &node),
              VD_STORAGE_FAILURE);
    EXPECT_FALSE(fs::exists(folder + "/../escape.cer"));
    ASSERT_EQ(certs()->Ops->AddCertificateFile(certs(), name.substr(0, name.size() - 4).c_str(),
                                               &accountant, &node),
              VD_STORAGE_OK);
    EXPECT_EQ(read(name), entity("director").certificate);
    EXPECT_EQ(filesEnding(".cer").size(), 3u);
    // Damaged bytes are refused before anything is written.
    Bytes damaged(100, 0x30);
    Blob bad = view(damaged);
    EXPECT_EQ(certs()->Ops->AddCertificate(certs(), &bad, &node), VD_STORAGE_DECODE);
    EXPECT_EQ(filesEnding(".cer").size(), 3u);
}

TEST_F(CertificateStorageTest, SearchesPreferACertificateValidAtTheTime) {
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    // Certificates of one EDRPOU code (30000001, the director's), added in this order.
    struct Made {
        const char* label;
        SystemTime from, to;
    };
    const Made made[] = {
        {"2010", day(2010, 1, 1), day(2011, 1, 1)},
        {"2009", day(2009, 1, 1), day(2010, 6, 1)},
        {"2012", day(2012, 1, 1), day(2013, 1, 1)},
        {"2008", day(2008, 1, 1), day(2008, 6, 1)},
    };
    std::map<StorageNode, std::string> labels;
    uint8_t number = 10;
    for (const Made& m : made) {
        const Bytes der = reissue("director", "intermediate-ca", optionsFrom(m.from, m.to, number++));
        Blob blob = view(der);
        StorageNode node = nullptr;
        ASSERT_EQ(certs()->Ops->AddCertificate(certs(), &blob, &node), VD_STORAGE_OK);
        labels[node] = m.label;
    }
    struct Case {
        SystemTime at;
        const char* expected;
    };
    const Case cases[] = {
        {day(2009, 6, 1), "2009"},  // the one valid then, though the 2010 one comes first
        {day(2010, 3, 1), "2010"},  // two valid: the later start
        {day(2011, 6, 1), "2010"},  // none valid: the latest that started before
        {day(2007, 1, 1), "2008"},  // none started: the earliest to come
        {day(2012, 6, 1), "2012"},
    };
    for (const Case& c : cases) {
        StorageNode node = nullptr;
        ASSERT_EQ(certs()->Ops->FindByEdrpouCode(certs(), "30000001", 0, &node, &c.at), VD_STORAGE_OK);
        EXPECT_EQ(labels[node], c.expected) << c.at.wYear << "-" << c.at.wMonth;
    }
    StorageNode node = nullptr;
    const SystemTime at = day(2009, 6, 1);
    EXPECT_EQ(certs()->Ops->FindByEdrpouCode(certs(), "30000001", 1, &node, &at), VD_STORAGE_NOT_FOUND);
    EXPECT_EQ(certs()->Ops->FindByEdrpouCode(certs(), "3000000", 0, &node, &at), VD_STORAGE_NOT_FOUND);
    EXPECT_EQ(certs()->Ops->FindByDrfoCode(certs(), "1234567890", 0, &node, &at), VD_STORAGE_OK);
    EXPECT_EQ(labels[node], "2009");
    const std::string subject = subjectOf(entity("director").certificate);
    EXPECT_EQ(certs()->Ops->FindByKeyId(certs(), subject.c_str(), nullptr, &node, &at), VD_STORAGE_OK);
    EXPECT_EQ(labels[node], "2009");
    EXPECT_EQ(certs()->Ops->FindByIssuerAndSubjectCN(
                  certs(), issuerOf(entity("director").certificate).c_str(),
                  platform::utf8ToCp1251("Петренко Іван Степанович").c_str(), &node, &at),
              VD_STORAGE_OK);
    EXPECT_EQ(labels[node], "2009");
}

TEST_F(CertificateStorageTest, TheCommonNameSearchReadsEachOwnersNameOfTheIssuer) {
    copyIn(kAll);
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    const std::string root = issuerOf(entity("intermediate-ca").certificate);
    const std::string intermediate = issuerOf(entity("director").certificate);
    const std::string director = platform::utf8ToCp1251("Петренко Іван Степанович");
    struct Case {
        const char* issuer;
        const char* commonName;
        const char* found; // the entity, or nullptr
    };
    const Case cases[] = {
        {intermediate.c_str(), director.c_str(), "director"},
        {intermediate.c_str(), "Accountant Kovalenko", "accountant"},
        {root.c_str(), "Test Intermediate CA", "intermediate-ca"},
        {root.c_str(), "Accountant Kovalenko", nullptr}, // another issuer's owner
        {intermediate.c_str(), "Accountant", nullptr},    // a name is matched whole
        {intermediate.c_str(), "Revoked User", nullptr},  // not stored yet
        {nullptr, "Accountant Kovalenko", nullptr},
        {intermediate.c_str(), nullptr, nullptr},
    };
    auto search = [&](const Case& c) {
        SCOPED_TRACE(c.commonName ? c.commonName : "(none)");
        StorageNode node = nullptr;
        const int32_t r = certs()->Ops->FindByIssuerAndSubjectCN(certs(), c.issuer, c.commonName,
                                                                  &node, &now);
        if (!c.found) {
            EXPECT_EQ(r, VD_STORAGE_NOT_FOUND);
            EXPECT_EQ(node, nullptr);
            return;
        }
        ASSERT_EQ(r, VD_STORAGE_OK);
        Held certificate;
        ASSERT_EQ(certs()->Ops->GetCertificate(certs(), node, &certificate.object), VD_STORAGE_OK);
        char subject[VD_ENGINE_NAME_SIZE] = {};
        ASSERT_TRUE(e->Ops->GetSubjectInfo(e, f, certificate.object, subject, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr));
        EXPECT_EQ(subject, subjectOf(entity(c.found).certificate));
    };
    // Twice: the second time with the names read by the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            search(c);
        }
    }
    // A certificate stored afterwards is found by its name as well.
    Blob der = view(entity("revoked").certificate);
    StorageNode added = nullptr;
    ASSERT_EQ(certs()->Ops->AddCertificate(certs(), &der, &added), VD_STORAGE_OK);
    search({intermediate.c_str(), "Revoked User", "revoked"});
}

TEST_F(CertificateStorageTest, CheckedMarksFollowThePinnedClock) {
    copyIn({"director.cer"});
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    StorageNode node = nullptr;
    ASSERT_EQ(certs()->Ops->First(certs(), &node, 0, 0, 0), VD_STORAGE_OK);
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 0);
    certs()->Ops->SetCheckedState(certs(), node, 1);
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 1);
    now = testca::plusSeconds(pki::now(), 3600);
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 1);
    now = testca::plusSeconds(pki::now(), 3601);
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 0);
    now = pki::now();
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 0); // cleared when found expired
    // Period 0: valid only while the clock has not moved on.
    certs()->Ops->SetCheckedStatePeriod(certs(), 0);
    certs()->Ops->SetCheckedState(certs(), node, 1);
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 1);
    now = testca::plusSeconds(pki::now(), 1);
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 0);
    // A new period clears every mark.
    certs()->Ops->SetCheckedState(certs(), node, 1);
    certs()->Ops->SetCheckedStatePeriod(certs(), 60);
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 0);
    certs()->Ops->Close(certs());
    EXPECT_EQ(certs()->Ops->IsCheckedStateValid(certs(), node), 0);
}

TEST_F(CertificateStorageTest, ReReadsTakeOnlyChangedFilesAndHandlesOutliveTheirNodes) {
    copyIn({"director.cer", "accountant.cer"});
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    // Touched without a change of size or a later time: not read again.
    const std::string path = folder + "/accountant.cer";
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    put("accountant.cer", Bytes(read("accountant.cer").size(), 0x30));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(certs()->Ops->Open(certs(), nullptr, 0, 0), VD_STORAGE_OK);
    // With a later time it is read again (and does not decode).
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(certs()->Ops->Open(certs(), nullptr, 0, 0), VD_STORAGE_PARTIAL);

    // A node whose file went away is dropped by the re-read; its handle is simply unknown.
    StorageNode node = nullptr;
    uint8_t serial[20];
    serialOf(entity("director").certificate, serial);
    ASSERT_EQ(certs()->Ops->FindByIssuerAndSerial(certs(), issuerOf(entity("director").certificate).c_str(),
                                                  serial, &node),
              VD_STORAGE_OK);
    OstObject* kept = nullptr;
    ASSERT_EQ(certs()->Ops->GetCertificate(certs(), node, &kept), VD_STORAGE_OK);
    Held held(kept);
    fs::remove(folder + "/director.cer");
    EXPECT_EQ(certs()->Ops->Open(certs(), nullptr, 0, 0), VD_STORAGE_PARTIAL);
    OstObject* gone = nullptr;
    EXPECT_EQ(certs()->Ops->GetCertificate(certs(), node, &gone), VD_STORAGE_NOT_FOUND);
    EXPECT_EQ(gone, nullptr);
    // The reference handed out earlier is the caller's and still reads.
    char subject[VD_ENGINE_NAME_SIZE];
    EXPECT_EQ(e->Ops->GetSubjectInfo(e, f, kept, subject, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    // Made-up handles and those of another storage are unknown too.
    EXPECT_EQ(certs()->Ops->GetCertificate(certs(), reinterpret_cast<StorageNode>(0x7777), &gone),
              VD_STORAGE_NOT_FOUND);
    veldan::storage::CertificateStore other(e, f);
    copyIn({"director.cer"});
    ASSERT_EQ(other.Ops->Open(&other, folder.c_str(), 0, 0), VD_STORAGE_PARTIAL);
    StorageNode foreign = nullptr;
    ASSERT_EQ(other.Ops->First(&other, &foreign, 0, 0, 0), VD_STORAGE_OK);
    EXPECT_EQ(certs()->Ops->GetCertificate(certs(), foreign, &gone), VD_STORAGE_NOT_FOUND);
}

} // namespace
} // namespace storage

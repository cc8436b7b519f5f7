// One table of the test PKI's cases driven through the trust rules, the protection library's
// silent check and the dialogs library's check: certificates good, revoked, held, expired,
// not yet valid and below an expired CA; CRLs good, stale, badly signed, of another CA; OCSP
// answers good, revoked (at and after the time asked for), unknown, replayed, stale, from a
// stranger, from a revoked or unknown responder, carrying a look-alike; "only the own CA's
// CRLs" with the own CA above the certificate's issuer. Each row gives the rules' verdict and
// what it is in each library's terms, and the libraries agree: a certificate is usable in
// one exactly when it is usable in the other.
#include "TrustFixture.h"

namespace trusttests {
namespace {

// revoked: listed in a CRL, and a check that is not strict asks whether to use it all the
// same (never usable without the operator).
enum class Outcome { usable, doubtful, revoked, refused };

const char* name(Outcome outcome) {
    switch (outcome) {
    case Outcome::usable: return "usable";
    case Outcome::doubtful: return "doubtful";
    case Outcome::revoked: return "revoked";
    default: return "refused";
    }
}

std::string name(trust::Fault fault) {
    using trust::Fault;
    switch (fault) {
    case Fault::none: return "valid";
    case Fault::unreadable: return "unreadable";
    case Fault::tooLong: return "too long";
    case Fault::expired: return "expired";
    case Fault::badSignature: return "bad signature";
    case Fault::issuerNotFound: return "issuer not found";
    case Fault::storageFailed: return "storage failed";
    case Fault::rootNotStored: return "root not stored";
    case Fault::notACa: return "not a CA";
    case Fault::noValidCrl: return "no CRL in force";
    case Fault::unreadableCrl: return "unreadable CRL";
    case Fault::crlsNotListed: return "CRLs not listed";
    case Fault::badCrlSignature: return "badly signed CRL";
    case Fault::revocationUnknown: return "revocation unknown";
    case Fault::revoked: return "revoked";
    }
    return "?";
}

std::string name(trust::OcspFault fault) {
    using trust::OcspFault;
    switch (fault) {
    case OcspFault::none: return "taken";
    case OcspFault::nonce: return "replayed";
    case OcspFault::stale: return "stale";
    case OcspFault::responderNotFound: return "responder not stored";
    case OcspFault::responderInvalid: return "responder not valid";
    case OcspFault::notAResponder: return "not a responder";
    default: return "refused (" + std::to_string(static_cast<int>(fault)) + ")";
    }
}

const SystemTime kBeforeRevocation{2026, 4, 0, 1, 12, 0, 0, 0}; // "revoked" lost it on 2026-05-02

PkiIssueOptions expiredCa() {
    PkiIssueOptions o{};
    o.serial[19] = 0x71;
    o.notBefore = SystemTime{2024, 1, 0, 1, 0, 0, 0, 0};
    o.notAfter = SystemTime{2025, 12, 0, 31, 0, 0, 0, 0};
    o.isCa = 1;
    o.pathLength = 0;
    o.keyUsage = (1 << 5) | (1 << 6);
    return o;
}

// The intermediate CA's CRL replaced by one that was current until two days ago.
void staleCrl(TrustTest& t) {
    testca::CrlPlan plan;
    plan.number = 9;
    plan.thisUpdate = testca::plusSeconds(pki::now(), -20 * 86400);
    plan.nextUpdate = testca::plusSeconds(pki::now(), -2 * 86400);
    t.put("intermediate-ca-full.crl", t.crlOf("intermediate-ca", plan));
}

// A CRL of the CA with that number that lists the entity's certificate, revoked an hour ago
// for the reason.
void revokeIn(TrustTest& t, const std::string& file, const char* ca, const char* entity,
              uint32_t number, int32_t reason) {
    testca::CrlPlan plan;
    plan.number = number;
    testca::CrlEntryPlan entry;
    testca::serialOf(t.env, t.entity(entity), entry.serial);
    entry.time = testca::plusSeconds(pki::now(), -3600);
    entry.reason = reason;
    plan.entries.push_back(entry);
    t.put(file, t.crlOf(ca, plan));
}

Bytes flippedSignature(Bytes der) {
    der.back() ^= 0x01;
    return der;
}

struct Row {
    const char* name;
    const char* subject;                 // the entity asked about
    bool search = false;                 // by issuer and serial, with OCSP (else the stored one)
    std::function<void(TrustTest&)> setup;
    Answer answer;                       // search rows
    std::optional<SystemTime> time;
    bool ownCaRoot = false;              // "only the own CA's CRLs", the own CA the root
    const char* rule;                    // the rules' verdict
    int32_t veldan;                      // the status services' code
    int32_t qvdlg;                       // the check window's code
    Outcome outcome;                     // in the check window
};

class TrustTableTest : public TrustTest {
protected:
    // The rules' verdict of the row, and what it leaves the certificate.
    std::string rules(const Row& row, Outcome& outcome) {
        const trust::CheckTime time = checkTime(row.time);
        if (!row.search) {
            const trust::ChainResult chain = trust::checkChain(
                tables(), decode(entity(row.subject).certificate), time, chainSettings());
            outcome = chain.verdict == trust::Verdict::valid          ? Outcome::usable
                      : chain.verdict == trust::Verdict::undetermined ? Outcome::doubtful
                      : chain.fault.fault == trust::Fault::revoked    ? Outcome::revoked
                                                                      : Outcome::refused;
            return name(chain.fault.fault);
        }
        outcome = Outcome::refused;
        trust::OcspRequest request;
        const std::string issuer = issuerOf(row.subject);
        const trust::Serial serial = serialOf(row.subject);
        EXPECT_EQ(trust::makeOcspRequest(tables(), nullptr, &issuer, &serial, time, request),
                  trust::OcspFault::none);
        const std::optional<Bytes> response = network.respond(request.der);
        trust::OcspAnswer answer;
        const trust::OcspFault fault = trust::takeOcspAnswer(
            tables(), request, response.value_or(Bytes{}), time, chainSettings(), nullptr, answer);
        if (fault != trust::OcspFault::none) {
            return name(fault);
        }
        const trust::OcspOutcome use =
            trust::useOcspAnswer(tables(), answer, nullptr, time, chainSettings(), nullptr);
        keep = use.keep;
        if (answer.unknown()) {
            return "unknown";
        }
        if (use.use == trust::OcspUse::refused) {
            return "revoked";
        }
        outcome = use.use == trust::OcspUse::usable ? Outcome::usable : Outcome::refused;
        return std::string(answer.good() ? "good" : "revoked later") + ", chain " +
               name(use.chain.fault.fault);
    }

    // The storage holds the entity's certificate.
    bool holds(const std::string& subject) {
        StorageNode node = nullptr;
        const trust::Serial serial = serialOf(subject);
        return certificates->Ops->FindByIssuerAndSerial(certificates.get(),
                                                        issuerOf(subject).c_str(), serial.data(),
                                                        &node) == VD_STORAGE_OK;
    }

    bool keep = false; // the rules keep the certificate an OCSP answer gave

    // The row's folder and answers, made again before each of the three runs.
    void arrange(const Row& row) {
        Settings s;
        s.ocsp = row.search;
        s.onlyOwnCaCrls = row.ownCaRoot;
        prepare(s, row.search ? std::vector<std::string>{}
                              : std::vector<std::string>{std::string(row.subject) + ".cer"});
        // The user's own certificate is the intermediate CA's: the root is the own CA, for
        // the window (its context) and the status services (the certificate) alike.
        own = row.ownCaRoot ? decode(entity("intermediate-ca").certificate) : nullptr;
        const std::string ownCa = row.ownCaRoot ? issuerOf("intermediate-ca") : std::string();
        ownCa.copy(context.OwnCaName, sizeof context.OwnCaName - 1);
        context.OwnCaName[ownCa.size()] = '\0';
        if (row.setup) {
            row.setup(*this);
        }
        if (row.search) {
            answerBy(row.answer, row.subject, true);
        }
    }
};

TEST_F(TrustTableTest, OneVerdictForEachCaseInBothLibraries) {
    auto withAnswer = [](auto change) {
        Answer a;
        change(a);
        return a;
    };
    const auto carrying = [this](const char* name) {
        Answer a;
        a.carried = entity(name).certificate;
        return a;
    };
    const Bytes lookAlike = lookAlikeOf("director");
    const std::vector<Row> rows = {
        // Certificates, their chain and the CRLs of the storage.
        {"good", "director", false, {}, {}, {}, false, "valid", 0, 0, Outcome::usable},
        {"revoked", "revoked", false, {}, {}, {}, false, "revoked", 53, 53, Outcome::revoked},
        {"held", "held", false, {}, {}, {}, false, "revoked", 53, 53, Outcome::revoked},
        {"held, released by the delta CRL", "held", false,
         [](TrustTest& t) { t.put("intermediate-ca-delta.crl", t.pkiFile("intermediate-ca-delta.crl")); },
         {}, {}, false, "valid", 0, 0, Outcome::usable},
        {"revoked, only the own CA's CRLs and the own CA another one", "revoked", false, {}, {}, {},
         true, "revoked", 53, 53, Outcome::revoked},
        {"its CA revoked in the own CA's CRL, only the own CA's CRLs", "director", false,
         [](TrustTest& t) {
             revokeIn(t, "root-ca-full.crl", "root-ca", "intermediate-ca", 13,
                      OST_REASON_CA_COMPROMISE);
         },
         {}, {}, true, "revoked", 53, 53, Outcome::revoked},
        {"expired", "expired", false, {}, {}, {}, false, "expired", 52, 49, Outcome::refused},
        {"not yet valid", "not-yet-valid", false, {}, {}, {}, false, "expired", 52, 49,
         Outcome::refused},
        {"below an expired CA", "director", false,
         [](TrustTest& t) {
             t.put("intermediate-ca.cer", t.reissue("intermediate-ca", "root-ca", "root-ca", expiredCa()));
         },
         {}, {}, false, "expired", 52, 49, Outcome::refused},
        {"CRL stale", "director", false, staleCrl, {}, {}, false, "no CRL in force", 55, 49,
         Outcome::doubtful},
        {"CRL in force at the time asked for, stale now", "director", false, staleCrl, {},
         testca::plusSeconds(pki::now(), -10 * 86400), false, "no CRL in force", 55, 49,
         Outcome::doubtful},
        {"CRL badly signed", "director", false,
         [](TrustTest& t) {
             t.put("intermediate-ca-full.crl", flippedSignature(t.pkiFile("intermediate-ca-full.crl")));
         },
         {}, {}, false, "badly signed CRL", 54, 49, Outcome::refused},
        {"CRL badly signed beside a good one", "director", false,
         [](TrustTest& t) {
             t.put("forged.crl", flippedSignature(t.pkiFile("intermediate-ca-full.crl")));
         },
         {}, {}, false, "badly signed CRL", 54, 49, Outcome::refused},
        {"CRL of another CA", "director", false,
         [](TrustTest& t) { t.put("intermediate-ca-full.crl", t.pkiFile("root-ca-full.crl")); }, {},
         {}, false, "no CRL in force", 55, 49, Outcome::doubtful},
        {"CRLs in force that the storage does not list", "director", false,
         [](TrustTest& t) { t.crlsUnlisted(); }, {}, {}, false, "CRLs not listed", 49, 49,
         Outcome::doubtful},
        // A search by issuer and serial that the storage cannot answer: OCSP decides.
        {"OCSP good", "director", true, {}, carrying("director"), {}, false, "good, chain valid", 0,
         0, Outcome::usable},
        {"OCSP revoked", "revoked", true, {},
         withAnswer([&](Answer& a) { a.status = 1; a.revokedAt = testca::plusSeconds(pki::now(), -30 * 86400); a.carried = entity("revoked").certificate; }),
         {}, false, "revoked", 83, 83, Outcome::refused},
        {"OCSP revoked after the time asked for", "revoked", true, {},
         withAnswer([&](Answer& a) { a.status = 1; a.revokedAt = testca::plusSeconds(pki::now(), -30 * 86400); a.carried = entity("revoked").certificate; }),
         kBeforeRevocation, false, "revoked later, chain valid", 0, 0, Outcome::usable},
        {"OCSP unknown", "director", true, {}, withAnswer([](Answer& a) { a.status = 2; }), {}, false,
         "unknown", 83, 51, Outcome::refused},
        {"OCSP replayed", "director", true, {},
         withAnswer([&](Answer& a) { a.replay = true; a.carried = entity("director").certificate; }), {}, false,
         "replayed", 82, 51, Outcome::refused},
        {"OCSP stale", "director", true, {},
         withAnswer([&](Answer& a) { a.age = 2 * 86400; a.carried = entity("director").certificate; }), {}, false,
         "stale", 82, 51, Outcome::refused},
        {"OCSP from a stranger", "director", true, [](TrustTest& t) { t.put("tsp.cer", t.entity("tsp").certificate); },
         withAnswer([&](Answer& a) { a.signer = "tsp"; a.carried = entity("director").certificate; }), {}, false,
         "not a responder", 85, 51, Outcome::refused},
        {"OCSP from a revoked responder", "director", true,
         [](TrustTest& t) {
             revokeIn(t, "responder-revoked.crl", "intermediate-ca", "ocsp", 12,
                      OST_REASON_KEY_COMPROMISE);
         },
         carrying("director"), {}, false, "responder not valid", 85, 51, Outcome::refused},
        {"OCSP from a responder the storage lacks", "director", true,
         [](TrustTest& t) { t.remove("ocsp.cer"); }, carrying("director"), {}, false,
         "responder not stored", 84, 51, Outcome::refused},
        {"OCSP carrying a look-alike of it", "director", true, {},
         withAnswer([&](Answer& a) { a.carried = lookAlike; }), {}, false,
         "good, chain bad signature", 50, 51, Outcome::refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        arrange(row);
        Outcome byRules = Outcome::refused;
        keep = false;
        EXPECT_EQ(rules(row, byRules), row.rule);

        arrange(row);
        int32_t code = -1;
        bool offered = false;
        const bool passed = qvdlgCheck(row.subject, row.search, row.time, code, offered);
        // A certificate a CRL revokes is offered too (not strict), with its revoked code.
        const Outcome inWindow = passed                               ? Outcome::usable
                                 : !offered                           ? Outcome::refused
                                 : code == VdCertificateRevokedByCrl ? Outcome::revoked
                                                                      : Outcome::doubtful;
        EXPECT_EQ(code, row.qvdlg);
        EXPECT_STREQ(name(inWindow), name(row.outcome));
        const bool keptByWindow = holds(row.subject);

        arrange(row);
        const int32_t silent = veldanCheck(row.subject, row.search, row.time);
        EXPECT_EQ(silent, row.veldan);
        // A certificate from the network is kept by both as the rules keep it (only with a
        // good status, on a valid chain).
        if (row.search) {
            EXPECT_EQ(keptByWindow, keep);
            EXPECT_EQ(holds(row.subject), keep);
        }

        // One verdict: the window shows the rules' verdict, and the silent check takes the
        // certificate exactly when the window does (a doubt it cannot ask about refuses).
        EXPECT_STREQ(name(inWindow), name(byRules));
        EXPECT_EQ(silent == 0, inWindow == Outcome::usable);
    }
}

} // namespace
} // namespace trusttests

// See ViewerPki.h.
#include "ViewerPki.h"

#include "platform/Cp1251.h"
#include "protection/include/VdEngineKeys.h"
#include "protection/include/VdEngineRevocation.h"

#include <algorithm>

#include <QtGlobal>

#include <cstring>
#include <stdexcept>

namespace viewertests {
namespace {

// The Blob borrows the memory of bytes, so it is valid only while that vector lives and keeps its
// size. The const_cast is there because Data is a pointer to non-const; the functions below pass
// such a view only as input.
Blob view(const Bytes& bytes) {
    Blob blob{};
    blob.Length = static_cast<int32_t>(bytes.size());
    blob.Data = const_cast<uint8_t*>(bytes.data());
    return blob;
}

} // namespace

// The static is initialized on the first call, whatever its outcome. After a failure it holds
// null, so later calls return nullptr at once, without a second attempt or a second warning.
ViewerPki* ViewerPki::instance() {
    static std::unique_ptr<ViewerPki> made = [] {
        std::unique_ptr<ViewerPki> pki(new ViewerPki);
        std::string error;
        if (!pki->make(error)) {
            qWarning("the test PKI could not be made: %s", error.c_str());
            pki.reset();
        }
        return pki;
    }();
    return made.get();
}

// The order matters: the environment must be open before entities can be made, and the CRLs are
// signed with the entities' keys. The testca helpers report failure by throwing, which the catch
// turns into the error text.
bool ViewerPki::make(std::string& error) {
    if (!env_.open(PROJECT_BIN_DIR, 20, error)) {
        return false;
    }
    try {
        testca::PkiSettings settings;
        entities_ = testca::makePki(env_, settings);
        for (auto& [name, der] : testca::makeCrls(env_, entities_, settings)) {
            crls_[name] = der;
        }
        const testca::Entity& ca = entity("intermediate-ca");
        testca::CrlPlan bare;
        bare.number = 7;
        // The third field is the day of the week, left at 0. This is 30 May 2026, 09:15 UTC, which
        // the viewers show as 12:15 in summer time.
        bare.thisUpdate = SystemTime{2026, 5, 0, 30, 9, 15, 0, 0};
        bare.hasNextUpdate = false;
        crls_["empty.crl"] = testca::makeCrl(env_, ca, bare);
        // A copy of the plan without entries, so the issue time stays the same in both and only
        // the number, the next update and the entries differ.
        testca::CrlPlan listed = bare;
        listed.number = 8;
        listed.hasNextUpdate = true;
        listed.nextUpdate = SystemTime{2026, 6, 0, 6, 9, 15, 0, 0};
        for (int i = 0; i < 3; ++i) {
            testca::CrlEntryPlan entry;
            // Serials are big-endian in the array, with the low byte at index 19. The three
            // entries get 0A11, 0A22 and 0A33.
            entry.serial[19] = static_cast<uint8_t>(0x11 * (i + 1));
            entry.serial[18] = 0x0A;
            entry.time = SystemTime{2026, 5, 0, static_cast<uint16_t>(10 + i), 12, 0, 0, 0};
            entry.reason = i == 2 ? -1 : i + 1; // keyCompromise, cACompromise, no reason
            listed.entries.push_back(entry);
        }
        crls_["entries.crl"] = testca::makeCrl(env_, ca, listed);
        // The middle entry's reason (privilegeWithdrawn, 9) becomes 11, which no CRL may hold.
        testca::CrlPlan damaged = listed;
        // With the reasons now 1, 9 and 2, the value 9 occurs in one entry only, so the search
        // below can only hit the middle one.
        damaged.entries[1].reason = 9;
        damaged.entries[2].reason = 2;
        Bytes bytes = testca::makeCrl(env_, ca, damaged);
        const uint8_t reason[] = {0x55, 0x1D, 0x15, 0x04, 0x03, 0x0A, 0x01, 0x09};
        // One byte is replaced in place and no length changes, so the encoding around it still
        // parses and only the reason value is bad.
        auto at = std::search(bytes.begin(), bytes.end(), std::begin(reason), std::end(reason));
        if (at == bytes.end()) {
            error = "no reason code 9 in the CRL";
            return false;
        }
        *(at + sizeof reason - 1) = 0x0B;
        crls_["damaged.crl"] = bytes;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

// Works in three engine steps: a key request from the opened container, a certificate request
// around it, then the certificate issued from that. The same signer is used throughout, which
// makes the result self-signed.
Bytes ViewerPki::selfSigned(const std::string& subject) const {
    PkiEngine* e = engine();
    OstrelInterface* f = formats();
    const testca::Entity& owner = entity("director");
    Blob container = view(owner.container);
    testca::Ref key;
    testca::need(PkiOps_OpenKeyContainer(e)(e, f, &container, owner.password.c_str(), &key.object),
                 "the director's key");
    OstSigner* own = env_.signer(*owner.signatureKey);
    // This blob receives the result of each of the three steps, so its content has to be taken out
    // before the next call reuses it.
    Blob blob{};
    testca::need(PkiOps_CreateKeyRequest(e)(e, f, key.object, own, &blob), "a key request");
    const Bytes keyRequest = testca::take(e, blob);
    Blob keyRequestBlob = view(keyRequest);
    const std::string name = platform::utf8ToCp1251(subject);
    uint8_t value1[4] = {'T', 'E', 'S', 'T'};
    testca::need(PkiOps_CreateCertificateRequest(e)(e, f, nullptr, own, name.c_str(),
                                                    &keyRequestBlob, 1, 0, 0, 1, "", "", "", "",
                                                    "", "", value1, sizeof value1, nullptr, 0, 1,
                                                    0, "", &blob),
                 "a certificate request");
    const Bytes request = testca::take(e, blob);
    PkiIssueOptions options{};
    // The other serial bytes stay zero, so the certificate's serial number is 5C.
    options.serial[19] = 0x5C;
    options.notBefore = SystemTime{2024, 1, 0, 1, 0, 0, 0, 0};
    options.notAfter = SystemTime{2049, 12, 0, 31, 0, 0, 0, 0};
    options.isCa = 1;
    options.pathLength = -1;
    options.keyUsage = -1;
    Blob requestBlob = view(request);
    testca::need(PkiOps_IssueCertificateFromRequest(e)(e, f, &requestBlob, nullptr, own, &options,
                                                       &blob),
                 "a self-signed certificate");
    return testca::take(e, blob);
}

// The count must not be negative, since it is cast to size_t for the resize.
Bytes ViewerPki::crlOf(int count, const Bytes& signer) const {
    testca::Entity ca;
    ca.name = "signer";
    ca.certificate = signer.empty() ? entity("intermediate-ca").certificate : signer;
    // The key pair is copied because this temporary entity owns its key, while the one in
    // entities_ must keep its own for later calls.
    ca.signatureKey = std::make_unique<testca::KeyPair>(
        *entity(signer.empty() ? "intermediate-ca" : "director").signatureKey);
    testca::CrlPlan plan;
    plan.number = 9;
    plan.thisUpdate = SystemTime{2026, 5, 0, 30, 9, 15, 0, 0};
    plan.hasNextUpdate = false;
    plan.entries.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        testca::CrlEntryPlan& entry = plan.entries[static_cast<size_t>(i)];
        // Serials start at 1 and fill the last four bytes, high byte first: index 255 gives serial
        // 256, stored as 00 00 01 00.
        const uint32_t serial = static_cast<uint32_t>(i) + 1;
        entry.serial[16] = static_cast<uint8_t>(serial >> 24);
        entry.serial[17] = static_cast<uint8_t>(serial >> 16);
        entry.serial[18] = static_cast<uint8_t>(serial >> 8);
        entry.serial[19] = static_cast<uint8_t>(serial);
        entry.time = SystemTime{2026, 5, 0, 10, 12, 0, 0, 0};
        entry.reason = 1;
    }
    return testca::makeCrl(env_, ca, plan);
}

DialogsContext ViewerPki::context() const {
    DialogsContext context{};
    context.Engine = engine();
    context.Formats = formats();
    return context;
}

const testca::Entity& ViewerPki::entity(const std::string& name) const {
    return testca::entityNamed(entities_, name);
}

// An unknown name throws, so a misspelt CRL name in a test does not pass for an empty CRL.
const Bytes& ViewerPki::crlBytes(const std::string& name) const {
    auto it = crls_.find(name);
    if (it == crls_.end()) {
        throw std::runtime_error("no CRL " + name);
    }
    return it->second;
}

// The status of the call is not looked at: object starts as null, so if the engine sets none the
// holder is empty and its destructor does nothing. The two functions below work the same way.
Held ViewerPki::decodeCertificate(const Bytes& der) const {
    Blob blob = view(der);
    OstObject* object = nullptr;
    engine()->Ops->DecodeCertificate(engine(), formats(), &blob, &object);
    return Held(object);
}

Held ViewerPki::decodeRequest(const Bytes& der) const {
    Blob blob = view(der);
    OstObject* object = nullptr;
    PkiOps_DecodeRequest(engine())(engine(), formats(), &blob, &object);
    return Held(object);
}

Held ViewerPki::decodeCrl(const Bytes& der) const {
    Blob blob = view(der);
    OstObject* object = nullptr;
    PkiOps_DecodeCrl(engine())(engine(), formats(), &blob, &object);
    return Held(object);
}

Held ViewerPki::certificate(const std::string& name) const {
    return decodeCertificate(entity(name).certificate);
}

Held ViewerPki::request(const std::string& name) const {
    return decodeRequest(entity(name).request);
}

Held ViewerPki::crl(const std::string& name) const {
    return decodeCrl(crlBytes(name));
}

} // namespace viewertests

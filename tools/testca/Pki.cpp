// What the test PKI holds, and its making through the engine's CA-side operations: for
// each owner a key pair (two for owners with a key-agreement key), a key container under a
// known password, a key request, a certificate request, and the certificate issued from
// that request by its CA. Everything is drawn from the seed, so a seed always gives the
// same bytes.
#include "TestPki.h"

#include "platform/Cp1251.h"
#include "platform/SafeFile.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace testca {

namespace {

// Turns a fixed table of owners into keys, containers, requests and certificates, and writes them
// to a folder. makePki walks the table in order and takes each owner from key pair to certificate
// before the next begins, so that an issuer's key and certificate are at hand when its first
// subject needs them. The table is built anew from the settings on each call, which lets
// revocationOf find an owner's revocation again by name. writePki stores the finished entities,
// and certificateTypeByte reads one extension back out of a certificate with OpenSSL alone.
constexpr char kSeal[] = "1.2.804.2.1.1.1.3.9";
constexpr char kTimeStamping[] = "1.3.6.1.5.5.7.3.8";
constexpr char kOcspSigning[] = "1.3.6.1.5.5.7.3.9";
constexpr char kDvcs[] = "1.3.6.1.5.5.7.3.10";
const std::string kRegistration = std::string(OST_VENDOR_ARC) + ".1.1.8.2";

// Each value is 1 shifted by the bit number that X.509 KeyUsage gives the use, so a user's mask
// below is 1 + 2 + 16 = 19 and a CA's is 32 + 64 = 96.
constexpr int32_t kDigitalSignature = 1 << 0;
constexpr int32_t kNonRepudiation = 1 << 1;
constexpr int32_t kKeyAgreement = 1 << 4;
constexpr int32_t kCertificateSigning = 1 << 5;
constexpr int32_t kCrlSigning = 1 << 6;

// Rows are filled by position, so a new field belongs at the end, with a default. agreementKey
// must be true exactly when keyUsage has kKeyAgreement: the first makes the key, the second asks
// for it in the request.
struct Plan {
    const char* name;
    const char* subject;  // UTF-8
    const char* issuer;   // entity name; nullptr: self-signed
    int32_t type, subtype;
    bool isCa;
    // CA levels allowed below this one: 1 for the root, 0 for the intermediate CA, which may issue
    // only end certificates, and -1 in rows that are no CA.
    int32_t pathLength;
    int32_t keyUsage;
    bool agreementKey;
    std::string extKeyUsage1, extKeyUsage2;
    // For the gateways this points into settings.gatewayCodes, so the settings must outlive the
    // rows.
    const char* edrpou;
    const char* drfo;
    SystemTime notBefore, notAfter;
    bool ocspNoCheck = false;
    Revocation revocation{};
};

// Midnight at the start of the day; the 0 in third place is the day of the week, left unset.
constexpr SystemTime at(uint16_t year, uint16_t month, uint16_t day) {
    return SystemTime{year, month, 0, day, 0, 0, 0, 0};
}

SystemTime plusDays(const SystemTime& time, int days) { return plusSeconds(time, days * 86400LL); }

// An issuer must stand before everything it issues, since makePki looks it up among the entities
// already made.
std::vector<Plan> plans(const PkiSettings& settings) {
    const SystemTime from = at(2024, 1, 1);
    const SystemTime to = at(2049, 12, 31);
    const int32_t user = kDigitalSignature | kNonRepudiation | kKeyAgreement;
    const int32_t server = kDigitalSignature | kNonRepudiation;
    const int32_t ca = kCertificateSigning | kCrlSigning;
    return {
        {"root-ca", "CN=Test Root CA, O=Tarneya Test PKI, C=UA", nullptr, 1, 0, true, 1, ca,
         false, "", "", "", "", from, to},
        {"intermediate-ca", "CN=Test Intermediate CA, O=Tarneya Test PKI, C=UA", "root-ca", 1, 0,
         true, 0, ca, false, "", "", "", "", from, to},
        {"gateway-norva", "CN=Norva Gateway, O=Norva, C=UA", "intermediate-ca", 4, 0, false, -1,
         user, true, kSeal, "", settings.gatewayCodes[0].c_str(), "", from, to},
        {"gateway-tavir", "CN=Tavir Gateway, O=Tavir, C=UA", "intermediate-ca", 4, 0, false, -1,
         user, true, kSeal, "", settings.gatewayCodes[1].c_str(), "", from, to},
        {"gateway-dks", "CN=DKS Gateway, O=DKS, C=UA", "intermediate-ca", 4, 0, false, -1, user,
         true, kSeal, "", settings.gatewayCodes[2].c_str(), "", from, to},
        {"director", "CN=Петренко Іван Степанович, SN=Петренко, GN=Іван Степанович, "
                     "title=Директор, O=Test Enterprise, C=UA",
         "intermediate-ca", 4, 0, false, -1, user, true, "", "", "30000001", "1234567890", from,
         to},
        {"accountant", "CN=Accountant Kovalenko, SN=Kovalenko, GN=Olena, title=Chief accountant, "
                       "O=Test Enterprise, C=UA",
         "intermediate-ca", 4, 0, false, -1, user, true, "", "", "30000001", "2345678901", from,
         to},
        {"enterprise-seal", "CN=Test Enterprise Seal, O=Test Enterprise, C=UA", "intermediate-ca",
         4, 0, false, -1, user, true, kSeal, "", "30000001", "", from, to},
        {"tsp", "CN=Test Time-Stamp Server, O=Tarneya Test PKI, C=UA", "intermediate-ca", 2, 2,
         false, -1, server, false, kTimeStamping, "", "", "", from, to},
        // A delegated responder: nobody checks its own status (id-pkix-ocsp-nocheck), so its
        // certificate lives only a month around the PKI's "now".
        {"ocsp", "CN=Test OCSP Server, O=Tarneya Test PKI, C=UA", "intermediate-ca", 2, 3, false,
         -1, server, false, kOcspSigning, "", "", "", plusDays(settings.now, -1),
         plusDays(settings.now, 30), true},
        {"ra", "CN=Test Registration Administrator, O=Tarneya Test PKI, C=UA", "intermediate-ca", 3,
         0, false, -1, server, false, kRegistration, "", "", "", from, to},
        {"dvcs", "CN=Test DVCS Server, O=Tarneya Test PKI, C=UA", "intermediate-ca", 2, 4, false,
         -1, server, false, kDvcs, "", "", "", from, to},
        // Expired, but inside its CA's validity (a certificate outside it could never have
        // been valid at all).
        {"expired", "CN=Expired User, O=Test Enterprise, C=UA", "intermediate-ca", 4, 0, false, -1,
         user, true, "", "", "30000001", "3456789012", at(2024, 1, 1), at(2024, 12, 31)},
        {"not-yet-valid", "CN=Future User, O=Test Enterprise, C=UA", "intermediate-ca", 4, 0,
         false, -1, user, true, "", "", "30000001", "4567890123", at(2040, 1, 1),
         at(2045, 1, 1)},
        // Owners the intermediate CA's CRLs revoke: for a key compromise, on hold in the
        // full CRL and released by removeFromCRL in the delta CRL, and without a reason code.
        {"revoked", "CN=Revoked User, O=Test Enterprise, C=UA", "intermediate-ca", 4, 0, false,
         -1, user, true, "", "", "30000001", "5678901234", from, to, false,
         {OST_REASON_KEY_COMPROMISE, 30, false}},
        {"held", "CN=Held User, O=Test Enterprise, C=UA", "intermediate-ca", 4, 0, false, -1,
         user, true, "", "", "30000001", "6789012345", from, to, false,
         {OST_REASON_CERTIFICATE_HOLD, 20, true}},
        {"no-reason", "CN=Revoked Without Reason, O=Test Enterprise, C=UA", "intermediate-ca", 4,
         0, false, -1, user, true, "", "", "30000001", "7890123456", from, to, false,
         {-1, 10, false}},
        // Another enterprise's director: what is meant for that enterprise is not ours.
        {"other-enterprise", "CN=Other Enterprise Director, O=Other Enterprise, C=UA",
         "intermediate-ca", 4, 0, false, -1, user, true, "", "", "30000002", "8901234567", from,
         to},
    };
}

} // namespace

// Goes through a file time, which counts steps of 100 ns: 10000000 make a second and 864000000000
// a day. The conversion back carries months and leap years, and negative seconds lead into the
// past.
SystemTime plusSeconds(const SystemTime& time, int64_t seconds) {
    int64_t fileTime = 0;
    SystemTime out{};
    if (!veldan::engine::toFileTime(time, fileTime) ||
        !veldan::engine::fromFileTime(fileTime + seconds * 10000000LL, out)) {
        throw std::runtime_error("no valid time around the settings' now");
    }
    return out;
}

// Sets the same values as makePki, provided settings.now is the same: "revoked" gets a time 30
// days before it. A name that is not in the table leaves the entity as it was.
void revocationOf(const PkiSettings& settings, Entity& entity) {
    for (const Plan& plan : plans(settings)) {
        if (entity.name == plan.name) {
            entity.revocation = plan.revocation;
            entity.revokedAt = plusSeconds(settings.now, -plan.revocation.daysAgo * 86400LL);
        }
    }
}

// Slashes at the end are dropped first, so "a/b//" and "intermediate-ca" give
// "a/b/intermediate-ca-full.crl".
std::string crlAddress(const PkiSettings& settings, const std::string& ca) {
    std::string base = settings.crlUrl;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/" + ca + "-full.crl";
}

// Needs an opened environment. The signers made on the way keep the addresses of the key pairs,
// which is why these live on the heap: moving an entity into the list leaves its keys in place.
std::vector<Entity> makePki(Environment& env, const PkiSettings& settings) {
    PkiEngine* e = env.engine();
    OstrelInterface* f = env.formats();
    std::vector<Entity> entities;
    for (const Plan& plan : plans(settings)) {
        Entity entity;
        entity.name = plan.name;
        entity.password = std::string(plan.name) + "-password";
        entity.issuer = plan.issuer ? plan.issuer : plan.name;
        entity.revocation = plan.revocation;
        entity.revokedAt = plusDays(settings.now, -plan.revocation.daysAgo);
        entity.signatureKey = std::make_unique<KeyPair>();
        // The owner's name and the purpose make the label, so "director signature" and "director
        // agreement" are separate sequences, and a new row in the table does not change the key
        // pairs of the others.
        env.generateKey(entity.name + " signature", *entity.signatureKey);
        if (plan.agreementKey) {
            entity.agreementKey = std::make_unique<KeyPair>();
            env.generateKey(entity.name + " agreement", *entity.agreementKey);
        }
        // The container, then the key as it opens from it.
        PkiKeyMaterial material{&entity.signatureKey->curve, entity.signatureKey->privateKey,
                                entity.signatureKey->publicKey, nullptr, nullptr, nullptr};
        if (entity.agreementKey) {
            material.agreementCurve = &entity.agreementKey->curve;
            material.agreementPrivateKey = entity.agreementKey->privateKey;
            material.agreementPublicKey = entity.agreementKey->publicKey;
        }
        Blob blob{};
        need(PkiOps_CreateKeyContainer(e)(e, f, env.provider(), &material,
                                          entity.password.c_str(), VD_ENGINE_MIN_ITERATIONS, &blob),
             "key container of " + entity.name);
        // Taken out at once, because blob receives the output of the next call too.
        entity.container = take(e, blob);
        Ref key;
        Blob container = view(entity.container);
        need(PkiOps_OpenKeyContainer(e)(e, f, &container, entity.password.c_str(), &key.object),
             "opening the container of " + entity.name);
        OstSigner* own = env.signer(*entity.signatureKey);
        need(PkiOps_CreateKeyRequest(e)(e, f, key.object, own, &blob),
             "key request of " + entity.name);
        Bytes keyRequest = take(e, blob);

        // The certificate request, naming the issuer's certificate.
        const Entity* issuer = nullptr;
        // The root is not in the list yet, so its own name finds nothing and issuer stays null.
        // The pointer holds only until the push_back below, which may move the list.
        for (const Entity& other : entities) {
            if (other.name == entity.issuer) {
                issuer = &other;
            }
        }
        // Null is right only for a self-signed row. Without this check, a row placed before its
        // issuer would be signed with its own key further down.
        need(plan.issuer == nullptr || issuer != nullptr, "no issuer for " + entity.name);
        Ref caCert;
        if (issuer) {
            Blob der = view(issuer->certificate);
            need(e->Ops->DecodeCertificate(e, f, &der, &caCert.object), "issuer certificate");
        }
        Blob keyRequestBlob = view(keyRequest);
        const std::string subject = platform::utf8ToCp1251(plan.subject);
        // Every issued certificate names the CRL of its issuer (the root has none).
        const std::string urls =
            plan.issuer ? crlAddress(settings, plan.issuer) + '\0' : std::string();
        uint8_t value1[4] = {'T', 'E', 'S', 'T'};
        // urls brings a zero of its own besides the one c_str adds, so the address is followed by
        // an empty string. The CRL signing bit has no flag here; it reaches the certificate
        // through options.keyUsage.
        need(PkiOps_CreateCertificateRequest(e)(
                 e, f, caCert.object, own, subject.c_str(), &keyRequestBlob,
                 (plan.keyUsage & kCertificateSigning) != 0, (plan.keyUsage & kKeyAgreement) != 0,
                 0, (plan.keyUsage & kNonRepudiation) != 0, plan.extKeyUsage1.c_str(),
                 plan.extKeyUsage2.c_str(), plan.edrpou, plan.drfo, "", "", value1,
                 sizeof value1, nullptr, 0, plan.type, plan.subtype, urls.c_str(), &blob),
             "certificate request of " + entity.name);
        entity.request = take(e, blob);

        // The certificate, issued from the request by the issuer's key.
        PkiIssueOptions options{};
        env.draw("serial", options.serial + 12, 8);
        // The serial fills the last 8 of 20 bytes, the rest being zero. Clearing the top bit keeps
        // the number positive in DER, and setting 0x10 keeps the first byte from being zero: a
        // drawn 0x83 becomes 0x03, then 0x13.
        options.serial[12] &= 0x7F;
        options.serial[12] |= 0x10; // eight bytes, never a leading zero
        options.notBefore = plan.notBefore;
        options.notAfter = plan.notAfter;
        options.isCa = plan.isCa;
        options.pathLength = plan.pathLength;
        options.keyUsage = plan.keyUsage;
        options.enhanced = 1;
        options.ocspNoCheck = plan.ocspNoCheck ? 1 : 0;
        // The root signs its own certificate; caCert is then still empty, and the call below gets
        // a null issuer.
        const KeyPair& issuingKey = issuer ? *issuer->signatureKey : *entity.signatureKey;
        Blob requestBlob = view(entity.request);
        need(PkiOps_IssueCertificateFromRequest(e)(e, f, &requestBlob, caCert.object,
                                                   env.signer(issuingKey), &options, &blob),
             "certificate of " + entity.name);
        entity.certificate = take(e, blob);
        // Only now can later rows find this entity as their issuer, with its certificate already
        // in place.
        entities.push_back(std::move(entity));
    }
    return entities;
}

// Stops at the first failure with the reason in error; files written before it stay in the folder.
// An empty list still gives passwords.txt and index.txt, each with its heading line.
bool writePki(const std::vector<Entity>& entities, const std::string& folder, std::string& error) {
    if (!platform::makeFolders(folder)) {
        error = "cannot make " + folder;
        return false;
    }
    std::ostringstream passwords;
    std::ostringstream index;
    passwords << "# key container passwords of the test PKI (file password)\n";
    index << "# name issuer certificate request container\n";
    for (const Entity& entity : entities) {
        const std::string base = folder + "/" + entity.name;
        // The key containers and the password list are secrets: owner-only from creation.
        struct Output {
            const char* suffix;
            const Bytes* bytes;
            unsigned mode;
        };
        for (const Output& out : {Output{".cer", &entity.certificate, platform::kPlainFileMode},
                                  Output{".req", &entity.request, platform::kPlainFileMode},
                                  Output{".key", &entity.container, platform::kSecretFileMode}}) {
            if (!platform::writeFileAtomic(base + out.suffix, out.bytes->data(), out.bytes->size(),
                                           &error, out.mode)) {
                return false;
            }
        }
        passwords << entity.name << ".key " << entity.password << "\n";
        // Fields are parted by single spaces, so names must hold none: "director intermediate-ca
        // director.cer director.req director.key". The root names itself as issuer.
        index << entity.name << " " << entity.issuer << " " << entity.name << ".cer "
              << entity.name << ".req " << entity.name << ".key\n";
    }
    // Both lists come after the files they name, and the index is tried only when the passwords
    // were written.
    return platform::writeFileAtomic(folder + "/passwords.txt", passwords.str(), &error,
                                     platform::kSecretFileMode) &&
           platform::writeFileAtomic(folder + "/index.txt", index.str(), &error);
}

// Gives the number held in the certificate type extension, -1 when the certificate has no such
// extension, and -2 when the certificate or the extension's content cannot be parsed.
int certificateTypeByte(const Bytes& der) {
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) {
        return -2;
    }
    // The 1 makes OpenSSL accept only the dotted form and not look the text up as a name.
    ASN1_OBJECT* oid = OBJ_txt2obj(OST_OID_EXT_CERTIFICATE_TYPE, 1);
    const int index = X509_get_ext_by_OBJ(cert, oid, -1);
    int value = -1;
    if (index >= 0) {
        // The data still belongs to cert, so cert may be freed only after the number has been
        // read.
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(cert, index));
        // A separate pointer, because d2i_ASN1_INTEGER moves the one it is given past what it has
        // read.
        const unsigned char* q = ASN1_STRING_get0_data(data);
        ASN1_INTEGER* number = d2i_ASN1_INTEGER(nullptr, &q, ASN1_STRING_length(data));
        value = number ? static_cast<int>(ASN1_INTEGER_get(number)) : -2;
        ASN1_INTEGER_free(number);
    }
    ASN1_OBJECT_free(oid);
    X509_free(cert);
    return value;
}

} // namespace testca

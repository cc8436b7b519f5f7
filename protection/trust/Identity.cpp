// What a certificate says of itself, the rights of an issuer, and the checked marks
// (Trust.h).
#include "protection/trust/include/Trust.h"

namespace trust {

namespace {

// X.509 numbers these key usage bits 5 and 6, so the masks are 32 and 64, and flags of 96 allow
// both.
constexpr int32_t kKeyCertSign = 1 << 5;
constexpr int32_t kCrlSign = 1 << 6;

// The key usage of a certificate: its flags, -1 without the element, -2 when damaged.
int32_t keyUsageOf(OstObject* certificate) {
    const OstCertificateOps* ops = certificateOps(certificate);
    int32_t flags = 0;
    // An object without the certificate table yields an error here and so -2, which denies the
    // right just as a damaged element does.
    const int32_t r = ops ? ops->KeyUsage(certificate, &flags) : OST_E_ARGUMENT;
    return r == OST_OK ? flags : r == OST_ABSENT ? -1 : -2;
}

bool isCa(OstObject* certificate, int32_t& pathLength) {
    const OstCertificateOps* ops = certificateOps(certificate);
    int32_t ca = 0;
    // Set before the call so that -1 remains when no limit is written; mayIssue reads a negative
    // value as unlimited.
    pathLength = -1;
    return ops && ops->BasicConstraints(certificate, &ca, &pathLength) == OST_OK && ca;
}

// A key usage element allows the bit: present with it, or absent.
bool usageAllows(OstObject* certificate, int32_t bit) {
    const int32_t usage = keyUsageOf(certificate);
    // The sign test must come before the mask. In two's complement -2 has every bit set but the
    // lowest, so -2 & 32 is 32 and a damaged element would otherwise grant the right.
    return usage == -1 || (usage >= 0 && (usage & bit) != 0);
}

} // namespace

// Empty means failure. Two failed encodings would compare equal, so a caller that compares results
// must first test one of them for empty.
Bytes encodingOf(OstrelInterface* formats, OstObject* object) {
    if (!formats || !object) {
        return {};
    }
    Blob der{};
    if (object->ops->Encode(object, &der) != OST_OK) {
        // The blob is freed on failure as well, in case Encode allocated before it gave up.
        formats->ops->FreeBlob(formats, &der);
        return {};
    }
    Bytes bytes = der.Data && der.Length > 0 ? Bytes(der.Data, der.Data + der.Length) : Bytes();
    formats->ops->FreeBlob(formats, &der);
    return bytes;
}

// On false, id may be partly filled and must not be used.
bool readIdentity(const Tables& tables, OstObject* certificate, Identity& id) {
    PkiEngine* e = tables.engine;
    const OstCertificateOps* ops = certificateOps(certificate);
    if (!ops || !e) {
        return false;
    }
    std::array<char, VD_ENGINE_NAME_SIZE> issuer{};
    std::array<char, VD_ENGINE_NAME_SIZE> subject{};
    if (!e->Ops->GetIssuerAndSerial(e, tables.formats, certificate, issuer.data(), id.serial.data(),
                                    nullptr) ||
        !e->Ops->GetSubjectInfo(e, tables.formats, certificate, subject.data(), nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr)) {
        return false;
    }
    issuer.back() = '\0';
    subject.back() = '\0';
    id.issuer = issuer.data();
    id.subject = subject.data();
    const int32_t authority = ops->AuthorityKeyId(certificate, id.authority.data());
    const int32_t own = ops->SubjectKeyId(certificate, id.own.data());
    // A missing key identifier is ordinary and only clears its flag below; a result other than OK
    // or absent means a damaged extension and fails the whole read.
    if ((authority != OST_OK && authority != OST_ABSENT) || (own != OST_OK && own != OST_ABSENT)) {
        return false;
    }
    id.hasAuthority = authority == OST_OK;
    id.hasOwn = own == OST_OK;
    // Clears what an earlier use of id or the failed read may have left. Whether the identifier
    // exists is told by the flag, not by its bytes.
    if (!id.hasAuthority) {
        id.authority.fill(0);
    }
    if (!id.hasOwn) {
        id.own.fill(0);
    }
    return true;
}

// The return value says whether the question could be answered, and valid holds the answer. On
// false valid is not written, so the caller must give it a starting value.
bool validAt(const Tables& tables, OstObject* certificate, const SystemTime& time, bool& valid) {
    PkiEngine* e = tables.engine;
    int32_t expired = 1;
    if (!e || !e->Ops->IsExpiredAt(e, tables.formats, certificate, &time, &expired)) {
        return false;
    }
    valid = expired == 0;
    return true;
}

bool mayIssue(OstObject* issuer, int intermediates) {
    int32_t pathLength = -1;
    // intermediates is held against the path length limit: a limit of 0 admits 0 intermediates and
    // refuses 1, while a negative limit admits every number.
    return isCa(issuer, pathLength) && usageAllows(issuer, kKeyCertSign) &&
           (pathLength < 0 || intermediates <= pathLength);
}

bool maySignCrls(OstObject* issuer) {
    int32_t pathLength = -1;
    // The path length is read because isCa returns it, but it limits the certificates below a CA
    // and has no bearing on its CRLs.
    return isCa(issuer, pathLength) && usageAllows(issuer, kCrlSign);
}

bool sameAsStored(const Tables& tables, StorageNode node, OstObject* certificate) {
    CertificateStorage* s = tables.certificates;
    ObjectRef stored;
    if (!s || !node || s->Ops->GetCertificate(s, node, stored.out()) != VD_STORAGE_OK) {
        return false;
    }
    const Bytes held = encodingOf(tables.formats, stored.get());
    // The whole encoding is compared, since a different certificate can bear the same issuer and
    // serial. The test for empty keeps two failed encodings from passing as a match.
    return !held.empty() && held == encodingOf(tables.formats, certificate);
}

namespace {

// The node of the very certificate stored, or nullptr.
StorageNode storedNode(const Tables& tables, OstObject* certificate, const Identity& id) {
    // Finds by issuer and serial, then confirms by content, so a mark is neither read from nor set
    // on a stored certificate that merely shares those two.
    CertificateStorage* s = tables.certificates;
    StorageNode node = nullptr;
    if (!s ||
        s->Ops->FindByIssuerAndSerial(s, id.issuer.c_str(), id.serial.data(), &node) != VD_STORAGE_OK ||
        !sameAsStored(tables, node, certificate)) {
        return nullptr;
    }
    return node;
}

} // namespace

bool markedValid(const Tables& tables, OstObject* certificate, const Identity& id,
                 const CheckTime& time) {
    // A mark says "valid now": it stands for no other time (a certificate on hold then and
    // released since is valid now, not then).
    if (!time.present()) {
        return false;
    }
    StorageNode node = storedNode(tables, certificate, id);
    bool valid = false;
    // The mark does not cover the passage of time: a certificate marked last week may have expired
    // since, so its validity period is checked on each use. The node test comes first because a
    // node also proves that the storage exists.
    return node && tables.certificates->Ops->IsCheckedStateValid(tables.certificates, node) == 1 &&
           validAt(tables, certificate, time.time(), valid) && valid;
}

void markValid(const Tables& tables, OstObject* certificate, const Identity& id,
               const CheckTime& time) {
    // The same limit as in markedValid: a result reached for another time must not be recorded as
    // valid now.
    if (!time.present()) {
        return;
    }
    // A certificate that is not in the storage has no node to carry the mark, and is silently left
    // unmarked.
    if (StorageNode node = storedNode(tables, certificate, id)) {
        tables.certificates->Ops->SetCheckedState(tables.certificates, node, 1);
    }
}

} // namespace trust

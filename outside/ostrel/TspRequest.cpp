// The time-stamp request (class 4905, interface 4146): a TimeStampReq read and written by
// hand. It always carries a fresh nonce, so that a token can be tied to it; it may carry
// our signature extension, whose signed bytes are the request without that extension.
#include "outside/ostrel/Tsp.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include "protection/include/CryptoProvider.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

using der::Bytes;

// Builds, reads and verifies time-stamp requests, signed or unsigned. parse splits the DER into
// Parts: the body elements byte for byte, the other extensions, and the pieces of the signature
// extension. unsignedDer joins the first two again into the signed bytes, which both build and
// verify take from it, so they agree on what the signature covers. decode and build each store
// der_ and parts_ only after parse accepts the data, and an empty der_ means there is no request
// yet.
void append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

TspRequest* requestOf(OstObject* self) { return as<TspRequest>(self); }

int32_t opFields(OstObject* self, OstTspRequestFields* out) {
    TspRequest* request = requestOf(self);
    if (!request || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return request->fields(*out); });
}

// Both signerCert and signer may be null, but a given signerCert must be a Certificate, since
// build uses the cast result unchecked. The upper bound on length protects the copy into
// imprint.hash.
int32_t opBuild(OstObject* self, const uint8_t* hash, int32_t length, OstObject* signerCert,
                OstSigner* signer) {
    TspRequest* request = requestOf(self);
    if (!request || !hash || length <= 0 || length > OST_IMPRINT_MAX ||
        (signerCert && !as<Certificate>(signerCert))) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return request->build(hash, length, signerCert, signer); });
}

// The parameters are checked here because verify dereferences the same cast without a test.
int32_t opVerify(OstObject* self, const uint8_t* key, int32_t length, OstObject* parameters) {
    TspRequest* request = requestOf(self);
    if (!request || !key || length <= 0 || !as<KeyParameters>(parameters)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return request->verify(key, length, parameters); });
}

const OstTspRequestOps kRequestOps = {OST_OBJECT_BASE_OPS, opFields, opBuild, opVerify};

// The signature extension's value: SEQUENCE { IssuerAndSerialNumber, AlgorithmIdentifier,
// OCTET STRING }.
bool readSignature(const uint8_t* data, size_t length, Bytes& issuer, Bytes& serial,
                   std::string& oid, Bytes& signature) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!der::onlyElement(0x30, data, length, c, n)) {
        return false;
    }
    der::Reader value(c, n);
    if (!value.next(0x30, c, n)) {
        return false;
    }
    if (!der::readIssuerAndSerial(c, n, issuer, serial)) {
        return false;
    }
    if (!value.next(0x30, c, n)) {
        return false;
    }
    // Only the OID is taken; algorithm parameters may follow it and are passed over, as the end of
    // this reader is not asked for.
    der::Reader algorithm(c, n);
    if (!algorithm.next(0x06, c, n)) {
        return false;
    }
    oid = der::oidText(c, n);
    if (!value.next(0x04, c, n) || !value.atEnd()) {
        return false;
    }
    signature.assign(c, c + n);
    return true;
}

} // namespace

// The AlgorithmIdentifier is written with the OID alone, without a NULL or other parameters;
// readImprint accepts it either way.
Bytes imprintDer(const OstMessageImprint& imprint) {
    return der::sequence({der::sequence({der::oid(imprint.algorithm)}),
                          der::octets(imprint.hash, static_cast<size_t>(imprint.length))});
}

bool readImprint(const uint8_t* content, size_t length, OstMessageImprint& out) {
    der::Reader reader(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!reader.next(0x30, c, n)) {
        return false;
    }
    der::Reader algorithm(c, n);
    if (!algorithm.next(0x06, c, n)) {
        return false;
    }
    const std::string oid = der::oidText(c, n);
    // The size test belongs before the memcpy below, which relies on n fitting into out.hash.
    if (oid.empty() || putText(std::string_view(oid), out.algorithm, OST_OID_TEXT_SIZE) != OST_OK ||
        !reader.next(0x04, c, n) || !reader.atEnd() || n > OST_IMPRINT_MAX) {
        return false;
    }
    out.length = static_cast<int32_t>(n);
    std::memcpy(out.hash, c, n);
    return true;
}

// Content 00 00 01 02 gives first = 2 and the value 01 02 with length 2. A lone 00 is the number
// zero and gives length 0 with true, while content of no bytes is refused.
bool readTspNonce(const uint8_t* content, size_t length, OstTspNonce& out) {
    size_t first = 0;
    while (first < length && content[first] == 0) {
        ++first;
    }
    // The limit applies after the zeros are dropped, so a leading sign byte does not count against
    // OST_TSP_NONCE_MAX.
    if (length == 0 || length - first > OST_TSP_NONCE_MAX) {
        return false;
    }
    out.length = static_cast<int32_t>(length - first);
    std::memcpy(out.value, content + first, length - first);
    return true;
}

Bytes nonceDer(const OstTspNonce& nonce) {
    return der::unsignedInteger(nonce.value, static_cast<size_t>(nonce.length));
}

TspRequest::TspRequest() : Object(&kRequestOps.base, OST_IID_TSP_REQUEST) {}

int32_t TspRequest::encode(Blob* out) { return der_.empty() ? OST_E_EMPTY : blobOf(der_, out); }

int32_t TspRequest::decode(const Blob* der) {
    // Parsing into a local keeps the present request whole when the new data is refused.
    Parts parts;
    if (!parse(der->Data, static_cast<size_t>(der->Length), parts)) {
        return OST_E_DECODE;
    }
    der_.assign(der->Data, der->Data + der->Length);
    parts_ = std::move(parts);
    return OST_OK;
}

// In each read c and n give the content of an element, w and wn the element with its tag and
// length. The optional elements are told apart by tag and tried in one fixed order, so one that is
// out of place is left unread and fails the atEnd test below.
bool TspRequest::parse(const uint8_t* data, size_t length, Parts& out) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!der::onlyElement(0x30, data, length, c, n)) {
        return false;
    }
    der::Reader reader(c, n);
    int64_t version = 0;
    if (!reader.next(0x02, c, n, &w, &wn) || !der::smallInteger(c, n, version) || version != 1) {
        return false;
    }
    // Whole elements are kept, not values, because the signature covers the sender's exact bytes;
    // encoding them anew from the fields could give others.
    out.body.emplace_back(w, w + wn);
    if (!reader.next(0x30, c, n, &w, &wn) || !readImprint(c, n, out.fields.imprint)) {
        return false;
    }
    out.body.emplace_back(w, w + wn);
    if (reader.peek(0x06)) {
        reader.next(0x06, c, n, &w, &wn);
        std::string policy = der::oidText(c, n);
        if (policy.empty()) {
            return false;
        }
        out.fields.policyPresent = 1;
        putText(std::string_view(policy), out.fields.policy, OST_OID_TEXT_SIZE);
        out.body.emplace_back(w, w + wn);
    }
    if (reader.peek(0x02)) {
        reader.next(0x02, c, n, &w, &wn);
        if (!readTspNonce(c, n, out.fields.nonce)) {
            return false;
        }
        out.body.emplace_back(w, w + wn);
    }
    if (reader.peek(0x01)) {
        reader.next(0x01, c, n, &w, &wn);
        // A BOOLEAN has exactly one content byte. Any nonzero value counts as true in the fields,
        // while the byte itself stays as received in body.
        if (n != 1) {
            return false;
        }
        out.fields.certReq = c[0] != 0;
        out.body.emplace_back(w, w + wn);
    }
    if (reader.peek(0xA0)) {
        reader.next(0xA0, c, n);
        std::vector<Bytes> extensions;
        if (!der::elements(c, n, extensions)) {
            return false;
        }
        for (Bytes& extension : extensions) {
            const uint8_t* e = nullptr;
            size_t en = 0;
            if (!der::onlyElement(0x30, extension.data(), extension.size(), e, en)) {
                return false;
            }
            der::Reader fields(e, en);
            if (!fields.next(0x06, e, en)) {
                return false;
            }
            // Other extensions are kept whole and in their order. The signature extension is never
            // added to this list, which is how unsignedDer comes to leave it out.
            if (der::oidText(e, en) != OST_OID_EXT_TSP_REQUEST_SIGNATURE) {
                out.extensions.push_back(std::move(extension));
                continue;
            }
            // A second signature extension is refused, as it would overwrite the first. The
            // critical flag is optional and is stepped over when present; then the OCTET STRING
            // must be the last element.
            if (out.isSigned || (fields.peek(0x01) && !fields.next(0x01, e, en)) ||
                !fields.next(0x04, e, en) || !fields.atEnd() ||
                !readSignature(e, en, out.signerIssuer, out.signerSerial, out.signatureOid,
                               out.signature)) {
                return false;
            }
            out.isSigned = true;
        }
    }
    if (!reader.atEnd()) {
        return false;
    }
    // The signer's issuer and serial must be readable as well, or the whole request is refused.
    // They only name the signer; the key for verify comes from the caller.
    if (out.isSigned) {
        const unsigned char* p = out.signerIssuer.data();
        NamePtr name(d2i_X509_NAME(nullptr, &p, static_cast<long>(out.signerIssuer.size())));
        if (!name || !der::serialFromInteger(out.signerSerial, out.fields.signerSerial)) {
            return false;
        }
        out.fields.isSigned = 1;
        putText(nameToText(name.get()), out.fields.signerIssuer, OST_NAME_MAX + 1);
    }
    return true;
}

Bytes TspRequest::unsignedDer(const Parts& parts) {
    Bytes content;
    for (const Bytes& element : parts.body) {
        append(content, element);
    }
    // With no other extension the [0] element is left out altogether, not written empty. That
    // gives the same bytes build signed before it added the signature extension, and tlv works out
    // the outer length anew.
    if (!parts.extensions.empty()) {
        Bytes list;
        for (const Bytes& extension : parts.extensions) {
            append(list, extension);
        }
        append(content, der::tlv(0xA0, list));
    }
    return der::tlv(0x30, content);
}

int32_t TspRequest::fields(OstTspRequestFields& out) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    out = parts_.fields;
    return OST_OK;
}

int32_t TspRequest::build(const uint8_t* hash, int32_t length, OstObject* signerCert,
                          OstSigner* signer) {
    VdCryptoProvider* p = provider();
    if (!p || !p->ops || !p->ops->RandomPreferred) {
        return OST_E_NO_PROVIDER;
    }
    OstTspNonce nonce{};
    uint8_t random[OST_TSP_NONCE_SIZE];
    if (p->ops->RandomPreferred(p, random, sizeof random) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    // A first byte of 80 becomes 81 here and 01 on the next line, so it ends between 01 and 7F and
    // the nonce always takes OST_TSP_NONCE_SIZE content bytes.
    random[0] |= 0x01; // never a shorter INTEGER
    random[0] &= 0x7F; // always a positive one without a leading zero byte
    nonce.length = sizeof random;
    std::memcpy(nonce.value, random, sizeof random);
    OstMessageImprint imprint{};
    // The algorithm is fixed here; the caller supplies only the hash bytes.
    std::strcpy(imprint.algorithm, OST_OID_GOST34311);
    imprint.length = length;
    std::memcpy(imprint.hash, hash, static_cast<size_t>(length));
    Parts parts;
    // Version, imprint, nonce and certReq set to true, in the order parse expects; no policy is
    // asked for.
    parts.body = {der::integer(1), imprintDer(imprint), nonceDer(nonce), Bytes{0x01, 0x01, 0xFF}};
    Bytes whole = unsignedDer(parts);
    // Signing needs both the certificate and the signer; with either one missing the request stays
    // unsigned.
    if (signerCert && signer) {
        X509* cert = as<Certificate>(signerCert)->x509();
        if (!cert) {
            return OST_E_ARGUMENT;
        }
        Bytes signedData;
        if (int32_t r = signWhole(whole, signer, signedData); r != OST_OK) {
            return r;
        }
        // signWhole gives SEQUENCE { tbs, algorithm, BIT STRING }: the octets are inside.
        const uint8_t* c = nullptr;
        size_t n = 0;
        der::onlyElement(0x30, signedData.data(), signedData.size(), c, n);
        der::Reader reader(c, n);
        const uint8_t* bits = nullptr;
        size_t bitsLength = 0;
        // These two reads step over the tbs and the algorithm to reach the BIT STRING.
        reader.next(0x30, c, n);
        reader.next(0x30, c, n);
        // The first byte of a BIT STRING counts its unused bits, and the signature follows as an
        // OCTET STRING. Three bytes are the least that can hold the count, a tag and a length.
        if (!reader.next(0x03, bits, bitsLength) || bitsLength < 3 ||
            !der::onlyElement(0x04, bits + 1, bitsLength - 1, c, n)) {
            return OST_E_FAILED;
        }
        // The layout must match what readSignature takes apart. c still points into signedData
        // here, so that buffer has to outlive this statement.
        Bytes value = der::sequence(
            {der::sequence({der::encoded(X509_get_issuer_name(cert), i2d_X509_NAME),
                            der::encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER)}),
             der::dstuAlgorithm(), der::octets(c, n)});
        parts.extensions.push_back(extension(OST_OID_EXT_TSP_REQUEST_SIGNATURE, value));
        // The signature extension now stands in parts.extensions like any other, so this call
        // gives the complete signed request in spite of its name.
        whole = unsignedDer(parts);
    }
    // parts cannot be stored as it is, because it lists the signature among the ordinary
    // extensions. Parsing the finished bytes sorts it out into its own members, as verify needs.
    Parts check;
    if (!parse(whole.data(), whole.size(), check)) {
        return OST_E_FAILED;
    }
    der_ = std::move(whole);
    parts_ = std::move(check);
    return OST_OK;
}

int32_t TspRequest::verify(const uint8_t* key, int32_t length, OstObject* parameters) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    // An unsigned request gives OST_ABSENT, which the caller can tell from a signature that fails.
    if (!parts_.isSigned) {
        return OST_ABSENT;
    }
    return verifySignatureOctets(parts_.signatureOid, parts_.signature, unsignedDer(parts_), key,
                                 length, *as<KeyParameters>(parameters));
}

} // namespace ostrel

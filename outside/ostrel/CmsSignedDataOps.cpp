// The C operations of the signed-data object's message interface (4137), and the
// certificate-set operations both of its interfaces begin with: argument checks, the guard
// that keeps exceptions inside, and the calls into the class.
#include "outside/ostrel/CmsSignedData.h"

#include "outside/ostrel/Certificate.h"

#include <memory>

namespace ostrel {

namespace {

// Turns calls through the C operations table into calls on SignedMessage. Each operation finds the
// object, refuses bad arguments with OST_E_ARGUMENT, and runs work that may throw inside guarded,
// so that no exception crosses the C boundary. Reading operations need a SignedData to be there
// already, through filled or a signer looked up first, while building ones also take an empty
// object. Searches over signers and certificates loop until the class returns nullptr and report
// OST_ABSENT when nothing matched.
SignedMessage* dataOf(OstObject* self) {
    return as<SignedMessage>(self);
}

// The object when it holds a decoded or built SignedData.
SignedMessage* filled(OstObject* self) {
    SignedMessage* data = dataOf(self);
    // Operations that follow value() without a further check start here, so an empty object ends
    // as an argument error before a null pointer is followed.
    return data && data->value() ? data : nullptr;
}

} // namespace

int32_t certificateCountOp(OstObject* self, int32_t* count) {
    SignedMessage* data = dataOf(self);
    if (!data || !count) {
        return OST_E_ARGUMENT;
    }
    *count = data->certificateCount();
    return OST_OK;
}

int32_t certificateOp(OstObject* self, int32_t index, Blob* out) {
    SignedMessage* data = dataOf(self);
    // A negative index is an argument error, while one past the end gives OST_ABSENT from the
    // class, so a caller can count up from 0 until OST_ABSENT.
    if (!data || index < 0 || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return data->certificate(index, out); });
}

int32_t removeCertificateOp(OstObject* self, int32_t index) {
    SignedMessage* data = dataOf(self);
    if (!data || index < 0) {
        return OST_E_ARGUMENT;
    }
    // Needs no guard: indexSet refills a vector that keeps its capacity when cleared, with one
    // element fewer than before, so nothing is allocated.
    return data->removeCertificate(index);
}

int32_t addCertificateOp(OstObject* self, const Blob* der) {
    SignedMessage* data = dataOf(self);
    // The length must be checked as a signed number, since a negative one would become a huge size
    // in the cast below.
    if (!data || !der || !der->Data || der->Length <= 0) {
        return OST_E_ARGUMENT;
    }
    return guarded(
        [&] { return data->addCertificate(der->Data, static_cast<size_t>(der->Length)); });
}

namespace {

int32_t opContentType(OstObject* self, char* oid, int32_t capacity) {
    SignedMessage* data = filled(self);
    if (!data || !oid || capacity <= 0) {
        return OST_E_ARGUMENT;
    }
    // The type is there even without content: an object that only had certificates added gives
    // OST_OID_DATA, set by makeEmpty.
    return guarded(
        [&] { return putText(oidText(data->value()->encapContentInfo->type), oid, capacity); });
}

int32_t opContent(OstObject* self, Blob* out) {
    SignedMessage* data = filled(self);
    if (!data || !out) {
        return OST_E_ARGUMENT;
    }
    // Looks at carried content only. A detached message gives OST_ABSENT here even while its
    // content is held for building; opContentBytes returns that as well.
    const ASN1_OCTET_STRING* content = data->value()->encapContentInfo->content;
    return content ? blobOfBytes(ASN1_STRING_get0_data(content),
                                 static_cast<size_t>(ASN1_STRING_length(content)), out)
                   : OST_ABSENT;
}

int32_t opContentBytes(OstObject* self, const uint8_t** bytes, int32_t* length) {
    SignedMessage* data = filled(self);
    if (!data || !bytes || !length) {
        return OST_E_ARGUMENT;
    }
    size_t size = 0;
    // Hands out a pointer into the object instead of a copy; the caller must not free it, nor use
    // it after the content is replaced or the object released.
    if (!data->content(*bytes, size)) {
        return OST_ABSENT;
    }
    *length = static_cast<int32_t>(size);
    return OST_OK;
}

int32_t opSignerCount(OstObject* self, int32_t* count) {
    SignedMessage* data = filled(self);
    if (!data || !count) {
        return OST_E_ARGUMENT;
    }
    *count = sk_CmsSignerInfo_num(data->value()->signerInfos);
    return OST_OK;
}

int32_t opSigner(OstObject* self, int32_t index, OstSignerFields* out) {
    SignedMessage* data = dataOf(self);
    // signer() itself answers nullptr for an empty object, so dataOf is enough. An index past the
    // last signer is an argument error here, not OST_ABSENT as with certificates.
    const CmsSignerInfo* signer = data ? data->signer(index) : nullptr;
    if (!signer || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return signerFields(*signer, *out); });
}

int32_t opFindSigner(OstObject* self, OstObject* certificate, int32_t* index) {
    SignedMessage* data = filled(self);
    X509* cert = x509Of(certificate);
    if (!data || !cert || !index) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        // The first match wins: if signers 1 and 3 both name the certificate, the index is 1.
        for (int32_t i = 0; data->signer(i); ++i) {
            if (signerNames(*data->signer(i), cert)) {
                *index = i;
                return OST_OK;
            }
        }
        return OST_ABSENT;
    });
}

int32_t opSignerToken(OstObject* self, int32_t index, Blob* out) {
    SignedMessage* data = dataOf(self);
    const CmsSignerInfo* signer = data ? data->signer(index) : nullptr;
    if (!signer || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_TYPE* value = nullptr;
        // signedAttrs may be null for a signer without signed attributes; attributeValue then
        // gives OST_ABSENT.
        int32_t r = attributeValue(signer->signedAttrs, OST_OID_CONTENT_TIMESTAMP, &value);
        if (r != OST_OK) {
            return r;
        }
        if (value->type != V_ASN1_SEQUENCE) {
            return OST_E_DECODE;
        }
        // The string holds the whole element with its tag and length, so the caller gets a token
        // that can be decoded by itself.
        return blobOfBytes(ASN1_STRING_get0_data(value->value.sequence),
                           static_cast<size_t>(ASN1_STRING_length(value->value.sequence)), out);
    });
}

int32_t opSignerCertificate(OstObject* self, int32_t index, OstObject** certificate) {
    SignedMessage* data = dataOf(self);
    const CmsSignerInfo* signer = data ? data->signer(index) : nullptr;
    if (!signer || !certificate) {
        return OST_E_ARGUMENT;
    }
    *certificate = nullptr;
    return guarded([&]() -> int32_t {
        // A Certificate is given up through its own release(), not by delete, so each holder needs
        // this deleter; it also covers the early returns and exceptions below.
        auto released = [](Certificate* c) { c->release(); };
        using Held = std::unique_ptr<Certificate, decltype(released)>;
        Held found(nullptr, released);
        for (int32_t i = 0; const ASN1_STRING* der = data->certificateAt(i); ++i) {
            Held candidate(new Certificate(), released);
            Blob blob{ASN1_STRING_length(der), const_cast<uint8_t*>(ASN1_STRING_get0_data(der))};
            // A certificate that does not decode is passed over, so one unreadable element does
            // not hide the signer's certificate further on.
            if (candidate->decode(&blob) != OST_OK || !signerNames(*signer, candidate->x509())) {
                continue;
            }
            // Two different certificates that both claim to be the signer's: take neither.
            if (found && X509_cmp(found->x509(), candidate->x509()) != 0) {
                return OST_E_CMS_SIGNER;
            }
            // An equal second copy is dropped here. For a set of A, B and A where only A names the
            // signer, the result is A; the search still runs to the end, because a different match
            // may come last.
            if (!found) {
                found = std::move(candidate);
            }
        }
        // Only a name or key identifier was compared up to here; whether the signature fits the
        // certificate is for opVerifySigner to check.
        if (!found) {
            return OST_ABSENT;
        }
        *certificate = found.release()->face();
        // The reference now belongs to the caller, who has to release it. On the other ways out
        // *certificate stays null.
        return OST_OK;
    });
}

int32_t opVerifySigner(OstObject* self, int32_t index, OstObject* certificate,
                       const Blob* content) {
    SignedMessage* data = filled(self);
    X509* cert = x509Of(certificate);
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // content may be null, meaning that none is supplied from outside. bytes and length then stay
    // null and 0, and the last argument of verifySigner tells this apart from a blob that is given
    // but empty.
    if (!data || !cert || (content && !blobBytes(content, bytes, length))) {
        return OST_E_ARGUMENT;
    }
    return guarded(
        [&] { return verifySigner(*data, index, cert, bytes, length, content != nullptr); });
}

int32_t opSetContent(OstObject* self, const char* contentType, const Blob* content,
                     int32_t detached) {
    SignedMessage* data = dataOf(self);
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // Uses dataOf, not filled, because a message may be started on an object that holds nothing
    // yet.
    if (!data || !contentType || !blobBytes(content, bytes, length)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return data->setContent(contentType, bytes, length, detached != 0); });
}

int32_t opAddSigner(OstObject* self, OstObject* certificate, int32_t* index) {
    SignedMessage* data = dataOf(self);
    X509* cert = x509Of(certificate);
    if (!data || !cert || !index) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return data->addSigner(cert, *index); });
}

int32_t opSetSignerToken(OstObject* self, int32_t index, const Blob* token) {
    SignedMessage* data = dataOf(self);
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // A token of no bytes is refused here, though empty content is let through in opSetContent.
    if (!data || !blobBytes(token, bytes, length) || length == 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return data->setToken(index, bytes, length); });
}

int32_t opSign(OstObject* self, int32_t index, OstObject* certificate,
               const VdSystemTime* signingTime, OstObject* privateKey, OstSigner* signer) {
    SignedMessage* data = dataOf(self);
    X509* cert = x509Of(certificate);
    // Either a private key or a signer object must be given; when both are, both are passed on.
    // signingTime is dereferenced below and so must not be null.
    if (!data || !cert || !signingTime || (!privateKey && !signer)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return data->sign(index, cert, *signingTime, privateKey, signer); });
}

} // namespace

// The initializers are positional, so their order must match the members of OstCmsSignedDataOps;
// swapping two entries of the same signature would compile and call the wrong one. The constructor
// of SignedMessage takes the base of this table for the message interface.
const OstCmsSignedDataOps kCmsSignedDataOps = {
    OST_OBJECT_BASE_OPS,
    certificateCountOp,
    certificateOp,
    removeCertificateOp,
    addCertificateOp,
    decodeBareOp<SignedMessage>,
    encodeBareOp<SignedMessage>,
    opContentType,
    opContent,
    opContentBytes,
    opSignerCount,
    opSigner,
    opFindSigner,
    opSignerToken,
    opSignerCertificate,
    opVerifySigner,
    opSetContent,
    opAddSigner,
    opSetSignerToken,
    opSign,
};

} // namespace ostrel

// The C operations of the enveloped-data object: argument checks, the guard that keeps
// exceptions inside, and the calls into the class.
#include "outside/ostrel/CmsEnvelopedData.h"

namespace ostrel {

namespace {

// Turns C calls on an object handle into calls on the envelope class. An operation first resolves
// the handle and checks its arguments, answering OST_E_ARGUMENT if one is unusable, and then runs
// the work inside guarded so that no exception crosses the C boundary. Operations that read need a
// message already decoded or encrypted, while those that build one accept an empty object. The
// table at the end publishes them to callers.
EnvelopedData* dataOf(OstObject* self) {
    return as<EnvelopedData>(self);
}

// An object that has no message yet counts as a bad argument for the reading operations, so they
// can use value() without a further check.
EnvelopedData* filled(OstObject* self) {
    EnvelopedData* data = dataOf(self);
    return data && data->value() ? data : nullptr;
}

int32_t opContentType(OstObject* self, char* oid, int32_t capacity) {
    EnvelopedData* data = filled(self);
    if (!data || !oid || capacity <= 0) {
        return OST_E_ARGUMENT;
    }
    return guarded(
        [&] { return putText(oidText(data->value()->encryptedContentInfo->type), oid, capacity); });
}

int32_t opRecipientCount(OstObject* self, int32_t* count) {
    EnvelopedData* data = filled(self);
    if (!data || !count) {
        return OST_E_ARGUMENT;
    }
    *count = data->entryCount();
    return OST_OK;
}

int32_t opRecipient(OstObject* self, int32_t index, OstRecipientFields* out) {
    EnvelopedData* data = filled(self);
    EnvelopedData::Entry entry;
    // entry is tested last because it needs data to be non-null; a negative index or one past the
    // last recipient ends as an argument error.
    if (!data || !out || !data->entry(index, entry)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return recipientFields(entry, *out); });
}

int32_t opFindRecipient(OstObject* self, OstObject* certificate, int32_t* index) {
    EnvelopedData* data = filled(self);
    X509* cert = x509Of(certificate);
    if (!data || !cert || !index) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        EnvelopedData::Entry entry;
        // The lowest matching index wins when a certificate is listed twice. With no match the
        // result is OST_ABSENT and *index keeps its old value.
        for (int32_t i = 0; data->entry(i, entry); ++i) {
            if (recipientNames(*entry.key, cert)) {
                *index = i;
                return OST_OK;
            }
        }
        return OST_ABSENT;
    });
}

int32_t opDecrypt(OstObject* self, int32_t index, OstObject* privateKey,
                  OstObject* senderCertificate, Blob* out) {
    EnvelopedData* data = filled(self);
    X509* sender = x509Of(senderCertificate);
    if (!data || !privateKey || !sender || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        // The plain content stays in a buffer that is wiped when the lambda ends, whether or not
        // the copy into out succeeds.
        SecretBytes plain;
        int32_t r = data->decrypt(index, privateKey, sender, plain);
        return r == OST_OK ? blobOfBytes(plain.bytes.data(), plain.bytes.size(), out) : r;
    });
}

int32_t opSetContent(OstObject* self, const char* contentType, const Blob* content) {
    EnvelopedData* data = dataOf(self);
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // Empty content is valid, even with a NULL pointer, as long as its length is 0.
    if (!data || !contentType || !blobBytes(content, bytes, length)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return data->setContent(contentType, bytes, length); });
}

int32_t opSetOriginator(OstObject* self, OstObject* privateKey, OstObject* certificate) {
    EnvelopedData* data = dataOf(self);
    X509* cert = x509Of(certificate);
    if (!data || !privateKey || !cert) {
        return OST_E_ARGUMENT;
    }
    // Whether the key belongs to the certificate is not checked here; encrypt does that and
    // returns OST_E_CMS_KEY on a mismatch.
    return guarded([&] { return data->setOriginator(privateKey, cert); });
}

int32_t opAddRecipient(OstObject* self, OstObject* certificate) {
    EnvelopedData* data = dataOf(self);
    X509* cert = x509Of(certificate);
    if (!data || !cert) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return data->addRecipient(cert); });
}

int32_t opEncrypt(OstObject* self) {
    EnvelopedData* data = dataOf(self);
    if (!data) {
        return OST_E_ARGUMENT;
    }
    // Content, originator and at least one recipient must have been set before, in any order;
    // otherwise encrypt returns OST_E_EMPTY.
    return guarded([&] { return data->encrypt(); });
}

} // namespace

// Filled by position, so the entries must keep the order of the fields in OstEnvelopedDataOps.
const OstEnvelopedDataOps kEnvelopedDataOps = {
    OST_OBJECT_BASE_OPS,
    decodeBareOp<EnvelopedData>,
    encodeBareOp<EnvelopedData>,
    opContentType,
    opRecipientCount,
    opRecipient,
    opFindRecipient,
    opDecrypt,
    opSetContent,
    opSetOriginator,
    opAddRecipient,
    opEncrypt,
};

} // namespace ostrel

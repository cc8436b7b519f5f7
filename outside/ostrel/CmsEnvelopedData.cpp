// The enveloped-data object: decoding and encoding of the ContentInfo and the bare
// EnvelopedData, and the recipients of key agreement with their originators.
#include "outside/ostrel/CmsEnvelopedData.h"

namespace ostrel {

// Holds one enveloped message in value_ and, apart from it, the content, originator and recipients
// waiting to be encrypted. Decoding strips the ContentInfo and lets decodeBare replace the
// message; encoding runs the other way through encodeBare. Readers reach recipients by one flat
// index, which entry maps onto the nested key-agreement lists, and recipientFields and
// recipientNames then work on the entry found. A successful decode discards whatever was waiting
// to be encrypted.
EnvelopedData::EnvelopedData() : Object(&kEnvelopedDataOps.base, OST_IID_ENVELOPED_DATA) {}

EnvelopedData::~EnvelopedData() {
    forgetOriginator();
}

// Runs on destruction and after each successful decode or encrypt. Nulling the pointer keeps a
// later call from releasing the same reference twice.
void EnvelopedData::forgetOriginator() {
    if (originatorKey_) {
        originatorKey_->ops->Release(originatorKey_);
        originatorKey_ = nullptr;
    }
    plain_.wipe();
    plainSet_ = false;
}

int32_t EnvelopedData::decode(const Blob* der) {
    ContentInfoPtr info;
    const uint8_t* inner = nullptr;
    size_t length = 0;
    // inner points into what info holds, so info has to live until decodeBare returns.
    const int32_t r = contentOf(der, OST_OID_ENVELOPED_DATA, info, inner, length);
    return r == OST_OK ? decodeBare(inner, length) : r;
}

int32_t EnvelopedData::decodeBare(const uint8_t* data, size_t length) {
    auto decoded =
        decodeExactly<CmsEnvelopedData, CmsEnvelopedData_free>(d2i_CmsEnvelopedData, data, length);
    if (!decoded) {
        return OST_E_DECODE;
    }
    // Reached only after a complete decode, so bad input leaves the earlier message and the
    // pending content, originator and recipients as they were.
    value_ = std::move(decoded);
    forgetOriginator();
    recipients_.clear();
    return OST_OK;
}

int32_t EnvelopedData::encodeBare(der::Bytes& out) {
    if (!value_) {
        return OST_E_EMPTY;
    }
    out = der::encoded(value_.get(), i2d_CmsEnvelopedData);
    // An encoded message has at least a tag and a length, so no bytes at all means the encoder
    // failed.
    return out.empty() ? OST_E_FAILED : OST_OK;
}

int32_t EnvelopedData::encode(Blob* out) {
    der::Bytes bare;
    const int32_t r = encodeBare(bare);
    return r == OST_OK ? contentInfoBlob(OST_OID_ENVELOPED_DATA, bare, out) : r;
}

// With two key-agreement infos of 2 and 3 keys, index 3 skips the first, becomes 1 and picks the
// second key of the second info; index 5 ends as 0 with no info left and gives false. Other
// recipient types use up no index. The pointers in out belong to value_ and last only as long as
// that message.
bool EnvelopedData::entry(int32_t index, Entry& out) const {
    if (!value_ || index < 0) {
        return false;
    }
    for (int i = 0; i < sk_CmsRecipientInfo_num(value_->recipientInfos); ++i) {
        const CmsRecipientInfo* info = sk_CmsRecipientInfo_value(value_->recipientInfos, i);
        if (info->type != CMS_RECIPIENT_KEY_AGREE) {
            continue;
        }
        const CmsKeyAgreeRecipientInfo* agreement = info->value.keyAgree;
        const int keys = sk_CmsRecipientEncryptedKey_num(agreement->recipientEncryptedKeys);
        if (index < keys) {
            out.agreement = agreement;
            out.key = sk_CmsRecipientEncryptedKey_value(agreement->recipientEncryptedKeys, index);
            return true;
        }
        index -= keys;
    }
    return false;
}

// Indexes run without gaps from 0, so the first one that entry refuses is the count; without a
// message that is 0.
int32_t EnvelopedData::entryCount() const {
    int32_t count = 0;
    Entry ignored;
    while (entry(count, ignored)) {
        ++count;
    }
    return count;
}

bool recipientNames(const CmsRecipientEncryptedKey& key, X509* cert) {
    if (key.rid->type == CMS_ID_ISSUER_SERIAL) {
        return namesCertificate(key.rid->value.issuerAndSerial, cert);
    }
    return hasKeyId(cert, key.rid->value.keyId->keyId);
}

int32_t recipientFields(const EnvelopedData::Entry& entry, OstRecipientFields& out) {
    // Cleared first, so the fields of the form not used read as zero.
    out = OstRecipientFields{};
    const CmsRecipientId& rid = *entry.key->rid;
    int32_t r = rid.type == CMS_ID_ISSUER_SERIAL
                    ? putIssuerAndSerial(rid.value.issuerAndSerial, out.issuer, out.serial)
                    : putKeyIdBytes(rid.value.keyId->keyId, out.keyId);
    if (r != OST_OK) {
        return r;
    }
    out.byKeyId = rid.type == CMS_ID_ISSUER_SERIAL ? 0 : 1;
    const CmsOriginator& originator = *entry.agreement->originator;
    switch (originator.type) {
    case CMS_ID_ISSUER_SERIAL:
        out.originatorKind = OST_ORIGINATOR_ISSUER_SERIAL;
        return putIssuerAndSerial(originator.value.issuerAndSerial, out.originatorIssuer,
                                  out.originatorSerial);
    case CMS_ID_KEY_ID:
        out.originatorKind = OST_ORIGINATOR_KEY_ID;
        return putKeyIdBytes(originator.value.keyId, out.originatorKeyId);
    // An originator given as a bare public key has no name to copy, so only its kind is reported.
    default:
        out.originatorKind = OST_ORIGINATOR_PUBLIC_KEY;
        return OST_OK;
    }
}

} // namespace ostrel

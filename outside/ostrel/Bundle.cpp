// The certificate bundle (class 4900, interface 4136): a ContentInfo of type signed data,
// read and written through OpenSSL's PKCS7, whose certificate set is listed, shortened and
// lengthened. Everything else of the SignedData (content, signer infos) stays as it was.
#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/Factory.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace ostrel {

namespace {

// Holds one OpenSSL PKCS7 object of signed data and lets callers count, read, remove and add the
// certificates in it. The op functions check their arguments, turn the interface pointer into a
// Bundle and work on the certificate stack inside p7_. That pointer is null until a decode
// succeeds or a first certificate is added, and encode refuses an object in that state. Changes
// are made in place, so the next encode writes them out.
class Bundle final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_SIGNED_DATA;
    Bundle();
    ~Bundle() override { PKCS7_free(p7_); }
    int32_t encode(Blob* out) override {
        if (!p7_) {
            return OST_E_EMPTY;
        }
        der::Bytes bytes = der::encoded(p7_, i2d_PKCS7);
        return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
    }
    int32_t decode(const Blob* der) override {
        const unsigned char* p = der->Data;
        PKCS7* decoded = d2i_PKCS7(nullptr, &p, der->Length);
        // d2i_PKCS7 moves p past what it read, so p short of the end means trailing bytes, which
        // are refused.
        if (!decoded || p != der->Data + der->Length || !PKCS7_type_is_signed(decoded) ||
            !decoded->d.sign) {
            PKCS7_free(decoded);
            return OST_E_DECODE;
        }
        // The old structure is freed only once the new one has passed, so a failed decode leaves
        // the bundle as it was.
        PKCS7_free(p7_);
        p7_ = decoded;
        return OST_OK;
    }
    // The stack still belongs to p7_ and must not be freed by callers. It is null for an empty
    // bundle and may be null when the set is absent.
    STACK_OF(X509)* certificates() const { return p7_ ? p7_->d.sign->cert : nullptr; }
    int32_t add(const Blob& der) {
        const unsigned char* p = der.Data;
        X509* cert = d2i_X509(nullptr, &p, der.Length);
        if (!cert || p != der.Data + der.Length) {
            X509_free(cert);
            return OST_E_DECODE;
        }
        if (!p7_) {
            // A degenerate SignedData: no signers, an empty data content.
            p7_ = PKCS7_new();
            if (!p7_ || !PKCS7_set_type(p7_, NID_pkcs7_signed) ||
                !PKCS7_content_new(p7_, NID_pkcs7_data)) {
                PKCS7_free(p7_);
                p7_ = nullptr;
                X509_free(cert);
                return OST_E_MEMORY;
            }
        }
        int ok = PKCS7_add_certificate(p7_, cert);
        // PKCS7_add_certificate takes a reference of its own, so ours is dropped whether or not it
        // succeeded.
        X509_free(cert);
        return ok ? OST_OK : OST_E_MEMORY;
    }

private:
    PKCS7* p7_ = nullptr;
};

Bundle* bundleOf(OstObject* self) { return as<Bundle>(self); }

int32_t opCount(OstObject* self, int32_t* count) {
    Bundle* bundle = bundleOf(self);
    if (!bundle || !count) {
        return OST_E_ARGUMENT;
    }
    // sk_X509_num gives -1 for a null stack, which is reported as a count of 0.
    int n = sk_X509_num(bundle->certificates());
    *count = n > 0 ? n : 0;
    return OST_OK;
}

int32_t opCertificate(OstObject* self, int32_t index, Blob* out) {
    Bundle* bundle = bundleOf(self);
    if (!bundle || index < 0 || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        STACK_OF(X509)* certs = bundle->certificates();
        // With no stack the count is -1, so even index 0 ends here as absent.
        if (index >= sk_X509_num(certs)) {
            return OST_ABSENT;
        }
        der::Bytes bytes = der::encoded(sk_X509_value(certs, index), i2d_X509);
        return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
    });
}

int32_t opRemove(OstObject* self, int32_t index) {
    Bundle* bundle = bundleOf(self);
    if (!bundle || index < 0) {
        return OST_E_ARGUMENT;
    }
    STACK_OF(X509)* certs = bundle->certificates();
    if (index >= sk_X509_num(certs)) {
        return OST_ABSENT;
    }
    // The stack hands back the removed pointer without freeing it. Later certificates move down by
    // one, so after removing index 1 the former index 2 is found at 1.
    X509_free(sk_X509_delete(certs, index));
    return OST_OK;
}

int32_t opAdd(OstObject* self, const Blob* der) {
    Bundle* bundle = bundleOf(self);
    if (!bundle || !der || !der->Data || der->Length <= 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return bundle->add(*der); });
}

const OstBundleOps kBundleOps = {OST_OBJECT_BASE_OPS, opCount, opCertificate, opRemove, opAdd};

// Defined after the table because it needs kBundleOps, whose functions in turn need the complete
// class.
Bundle::Bundle() : Object(&kBundleOps.base, OST_IID_SIGNED_DATA) {}

} // namespace

Object* createBundle() { return new Bundle(); }

} // namespace ostrel

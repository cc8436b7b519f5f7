// The SignedData class (class 4900) over the templates of CmsAsn1.h, behind either of its
// two interfaces: whole signed messages (4137, OstrelCms.h: CmsSignedDataOps.cpp) or time-
// stamp tokens and certificate bundles (4136, OstrelTsp.h: SignedDataOps.cpp). Reading and
// the certificate set are in CmsSignedData.cpp, building and signing a message in
// CmsSigning.cpp, the checks of a signer in CmsVerify.cpp.
//
// What was decoded is kept as it came: the sets in their order, a signer's encoding as
// written (so its signed attributes are hashed as the signer wrote them), so that an object
// that only had certificates added or removed encodes every other element unchanged. A
// signer written with indefinite lengths is kept in its DER form instead.
#pragma once

#include "outside/ostrel/CmsCommon.h"

#include <map>
#include <vector>

namespace ostrel {

class SignedMessage final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_CMS_SIGNED_DATA;
    // The class answers both of its interfaces.
    static bool serves(int32_t iid) {
        return iid == OST_IID_CMS_SIGNED_DATA || iid == OST_IID_SIGNED_DATA;
    }
    explicit SignedMessage(int32_t iid = OST_IID_CMS_SIGNED_DATA);
    ~SignedMessage() override;
    // The ContentInfo.
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t decodeBare(const uint8_t* data, size_t length);
    int32_t encodeBare(der::Bytes& out);

    // nullptr until decoded or built.
    CmsSignedData* value() const { return value_.get(); }
    // The signer at index; nullptr when there is none.
    CmsSignerInfo* signer(int32_t index) const;
    // The content: the carried one, or the one given to build a detached message; false
    // when there is none.
    bool content(const uint8_t*& data, size_t& length) const;

    // Building (CmsSigning.cpp).
    int32_t setContent(const char* contentType, const uint8_t* data, size_t length, bool detached);
    int32_t addSigner(X509* cert, int32_t& index);
    int32_t setToken(int32_t index, const uint8_t* token, size_t length);
    int32_t sign(int32_t index, X509* cert, const VdSystemTime& signingTime, OstObject* privateKey,
                 OstSigner* signer);

    // The certificate set. A message (4137) lists the certificates proper and passes over
    // the set's other choices; a bundle (4136) lists every element of the set.
    // The index-th one's DER; nullptr past the last one (or when it is no certificate).
    const ASN1_STRING* certificateAt(int32_t index) const;
    // The index-th one's DER into out; OST_ABSENT past the last one.
    int32_t certificate(int32_t index, Blob* out) const;
    int32_t certificateCount() const;
    int32_t removeCertificate(int32_t index);
    int32_t addCertificate(const uint8_t* der, size_t length);

    // Changing a decoded or built SignedData in place (SignedDataOps.cpp): on an empty object
    // a degenerate SignedData is made first.
    // The encapsulated content type and content (nullptr: none), everything else kept.
    int32_t setEncapsulated(const char* contentType, const uint8_t* data, size_t length,
                            bool carried);
    // Appends the signer (its DER, kept as it is) and its digest algorithm unless the
    // SignedData lists that one already.
    int32_t appendSigner(const der::Bytes& signerDer, const der::Bytes& digestAlgorithm);
    // Puts the signer (its DER, kept as it is) in the place of the index-th one.
    int32_t replaceSigner(int32_t index, const der::Bytes& signerDer);

private:
    // A degenerate SignedData (no content, no signers) for certificates added to nothing.
    int32_t makeEmpty();
    // The position in the certificate set of the index-th element listed; -1 when none.
    int elementAt(int32_t index) const;
    // Finds the elements listed again, after every change of the set.
    void indexSet();

    SignedDataPtr value_;
    std::vector<int> listed_; // the positions in the set of the elements listed, in order
    SecretBytes heldContent_; // the content of a detached message being built
    bool heldSet_ = false;
    std::map<int32_t, der::Bytes> tokens_; // tokens waiting for their signer's signature
};

// The value of the one attribute of that type with its one value: OST_OK, OST_ABSENT, or
// OST_E_DECODE when the attribute is there twice or with other than one value.
int32_t attributeValue(const STACK_OF(X509_ATTRIBUTE) * attributes, const char* oid,
                       const ASN1_TYPE** value);

// The signed attributes as the signer wrote them, their [0] tag turned into the SET tag;
// their DER when the SignerInfo was built or changed here (CmsVerify.cpp).
int32_t signedAttributeBytes(const CmsSignerInfo& info, der::Bytes& out);

// The signer's fields (CmsSignedData.cpp).
int32_t signerFields(const CmsSignerInfo& signer, OstSignerFields& out);
// The signer names this certificate.
bool signerNames(const CmsSignerInfo& signer, X509* cert);
// Checks the signer with the certificate over the content (CmsVerify.cpp).
int32_t verifySigner(const SignedMessage& signedData, int32_t index, X509* cert,
                     const uint8_t* external, size_t externalLength, bool haveExternal);

// The certificate-set operations both interfaces begin with (CmsSignedDataOps.cpp).
int32_t certificateCountOp(OstObject* self, int32_t* count);
int32_t certificateOp(OstObject* self, int32_t index, Blob* out);
int32_t removeCertificateOp(OstObject* self, int32_t index);
int32_t addCertificateOp(OstObject* self, const Blob* der);

// The operations tables of the two interfaces (CmsSignedDataOps.cpp, SignedDataOps.cpp).
extern const OstCmsSignedDataOps kCmsSignedDataOps;
extern const OstSignedDataOps kSignedDataOps;

} // namespace ostrel

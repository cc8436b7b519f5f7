// The signed-message object (class 4900, interface 4137) over the templates of CmsAsn1.h:
// reading and the certificate set in CmsSignedData.cpp, building and signing in
// CmsSigning.cpp, the checks of a signer in CmsVerify.cpp.
#pragma once

#include "outside/ostrel/CmsCommon.h"

#include <map>

namespace ostrel {

class SignedMessage final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_CMS_SIGNED_DATA;
    SignedMessage();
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

    // The certificate set: the index-th certificate's DER; nullptr past the last one.
    const ASN1_STRING* certificateAt(int32_t index) const;
    int32_t certificateCount() const;
    int32_t removeCertificate(int32_t index);
    int32_t addCertificate(const uint8_t* der, size_t length);

private:
    // A degenerate SignedData (no content, no signers) for certificates added to nothing.
    int32_t makeEmpty();

    SignedDataPtr value_;
    SecretBytes heldContent_; // the content of a detached message being built
    bool heldSet_ = false;
    std::map<int32_t, der::Bytes> tokens_; // tokens waiting for their signer's signature
};

// The value of the one attribute of that type with its one value: OST_OK, OST_ABSENT, or
// OST_E_DECODE when the attribute is there twice or with other than one value.
int32_t attributeValue(const STACK_OF(X509_ATTRIBUTE) * attributes, const char* oid,
                       const ASN1_TYPE** value);

// The signer's fields (CmsSignedData.cpp).
int32_t signerFields(const CmsSignerInfo& signer, OstSignerFields& out);
// The signer names this certificate.
bool signerNames(const CmsSignerInfo& signer, X509* cert);
// Checks the signer with the certificate over the content (CmsVerify.cpp).
int32_t verifySigner(const SignedMessage& signedData, int32_t index, X509* cert,
                     const uint8_t* external, size_t externalLength, bool haveExternal);

// The operations table (CmsSignedData.cpp).
extern const OstCmsSignedDataOps kCmsSignedDataOps;

} // namespace ostrel

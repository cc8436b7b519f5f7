// The enveloped-data object (class 4883, interface 4117) over the templates of
// CmsAsn1.h: reading and the recipient list in CmsEnvelopedData.cpp, the key agreement,
// content encryption and decryption in CmsKeyAgreement.cpp.
#pragma once

#include "outside/ostrel/CmsCommon.h"

#include <string>

namespace ostrel {

class EnvelopedData final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_ENVELOPED_DATA;
    EnvelopedData();
    ~EnvelopedData() override; // releases the originator's key, wipes the plain content
    // The ContentInfo.
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t decodeBare(const uint8_t* data, size_t length);
    int32_t encodeBare(der::Bytes& out);

    // nullptr until decoded or encrypted.
    CmsEnvelopedData* value() const { return value_.get(); }

    // One recipient of key agreement: its entry and the KeyAgreeRecipientInfo holding it.
    struct Entry {
        const CmsKeyAgreeRecipientInfo* agreement = nullptr;
        const CmsRecipientEncryptedKey* key = nullptr;
    };
    bool entry(int32_t index, Entry& out) const;
    int32_t entryCount() const;

    // Building (CmsKeyAgreement.cpp).
    int32_t setContent(const char* contentType, const uint8_t* data, size_t length);
    int32_t setOriginator(OstObject* privateKey, X509* cert);
    int32_t addRecipient(X509* cert);
    int32_t encrypt();
    // The decrypted content for the recipient at index into out.
    int32_t decrypt(int32_t index, OstObject* privateKey, X509* sender, SecretBytes& out) const;

private:
    void forgetOriginator();

    EnvelopedDataPtr value_;
    std::string contentType_;
    SecretBytes plain_;
    bool plainSet_ = false;
    OstObject* originatorKey_ = nullptr; // own reference until encrypt
    Owned<X509, X509_free> originator_;
    std::vector<Owned<X509, X509_free>> recipients_;
};

// The recipient's fields (CmsEnvelopedData.cpp).
int32_t recipientFields(const EnvelopedData::Entry& entry, OstRecipientFields& out);
// The recipient entry names this certificate.
bool recipientNames(const CmsRecipientEncryptedKey& key, X509* cert);

extern const OstEnvelopedDataOps kEnvelopedDataOps;

} // namespace ostrel

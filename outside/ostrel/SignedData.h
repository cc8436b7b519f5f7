// CMS SignedData (class 4900, interface 4136), read and written by hand in DER: every
// element that was decoded is kept as it came, so a signer's signed attributes are hashed
// exactly as the signer wrote them and a re-encoding changes only what was changed.
#pragma once

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ObjectBase.h"

#include <string>
#include <vector>

namespace ostrel {

struct CmsAttribute {
    std::string oid;
    std::vector<der::Bytes> values; // each value's whole element
};

struct CmsSigner {
    int64_t version = 1;
    der::Bytes sid;              // whole SignerIdentifier element
    bool byKeyId = false;
    der::Bytes issuerDer;        // Name of IssuerAndSerialNumber
    der::Bytes serial;           // INTEGER content
    der::Bytes keyId;            // [0] content
    der::Bytes digestAlgorithm;  // whole AlgorithmIdentifier
    std::string digestOid;
    bool hasSignedAttributes = false;
    der::Bytes signedAttributes; // content of [0], as received
    std::vector<CmsAttribute> signedList;
    der::Bytes signatureAlgorithm;
    std::string signatureOid;
    der::Bytes signature;        // OCTET STRING content
    std::vector<CmsAttribute> unsignedList;

    const CmsAttribute* attribute(bool signedOne, const std::string& oid) const;
    der::Bytes encode() const;
};

class SignedData final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_SIGNED_DATA;
    SignedData();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;

    bool empty() const { return !m_.present; }
    // A new SignedData without content, certificates or signers (content type id-data).
    void makeEmpty();
    der::Bytes encoded() const;

    std::vector<der::Bytes>& certificates() { return m_.certificates; }
    std::vector<CmsSigner>& signers() { return m_.signers; }
    const std::string& contentType() const { return m_.contentType; }
    bool hasContent() const { return m_.hasContent; }
    const der::Bytes& content() const { return m_.content; }
    void setContent(const std::string& oid, const der::Bytes* content);
    void addDigestAlgorithm(const der::Bytes& algorithm);

    struct Model {
        bool present = false;
        der::Bytes version;                       // whole INTEGER element
        std::vector<der::Bytes> digestAlgorithms; // whole elements
        std::string contentType;
        bool hasContent = false;
        der::Bytes content;
        std::vector<der::Bytes> certificates;     // whole CertificateChoices elements
        bool hasCrls = false;
        der::Bytes crls;                          // content of [1]
        std::vector<CmsSigner> signers;
    };

private:
    static bool parse(const uint8_t* data, size_t length, Model& out);

    Model m_;
};

// An INTEGER content (big-endian, two's complement) as a 20-byte serial, right-aligned,
// leading zero bytes dropped; false when it does not fit.
bool serialFromInteger(const der::Bytes& content, uint8_t out[OST_SERIAL_SIZE]);

// Reads the content of an IssuerAndSerialNumber: the issuer Name's DER, the serial INTEGER's
// content.
bool readIssuerAndSerial(const uint8_t* content, size_t length, der::Bytes& issuer,
                         der::Bytes& serial);

// Reads a SET OF Attribute content.
bool parseAttributes(const uint8_t* content, size_t length, std::vector<CmsAttribute>& out);
// The content of a SET OF in DER order (ascending encodings).
der::Bytes setOf(std::vector<der::Bytes> elements);
der::Bytes encodeAttribute(const CmsAttribute& attribute);

} // namespace ostrel

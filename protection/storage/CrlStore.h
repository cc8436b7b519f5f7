// The CRL storage (VdStorage.h): one node per ".crl" file of the folder, with its
// information read when the file is taken and a serial-sorted index of its entries made when
// its signature is first checked (a look-up is a binary search, never a walk over the CRL),
// whether it checks with its issuer's key (asked of the certificate storage, cached until
// that storage changes), and the folder watcher. A node holds no CRL object: its index is
// all that look-ups need (32 bytes an entry), and the CRL is read from its file again when
// it is asked for, or its signature is to be checked and its index made from those very
// bytes.
#pragma once

#include "protection/storage/CertificateStore.h"

namespace veldan::storage {

struct CrlEntryIndex {
    int64_t time = 0;   // file time
    Serial serial{};
    int32_t reason = 0; // 0 (unspecified) for an entry without a reason code
};
static_assert(sizeof(CrlEntryIndex) == 32, "an index entry is kept for every revoked serial");

struct CrlNode {
    int32_t tag = 0;
    std::string file;
    uint64_t size = 0;
    int64_t modified = 0;
    bool seen = false;
    // Read once when taken.
    bool infoRead = false;
    std::string issuer;
    int64_t thisUpdate = 0;
    bool hasNextUpdate = false;
    int64_t nextUpdate = 0;
    bool hasNumber = false;
    Serial number{};
    bool hasKeyId = false;
    KeyId keyId{};
    bool delta = false;
    // Made with each check of its signature, from the bytes checked.
    bool entriesFailed = false;         // some entry could not be read
    std::vector<CrlEntryIndex> entries; // sorted by serial
    // Checked against the issuer's key as of the certificate storage's generation.
    uint64_t checkedAt = UINT64_MAX;
    bool verified = false;
};

class CrlStore : public CrlStorage, public FolderStore {
public:
    // certificates: the certificate storage of the same folder, whose CA certificates
    // decide which CRLs are in force (not owned; it outlives this storage).
    CrlStore(PkiEngine* engine, OstrelInterface* formats, CertificateStore* certificates);
    ~CrlStore() override;
    int32_t hasValidCrlAt(const char* issuer, const SystemTime* time, int32_t oneSuffices);
    int32_t first(StorageNode* out);
    int32_t next(StorageNode* out);
    int32_t findByIssuerAndNumber(const char* issuer, const uint8_t number[20], StorageNode* out);
    int32_t getCrl(StorageNode node, OstObject** out);
    int32_t remove(StorageNode node);
    int32_t getTag(StorageNode node);
    void setTag(StorageNode node, int32_t tag);
    int32_t checkRevocationAt(const char* issuer, const uint8_t serial[20], int32_t* revoked,
                              const SystemTime* time, int32_t* reason);
    int32_t addCrl(const Blob* der, int32_t full);
    int32_t saveCrl(const char* path, const Blob* der);
    int32_t compareTimes(const SystemTime* a, const SystemTime* b);

private:
    enum class Taken { yes, not_ };
    int32_t openLocked(bool deleteBadFiles, bool fromWatcher) override;
    void closeLocked() override;
    Taken takeFile(const std::string& name, bool deleteBadFiles);
    // A node of the CRL (its information read).
    std::unique_ptr<CrlNode> makeNode(OstObject* crl, const std::string& name);
    // The index of the CRL's entries in the node.
    void indexEntries(CrlNode& node, OstObject* crl);
    // The CRL of a file of the folder decoded (a new reference); nullptr when it cannot be
    // read (read, when given, stays false) or decoded.
    OstObject* load(const std::string& name, bool* read = nullptr);
    // The node's CRL read from its file again and its index made anew from those very bytes,
    // so that the signature checked is over the entries look-ups answer from; nullptr (and
    // the node unreadable until the next reading of the folder takes its file again) when
    // the file no longer holds the CRL the node was made from.
    OstObject* reread(CrlNode& node);
    void replaceNode(std::unique_ptr<CrlNode> node);
    StorageNode nodeOfFile(const std::string& name) const;
    bool verified(CrlNode& node);
    // Writes the CRL as the named file unless the stored one of that name is as new, then
    // keeps the incoming node as that file's; 0, 3.
    int32_t store(const std::string& name, const Blob& der, std::unique_ptr<CrlNode> incoming);

    CertificateStore* certificates_;
    NodeTable<CrlNode> nodes_;
};

const CrlStorageOps& crlStorageOps();

// A is a newer CRL than b: a greater CRL number, or the same (or no) number and a later
// this-update time.
bool newerCrl(const CrlNode& a, const CrlNode& b);

} // namespace veldan::storage

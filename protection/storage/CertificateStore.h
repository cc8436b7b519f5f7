// The certificate storage (VdStorage.h): the certificates of one folder's ".cer" and
// ".p7b" files as nodes in memory, with the fields the searches need read once when a
// certificate is taken, an index by the CRC-32 of issuer and serial, the file records
// that decide which files a re-read takes again, checked marks for the status services,
// and the folder watcher.
#pragma once

#include "protection/engine/PkiEngine.h"
#include "protection/storage/FolderStore.h"
#include "protection/storage/StorageNodes.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veldan::storage {

using Serial = std::array<uint8_t, 20>;
using KeyId = std::array<uint8_t, 32>;

struct CertificateNode {
    OstObject* cert = nullptr; // a reference of its own
    std::string issuer;
    Serial serial{};
    std::string subject;
    KeyId keyId{};
    int64_t notBefore = 0; // file times
    int64_t notAfter = 0;
    uint32_t crc = 0;
    int32_t mark = 0;
    int64_t checkedUntil = 0;
    std::string file;      // the file it came from
    int32_t type = 0;
    int32_t subtype = 0;
    // Search fields.
    std::string email, nbuId, spfmCode, edrpou, drfo;
    // The subject's common name, read (under the lock) when a search first wants it.
    mutable std::optional<std::string> commonName;
    bool stampKey = false;
    ~CertificateNode();
};

class CertificateStore : public CertificateStorage, public FolderStore {
public:
    CertificateStore(PkiEngine* engine, OstrelInterface* formats);
    ~CertificateStore() override;
    int32_t count(int32_t* out, int32_t filter, int32_t type, int32_t subtype);
    int32_t first(StorageNode* out, int32_t filter, int32_t type, int32_t subtype);
    int32_t next(StorageNode* out, int32_t filter, int32_t type, int32_t subtype);
    int32_t isCheckedStateValid(StorageNode node);
    void setCheckedState(StorageNode node, int32_t mark);
    void setCheckedStatePeriod(uint32_t seconds);
    int32_t getCertificate(StorageNode node, OstObject** out);
    int32_t remove(StorageNode node);
    int32_t removeCertificate(OstObject* cert);
    int32_t findByIssuerAndSerial(const char* issuer, const uint8_t serial[20], StorageNode* out);
    // The value searches: match tells whether a node is wanted.
    int32_t findBest(const std::function<bool(const CertificateNode&)>& match,
                     const SystemTime* time, StorageNode* out);
    // The search by issuer and the subject's common name (nothing matches a NULL), the name
    // read only for the certificates of that issuer, once each.
    int32_t findByIssuerAndCommonName(const char* issuer, const char* commonName,
                                      const SystemTime* time, StorageNode* out);
    // Every wanted certificate, ranked as findBest ranks them (the folder's order among
    // equals); none when the storage is not open or the time is no date.
    std::vector<engine::ObjectRef> findAll(const std::function<bool(const CertificateNode&)>& match,
                                           const SystemTime* time);
    int32_t addCertificate(const char* fileName, const Blob* der, StorageNode* out);

    // For the CRL storage: new references to the CA certificates of that subject and key
    // identifier (the caller releases them), and a number that changes whenever the set
    // of certificates does.
    std::vector<OstObject*> caCertificates(const std::string& subject, const KeyId& keyId);
    uint64_t generation() const { return generation_.load(); }

private:
    struct FileRecord {
        uint64_t size = 0;
        int64_t modified = 0;
        bool seen = false;
    };

    enum class Taken { whole, partly, not_ };
    int32_t openLocked(bool deleteBadFiles, bool fromWatcher) override;
    void closeLocked() override;
    int32_t readFiles(std::string_view extension, bool bundles, bool deleteBadFiles,
                      bool fromWatcher, bool& partial);
    Taken takeFile(const std::string& name, bool bundle, bool deleteBadFiles);
    // Adds a node unless the certificate is held already; 0, 3 or 4.
    int32_t addNode(OstObject* cert, const std::string& file, StorageNode* out);
    void dropNode(StorageNode handle);
    int32_t rewriteBundle(const CertificateNode& node);
    bool matchesFilter(const CertificateNode& node, int32_t filter, int32_t type,
                       int32_t subtype) const;
    StorageNode findLocked(const std::string& issuer, const Serial& serial, uint32_t crc) const;
    // The node holding exactly this certificate (byte for byte). Another certificate under
    // the same issuer and serial (a damaged or forged copy) is a node of its own, so a
    // search can still reach the good one whatever order the folder lists them in.
    StorageNode findSameLocked(const std::string& issuer, const Serial& serial, uint32_t crc,
                               OstObject* cert) const;
    bool sameBytes(OstObject* a, OstObject* b) const;

    bool fullRead_ = true;
    NodeTable<CertificateNode> nodes_;
    std::unordered_multimap<uint32_t, StorageNode> byCrc_;
    std::map<std::string, FileRecord> files_;
    uint32_t period_ = 3600;
    std::atomic<uint64_t> generation_{0};
};

// The C table over a CertificateStore.
const CertificateStorageOps& certificateStorageOps();

// CRC-32 (IEEE 802.3) of the issuer-and-serial key: the issuer text in a zero-filled
// 2048-byte field followed by the 20 serial bytes.
uint32_t issuerSerialCrc(const std::string& issuer, const Serial& serial);

} // namespace veldan::storage

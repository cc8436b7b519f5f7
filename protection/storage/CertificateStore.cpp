// The certificate storage: opening and reading the folder again, taking files by the
// re-read rule, nodes and their classification, closing, and the folder watcher's pass.
// Searches, additions and removals are in CertificateChanges.cpp.
#include "protection/storage/CertificateStore.h"

#include "protection/engine/PkiEngine.h"

#include <zlib.h>

#include <cstring>

namespace veldan::storage {

namespace {

// Reads the folder's ".cer" and ".p7b" files into certificate nodes and keeps the nodes, the
// checksum index and the file records in step. A pass of openLocked clears the seen flags, lets
// readFiles take new and changed files, and then drops the nodes of files that have gone. takeFile
// decodes a file and addNode turns a certificate into a classified, indexed node. These helpers
// take no lock themselves, so their callers must hold the mutex. A failed pass of the watcher
// leaves the held nodes in place, while a failed open closes the store.
const std::string kManagement = std::string(OST_VENDOR_ARC) + ".1.1.8.1";
const std::string kRegistration = std::string(OST_VENDOR_ARC) + ".1.1.8.2";
constexpr char kTimeStamping[] = "1.3.6.1.5.5.7.3.8";
constexpr char kOcspSigning[] = "1.3.6.1.5.5.7.3.9";
constexpr char kDvcs[] = "1.3.6.1.5.5.7.3.10";
constexpr char kStampKey[] = "1.2.804.2.1.1.1.3.9";

// Owner kind from the basic constraints and extended key usages.
void classify(PkiEngine* e, OstObject* cert, CertificateNode& node) {
    int32_t isCa = 0;
    int32_t pathLength = 0;
    // Being a CA outranks the extended usages: the function returns before reading them, so a CA
    // is type 1 whatever usages it lists.
    if (engine::GetBasicConstraints(e, cert, &isCa, &pathLength) && isCa) {
        node.type = 1;
        node.subtype = 0;
        return;
    }
    bool management = false, registration = false, timeStamping = false, ocsp = false, dvcs = false;
    char oid[VD_ENGINE_TEXT_SIZE];
    // The usages are read by index until the first one that cannot be got, which ends the list.
    for (int32_t i = 0; engine::GetExtKeyUsage(e, cert, i, oid); ++i) {
        // The two vendor identifiers are std::string, so == compares text; the others are char
        // arrays and need strcmp, as == would compare addresses.
        management |= oid == kManagement;
        registration |= oid == kRegistration;
        timeStamping |= std::strcmp(oid, kTimeStamping) == 0;
        ocsp |= std::strcmp(oid, kOcspSigning) == 0;
        dvcs |= std::strcmp(oid, kDvcs) == 0;
        node.stampKey |= std::strcmp(oid, kStampKey) == 0;
    }
    // Registration is left out of the sum, so it decides the type only when no other role is
    // present: registration alone gives 3, no role at all gives 4, and management with
    // registration gives type 2, subtype 1.
    const int roles = management + timeStamping + ocsp + dvcs;
    if (roles == 0) {
        node.type = registration ? 3 : 4;
        node.subtype = 0;
        return;
    }
    node.type = 2;
    // Several roles give subtype 0. A single one gives its own number: time stamping alone ends at
    // 2, while OCSP with time stamping makes two roles and so 0.
    node.subtype = roles > 1 ? 0 : management ? 1 : ocsp ? 3 : timeStamping ? 2 : 4;
}

} // namespace

CertificateNode::~CertificateNode() {
    // Gives back the reference addNode took. It is null in a node abandoned before that point,
    // such as one for a certificate already held.
    if (cert) {
        cert->ops->Release(cert);
    }
}

// The key has a fixed layout: the issuer from byte 0, zero filled to 2048, then the serial. An
// issuer of 100 bytes leaves bytes 100 to 2047 zero. A longer issuer is cut at 2048, so different
// issuers may share a checksum and a match must be confirmed on the full values.
uint32_t issuerSerialCrc(const std::string& issuer, const Serial& serial) {
    uint8_t key[2048 + 20] = {};
    std::memcpy(key, issuer.data(), std::min<size_t>(issuer.size(), 2048));
    std::memcpy(key + 2048, serial.data(), serial.size());
    return static_cast<uint32_t>(crc32(0L, key, sizeof key));
}

CertificateStore::CertificateStore(PkiEngine* engine, OstrelInterface* formats)
    : CertificateStorage{&certificateStorageOps()}, FolderStore(engine, formats) {}

CertificateStore::~CertificateStore() { close(); }

int32_t CertificateStore::openLocked(bool deleteBadFiles, bool fromWatcher) {
    for (auto& [name, record] : files_) {
        record.seen = false;
    }
    bool partial = false;
    // Certificate files are read before bundles, so at a first open a certificate present in both
    // belongs to its ".cer" file; the copy in the bundle adds nothing.
    int32_t r = readFiles(".cer", false, deleteBadFiles, fromWatcher, partial);
    if (r == VD_STORAGE_OK) {
        r = readFiles(".p7b", true, deleteBadFiles, fromWatcher, partial);
    }
    // Leaving before the purge matters: after a failed listing, files not reached would still be
    // unseen and would lose their certificates.
    if (r != VD_STORAGE_OK) {
        if (!fromWatcher) {
            closeLocked();
        }
        return r;
    }
    // Purge: files gone since the last read take their certificates with them.
    for (auto it = files_.begin(); it != files_.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        for (StorageNode handle : nodes_.handles()) {
            if (nodes_.find(handle)->file == it->first) {
                dropNode(handle);
            }
        }
        it = files_.erase(it);
    }
    opened_ = true;
    if (!watchWhenWanted()) {
        if (!fromWatcher) {
            closeLocked();
        }
        return VD_STORAGE_FAILURE;
    }
    // Cleared only once the pass has gone through, so after an earlier exit a pending full read is
    // still pending.
    fullRead_ = false;
    // Partial still means open: the store serves what it could take.
    return partial ? VD_STORAGE_PARTIAL : VD_STORAGE_OK;
}

int32_t CertificateStore::readFiles(std::string_view extension, bool bundles,
                                    bool deleteBadFiles, bool fromWatcher, bool& partial) {
    auto names = listFiles(folder_, extension);
    if (!names) {
        return VD_STORAGE_FAILURE;
    }
    for (const std::string& name : *names) {
        auto known = files_.find(name);
        auto info = statFile(path(name));
        // A full read takes known ".cer" files again even when unchanged; known bundles are taken
        // again only when changed.
        bool take = !bundles && fullRead_;
        if (known != files_.end()) {
            // Set before deciding whether to take the file, so an unchanged or unreadable file
            // that is still listed keeps its nodes in the purge.
            known->second.seen = true;
            take = take || changedSince(known->second.size, known->second.modified, info);
        } else {
            take = true;
        }
        if (!take) {
            continue;
        }
        // A pass of the watcher does not delete a file that fails to decode, whatever
        // deleteBadFiles says.
        switch (takeFile(name, bundles, deleteBadFiles && !fromWatcher)) {
        case Taken::whole:
            failures_.succeeded(name);
            break;
        case Taken::partly:
            partial = true;
            break;
        // Only a file of which nothing could be taken is reported to failures_; one taken partly
        // just makes the result partial.
        case Taken::not_:
            partial = true;
            failures_.failed(name, info);
            break;
        }
    }
    return VD_STORAGE_OK;
}

CertificateStore::Taken CertificateStore::takeFile(const std::string& name, bool bundle,
                                                   bool deleteBadFiles) {
    auto file = readFolderFile(name);
    if (!file) {
        return Taken::not_;
    }
    const std::string full = path(name);
    Blob der = file->blob();
    // Runs only after the file has decoded. A new file that fails therefore stays out of the
    // records, and the next pass tries it again as new.
    auto record = [&] { files_[name] = FileRecord{file->info.size, file->info.modified, true}; };
    if (!bundle) {
        engine::ObjectRef cert;
        if (!engine::DecodeCertificate(engine_, formats_, &der, &cert.object)) {
            if (deleteBadFiles) {
                deleteFile(full, true);
            }
            return Taken::not_;
        }
        record();
        return addNode(cert.object, name, nullptr) == VD_STORAGE_OK ? Taken::whole : Taken::partly;
    }
    engine::ObjectRef set;
    if (formats_->ops->CreateObject(formats_, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA,
                                    &set.object) != 0 ||
        set.object->ops->Decode(set.object, &der) != 0) {
        if (deleteBadFiles) {
            deleteFile(full, false); // a read-only bundle is kept
        }
        return Taken::not_;
    }
    record();
    const auto* ops = reinterpret_cast<const OstBundleOps*>(set.object->ops);
    int32_t count = 0;
    ops->CertificateCount(set.object, &count);
    bool whole = true;
    for (int32_t i = 0; i < count; ++i) {
        Blob one{};
        engine::ObjectRef cert;
        bool ok = ops->Certificate(set.object, i, &one) == 0 &&
                  engine::DecodeCertificate(engine_, formats_, &one, &cert.object);
        formats_->ops->FreeBlob(formats_, &one);
        whole = whole && ok && addNode(cert.object, name, nullptr) == VD_STORAGE_OK;
    }
    return whole ? Taken::whole : Taken::partly;
}

// Reads the issuer and serial first, as they suffice to look for a copy already held; the other
// fields follow only for a new certificate. A failure at either stage leaves the storage
// unchanged.
int32_t CertificateStore::addNode(OstObject* cert, const std::string& file, StorageNode* out) {
    auto node = std::make_unique<CertificateNode>();
    char text[VD_ENGINE_NAME_SIZE];
    if (!engine::GetIssuerAndSerial(engine_, formats_, cert, text, node->serial.data(), nullptr)) {
        return VD_STORAGE_DECODE;
    }
    node->issuer = text;
    node->crc = issuerSerialCrc(node->issuer, node->serial);
    // Compares the bytes too, so two different certificates with one issuer and serial both get
    // nodes. A held copy keeps the file it came from.
    if (StorageNode held = findSameLocked(node->issuer, node->serial, node->crc, cert)) {
        if (out) {
            *out = held;
        }
        return VD_STORAGE_OK; // this certificate again: nothing added
    }
    char email[VD_ENGINE_TEXT_SIZE];
    char codes[4][VD_ENGINE_CODE_SIZE];
    SystemTime from{};
    SystemTime to{};
    if (!engine::GetSubjectInfo(engine_, formats_, cert, text, node->keyId.data(), nullptr, nullptr,
                                nullptr, nullptr, nullptr, email, codes[0], codes[1], codes[2],
                                codes[3]) ||
        !engine::GetValidity(engine_, cert, &from, &to, nullptr, nullptr, nullptr)) {
        return VD_STORAGE_DECODE;
    }
    // The text buffer held the issuer until GetSubjectInfo filled it with the subject; the issuer
    // was copied out before that call.
    node->subject = text;
    node->email = email;
    node->edrpou = codes[0];
    node->drfo = codes[1];
    node->nbuId = codes[2];
    node->spfmCode = codes[3];
    node->notBefore = fileTimeOf(from);
    node->notAfter = fileTimeOf(to);
    classify(engine_, cert, *node);
    node->file = file;
    // The node's own reference, taken only after the reads that can fail.
    cert->ops->AddRef(cert);
    node->cert = cert;
    // Kept aside because the node pointer is empty once moved into nodes_.
    const uint32_t crc = node->crc;
    StorageNode handle = nodes_.add(std::move(node));
    byCrc_.emplace(crc, handle);
    ++generation_;
    if (out) {
        *out = handle;
    }
    return VD_STORAGE_OK;
}

// The index entry goes before the node, whose checksum is needed to find it. Several nodes may
// share a checksum, so the entry is matched by handle. An unknown handle changes nothing.
void CertificateStore::dropNode(StorageNode handle) {
    const CertificateNode* node = nodes_.find(handle);
    if (!node) {
        return;
    }
    auto range = byCrc_.equal_range(node->crc);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == handle) {
            byCrc_.erase(it);
            break;
        }
    }
    nodes_.remove(handle);
    ++generation_;
}

StorageNode CertificateStore::findLocked(const std::string& issuer, const Serial& serial,
                                         uint32_t crc) const {
    auto range = byCrc_.equal_range(crc);
    for (auto it = range.first; it != range.second; ++it) {
        const CertificateNode* node = nodes_.find(it->second);
        if (node && node->serial == serial && node->issuer == issuer) {
            return it->second;
        }
    }
    return nullptr;
}

// Compares the encodings, so two separately decoded objects of one certificate are equal. If
// either cannot be encoded, they count as different.
bool CertificateStore::sameBytes(OstObject* a, OstObject* b) const {
    if (a == b) {
        return true;
    }
    engine::BlobRef first(formats_);
    engine::BlobRef second(formats_);
    return a->ops->Encode(a, &first.blob) == 0 && b->ops->Encode(b, &second.blob) == 0 &&
           first.blob.Length == second.blob.Length &&
           std::memcmp(first.blob.Data, second.blob.Data, static_cast<size_t>(first.blob.Length)) ==
               0;
}

StorageNode CertificateStore::findSameLocked(const std::string& issuer, const Serial& serial,
                                             uint32_t crc, OstObject* cert) const {
    auto range = byCrc_.equal_range(crc);
    for (auto it = range.first; it != range.second; ++it) {
        const CertificateNode* node = nodes_.find(it->second);
        // The byte comparison comes last, since it encodes both certificates and is needed only
        // when serial and issuer agree.
        if (node && node->serial == serial && node->issuer == issuer &&
            sameBytes(node->cert, cert)) {
            return it->second;
        }
    }
    return nullptr;
}

// The index holds handles into nodes_, so both are emptied together. With the records gone too,
// the next open takes each listed file as new. The generation moves on instead of restarting, so a
// number noted earlier does not match the emptied store.
void CertificateStore::closeLocked() {
    opened_ = false;
    nodes_.clear();
    byCrc_.clear();
    files_.clear();
    fullRead_ = true;
    ++generation_;
}

} // namespace veldan::storage

// The certificate storage: enumeration, searches, checked marks, and the changes that
// write the folder (adding certificate files, removing certificates from their ".cer" or
// bundle files).
#include "protection/storage/CertificateStore.h"

#include "protection/engine/PkiEngine.h"

#include <algorithm>
#include <cstring>

namespace veldan::storage {

namespace {

// Answers lookups on the certificate nodes held in memory and carries additions and removals
// through to the folder. The public operations take mutex_ themselves and then use helpers that
// take no lock, so one locking operation must not call another while it holds the mutex. Searches
// bound to a time share one ranking, which findBest uses to keep a single node and findAll to sort
// the matches. An addition writes its file before the node exists and undoes the file if the node
// fails; a removal changes the file first and drops the node last.
constexpr int64_t kTicksPerSecond = 10000000;

// Decides in remove whether the whole file goes or a bundle is rewritten. Case is ignored:
// "Root.CER" gives the tail ".CER", lowered to ".cer", and counts.
bool isCerFile(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) {
        // The cast to unsigned char is needed because tolower is undefined for the negative values
        // a plain char may hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == ".cer";
}

// Ranks a match for a time: valid then (the latest start first), else expired before it
// (the latest start first), else not yet valid (the earliest start first).
struct Rank {
    // Group 3 is worse than the groups 0 to 2 that rankOf gives, so a default Rank loses to a real
    // one.
    int group = 3;
    int64_t order = 0; // smaller is better within a group
};

// Both ends of the validity count as valid. Starts are negated so that a later one is smaller: at
// time 100, validities 50 to 200 and 80 to 150 give orders -50 and -80, and the second wins. One
// of 10 to 40 falls in group 1, one starting at 120 in group 2 with order 120.
Rank rankOf(const CertificateNode& node, int64_t time) {
    if (node.notBefore <= time && time <= node.notAfter) {
        return {0, -node.notBefore};
    }
    // The first test has failed, so a start not after the time means that the end lies before it:
    // expired.
    if (node.notBefore <= time) {
        return {1, -node.notBefore};
    }
    return {2, node.notBefore};
}

// Equal ranks are not better either way, so findBest keeps the first node it met and the stable
// sort in findAll keeps their order.
bool better(const Rank& a, const Rank& b) {
    return a.group != b.group ? a.group < b.group : a.order < b.order;
}

} // namespace

// The subtype narrows only type 2, and an asked subtype of 0 takes each node of that type. A node
// with several roles has subtype 0 itself, so asking for subtype 3 does not find one that combines
// OCSP with time stamping.
bool CertificateStore::matchesFilter(const CertificateNode& node, int32_t filter, int32_t type,
                                     int32_t subtype) const {
    if (filter == 0) {
        return true;
    }
    return node.type == type && (type != 2 || subtype == 0 || node.subtype == subtype);
}

int32_t CertificateStore::count(int32_t* out, int32_t filter, int32_t type, int32_t subtype) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!opened_) {
        return VD_STORAGE_NOT_OPEN;
    }
    int32_t n = 0;
    nodes_.forEach([&](StorageNode, const CertificateNode& node) {
        n += matchesFilter(node, filter, type, subtype) ? 1 : 0;
        return true;
    });
    if (out) {
        *out = n;
    }
    return VD_STORAGE_OK;
}

// The enumeration position lives in the store, not with the caller, so enumerations running at the
// same time move the same position.
int32_t CertificateStore::first(StorageNode* out, int32_t filter, int32_t type, int32_t subtype) {
    {
        // The lock ends with this block because next takes the same mutex, which is not recursive;
        // holding it across the call would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!opened_) {
            return VD_STORAGE_NOT_OPEN;
        }
        nodes_.rewind();
    }
    return next(out, filter, type, subtype);
}

int32_t CertificateStore::next(StorageNode* out, int32_t filter, int32_t type, int32_t subtype) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = clearedWhenOpen(out); r != VD_STORAGE_OK) {
        return r;
    }
    // Nodes the filter refuses are passed over within one call, so the end code means that no
    // match is left after the position.
    while (StorageNode handle = nodes_.advance()) {
        if (matchesFilter(*nodes_.find(handle), filter, type, subtype)) {
            if (out) {
                *out = handle;
            }
            return VD_STORAGE_OK;
        }
    }
    return VD_STORAGE_END;
}

// Gives 1 or 0, not the mark itself. A closed store, an unknown handle and an unmarked node all
// give 0.
int32_t CertificateStore::isCheckedStateValid(StorageNode handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    CertificateNode* node = opened_ ? nodes_.find(handle) : nullptr;
    if (!node || node->mark == 0) {
        return 0;
    }
    // The last tick still counts as valid. A mark found expired is cleared here, so it stays
    // invalid even if the clock later goes back.
    if (now() > node->checkedUntil) {
        node->mark = 0;
        return 0;
    }
    return 1;
}

void CertificateStore::setCheckedState(StorageNode handle, int32_t mark) {
    std::lock_guard<std::mutex> lock(mutex_);
    CertificateNode* node = opened_ ? nodes_.find(handle) : nullptr;
    if (!node) {
        return;
    }
    node->mark = mark;
    if (mark != 0) {
        // The period is in seconds and the clock in ticks of 100 ns: a period of 600 sets the end
        // 6,000,000,000 ticks from now. Clearing a mark leaves the old end in place, which does no
        // harm because the mark is tested first.
        node->checkedUntil = now() + static_cast<int64_t>(period_) * kTicksPerSecond;
    }
}

// Existing marks are dropped because their end times were reckoned with the old period;
// certificates must be checked again to be marked under the new one.
void CertificateStore::setCheckedStatePeriod(uint32_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    nodes_.forEach([](StorageNode, const CertificateNode& node) {
        const_cast<CertificateNode&>(node).mark = 0;
        return true;
    });
    period_ = seconds;
}

int32_t CertificateStore::getCertificate(StorageNode handle, OstObject** out) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CertificateNode* node = nullptr;
    if (int32_t r = nodeWhenOpen(nodes_, handle, node, out); r != VD_STORAGE_OK) {
        return r;
    }
    if (!out) {
        return VD_STORAGE_DECODE;
    }
    // The caller gets a reference of its own and must release it. It is added under the lock, so a
    // removal on another thread cannot free the object first.
    node->cert->ops->AddRef(node->cert);
    *out = node->cert;
    return VD_STORAGE_OK;
}

int32_t CertificateStore::findByIssuerAndSerial(const char* issuer, const uint8_t serial[20],
                                                StorageNode* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = clearedWhenOpen(out, issuer && serial); r != VD_STORAGE_OK) {
        return r;
    }
    Serial key{};
    std::memcpy(key.data(), serial, key.size());
    // The checksum only narrows the search; findLocked compares the full issuer and serial.
    StorageNode found = findLocked(issuer, key, issuerSerialCrc(issuer, key));
    if (out) {
        *out = found;
    }
    return found ? VD_STORAGE_OK : VD_STORAGE_NOT_FOUND;
}

// Passes over the nodes once and keeps the best ranked match. The match function runs under the
// lock, so it must not call an operation that locks the store.
int32_t CertificateStore::findBest(const std::function<bool(const CertificateNode&)>& match,
                                   const SystemTime* time, StorageNode* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = clearedWhenOpen(out); r != VD_STORAGE_OK) {
        return r;
    }
    // Without a usable time there is nothing to rank against, so the search ends as not found even
    // if nodes would match.
    const std::optional<int64_t> at = timeOrNow(time);
    if (!at) {
        return VD_STORAGE_NOT_FOUND;
    }
    StorageNode best = nullptr;
    Rank bestRank;
    nodes_.forEach([&](StorageNode handle, const CertificateNode& node) {
        if (match(node)) {
            Rank rank = rankOf(node, *at);
            if (!best || better(rank, bestRank)) {
                best = handle;
                bestRank = rank;
            }
        }
        return true;
    });
    if (out) {
        *out = best;
    }
    return best ? VD_STORAGE_OK : VD_STORAGE_NOT_FOUND;
}

int32_t CertificateStore::findByIssuerAndCommonName(const char* issuer, const char* commonName,
                                                    const SystemTime* time, StorageNode* out) {
    return findBest(
        [&](const CertificateNode& node) {
            // A null issuer or common name matches no node. The test must come first, since
            // comparing a std::string with a null pointer is undefined.
            if (!issuer || !commonName || node.issuer != issuer) {
                return false;
            }
            // The common name is split from the subject at the first search that needs it and kept
            // in the node, so later searches only compare strings. The issuer test above spares
            // nodes of other issuers this work.
            if (!node.commonName) {
                char name[129] = {};
                engine::SplitName(engine_, formats_, node.subject.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, name, nullptr, nullptr,
                                  nullptr);
                node.commonName = name;
            }
            return *node.commonName == commonName;
        },
        time, out);
}

// Gives the matches best first, each with its own reference, so they outlive a later removal from
// the store. A closed store or an unusable time gives an empty list.
std::vector<engine::ObjectRef>
CertificateStore::findAll(const std::function<bool(const CertificateNode&)>& match,
                          const SystemTime* time) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<int64_t> at = timeOrNow(time);
    if (!opened_ || !at) {
        return {};
    }
    // These pointers are borrowed from the nodes and hold only under the lock; the references are
    // added below before it is released.
    std::vector<std::pair<Rank, OstObject*>> found;
    nodes_.forEach([&](StorageNode, const CertificateNode& node) {
        if (match(node)) {
            found.emplace_back(rankOf(node, *at), node.cert);
        }
        return true;
    });
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return better(a.first, b.first); });
    std::vector<engine::ObjectRef> out;
    out.reserve(found.size());
    for (const auto& [rank, cert] : found) {
        cert->ops->AddRef(cert);
        out.emplace_back(cert);
    }
    return out;
}

// Looks for type 1 nodes, those whose basic constraints name a CA, by key identifier and subject
// together. Several can match, as when a CA has more than one certificate for one key. Each
// returned pointer carries a reference the caller must release.
std::vector<OstObject*> CertificateStore::caCertificates(const std::string& subject,
                                                         const KeyId& keyId) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<OstObject*> out;
    if (!opened_) {
        return out;
    }
    nodes_.forEach([&](StorageNode, const CertificateNode& node) {
        if (node.type == 1 && node.keyId == keyId && node.subject == subject) {
            node.cert->ops->AddRef(node.cert);
            out.push_back(node.cert);
        }
        return true;
    });
    return out;
}

int32_t CertificateStore::addCertificate(const char* fileName, const Blob* der, StorageNode* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = clearedWhenOpen(out); r != VD_STORAGE_OK) {
        return r;
    }
    engine::ObjectRef cert;
    char issuer[VD_ENGINE_NAME_SIZE];
    Serial serial{};
    uint8_t authority[32] = {};
    if (!der || !engine::DecodeCertificate(engine_, formats_, der, &cert.object) ||
        !engine::GetIssuerAndSerial(engine_, formats_, cert.object, issuer, serial.data(), nullptr)) {
        return VD_STORAGE_DECODE;
    }
    // Issuer and serial alone decide here: a certificate with the same pair but other bytes also
    // counts as held.
    if (findLocked(issuer, serial, issuerSerialCrc(issuer, serial))) {
        return VD_STORAGE_OK; // held already: nothing written
    }
    std::string base;
    if (fileName) {
        // The name is joined to the folder's path, so it is checked before use. It comes without
        // an extension: "ca" becomes "ca.cer".
        if (!plainName(fileName)) {
            return VD_STORAGE_FAILURE;
        }
        base = fileName;
    } else {
        char hex[VD_ENGINE_SERIAL_HEX_SIZE];
        engine::SerialToHex(engine_, serial.data(), 0, hex);
        base = std::string("Qv-") + hex;
    }
    // Never over another file: a certificate of another CA may have the same serial.
    std::vector<std::string> names = {base + ".cer"};
    // The second candidate adds the first 16 hex digits of the authority key identifier, which
    // tells apart equal serials of different CAs. A certificate without one goes straight to the
    // numbered names.
    if (engine::GetIssuerAndSerial(engine_, formats_, cert.object, nullptr, nullptr, authority)) {
        char hex[VD_ENGINE_KEY_ID_HEX_SIZE];
        engine::KeyIdToHex(engine_, authority, 0, hex);
        names.push_back(base + "-" + std::string(hex).substr(0, 16) + ".cer");
    }
    // The numbers run from 2 to 99, which gives 98 further names; when none of the candidates can
    // be created, the addition fails.
    for (int i = 2; i < 100; ++i) {
        names.push_back(base + "-" + std::to_string(i) + ".cer");
    }
    const Bytes bytes(der->Data, der->Data + der->Length);
    std::string written;
    for (const std::string& name : names) {
        Created created = createExclusive(path(name), bytes);
        // A real failure ends the attempt at once, while a result that is neither failed nor yes
        // moves on to the next name.
        if (created == Created::failed) {
            return VD_STORAGE_FAILURE;
        }
        if (created == Created::yes) {
            written = name;
            break;
        }
    }
    auto info = written.empty() ? std::nullopt : statFile(path(written));
    if (!info) {
        if (!written.empty()) {
            deleteFile(path(written), true);
        }
        return VD_STORAGE_FAILURE;
    }
    // The record holds the new file's size and time, so the next read of the folder finds it
    // unchanged and does not take it again.
    files_[written] = FileRecord{info->size, info->modified, true};
    // If the node cannot be made, record and file are both taken back, so a refused certificate
    // does not turn up at the next read.
    if (int32_t r = addNode(cert.object, written, out); r != VD_STORAGE_OK) {
        files_.erase(written);
        deleteFile(path(written), true);
        return r;
    }
    return VD_STORAGE_OK;
}

int32_t CertificateStore::remove(StorageNode handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CertificateNode* node = nullptr;
    if (int32_t r = nodeWhenOpen(nodes_, handle, node); r != VD_STORAGE_OK) {
        return r;
    }
    int32_t result = VD_STORAGE_OK;
    if (isCerFile(node->file)) {
        deleteFile(path(node->file), true);
        files_.erase(node->file);
    } else {
        result = rewriteBundle(*node);
    }
    // Dropped last because node points into the storage and its file name and serial are needed
    // above. The node goes whatever the result, which tells how the bundle rewrite went.
    dropNode(handle);
    return result;
}

int32_t CertificateStore::removeCertificate(OstObject* cert) {
    char issuer[VD_ENGINE_NAME_SIZE];
    Serial serial{};
    if (!cert ||
        !engine::GetIssuerAndSerial(engine_, formats_, cert, issuer, serial.data(), nullptr)) {
        return VD_STORAGE_DECODE;
    }
    StorageNode handle = nullptr;
    {
        // The node of exactly this certificate before another one of its issuer and serial.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!opened_) {
            return VD_STORAGE_NOT_OPEN;
        }
        const uint32_t crc = issuerSerialCrc(issuer, serial);
        handle = findSameLocked(issuer, serial, crc, cert);
        if (!handle) {
            handle = findLocked(issuer, serial, crc);
        }
    }
    // The lock above has ended by now, as remove takes it again.
    return handle ? remove(handle) : VD_STORAGE_NOT_FOUND;
}

// Reads the bundle afresh from the disk, because a node keeps the name of its file but not its
// place in it. The entry is found again by issuer and serial, removed, and the rest is written
// back.
int32_t CertificateStore::rewriteBundle(const CertificateNode& node) {
    const std::string full = path(node.file);
    auto bytes = readWhole(full);
    // A Blob carries its length as a signed 32-bit number, so a file above 2,147,483,647 bytes
    // cannot be passed on.
    if (!bytes || bytes->size() > 0x7fffffff) {
        return VD_STORAGE_FAILURE;
    }
    engine::ObjectRef set;
    Blob der{static_cast<int32_t>(bytes->size()), bytes->data()};
    if (formats_->ops->CreateObject(formats_, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA,
                                    &set.object) != 0 ||
        set.object->ops->Decode(set.object, &der) != 0) {
        return VD_STORAGE_DECODE;
    }
    const auto* ops = reinterpret_cast<const OstBundleOps*>(set.object->ops);
    int32_t count = 0;
    ops->CertificateCount(set.object, &count);
    int32_t index = -1;
    // Stops at the first match. An entry that does not decode is passed over and stays in the
    // bundle.
    for (int32_t i = 0; i < count && index < 0; ++i) {
        Blob one{};
        engine::ObjectRef cert;
        char issuer[VD_ENGINE_NAME_SIZE];
        Serial serial{};
        if (ops->Certificate(set.object, i, &one) == 0 &&
            engine::DecodeCertificate(engine_, formats_, &one, &cert.object) &&
            engine::GetIssuerAndSerial(engine_, formats_, cert.object, issuer, serial.data(), nullptr) &&
            serial == node.serial && node.issuer == issuer) {
            index = i;
        }
        formats_->ops->FreeBlob(formats_, &one);
    }
    if (index < 0) {
        return VD_STORAGE_NOT_FOUND;
    }
    ops->RemoveCertificate(set.object, index);
    // The count was taken before the removal, so 1 means the bundle is now without certificates;
    // the file is deleted instead of being written empty.
    if (count == 1) {
        deleteFile(full, true);
        files_.erase(node.file);
        return VD_STORAGE_OK;
    }
    Blob encoded{};
    if (set.object->ops->Encode(set.object, &encoded) != 0) {
        return VD_STORAGE_FAILURE;
    }
    // The encoding is copied because its blob is given back before the file is written.
    const Bytes rewritten(encoded.Data, encoded.Data + encoded.Length);
    formats_->ops->FreeBlob(formats_, &encoded);
    if (!replaceFile(full, rewritten)) {
        return VD_STORAGE_FAILURE;
    }
    // The record takes the rewritten file's size and time, so the watcher does not read it.
    auto info = statFile(full);
    if (!info) {
        return VD_STORAGE_FAILURE;
    }
    files_[node.file] = FileRecord{info->size, info->modified, true};
    return VD_STORAGE_OK;
}

} // namespace veldan::storage

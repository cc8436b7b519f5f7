// The CRL storage: reading the folder (and again), CRLs in force and revocation look-ups,
// storing CRLs, and the watcher's pass.
#include "protection/storage/CrlStore.h"

#include "platform/FileRead.h"
#include "platform/LargeBuffer.h"
#include "protection/engine/EngineRevocation.h"
#include "protection/trust/include/Trust.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace veldan::storage {

namespace {

// Compares the 20 serial bytes from the first one on and nothing else. Sorting and look-up both go
// by this order, so a change here must suit both.
bool bySerial(const CrlEntryIndex& a, const CrlEntryIndex& b) { return a.serial < b.serial; }

// The two nodes were made from the same CRL: the same issuer, times, number, key and kind.
bool sameCrl(const CrlNode& a, const CrlNode& b) {
    // Two nodes whose information could not be read are not the same CRL, even with all fields at
    // their defaults. The entries are left out of the comparison, because reread empties the old
    // index before it compares.
    return a.infoRead && b.infoRead && a.issuer == b.issuer && a.thisUpdate == b.thisUpdate &&
           a.hasNextUpdate == b.hasNextUpdate && a.nextUpdate == b.nextUpdate &&
           a.hasNumber == b.hasNumber && a.number == b.number && a.hasKeyId == b.hasKeyId &&
           a.keyId == b.keyId && a.delta == b.delta;
}

} // namespace

bool newerCrl(const CrlNode& a, const CrlNode& b) {
    // The number outranks the date: number 5 issued yesterday is newer than number 4 issued today.
    // With equal numbers, or when either has none, the dates decide. When these are equal too,
    // neither CRL is newer than the other.
    if (a.hasNumber && b.hasNumber && a.number != b.number) {
        return a.number > b.number; // 20 bytes big-endian: compared as they stand
    }
    return a.thisUpdate > b.thisUpdate;
}

// certificates may be null: verified then answers false for each node, so no CRL counts as in
// force.
CrlStore::CrlStore(PkiEngine* engine, OstrelInterface* formats, CertificateStore* certificates)
    : CrlStorage{&crlStorageOps()}, FolderStore(engine, formats), certificates_(certificates) {}

// Closed here because the nodes and this class's closeLocked are gone by the time the base
// destructors run.
CrlStore::~CrlStore() { close(); }

// Works by mark and sweep: clears every node's seen mark, sets it again for the files listed,
// takes the new and changed ones, then drops the nodes left unmarked. A node whose file has not
// changed stays as it is, with its tag, index and signature result. The caller holds mutex_.
int32_t CrlStore::openLocked(bool deleteBadFiles, bool fromWatcher) {
    auto names = listFiles(folder_, ".crl");
    if (!names) {
        // A watcher pass that cannot list the folder leaves the nodes as they were; only an open
        // asked for by a caller closes the storage on failure.
        if (!fromWatcher) {
            closeLocked();
        }
        return VD_STORAGE_FAILURE;
    }
    nodes_.forEach([](StorageNode, const CrlNode& node) {
        const_cast<CrlNode&>(node).seen = false;
        return true;
    });
    bool partial = false;
    for (const std::string& name : *names) {
        StorageNode known = nodeOfFile(name);
        auto info = statFile(path(name));
        if (known) {
            CrlNode* node = nodes_.find(known);
            // Marked before the file is looked at: if a changed file cannot be taken below, the
            // old node survives the sweep and keeps its old size and time, so the next pass
            // compares the file with those again.
            node->seen = true;
            if (!changedSince(node->size, node->modified, info)) {
                continue;
            }
        }
        // A watcher pass never deletes a bad file, since it may come upon one that is still being
        // written.
        if (takeFile(name, deleteBadFiles && !fromWatcher) == Taken::yes) {
            failures_.succeeded(name);
        } else {
            partial = true;
            failures_.failed(name, info);
        }
    }
    for (StorageNode handle : nodes_.handles()) {
        if (!nodes_.find(handle)->seen) {
            nodes_.remove(handle);
        }
    }
    // Set even when some files failed: the storage is open with the rest, and the partial result
    // tells the caller so.
    opened_ = true;
    if (!watchWhenWanted()) {
        if (!fromWatcher) {
            closeLocked();
        }
        return VD_STORAGE_FAILURE;
    }
    return partial ? VD_STORAGE_PARTIAL : VD_STORAGE_OK;
}

CrlStore::Taken CrlStore::takeFile(const std::string& name, bool deleteBadFiles) {
    // Size and time are taken before the bytes are read. If the file is written in between, the
    // node carries the older values and the next pass sees a change; the other order could hide
    // it.
    const auto info = statFile(path(name));
    bool read = false;
    const engine::ObjectRef crl(info ? load(name, &read) : nullptr);
    if (!crl.object) {
        // Only a file that was read whole and then did not decode is deleted. One that could not
        // be read, perhaps locked for a moment, stays.
        if (read && deleteBadFiles) {
            deleteFile(path(name), false);
        }
        return Taken::not_;
    }
    std::unique_ptr<CrlNode> node = makeNode(crl.object, name);
    node->size = info->size;
    node->modified = info->modified;
    replaceNode(std::move(node));
    return Taken::yes;
}

// Never returns null: a CRL whose information cannot be read gives a node with infoRead false. The
// entries are not touched here; indexEntries adds them when the signature is checked.
std::unique_ptr<CrlNode> CrlStore::makeNode(OstObject* crl, const std::string& name) {
    auto node = std::make_unique<CrlNode>();
    node->file = name;
    node->seen = true;
    const OstCrlOps* ops = engine::crlOps(crl);
    auto info = std::make_unique<OstCrlInfo>();
    if (ops->Info(crl, info.get()) != 0 || !engine::wideToText(formats_, info->issuer, node->issuer)) {
        return node; // held, but never in force: its information cannot be read
    }
    node->infoRead = true;
    node->thisUpdate = fileTimeOf(info->thisUpdate);
    node->hasNextUpdate = (info->flags & OST_CRL_NEXT_UPDATE) != 0;
    node->nextUpdate = node->hasNextUpdate ? fileTimeOf(info->nextUpdate) : 0;
    node->hasNumber = (info->flags & OST_CRL_NUMBER) != 0;
    std::memcpy(node->number.data(), info->number, 20);
    node->hasKeyId = (info->flags & OST_CRL_AUTHORITY_KEY_ID) != 0;
    std::memcpy(node->keyId.data(), info->authorityKeyId, 32);
    node->delta = (info->flags & OST_CRL_DELTA) != 0;
    return node;
}

// Appends to node.entries, so the caller must hand over a node whose index is empty, as reread
// does.
void CrlStore::indexEntries(CrlNode& node, OstObject* crl) {
    const OstCrlOps* ops = engine::crlOps(crl);
    auto info = std::make_unique<OstCrlInfo>();
    node.entriesFailed = ops->Info(crl, info.get()) != 0;
    if (node.entriesFailed) {
        return;
    }
    node.entries.reserve(static_cast<size_t>(info->entryCount));
    for (int32_t i = 0; i < info->entryCount; ++i) {
        OstCrlEntry entry{};
        if (ops->Entry(crl, i, &entry) != 0) {
            // One unreadable entry does not cost the others: they are still indexed, and the flag
            // makes checkRevocationAt report a partial answer, since the missing entry might be
            // the serial asked for.
            node.entriesFailed = true;
            continue;
        }
        CrlEntryIndex index;
        std::memcpy(index.serial.data(), entry.serial, 20);
        index.time = fileTimeOf(entry.revocationTime);
        // An entry without a reason code is revoked all the same: unspecified.
        index.reason = (entry.flags & OST_ENTRY_REASON) ? entry.reason : 0;
        node.entries.push_back(index);
    }
    // Most CRLs list their serials in order already; sorting would take a buffer of half
    // the index.
    if (!std::is_sorted(node.entries.begin(), node.entries.end(), bySerial)) {
        // Stable, so entries with the same serial keep the CRL's order. checkRevocationAt relies
        // on it: of two entries with the same time, the later one listed wins.
        std::stable_sort(node.entries.begin(), node.entries.end(), bySerial);
    }
}

OstObject* CrlStore::load(const std::string& name, bool* read) {
    platform::LargeBuffer bytes; // a large CRL in large pages: read at the speed of a copy
    // The size must fit the int32_t length of a Blob, hence the second limit.
    if (!platform::readWholeFile(path(name), kFileLimit, bytes) || bytes.size() > 0x7fffffff) {
        return nullptr;
    }
    // Set before decoding, so a caller can tell a file that was not read from one that was read
    // but holds no CRL.
    if (read) {
        *read = true;
    }
    Blob der{static_cast<int32_t>(bytes.size()), bytes.data()};
    OstObject* crl = nullptr;
    return engine::DecodeCrl(engine_, formats_, &der, &crl) ? crl : nullptr;
}

OstObject* CrlStore::reread(CrlNode& node) {
    // Swapping with an empty vector gives the memory back at once; clear() would keep the
    // capacity.
    std::vector<CrlEntryIndex>().swap(node.entries); // made anew below: never held twice
    engine::ObjectRef crl(load(node.file));
    const std::unique_ptr<CrlNode> again = crl.object ? makeNode(crl.object, node.file) : nullptr;
    if (!again || !sameCrl(*again, node)) {
        // From here on the node counts as unreadable: hasValidCrlAt answers 0 and
        // checkRevocationAt a partial result until the file is taken again.
        node.infoRead = false;
        node.size = UINT64_MAX; // taken again at the next reading of the folder
        return nullptr;
    }
    indexEntries(node, crl.object);
    // Takes the reference out of the holder, whose destructor would otherwise release the object
    // being returned. The caller owns it now.
    return std::exchange(crl.object, nullptr);
}

StorageNode CrlStore::nodeOfFile(const std::string& name) const {
    StorageNode found = nullptr;
    nodes_.forEach([&](StorageNode handle, const CrlNode& node) {
        if (node.file == name) {
            found = handle;
            return false;
        }
        return true;
    });
    return found;
}

// Keeps the rule of one node per file. The new node starts unchecked and with no tag: what was set
// on the old one goes with it.
void CrlStore::replaceNode(std::unique_ptr<CrlNode> node) {
    if (StorageNode old = nodeOfFile(node->file)) {
        nodes_.remove(old);
    }
    nodes_.add(std::move(node));
}

// Also the step that fills node.entries, through reread, so a look-up must call it before it uses
// the index. Reading the file and checking the signature happen once per generation of the
// certificate storage; later calls return the kept result, a failed one included.
bool CrlStore::verified(CrlNode& node) {
    if (!node.infoRead || !node.hasKeyId || !certificates_) {
        return false;
    }
    // Read before the CA certificates are fetched: if the set changes meanwhile, the older number
    // is kept and the next call checks again.
    const uint64_t generation = certificates_->generation();
    // A new node holds UINT64_MAX here, which matches no generation in practice, so its first call
    // does the check.
    if (node.checkedAt == generation) {
        return node.verified;
    }
    // The trust rule of a CRL's signature, as the chain walk applies it: one that does not
    // check with its CA's key counts for nothing here, and refuses the walk's chain there.
    node.verified = false;
    const trust::Tables rules{engine_, formats_, nullptr, nullptr};
    const engine::ObjectRef crl(reread(node));
    // Several CA certificates may share subject and key, and one that fits is enough. The loop
    // still runs to its end, because each reference must be released; only the signature checks
    // stop after a success.
    for (OstObject* ca : certificates_->caCertificates(node.issuer, node.keyId)) {
        node.verified = node.verified || (crl.object && trust::crlSignedBy(rules, crl.object, ca));
        ca->ops->Release(ca);
    }
    node.checkedAt = generation;
    return node.verified;
}

// With oneSuffices set, one verified CRL of the issuer that has not run out is enough. Without it,
// two with different numbers are needed: 12 and 12 give 0, 12 and 13 give 1.
int32_t CrlStore::hasValidCrlAt(const char* issuer, const SystemTime* time, int32_t oneSuffices) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!opened_ || !issuer) {
        return 0;
    }
    const std::optional<int64_t> when = timeOrNow(time);
    if (!when) {
        return 0;
    }
    const int64_t at = *when;
    bool unreadable = false;
    const CrlNode* first = nullptr;
    bool answer = false;
    for (StorageNode handle : nodes_.handles()) {
        CrlNode& node = *nodes_.find(handle);
        // A node without information may belong to any issuer, so a single one makes the answer 0.
        // This is why the loop goes on after an answer is found.
        if (!node.infoRead) {
            unreadable = true;
            break;
        }
        // The cheap tests come first, as verified may read and decode the whole file. A CRL whose
        // next update is exactly the time asked for still counts.
        if (answer || node.issuer != issuer || !node.hasNextUpdate || node.nextUpdate < at ||
            !verified(node)) {
            continue;
        }
        if (oneSuffices || (first && first->number != node.number)) {
            answer = true;
        } else if (!first) {
            first = &node;
        }
    }
    return answer && !unreadable ? 1 : 0;
}

// Gathers the entries for the serial from all verified CRLs of the issuer and lets the latest one
// not after the time decide. A partial result can come with a valid revoked answer: it says that
// some CRL could not be consulted, not that nothing was found.
int32_t CrlStore::checkRevocationAt(const char* issuer, const uint8_t serial[20], int32_t* revoked,
                                    const SystemTime* time, int32_t* reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reason) {
        *reason = 0;
    }
    if (revoked) {
        *revoked = 0;
    }
    if (!opened_) {
        return VD_STORAGE_NOT_OPEN;
    }
    if (!issuer || !serial) {
        return VD_STORAGE_PARTIAL;
    }
    const std::optional<int64_t> when = timeOrNow(time);
    if (!when) {
        return VD_STORAGE_PARTIAL; // no date: nothing can be said of it
    }
    const int64_t at = *when;
    CrlEntryIndex wanted;
    std::memcpy(wanted.serial.data(), serial, 20);
    bool failure = false;
    bool found = false;
    CrlEntryIndex latest;
    for (StorageNode handle : nodes_.handles()) {
        CrlNode& node = *nodes_.find(handle);
        // Tested before the issuer, which is unknown for such a node: it might be the very CRL
        // that lists the serial.
        if (!node.infoRead) {
            failure = true;
            continue;
        }
        if (node.issuer != issuer) {
            continue;
        }
        if (!verified(node)) {
            failure = true; // not the issuer's (or cannot tell): it says nothing
            continue;
        }
        failure = failure || node.entriesFailed;
        // The comparison looks at the serial alone, so the time and reason of wanted play no part.
        // A serial may have several entries, hence a range.
        auto range = std::equal_range(node.entries.begin(), node.entries.end(), wanted, bySerial);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->time > at) {
                continue; // revoked after the time
            }
            // An entry with reason remove-from-CRL cancels an earlier one. With a hold at time 100
            // and a removal at 200, a question about 150 finds the hold and gives revoked 1; one
            // about 250 finds the removal and gives 0. Among equal times the last one met wins.
            if (!found || it->time >= latest.time) {
                latest = *it;
                found = true;
            }
        }
    }
    if (found) {
        if (revoked) {
            *revoked = latest.reason != OST_REASON_REMOVE_FROM_CRL ? 1 : 0;
        }
        if (reason) {
            *reason = latest.reason;
        }
    }
    return failure ? VD_STORAGE_PARTIAL : VD_STORAGE_OK;
}

// The caller holds mutex_ and has settled the name. The file is written first and the node
// replaced after, so a failed write leaves the old node in place.
int32_t CrlStore::store(const std::string& name, const Blob& der,
                        std::unique_ptr<CrlNode> incoming) {
    if (StorageNode held = nodeOfFile(name)) {
        const CrlNode& old = *nodes_.find(held);
        // Storing the same CRL twice ends here with success and no write, as newerCrl is false for
        // equals. A held node that could not be read is no obstacle and is replaced.
        if (old.infoRead && !newerCrl(*incoming, old)) {
            return VD_STORAGE_OK; // what is stored is as new: an older CRL never rolls it back
        }
    }
    if (!replaceFile(path(name), Bytes(der.Data, der.Data + der.Length))) {
        return VD_STORAGE_FAILURE;
    }
    auto info = statFile(path(name));
    if (!info) {
        return VD_STORAGE_FAILURE;
    }
    incoming->file = name;
    // Size and time of the file just written, so that the next pass over the folder finds it
    // unchanged and does not take it again.
    incoming->size = info->size;
    incoming->modified = info->modified;
    replaceNode(std::move(incoming));
    failures_.succeeded(name);
    return VD_STORAGE_OK;
}

// The second argument is ignored: whether the CRL is full or delta is read from the CRL itself.
int32_t CrlStore::addCrl(const Blob* der, int32_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!opened_) {
        return VD_STORAGE_NOT_OPEN;
    }
    engine::ObjectRef crl;
    if (!der || !engine::DecodeCrl(engine_, formats_, der, &crl.object)) {
        return VD_STORAGE_DECODE;
    }
    std::unique_ptr<CrlNode> incoming = makeNode(crl.object, "");
    // The file name is made from the key identifier, so a CRL without one cannot be stored this
    // way.
    if (!incoming->infoRead || !incoming->hasKeyId) {
        return VD_STORAGE_DECODE;
    }
    // The whole identifier (two CAs' first eight digits may well agree), and the kind the
    // CRL itself says: a delta CRL stored as the full one would hide its base's entries.
    char hex[VD_ENGINE_KEY_ID_HEX_SIZE];
    engine::KeyIdToHex(engine_, incoming->keyId.data(), 0, hex);
    const std::string name = std::string("CA-") + hex + (incoming->delta ? "-Delta.crl" : "-Full.crl");
    return store(name, *der, std::move(incoming));
}

int32_t CrlStore::saveCrl(const char* address, const Blob* der) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!opened_) {
        return VD_STORAGE_NOT_OPEN;
    }
    engine::ObjectRef crl;
    if (!address || !der || !engine::DecodeCrl(engine_, formats_, der, &crl.object)) {
        return VD_STORAGE_DECODE;
    }
    std::unique_ptr<CrlNode> incoming = makeNode(crl.object, "");
    const std::string stem = safeStem(address);
    std::string name = stem + ".crl";
    // Another CA's CRL of that name (or a file not read yet) is never overwritten.
    StorageNode held = nodeOfFile(name);
    const CrlNode* old = held ? nodes_.find(held) : nullptr;
    // A held CRL of the same issuer and key does not count as taken: store then decides by age
    // whether to replace it. Without a node, any file already on disk under that name does.
    const bool taken = old ? !(old->infoRead && incoming->infoRead && old->hasKeyId == incoming->hasKeyId &&
                               old->keyId == incoming->keyId && old->issuer == incoming->issuer)
                           : statFile(path(name)).has_value();
    if (taken) {
        char hex[VD_ENGINE_KEY_ID_HEX_SIZE];
        engine::KeyIdToHex(engine_, incoming->keyId.data(), 0, hex);
        name = stem + "-" + (incoming->hasKeyId ? std::string(hex) : std::string("unnamed")) + ".crl";
        held = nodeOfFile(name);
        // The second name is in use by a file that has no node, so whose CRL it holds is not
        // known; the call fails rather than overwrite it.
        if (!held && statFile(path(name))) {
            return VD_STORAGE_FAILURE;
        }
    }
    return store(name, *der, std::move(incoming));
}

int32_t CrlStore::first(StorageNode* out) {
    {
        // The lock must end before next is called, since next takes the same mutex and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!opened_) {
            if (out) {
                *out = nullptr;
            }
            return VD_STORAGE_NOT_OPEN;
        }
        nodes_.rewind();
    }
    return next(out);
}

int32_t CrlStore::next(StorageNode* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = clearedWhenOpen(out); r != VD_STORAGE_OK) {
        return r;
    }
    // The position is kept in the node table, one for the whole storage, so two enumerations
    // running at once would share it.
    StorageNode handle = nodes_.advance();
    if (!handle) {
        return VD_STORAGE_END;
    }
    if (out) {
        *out = handle;
    }
    return VD_STORAGE_OK;
}

int32_t CrlStore::findByIssuerAndNumber(const char* issuer, const uint8_t number[20],
                                        StorageNode* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = clearedWhenOpen(out, issuer && number); r != VD_STORAGE_OK) {
        return r;
    }
    int32_t result = VD_STORAGE_NOT_FOUND;
    nodes_.forEach([&](StorageNode handle, const CrlNode& node) {
        // The search stops at the first unreadable node, because that one might be the CRL wanted.
        // A match that stands before it in the table is still found.
        if (!node.infoRead) {
            result = VD_STORAGE_DECODE;
            return false;
        }
        if (node.issuer == issuer && std::memcmp(node.number.data(), number, 20) == 0) {
            if (out) {
                *out = handle;
            }
            result = VD_STORAGE_OK;
            return false;
        }
        return true;
    });
    return result;
}

int32_t CrlStore::getCrl(StorageNode handle, OstObject** out) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CrlNode* node = nullptr;
    if (int32_t r = nodeWhenOpen(nodes_, handle, node, out); r != VD_STORAGE_OK) {
        return r;
    }
    // Without out there is nothing to hand over, so the file is not read and the result is the
    // decode error. Otherwise QueryInterface gives the caller a reference of its own, and the
    // decoded one is released on return.
    const engine::ObjectRef crl(out ? load(node->file) : nullptr);
    if (!crl.object || crl.object->ops->QueryInterface(crl.object, OST_IID_CRL, out) != 0) {
        return VD_STORAGE_DECODE;
    }
    return VD_STORAGE_OK;
}

int32_t CrlStore::remove(StorageNode handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CrlNode* node = nullptr;
    if (int32_t r = nodeWhenOpen(nodes_, handle, node); r != VD_STORAGE_OK) {
        return r;
    }
    // The file goes first, as its name is in the node and the pointer is no longer good once the
    // node is removed.
    deleteFile(path(node->file), true);
    nodes_.remove(handle);
    return VD_STORAGE_OK;
}

// Gives 0 for a closed storage or an unknown handle too, the same as for a node never tagged.
int32_t CrlStore::getTag(StorageNode handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CrlNode* node = opened_ ? nodes_.find(handle) : nullptr;
    return node ? node->tag : 0;
}

// The tag lives in the node only and is not written to the folder: it is lost when the storage
// closes or the file is taken again.
void CrlStore::setTag(StorageNode handle, int32_t tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CrlNode* node = opened_ ? nodes_.find(handle) : nullptr) {
        node->tag = tag;
    }
}

int32_t CrlStore::compareTimes(const SystemTime* a, const SystemTime* b) {
    // A missing time gives -1 without asking the engine. No lock is taken, as no node is touched.
    return a && b ? engine::CompareTimes(engine_, a, b) : -1;
}

// The caller holds mutex_. Tags, indexes and signature results go with the nodes, so a later open
// reads each file afresh.
void CrlStore::closeLocked() {
    opened_ = false;
    nodes_.clear();
}

} // namespace veldan::storage

// The C operation tables of both storages: each slot a guarded call into the C++ object,
// so that no exception leaves a storage (memory gives VD_STORAGE_FAILURE, or nothing for
// the slots without a result).
#include "protection/storage/CrlStore.h"

#include <new>

namespace veldan::storage {

namespace {

// Lets C callers reach the C++ storages: a table entry casts the interface pointer to its store
// and calls the matching method, in general inside guard or quietly. guard turns an exception into
// a result code, and quietly drops it. The CRL slots that answer with a plain number catch for
// themselves and return 0. Certificate searches by a text or a code go through findText and
// findCode, which hand findBest a test to run on the nodes. The two functions at the end give out
// the finished tables.
template <class Body> int32_t guard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return VD_STORAGE_FAILURE;
    }
}

// For slots that return void: the caller cannot learn that the call threw. The empty catch is
// needed, since an exception leaving a noexcept function ends the process.
template <class Body> void quietly(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// A downcast without a run-time check, so the pointer must really belong to a CertificateStore.
// static_cast also adjusts the address when the interface is not the first base, which a
// reinterpreting cast would not do.
CertificateStore* certs(CertificateStorage* s) { return static_cast<CertificateStore*>(s); }
CrlStore* crls(CrlStorage* s) { return static_cast<CrlStore*>(s); }

// The searches by a text of the node.
int32_t findText(CertificateStorage* s, const char* text, std::string CertificateNode::*field,
                 StorageNode* out, const SystemTime* time) {
    // The member pointer chooses the text compared, so one body serves nbuId, spfmCode and email.
    // The string is built inside the guard because its allocation can throw.
    return guard([&] {
        // A std::string must not be built from null, hence the stand-by value; the lambda tests
        // text itself first, so a null text matches no node.
        const std::string wanted = text ? text : "";
        return certs(s)->findBest(
            [&](const CertificateNode& node) { return text && node.*field == wanted; }, time, out);
    });
}

int32_t findCode(CertificateStorage* s, const char* code, int32_t stampOnly,
                 std::string CertificateNode::*field, StorageNode* out, const SystemTime* time) {
    return guard([&] {
        const std::string wanted = code ? code : "";
        return certs(s)->findBest(
            [&](const CertificateNode& node) {
                // Only nodes of type 4 can match. With stampOnly 0 the last condition holds for
                // all of them; with stampOnly 1 a node with the right code but no stampKey is
                // passed over.
                return code && node.type == 4 && node.*field == wanted && (!stampOnly || node.stampKey);
            },
            time, out);
    });
}

// The entries are matched to the members of the struct by position alone. Two slots of the same
// signature, such as the edrpou and drfo searches, would still compile when swapped and would then
// search the wrong field. The lambdas capture nothing, which is what lets them become plain
// function pointers; the object arrives as s.
const CertificateStorageOps kCertificateOps = {
    [](CertificateStorage* s, const char* folder, int32_t autoRefresh, int32_t deleteBadFiles) {
        return guard([&] { return certs(s)->open(folder, autoRefresh, deleteBadFiles); });
    },
    [](CertificateStorage* s, int32_t* count, int32_t filter, int32_t type, int32_t subtype) {
        return guard([&] { return certs(s)->count(count, filter, type, subtype); });
    },
    [](CertificateStorage* s, StorageNode* out, int32_t filter, int32_t type, int32_t subtype) {
        return guard([&] { return certs(s)->first(out, filter, type, subtype); });
    },
    [](CertificateStorage* s, StorageNode* out, int32_t filter, int32_t type, int32_t subtype) {
        return guard([&] { return certs(s)->next(out, filter, type, subtype); });
    },
    [](CertificateStorage* s, StorageNode node) {
        return guard([&] { return certs(s)->isCheckedStateValid(node); });
    },
    [](CertificateStorage* s, StorageNode node, int32_t mark) {
        quietly([&] { certs(s)->setCheckedState(node, mark); });
    },
    [](CertificateStorage* s, uint32_t seconds) {
        quietly([&] { certs(s)->setCheckedStatePeriod(seconds); });
    },
    [](CertificateStorage* s, StorageNode node, OstObject** out) {
        return guard([&] { return certs(s)->getCertificate(node, out); });
    },
    [](CertificateStorage* s, StorageNode node) {
        return guard([&] { return certs(s)->remove(node); });
    },
    [](CertificateStorage* s, const char* issuer, const uint8_t serial[20], StorageNode* out) {
        return guard([&] { return certs(s)->findByIssuerAndSerial(issuer, serial, out); });
    },
    [](CertificateStorage* s, const char* subject, const uint8_t keyId[32], StorageNode* out,
       const SystemTime* time) {
        return guard([&] {
            KeyId id{};
            // The array size in the parameter is not enforced, so a caller that gives a keyId must
            // supply 32 readable bytes. They are copied into a KeyId to be compared with == in the
            // test below.
            if (keyId) {
                std::copy(keyId, keyId + 32, id.begin());
            }
            const std::string wanted = subject ? subject : "";
            return certs(s)->findBest(
                [&](const CertificateNode& node) {
                    // A null criterion is left out of the test, unlike in findText, where null
                    // matches nothing. The chain walk relies on this: for a certificate without an
                    // authority key identifier it passes a null keyId and finds the CA by subject
                    // alone.
                    return (!subject || node.subject == wanted) && (!keyId || node.keyId == id);
                },
                time, out);
        });
    },
    [](CertificateStorage* s, const char* issuer, const char* commonName, StorageNode* out,
       const SystemTime* time) {
        return guard(
            [&] { return certs(s)->findByIssuerAndCommonName(issuer, commonName, time, out); });
    },
    [](CertificateStorage* s, const char* nbuId, StorageNode* out, const SystemTime* time) {
        return findText(s, nbuId, &CertificateNode::nbuId, out, time);
    },
    [](CertificateStorage* s, const char* spfmCode, StorageNode* out, const SystemTime* time) {
        return findText(s, spfmCode, &CertificateNode::spfmCode, out, time);
    },
    [](CertificateStorage* s, const Blob* der, StorageNode* out) {
        // The null first argument means that the caller gave no file name; the slot that takes a
        // name shares this method.
        return guard([&] { return certs(s)->addCertificate(nullptr, der, out); });
    },
    [](CertificateStorage* s, OstObject* cert) {
        return guard([&] { return certs(s)->removeCertificate(cert); });
    },
    [](CertificateStorage* s) { quietly([&] { certs(s)->close(); }); },
    [](CertificateStorage* s, const char* email, StorageNode* out, const SystemTime* time) {
        return findText(s, email, &CertificateNode::email, out, time);
    },
    [](CertificateStorage* s, const char* code, int32_t stampOnly, StorageNode* out,
       const SystemTime* time) {
        return findCode(s, code, stampOnly, &CertificateNode::edrpou, out, time);
    },
    [](CertificateStorage* s, const char* code, int32_t stampOnly, StorageNode* out,
       const SystemTime* time) {
        return findCode(s, code, stampOnly, &CertificateNode::drfo, out, time);
    },
    [](CertificateStorage* s, const char* fileName, const Blob* der, StorageNode* out) {
        return guard([&] {
            // A null name is refused here, as passing it on would turn the call into the unnamed
            // addition above. In that case out is not written.
            return fileName ? certs(s)->addCertificate(fileName, der, out) : VD_STORAGE_FAILURE;
        });
    },
    [](CertificateStorage* s) { quietly([&] { certs(s)->stopWatcher(); }); },
};

const CrlStorageOps kCrlOps = {
    [](CrlStorage* s, const char* folder, int32_t autoRefresh, int32_t deleteBadFiles) {
        return guard([&] { return crls(s)->open(folder, autoRefresh, deleteBadFiles); });
    },
    [](CrlStorage* s, const char* issuer, int32_t oneSuffices) {
        // Not guard: the answer is a yes or no, and a failure code could be taken for one. An
        // exception therefore reads as no valid CRL. The null stands for the time this slot does
        // not take.
        try {
            return crls(s)->hasValidCrlAt(issuer, nullptr, oneSuffices);
        } catch (...) {
            return 0;
        }
    },
    [](CrlStorage* s, const char* issuer, const SystemTime* time, int32_t oneSuffices) {
        // The chain walk asks through this slot and accepts only 1. The 0 after an exception makes
        // it report noValidCrl and, unless CRLs can be fetched, leave the chain undetermined
        // rather than valid.
        try {
            return crls(s)->hasValidCrlAt(issuer, time, oneSuffices);
        } catch (...) {
            return 0;
        }
    },
    [](CrlStorage* s, StorageNode* out) { return guard([&] { return crls(s)->first(out); }); },
    [](CrlStorage* s, StorageNode* out) { return guard([&] { return crls(s)->next(out); }); },
    [](CrlStorage* s, const char* issuer, const uint8_t number[20], StorageNode* out) {
        return guard([&] { return crls(s)->findByIssuerAndNumber(issuer, number, out); });
    },
    [](CrlStorage* s, StorageNode node, OstObject** out) {
        return guard([&] { return crls(s)->getCrl(node, out); });
    },
    [](CrlStorage* s, StorageNode node) { return guard([&] { return crls(s)->remove(node); }); },
    [](CrlStorage* s, StorageNode node) {
        // 0 is also the tag of a CRL whose signature has not been checked, so after an exception
        // the chain walk verifies the CRL again instead of skipping it.
        try {
            return crls(s)->getTag(node);
        } catch (...) {
            return 0;
        }
    },
    [](CrlStorage* s, StorageNode node, int32_t tag) { quietly([&] { crls(s)->setTag(node, tag); }); },
    [](CrlStorage* s, const char* issuer, const uint8_t serial[20], int32_t* revoked) {
        // The short form of the next slot: the same method without a time, and with no place for
        // the reason.
        return guard([&] { return crls(s)->checkRevocationAt(issuer, serial, revoked, nullptr, nullptr); });
    },
    [](CrlStorage* s, const char* issuer, const uint8_t serial[20], int32_t* revoked,
       const SystemTime* time, int32_t* reason) {
        // Callers must look at the result before *revoked. After an exception they get
        // VD_STORAGE_FAILURE, which the chain walk turns into revocationUnknown without reading
        // the flag.
        return guard([&] { return crls(s)->checkRevocationAt(issuer, serial, revoked, time, reason); });
    },
    [](CrlStorage* s, const Blob* der, int32_t full) {
        return guard([&] { return crls(s)->addCrl(der, full); });
    },
    [](CrlStorage* s, const char* path, const Blob* der) {
        return guard([&] { return crls(s)->saveCrl(path, der); });
    },
    [](CrlStorage* s) { quietly([&] { crls(s)->close(); }); },
    [](CrlStorage* s, const SystemTime* a, const SystemTime* b) {
        return crls(s)->compareTimes(a, b);
    },
    [](CrlStorage* s) { quietly([&] { crls(s)->stopWatcher(); }); },
};

} // namespace

// The tables are constants with static lifetime and hold no state of a storage, so one table can
// serve any number of stores and the reference stays good while the program runs.
const CertificateStorageOps& certificateStorageOps() { return kCertificateOps; }
const CrlStorageOps& crlStorageOps() { return kCrlOps; }

} // namespace veldan::storage

/*
 * The certificate storage and the CRL storage: the certificates (".cer" files of one DER
 * certificate, ".p7b" bundles) and CRLs (".crl" files) of the storage folder, indexed in
 * memory, found, added and removed, and kept up to date by a folder watcher. The library
 * start makes one of each over the storage folder; the dialogs library reaches them
 * through the objects lent to it.
 *
 * Every operation takes the storage first. Result codes (VD_STORAGE_*) unless a row says
 * otherwise. Times are SystemTime in UTC; NULL means now. Texts are Windows-1251 and are
 * compared byte for byte.
 *
 * A node is an opaque handle of one certificate or CRL. It never points at freed memory:
 * a node that the storage has dropped (removed, its file gone in a re-read, the storage
 * closed) is simply not found (VD_STORAGE_NOT_FOUND, or 0 where an operation answers
 * yes/no). The objects a storage hands out (GetCertificate, GetCrl) are new references the
 * caller releases.
 *
 * Threads: every operation takes the storage's lock; the folder watcher (a thread of the
 * storage's own, while automatic refresh is on) re-reads the folder under that lock. The
 * watcher never deletes a file. StopWatcher and Close wait for the watcher without the
 * lock.
 */
#ifndef VD_STORAGE_H
#define VD_STORAGE_H

#include <stddef.h>
#include <stdint.h>

#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VD_STORAGE_OK 0
#define VD_STORAGE_PARTIAL 1      /* opened or read again, but not every file was taken */
#define VD_STORAGE_NOT_OPEN 2
#define VD_STORAGE_FAILURE 3      /* memory, file or thread */
#define VD_STORAGE_DECODE 4
#define VD_STORAGE_NOT_FOUND 5
#define VD_STORAGE_END 6          /* end of the enumeration */
#define VD_STORAGE_NO_FOLDER 7

typedef void* StorageNode;

/* Owner kinds (type, subtype): 1 CA; 2 server (subtype 0 several roles, 1 CA-service,
 * 2 time stamps, 3 OCSP, 4 DVCS); 3 registration administrator; 4 end user. The filter of
 * Count, First and Next: 0 every certificate; otherwise those of the type and, for type 2
 * with a subtype other than 0, of the subtype. */

typedef struct CertificateStorage CertificateStorage;
typedef struct CertificateStorageOps {
    /* folder NULL: read the known folder again (7 when none is known). A missing folder
     * opens empty. deleteBadFiles: delete files that do not decode (a read-only bundle is
     * kept). */
    int32_t (*Open)(CertificateStorage* s, const char* folder, int32_t autoRefresh,
                    int32_t deleteBadFiles);
    int32_t (*Count)(CertificateStorage* s, int32_t* count, int32_t filter, int32_t type,
                     int32_t subtype);
    int32_t (*First)(CertificateStorage* s, StorageNode* out, int32_t filter, int32_t type,
                     int32_t subtype);
    int32_t (*Next)(CertificateStorage* s, StorageNode* out, int32_t filter, int32_t type,
                    int32_t subtype);
    /* 1 when the node's checked mark is set and not expired; an expired mark is cleared. */
    int32_t (*IsCheckedStateValid)(CertificateStorage* s, StorageNode node);
    void (*SetCheckedState)(CertificateStorage* s, StorageNode node, int32_t mark);
    /* Clears every mark. */
    void (*SetCheckedStatePeriod)(CertificateStorage* s, uint32_t seconds);
    int32_t (*GetCertificate)(CertificateStorage* s, StorageNode node, OstObject** certOut);
    int32_t (*Remove)(CertificateStorage* s, StorageNode node);
    int32_t (*FindByIssuerAndSerial)(CertificateStorage* s, const char* issuer,
                                     const uint8_t serial[20], StorageNode* out);
    /* The searches below prefer a certificate valid at the time (the latest start among
     * them), then one that expired before it (the latest start), then one not yet valid
     * (the earliest start); the first in the folder's order among equals. */
    int32_t (*FindByKeyId)(CertificateStorage* s, const char* subject, const uint8_t keyId[32],
                           StorageNode* out, const SystemTime* time);
    int32_t (*FindByIssuerAndSubjectCN)(CertificateStorage* s, const char* issuer,
                                        const char* commonName, StorageNode* out,
                                        const SystemTime* time);
    int32_t (*FindByNbuId)(CertificateStorage* s, const char* nbuId, StorageNode* out,
                           const SystemTime* time);
    int32_t (*FindBySpfmCode)(CertificateStorage* s, const char* spfmCode, StorageNode* out,
                              const SystemTime* time);
    /* A certificate already held: 0 with *out NULL, nothing written. The file is created,
     * never overwritten: "Qv-<serial>.cer", else with the issuer's key identifier or a
     * number added. */
    int32_t (*AddCertificate)(CertificateStorage* s, const Blob* der, StorageNode* out);
    int32_t (*RemoveCertificate)(CertificateStorage* s, OstObject* cert);
    void (*Close)(CertificateStorage* s);
    int32_t (*FindByEmail)(CertificateStorage* s, const char* email, StorageNode* out,
                           const SystemTime* time);
    int32_t (*FindByEdrpouCode)(CertificateStorage* s, const char* code, int32_t stampOnly,
                                StorageNode* out, const SystemTime* time);
    int32_t (*FindByDrfoCode)(CertificateStorage* s, const char* code, int32_t stampOnly,
                              StorageNode* out, const SystemTime* time);
    /* fileName: a plain name without folder or extension. */
    int32_t (*AddCertificateFile)(CertificateStorage* s, const char* fileName, const Blob* der,
                                  StorageNode* out);
    void (*StopWatcher)(CertificateStorage* s);
} CertificateStorageOps;

struct CertificateStorage {
    const CertificateStorageOps* Ops;
};

typedef struct CrlStorage CrlStorage;
typedef struct CrlStorageOps {
    int32_t (*Open)(CrlStorage* s, const char* folder, int32_t autoRefresh,
                    int32_t deleteBadFiles);
    /* 1 when the issuer has a CRL in force now (oneSuffices 0: two of different numbers, a
     * full and a delta CRL). A CRL is in force only when it checks with the key of a CA
     * certificate of the storage named by its issuer and authority key identifier, and
     * has a next update not before the time. 0 for a time that is no date and time. */
    int32_t (*HasValidCrl)(CrlStorage* s, const char* issuer, int32_t oneSuffices);
    int32_t (*HasValidCrlAt)(CrlStorage* s, const char* issuer, const SystemTime* time,
                             int32_t oneSuffices);
    int32_t (*First)(CrlStorage* s, StorageNode* out);
    int32_t (*Next)(CrlStorage* s, StorageNode* out);
    int32_t (*FindByIssuerAndNumber)(CrlStorage* s, const char* issuer, const uint8_t number[20],
                                     StorageNode* out);
    int32_t (*GetCrl)(CrlStorage* s, StorageNode node, OstObject** crlOut);
    int32_t (*Remove)(CrlStorage* s, StorageNode node);
    /* The caller's tag of a node (0 for a new node, or when it is not found). */
    int32_t (*GetTag)(CrlStorage* s, StorageNode node);
    void (*SetTag)(CrlStorage* s, StorageNode node, int32_t tag);
    int32_t (*CheckRevocation)(CrlStorage* s, const char* issuer, const uint8_t serial[20],
                               int32_t* revoked);
    /* *revoked 1 when the latest entry for the serial at or before the time (in the CRLs
     * in force of the issuer) is no removeFromCRL; *reason its X.509 reason (0 without a
     * reason code). 1 when some CRL or entry of the issuer could not be read or checked,
     * or when the time is no date and time. */
    int32_t (*CheckRevocationAt)(CrlStorage* s, const char* issuer, const uint8_t serial[20],
                                 int32_t* revoked, const SystemTime* time, int32_t* reason);
    /* Stored as "CA-<authority key identifier>-Full.crl" or "-Delta.crl" (by the CRL's own
     * delta indicator); a CRL replaces the stored one only when it is newer (CRL number,
     * then this-update time). */
    int32_t (*AddCrl)(CrlStorage* s, const Blob* der, int32_t full);
    /* path: only its last part is used, made a safe name and given the ".crl" extension,
     * in the storage folder; another CA's CRL of that name is never overwritten. */
    int32_t (*SaveCrl)(CrlStorage* s, const char* path, const Blob* der);
    void (*Close)(CrlStorage* s);
    /* -1, 0, 1 as the first time is earlier, equal or later. */
    int32_t (*CompareTimes)(CrlStorage* s, const SystemTime* a, const SystemTime* b);
    void (*StopWatcher)(CrlStorage* s);
} CrlStorageOps;

struct CrlStorage {
    const CrlStorageOps* Ops;
};

#ifdef __cplusplus
static_assert(sizeof(CertificateStorageOps) == 22 * sizeof(void*), "22 operations");
static_assert(offsetof(CertificateStorageOps, AddCertificate) == 14 * sizeof(void*), "slot 14");
static_assert(offsetof(CertificateStorageOps, StopWatcher) == 21 * sizeof(void*), "slot 21");
static_assert(sizeof(CrlStorageOps) == 17 * sizeof(void*), "17 operations");
static_assert(offsetof(CrlStorageOps, CheckRevocationAt) == 11 * sizeof(void*), "slot 11");
static_assert(offsetof(CrlStorageOps, StopWatcher) == 16 * sizeof(void*), "slot 16");
}
#else
_Static_assert(sizeof(CertificateStorageOps) == 22 * sizeof(void*), "22 operations");
_Static_assert(sizeof(CrlStorageOps) == 17 * sizeof(void*), "17 operations");
#endif

#endif /* VD_STORAGE_H */

// The PKI engine inside Veldan: construction of the one engine object and the operations
// of its table (include/VdEngine.h), grouped by the files that implement them. The table
// itself is in EngineTable.cpp.
#pragma once

#include "protection/include/VdEngine.h"
#include "protection/trust/include/Trust.h"

#include <memory>
#include <string>

namespace veldan::engine {

// A new engine with its table, every field after it cleared; nullptr when memory fails.
std::unique_ptr<PkiEngine> create();
const PkiEngineOps& operations();

// Runs body; any exception gives fallback (no exception leaves an operation).
template <class Result, class Body> Result guarded(Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Copies text into a buffer of size bytes (NUL included), cut to fit; NULL out is skipped.
void putText(const std::string& text, char* out, size_t size);

// The interface table of an object when it offers the interface iid; nullptr otherwise.
using trust::interfaceOps;

// The certificate interface of an object, or nullptr when it is none.
const OstCertificateOps* certificateOps(OstObject* object);

// A reference of the factory released at scope end.
struct ObjectRef {
    OstObject* object = nullptr;
    ObjectRef() = default;
    explicit ObjectRef(OstObject* o) : object(o) {}
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ObjectRef(ObjectRef&& other) noexcept : object(other.object) { other.object = nullptr; }
    ~ObjectRef() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

// A Blob of the factory freed at scope end.
struct BlobRef {
    OstrelInterface* formats;
    Blob blob{};
    explicit BlobRef(OstrelInterface* f) : formats(f) {}
    BlobRef(const BlobRef&) = delete;
    BlobRef& operator=(const BlobRef&) = delete;
    BlobRef(BlobRef&& other) noexcept : formats(other.formats), blob(other.blob) {
        other.blob = Blob{};
    }
    ~BlobRef() {
        if (blob.Data) {
            formats->ops->FreeBlob(formats, &blob);
        }
    }
};

// Wide text of the factory as Windows-1251 (through its WideToText); empty on failure.
bool wideToText(OstrelInterface* formats, const char16_t* wide, std::string& text);
bool textToWide(OstrelInterface* formats, const char* text, std::u16string& wide);

// Services (EngineServices.cpp)
int32_t ReadFileToBlob(PkiEngine* e, const char* fileName, Blob* out);
int32_t WriteBlobToFile(PkiEngine* e, const char* fileName, const Blob* data);
OstrelInterface* GetFormats(PkiEngine* e);
int32_t AllocateBlob(PkiEngine* e, Blob* out, int32_t size);
void FreeBlob(PkiEngine* e, Blob* data);
int32_t BlobsEqual(PkiEngine* e, const Blob* a, const Blob* b);
void* AllocatePages(PkiEngine* e, uint32_t size);
int32_t FreePages(PkiEngine* e, void* pages);
uint32_t GetWord1(PkiEngine* e, const uint32_t* record);
uint32_t GetWord2(PkiEngine* e, const uint32_t* record);
uint32_t GetWord3(PkiEngine* e, const uint32_t* record);

// Times (EngineTime.cpp)
int32_t CompareTimes(PkiEngine* e, const SystemTime* a, const SystemTime* b);
int32_t GetDstStart(PkiEngine* e, int32_t year, SystemTime* out);
int32_t GetDstEnd(PkiEngine* e, int32_t year, SystemTime* out);
int32_t IsDst(PkiEngine* e, const SystemTime* time, int32_t isUtc);
int32_t UtcToLocal(PkiEngine* e, const SystemTime* utc, SystemTime* local);
int32_t LocalToUtc(PkiEngine* e, const SystemTime* local, SystemTime* utc);
// 100 ns units since 1601-01-01; false for a time that is no valid date and time.
bool toFileTime(const SystemTime& time, int64_t& fileTime);
bool fromFileTime(int64_t fileTime, SystemTime& time);
SystemTime utcNow();

// Names (EngineNames.cpp)
void BuildName(PkiEngine* e, OstrelInterface* formats, const char* c1, const char* c2,
               const char* c3, const char* c4, const char* c5, const char* c6, const char* c7,
               const char* c8, const char* c9, const char* c10, char* nameOut);
void SplitName(PkiEngine* e, OstrelInterface* formats, const char* name, char* o1, char* o2,
               char* o3, char* o4, char* o5, char* o6, char* o7, char* o8, char* o9, char* o10);
void HashName(PkiEngine* e, OstrelInterface* formats, const char* name, uint8_t hashOut[32]);

// Certificates (EngineCertificates.cpp, EngineKinds.cpp)
int32_t DecodeCertificate(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                          OstObject** certOut);
int32_t VerifyCertificate(PkiEngine* e, OstObject* cert, OstObject* issuerCert);
int32_t VerifyWithCertificate(PkiEngine* e, OstObject* object, OstObject* cert);
int32_t IsSelfIssued(PkiEngine* e, OstObject* cert);
int32_t GetValidity(PkiEngine* e, OstObject* cert, SystemTime* notBefore, SystemTime* notAfter,
                    int32_t* keyPeriodPresent, SystemTime* keyPeriodStart,
                    SystemTime* keyPeriodEnd);
// GetSubjectInfo reads at most this many subject alternative names of a certificate and
// leaves the rest unread: an owner's certificate carries a handful, and one that carries
// thousands must not cost the reader more than these.
constexpr int32_t kSubjectAltNameLimit = 1024;
int32_t GetSubjectInfo(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                       char* subjectName, uint8_t signatureKeyId[32],
                       int32_t* agreementKeyIdPresent, uint8_t agreementKeyId[32],
                       char* address, char* phone, char* dns, char* email, char* edrpouCode,
                       char* drfoCode, char* nbuId, char* spfmCode);
int32_t GetIssuerAndSerial(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                           char* issuerName, uint8_t serial[20], uint8_t authorityKeyId[32]);
int32_t GetPublicKeys(PkiEngine* e, OstObject* cert, uint8_t* signatureKey,
                      int32_t* signatureKeyBits, int32_t* agreementKeyPresent,
                      uint8_t* agreementKey, int32_t* agreementKeyBits);
int32_t GetKeyUsage(PkiEngine* e, OstObject* cert, int32_t* flags);
int32_t GetExtKeyUsage(PkiEngine* e, OstObject* cert, int32_t index, char* oid);
int32_t GetPolicy(PkiEngine* e, OstObject* cert, int32_t index, char* oid);
int32_t GetBasicConstraints(PkiEngine* e, OstObject* cert, int32_t* isCa, int32_t* pathLength);
int32_t GetCrlPoint(PkiEngine* e, OstObject* cert, int32_t index, char* url);
int32_t GetEnhancedMark(PkiEngine* e, OstObject* cert, int32_t* mark);
int32_t IsExpiredAt(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                    const SystemTime* time, int32_t* expired);
int32_t IsExpiredNow(PkiEngine* e, OstrelInterface* formats, OstObject* cert, int32_t* expired);
int32_t IsKeyPeriodExpiredNow(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                              int32_t* expired);
int32_t CheckExpiryNow(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                       int32_t* expired, int32_t* keyExpired);
int32_t IsCertificateOfKind(PkiEngine* e, int32_t type, int32_t subtype, OstObject* cert);
int32_t KeyAgreementMatch(PkiEngine* e, OstObject* certA, OstObject* certB);

// Hexadecimal forms (EngineHex.cpp)
void KeyIdToHex(PkiEngine* e, const uint8_t keyId[32], int32_t withBlanks, char* out);
int32_t HexToKeyId(PkiEngine* e, const char* text, uint8_t keyId[32]);
void SerialToHex(PkiEngine* e, const uint8_t serial[20], int32_t withBlanks, char* out);
int32_t HexToSerial(PkiEngine* e, const char* text, uint8_t serial[20]);
uint8_t HexPairToByte(PkiEngine* e, char low, char high);
void BytesToHex(PkiEngine* e, const uint8_t* data, int32_t byteCount, int32_t bitCount,
                int32_t withBlanks, char* out);

// Texts (EngineTexts.cpp)
void KeyUsageText(PkiEngine* e, int32_t flags, char* out);
void ExtKeyUsageText(PkiEngine* e, const char* oid, char* out);
void PolicyText(PkiEngine* e, const char* oid, char* out);
void SubjectTypeText(PkiEngine* e, int32_t type, int32_t subtype, char* text, int32_t* picture,
                     int32_t lowerCase);
int32_t DefaultExtKeyUsages(PkiEngine* e, int32_t kind, int32_t reserved, char* list);
int32_t RegistryExtKeyUsages(PkiEngine* e, int32_t kind, int32_t reserved, char* list);
int32_t RegistryExtKeyUsageText(PkiEngine* e, int32_t kind, int32_t reserved, const char* oid,
                                char* text);

} // namespace veldan::engine

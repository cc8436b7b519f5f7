// Certificate requests in the engine: decoding and checking them, their readers (every
// output a fixed size: at most 32 URLs, texts cut at their limits), the owner-type table,
// building key requests and certificate requests, and the key references.
#include "protection/engine/EngineKeys.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace veldan::engine {

namespace {

// One row of the owner-type table. It is read in both directions: subjectTypeOid goes from type to
// OID and subjectTypeOf goes back.
struct Kind {
    int32_t type;
    int32_t subtype;
    const char* last; // below VendorArc.1.1.9.
};
// The last arcs do not follow the subtypes: subtype 4 of type 2 has arc 7, because 5 and 6 belong
// to types 3 and 4. That is why they are looked up and not calculated.
constexpr Kind kKinds[] = {{1, 0, "1"}, {2, 1, "2"}, {2, 2, "3"}, {2, 3, "4"},
                           {2, 4, "7"}, {3, 0, "5"}, {4, 0, "6"}};

// A null destination means that the caller does not want the value. The length is not checked
// against the destination, so the caller's buffer must be large enough.
void putBytes(const uint8_t* from, size_t length, uint8_t* to) {
    if (to) {
        std::memcpy(to, from, length);
    }
}

// "a\0b\0\0" into a list of texts.
std::vector<std::string> listOf(const char* list) {
    std::vector<std::string> out;
    // Each step jumps over a text and its NUL, and an empty text ends the list. For "a\0b\0\0" p
    // moves by 2 to "b" and by 2 again to the final NUL. A list without that second NUL would be
    // read past its end. A null list gives no entries.
    for (const char* p = list; p && *p; p += std::strlen(p) + 1) {
        out.emplace_back(p);
    }
    return out;
}

// A missing or empty code is not an error and leaves out as it was. No NUL is written after the
// copy, so out must be zero-filled beforehand, as it is in the new structures the callers pass:
// ten characters fill positions 0 to 9 and position 10 stays zero.
bool setCode(OstrelInterface* formats, const char* code, char16_t out[OST_CODE_LIMIT + 1]) {
    if (!code || !*code) {
        return true;
    }
    std::u16string wide;
    // The limit is applied after conversion, in UTF-16 units, so a Cyrillic letter counts once
    // even where it takes two bytes in the caller's text.
    if (!textToWide(formats, code, wide) || wide.size() > OST_CODE_LIMIT) {
        return false; // a code longer than 10 characters is refused
    }
    std::copy(wide.begin(), wide.end(), out);
    return true;
}

// Refuses a text that is too long instead of cutting it, since a shortened subject would name
// someone else. The capacity includes the NUL: with OST_NAME_MAX + 1 up to OST_NAME_MAX units fit.
bool setWide(OstrelInterface* formats, const char* text, char16_t* out, size_t capacity) {
    std::u16string wide;
    if (!textToWide(formats, text, wide) || wide.size() >= capacity) {
        return false;
    }
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = 0;
    return true;
}

// The last step shared by key requests and plain certificate requests. The fields must be complete
// by now, because Build signs them.
int32_t buildRequest(OstrelInterface* formats, const OstRequestFields& fields, OstSigner* signer,
                     Blob* out) {
    KeyObjectRef request;
    if (formats->ops->CreateObject(formats, OST_CLASS_CERTIFICATE_REQUEST, OST_IID_REQUEST,
                                   &request.object) != 0) {
        return 0;
    }
    const OstRequestOps* ops = requestOps(request.object);
    return ops && ops->Build(request.object, &fields, signer) == 0 &&
                   request.object->ops->Encode(request.object, out) == 0
               ? 1
               : 0;
}

// The key identifier a reference starts with: the certificate's or the request's.
bool referenceKeyId(OstObject* cert, OstObject* request, uint8_t id[32]) {
    // The certificate takes precedence when both objects are given; the request is read only when
    // cert is null.
    if (cert) {
        const OstCertificateOps* ops = certificateOps(cert);
        return ops && ops->SubjectKeyId(cert, id) == 0;
    }
    std::unique_ptr<OstRequestFields> fields = requestFields(request);
    if (!fields) {
        return false;
    }
    // The identifier of the signature key is the one used, even when the request also has an
    // agreement key. This matches the certificate branch, where the subject key identifier is
    // taken.
    std::memcpy(id, fields->signatureKey.keyId, 32);
    return true;
}

// The fields every certificate request starts from: the keys and their identifiers from
// the key request, the subject name, and the CA reference (issuer name and serial of the
// CA certificate) when there is one.
std::unique_ptr<OstRequestFields> baseFields(OstrelInterface* formats, const Blob* keyRequest,
                                             const char* subjectName, OstObject* caCert) {
    KeyObjectRef keys;
    if (!DecodeRequest(nullptr, formats, keyRequest, &keys.object)) {
        return nullptr;
    }
    std::unique_ptr<OstRequestFields> base = requestFields(keys.object);
    if (!base) {
        return nullptr;
    }
    // A new structure is filled so that nothing but the two key parts passes from the key request
    // into the certificate request.
    auto f = std::make_unique<OstRequestFields>();
    f->signatureKey = base->signatureKey;
    f->agreementKey = base->agreementKey;
    if (!setWide(formats, subjectName, f->subject, OST_NAME_MAX + 1)) {
        return nullptr;
    }
    if (caCert) {
        const OstCertificateOps* ops = certificateOps(caCert);
        // The name read is that of the issuer of the CA certificate, not the CA's own subject: an
        // issuer name with a serial points to exactly one certificate.
        if (!ops || ops->IssuerName(caCert, f->caName, OST_NAME_MAX + 1) != 0 ||
            ops->Serial(caCert, f->caSerial) != 0) {
            return nullptr;
        }
        // Set only after both parts were read. GetRequestInfo consults this flag before it returns
        // the CA name and serial.
        f->hasCaReference = 1;
    }
    return f;
}

// The order is EDRPOU, DRFO, NBU, SPFM. The first refused code stops the work with the earlier
// ones already stored, so callers drop the whole structure on false.
bool setCodes(OstrelInterface* formats, const char* const codes[4], OstRequestFields& f) {
    for (int i = 0; i < 4; ++i) {
        if (!setCode(formats, codes[i], f.codes[i])) {
            return false;
        }
    }
    return true;
}

// A list text into a fixed array of texts; false when it holds too many or too long ones.
template <size_t Count, size_t Size>
bool setList(const char* list, char (&items)[Count][Size], int32_t& count) {
    count = 0;
    for (const std::string& item : listOf(list)) {
        // A text as long as the slot is refused because strcpy adds a NUL: a slot of 256 bytes
        // takes at most 255 characters. Too many entries also fail, so nothing is dropped without
        // notice.
        if (count == static_cast<int32_t>(Count) || item.size() >= Size) {
            return false;
        }
        std::strcpy(items[count++], item.c_str());
    }
    return true;
}

} // namespace

// The way other functions here get at a request's contents: it gives the caller its own structure,
// or null when the object is not a request or cannot be read.
std::unique_ptr<OstRequestFields> requestFields(OstObject* request) {
    const OstRequestOps* ops = requestOps(request);
    if (!ops) {
        return nullptr;
    }
    auto fields = std::make_unique<OstRequestFields>();
    if (ops->Fields(request, fields.get()) != 0) {
        return nullptr;
    }
    return fields;
}

// The isCa flag matters for type 1 alone, and 0 stands for a combination without a certificate
// type. For example, type 2 with subtype 3 gives 17, type 2 with subtype 5 gives 0, and type 1
// without the CA flag gives 0.
int32_t certificateTypeOf(int32_t type, int32_t subtype, bool isCa) {
    if (type == 1) {
        return isCa ? 113 : 0;
    }
    if ((type == 2 && subtype >= 1 && subtype <= 4) || type == 3) {
        return 17;
    }
    return type == 4 ? 19 : 0;
}

// Always gives an OID, falling back where the table has no row: an unknown type gets arc 6, that
// of type 4, and an unknown subtype of type 2 gets arc 2, that of subtype 1. So type 2 with
// subtype 9 comes back from subjectTypeOf as type 2, subtype 1.
std::string subjectTypeOid(int32_t type, int32_t subtype) {
    const char* last = "6";
    if (type == 1) {
        last = "1";
    } else if (type == 3) {
        last = "5";
    } else if (type == 2) {
        last = "2";
        for (const Kind& kind : kKinds) {
            if (kind.type == 2 && kind.subtype == subtype) {
                last = kind.last;
            }
        }
    }
    return std::string(OST_OID_SUBJECT_TYPE_PREFIX) + last;
}

// Needs the complete OID text to match a row. When none does, type and subtype keep their earlier
// values, on which GetRequestSubjectType depends.
bool subjectTypeOf(const char* oid, int32_t& type, int32_t& subtype) {
    for (const Kind& kind : kKinds) {
        if (std::string(OST_OID_SUBJECT_TYPE_PREFIX) + kind.last == oid) {
            type = kind.type;
            subtype = kind.subtype;
            return true;
        }
    }
    return false;
}

// On success the caller owns the object and has to release it. The output is cleared before the
// other arguments are tested, so after a failure it is null and not a stale pointer.
int32_t DecodeRequest(PkiEngine*, OstrelInterface* formats, const Blob* der,
                      OstObject** requestOut) {
    if (requestOut) {
        *requestOut = nullptr;
    }
    if (!formats || !der || !requestOut) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        OstObject* request = nullptr;
        if (formats->ops->CreateObject(formats, OST_CLASS_CERTIFICATE_REQUEST, OST_IID_REQUEST,
                                       &request) != 0) {
            return 0;
        }
        if (request->ops->Decode(request, der) != 0) {
            // The object is held by a plain pointer here, so a failed decode must release it by
            // hand.
            request->ops->Release(request);
            return 0;
        }
        *requestOut = request;
        return 1;
    });
}

int32_t VerifyRequest(PkiEngine*, OstrelInterface*, OstObject* request) {
    const OstRequestOps* ops = requestOps(request);
    // VerifySignature returns 0 for a good signature, so the fallback given to guarded is 1: with
    // 0 a check that broke off would pass as valid. No key is passed in; the check works from the
    // request alone.
    return ops && guarded<int32_t>(1, [&] { return ops->VerifySignature(request); }) == 0 ? 1 : 0;
}

// Reads the fields once and copies out what the caller asked for; a null output is skipped.
// Outputs are written in order, so after a 0 some may already be filled and none should be used.
int32_t GetRequestInfo(PkiEngine*, OstrelInterface* formats, OstObject* request,
                       char* subjectName, int32_t* certificateSigning, int32_t* keyAgreement,
                       int32_t* keyEncipherment, int32_t* nonRepudiation, char* extKeyUsage1,
                       char* extKeyUsage2, char* edrpouCode, char* drfoCode, char* nbuId,
                       char* spfmCode, uint8_t signatureKeyId[32], uint8_t agreementKeyId[32],
                       uint8_t* value1, int32_t* value1Length, int32_t* value1Present,
                       uint8_t* value2, int32_t* value2Length, int32_t* value2Present,
                       char* crlPoints, char* caName, uint8_t caSerial[20]) {
    if (!formats) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        std::unique_ptr<OstRequestFields> f = requestFields(request);
        if (!f) {
            return 0;
        }
        std::string text;
        if (subjectName) {
            if (!wideToText(formats, f->subject, text)) {
                return 0;
            }
            putText(text, subjectName, VD_ENGINE_NAME_SIZE);
        }
        int32_t* usages[4] = {certificateSigning, keyAgreement, keyEncipherment, nonRepudiation};
        // Bit numbers as X.509 defines them for key usage, in the order of the outputs above;
        // CreateCertificateRequest sets the same ones. A keyUsage of 18 has bits 4 and 1, so key
        // agreement and non-repudiation come out as 1 and the other two as 0.
        const int bits[4] = {5, 4, 2, 1};
        for (int i = 0; i < 4; ++i) {
            if (usages[i]) {
                *usages[i] = (f->keyUsage >> bits[i]) & 1;
            }
        }
        // A usage that is not there gives an empty text. The outputs are not tested for null here,
        // and CertificateMatchesRequestFields passes null for both, so putText has to accept that.
        putText(f->extKeyUsageCount > 0 ? f->extKeyUsages[0] : "", extKeyUsage1, VD_ENGINE_TEXT_SIZE);
        putText(f->extKeyUsageCount > 1 ? f->extKeyUsages[1] : "", extKeyUsage2, VD_ENGINE_TEXT_SIZE);
        char* codes[4] = {edrpouCode, drfoCode, nbuId, spfmCode};
        for (int i = 0; i < 4; ++i) {
            if (codes[i]) {
                if (!wideToText(formats, f->codes[i], text)) {
                    return 0;
                }
                putText(text, codes[i], VD_ENGINE_CODE_SIZE);
            }
        }
        putBytes(f->signatureKey.keyId, 32, signatureKeyId);
        // Copied even without an agreement key. CertificateMatchesRequestFields counts on the
        // identifier being zero in that case.
        putBytes(f->agreementKey.keyId, 32, agreementKeyId);
        uint8_t* values[2] = {value1, value2};
        int32_t* lengths[2] = {value1Length, value2Length};
        int32_t* present[2] = {value1Present, value2Present};
        // An absent value gives a present flag and a length of 0 and leaves its buffer untouched.
        // For a present one the buffer must hold the whole value, since its size is not passed in.
        for (int i = 0; i < 2; ++i) {
            if (present[i]) {
                *present[i] = f->valuePresent[i];
            }
            if (lengths[i]) {
                *lengths[i] = f->valuePresent[i] ? f->valueLength[i] : 0;
            }
            if (f->valuePresent[i]) {
                putBytes(f->values[i], static_cast<size_t>(f->valueLength[i]), values[i]);
            }
        }
        if (crlPoints) {
            // NUL-terminated URLs (at most 32, each cut at 255) ended by an empty text.
            char* p = crlPoints;
            // The output has the form that listOf reads. The buffer must hold the largest case: 32
            // URLs of 255 characters, each with its NUL, and the closing NUL make 32 * 256 + 1 =
            // 8193 bytes.
            for (int32_t i = 0; i < f->urlCount && i < OST_MAX_URLS; ++i) {
                size_t n = strnlen(f->urls[i], OST_URL_LIMIT);
                std::memcpy(p, f->urls[i], n);
                p[n] = '\0';
                p += n + 1;
            }
            *p = '\0';
        }
        if (caName) {
            // The text still holds the subject or the last code read above, so without this a
            // request that has no CA reference would return that as the CA name.
            text.clear();
            if (f->hasCaReference && !wideToText(formats, f->caName, text)) {
                return 0;
            }
            putText(text, caName, VD_ENGINE_NAME_SIZE);
        }
        if (caSerial) {
            // Without a CA reference the serial comes out as zeros and not as whatever the
            // caller's buffer held.
            std::memset(caSerial, 0, 20);
            if (f->hasCaReference) {
                std::memcpy(caSerial, f->caSerial, 20);
            }
        }
        return 1;
    });
}

// Returns 0 when the request names no subject type. A 1 does not say that the type was recognised,
// so a caller who must tell the difference should set type and subtype to an impossible value
// beforehand.
int32_t GetRequestSubjectType(PkiEngine*, void*, OstObject* request, int32_t* type,
                              int32_t* subtype) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        std::unique_ptr<OstRequestFields> f = requestFields(request);
        if (!f || !f->subjectType[0]) {
            return 0;
        }
        int32_t t = 0;
        int32_t s = 0;
        if (subjectTypeOf(f->subjectType, t, s)) {
            if (type) {
                *type = t;
            }
            if (subtype) {
                *subtype = s;
            }
        }
        return 1; // an OID outside the table leaves the outputs as they were
    });
}

// Sizes are reported in bits as the stored bytes times 8, so a key of 33 bytes gives 264. The
// buffers must have room for the full keys, up to OST_KEY_SIZE bytes.
int32_t GetRequestPublicKeys(PkiEngine*, OstObject* request, uint8_t* signatureKey,
                             int32_t* signatureKeyBits, uint8_t* agreementKey,
                             int32_t* agreementKeyBits) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        std::unique_ptr<OstRequestFields> f = requestFields(request);
        if (!f) {
            return 0;
        }
        putBytes(f->signatureKey.publicKey, static_cast<size_t>(f->signatureKey.publicKeyLength),
                 signatureKey);
        if (signatureKeyBits) {
            *signatureKeyBits = f->signatureKey.publicKeyLength * 8;
        }
        // The agreement outputs work only as a pair, and 0 bits is the sign that the request has
        // no such key; the key buffer is then not written.
        if (agreementKey && agreementKeyBits) {
            *agreementKeyBits = 0;
            if (f->agreementKey.present) {
                putBytes(f->agreementKey.publicKey,
                         static_cast<size_t>(f->agreementKey.publicKeyLength), agreementKey);
                *agreementKeyBits = f->agreementKey.publicKeyLength * 8;
            }
        }
        return 1;
    });
}

// Says whether a certificate was made for the keys of this request: identifiers and key bytes must
// agree for both keys, and an agreement key must be in both or in neither. Names and codes are not
// looked at.
int32_t CertificateMatchesRequest(PkiEngine*, OstObject* cert, OstObject* request) {
    const OstCertificateOps* ops = certificateOps(cert);
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        std::unique_ptr<OstRequestFields> f = requestFields(request);
        uint8_t id[32];
        if (!f || ops->SubjectKeyId(cert, id) != 0 || std::memcmp(id, f->signatureKey.keyId, 32) != 0) {
            return 0;
        }
        int32_t r = ops->AgreementKeyId(cert, id);
        // When the certificate has the identifier it must equal the request's. When it has none,
        // that is accepted only if it is truly absent, not unreadable, and the request has no
        // agreement key either.
        if (r == 0 ? std::memcmp(id, f->agreementKey.keyId, 32) != 0
                   : (r != OST_ABSENT || f->agreementKey.present)) {
            return 0;
        }
        uint8_t key[OST_KEY_SIZE];
        int32_t length = OST_KEY_SIZE;
        if (ops->PublicKey(cert, key, &length, nullptr) != 0 ||
            length != f->signatureKey.publicKeyLength ||
            std::memcmp(key, f->signatureKey.publicKey, static_cast<size_t>(length)) != 0) {
            return 0;
        }
        // Back to the full capacity, because the call above replaced it with the size of the
        // signature key.
        length = OST_KEY_SIZE;
        r = ops->AgreementPublicKey(cert, key, &length, nullptr);
        if (r == OST_ABSENT) {
            // An agreement key that was asked for but is missing from the certificate is a
            // mismatch, not a partial match.
            return f->agreementKey.present ? 0 : 1;
        }
        return r == 0 && f->agreementKey.present && length == f->agreementKey.publicKeyLength &&
                       std::memcmp(key, f->agreementKey.publicKey, static_cast<size_t>(length)) == 0
                   ? 1
                   : 0;
    });
}

// Part 0 of the private key is the signature key and must exist; part 1 is the agreement key and
// may be absent. The request holds nothing beyond these two parts.
int32_t CreateKeyRequest(PkiEngine*, OstrelInterface* formats, OstObject* privateKey,
                         OstSigner* signer, Blob* out) {
    const OstPrivateKeyOps* ops = privateKeyOps(privateKey);
    if (!formats || !ops || !signer || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto fields = std::make_unique<OstRequestFields>();
        // The result is kept and judged below, where OST_ABSENT is allowed for this part but not
        // for the signature part.
        int32_t r = ops->Part(privateKey, 1, &fields->agreementKey);
        if (ops->Part(privateKey, 0, &fields->signatureKey) != 0 || (r != 0 && r != OST_ABSENT)) {
            return 0;
        }
        // Only the public halves leave: the private bytes are cleared before building.
        std::memset(fields->signatureKey.privateKey, 0, OST_KEY_SIZE);
        std::memset(fields->agreementKey.privateKey, 0, OST_KEY_SIZE);
        return buildRequest(formats, *fields, signer, out);
    });
}

// Collects the fields in the numbered steps and signs them at the end. Each failing step returns 0
// before out is touched, so there is no partly filled request. Texts and values that are null or
// empty are simply left out, and caCert may be null.
int32_t CreateCertificateRequest(PkiEngine*, OstrelInterface* formats, OstObject* caCert,
                                 OstSigner* signer, const char* subjectName,
                                 const Blob* keyRequest, int32_t certificateSigning,
                                 int32_t keyAgreement, int32_t keyEncipherment,
                                 int32_t nonRepudiation, const char* extKeyUsage1,
                                 const char* extKeyUsage2, const char* edrpouCode,
                                 const char* drfoCode, const char* nbuId, const char* spfmCode,
                                 const uint8_t* value1, int32_t value1Length,
                                 const uint8_t* value2, int32_t value2Length, int32_t type,
                                 int32_t subtype, const char* urlList, Blob* out) {
    if (!formats || !signer || !subjectName || !keyRequest || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        // 1. The keys and their identifiers from the key request, with the subject name
        //    (and 8., the CA reference).
        std::unique_ptr<OstRequestFields> f = baseFields(formats, keyRequest, subjectName, caCert);
        if (!f) {
            return 0;
        }
        // 2. Key usage.
        f->keyUsage = (certificateSigning ? 1 << 5 : 0) | (keyAgreement ? 1 << 4 : 0) |
                      (keyEncipherment ? 1 << 2 : 0) | (nonRepudiation ? 1 << 1 : 0);
        // 3. Extended key usages.
        for (const char* oid : {extKeyUsage1, extKeyUsage2}) {
            // Skipped usages leave no gap: when only extKeyUsage2 is given it takes the first
            // place, and GetRequestInfo will return it as extKeyUsage1.
            if (oid && *oid) {
                if (std::strlen(oid) >= OST_OID_TEXT_SIZE) {
                    return 0;
                }
                std::strcpy(f->extKeyUsages[f->extKeyUsageCount++], oid);
            }
        }
        // 4. The codes: one over 10 characters fails the whole operation.
        const char* codes[4] = {edrpouCode, drfoCode, nbuId, spfmCode};
        if (!setCodes(formats, codes, *f)) {
            return 0;
        }
        // 5. The two byte values.
        const uint8_t* values[2] = {value1, value2};
        const int32_t lengths[2] = {value1Length, value2Length};
        for (int i = 0; i < 2; ++i) {
            // A null pointer or a length of zero or less means the value is absent. One that is
            // too long fails the operation and is not cut, as with the codes.
            if (values[i] && lengths[i] > 0) {
                if (lengths[i] > OST_VALUE_LIMIT) {
                    return 0;
                }
                std::memcpy(f->values[i], values[i], static_cast<size_t>(lengths[i]));
                f->valueLength[i] = lengths[i];
                f->valuePresent[i] = 1;
            }
        }
        // 6. The URL list.
        if (!setList(urlList, f->urls, f->urlCount)) {
            return 0;
        }
        // 7. The subject type.
        std::strcpy(f->subjectType, subjectTypeOid(type, subtype).c_str());
        // 9. Sign and encode.
        return buildRequest(formats, *f, signer, out);
    });
}

// Differs from CreateCertificateRequest in taking the key usage as a ready mask and the extended
// usages as a list, and in adding a second structure with the CA flag, path length, certificate
// type, policy and access URLs. The two byte values and the CRL URLs are not set here.
int32_t CreateCertificateRequestEx(PkiEngine*, OstrelInterface* formats, OstObject* caCert,
                                   OstSigner* signer, const char* subjectName,
                                   const Blob* keyRequest, const PkiRequestExOptions* options,
                                   Blob* out) {
    if (!formats || !signer || !subjectName || !keyRequest || !options || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        std::unique_ptr<OstRequestFields> f = baseFields(formats, keyRequest, subjectName, caCert);
        auto info = std::make_unique<OstRequestInformation>();
        // The null test must come first, because the calls after it write into *f.
        if (!f || !setCodes(formats, options->codes, *f) ||
            !setList(options->extKeyUsages, f->extKeyUsages, f->extKeyUsageCount)) {
            return 0;
        }
        // Taken over unchanged, so the caller must use the bit numbers that GetRequestInfo reads,
        // such as bit 5 for certificate signing.
        f->keyUsage = options->keyUsage;
        std::strcpy(f->subjectType, subjectTypeOid(options->type, options->subtype).c_str());
        info->isCa = options->isCa ? 1 : 0;
        // A path length has a meaning only for a CA. For others -1 is stored whatever the options
        // say.
        info->pathLength = options->isCa ? options->pathLength : -1;
        info->certificateType = certificateTypeOf(options->type, options->subtype, info->isCa != 0);
        info->enhancedPolicy = options->enhanced ? 1 : 0;
        // The position in this array is the kind under which the URLs are stored in info, so the
        // order must follow the library's numbering of the access kinds.
        const char* lists[OST_ACCESS_KINDS] = {options->caIssuers, options->ocsp,
                                               options->caRepository, options->timeStamping};
        for (int kind = 0; kind < OST_ACCESS_KINDS; ++kind) {
            // A null list is accepted and leaves a count of 0 for that kind; too many or too long
            // URLs end the operation.
            if (!setList(lists[kind], info->urls[kind], info->urlCounts[kind])) {
                return 0;
            }
        }
        KeyObjectRef request;
        if (formats->ops->CreateObject(formats, OST_CLASS_CERTIFICATE_REQUEST, OST_IID_REQUEST,
                                       &request.object) != 0) {
            return 0;
        }
        const OstRequestOps* ops = requestOps(request.object);
        // The steps of buildRequest are repeated here because the extra structure needs
        // BuildWithInformation in place of Build.
        return ops && ops->BuildWithInformation(request.object, f.get(), info.get(), signer) == 0 &&
                       request.object->ops->Encode(request.object, out) == 0
                   ? 1
                   : 0;
    });
}

// The record is 8 bytes of key identifier followed by the three words of 4 bytes each: 8 + 12 =
// 20. The words are passed through without being interpreted.
int32_t GetKeyReference(PkiEngine*, OstObject* cert, OstObject* request, uint32_t w1,
                        uint32_t w2, uint32_t w3, uint8_t record[20]) {
    if (!record) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        uint8_t id[32];
        if (!referenceKeyId(cert, request, id)) {
            return 0;
        }
        std::memcpy(record, id, 8);
        const uint32_t words[3] = {w1, w2, w3};
        // The words are copied in the byte order of the machine, so a reader of the record has to
        // use the same order.
        std::memcpy(record + 8, words, sizeof words);
        return 1;
    });
}

// Gives the same 8 bytes that begin a record from GetKeyReference for the same objects, so records
// can be matched to a certificate or request by their start.
int32_t GetKeyIdPrefix(PkiEngine*, OstObject* cert, OstObject* request, uint8_t out[8]) {
    if (!out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        uint8_t id[32];
        if (!referenceKeyId(cert, request, id)) {
            return 0;
        }
        std::memcpy(out, id, 8);
        return 1;
    });
}

} // namespace veldan::engine

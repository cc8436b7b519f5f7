// Certificate readers of the engine: decoding, signature checks, fields, key identifiers,
// public keys and validity tests. Values from certificates are cut to the fixed sizes of
// VdEngine.h; an element the certificate lacks is no failure where an operation says so.
#include "protection/engine/PkiEngine.h"
#include "protection/engine/EngineRevocation.h"

#include <cstring>
#include <vector>

namespace veldan::engine {

namespace {

// The reader argument selects a function field of the certificate's table, so one body serves both
// IssuerName and SubjectName. False covers an object that is no certificate, a failed read and a
// failed conversion.
bool nameText(OstrelInterface* formats, OstObject* cert,
              int32_t (*OstCertificateOps::*reader)(OstObject*, char16_t*, int32_t),
              std::string& text) {
    const OstCertificateOps* ops = certificateOps(cert);
    if (!ops) {
        return false;
    }
    std::u16string wide(VD_ENGINE_NAME_SIZE, u'\0');
    return (ops->*reader)(cert, wide.data(), VD_ENGINE_NAME_SIZE) == 0 &&
           wideToText(formats, wide.c_str(), text);
}

// A wide text of the certificate as Windows-1251 cut to size; absent gives "".
int32_t readText(OstrelInterface* formats, int32_t result, const std::u16string& wide,
                 char* out, size_t size) {
    // Three outcomes are kept apart: an absent element succeeds with an empty text, any other
    // nonzero result fails with out untouched, and zero leads to the conversion.
    if (result == OST_ABSENT) {
        putText("", out, size);
        return 1;
    }
    std::string text;
    if (result != 0 || !wideToText(formats, wide.c_str(), text)) {
        return 0;
    }
    putText(text, out, size);
    return 1;
}

// Tests a time against a period whose ends both belong to it. A bound with year 0 is open: without
// a start, only t <= b decides. The return value means something only when ok is true, so callers
// must look at ok as well.
bool inside(const SystemTime& time, const SystemTime& from, const SystemTime& to, bool& ok) {
    int64_t t = 0;
    int64_t a = 0;
    int64_t b = 0;
    bool hasFrom = from.wYear != 0;
    bool hasTo = to.wYear != 0;
    // An open bound is not converted, so its zeroed fields cannot spoil ok. A given time or bound
    // that does not convert sets ok to false.
    ok = toFileTime(time, t) && (!hasFrom || toFileTime(from, a)) && (!hasTo || toFileTime(to, b));
    return (!hasFrom || t >= a) && (!hasTo || t <= b);
}

// Checks the signature of signedObject with the public key of keyHolder, which must be a
// certificate. The signed object may be a certificate, a CRL or an OCSP response; its interface
// decides which check runs. Only the signature is tested for a certificate, not its validity
// period.
int32_t verifyWith(OstObject* signedObject, OstObject* keyHolder) {
    const OstCertificateOps* target = certificateOps(signedObject);
    const OstCertificateOps* holder = certificateOps(keyHolder);
    if (!holder) {
        return 0;
    }
    if (!target) {
        if (crlOps(signedObject)) {
            return VerifyCrl(nullptr, nullptr, signedObject, keyHolder);
        }
        if (ocspResponseOps(signedObject)) {
            return VerifyOcspResponse(nullptr, nullptr, keyHolder, signedObject);
        }
        return 0; // other signed objects come with their classes
    }
    uint8_t key[OST_KEY_SIZE];
    // Goes in as the capacity of key and comes back as the number of bytes the key takes, which
    // VerifySignature then needs.
    int32_t length = OST_KEY_SIZE;
    ObjectRef parameters;
    // The parameters are fetched along with the key because VerifySignature takes both from the
    // holder. The ObjectRef keeps them until the check is over.
    if (holder->PublicKey(keyHolder, key, &length, &parameters.object) != 0) {
        return 0;
    }
    // Table functions report success as 0, engine operations as 1, hence the turn here.
    return target->VerifySignature(signedObject, key, length, parameters.object) == 0 ? 1 : 0;
}

} // namespace

int32_t DecodeCertificate(PkiEngine*, OstrelInterface* formats, const Blob* der,
                          OstObject** certOut) {
    if (!certOut) {
        return 0;
    }
    *certOut = nullptr;
    return guarded<int32_t>(0, [&]() -> int32_t {
        OstObject* cert = nullptr;
        if (!formats || !der ||
            formats->ops->CreateObject(formats, OST_CLASS_CERTIFICATE, OST_IID_CERTIFICATE, &cert) != 0) {
            return 0;
        }
        // The object is held by a raw pointer until it has decoded, so a failed Decode must
        // release it by hand. Only a decoded certificate reaches certOut, and the caller then owns
        // it.
        if (cert->ops->Decode(cert, der) != 0) {
            cert->ops->Release(cert);
            return 0;
        }
        *certOut = cert;
        return 1;
    });
}

// Without an issuerCert the certificate is checked against its own key, which is the test for a
// self-signed one.
int32_t VerifyCertificate(PkiEngine*, OstObject* cert, OstObject* issuerCert) {
    return guarded<int32_t>(0, [&] { return verifyWith(cert, issuerCert ? issuerCert : cert); });
}

// Unlike VerifyCertificate, this has no fallback to the object's own key; the certificate that
// holds the key must be given.
int32_t VerifyWithCertificate(PkiEngine*, OstObject* object, OstObject* cert) {
    return guarded<int32_t>(0, [&] { return verifyWith(object, cert); });
}

// Compares identifiers and names but verifies no signature; VerifyCertificate without an issuer
// does that. The result 0 means either a different issuer or a failed read.
int32_t IsSelfIssued(PkiEngine*, OstObject* cert) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* ops = certificateOps(cert);
        if (!ops) {
            return 0;
        }
        uint8_t authority[OST_KEY_ID_SIZE];
        uint8_t subject[OST_KEY_ID_SIZE];
        // Both key identifiers must be readable. A certificate without an authority key identifier
        // therefore counts as not self-issued, even if its two names agree.
        if (ops->AuthorityKeyId(cert, authority) != 0 || ops->SubjectKeyId(cert, subject) != 0 ||
            std::memcmp(authority, subject, OST_KEY_ID_SIZE) != 0) {
            return 0;
        }
        // The comparison at the end covers the whole buffers and not just the text up to the NUL,
        // so both have to start out filled with zeros.
        std::u16string issuer(VD_ENGINE_NAME_SIZE, u'\0');
        std::u16string owner(VD_ENGINE_NAME_SIZE, u'\0');
        if (ops->IssuerName(cert, issuer.data(), VD_ENGINE_NAME_SIZE) != 0 ||
            ops->SubjectName(cert, owner.data(), VD_ENGINE_NAME_SIZE) != 0) {
            return 0;
        }
        return issuer == owner ? 1 : 0;
    });
}

// The outputs form two groups, the validity and the key period. A group with a NULL in it is
// skipped without an error, so a caller can ask for either one alone.
int32_t GetValidity(PkiEngine*, OstObject* cert, SystemTime* notBefore, SystemTime* notAfter,
                    int32_t* keyPeriodPresent, SystemTime* keyPeriodStart,
                    SystemTime* keyPeriodEnd) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* ops = certificateOps(cert);
        if (!ops) {
            return 0;
        }
        if (notBefore && notAfter && ops->Validity(cert, notBefore, notAfter) != 0) {
            return 0;
        }
        if (keyPeriodPresent && keyPeriodStart && keyPeriodEnd) {
            int32_t r = ops->KeyPeriod(cert, keyPeriodStart, keyPeriodEnd);
            // The key period is optional in a certificate: absence succeeds and is reported
            // through keyPeriodPresent, while any other nonzero result fails the call.
            if (r != 0 && r != OST_ABSENT) {
                return 0;
            }
            *keyPeriodPresent = r == 0 ? 1 : 0;
        }
        return 1;
    });
}

// Each output may be NULL when it is not wanted. The parts are read in turn and written at once,
// so a failure in a later part returns 0 with the earlier outputs already filled.
int32_t GetSubjectInfo(PkiEngine*, OstrelInterface* formats, OstObject* cert,
                       char* subjectName, uint8_t signatureKeyId[32],
                       int32_t* agreementKeyIdPresent, uint8_t agreementKeyId[32],
                       char* address, char* phone, char* dns, char* email, char* edrpouCode,
                       char* drfoCode, char* nbuId, char* spfmCode) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* ops = certificateOps(cert);
        if (!ops || !formats) {
            return 0;
        }
        if (subjectName) {
            std::string text;
            if (!nameText(formats, cert, &OstCertificateOps::SubjectName, text)) {
                return 0;
            }
            putText(text, subjectName, VD_ENGINE_NAME_SIZE);
        }
        // The subject key identifier is required when asked for, so its absence fails the call,
        // unlike that of the agreement key identifier below.
        if (signatureKeyId && ops->SubjectKeyId(cert, signatureKeyId) != 0) {
            return 0;
        }
        if (agreementKeyId) {
            int32_t r = ops->AgreementKeyId(cert, agreementKeyId);
            // Absence is no failure here, but a caller learns of it only through
            // agreementKeyIdPresent.
            if (r != 0 && r != OST_ABSENT) {
                return 0;
            }
            if (agreementKeyIdPresent) {
                *agreementKeyIdPresent = r == 0 ? 1 : 0;
            }
        }
        if (address || phone || dns || email) {
            // The walk below writes only the kinds it meets, so each text starts empty to keep a
            // missing entry from showing the caller's old bytes.
            for (char* out : {address, phone, dns, email}) {
                putText("", out, VD_ENGINE_TEXT_SIZE);
            }
            std::u16string wide(VD_ENGINE_TEXT_SIZE, u'\0');
            // Ends at the first absent index, or at kSubjectAltNameLimit if the certificate has
            // more entries than that.
            for (int32_t index = 0; index < kSubjectAltNameLimit; ++index) {
                int32_t kind = 0;
                // Cleared on each pass, so that nothing of a longer entry remains behind a shorter
                // one.
                wide.assign(VD_ENGINE_TEXT_SIZE, u'\0');
                int32_t r = ops->AltName(cert, index, &kind, wide.data(), VD_ENGINE_TEXT_SIZE);
                if (r == OST_ABSENT) {
                    break;
                }
                // Later entries of a kind overwrite earlier ones.
                char* out = kind == 1 ? email : kind == 2 ? dns : kind == 4 ? phone
                          : kind == 5 ? address : nullptr;
                // An entry of another kind, such as 3, or of a kind the caller did not ask for,
                // has out null and is passed over. A failed read still ends the call, whatever the
                // kind.
                if (r != 0 || (out && !readText(formats, r, wide, out, VD_ENGINE_TEXT_SIZE))) {
                    return 0;
                }
            }
        }
        // Runs parallel to codes: the attribute at an index fills the buffer at the same index. A
        // new pair has to be added to both arrays, and the loop's count of 4 raised with them.
        const char* oids[] = {OST_OID_ATTR_EDRPOU, OST_OID_ATTR_DRFO, OST_OID_ATTR_NBU_ID,
                              OST_OID_ATTR_SPFM_CODE};
        char* codes[] = {edrpouCode, drfoCode, nbuId, spfmCode};
        for (int i = 0; i < 4; ++i) {
            if (!codes[i]) {
                continue;
            }
            std::u16string wide(VD_ENGINE_CODE_SIZE, u'\0');
            int32_t r = ops->DirectoryAttribute(cert, oids[i], wide.data(), VD_ENGINE_CODE_SIZE);
            // An attribute the certificate lacks leaves an empty text and the loop goes on; only a
            // real read or conversion error stops it.
            if (!readText(formats, r, wide, codes[i], VD_ENGINE_CODE_SIZE)) {
                return 0;
            }
        }
        return 1;
    });
}

int32_t GetIssuerAndSerial(PkiEngine*, OstrelInterface* formats, OstObject* cert,
                           char* issuerName, uint8_t serial[20], uint8_t authorityKeyId[32]) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* ops = certificateOps(cert);
        if (!ops) {
            return 0;
        }
        if (issuerName) {
            std::string text;
            if (!nameText(formats, cert, &OstCertificateOps::IssuerName, text)) {
                return 0;
            }
            // The name is cut to the buffer here, whereas putWhole in the CA messages refuses one
            // that is too long.
            putText(text, issuerName, VD_ENGINE_NAME_SIZE);
        }
        if (serial && ops->Serial(cert, serial) != 0) {
            return 0;
        }
        // Here an absent identifier counts as a failure, so a caller that can do without it should
        // pass NULL.
        if (authorityKeyId && ops->AuthorityKeyId(cert, authorityKeyId) != 0) {
            return 0;
        }
        return 1;
    });
}

int32_t GetPublicKeys(PkiEngine*, OstObject* cert, uint8_t* signatureKey,
                      int32_t* signatureKeyBits, int32_t* agreementKeyPresent,
                      uint8_t* agreementKey, int32_t* agreementKeyBits) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* ops = certificateOps(cert);
        if (!ops) {
            return 0;
        }
        // Starts as zeros because the whole OST_KEY_SIZE is copied out, also for a shorter key.
        // The caller's buffer must hold that full size, and the bit count tells how much of it is
        // key.
        uint8_t key[OST_KEY_SIZE] = {};
        int32_t length = OST_KEY_SIZE;
        if (ops->PublicKey(cert, key, &length, nullptr) != 0) {
            return 0;
        }
        if (signatureKey) {
            std::memcpy(signatureKey, key, OST_KEY_SIZE);
        }
        if (signatureKeyBits) {
            *signatureKeyBits = length * 8;
        }
        // The agreement key is read only when all three outputs are given. If the certificate has
        // none, the call succeeds with the flag at 0 and leaves the key and its bit count
        // untouched.
        if (agreementKeyPresent && agreementKey && agreementKeyBits) {
            uint8_t other[OST_KEY_SIZE] = {};
            int32_t otherLength = OST_KEY_SIZE;
            int32_t r = ops->AgreementPublicKey(cert, other, &otherLength, nullptr);
            if (r != 0 && r != OST_ABSENT) {
                return 0;
            }
            *agreementKeyPresent = r == 0 ? 1 : 0;
            if (r == 0) {
                std::memcpy(agreementKey, other, OST_KEY_SIZE);
                *agreementKeyBits = otherLength * 8;
            }
        }
        return 1;
    });
}

int32_t GetKeyUsage(PkiEngine*, OstObject* cert, int32_t* flags) {
    const OstCertificateOps* ops = certificateOps(cert);
    return ops && flags && ops->KeyUsage(cert, flags) == 0 ? 1 : 0;
}

// Gives one entry per call. An index past the last entry and a failed read both return 0, so a
// caller that walks the entries cannot tell the two apart.
int32_t GetExtKeyUsage(PkiEngine*, OstObject* cert, int32_t index, char* oid) {
    const OstCertificateOps* ops = certificateOps(cert);
    char text[VD_ENGINE_TEXT_SIZE];
    if (!ops || ops->ExtKeyUsage(cert, index, text, sizeof text) != 0) {
        return 0;
    }
    putText(text, oid, VD_ENGINE_TEXT_SIZE);
    return 1;
}

// Works by index like GetExtKeyUsage, with the same meaning of 0.
int32_t GetPolicy(PkiEngine*, OstObject* cert, int32_t index, char* oid) {
    const OstCertificateOps* ops = certificateOps(cert);
    char text[VD_ENGINE_TEXT_SIZE];
    if (!ops || ops->Policy(cert, index, text, sizeof text) != 0) {
        return 0;
    }
    putText(text, oid, VD_ENGINE_TEXT_SIZE);
    return 1;
}

int32_t GetBasicConstraints(PkiEngine*, OstObject* cert, int32_t* isCa, int32_t* pathLength) {
    const OstCertificateOps* ops = certificateOps(cert);
    int32_t ca = 0;
    // Stays negative when no path limit is reported. The output below is then 0, as it is for a
    // certificate that is no CA: ca 1 with limit 3 gives 3, ca 1 with limit -1 gives 0.
    int32_t limit = -1;
    if (!ops || ops->BasicConstraints(cert, &ca, &limit) != 0) {
        return 0;
    }
    if (isCa) {
        *isCa = ca;
    }
    if (pathLength) {
        *pathLength = ca && limit >= 0 ? limit : 0;
    }
    return 1;
}

int32_t GetCrlPoint(PkiEngine*, OstObject* cert, int32_t index, char* url) {
    const OstCertificateOps* ops = certificateOps(cert);
    char text[VD_ENGINE_TEXT_SIZE];
    // Only the indexes 0 and 1 are accepted; any other is refused before the certificate is asked.
    if (!ops || index < 0 || index > 1 || ops->CrlPoint(cert, index, text, sizeof text) != 0) {
        return 0;
    }
    putText(text, url, VD_ENGINE_TEXT_SIZE);
    return 1;
}

int32_t GetEnhancedMark(PkiEngine*, OstObject* cert, int32_t* mark) {
    const OstCertificateOps* ops = certificateOps(cert);
    return ops && mark && ops->EnhancedMark(cert, mark) == 0 ? 1 : 0;
}

// A time or validity that cannot be converted fails the test; it never counts as earlier.
int32_t IsExpiredAt(PkiEngine*, OstrelInterface*, OstObject* cert, const SystemTime* time,
                    int32_t* expired) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* ops = certificateOps(cert);
        SystemTime from{};
        SystemTime to{};
        if (!ops || !time || !expired || ops->Validity(cert, &from, &to) != 0) {
            return 0;
        }
        bool ok = false;
        // The flag means outside the period at either end: for a validity from 2020 to 2022, a
        // time in 2019 sets expired to 1 just as one in 2023 does.
        bool in = inside(*time, from, to, ok);
        // inside takes year 0 as an open bound, but a certificate's validity needs both ends, so a
        // missing one fails the test and leaves expired unwritten.
        if (!ok || from.wYear == 0 || to.wYear == 0) {
            return 0;
        }
        *expired = in ? 0 : 1;
        return 1;
    });
}

int32_t IsExpiredNow(PkiEngine* e, OstrelInterface* formats, OstObject* cert, int32_t* expired) {
    // The clock is read in UTC and goes through the same test as a time given by the caller.
    SystemTime now = utcNow();
    return IsExpiredAt(e, formats, cert, &now, expired);
}

int32_t IsKeyPeriodExpiredNow(PkiEngine*, OstrelInterface*, OstObject* cert, int32_t* expired) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* ops = certificateOps(cert);
        SystemTime from{};
        SystemTime to{};
        if (!ops || !expired) {
            return 0;
        }
        int32_t r = ops->KeyPeriod(cert, &from, &to);
        // A certificate without a key period has nothing that could run out, so the answer is not
        // expired and the call succeeds.
        if (r == OST_ABSENT) {
            *expired = 0;
            return 1;
        }
        bool ok = false;
        // After a failed read inside is not called and ok stays false. Unlike IsExpiredAt, a
        // period with only one end is accepted here: with a start alone, the key counts as expired
        // only before that start.
        bool in = r == 0 && inside(utcNow(), from, to, ok);
        if (r != 0 || !ok) {
            return 0;
        }
        *expired = in ? 0 : 1;
        return 1;
    });
}

// The return value says whether both tests could be made, not how they came out: an expired
// certificate still returns 1. If the second test fails, expired has already been written.
int32_t CheckExpiryNow(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                       int32_t* expired, int32_t* keyExpired) {
    if (!e || !IsExpiredNow(e, formats, cert, expired)) {
        return 0;
    }
    return IsKeyPeriodExpiredNow(e, e->Formats, cert, keyExpired);
}

// Returns 1 when both certificates have an agreement key and the two keys are equally long.
// Neither the key bytes nor the parameters are compared, which is why both reads can share one
// buffer.
int32_t KeyAgreementMatch(PkiEngine*, OstObject* certA, OstObject* certB) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* a = certificateOps(certA);
        const OstCertificateOps* b = certificateOps(certB);
        uint8_t key[OST_KEY_SIZE];
        // Each length needs its own variable, set to the capacity beforehand, because the call
        // replaces it with the actual size.
        int32_t lengthA = OST_KEY_SIZE;
        int32_t lengthB = OST_KEY_SIZE;
        return a && b && a->AgreementPublicKey(certA, key, &lengthA, nullptr) == 0 &&
                       b->AgreementPublicKey(certB, key, &lengthB, nullptr) == 0 &&
                       lengthA == lengthB
                   ? 1
                   : 0;
    });
}

} // namespace veldan::engine

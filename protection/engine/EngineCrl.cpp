// CRLs in the engine: decoding, signature checks, information and entries, and the CA's
// side (a draft of entries, its unsigned encoding, naming and signing by the CA), and the
// file names of CRLs in the storage folder.
#include "protection/engine/EngineRevocation.h"

#include <cstring>

namespace veldan::engine {

namespace {

// A null target means that the caller doesn't want the value, which lets the readers below pass
// their optional outputs straight through.
void putBytes(const uint8_t* from, size_t size, uint8_t* to) {
    if (to) {
        std::memcpy(to, from, size);
    }
}

} // namespace

// Creates an object of the class and decodes the DER into it; the caller gets it only if both
// worked. The interface id must fit the class, since callers go on to use the object through that
// interface.
int32_t decodeObject(OstrelInterface* formats, int32_t classId, int32_t iid, const Blob* der,
                     OstObject** out) {
    if (!out) {
        return 0;
    }
    *out = nullptr;
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef object;
        // The order of the tests matters: formats is checked before its table is used, and Decode
        // runs only on an object that was created.
        if (!formats || !der || formats->ops->CreateObject(formats, classId, iid, &object.object) != 0 ||
            object.object->ops->Decode(object.object, der) != 0) {
            return 0;
        }
        *out = object.object;
        object.object = nullptr;
        return 1;
    });
}

// The key buffer must hold OST_KEY_SIZE bytes, and length comes back as the number used. Success
// also requires a parameters object, so callers can use it without a test of their own; the
// caller's ObjectRef owns it.
bool publicKeyOf(OstObject* cert, uint8_t key[OST_KEY_SIZE], int32_t& length, ObjectRef& parameters) {
    const OstCertificateOps* ops = certificateOps(cert);
    length = OST_KEY_SIZE;
    return ops && ops->PublicKey(cert, key, &length, &parameters.object) == 0 && parameters.object;
}

int32_t CreateCrl(PkiEngine*, OstrelInterface* formats, const SystemTime* thisUpdate,
                  const SystemTime* nextUpdate, const uint8_t number[20], OstObject** crlOut) {
    if (!crlOut) {
        return 0;
    }
    *crlOut = nullptr;
    // A null nextUpdate is let through to Start, as a CRL may be made without one; the other
    // values are required.
    if (!formats || !thisUpdate || !number) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef crl;
        // The table from crlOps is used without a null test, which relies on CreateObject having
        // just delivered an object with the CRL interface.
        if (formats->ops->CreateObject(formats, OST_CLASS_CRL, OST_IID_CRL, &crl.object) != 0 ||
            crlOps(crl.object)->Start(crl.object, thisUpdate, nextUpdate, number, nullptr) != 0) {
            return 0;
        }
        *crlOut = crl.object;
        crl.object = nullptr;
        return 1;
    });
}

int32_t AddCrlEntry(PkiEngine*, OstrelInterface*, OstObject* crl, const uint8_t serial[20],
                    const SystemTime* revocationTime, int32_t reason,
                    const SystemTime* invalidityDate) {
    const OstCrlOps* ops = crlOps(crl);
    if (!ops || !serial || !revocationTime) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        OstCrlEntry entry{};
        std::memcpy(entry.serial, serial, sizeof entry.serial);
        entry.revocationTime = *revocationTime;
        // A negative reason means none is given. Reason 0 is a real value and is stored with its
        // flag, so callers must pass -1, not 0, to leave it out.
        if (reason >= 0) {
            entry.flags |= OST_ENTRY_REASON;
            entry.reason = reason;
        }
        if (invalidityDate) {
            entry.flags |= OST_ENTRY_INVALIDITY_DATE;
            entry.invalidityDate = *invalidityDate;
        }
        return ops->AddEntry(crl, &entry) == 0 ? 1 : 0;
    });
}

// Encodes the draft as it stands, with no signature step. The bytes are in the form SignCrl takes,
// so drafting and signing can happen apart.
int32_t FinishCrl(PkiEngine*, void*, OstObject* crl, Blob* der) {
    if (!crlOps(crl) || !der) {
        return 0;
    }
    return guarded<int32_t>(0, [&] { return crl->ops->Encode(crl, der) == 0 ? 1 : 0; });
}

// Works on a fresh object decoded from the bytes, so the draft they came from stays unchanged. The
// issuer name and key identifier are taken from the CA certificate, not from the caller, which
// ties the CRL to that certificate.
int32_t SignCrl(PkiEngine* e, OstrelInterface* formats, const Blob* crlDer, OstSigner* signer,
                OstObject* caCert, Blob* out) {
    const OstCertificateOps* ca = certificateOps(caCert);
    if (!ca || !signer || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef crl;
        if (!DecodeCrl(e, formats, crlDer, &crl.object)) {
            return 0;
        }
        // The string serves as a buffer of fixed size, so its length is not the name's length. It
        // is passed on with c_str and read up to the terminating zero.
        std::u16string issuer(VD_ENGINE_NAME_SIZE, u'\0');
        uint8_t keyId[OST_KEY_ID_SIZE];
        if (ca->SubjectName(caCert, issuer.data(), VD_ENGINE_NAME_SIZE) != 0 ||
            ca->SubjectKeyId(caCert, keyId) != 0) {
            return 0;
        }
        // Sign must succeed before Encode writes to out; otherwise an unsigned CRL could be handed
        // back as the result.
        return crlOps(crl.object)->Sign(crl.object, issuer.c_str(), keyId, signer) == 0 &&
                       crl.object->ops->Encode(crl.object, out) == 0
                   ? 1
                   : 0;
    });
}

int32_t DecodeCrl(PkiEngine*, OstrelInterface* formats, const Blob* der, OstObject** crlOut) {
    return decodeObject(formats, OST_CLASS_CRL, OST_IID_CRL, der, crlOut);
}

int32_t VerifyCrl(PkiEngine*, OstrelInterface*, OstObject* crl, OstObject* issuerCert) {
    return verifyWithKeyOf(crlOps(crl), crl, issuerCert);
}

// Each output is optional. Next update, authority key identifier and number are written only when
// the CRL has them, and flags tells which; without its flag, an output keeps what the caller had
// in it.
int32_t GetCrlInfo(PkiEngine*, OstrelInterface* formats, OstObject* crl, char* issuerName,
                   SystemTime* thisUpdate, SystemTime* nextUpdate, uint8_t authorityKeyId[32],
                   uint8_t number[20], int32_t* flags) {
    if (flags) {
        *flags = 0;
    }
    const OstCrlOps* ops = crlOps(crl);
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto info = std::make_unique<OstCrlInfo>();
        if (ops->Info(crl, info.get()) != 0) {
            return 0;
        }
        // The name is converted only when asked for, so a caller that passes nullptr doesn't fail
        // over a name it has no use for.
        if (issuerName) {
            std::string text;
            if (!wideToText(formats, info->issuer, text)) {
                return 0;
            }
            putText(text, issuerName, VD_ENGINE_NAME_SIZE);
        }
        if (thisUpdate) {
            *thisUpdate = info->thisUpdate;
        }
        // Collected locally and stored at the end, so after a failure flags is still 0 and claims
        // no field.
        int32_t found = 0;
        if (info->flags & OST_CRL_NEXT_UPDATE) {
            found |= VD_CRL_NEXT_UPDATE;
            if (nextUpdate) {
                *nextUpdate = info->nextUpdate;
            }
        }
        if (info->flags & OST_CRL_AUTHORITY_KEY_ID) {
            found |= VD_CRL_AUTHORITY_KEY_ID;
            putBytes(info->authorityKeyId, 32, authorityKeyId);
        }
        if (info->flags & OST_CRL_NUMBER) {
            found |= VD_CRL_NUMBER;
            putBytes(info->number, 20, number);
        }
        if (flags) {
            *flags = found;
        }
        return 1;
    });
}

// Here flags is required, since nothing else tells a missing reason from reason 0.
int32_t GetCrlEntry(PkiEngine*, OstrelInterface*, OstObject* crl, int32_t index,
                    uint8_t serial[20], SystemTime* revocationTime, int32_t* reason,
                    SystemTime* invalidityDate, int32_t* flags) {
    if (!flags) {
        return 0;
    }
    *flags = 0;
    const OstCrlOps* ops = crlOps(crl);
    if (!ops || index < 0) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        OstCrlEntry entry{};
        // An index past the last entry fails here, so a caller can walk the entries from 0 until
        // the result is 0.
        if (ops->Entry(crl, index, &entry) != 0) {
            return 0;
        }
        putBytes(entry.serial, 20, serial);
        if (revocationTime) {
            *revocationTime = entry.revocationTime;
        }
        if (entry.flags & OST_ENTRY_REASON) {
            *flags |= VD_CRL_ENTRY_REASON;
            if (reason) {
                *reason = entry.reason;
            }
        }
        if (entry.flags & OST_ENTRY_INVALIDITY_DATE) {
            *flags |= VD_CRL_ENTRY_INVALIDITY_DATE;
            if (invalidityDate) {
                *invalidityDate = entry.invalidityDate;
            }
        }
        return 1;
    });
}

// Writes the number as a 20-byte big-endian serial, right-aligned behind 16 zero bytes.
int32_t NumberToSerial(PkiEngine*, uint32_t number, uint8_t serial[20]) {
    if (!serial) {
        return 0;
    }
    std::memset(serial, 0, 16);
    for (int i = 0; i < 4; ++i) {
        // The shift goes 24, 16, 8, 0, so the highest byte comes first. Number 258 is 0x00000102
        // and fills serial[16] to serial[19] with 0, 0, 1, 2.
        serial[16 + i] = static_cast<uint8_t>(number >> (24 - 8 * i));
    }
    return 1;
}

int32_t CrlFileName(PkiEngine* e, OstrelInterface* formats, const Blob* der, int32_t full,
                    char* name) {
    if (!name) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef crl;
        uint8_t keyId[OST_KEY_ID_SIZE];
        int32_t flags = 0;
        // A CRL without an authority key identifier gets no name. The flag has to be tested before
        // keyId is used, because GetCrlInfo leaves the buffer unset when the identifier is
        // missing.
        if (!DecodeCrl(e, formats, der, &crl.object) ||
            !GetCrlInfo(e, formats, crl.object, nullptr, nullptr, nullptr, keyId, nullptr, &flags) ||
            !(flags & VD_CRL_AUTHORITY_KEY_ID)) {
            return 0;
        }
        // The whole identifier: the first eight digits of two CAs may well be the same
        // (identifiers shorter than 32 bytes are zero-filled at the front), and one CA's
        // CRL must never overwrite another's.
        char hex[VD_ENGINE_KEY_ID_HEX_SIZE];
        KeyIdToHex(e, keyId, 0, hex);
        // Only a full of exactly 1 gives the -Full.crl ending; 0 and every other value give
        // -Delta.crl. The name buffer must hold VD_ENGINE_CRL_FILE_NAME_SIZE characters.
        putText(std::string("CA-") + hex + (full == 1 ? "-Full.crl" : "-Delta.crl"), name,
                VD_ENGINE_CRL_FILE_NAME_SIZE);
        return 1;
    });
}

} // namespace veldan::engine

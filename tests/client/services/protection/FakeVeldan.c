/* The scripted protection library of the crypto manager's tests (FakeVeldan.h). Built
 * whole, and without VdGetErrorDescr (OMIT_LAST) for a library that lacks an export. */
#define VELDAN_BUILDING
#include "FakeVeldan.h"

#include <stdlib.h>
#include <string.h>

/* Plays the library out of one static struct: a test writes the results it wants into it, the
   exported functions answer accordingly, and they leave their arguments and call counts in the
   same place. Memory handed out is real heap memory, counted up in liveBuffers and liveOwners and
   counted down by the Vd free functions, so a test sees a leak as a count above zero. Failing
   calls return 0 and, where scripted, fill the code and text; VdProtectData does a reversible
   wrapping so that results can be recognized. */
static FakeVeldanState state;

/* Runs while the module is being loaded, so these defaults are in place before a test can script
   anything. The fields not named here start at zero. */
__attribute__((constructor)) static void defaults(void) {
    state.initResult = 1;
    state.protectResult = 1;
    state.readResult = 1;
    state.readFilled = 1;
    state.findResult = 1;
    state.ownerResult = 1;
    state.selectResult = 1;
    /* The order must match the field list in fillOwner: index 2, "0A1B", becomes CertSerial and
       index 15, "12345678", becomes ClientEDRPOUCode. */
    static const char* owner[17] = {"CN=Test CA", "Test CA", "0A1B", "CN=Owner, O=Firm", "Owner",
                                    "Firm", "Unit", "Director", "Kyiv region", "Kyiv", "Owner Full",
                                    "Street 1", "+380", "owner@example.org", "example.org",
                                    "12345678", "1234567890"};
    for (int i = 0; i < 17; ++i) {
        strcpy(state.owner[i], owner[i]);
    }
}

/* Default visibility lets dlsym find it by name even in a build that hides symbols. */
__attribute__((visibility("default"))) FakeVeldanState* FakeVeldanState_(void) { return &state; }

/* Writes a text into a caller's buffer of exactly size bytes; a null buffer is skipped. With fill
   set, text is ignored. */
static void put(char* out, size_t size, const char* text, int32_t fill) {
    if (!out) {
        return;
    }
    if (fill) {
        memset(out, 'x', size); /* no NUL anywhere */
    } else {
        strncpy(out, text, size - 1);
        /* strncpy adds no terminator when the text is as long as its limit, so the last byte is
           set by hand. */
        out[size - 1] = '\0';
    }
}

/* Copies an argument into the state, because the caller's string may be gone by the time a test
   looks. Null is stored as an empty string, and longer texts are cut to fit FAKE_TEXT. */
static void keep(char* into, const char* text) {
    into[0] = '\0';
    if (text) {
        strncpy(into, text, FAKE_TEXT - 1);
        into[FAKE_TEXT - 1] = '\0';
    }
}

static uint8_t* buffer(const void* data, int32_t length) {
    /* At least one byte is asked for, so that empty data, such as the content of "S()", still
       comes back as a non-null pointer. VdFreeData releases it. */
    uint8_t* p = malloc(length > 0 ? (size_t)length : 1);
    memcpy(p, data, (size_t)length);
    ++state.liveBuffers;
    return p;
}

/* Each text is a separate heap copy that the record owns until releaseOwner. The caller's old
   pointers are overwritten without being freed. */
static void fillOwner(CertOwnerInfo* info) {
    char** fields[17] = {&info->CertAuth, &info->CertAuthCN, &info->CertSerial, &info->Client,
                         &info->ClientCN, &info->ClientOrg, &info->ClientOrgUnit,
                         &info->ClientTitle, &info->ClientState, &info->ClientLocality,
                         &info->ClientFullName, &info->ClientAddress, &info->ClientPhone,
                         &info->ClientEMail, &info->ClientDNS, &info->ClientEDRPOUCode,
                         &info->ClientDRFOCode};
    for (int i = 0; i < 17; ++i) {
        *fields[i] = strdup(state.owner[i]);
    }
    info->Filled = 1;
    ++state.liveOwners;
}

static void releaseOwner(CertOwnerInfo* info) {
    /* Only a record marked as filled owns its texts. One that was never filled is merely zeroed
       and does not touch the count. */
    if (info && info->Filled == 1) {
        /* Walks the texts as an array, which relies on the seventeen pointers lying one after
           another in the struct from CertAuth on. */
        char** fields = &info->CertAuth;
        for (int i = 0; i < 17; ++i) {
            free(fields[i]);
        }
        --state.liveOwners;
    }
    if (info) {
        /* Zeroing also clears Filled, so releasing the same record again frees nothing and leaves
           the count right. */
        memset(info, 0, sizeof *info);
    }
}

VD_API int32_t VdInitialize(int32_t silent, int32_t* errCode, char* errText) {
    /* Counted before the result is chosen, so a start scripted to fail is included. */
    ++state.initialize;
    state.lastInitSilent = silent;
    if (!state.initResult) {
        *errCode = state.initCode;
        put(errText, FAKE_TEXT, state.initText, state.initFill);
    }
    return state.initResult;
}
VD_API int32_t VdFinalize(void) { ++state.finalize; return 0; }
VD_API int32_t VdSetSettings(void) { ++state.setSettings; return 0; }
VD_API int32_t VdShowCertificates(void) { ++state.showCertificates; return 0; }
VD_API int32_t VdShowCRLs(void) { ++state.showCrls; return 0; }
/* The count is what VdReadPrivateKey compares with its own to tell whether a reset came first. */
VD_API int32_t VdResetPrivateKey(void) { ++state.reset; return 0; }
/* These answer 0 and record nothing. They still have to exist, because the loader treats a library
   lacking an export as absent. */
VD_API int32_t VdShowOwnCertificate(void) { return 0; }
VD_API int32_t VdChangePrivateKeyPassword(void) { return 0; }
VD_API int32_t VdBackupPrivateKey(void) { return 0; }
VD_API int32_t VdDestroyPrivateKey(void) { return 0; }
VD_API int32_t VdGetPrivateKeyMedia(const char* caption, KeyMediaInfo* media) {
    (void)caption;
    (void)media;
    return 0;
}
VD_API int32_t VdShowProtectDataInfo(const ProtectDataInfo* info) { (void)info; return 0; }

VD_API int32_t VdSelectGatewayCert(char* subjectOut, char* commonNameOut, const char* caption) {
    ++state.select;
    keep(state.lastCaption, caption);
    /* On a refusal neither buffer is written, so whatever the caller put there stays. */
    if (!state.selectResult) {
        return 0;
    }
    put(subjectOut, VD_SUBJECT_MIN, "CN=Tavir Gateway, O=Tavir", state.selectFill);
    put(commonNameOut, VD_COMMON_NAME_MIN, "Tavir Gateway", state.selectFill);
    return 1;
}

VD_API int32_t VdReadPrivateKey(const char* caption, const KeyMediaInfo* media,
                                CertOwnerInfo* ownerInfo, int32_t* stampOut, char* keyIdOut,
                                void* window, int32_t* errCode, char* errText) {
    (void)media;
    (void)window;
    /* Must be worked out before read is incremented. With one reset and no read so far, 0 < 1
       holds; a second read without another reset would compare 1 < 1 and give false. */
    state.resetBeforeRead = state.reset > 0 && state.read < state.reset;
    ++state.read;
    keep(state.lastCaption, caption);
    *errCode = 0;
    /* Cleared on success as well, so a cancel scripted with code 0 and no text looks just as empty
       to the caller. */
    errText[0] = '\0';
    if (!state.readResult) {
        *errCode = state.readCode;
        put(errText, FAKE_TEXT, state.readText, 0);
        return 0;
    }
    /* When this is off the record is left as the caller passed it, while the seal flag and key
       identifier are still written. */
    if (state.readFilled) {
        fillOwner(ownerInfo);
    }
    *stampOut = state.readStamp;
    put(keyIdOut, VD_KEY_ID_MIN, "5A3C", state.readKeyFill);
    return 1;
}

VD_API int32_t VdFreeCertOwnerInfo(CertOwnerInfo* ownerInfo) {
    releaseOwner(ownerInfo);
    return 0;
}

VD_API int32_t VdGetCertOwnerInfo(const uint8_t* certData, int32_t certLen,
                                  CertOwnerInfo* ownerInfo, int32_t* stampOut, char* keyIdOut,
                                  int32_t* errCode, char* errText) {
    (void)certData;
    (void)certLen;
    (void)stampOut;
    (void)keyIdOut;
    (void)errCode;
    (void)errText;
    ++state.getOwner;
    /* Fails without touching errCode or errText, so the caller sees only what it had put there
       itself. */
    if (!state.ownerResult) {
        return 0;
    }
    fillOwner(ownerInfo);
    return 1;
}

VD_API int32_t VdFindClientCert(const char* edrpouCode, const char* drfoCode, int32_t stampOnly,
                                uint8_t** certData, int32_t* certLen, int32_t* errCode,
                                char* errText) {
    (void)edrpouCode;
    (void)drfoCode;
    (void)stampOnly;
    (void)certData;
    (void)certLen;
    (void)errCode;
    (void)errText;
    return 0;
}

VD_API int32_t VdFindGatewayCert(const char* edrpouCode, int32_t stampOnly, uint8_t** certData,
                                 int32_t* certLen, int32_t* errCode, char* errText) {
    (void)errCode;
    (void)errText;
    ++state.find;
    keep(state.lastCode, edrpouCode);
    state.lastStampOnly = stampOnly;
    *certData = NULL;
    *certLen = 0;
    /* The outputs have been set to null and 0 by now, so a failed search leaves the caller nothing
       to free. */
    if (!state.findResult) {
        return 0;
    }
    *certData = buffer("CERT", 4);
    *certLen = 4;
    return 1;
}

VD_API int32_t VdProtectData(const uint8_t* data, int32_t dataLen, uint8_t** outData,
                             int32_t* outLen, int32_t flags, const char* recipientName,
                             const uint8_t* certData, int32_t certLen,
                             ProtectDataInfo* protectInfo, uint8_t** signerCertOut,
                             int32_t* signerCertLenOut, int32_t* errCode, char* errText) {
    (void)certData;
    (void)certLen;
    ++state.protect;
    state.lastFlags = flags;
    state.lastDataLen = dataLen;
    state.lastInfoGiven = protectInfo != NULL;
    state.lastSignerGiven = signerCertOut != NULL && signerCertLenOut != NULL;
    /* Recorded before any output is written, as the values found on entry are lost afterwards. */
    state.lastOutNullOnEntry = *outData == NULL && *outLen == 0;
    keep(state.lastRecipient, recipientName);
    *errCode = 0;
    errText[0] = '\0';
    if (!state.protectResult) {
        *errCode = state.protectCode;
        put(errText, FAKE_TEXT, state.protectText, state.protectFill);
        return 0;
    }
    /* Claims success while giving no data, for checking that a caller looks at the output and not
       only at the result. */
    if (state.protectNoOutput) {
        *outData = NULL;
        *outLen = 0;
        return 1;
    }
    /* Protecting wraps the data: "S(" data ")" or "E(" data ")"; verifying and decrypting
     * take the wrapping off again. */
    uint8_t* out;
    int32_t length;
    if (flags & VdFlagProtect) {
        /* Three bytes are added for the letter and the two brackets: "r" of length 1 becomes the 4
           bytes "S(r)". */
        length = dataLen + 3;
        out = malloc((size_t)length);
        out[0] = (flags & VdFlagEnvelope) ? 'E' : 'S';
        out[1] = '(';
        memcpy(out + 2, data, (size_t)dataLen);
        out[length - 1] = ')';
        /* This branch allocates without buffer(), so it has to count the allocation itself. */
        ++state.liveBuffers;
    } else {
        /* Undoes the wrapping by length alone: "S(r)" has 4 bytes, so 1 byte is taken from offset
           2. Input shorter than 3 bytes gives empty data. */
        length = dataLen >= 3 ? dataLen - 3 : 0;
        out = buffer(data + (dataLen >= 3 ? 2 : 0), length);
    }
    *outData = out;
    *outLen = length;
    if (protectInfo) {
        /* The wipe has to come before fillOwner, or it would erase the new texts. It frees
           nothing, so a record still holding texts would lose them. */
        memset(protectInfo, 0, sizeof *protectInfo);
        protectInfo->Signed = 1;
        protectInfo->Encrypted = (flags & VdFlagEnvelope) ? 1 : 0;
        /* The cast relies on Signer beginning with the same layout as CertOwnerInfo.
           VdFreeProtectDataInfo uses the same cast to release it. */
        fillOwner((CertOwnerInfo*)&protectInfo->Signer);
        protectInfo->Signer.bTimeAvail = 1;
        protectInfo->Signer.bTimeStamp = 1;
        protectInfo->Signer.Time.wYear = 2001; /* never taken over */
    }
    /* Depends on the flags as well as the pointers: with the envelope bit set no certificate is
       given. When given, it is a second buffer the caller must free besides the data. */
    if (signerCertOut && signerCertLenOut && !(flags & VdFlagEnvelope)) {
        *signerCertOut = buffer("\x30\x03\x02\x01\x07", 5);
        *signerCertLenOut = 5;
    }
    return 1;
}

VD_API int32_t VdFreeProtectDataInfo(ProtectDataInfo* protectInfo) {
    if (protectInfo) {
        releaseOwner((CertOwnerInfo*)&protectInfo->Signer);
    }
    return 0;
}

VD_API uint8_t* VdAllocateData(int32_t size) { (void)size; return NULL; }

VD_API int32_t VdFreeData(uint8_t* data, int32_t size) {
    (void)size;
    /* Null is accepted and not counted, so a caller may release an output that was never filled. */
    if (data) {
        free(data);
        --state.liveBuffers;
    }
    return 1;
}

#ifndef OMIT_LAST
/* Gives an empty text for every code, so a non-empty last error after a success without output
   cannot have come from here. */
VD_API int32_t VdGetErrorDescr(int32_t code, char* textOut) {
    (void)code;
    textOut[0] = '\0';
    return 0;
}
#endif

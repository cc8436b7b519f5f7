// The exports, but for the key exports (KeyExports.cpp). Each one is a guard around its
// body: no exception leaves the library, every failure becomes a code (and, by the
// library's rules, a box and a text).
#include "platform/Cp1251.h"
#include "protection/core/BlobHeap.h"
#include "protection/core/ErrorTable.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/core/RegistryMirror.h"
#include "protection/core/Reporting.h"
#include "protection/media/HeldKey.h"
#include "protection/include/Veldan.h"

#include <cstring>

using namespace veldan;

namespace {

namespace reg = platform::registry;

constexpr int32_t kInteractiveFlags = 0x307;
constexpr int32_t kSilentFlags = 7;

// An interactive export whose work is carried out by a later part of the library: it fails
// plainly (box in interactive mode) instead of pretending to succeed.
int32_t interactiveNotBuilt() {
    return guard(ErrorOut{}, kNotBuiltPrefix, [] {
        if (boxNotStarted()) {
            return 0;
        }
        throw Failure(VdNotSupported);
    });
}

void mirrorToOtherHives() {
    const RegistryLocation& location = core().registry.reader.location;
    // Results ignored: the machine-wide hive may well be out of the user's reach.
    mirrorParameters(location.root, location.path, reg::Root::LocalMachine, "");
    mirrorParameters(location.root, location.path, reg::Root::Users, ".DEFAULT\\");
}

// Owner strings live on the library's heap (heap::handOutText) until released here; a
// pointer the library did not hand out is left alone.
void releaseOwnerStrings(CertOwnerInfo& info) {
    if (info.Filled == 1) {
        char** fields[] = {&info.CertAuth, &info.CertAuthCN, &info.CertSerial, &info.Client,
                           &info.ClientCN, &info.ClientOrg, &info.ClientOrgUnit,
                           &info.ClientTitle, &info.ClientState, &info.ClientLocality,
                           &info.ClientFullName, &info.ClientAddress, &info.ClientPhone,
                           &info.ClientEMail, &info.ClientDNS, &info.ClientEDRPOUCode,
                           &info.ClientDRFOCode};
        for (char** field : fields) {
            heap::release(reinterpret_cast<uint8_t*>(*field));
        }
    }
    std::memset(&info, 0, sizeof info);
}

} // namespace

extern "C" {

VD_API int32_t VdInitialize(int32_t silent, int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText, silent != 0 ? 1 : 0};
    out.clear();
    return guard(out, kInitFailedPrefix, [&] {
        if (state().started) {
            return 1; // the silent flag keeps its value
        }
        core().registry.reader.location = RegistryLocation{};
        int32_t result = core().start(silent == 0 ? kInteractiveFlags : kSilentFlags, 1);
        if (result != 0 && result != 4) {
            throw Failure(result);
        }
        mirrorToOtherHives();
        state().silent = silent;
        state().started = 1;
        return 1;
    });
}

VD_API int32_t VdFinalize(void) {
    return guard(ErrorOut{}, kNotBuiltPrefix, [] {
        if (!state().started) {
            return 0;
        }
        media::heldKey().release(); // before the key-media library goes
        core().stop();
        state().started = 0;
        return 0;
    });
}

VD_API int32_t VdSetSettings(void) { return interactiveNotBuilt(); }
VD_API int32_t VdShowOwnCertificate(void) { return interactiveNotBuilt(); }
VD_API int32_t VdShowCertificates(void) { return interactiveNotBuilt(); }
VD_API int32_t VdShowCRLs(void) { return interactiveNotBuilt(); }

VD_API int32_t VdSelectGatewayCert(char* subjectOut, char* commonNameOut, const char*) {
    if (subjectOut) {
        subjectOut[0] = '\0';
    }
    if (commonNameOut) {
        commonNameOut[0] = '\0';
    }
    return interactiveNotBuilt();
}

VD_API int32_t VdShowProtectDataInfo(const ProtectDataInfo*) { return interactiveNotBuilt(); }

VD_API int32_t VdFreeCertOwnerInfo(CertOwnerInfo* ownerInfo) {
    if (state().started && ownerInfo) {
        releaseOwnerStrings(*ownerInfo);
    }
    return 0;
}

VD_API int32_t VdGetCertOwnerInfo(const uint8_t*, int32_t, CertOwnerInfo*, int32_t*, char*,
                                  int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    return guard(out, "Виникла помилка при розборі сертифіката", [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        throw Failure(VdNotSupported);
    });
}

VD_API int32_t VdFindClientCert(const char* edrpouCode, const char* drfoCode, int32_t,
                                uint8_t** certData, int32_t* certLen, int32_t* errCode,
                                char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    heap::Handout cert(certData, certLen);
    return guard(out, "Виникла помилка при пошуку сертифіката клієнта", [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        if (!edrpouCode && !drfoCode) {
            reportFailure(VdUnknownError, "Не вказано код клієнта", out);
            return 0;
        }
        throw Failure(VdNotSupported);
    });
}

VD_API int32_t VdFindGatewayCert(const char*, int32_t, uint8_t** certData, int32_t* certLen,
                                 int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    heap::Handout cert(certData, certLen);
    return guard(out, kNotBuiltPrefix, [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        throw Failure(VdNotSupported);
    });
}

VD_API int32_t VdProtectData(const uint8_t*, int32_t, uint8_t** outData, int32_t* outLen, int32_t,
                             const char*, const uint8_t*, int32_t, ProtectDataInfo* protectInfo,
                             uint8_t** signerCertOut, int32_t* signerCertLenOut,
                             int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    heap::Handout protectedData(outData, outLen);
    heap::Handout signerCert(signerCertOut, signerCertLenOut);
    return guard(out, kNotBuiltPrefix, [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        if (protectInfo) {
            protectInfo->Signer.Filled = 0;
        }
        throw Failure(VdNotSupported);
    });
}

VD_API int32_t VdFreeProtectDataInfo(ProtectDataInfo* protectInfo) {
    if (state().started && protectInfo) {
        SignerOwnerInfo& signer = protectInfo->Signer;
        // The owner fields of a signer are laid out as a CertOwnerInfo.
        CertOwnerInfo owner;
        std::memcpy(&owner, &signer, sizeof owner);
        releaseOwnerStrings(owner);
        std::memset(&signer, 0, sizeof signer);
    }
    return 0;
}

// Buffers go out only through heap::allocate and heap::Handout, texts of records through
// heap::handOutText: all of them come back here.
VD_API uint8_t* VdAllocateData(int32_t size) {
    return heap::allocate(size);
}

VD_API int32_t VdFreeData(uint8_t* data, int32_t) {
    // The recorded length is used, never the caller's: a wrong one cannot harm the heap.
    return heap::release(data) ? 1 : 0;
}

VD_API int32_t VdGetStoragePath(char* pathOut) {
    if (!pathOut) {
        return 0;
    }
    pathOut[0] = '\0';
    return guard(ErrorOut{}, kNotBuiltPrefix, [&] {
        const WorkParametersReader& reader = core().registry.reader;
        if (!reader.isRead()) {
            return 0;
        }
        std::string folder = platform::utf8ToCp1251(reader.parameters().storage.folder);
        if (folder.size() >= VD_STORAGE_PATH_MIN) {
            return 0; // the reader never lets a longer one through
        }
        std::memcpy(pathOut, folder.c_str(), folder.size() + 1);
        return 1;
    });
}

VD_API int32_t VdRereadStorage(int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    return guard(out, "Виникла помилка при перечитуванні файлового сховища", [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        throw Failure(VdNotSupported);
    });
}

VD_API int32_t VdPreValidateStorage(const char*, int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    return guard(out, "Виникла помилка при перевірці сховища сертифікатів та СВС", [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        throw Failure(VdNotSupported);
    });
}

VD_API int32_t VdGetErrorDescr(int32_t code, char* textOut) {
    if (!textOut) {
        return 0;
    }
    const std::string& text = errorDescription(code);
    size_t n = std::min(text.size(), size_t(VD_ERROR_DESCR_MIN - 1));
    std::memcpy(textOut, text.data(), n);
    textOut[n] = '\0';
    return static_cast<int32_t>(n);
}

} // extern "C"

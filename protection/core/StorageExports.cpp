// The storage exports: the storage windows, the storage folder, the re-read, the
// work-parameters dialog, and the check of another folder's certificates and CRLs against
// the library's own storage.
//
// No storage is ever opened with the deletion of files that do not decode: a file the
// library cannot read is the operator's, and a folder given to be checked is only read.
#include "platform/Cp1251.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/core/RegistryMirror.h"
#include "protection/core/Reporting.h"
#include "protection/engine/PkiEngine.h"
#include "protection/include/Veldan.h"
#include "protection/media/HeldKey.h"
#include "protection/storage/CertificateStore.h"
#include "protection/storage/CrlStore.h"

#include <cstring>
#include <memory>
#include <new>

using namespace veldan;

namespace {

constexpr const char* kPreValidatePrefix =
    "Виникла помилка при перевірці сховища сертифікатів та СВС";

// A window of the dialogs library over the storage, for the interactive exports.
template <typename Window> int32_t showStorageWindow(Window&& window) {
    return guard(ErrorOut{}, kNotBuiltPrefix, [&] {
        if (boxNotStarted()) {
            return 0;
        }
        return window(media::heldKey().certificate) == 0 ? 1 : 0;
    });
}

} // namespace

extern "C" {

VD_API int32_t VdShowCertificates(void) {
    return showStorageWindow([](OstObject* own) {
        return core().dialogs.certificatesWindow(core(), own, nullptr);
    });
}

VD_API int32_t VdShowCRLs(void) {
    return showStorageWindow(
        [](OstObject* own) { return core().dialogs.crlsWindow(core(), own, nullptr); });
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
        if (int32_t r = core().storages.open(core()); r != 0) {
            throw Failure(r);
        }
        return 1;
    });
}

VD_API int32_t VdSetSettings(void) {
    return guard(ErrorOut{}, "Виникла помилка при відображенні діалогу з параметрами роботи", [] {
        if (boxNotStarted()) {
            return 0;
        }
        if (int32_t r = core().dialogs.workParametersDialog(core(), nullptr); r != 0) {
            throw Failure(r); // a cancel shows nothing
        }
        core().network.forgetProxyCredentials();
        core().registry.reader.forceReread();
        core().storages.open(core()); // a failure leaves the storage closed: later steps say 49
        mirrorToOtherHives();
        return 1;
    });
}

VD_API int32_t VdPreValidateStorage(const char* folder, int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    return guard(out, kPreValidatePrefix, [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        if (!folder) {
            throw Failure(VdInvalidParameter);
        }
        PkiEngine* e = core().engine.get();
        OstrelInterface* formats = core().ostrel.interface();
        auto certificates =
            std::unique_ptr<storage::CertificateStore>(new (std::nothrow)
                                                           storage::CertificateStore(e, formats));
        std::unique_ptr<storage::CrlStore> crls;
        if (certificates) {
            crls.reset(new (std::nothrow) storage::CrlStore(e, formats, certificates.get()));
        }
        if (!certificates || !crls) {
            throw Failure(VdMemoryAllocationFailed);
        }
        // Read only: no watcher, and a file that does not decode stays where it is.
        if (certificates->Ops->Open(certificates.get(), folder, 0, 0) > VD_STORAGE_PARTIAL ||
            crls->Ops->Open(crls.get(), folder, 0, 0) > VD_STORAGE_PARTIAL) {
            throw Failure(VdStorageFailed);
        }
        StatusServices& status = core().storages.status;
        if (int32_t r = status.checkIssued(certificates.get()); r != 0) {
            reportFailure(r, "Виникла помилка при перевірці сертифікатів зі сховища", out);
            return 0;
        }
        if (int32_t r = status.checkIssued(crls.get()); r != 0) {
            reportFailure(r, "Виникла помилка при перевірці СВС зі сховища", out);
            return 0;
        }
        return 1;
    });
}

} // extern "C"

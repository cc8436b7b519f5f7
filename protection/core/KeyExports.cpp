// The key exports: reading the private key the library then holds (with its media given or
// asked by the read-key dialog), releasing it, asking only the media parameters, and the
// interactive key work (change of the key password, backup to another medium,
// destruction). Passwords live in buffers wiped on every path out of each export.
#include "platform/Cp1251.h"
#include "protection/core/CertificateFacts.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/core/Reporting.h"
#include "protection/include/Veldan.h"
#include "protection/engine/PkiEngine.h"
#include "protection/media/HeldKey.h"

#include <cstring>
#include <openssl/crypto.h>

using namespace veldan;
using media::heldKey;

namespace {

constexpr const char* kReadPrefix = "Виникла помилка при зчитуванні особистого ключа";
constexpr const char* kParametersPrefix =
    "Виникла помилка при визначенні параметрів носія ключової інформації";
constexpr const char* kParsePrefix = "Виникла помилка при розборі сертифіката";
constexpr int32_t kKeyPicture = 7;

// The process-state window while a key step runs (none without a text); hidden when this
// goes.
class StateWindow {
public:
    explicit StateWindow(const char* textUtf8)
        : handle_(textUtf8 ? core().dialogs.showStateWindow(
                                 platform::utf8ToCp1251(textUtf8).c_str(), kKeyPicture)
                           : nullptr) {}
    ~StateWindow() { hide(); }
    StateWindow(const StateWindow&) = delete;
    StateWindow& operator=(const StateWindow&) = delete;
    void hide() {
        core().dialogs.hideStateWindow(handle_);
        handle_ = nullptr;
    }

private:
    void* handle_;
};

// One medium and its passwords as a dialog or the caller gave them; wiped when it goes.
struct KeyChoice {
    int32_t type = 0;
    int32_t device = 0;
    char mediumPassword[media::kPasswordSize] = {};
    char keyPassword[media::kPasswordSize] = {};
    char newKeyPassword[media::kPasswordSize] = {};
    KeyChoice() = default;
    KeyChoice(const KeyChoice&) = delete;
    KeyChoice& operator=(const KeyChoice&) = delete;
    ~KeyChoice() {
        OPENSSL_cleanse(mediumPassword, sizeof mediumPassword);
        OPENSSL_cleanse(keyPassword, sizeof keyPassword);
        OPENSSL_cleanse(newKeyPassword, sizeof newKeyPassword);
    }
    media::MediumChoice medium() const { return {type, device, mediumPassword}; }
    // The passwords a dialog wrote: each must be one the library takes (never cut).
    bool acceptable() const {
        return media::passwordAcceptable(mediumPassword, sizeof mediumPassword) &&
               media::passwordAcceptable(keyPassword, sizeof keyPassword) &&
               media::passwordAcceptable(newKeyPassword, sizeof newKeyPassword);
    }
};

media::KeyMedia keyMedia() { return core().keyMedia.operations(core()); }

// The certificates of a key in the library's storage.
class StorageLookup : public media::CertificateLookup {
public:
    int32_t findByKeyId(const uint8_t keyId[32],
                        std::vector<engine::ObjectRef>& certificates) override {
        return core().storages.findByKeyId(keyId, certificates);
    }
};

// The expiry warnings after a key read in interactive mode: false (the key is to be
// released) when the validity cannot be read.
bool warnOfExpiry() {
    PkiEngine* e = core().engine.get();
    SystemTime notBefore{}, notAfter{}, keyStart{}, keyEnd{};
    int32_t keyPeriod = 0;
    if (!e->Ops->GetValidity(e, heldKey().certificate, &notBefore, &notAfter, &keyPeriod,
                             &keyStart, &keyEnd)) {
        reportInBox(VdCertificateUnusable, "Виникла помилка при визначенні строку чинності "
                                           "власного сертифіката та терміну дії особистого "
                                           "ключа");
        return false;
    }
    if (const char* warning =
            expiryWarning(notAfter, keyPeriod != 0 ? &keyEnd : nullptr, engine::utcNow())) {
        showWarningBox(warning);
    }
    return true;
}

// The key read of VdReadPrivateKey once the medium is known: 0, or a reported failure.
int32_t readAndCheck(const KeyChoice& choice, bool mediaGiven, int32_t* stampOut,
                     char* keyIdOut, void* window, const ErrorOut& out) {
    media::HeldKey& held = heldKey();
    StorageLookup lookup;
    int32_t r;
    {
        StateWindow progress(mediaGiven ? nullptr
                                        : "Зчитування особистого ключа та пошук сертифіката...");
        r = keyMedia().readKeyWithCertificate(choice.medium(), choice.keyPassword, &lookup,
                                              held.key, &held.certificate);
    }
    (void)window; // repainted by its own toolkit (see the dialogs binding)
    if (r != 0) {
        held.release();
        reportFailure(r, kReadPrefix, out);
        return r;
    }
    if (stampOut) {
        *stampOut = isSealCertificate(held.certificate) ? 1 : 0;
    }
    if (keyIdOut && !keyIdText(held.certificate, keyIdOut)) {
        held.release();
        reportFailure(VdCertificateUnusable, kParsePrefix, out);
        return VdCertificateUnusable;
    }
    return 0;
}

// What a key dialog answered: true to go on. A password the library cannot hold is refused;
// a failure other than a cancel goes into a box.
bool dialogConfirmed(int32_t answer, const KeyChoice& choice) {
    if (answer == 0 && !choice.acceptable()) {
        answer = VdInvalidParameter;
    }
    if (answer != 0) {
        reportInBox(answer, kParametersPrefix);
    }
    return answer == 0;
}

// A key step on a medium under the process-state window: true when it succeeded, else its
// failure is in a box.
template <typename Step>
bool runKeyStep(const char* windowText, const char* failurePrefix, Step&& step) {
    StateWindow progress(windowText);
    int32_t r = step();
    progress.hide();
    if (r != 0) {
        reportInBox(r, failurePrefix);
    }
    return r == 0;
}

// One medium of a backup, asked by the read-key (source) or write-key (destination) dialog
// until the operator names one that is not protected: 0, 12, or a reported failure.
int32_t askBackupMedium(bool source, KeyChoice& choice) {
    for (;;) {
        int32_t r = source ? core().dialogs.readKeyDialog(core(), &choice.type, &choice.device,
                                                          choice.mediumPassword, nullptr, false,
                                                          false, nullptr, nullptr)
                           : core().dialogs.writeKeyDialog(core(), &choice.type, &choice.device,
                                                           choice.mediumPassword, nullptr,
                                                           nullptr);
        if (!dialogConfirmed(r, choice)) {
            return r != 0 ? r : VdInvalidParameter;
        }
        bool isProtected = false;
        if ((r = keyMedia().isProtected(choice.medium(), isProtected)) != 0) {
            reportInBox(r, kParametersPrefix);
            return r;
        }
        if (!isProtected) {
            return 0;
        }
        showWarningBox(source ? "Резервне копіювання з захищеного носія ключової інформації не "
                                "можливе"
                              : "Резервне копіювання на захищений носій ключової інформації не "
                                "можливе");
    }
}

// The key read of VdReadPrivateKey: 1 with a key held (the one held already, without asking
// or checking again), 0 after a reported failure, a cancel or the operator's no.
int32_t readHeldKey(const char* caption, const KeyMediaInfo* media, int32_t* stampOut,
                    char* keyIdOut, void* window, const ErrorOut& out) {
    if (heldKey().held()) {
        return 1;
    }
    KeyChoice choice;
    if (media) {
        if (!media::passwordAcceptable(media->KeysPassword, sizeof media->KeysPassword) ||
            !media::passwordAcceptable(media->KMPassword, sizeof media->KMPassword)) {
            throw Failure(VdInvalidParameter);
        }
        choice.type = media->KMTypeIndex;
        choice.device = media->KMDeviceIndex;
        std::strcpy(choice.keyPassword, media->KeysPassword);
        std::strcpy(choice.mediumPassword, media->KMPassword);
        if (readAndCheck(choice, true, stampOut, keyIdOut, window, out) != 0) {
            return 0;
        }
    } else {
        for (;;) {
            int32_t r = core().dialogs.readKeyDialog(
                core(), &choice.type, &choice.device, choice.mediumPassword,
                choice.keyPassword, false, false, window, caption);
            if (r == VdCancelledByOperator) {
                return 0; // errCode and errText as the last round left them
            }
            if (r == 0 && !choice.acceptable()) {
                r = VdInvalidParameter;
            }
            if (r != 0) {
                reportFailure(r, kReadPrefix, out);
                return 0;
            }
            if (readAndCheck(choice, false, stampOut, keyIdOut, window, out) == 0) {
                break;
            }
        }
    }
    if (heldCertificateUsable()) {
        if (state().silent == 0 && !warnOfExpiry()) {
            heldKey().release();
            return 0;
        }
        return 1;
    }
    if (media) {
        if (state().silent == 0) {
            return 1; // the operator was shown why; the key stays for what it can do
        }
        heldKey().release();
        reportFailure(VdCertificateUnusable,
                      "Для роботи шлюзу потрібен діючий особистий ключ та чинний сертифікат",
                      out);
        return 0;
    }
    if (askYesNo("Без діючого особистого ключа та чинного сертифіката підпис чи "
                 "зашифрування даних будуть не можливі.\nПродовжити?")) {
        return 1;
    }
    heldKey().release();
    return 0;
}

} // namespace

extern "C" {

VD_API int32_t VdReadPrivateKey(const char* caption, const KeyMediaInfo* media,
                                CertOwnerInfo* ownerInfo, int32_t* stampOut, char* keyIdOut,
                                void* window, int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    return guard(out, kReadPrefix, [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        if (ownerInfo) {
            ownerInfo->Filled = 0;
        }
        if (readHeldKey(caption, media, stampOut, keyIdOut, window, out) == 0) {
            return 0;
        }
        if (ownerInfo && !fillOwnerInfo(heldKey().certificate, *ownerInfo)) {
            ownerInfo->Filled = 0; // the key stays; only its description is missing
        }
        return 1;
    });
}

VD_API int32_t VdShowOwnCertificate(void) {
    return guard(ErrorOut{}, kNotBuiltPrefix, [] {
        if (boxNotStarted()) {
            return 0;
        }
        if (!heldKey().held() || !heldKey().certificate) {
            showWarningBox("Особистий ключ не зчитано");
            return 0;
        }
        core().dialogs.certificateWindow(
            core(), heldKey().certificate,
            platform::utf8ToCp1251("Сертифікат відповідний зчитаному особистому ключу").c_str());
        return 1;
    });
}

VD_API int32_t VdResetPrivateKey(void) {
    if (state().started) {
        heldKey().release();
    }
    return 0;
}

VD_API int32_t VdGetPrivateKeyMedia(const char* caption, KeyMediaInfo* media) {
    return guard(ErrorOut{}, kParametersPrefix, [&] {
        if (boxNotStarted()) {
            return 0;
        }
        if (!media) {
            throw Failure(VdInvalidParameter);
        }
        std::memset(media, 0, sizeof *media);
        int32_t r = core().dialogs.readKeyDialog(core(), &media->KMTypeIndex,
                                                 &media->KMDeviceIndex, media->KMPassword,
                                                 media->KeysPassword, false, true, nullptr,
                                                 caption);
        if (r == 0 && (!media::passwordAcceptable(media->KMPassword, sizeof media->KMPassword) ||
                       !media::passwordAcceptable(media->KeysPassword,
                                                  sizeof media->KeysPassword))) {
            r = VdInvalidParameter;
        }
        if (r != 0) {
            OPENSSL_cleanse(media, sizeof *media);
            reportInBox(r, kParametersPrefix);
            return 0;
        }
        return 1;
    });
}

VD_API int32_t VdChangePrivateKeyPassword(void) {
    return guard(ErrorOut{}, kParametersPrefix, [] {
        if (boxNotStarted()) {
            return 0;
        }
        KeyChoice choice;
        if (!dialogConfirmed(core().dialogs.changePasswordDialog(
                                 core(), &choice.type, &choice.device, choice.mediumPassword,
                                 choice.keyPassword, choice.newKeyPassword, nullptr),
                             choice)) {
            return 0;
        }
        return runKeyStep("Зміна пароля захисту особистого ключа на носієві ключової "
                          "інформації...",
                          "Виникла помилка при зміні пароля захисту особистого ключа на "
                          "носієві ключової інформації",
                          [&] {
                              return keyMedia().changeKeyPassword(
                                  choice.medium(), choice.keyPassword, choice.newKeyPassword);
                          })
                   ? 1
                   : 0;
    });
}

VD_API int32_t VdDestroyPrivateKey(void) {
    return guard(ErrorOut{}, kParametersPrefix, [] {
        if (boxNotStarted()) {
            return 0;
        }
        KeyChoice choice;
        if (!dialogConfirmed(core().dialogs.destroyKeyDialog(core(), &choice.type,
                                                             &choice.device,
                                                             choice.mediumPassword, nullptr),
                             choice)) {
            return 0;
        }
        // A held key is kept: it was read before and stays usable.
        return runKeyStep("Знищення особистого ключа на носієві ключової інформації...",
                          "Виникла помилка при знищенні особистого ключа на носієві ключової "
                          "інформації",
                          [&] { return keyMedia().destroyKey(choice.medium()); })
                   ? 1
                   : 0;
    });
}

VD_API int32_t VdBackupPrivateKey(void) {
    return guard(ErrorOut{}, kParametersPrefix, [] {
        if (boxNotStarted()) {
            return 0;
        }
        KeyChoice source, destination;
        if (askBackupMedium(true, source) != 0) {
            return 0;
        }
        media::WipedBlob file(core().engine.get());
        if (!runKeyStep("Зчитування особистого ключа з носія ключової інформації...",
                        "Виникла помилка при зчитуванні особистого ключа з носія ключової "
                        "інформації",
                        [&] { return keyMedia().readKeyFile(source.medium(), file); })) {
            return 0;
        }
        if (askBackupMedium(false, destination) != 0) {
            return 0;
        }
        bool present = false;
        if (int32_t r = keyMedia().hasKeyFile(destination.medium(), present); r != 0) {
            reportInBox(r, "Виникла помилка при перевірці носія ключової інформації");
            return 0;
        }
        if (present && !askYesNo("На носієві ключової інформамції вже записаний особистий "
                                 "ключ.\nПерезаписати його?")) {
            return 0;
        }
        return runKeyStep("Запис особистого ключа на носій ключової інформації...",
                          "Виникла помилка при записі особистого ключа на носій ключової "
                          "інформації",
                          [&] { return keyMedia().writeKeyFile(destination.medium(), file.blob); })
                   ? 1
                   : 0;
    });
}

} // extern "C"

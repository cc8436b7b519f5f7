/*
 * Offers the four key dialogs as functions that return 1 when the operator confirms and 0
 * otherwise, with results going to buffers of the caller. Each function only fills the options and
 * the output pointers; runKeyDialog then finds the saved choice, builds the form, runs it and
 * copies the result. The library state links the calls: it keeps the last confirmed choice for
 * each kind of dialog and the registry used when there is none.
 */
#include "dialogs/keys/KeyDialogs.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/keys/KeyDialogForm.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/logic/Secrets.h"

#include <cstring>

namespace qvdlg {
namespace {

// The first three pointers are required, the two key passwords optional. The caller owns all the
// memory, and each password buffer must have room for kPasswordBufferSize characters.
struct Outputs {
    int32_t* typeIndex = nullptr;
    int32_t* deviceIndex = nullptr;
    char* mediaPassword = nullptr;
    char* keyPassword = nullptr;    // null: not written
    char* newKeyPassword = nullptr; // null: not written
};

int32_t runKeyDialog(const KeyDialogOptions& options, const KeyMediaInterface* media,
                     const Outputs& out, void* parent) {
    if (!out.typeIndex || !out.deviceIndex || !out.mediaPassword) {
        return 0; // nowhere to put the choice: as if cancelled
    }
    LibraryState& lib = library();
    // This session's last choice of the same dialog first, then the one the read dialog
    // keeps in the registry.
    std::optional<Qv_KEY_MEDIA_PARAMETERS>& last = lib.keyMediaChoices.at(static_cast<size_t>(options.kind));
    // saved is a copy, while last refers to the slot in the library state, so a cancelled dialog
    // leaves the remembered choice as it was.
    std::optional<Qv_KEY_MEDIA_PARAMETERS> saved = last;
    // The registry is asked for any kind of dialog, but only while that kind has no choice from
    // this session. The record is used only if the read succeeds.
    if (!saved && lib.registry) {
        Qv_KEY_MEDIA_PARAMETERS record;
        if (lib.registry->ReadSection(&record)) {
            saved = record;
        }
    }
    // Declared before the form, so it is destroyed after it; the form is given a reference to this
    // source.
    auto source = keyMediaSourceOf(media);
    std::unique_ptr<TAKeyDialogForm> form;
    QWidget* owner = parentFromHandle(parent);
    // The derived classes add no behaviour, only their own type; the options carry the kind that
    // the form acts on.
    switch (options.kind) {
    case KeyDialogKind::Read:
        form = std::make_unique<TAReadPKForm>(options, *source, lib.lowColour, lib.registry.get(), owner);
        break;
    case KeyDialogKind::Write:
        form = std::make_unique<TAWritePKForm>(options, *source, lib.lowColour, lib.registry.get(), owner);
        break;
    case KeyDialogKind::ChangePassword:
        form = std::make_unique<TAChangeKeyPasswordForm>(options, *source, lib.lowColour,
                                                         lib.registry.get(), owner);
        break;
    case KeyDialogKind::Destroy:
        form = std::make_unique<TADestroyKeyForm>(options, *source, lib.lowColour, lib.registry.get(), owner);
        break;
    }
    form->Prepare(saved);
    if (runner().run(*form) != QDialog::Accepted) {
        return 0; // nothing written; the form wipes its fields as it goes
    }
    // The choice is stored only after a confirmation and in the slot of this kind, so confirming a
    // write dialog does not change what a read dialog restores.
    last = form->State().frame.choice();
    KeyDialogResult result = form->State().result();
    *out.typeIndex = result.typeIndex;
    *out.deviceIndex = result.deviceIndex;
    toCp1251Buffer(result.mediaPassword, out.mediaPassword, kPasswordBufferSize);
    if (out.keyPassword) {
        toCp1251Buffer(result.keyPassword, out.keyPassword, kPasswordBufferSize);
    }
    if (out.newKeyPassword) {
        toCp1251Buffer(result.newKeyPassword, out.newKeyPassword, kPasswordBufferSize);
    }
    return 1;
}

} // namespace

// A null keyPassword means both that the dialog does not ask for it and that nothing is written
// for it.
int32_t ShowReadPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                         int32_t* deviceIndex, char* mediaPassword, char* keyPassword,
                         int32_t useGiven, int32_t parametersOnly, void* parent,
                         const char* caption) {
    KeyDialogOptions options;
    options.kind = KeyDialogKind::Read;
    options.keyPasswordNotAsked = keyPassword == nullptr;
    // With useGiven set, the two index pointers are inputs as well: their values are read here as
    // the preset and overwritten on confirmation.
    if (useGiven && typeIndex && deviceIndex) {
        options.presetType = *typeIndex;
        options.presetDevice = *deviceIndex;
    }
    options.parametersOnly = parametersOnly != 0;
    // The caption must be a null-terminated CP1251 string; a null pointer leaves the caption
    // option at its default.
    if (caption) {
        options.caption = fromCp1251Buffer(caption, std::strlen(caption));
    }
    return runKeyDialog(options, media, {typeIndex, deviceIndex, mediaPassword, keyPassword, nullptr},
                        parent);
}

int32_t ShowWritePKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                          int32_t* deviceIndex, char* mediaPassword, char* keyPassword,
                          void* parent) {
    KeyDialogOptions options;
    options.kind = KeyDialogKind::Write;
    // As in the read dialog, a null pointer switches the key password off.
    options.keyPasswordNotAsked = keyPassword == nullptr;
    return runKeyDialog(options, media, {typeIndex, deviceIndex, mediaPassword, keyPassword, nullptr},
                        parent);
}

int32_t ShowChangePKPasswordDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                   int32_t* deviceIndex, char* mediaPassword, char* keyPassword,
                                   char* newKeyPassword, void* parent) {
    // Both key passwords are required here, and the test has to come first because runKeyDialog
    // takes a null one as simply not wanted.
    if (!keyPassword || !newKeyPassword) {
        return 0;
    }
    KeyDialogOptions options;
    options.kind = KeyDialogKind::ChangePassword;
    return runKeyDialog(options, media,
                        {typeIndex, deviceIndex, mediaPassword, keyPassword, newKeyPassword}, parent);
}

int32_t ShowDestroyPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                            int32_t* deviceIndex, char* mediaPassword, void* parent) {
    KeyDialogOptions options;
    options.kind = KeyDialogKind::Destroy;
    // No key password leaves this dialog: both pointers are null, so only the type, the device and
    // the media password are written.
    return runKeyDialog(options, media, {typeIndex, deviceIndex, mediaPassword, nullptr, nullptr},
                        parent);
}

} // namespace qvdlg

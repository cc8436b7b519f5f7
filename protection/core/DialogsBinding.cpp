/*
 * Calls the dialogs library through a table of entry points and turns its answers into the codes
 * of this module. Windows that need the engine, the storages or the proxy credentials get a
 * context built from the core just before the call. Except for the certificate window and the
 * freeing of a choice, what the library changed in that context is then taken back into the core.
 * The context can hold the proxy password, so it is wiped when the call's scope ends. firstStart
 * has to load and initialise the library first; until then the window methods answer that it is
 * not started, or do nothing.
 */
#include "protection/core/DialogsBinding.h"

#include "platform/Cp1251.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/OutsideExports.h"
#include "protection/media/Secrets.h"

#include <cstring>

namespace veldan {
namespace {

// These are the codes callers see, not the library's raw answers. A raw 1 means confirmed while a
// returned 1 means not started, so a raw answer must be translated before it leaves the module.
constexpr int32_t kConfirmed = 0;
constexpr int32_t kCancelled = 12;
constexpr int32_t kNotStarted = 1;

// Positions of the entry points in exports::kQvdlg.
enum Entry : size_t {
    // The values are indexes into the export table, so both must keep the same order. An entry
    // added in the middle of only one of them would make later calls reach the wrong function
    // through the wrong type.
    kInitialize, kReadKey, kWriteKey, kDestroyKey, kChangePassword, kShowState, kHideState,
    kProxy, kWorkParameters, kCertificates, kCrls, kGetOrCheck, kTypedChoice, kFreeTyped,
    kCmsInformation, kShowCertificate,
};

// Any answer other than 1 becomes a cancel, so a failure inside such a window cannot be told from
// the operator closing it.
int32_t confirmedOr(int32_t answer) { return answer == 1 ? kConfirmed : kCancelled; }

// The caller's window would be repainted here. Window handles are opaque ids of the caller's
// toolkit, which repaints its window itself once its event loop runs again; the library
// links no windowing code.
void repaint(void*) {}

// Copies a text of at most size - 1 bytes whose NUL lies within size bytes of from; false
// (and to empty) when there is none.
bool copyBounded(char* to, size_t size, const char* from, size_t fromSize) {
    // The search stops at the smaller of the two sizes, so neither buffer is overrun. For "abc"
    // with fromSize 4 the NUL is found at offset 3 and 4 bytes are copied. A std::string caller
    // must pass size() + 1, or the NUL lies outside the search.
    const void* nul = std::memchr(from, '\0', fromSize < size ? fromSize : size);
    if (!nul) {
        to[0] = '\0';
        return false;
    }
    std::memcpy(to, from, static_cast<const char*>(nul) - from + 1);
    return true;
}

// A context on the caller's stack, wiped whatever happens to the call.
struct ContextCall {
    // The body runs after both members are set up, so the wipe already covers the context when the
    // password is written into it, even if the building throws.
    ContextCall(Core& core, OstObject* ownCaSource) { buildDialogsContext(core, ownCaSource, context); }
    DialogsContext context{};
    media::WipeOnExit wipe{&context, sizeof context};
};

} // namespace

void buildDialogsContext(Core& core, OstObject* ownCaSource, DialogsContext& context) {
    // Fields not set below stay zero, and OwnCaName stays an empty text when no certificate is
    // given for it.
    std::memset(&context, 0, sizeof context);
    PkiEngine* engine = core.engine.get();
    context.Engine = engine;
    context.Formats = core.ostrel.interface();
    context.Certificates = core.storages.certificates.get();
    context.Crls = core.storages.crls.get();
    context.StorageOpened = core.storages.opened ? 1 : 0;
    // The connector is offered only while the network module is in use; otherwise the library gets
    // nullptr.
    context.Connector = core.network.useCount() > 0 ? core.network.connector.get() : nullptr;
    context.Ldap = core.storages.ldap;
    NetworkModule& network = core.network;
    context.ProxyCredentialsKnown = network.proxyCredentialsKnown ? 1 : 0;
    // A user name or password that does not fit is left empty rather than cut.
    copyBounded(context.ProxyUser, sizeof context.ProxyUser, network.proxyUser.c_str(),
                network.proxyUser.size() + 1);
    // The limit is the library's own password size, the same one the copy on the way back uses.
    copyBounded(context.ProxyPassword, media::kPasswordSize, network.proxyPassword.c_str(),
                network.proxyPassword.size() + 1);
    if (ownCaSource && engine &&
        !engine->Ops->GetIssuerAndSerial(engine, context.Formats, ownCaSource, context.OwnCaName,
                                         nullptr, nullptr)) {
        // Clears whatever the failed call may have left in the name.
        context.OwnCaName[0] = '\0';
    }
}

void applyDialogsContext(Core& core, const DialogsContext& context, void* parent) {
    repaint(parent);
    // Taken over before the credentials are looked at, so the storage state is kept even when they
    // are refused below.
    core.storages.opened = context.StorageOpened != 0;
    NetworkModule& network = core.network;
    char user[sizeof context.ProxyUser];
    char password[media::kPasswordSize];
    // Wipes the local password copy on both the refusing and the normal way out.
    media::WipeOnExit wipe(password, sizeof password);
    // A password longer than the library keeps is refused, never cut: the credentials are
    // forgotten and the next request asks again.
    if (!copyBounded(user, sizeof user, context.ProxyUser, sizeof context.ProxyUser) ||
        !media::passwordAcceptable(context.ProxyPassword, sizeof context.ProxyPassword)) {
        network.forgetProxyCredentials();
        return;
    }
    copyBounded(password, sizeof password, context.ProxyPassword, sizeof context.ProxyPassword);
    network.forgetProxyCredentials(); // wipes the old password before it is replaced
    network.proxyCredentialsKnown = context.ProxyCredentialsKnown != 0;
    network.proxyUser = user;
    network.proxyPassword = password;
}

// Returns 0 when the library is ready or not wanted, and 3 when it cannot be loaded or
// initialised. With mode 0 nothing is loaded.
int32_t DialogsModule::firstStart(Core& core, const StartOptions& options) {
    if (options.dialogsMode == 0) {
        return 0; // nothing loaded, and nothing to stop later either
    }
    const bool loaded =
        folder.empty() ? qvdlg_.load(exports::kQvdlgFile, exports::kQvdlg, exports::kQvdlgRequired)
                       : qvdlg_.loadFrom(folder, exports::kQvdlgFile, exports::kQvdlg,
                                         exports::kQvdlgRequired);
    if (!loaded) {
        return 3;
    }
    const RegistryLocation& location = core.registry.reader.location;
    // The record starts zeroed and the path copy stops one byte short of the field, so the path
    // stays terminated even when it is cut.
    DialogsInitRecord init{};
    init.Flags = static_cast<uint32_t>(options.dialogsMode);
    init.RegistryRoot = platform::registry::handleOfRoot(location.root);
    std::string path = platform::utf8ToCp1251(location.path);
    std::strncpy(init.RegistryPath, path.c_str(), sizeof init.RegistryPath - 1);
    if (entry<QvdlgInitializeFn>(kInitialize)(&init) == 0) {
        // A library that loaded but refused to initialise is unloaded again, so no window can be
        // asked of it later.
        qvdlg_.unload();
        return 3;
    }
    return 0;
}

// The indexes and password buffers go straight to the library, so the caller owns them and must
// wipe the passwords. No context is built, so nothing is taken back into the core.
int32_t DialogsModule::readKeyDialog(Core& core, int32_t* typeIndex, int32_t* deviceIndex,
                                     char* mediumPassword, char* keyPassword, bool useGiven,
                                     bool parametersOnly, void* parent, const char* caption) {
    if (!started()) {
        return kNotStarted;
    }
    int32_t answer = entry<decltype(&QvdlgShowReadPKDialog)>(kReadKey)(
        &core.keyMedia.media, typeIndex, deviceIndex, mediumPassword, keyPassword,
        useGiven ? 1 : 0, parametersOnly ? 1 : 0, parent, caption);
    repaint(parent);
    return confirmedOr(answer);
}

int32_t DialogsModule::writeKeyDialog(Core& core, int32_t* typeIndex, int32_t* deviceIndex,
                                      char* mediumPassword, char* keyPassword, void* parent) {
    if (!started()) {
        return kNotStarted;
    }
    int32_t answer = entry<decltype(&QvdlgShowWritePKDialog)>(kWriteKey)(
        &core.keyMedia.media, typeIndex, deviceIndex, mediumPassword, keyPassword, parent);
    repaint(parent);
    return confirmedOr(answer);
}

// Old and new key password travel in separate buffers; the dialog only collects them, and the
// change itself is left to the caller.
int32_t DialogsModule::changePasswordDialog(Core& core, int32_t* typeIndex,
                                            int32_t* deviceIndex, char* mediumPassword,
                                            char* keyPassword, char* newKeyPassword,
                                            void* parent) {
    if (!started()) {
        return kNotStarted;
    }
    int32_t answer = entry<decltype(&QvdlgShowChangePKPasswordDialog)>(kChangePassword)(
        &core.keyMedia.media, typeIndex, deviceIndex, mediumPassword, keyPassword,
        newKeyPassword, parent);
    repaint(parent);
    return confirmedOr(answer);
}

int32_t DialogsModule::destroyKeyDialog(Core& core, int32_t* typeIndex, int32_t* deviceIndex,
                                        char* mediumPassword, void* parent) {
    if (!started()) {
        return kNotStarted;
    }
    int32_t answer = entry<decltype(&QvdlgShowDestroyPKDialog)>(kDestroyKey)(
        &core.keyMedia.media, typeIndex, deviceIndex, mediumPassword, parent);
    repaint(parent);
    return confirmedOr(answer);
}

// The credentials end up only in the caller's buffers; nothing is stored in the network module
// here.
int32_t DialogsModule::proxyPrompt(char* user, char* password, void* parent) {
    if (!started()) {
        return kNotStarted;
    }
    int32_t answer = entry<decltype(&QvdlgShowProxyServerAuthentificationDialog)>(kProxy)(
        user, password, parent);
    repaint(parent);
    return confirmedOr(answer);
}

// The returned handle belongs to hideStateWindow. It is nullptr when the library is not started,
// which hideStateWindow accepts, so callers can pair the two without a test.
void* DialogsModule::showStateWindow(const char* text, int32_t picture) {
    if (!started()) {
        return nullptr;
    }
    return entry<decltype(&QvdlgShowStateWindow)>(kShowState)(text, 0, picture, 0);
}

void DialogsModule::hideStateWindow(void* handle) {
    if (started() && handle) {
        entry<decltype(&QvdlgHideStateWindow)>(kHideState)(handle, 0);
    }
}

// Callers must test started() first, and index must name an export that takes just a context and a
// parent. The answer comes back raw, so each caller decides what it means.
int32_t DialogsModule::contextCall(size_t index, Core& core, OstObject* ownCaSource,
                                   void* parent) {
    ContextCall call(core, ownCaSource);
    // The three exports of this shape share the type of the first.
    int32_t answer =
        entry<decltype(&QvdlgShowWorkParametersDialog)>(index)(&call.context, parent);
    // Must run before call leaves scope, since the context is wiped then.
    applyDialogsContext(core, call.context, parent);
    return answer;
}

int32_t DialogsModule::workParametersDialog(Core& core, void* parent) {
    return started() ? confirmedOr(contextCall(kWorkParameters, core, nullptr, parent))
                     : kNotStarted;
}

// What the library puts into result is to be given back through freeTypedCertificates.
int32_t DialogsModule::typedCertificates(Core& core, OstObject* ownCaSource,
                                         const TypedChoice& choice, TypedCertificates* result,
                                         void* parent) {
    if (!started()) {
        return kNotStarted;
    }
    TypedCertificatesRequest request{};
    request.Flag = choice.filter ? 1 : 0;
    request.Kind = choice.kind;
    request.SubKind = choice.subKind;
    if (choice.title) {
        // Copies at most one byte less than the field into a zeroed request, so a long title is
        // cut but still terminated.
        std::strncpy(request.Title, choice.title, sizeof request.Title - 1);
    }
    request.SingleChoice = choice.singleChoice ? 1 : 0;
    request.AutoPick = choice.autoPick ? 1 : 0;
    ContextCall call(core, ownCaSource);
    int32_t answer = entry<decltype(&QvdlgGetTypedCertificatesDialog)>(kTypedChoice)(
        &call.context, &request, result, parent);
    // Done on a cancel too: storages opened or credentials entered while the window was up are
    // kept.
    applyDialogsContext(core, call.context, parent);
    return confirmedOr(answer);
}

void DialogsModule::freeTypedCertificates(Core& core, TypedCertificates* result) {
    if (!started() || !result) {
        return;
    }
    // Freeing gets only the engine and the formats. No password enters this context, so it needs
    // no wipe, and nothing is taken back from it.
    DialogsContext context{};
    context.Engine = core.engine.get();
    context.Formats = core.ostrel.interface();
    entry<decltype(&QvdlgFreeTypedCertificates)>(kFreeTyped)(&context, result);
}

// Returns 0 when the window passed the certificate, otherwise a code that is never 0. The
// certificate field of the request works both ways: it carries the one to check in and the one
// found out.
int32_t DialogsModule::getOrCheckCertificate(Core& core, OstObject* ownCaSource,
                                             const CertificateCheck& check, OstObject** found,
                                             void* parent) {
    // Cleared before the first return, so the caller can test it on each path.
    if (found) {
        *found = nullptr;
    }
    if (!started()) {
        return kNotStarted;
    }
    GetOrCheckCertificateRequest request{};
    request.Certificate = check.certificate;
    request.Issuer = check.issuer;
    request.SerialNumber = check.serialNumber;
    request.KeyIdIssuer = check.keyIdIssuer;
    request.KeyId = check.keyId;
    request.CheckTime = check.checkTime;
    request.Strict = check.strict ? 1 : 0;
    request.CheckPrivateKey = check.checkPrivateKey ? 1 : 0;
    request.ShowOnSuccess = check.showOnSuccess ? 1 : 0;
    ContextCall call(core, ownCaSource);
    int32_t answer = entry<decltype(&QvdlgGetOrCheckCertificateDialog)>(kGetOrCheck)(
        &call.context, &request, parent);
    applyDialogsContext(core, call.context, parent);
    // Filled whatever the answer was, and possibly with the very object passed in. A caller must
    // compare the two before releasing, or it would drop a reference it did not receive.
    if (found) {
        *found = static_cast<OstObject*>(request.Certificate);
    }
    // Result is not consulted on a confirmed answer. Otherwise an answer of 0 with Result 0 is
    // returned as 65535.
    if (answer == 1) {
        return kConfirmed;
    }
    // A window closed without a usable certificate says why in Result; a Result of 0 there
    // would read as success, so it is an unknown failure instead.
    return request.Result != 0 ? request.Result : 0xFFFF;
}

// Success here means only that the library was started and called. Changes to the storage state
// and the proxy credentials are still taken back by contextCall.
int32_t DialogsModule::certificatesWindow(Core& core, OstObject* ownCaSource, void* parent) {
    if (!started()) {
        return kNotStarted;
    }
    contextCall(kCertificates, core, ownCaSource, parent); // the window's answer is not used
    return kConfirmed;
}

// Works like certificatesWindow, with the entry for the revocation lists.
int32_t DialogsModule::crlsWindow(Core& core, OstObject* ownCaSource, void* parent) {
    if (!started()) {
        return kNotStarted;
    }
    contextCall(kCrls, core, ownCaSource, parent);
    return kConfirmed;
}

int32_t DialogsModule::certificateWindow(Core& core, OstObject* certificate,
                                         const char* caption) {
    if (!started()) {
        return kNotStarted;
    }
    // The shown certificate is also the source of the own CA name, so the context carries the name
    // of its issuer.
    ContextCall call(core, certificate);
    // The library gets the address of this local pointer, so the caller's own pointer cannot be
    // changed.
    void* object = certificate;
    // The certificate window only reads the context: nothing is taken back from it.
    entry<decltype(&QvdlgShowCertificate)>(kShowCertificate)(&call.context, &object, caption,
                                                             nullptr);
    return kConfirmed;
}

// Needs no context: the record and the flags hold all that is passed. The window's answer is
// dropped, so 0 says only that the call was made.
int32_t DialogsModule::cmsInformation(SignerOwnerInfo* info, bool isSigned, bool isEnveloped,
                                      bool signerIsUser, const char* caption, void* parent) {
    if (!started()) {
        return kNotStarted;
    }
    entry<decltype(&QvdlgShowCMSInformation)>(kCmsInformation)(
        info, isSigned ? 1 : 0, isEnveloped ? 1 : 0, signerIsUser ? 1 : 0, caption, parent);
    return kConfirmed;
}

} // namespace veldan

// The dialogs binding: loads the dialogs library, resolves its exports (the first 17
// required, the last optional), starts it with the registry location of the work
// parameters, and wraps each export the library uses in a routine with one result rule:
// 0 confirmed, 12 cancelled by the operator, 1 the dialogs are not started.
//
// The context calls run on a DialogsContext built on the caller's stack from the library's
// objects and proxy credentials; what the dialogs leave in it (storage opened, proxy
// credentials) is taken back afterwards, and the copy is wiped on every path. The library
// is unloaded at the last dialogs stop only: never from an exit handler, when the dialogs'
// own objects may already be gone.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/ostrel/Ostrel.h"
#include "protection/core/Module.h"
#include "protection/core/OutsideLibrary.h"

#include <string>

struct SignerOwnerInfo;

namespace veldan {

// A search and status check as the caller asks it (the request record's input fields).
struct CertificateCheck {
    OstObject* certificate = nullptr;   // to check; nullptr: search
    const char* issuer = nullptr;
    const uint8_t* serialNumber = nullptr;
    const char* keyIdIssuer = nullptr;
    const uint8_t* keyId = nullptr;
    const VdSystemTime* checkTime = nullptr;
    bool strict = false;
    bool checkPrivateKey = false;
    bool showOnSuccess = false;
};

// A typed certificate choice as the caller asks it.
struct TypedChoice {
    bool filter = false;
    int32_t kind = 0;
    int32_t subKind = 0;
    const char* title = nullptr;        // Windows-1251
    bool singleChoice = false;
    bool autoPick = false;
};

class DialogsModule : public Module {
public:
    const char* name() const override { return "dialogs"; }
    const OutsideLibrary& library() const { return qvdlg_; }
    // Where the dialogs library is loaded from: empty is Veldan's own folder (tests set it).
    std::string folder;

    bool started() const { return qvdlg_.loaded(); }

    // The four key dialogs over the key-media binding: password buffers of 64 bytes.
    int32_t readKeyDialog(Core& core, int32_t* typeIndex, int32_t* deviceIndex,
                          char* mediumPassword, char* keyPassword, bool useGiven,
                          bool parametersOnly, void* parent, const char* caption);
    int32_t writeKeyDialog(Core& core, int32_t* typeIndex, int32_t* deviceIndex,
                           char* mediumPassword, char* keyPassword, void* parent);
    int32_t changePasswordDialog(Core& core, int32_t* typeIndex, int32_t* deviceIndex,
                                 char* mediumPassword, char* keyPassword, char* newKeyPassword,
                                 void* parent);
    int32_t destroyKeyDialog(Core& core, int32_t* typeIndex, int32_t* deviceIndex,
                             char* mediumPassword, void* parent);
    // The proxy prompt: user 256 bytes (in/out), password 64 bytes.
    int32_t proxyPrompt(char* user, char* password, void* parent);
    // The process-state window: its handle, nullptr when not started. text Windows-1251.
    void* showStateWindow(const char* text, int32_t picture);
    void hideStateWindow(void* handle);

    // Context calls; ownCaSource: the certificate whose issuer is the own CA name, or none.
    int32_t workParametersDialog(Core& core, void* parent);
    int32_t typedCertificates(Core& core, OstObject* ownCaSource, const TypedChoice& choice,
                              TypedCertificates* result, void* parent);
    void freeTypedCertificates(Core& core, TypedCertificates* result);
    // 0 with *found (the request's Certificate after the call), else the request's Result; a
    // window that answers 0 with a Result of 0 is a failure (0xFFFF), never a confirmation.
    int32_t getOrCheckCertificate(Core& core, OstObject* ownCaSource,
                                  const CertificateCheck& check, OstObject** found,
                                  void* parent);
    int32_t certificatesWindow(Core& core, OstObject* ownCaSource, void* parent);
    int32_t crlsWindow(Core& core, OstObject* ownCaSource, void* parent);
    int32_t certificateWindow(Core& core, OstObject* certificate, const char* caption);
    int32_t cmsInformation(SignerOwnerInfo* info, bool isSigned, bool isEnveloped,
                           bool signerIsUser, const char* caption, void* parent);

protected:
    int32_t firstStart(Core& core, const StartOptions& options) override;
    void lastStop() override { qvdlg_.unload(); }

private:
    template <typename Fn> Fn entry(size_t index) const { return qvdlg_.function<Fn>(index); }
    // One of the exports that take (context, parent), on a context of its own: its answer.
    int32_t contextCall(size_t index, Core& core, OstObject* ownCaSource, void* parent);
    OutsideLibrary qvdlg_;
};

// The context of a context call (the caller's stack) and the taking back of what the
// dialogs left in it. Exposed for the tests.
void buildDialogsContext(Core& core, OstObject* ownCaSource, DialogsContext& context);
void applyDialogsContext(Core& core, const DialogsContext& context, void* parent);

} // namespace veldan

// The core of the library between a successful start and the stop: the crypto provider,
// the outside ASN.1 interface, the PKI engine and the modules, started in a fixed order and
// stopped in reverse. A failed start stops again whatever it had started.
#pragma once

#include "protection/provider/CryptoProvider.h"
#include "protection/core/DialogsBinding.h"
#include "protection/core/Modules.h"
#include "protection/core/OstrelBinding.h"
#include "protection/engine/PkiEngine.h"

#include <memory>

namespace veldan {

class Core {
public:
    // The library start: the first call does the work, later ones only count. 0 or 4 are
    // success (4: the registry parameters could not be read yet); any other code is a
    // failure that leaves nothing started or loaded.
    int32_t start(uint32_t moduleFlags, int32_t dialogsMode);
    // The library stop: the last one takes everything down. Always 0.
    int32_t stop();
    int useCount() const { return useCount_; }

    std::unique_ptr<CryptoProvider> provider;
    OstrelBinding ostrel;
    std::unique_ptr<PkiEngine> engine;

    RegistryModule registry;
    StorageModule storages;
    KeyMediaModule keyMedia;
    CountingModule protect{"protect"};
    NetworkModule network;
    TimeStampModule timeStamps;
    DialogsModule dialogs;

private:
    int32_t startModules(const StartOptions& options);
    void stopModules();
    void releaseCoreObjects();

    int useCount_ = 0;
};

} // namespace veldan

/*
 * Brings up the provider, the ASN.1 binding and the engine, then the modules that use them, and
 * takes them down in the opposite order. useCount_ nests the calls: after two starts, the first
 * stop only lowers it from 2 to 1 and the second tears down. A failed start leaves it at 0, so the
 * next one does the full work again.
 */
#include "protection/core/LibraryCore.h"

#include <new>
#include <vector>

namespace veldan {

int32_t Core::start(uint32_t moduleFlags, int32_t dialogsMode) {
    if (useCount_ > 0) {
        ++useCount_;
        return 0;
    }
    provider.reset(new (std::nothrow) CryptoProvider);
    if (!provider) {
        return 6;
    }
    if (provider->Load() != 0 || provider->SeedRng(nullptr, nullptr, nullptr) != 0) {
        provider.reset();
        return 34;
    }
    if (!ostrel.load(provider.get())) {
        provider.reset();
        return 33;
    }
    engine = engine::create();
    if (!engine) {
        releaseCoreObjects();
        return 6;
    }
    // The storages pass Formats into engine calls, so it is set before the modules start.
    engine->Formats = ostrel.interface();

    int32_t result = startModules(StartOptions{moduleFlags, dialogsMode});
    if (result != 0 && result != 4) {
        releaseCoreObjects();
        return result;
    }
    ++useCount_;
    return result;
}

int32_t Core::startModules(const StartOptions& options) {
    std::vector<Module*> started;
    auto unwind = [&](int32_t code) {
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            (*it)->stop();
        }
        return code;
    };
    auto run = [&](Module& module) {
        int32_t r = module.start(*this, options);
        // The registry's 4 still raises its count, so it is listed for unwinding; a module left at
        // count 0 is not.
        if (module.useCount() > 0 && (r == 0 || r == 4)) {
            started.push_back(&module);
        }
        return r;
    };

    int32_t registryResult = run(registry);
    if (registryResult != 0 && registryResult != 4) {
        return unwind(registryResult);
    }
    // Unlike the registry's, a 4 from here ends the start.
    if (int32_t r = run(storages); r != 0) {
        return unwind(r);
    }
    storages.open(*this); // a storage that does not open stays closed; status calls report 49
    if (int32_t r = run(keyMedia); r != 0) {
        return unwind(r);
    }
    run(protect);
    if (options.moduleFlags & kStartNetwork) {
        if (int32_t r = run(network); r != 0) {
            return unwind(r);
        }
    }
    run(timeStamps);
    if ((options.moduleFlags & kStartDialogs) && options.dialogsMode != 0) {
        if (int32_t r = run(dialogs); r != 0) {
            return unwind(r);
        }
    }
    return registryResult == 4 ? 4 : 0;
}

void Core::stopModules() {
    // Reverse order of the start; each module by its own count.
    dialogs.stop();
    timeStamps.stop();
    network.stop();
    protect.stop();
    keyMedia.stop();
    storages.stop();
    registry.stop();
}

void Core::releaseCoreObjects() {
    // The engine points to the interface of ostrel, and ostrel was given the provider, so each
    // goes before what it uses.
    engine.reset();
    ostrel.release();
    provider.reset(); // unbinds the primitives and the random source
}

int32_t Core::stop() {
    if (useCount_ == 0 || --useCount_ > 0) {
        return 0;
    }
    // Modules go first: the storages keep engine and interface pointers until their lastStop().
    stopModules();
    releaseCoreObjects();
    return 0;
}

} // namespace veldan

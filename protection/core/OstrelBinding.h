// The outside ASN.1 library: loaded from the own folder, started (OstInitialize), its
// interface obtained and given the crypto provider. Release undoes all of it.
#pragma once

#include "outside/ostrel/Ostrel.h"
#include "protection/core/OutsideLibrary.h"

struct CryptoProvider;

namespace veldan {

class OstrelBinding {
public:
    ~OstrelBinding() { release(); }
    // True when the library was loaded and gave an interface; false leaves nothing loaded.
    bool load(CryptoProvider* provider);
    void release();
    OstrelInterface* interface() const { return interface_; }

private:
    OutsideLibrary library_;
    OstrelInterface* interface_ = nullptr;
    bool initialised_ = false;
};

} // namespace veldan

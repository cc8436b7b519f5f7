// libFuzzer target: arbitrary bytes as a certificate request, a key container, a private
// key and a status-change request; every reader runs over whatever decodes. Nothing may
// crash or leak, and the request reader keeps to its record's sizes.
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/KeyContainer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ostrel {
Object* createStatusChange(); // StatusChange.cpp
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    auto* request = new ostrel::CertificateRequest();
    if (request->decode(&blob) == OST_OK) {
        auto fields = std::make_unique<OstRequestFields>();
        request->fields(*fields);
        request->verify(); // no provider: refused, but the parsing before it runs
    }
    request->release();
    auto* container = new ostrel::KeyContainer();
    container->decode(&blob);
    container->release();
    auto* key = new ostrel::PrivateKey();
    key->decode(&blob);
    key->release();
    ostrel::Object* statusChange = ostrel::createStatusChange();
    statusChange->decode(&blob);
    statusChange->release();
    return 0;
}

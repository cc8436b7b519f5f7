// Loads the build's bin/Ostrel.so once and gives its interface, and small helpers around
// the factory for tests.
#pragma once

#include "outside/ostrel/Ostrel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// The interface of the started Ostrel.so; the test fails (throws) when it cannot load.
OstrelInterface* ostrel();

// A decoded certificate object (nullptr when Decode fails; *result gets the code).
OstObject* decodeCertificate(const std::vector<uint8_t>& der, int32_t* result = nullptr);

inline const OstCertificateOps* certOps(OstObject* cert) {
    return reinterpret_cast<const OstCertificateOps*>(cert->ops);
}

// Releases an object at scope end.
struct Held {
    OstObject* object = nullptr;
    explicit Held(OstObject* o = nullptr) : object(o) {}
    ~Held() {
        if (object) {
            object->ops->Release(object);
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    OstObject* get() const { return object; }
};

} // namespace fixture

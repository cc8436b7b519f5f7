// Creation of the key, container, request and certificate-building objects by class and
// interface id.
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/KeyContainer.h"

namespace ostrel {

// Picks the concrete class for a pair of class and interface ids and returns it as a new Object.
// Both ids have to match; a known class with another interface falls through like an unknown one.
Object* createStatusChange(); // StatusChange.cpp

Object* createKeyObject(int32_t classId, int32_t iid) {
    if (classId == OST_CLASS_PRIVATE_KEY && iid == OST_IID_PRIVATE_KEY) {
        return new PrivateKey();
    }
    if (classId == OST_CLASS_KEY_CONTAINER && iid == OST_IID_KEY_CONTAINER) {
        return new KeyContainer();
    }
    if (classId == OST_CLASS_CERTIFICATE_REQUEST && iid == OST_IID_REQUEST) {
        return new CertificateRequest();
    }
    if (classId == OST_CLASS_CERTIFICATE && iid == OST_IID_CERTIFICATE_BUILDER) {
        return new CertificateBuilder();
    }
    if (classId == OST_CLASS_STATUS_CHANGE && iid == OST_IID_STATUS_CHANGE) {
        return createStatusChange();
    }
    // Null means no class here answers the pair, so the caller must test the result before using
    // it.
    return nullptr;
}

} // namespace ostrel

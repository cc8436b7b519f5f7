// Object creation by class and interface id. Only the pairs of the classes built so far
// make objects; CreateObject answers the other known ids with OST_E_NOT_BUILT.
#include "outside/ostrel/Factory.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Crl.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/Ocsp.h"

namespace ostrel {

Object* createTspObject(int32_t classId, int32_t iid); // Tsp.cpp
// The SignedData class (both of its interfaces) and the enveloped data (CmsFactory.cpp).
Object* createCmsObject(int32_t classId, int32_t iid);
Object* createCaServiceObject(int32_t classId, int32_t iid); // CaMessage.cpp

Object* createObject(int32_t classId, int32_t iid) {
    if (Object* cms = createCmsObject(classId, iid)) {
        return cms;
    }
    if (classId == OST_CLASS_CERTIFICATE && iid == OST_IID_CERTIFICATE) {
        return new Certificate();
    }
    if (classId == OST_CLASS_KEY_PARAMETERS && iid == OST_IID_KEY_PARAMETERS) {
        return new KeyParameters();
    }
    if (classId == OST_CLASS_PUBLIC_KEY && iid == OST_IID_PUBLIC_KEY) {
        return new PublicKey();
    }
    if (classId == OST_CLASS_CRL && iid == OST_IID_CRL) {
        return new Crl();
    }
    if (classId == OST_CLASS_OCSP_REQUEST && iid == OST_IID_OCSP_REQUEST) {
        return new OcspRequest();
    }
    if (classId == OST_CLASS_OCSP_RESPONSE && iid == OST_IID_OCSP_RESPONSE) {
        return new OcspResponse();
    }
    if (Object* tsp = createTspObject(classId, iid)) {
        return tsp;
    }
    if (Object* message = createCaServiceObject(classId, iid)) {
        return message;
    }
    return createKeyObject(classId, iid);
}

} // namespace ostrel

// Object creation by class and interface id. Only the pairs of the classes built so far
// make objects; CreateObject answers the other known ids with OST_E_NOT_BUILT.
#include "outside/ostrel/Factory.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Keys.h"

namespace ostrel {

Object* createCmsObject(int32_t classId, int32_t iid); // CmsFactory.cpp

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
    return createKeyObject(classId, iid);
}

} // namespace ostrel

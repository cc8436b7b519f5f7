// Creation of the CMS objects by class and interface id. The signed-data object also
// serves as the certificate bundle of the same class and interface.
#include "outside/ostrel/CmsEnvelopedData.h"
#include "outside/ostrel/CmsSignedData.h"

namespace ostrel {

Object* createCmsObject(int32_t classId, int32_t iid) {
    if (classId == OST_CLASS_SIGNED_DATA && iid == OST_IID_SIGNED_DATA) {
        return new SignedData();
    }
    if (classId == OST_CLASS_ENVELOPED_DATA && iid == OST_IID_ENVELOPED_DATA) {
        return new EnvelopedData();
    }
    return nullptr;
}

} // namespace ostrel

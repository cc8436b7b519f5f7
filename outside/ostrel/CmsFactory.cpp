// Creation of the CMS objects by class and interface id: the SignedData class through
// either of its interfaces (messages; time-stamp tokens and certificate bundles) and the
// enveloped data.
#include "outside/ostrel/CmsEnvelopedData.h"
#include "outside/ostrel/CmsSignedData.h"

namespace ostrel {

Object* createCmsObject(int32_t classId, int32_t iid) {
    if (classId == OST_CLASS_SIGNED_DATA && SignedMessage::serves(iid)) {
        return new SignedMessage(iid);
    }
    if (classId == OST_CLASS_ENVELOPED_DATA && iid == OST_IID_ENVELOPED_DATA) {
        return new EnvelopedData();
    }
    return nullptr;
}

} // namespace ostrel

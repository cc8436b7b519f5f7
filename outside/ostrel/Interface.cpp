// Ostrel: the factory interface and the base operations shared by
// every object. The classes themselves live in their own files; CreateObject maps the class
// and interface ids onto them and answers OST_E_NOT_BUILT for the ids whose class is not
// built yet.
#include "outside/ostrel/ObjectBase.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/NameText.h"

#include "platform/Cp1251.h"

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

// Serves callers through one static table of function pointers, whose entries check their
// arguments and then pass the work to the object layer or to the text, name and key helpers. A
// created object carries a reference the caller must give back; objectAddRef, objectQueryInterface
// and objectRelease move the count, and the object deletes itself when it reaches zero. The crypto
// provider and the start count are process-wide atomics, so a provider set once serves every later
// provider() call until the last finalize clears it. Encoded results leave in Blobs filled by
// allocateBlob and are given back through freeBlob.
std::atomic<VdCryptoProvider*> g_provider{nullptr};
std::atomic<int32_t> g_starts{0};

// Ids of the class table that name a class this build does not make yet.
constexpr int32_t kKnownClasses[] = {4865, 4866, 4867, 4868, 4869, 4871, 4872, 4873, 4874,
                                     4875, 4876, 4877, 4878, 4879, 4880, 4881, 4882, 4883,
                                     4885, 4886, 4887, 4888, 4889, 4890, 4891, 4893, 4894,
                                     4896, 4897, 4898, 4899, 4900, 4901, 4902, 4903, 4904,
                                     4905, 4906, 4910, 4911, 4912, 4913};

// The interface is a static object, so there is nothing to count and nothing to delete; both calls
// answer 0.
int32_t ifaceAddRef(OstrelInterface*) { return 0; }
int32_t ifaceRelease(OstrelInterface*) { return 0; }

int32_t ifaceSetProvider(OstrelInterface*, VdCryptoProvider* provider) {
    g_provider.store(provider);
    return OST_OK;
}

int32_t ifaceAllocateBlob(OstrelInterface*, Blob* blob, int32_t size) {
    return allocateBlob(blob, size);
}

int32_t ifaceFreeBlob(OstrelInterface*, Blob* blob) {
    freeBlob(blob);
    return OST_OK;
}

// The capacity counts char16_t units including the terminator. Text that does not fit is cut by
// putText and the call still answers OST_OK, so the caller has to size the buffer itself.
int32_t ifaceTextToWide(OstrelInterface*, const char* text, char16_t* wide, int32_t capacity) {
    if (!text) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return putText(platform::cp1251ToUtf16(text), wide, capacity); });
}

int32_t ifaceWideToText(OstrelInterface*, const char16_t* wide, char* text, int32_t capacity) {
    if (!wide) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return putText(platform::utf16ToCp1251(wide), text, capacity); });
}

int32_t ifaceCreateObject(OstrelInterface*, int32_t classId, int32_t iid, OstObject** out) {
    if (!out) {
        return OST_E_ARGUMENT;
    }
    *out = nullptr;
    return guarded([&]() -> int32_t {
        Object* object = createObject(classId, iid);
        if (object) {
            *out = object->face();
            return OST_OK;
        }
        // Reached only when createObject made nothing. The table looks at the class id alone, so a
        // listed id such as 4871 answers OST_E_NOT_BUILT whatever the iid, while an unlisted one
        // such as 4870 answers OST_E_ARGUMENT.
        for (int32_t known : kKnownClasses) {
            if (known == classId) {
                return OST_E_NOT_BUILT;
            }
        }
        return OST_E_ARGUMENT;
    });
}

int32_t ifaceSplitName(OstrelInterface*, const char16_t* name,
                       char16_t* const components[OST_NAME_COMPONENTS]) {
    if (!name || !components) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return splitName(name, components); });
}

int32_t ifaceBuildName(OstrelInterface*, const char16_t* const components[OST_NAME_COMPONENTS],
                       char16_t* name, int32_t capacity) {
    if (!components) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return buildName(components, name, capacity); });
}

int32_t ifaceNameHash(OstrelInterface*, const char16_t* name, uint8_t hash[OST_HASH_SIZE]) {
    if (!name || !hash) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return nameHash(name, hash); });
}

int32_t ifacePublicKey(OstrelInterface*, const uint8_t* key, int32_t length,
                       OstObject* parameters, OstObject** out) {
    if (!out) {
        return OST_E_ARGUMENT;
    }
    *out = nullptr;
    return guarded([&] { return makePublicKey(key, length, parameters, out); });
}

// The entries are matched to the ops structure by position, so moving one would send callers to
// another function. The null entries keep the places of the slots that have no function.
const OstrelInterfaceOps kInterfaceOps = {
    ifaceAddRef,     ifaceRelease,    nullptr,          nullptr,
    ifaceSetProvider, ifaceAllocateBlob, ifaceFreeBlob, ifaceTextToWide,
    ifaceWideToText, ifaceCreateObject, nullptr,        nullptr,
    ifaceSplitName,  ifaceBuildName,  ifaceNameHash,    ifacePublicKey,
};

OstrelInterface g_interface = {&kInterfaceOps};

} // namespace

VdCryptoProvider* provider() { return g_provider.load(); }

void initialize() { g_starts.fetch_add(1); }

// fetch_sub returns the count before the subtraction, so 1 means this was the last user. After two
// initialize calls the first finalize sees 2 and keeps the provider, the second sees 1 and clears
// it. Each call must pair with an initialize.
void finalize() {
    if (g_starts.fetch_sub(1) == 1) {
        g_provider.store(nullptr);
    }
}

OstrelInterface* theInterface() { return &g_interface; }

// The count left is held in a local because the object may be gone by the time it is returned. The
// acquire-release order makes writes done under other references visible before the destructor
// runs.
int32_t Object::release() {
    int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

int32_t objectAddRef(OstObject* self) {
    if (!self) {
        return OST_E_ARGUMENT;
    }
    ownerOf(self)->addRef();
    return OST_OK;
}

int32_t objectRelease(OstObject* self) {
    if (!self) {
        return OST_E_ARGUMENT;
    }
    ownerOf(self)->release();
    return OST_OK;
}

// An object has one face, so a match on its own iid or on OST_IID_OBJECT gives back the same
// pointer with one more reference, which the caller must release.
int32_t objectQueryInterface(OstObject* self, int32_t iid, OstObject** out) {
    if (!self || !out) {
        return OST_E_ARGUMENT;
    }
    *out = nullptr;
    Object* owner = ownerOf(self);
    if (iid != owner->iid() && iid != OST_IID_OBJECT) {
        return OST_E_NO_INTERFACE;
    }
    owner->addRef();
    *out = self;
    return OST_OK;
}

int32_t objectEncode(OstObject* self, Blob* out) {
    if (!self || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return ownerOf(self)->encode(out); });
}

// A null Data is let through only with Length 0. Decoders such as KeyParameters::decode read the
// blob without checking it again and rely on this test.
int32_t objectDecode(OstObject* self, const Blob* der) {
    if (!self || !der || (der->Length > 0 && !der->Data) || der->Length < 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return ownerOf(self)->decode(der); });
}

// Overwrites Data without freeing it, so the blob must not own memory on entry. On failure the
// blob is left as it was.
int32_t allocateBlob(Blob* blob, int32_t size) {
    if (!blob || size < 0) {
        return OST_E_ARGUMENT;
    }
    // malloc(0) may return null, which would look like a failure; asking for one byte gives an
    // empty blob a real pointer.
    void* data = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
    if (!data) {
        return OST_E_MEMORY;
    }
    blob->Data = static_cast<uint8_t*>(data);
    blob->Length = size;
    return OST_OK;
}

void freeBlob(Blob* blob) {
    if (blob) {
        std::free(blob->Data);
        // Clearing the fields makes a second freeBlob on the same blob harmless, since free
        // accepts null.
        blob->Data = nullptr;
        blob->Length = 0;
    }
}

int32_t blobOf(std::span<const uint8_t> bytes, Blob* out) {
    // Length is a signed 32-bit field, so a larger size could not be stored in it.
    if (bytes.size() > 0x7fffffff) {
        return OST_E_MEMORY;
    }
    if (int32_t r = allocateBlob(out, static_cast<int32_t>(bytes.size())); r != OST_OK) {
        return r;
    }
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(out->Data, bytes.data(), bytes.size());
    }
    return OST_OK;
}

int32_t putText(std::u16string_view text, char16_t* out, int32_t capacity) {
    if (!out || capacity <= 0) {
        return OST_E_ARGUMENT;
    }
    // One unit is kept back for the terminator. With capacity 4 and four units whose third and
    // fourth form a surrogate pair, n starts at 3, the third unit is a first half, and n drops to
    // 2.
    size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    // Never end on the first half of a surrogate pair.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) {
        --n;
    }
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return OST_OK;
}

// The same cut without the surrogate step: capacity 4 turns "Hello" into "Hel" plus the
// terminator.
int32_t putText(std::string_view text, char* out, int32_t capacity) {
    if (!out || capacity <= 0) {
        return OST_E_ARGUMENT;
    }
    size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return OST_OK;
}

} // namespace ostrel

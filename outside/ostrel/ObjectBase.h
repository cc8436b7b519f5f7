// The C++ side of Ostrel's objects: every object is a C++ class with one interface table
// (a class with two interfaces makes each object with the table of the one asked for);
// the C caller holds a pointer to the face (table pointer first), the class is found from
// the face's back pointer. Reference counting, the guard that keeps exceptions inside the
// library and the text-output helpers live here too.
#pragma once

#include "outside/ostrel/Ostrel.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class Object;

// What a C caller sees: the interface table first, then (hidden) the owning object.
struct Face {
    OstObject object;
    Object* owner;
};

class Object {
public:
    Object(const OstObjectOps* ops, int32_t iid) : iid_(iid) {
        face_.object.ops = ops;
        face_.owner = this;
    }
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    OstObject* face() { return &face_.object; }
    int32_t iid() const { return iid_; }
    void addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    int32_t release();

    virtual int32_t encode(Blob* out) = 0;
    virtual int32_t decode(const Blob* der) = 0;

private:
    Face face_;
    std::atomic<int32_t> refs_{1};
    int32_t iid_;
};

// The object behind a face; nullptr for nullptr. The caller promises the face is ours.
inline Object* ownerOf(OstObject* object) {
    return object ? reinterpret_cast<Face*>(object)->owner : nullptr;
}

// The object as the class T when its interface is T's (one of T's, for a class that
// answers more than one: T::serves); nullptr otherwise.
template <class T> T* as(OstObject* object) {
    Object* owner = ownerOf(object);
    if (!owner) {
        return nullptr;
    }
    if constexpr (requires { T::serves(int32_t{}); }) {
        return T::serves(owner->iid()) ? static_cast<T*>(owner) : nullptr;
    } else {
        return owner->iid() == T::kIid ? static_cast<T*>(owner) : nullptr;
    }
}

// Runs body, mapping every exception to a result code; no exception leaves the library.
template <class Body> int32_t guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return OST_E_MEMORY;
    } catch (...) {
        return OST_E_FAILED;
    }
}

// The five base operations, for every interface table.
int32_t objectAddRef(OstObject* self);
int32_t objectRelease(OstObject* self);
int32_t objectQueryInterface(OstObject* self, int32_t iid, OstObject** out);
int32_t objectEncode(OstObject* self, Blob* out);
int32_t objectDecode(OstObject* self, const Blob* der);
#define OST_OBJECT_BASE_OPS                                                                    \
    {ostrel::objectAddRef, ostrel::objectRelease, ostrel::objectQueryInterface,               \
     ostrel::objectEncode, ostrel::objectDecode}

// Blobs of the factory: the C heap. Length and data set together or not at all.
int32_t allocateBlob(Blob* blob, int32_t size);
void freeBlob(Blob* blob);
// A new Blob holding a copy of the bytes.
int32_t blobOf(std::span<const uint8_t> bytes, Blob* out);

// Copies text into out (capacity counts the NUL), cut to fit; OST_E_ARGUMENT without room.
int32_t putText(std::u16string_view text, char16_t* out, int32_t capacity);
int32_t putText(std::string_view text, char* out, int32_t capacity);

} // namespace ostrel

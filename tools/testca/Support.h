// Small pieces every part of the test PKI uses: a reference released at scope end, a
// check that throws with a text, and Blob views and copies of byte vectors.
#pragma once

#include "TestPki.h"

#include <stdexcept>
#include <string>

namespace testca {

struct Ref {
    OstObject* object = nullptr;
    ~Ref() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

inline void need(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

// A Blob over the bytes (not to be freed).
inline Blob view(const Bytes& bytes) {
    Blob blob{};
    blob.Length = static_cast<int32_t>(bytes.size());
    blob.Data = const_cast<uint8_t*>(bytes.data());
    return blob;
}

// The bytes of an engine Blob, which is freed.
inline Bytes take(PkiEngine* e, Blob& blob) {
    Bytes out(blob.Data, blob.Data + blob.Length);
    e->Ops->FreeBlob(e, &blob);
    return out;
}

} // namespace testca

// Small tools of the certificate check over the objects lent by the caller: a reference of
// the factory released at scope end, the interface table of an object, a certificate's DER,
// and the strict reading of the numbers the work parameters keep as text.
#pragma once

#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngine.h"
#include "protection/include/VdStorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvdlg::check {

using Bytes = std::vector<uint8_t>;

// One reference of the factory; released when the holder goes.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(OstObject* object) : object_(object) {}
    ~ObjectRef() { reset(); }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ObjectRef(ObjectRef&& other) noexcept : object_(other.release()) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    OstObject* get() const { return object_; }
    OstObject** out() {
        reset();
        return &object_;
    }
    OstObject* release() {
        OstObject* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset(OstObject* object = nullptr) {
        if (object_) {
            object_->ops->Release(object_);
        }
        object_ = object;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    OstObject* object_ = nullptr;
};

// The object's table of the interface iid (its own table, which starts with the base), or
// nullptr when it does not offer it.
template <class Ops> const Ops* interfaceOps(OstObject* object, int32_t iid) {
    if (!object || !object->ops) {
        return nullptr;
    }
    OstObject* same = nullptr;
    if (object->ops->QueryInterface(object, iid, &same) != 0 || !same) {
        return nullptr;
    }
    same->ops->Release(same);
    return reinterpret_cast<const Ops*>(object->ops);
}

inline const OstCertificateOps* certificateOps(OstObject* object) {
    return interfaceOps<OstCertificateOps>(object, OST_IID_CERTIFICATE);
}

// The object's DER through the factory (empty when it cannot be encoded).
Bytes encodingOf(OstrelInterface* formats, OstObject* object);

// A whole decimal number of the range, nothing else (no blanks, signs or trailing text).
std::optional<uint32_t> parseNumber(const std::string& text, uint32_t low, uint32_t high);
// A TCP port: 1..65535.
inline std::optional<uint32_t> parsePort(const std::string& text) {
    return parseNumber(text, 1, 65535);
}

} // namespace qvdlg::check

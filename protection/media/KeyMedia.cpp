/*
 * Carries out the key operations on a medium: they keep an OpenMedium on the stack, let open()
 * select and authenticate the device, and leave the closing to its destructor. Key file bytes pass
 * through readFrom() into a WipedBlob, which the engine turns into a key object. Reading a key
 * opens the medium twice, once to copy the container and once to see whether it must be attached
 * to provider_; KeyHandle::release() undoes that attachment.
 */
#include "protection/media/KeyMedia.h"

#include "protection/engine/EngineKeys.h"
#include "protection/include/VdEngineKeys.h"

#include <utility>

namespace veldan::media {
namespace {

constexpr int32_t kEndUserKind = 4;

} // namespace

// A medium opened by open(): once a device was selected it is closed, and the device object
// is released, when this goes (unless take() handed it over).
class KeyMedia::OpenMedium {
public:
    OpenMedium() = default;
    ~OpenMedium() {
        // An open() that fails before a device was picked leaves selected false; the object is
        // then released without a close, as name holds no chosen device.
        if (device) {
            if (selected) {
                device->ops->Close(device, name, 0);
            }
            device->ops->Release(device);
        }
    }
    OpenMedium(const OpenMedium&) = delete;
    OpenMedium& operator=(const OpenMedium&) = delete;
    KeyMediaDevice* take() { return std::exchange(device, nullptr); }

    KeyMediaDevice* device = nullptr;
    bool selected = false;
    char name[PR_NAME_SIZE] = {};
    uint32_t flags = 0;
};

// The provider's key device and random source came from this medium, so both are taken away before
// it is closed. Each pointer is nulled after its release, which makes a second call, such as the
// destructor's after an explicit release, do nothing.
void KeyHandle::release() {
    if (device_) {
        if (provider_) {
            provider_->ops->SetKeyDevice(provider_, nullptr);
            provider_->ops->SetRandomSource(provider_, nullptr);
        }
        device_->ops->Close(device_, deviceName_, 0);
        device_->ops->Release(device_);
        device_ = nullptr;
    }
    if (key_) {
        key_->ops->Release(key_);
        key_ = nullptr;
    }
}

// On failure out may be half filled; the caller's OpenMedium still cleans up whatever was reached.
int32_t KeyMedia::open(const MediumChoice& medium, OpenMedium& out) const {
    char typeName[PR_NAME_SIZE] = {};
    if (!media_.EnumMediaTypes || !media_.OpenMediaType ||
        media_.EnumMediaTypes(medium.type, typeName) != 0) {
        return 17;
    }
    typeName[PR_NAME_SIZE - 1] = '\0';
    out.device = media_.OpenMediaType(typeName);
    if (!out.device) {
        return 17;
    }
    if (out.device->ops->EnumDevices(out.device, medium.device, out.name, 0) != 0) {
        return 17;
    }
    out.name[PR_NAME_SIZE - 1] = '\0';
    // Set before the next call, so that a failing GetDeviceInfo still closes the device.
    out.selected = true;
    if (out.device->ops->GetDeviceInfo(out.device, out.name, &out.flags, nullptr) != 0) {
        return 17;
    }
    if (out.flags & PR_FLAG_NO_PASSWORD) {
        return 0; // a password given anyway is not used
    }
    Password password;
    if (!password.assign(medium.password)) {
        return 2;
    }
    // No password on a medium that wants one is 18, the same as a rejected one; a password refused
    // for its form, such as 64 characters, has already given 2.
    if (!password.get() ||
        out.device->ops->Authenticate(out.device, out.name, password.get(), 0) != 0) {
        return 18;
    }
    return 0;
}

int32_t KeyMedia::readFrom(OpenMedium& medium, WipedBlob& out) const {
    KeyMediaDevice* d = medium.device;
    int32_t size = 0;
    if (d->ops->ReadFile(d, medium.name, PR_KEY_FILE, nullptr, &size, 0) != 0 || size <= 0 ||
        size > PR_FILE_MAX) {
        return 19;
    }
    out.reset();
    if (!engine_->Ops->AllocateBlob(engine_, &out.blob, size)) {
        out.blob = Blob{};
        return 6;
    }
    // The size is asked again by the read itself: a file that changed in between is refused.
    int32_t got = size;
    // got goes in as the blob's size and must come back the same: with 900 expected and 850 read,
    // the bytes are wiped and the result is 19.
    if (d->ops->ReadFile(d, medium.name, PR_KEY_FILE, out.blob.Data, &got, 0) != 0 ||
        got != size) {
        out.reset();
        return 19;
    }
    return 0;
}

int32_t KeyMedia::readKeyFile(const MediumChoice& medium, WipedBlob& out) const {
    OpenMedium opened;
    int32_t r = open(medium, opened);
    return r != 0 ? r : readFrom(opened, out);
}

// A medium without the file is a success with present false; an error code means that the medium
// itself could not be opened.
int32_t KeyMedia::hasKeyFile(const MediumChoice& medium, bool& present) const {
    present = false;
    OpenMedium m;
    if (int32_t r = open(medium, m); r != 0) {
        return r;
    }
    int32_t size = 0;
    present = m.device->ops->ReadFile(m.device, m.name, PR_KEY_FILE, nullptr, &size, 0) == 0;
    return 0;
}

int32_t KeyMedia::writeKeyFile(const MediumChoice& medium, const Blob& data) const {
    OpenMedium m;
    if (int32_t r = open(medium, m); r != 0) {
        return r;
    }
    if (!data.Data || data.Length <= 0 || data.Length > PR_FILE_MAX ||
        m.device->ops->WriteFile(m.device, m.name, PR_KEY_FILE, data.Data, data.Length, 0) != 0) {
        return 20;
    }
    return 0;
}

// Only the container's password changes; the medium's own, in medium.password, just opens the
// medium.
int32_t KeyMedia::changeKeyPassword(const MediumChoice& medium, const char* oldPassword,
                                    const char* newPassword) const {
    Password oldCopy, newCopy;
    if (!oldPassword || !newPassword || !oldCopy.assign(oldPassword) ||
        !newCopy.assign(newPassword)) {
        return 2;
    }
    OpenMedium m;
    if (int32_t r = open(medium, m); r != 0) {
        return r;
    }
    WipedBlob file(engine_);
    if (int32_t r = readFrom(m, file); r != 0) {
        return r;
    }
    engine::KeyObjectRef key;
    if (!PkiOps_OpenKeyContainer(engine_)(engine_, engine_->Formats, &file.blob, oldCopy.get(),
                                          &key.object) ||
        !key.object) {
        return 33;
    }
    // The old container is not needed once the key object exists, so its bytes are wiped before
    // the new one is built.
    file.reset();
    WipedBlob container(engine_);
    if (!PkiOps_ProtectKeyContainer(engine_)(engine_, engine_->Formats, key.object,
                                             newCopy.get(), &container.blob)) {
        container.blob = Blob{};
        return 33;
    }
    // The medium replaces the file whole: a failed write leaves the old container readable.
    if (container.blob.Length > PR_FILE_MAX ||
        m.device->ops->WriteFile(m.device, m.name, PR_KEY_FILE, container.blob.Data,
                                 container.blob.Length, 0) != 0) {
        return 20;
    }
    return 0;
}

int32_t KeyMedia::destroyKey(const MediumChoice& medium) const {
    OpenMedium m;
    if (int32_t r = open(medium, m); r != 0) {
        return r;
    }
    // Asked again now that the medium is authenticated: what it allows may depend on that.
    uint32_t flags = 0;
    if (m.device->ops->GetDeviceInfo(m.device, m.name, &flags, nullptr) != 0) {
        return 17;
    }
    if (!(flags & PR_FLAG_CAN_ERASE)) {
        return 21;
    }
    if (flags & PR_FLAG_ERASE_CLEARS) {
        return m.device->ops->ClearMedium(m.device, m.name, 0) == 0 ? 0 : 23;
    }
    return m.device->ops->DeleteFile(m.device, m.name, PR_KEY_FILE, 0) == 0 ? 0 : 22;
}

int32_t KeyMedia::isProtected(const MediumChoice& medium, bool& result) const {
    result = false;
    OpenMedium m;
    if (int32_t r = open(medium, m); r != 0) {
        return r;
    }
    result = (m.flags & PR_FLAG_PROTECTED) != 0;
    return 0;
}

int32_t KeyMedia::attachIfProtected(const MediumChoice& medium, KeyHandle& key) const {
    OpenMedium m;
    if (int32_t r = open(medium, m); r != 0) {
        return r;
    }
    if (!(m.flags & PR_FLAG_PROTECTED)) {
        return 0; // the key was copied out of it: nothing stays attached
    }
    Password password;
    // open() skips authentication on a medium flagged as needing no password, but here it is done
    // regardless, with an empty string when none was given.
    if (!password.assign(medium.password) ||
        m.device->ops->Authenticate(m.device, m.name, password.get() ? password.get() : "", 0) !=
            0) {
        return 18;
    }
    uint32_t flags = 0;
    KeyMediaProtected handed{};
    if (m.device->ops->GetDeviceInfo(m.device, m.name, &flags, &handed) != 0 ||
        !handed.KeyDevice || !handed.RandomSource) {
        return 17;
    }
    // Both or neither: a failure of the second call would leave the provider with half of this
    // medium, so both are reset before m closes it.
    if (provider_->ops->SetKeyDevice(provider_, handed.KeyDevice) != 0 ||
        provider_->ops->SetRandomSource(provider_, handed.RandomSource) != 0) {
        provider_->ops->SetKeyDevice(provider_, nullptr);
        provider_->ops->SetRandomSource(provider_, nullptr);
        return 17;
    }
    std::memcpy(key.deviceName_, m.name, sizeof key.deviceName_);
    key.provider_ = provider_;
    key.device_ = m.take(); // stays open until the key is released
    return 0;
}

int32_t KeyMedia::readKeyWithCertificate(const MediumChoice& medium, const char* keyPassword,
                                         CertificateLookup* lookup, KeyHandle& key,
                                         OstObject** certificate) const {
    // Done first so that the old medium is off the provider before a new one is attached, and so
    // that the swaps below leave fresh empty. The previous key is therefore gone even when this
    // call fails.
    key.release();
    if (certificate) {
        *certificate = nullptr;
    }
    Password password;
    if (!keyPassword || !password.assign(keyPassword) || (lookup && !certificate)) {
        return 2;
    }
    // Owns the new key and medium until the end; an early return releases them through its
    // destructor and leaves key empty.
    KeyHandle fresh;
    {
        WipedBlob file(engine_);
        if (int32_t r = readKeyFile(medium, file); r != 0) {
            return r;
        }
        if (!PkiOps_OpenKeyContainer(engine_)(engine_, engine_->Formats, &file.blob,
                                              password.get(), &fresh.key_) ||
            !fresh.key_) {
            fresh.key_ = nullptr;
            return 24;
        }
    }
    std::vector<engine::ObjectRef> candidates;
    if (lookup) {
        uint8_t keyId[32] = {};
        if (!PkiOps_GetPrivateKeyIds(engine_)(engine_, fresh.key_, nullptr, nullptr, keyId,
                                              nullptr)) {
            return 33;
        }
        // Without a certificate the call stops here, before the provider is given the new key; an
        // empty list with result 0 becomes 51.
        if (int32_t r = lookup->findByKeyId(keyId, candidates); r != 0 || candidates.empty()) {
            return r != 0 ? r : 51;
        }
    }
    if (!PkiOps_SetProviderParameters(engine_)(engine_, provider_, nullptr, fresh.key_)) {
        return 34;
    }
    if (attachIfProtected(medium, fresh) != 0) {
        return 18;
    }
    engine::ObjectRef* found = nullptr;
    // Order decides: if the first candidate fails the key match, the second matches but is not of
    // kind 4, and the third passes both, the third is taken. Without a lookup the list is empty
    // and found stays null.
    for (engine::ObjectRef& candidate : candidates) {
        if (candidate.object &&
            PkiOps_CertificateMatchesPrivateKey(engine_)(engine_, provider_, candidate.object,
                                                         fresh.key_) &&
            engine_->Ops->IsCertificateOfKind(engine_, kEndUserKind, 0, candidate.object)) {
            found = &candidate;
            break;
        }
    }
    if (lookup && !found) {
        return 50;
    }
    // key was emptied at the start, so after the swaps fresh holds nothing and its destructor does
    // not detach the medium just attached.
    std::swap(key.key_, fresh.key_);
    std::swap(key.device_, fresh.device_);
    std::swap(key.provider_, fresh.provider_);
    std::swap(key.deviceName_, fresh.deviceName_);
    // The reference moves to the caller; the null left in candidates keeps it from being owned
    // twice.
    if (certificate && found) {
        *certificate = std::exchange(found->object, nullptr);
    }
    return 0;
}

} // namespace veldan::media

// The key operations on the media of the key-media library: open a medium by type and
// device index (authenticating when it asks for a password), read, check, write, re-protect
// and destroy the key file, and read the private key with its certificate. Every operation
// opens the medium itself and closes (slot 4) and releases (slot 0) it on every path; only
// a protected medium stays open, attached to the key it holds (KeyHandle).
//
// Results are the library's codes: 0, 2 (a password missing or refused), 6 (memory), 17
// (type, device or information), 18 (access), 19 (read), 20 (write), 21 (no erase), 22
// (delete), 23 (clear), 24 (key does not open), 33 (re-protect or key ids), 34 (seeding),
// 49, 50, 51 (certificate).
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/prusk/Prusk.h"
#include "protection/engine/PkiEngine.h"
#include "protection/include/CryptoProvider.h"
#include "protection/include/VdEngine.h"
#include "protection/media/Secrets.h"

#include <cstdint>
#include <vector>

namespace veldan::media {

// Which medium: type and device index, and its password (NULL: none given).
struct MediumChoice {
    int32_t type = 0;
    int32_t device = 0;
    const char* password = nullptr;
};

// Finds the certificates of a key identifier in the storage, the one to prefer first: 0 with
// at least one (new references), or 49 (storage not open) or 51 (none).
class CertificateLookup {
public:
    virtual ~CertificateLookup() = default;
    virtual int32_t findByKeyId(const uint8_t keyId[32],
                                std::vector<engine::ObjectRef>& certificates) = 0;
};

// A private key object and, for a key of a protected medium, that medium: open, attached to
// the provider as key device and random source until the key is released.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() { release(); }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;

    OstObject* key() const { return key_; }
    bool holdsMedium() const { return device_ != nullptr; }
    // Detaches the medium from the provider, closes and releases it, releases the key.
    void release();

private:
    friend class KeyMedia;
    OstObject* key_ = nullptr;
    KeyMediaDevice* device_ = nullptr;
    char deviceName_[PR_NAME_SIZE] = {};
    VdCryptoProvider* provider_ = nullptr;
};

class KeyMedia {
public:
    KeyMedia(const KeyMediaInterface& media, PkiEngine* engine, VdCryptoProvider* provider)
        : media_(media), engine_(engine), provider_(provider) {}

    // The key file as a Blob of the engine (wiped when the WipedBlob goes).
    int32_t readKeyFile(const MediumChoice& medium, WipedBlob& out) const;
    // Whether the medium holds a key file (its size can be asked).
    int32_t hasKeyFile(const MediumChoice& medium, bool& present) const;
    int32_t writeKeyFile(const MediumChoice& medium, const Blob& data) const;
    int32_t changeKeyPassword(const MediumChoice& medium, const char* oldPassword,
                              const char* newPassword) const;
    int32_t destroyKey(const MediumChoice& medium) const;
    // Whether the medium is protected (the key never leaves it).
    int32_t isProtected(const MediumChoice& medium, bool& result) const;
    // The key of the medium opened with its password; with lookup, also its certificate:
    // the first the lookup offers that belongs to the key and is an end user's. On failure
    // both outputs are empty.
    int32_t readKeyWithCertificate(const MediumChoice& medium, const char* keyPassword,
                                   CertificateLookup* lookup, KeyHandle& key,
                                   OstObject** certificate) const;

private:
    class OpenMedium;
    int32_t open(const MediumChoice& medium, OpenMedium& out) const;
    int32_t readFrom(OpenMedium& medium, WipedBlob& out) const;
    // A protected medium stays open and is attached to the key; others are closed.
    int32_t attachIfProtected(const MediumChoice& medium, KeyHandle& key) const;

    KeyMediaInterface media_;
    PkiEngine* engine_;
    VdCryptoProvider* provider_;
};

} // namespace veldan::media

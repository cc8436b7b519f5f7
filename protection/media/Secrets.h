// Passwords and key bytes inside the key operations: copies that are wiped when they go,
// on every path, and the one password rule of the library.
#pragma once

#include "outside/prusk/Prusk.h"
#include "protection/include/VdEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <openssl/crypto.h>

namespace veldan::media {

// Every key and medium password: at most 63 characters of Windows-1251.
inline constexpr size_t kPasswordMax = PR_PASSWORD_MAX;
inline constexpr size_t kPasswordSize = kPasswordMax + 1;

// True when text is a password the library takes: its NUL within bufferSize bytes and
// within kPasswordSize, and no byte that Windows-1251 has no character for. Longer text is
// refused, never cut.
bool passwordAcceptable(const char* text, size_t bufferSize = kPasswordSize);

// A password copy, wiped when it goes.
class Password {
public:
    Password() = default;
    ~Password() { OPENSSL_cleanse(text_, sizeof text_); }
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    // False (and nothing kept) when the text is refused; NULL gives no password.
    bool assign(const char* text, size_t bufferSize = kPasswordSize);
    // NULL when no password was given.
    const char* get() const { return given_ ? text_ : nullptr; }

private:
    char text_[kPasswordSize] = {};
    bool given_ = false;
};

// A Blob of the engine's allocator that is wiped and freed when it goes.
class WipedBlob {
public:
    explicit WipedBlob(PkiEngine* engine) : engine_(engine) {}
    ~WipedBlob() { reset(); }
    WipedBlob(const WipedBlob&) = delete;
    WipedBlob& operator=(const WipedBlob&) = delete;
    void reset() {
        if (blob.Data) {
            OPENSSL_cleanse(blob.Data, static_cast<size_t>(blob.Length));
            engine_->Ops->FreeBlob(engine_, &blob);
        }
        blob = Blob{};
    }
    // Hands the Blob over; the caller frees it.
    Blob release() {
        Blob out = blob;
        blob = Blob{};
        return out;
    }
    Blob blob{};

private:
    PkiEngine* engine_;
};

// Wipes a fixed buffer on every path out of a scope.
class WipeOnExit {
public:
    WipeOnExit(void* data, size_t size) : data_(data), size_(size) {}
    ~WipeOnExit() { OPENSSL_cleanse(data_, size_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* data_;
    size_t size_;
};

} // namespace veldan::media

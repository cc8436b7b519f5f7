/*
 * Checks a password byte by byte, and copies it into a Password only once it has passed.
 */
#include "protection/media/Secrets.h"

namespace veldan::media {

bool passwordAcceptable(const char* text, size_t bufferSize) {
    if (!text) {
        return false;
    }
    const size_t limit = bufferSize < kPasswordSize ? bufferSize : kPasswordSize;
    for (size_t i = 0; i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            return true;
        }
        if (c == 0x98) {
            return false; // the one byte of Windows-1251 without a character
        }
    }
    // No NUL within the limit: 63 characters and their NUL pass, 64 end up here.
    return false;
}

bool Password::assign(const char* text, size_t bufferSize) {
    OPENSSL_cleanse(text_, sizeof text_);
    given_ = false;
    if (!text) {
        return true;
    }
    if (!passwordAcceptable(text, bufferSize)) {
        return false;
    }
    // The check has found the NUL within kPasswordSize, so the copy fits.
    std::memcpy(text_, text, std::strlen(text) + 1);
    given_ = true;
    return true;
}

} // namespace veldan::media

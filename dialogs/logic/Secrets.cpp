#include "dialogs/logic/Secrets.h"

#include "platform/Cp1251.h"

#include <openssl/crypto.h>

#include <cstring>

namespace qvdlg {

void wipe(void* data, size_t size) {
    if (data && size) {
        OPENSSL_cleanse(data, size);
    }
}

void wipe(std::string& text) {
    // The whole capacity: a shorter text may sit over the remains of a longer one.
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

void wipe(QString& text) {
    // Text in read-only memory (a literal) was never typed: there is nothing to wipe.
    if (!text.isEmpty() && text.data_ptr().isMutable()) {
        // Writing through constData reaches the one buffer that all shared copies (the
        // edit's own text among them) point to; data() would detach and wipe a copy.
        auto* chars = const_cast<QChar*>(text.constData());
        wipe(chars, static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

QString fromCp1251Buffer(const char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return {};
    }
    std::u16string wide = platform::cp1251ToUtf16(std::string_view(buffer, strnlen(buffer, size)));
    QString text = QString::fromStdU16String(wide);
    wipe(wide.data(), wide.size() * sizeof(char16_t));
    return text;
}

void toCp1251Buffer(const QString& text, char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return;
    }
    std::u16string wide = text.toStdU16String();
    WipedString narrow(platform::utf16ToCp1251(wide));
    wipe(wide.data(), wide.size() * sizeof(char16_t));
    size_t n = std::min(narrow.get().size(), size - 1);
    std::memcpy(buffer, narrow.get().data(), n);
    buffer[n] = '\0';
}

} // namespace qvdlg

// Wiping what held a password once it is no longer needed, and copying texts out into the
// caller's fixed buffers. Every copy of a password this library makes goes through here.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

namespace qvdlg {

// Overwrites the bytes (the compiler may not drop it) and leaves the object empty.
void wipe(void* data, size_t size);
void wipe(std::string& text);
// Overwrites the characters in place, in every copy that shares them, then empties it.
void wipe(QString& text);

// Keeps a text wiped when it goes out of scope.
class WipedString {
public:
    WipedString() = default;
    explicit WipedString(std::string text) : text_(std::move(text)) {}
    ~WipedString() { wipe(text_); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    std::string& get() { return text_; }
    const std::string& get() const { return text_; }

private:
    std::string text_;
};

// Reads a NUL-terminated Windows-1251 text of at most size bytes (a text that fills the
// buffer without a NUL is taken up to its last byte).
QString fromCp1251Buffer(const char* buffer, size_t size);

// Writes text as Windows-1251 with its NUL into a buffer of size bytes. A text that does
// not fit is cut at size - 1 bytes; callers that must not cut check the length first.
void toCp1251Buffer(const QString& text, char* buffer, size_t size);

} // namespace qvdlg

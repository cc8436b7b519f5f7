// The rules every password field of the dialogs follows, and the quality test of new key
// passwords with the question that reports its findings.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace qvdlg {

// One limit for every key, medium, proxy and LDAP password: it fits the 64-byte buffers of
// the protection library with its NUL. Longer text is refused, never cut.
inline constexpr int kPasswordLimit = 63;

// Why a password cannot be taken as typed, or nullopt: longer than the limit, or holding a
// character that Windows-1251 (the form it crosses the libraries in) cannot hold.
std::optional<QString> passwordTextProblem(const QString& password);
// True when every character of the text has a place in Windows-1251.
bool fitsCp1251(const QString& text);

// Bits of the quality test.
enum PasswordQuality : uint32_t {
    QualityTooShort = 0x1,
    QualityTooLong = 0x2,
    QualityKeyboardRun = 0x4,
    QualityRepeats = 0x8,
    QualityForbiddenCharacters = 0x10,
};

// 0 when acceptable, else a set of the bits above. Lengths count Windows-1251 characters.
uint32_t CheckPasswordQuality(const QString& password, int minLength = 8, int maxLength = 42,
                              int runLength = 3);

// The question shown for a non-zero result (asked with Yes and No).
QString qualityQuestion(uint32_t bits);

} // namespace qvdlg

/*
 * Judges typed passwords in two ways. passwordTextProblem is a hard check that refuses text that
 * is too long or does not survive Windows-1251. CheckPasswordQuality only collects bits about weak
 * choices, and qualityQuestion turns these bits into one question that the operator may answer
 * either way.
 */
#include "dialogs/logic/Passwords.h"

#include "dialogs/logic/Secrets.h"
#include "platform/Cp1251.h"

#include <array>
#include <string>
#include <string_view>

namespace qvdlg {

bool fitsCp1251(const QString& text) {
    // The code page's table maps every character it has; the others come back as '?'.
    std::u16string wide = text.toStdU16String();
    // The round trip shows what was lost: a typed '?' comes back equal, while a character outside
    // the code page comes back as '?' and differs from the original.
    WipedString narrow(platform::utf16ToCp1251(wide));
    std::u16string back = platform::cp1251ToUtf16(narrow.get());
    // Compared before the wipes, which overwrite both buffers.
    bool same = back == wide;
    wipe(wide.data(), wide.size() * sizeof(char16_t));
    wipe(back.data(), back.size() * sizeof(char16_t));
    return same;
}

std::optional<QString> passwordTextProblem(const QString& password) {
    // 63 characters pass and 64 are refused. The length is tested first, so a password with both
    // problems gets the length message.
    if (password.size() > kPasswordLimit) {
        return QStringLiteral("Пароль довший за %1 символи: введіть коротший пароль")
            .arg(kPasswordLimit);
    }
    if (!fitsCp1251(password)) {
        return QStringLiteral("Пароль містить недопустимі символи: використовуйте літери, "
                              "цифри та знаки клавіатури");
    }
    return std::nullopt;
}

uint32_t CheckPasswordQuality(const QString& password, int minLength, int maxLength,
                              int runLength) {
    std::u16string wide = password.toStdU16String();
    WipedString typed(platform::utf16ToCp1251(wide));
    wipe(wide.data(), wide.size() * sizeof(char16_t));
    const std::string& text = typed.get();
    const int length = static_cast<int>(text.size());
    // A length failure is returned alone: with the defaults, 'aaaaa' gives QualityTooShort without
    // QualityRepeats.
    if (length < minLength) {
        return QualityTooShort;
    }
    if (length > maxLength) {
        return QualityTooLong;
    }
    WipedString upperCopy(text);
    std::string& upper = upperCopy.get();
    // Only ASCII letters are folded, so a Cyrillic letter stays as it is and fails the allowed set
    // below.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }

    uint32_t result = 0;
    constexpr std::string_view kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-+";
    for (char c : upper) {
        if (kAllowed.find(c) == std::string_view::npos) {
            result |= QualityForbiddenCharacters;
            break;
        }
    }
    // Repeats count as typed: 'a' and 'A' are different characters here.
    for (size_t i = 0; i < text.size() && !(result & QualityRepeats); ++i) {
        // Finds the same character anywhere later, not only next to it: 'abca' sets the bit at i =
        // 0, because 'a' occurs again at index 3.
        if (text.find(text[i], i + 1) != std::string::npos) {
            result |= QualityRepeats;
        }
    }
    constexpr std::array<std::string_view, 4> kRows = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM",
                                                       "1234567890-+"};
    // A run of 0 or less becomes 1, since an empty piece would be found in every text.
    const size_t run = runLength > 0 ? static_cast<size_t>(runLength) : 1;
    for (std::string_view row : kRows) {
        std::string reversed(row.rbegin(), row.rend());
        for (std::string_view line : {row, std::string_view(reversed)}) {
            // Slides a window along the row: with a run of 3, QWERTYUIOP gives 8 pieces (i = 0 to
            // 7), and 'ewq' matches in the reversed row. A row shorter than the run gives none.
            for (size_t i = 0; i + run <= line.size(); ++i) {
                if (upper.find(line.substr(i, run)) != std::string::npos) {
                    result |= QualityKeyboardRun;
                }
            }
        }
    }
    return result;
}

QString qualityQuestion(uint32_t bits) {
    // The numbers in these texts are fixed and agree with the default arguments of
    // CheckPasswordQuality.
    QString text = QStringLiteral("Введений пароль захисту ключових даних не задовільняє вимогам");
    if (bits & QualityTooShort) {
        text += QStringLiteral(".\nПароль занадто короткий (меньше 8 символів)");
    }
    if (bits & QualityTooLong) {
        text += QStringLiteral(".\nПароль занадто довгий (більше 42 символів)");
    }
    if (bits & QualityRepeats) {
        text += QStringLiteral(".\nПароль містить однакові символи");
    }
    if (bits & QualityKeyboardRun) {
        text += QStringLiteral(".\nПароль містить підряд більше ніж 2 символи з розкладинки клавіатури");
    }
    if (bits & QualityForbiddenCharacters) {
        text += QStringLiteral(".\nПароль містить недозволені символи (дозволені - 'a-z', 'A-Z', "
                               "'0-9', '+', '-')");
    }
    text += QStringLiteral(".\nВикористати його для захисту особистого ключа?");
    return text;
}

} // namespace qvdlg

// How every export reports: the optional (errCode, errText) pair, the message box in
// interactive mode, and the guard that keeps exceptions inside the library.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

namespace veldan {

// Prefixes (UTF-8) that more than one export uses.
inline constexpr const char* kNotStartedText = "Криптографічну бібліотеку не ініціалізовано";
inline constexpr const char* kInitFailedPrefix =
    "Виникла помилка при ініціалізації криптографічної бібліотеки";
// Steps that a later part of the library carries out; until then they fail with 0xFFFE.
inline constexpr const char* kNotBuiltPrefix = "Виникла помилка при виконанні операції";

// The caller's optional outputs. errText must hold VD_ERROR_TEXT_MIN bytes.
struct ErrorOut {
    int32_t* code = nullptr;
    char* text = nullptr;
    // -1: box or not by the library's silent flag; 0: box; other: no box (the start uses its
    // own argument, since the flag is stored only once the start succeeded).
    int32_t silent = -1;
    void clear() const;
};

// A failure inside the library, carrying its result code.
struct Failure : std::exception {
    explicit Failure(int32_t c) : code(c) {}
    int32_t code;
    const char* what() const noexcept override { return "veldan failure"; }
};

// Reports a failure: the box "<prefix>.\nОпис помилки: <description>" when the library is
// interactive, the one-line text into errText and the code into errCode when given.
// A cancelled dialog (code 12) reports nothing.
void reportFailure(int32_t code, const char* prefixUtf8, const ErrorOut& out);
// The error box with a text of its own (UTF-8), shown whatever the mode.
void showErrorBox(const char* textUtf8);
// A warning box (OK) and a question box (Yes/No, warning icon), whatever the mode; the
// question is true for Yes.
void showWarningBox(const char* textUtf8);
bool askYesNo(const char* textUtf8);
// For the exports without E: the failure in a box when interactive.
void reportInBox(int32_t code, const char* prefixUtf8);
// True (and code 1 reported) when the library is not started: for the exports with E.
bool reportNotStarted(const ErrorOut& out);
// True (and the not-started box shown, whatever the mode) when the library is not started:
// for the interactive exports.
bool boxNotStarted();

// Runs an export body; any exception becomes a reported failure and the result 0.
template <typename Body>
int32_t guard(const ErrorOut& out, const char* prefixUtf8, Body&& body) noexcept {
    try {
        return body();
    } catch (const Failure& f) {
        reportFailure(f.code, prefixUtf8, out);
    } catch (const std::bad_alloc&) {
        reportFailure(6, prefixUtf8, out);
    } catch (...) {
        reportFailure(0xFFFF, prefixUtf8, out);
    }
    return 0;
}

} // namespace veldan

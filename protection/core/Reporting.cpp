// Failure reporting of the exports. The box goes through the process's prompt service, so
// the client's widget boxes show it and the tests' scripted answerer sees it.
#include "protection/core/Reporting.h"

#include "platform/Cp1251.h"
#include "platform/qt/Prompts.h"
#include "protection/core/ErrorTable.h"
#include "protection/core/LibraryState.h"
#include "protection/include/Veldan.h"

#include <cstdio>
#include <cstring>

namespace veldan {
namespace {

constexpr const char* kCaption = "Повідомлення оператору";

void showBoxCp1251(const char* text) noexcept {
    try {
        prompts::service().messageBox(
            QString::fromUtf8(platform::cp1251ToUtf8(text)), QString::fromUtf8(kCaption),
            prompts::MbOk | prompts::MbIconError, nullptr);
    } catch (...) {
        // A box that cannot be shown must not turn a failure into a crash.
    }
}

// Writes at most size bytes including the NUL; cuts only whole bytes of Windows-1251.
void copyBounded(char* dest, size_t size, const std::string& text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

} // namespace

void ErrorOut::clear() const {
    if (code) {
        *code = 0;
    }
    if (text) {
        text[0] = '\0';
    }
}

void reportFailure(int32_t code, const char* prefixUtf8, const ErrorOut& out) {
    if (code == VdCancelledByOperator) {
        return;
    }
    try {
        std::string prefix = platform::utf8ToCp1251(prefixUtf8);
        const std::string& description = errorDescription(code);
        int32_t silent = out.silent >= 0 ? out.silent : state().silent;
        if (!silent) {
            char* buffer = state().messageBuffer;
            std::snprintf(buffer, sizeof state().messageBuffer, "%s.\n%s %s", prefix.c_str(),
                          platform::utf8ToCp1251("Опис помилки:").c_str(), description.c_str());
            showBoxCp1251(buffer);
        }
        if (out.text) {
            copyBounded(out.text, VD_ERROR_TEXT_MIN,
                        prefix + platform::utf8ToCp1251(". Опис помилки: ") + description);
        }
    } catch (...) {
        // Out of memory while composing: the code below still goes out.
    }
    if (out.code) {
        *out.code = code;
    }
}

void showErrorBox(const char* textUtf8) {
    try {
        showBoxCp1251(platform::utf8ToCp1251(textUtf8).c_str());
    } catch (...) {
    }
}

void showWarningBox(const char* textUtf8) {
    try {
        prompts::service().messageBox(QString::fromUtf8(textUtf8), QString::fromUtf8(kCaption),
                                      prompts::MbOk | prompts::MbIconWarning, nullptr);
    } catch (...) {
    }
}

bool askYesNo(const char* textUtf8) {
    try {
        return prompts::service().messageBox(QString::fromUtf8(textUtf8),
                                             QString::fromUtf8(kCaption),
                                             prompts::MbYesNo | prompts::MbIconWarning,
                                             nullptr) == prompts::IdYes;
    } catch (...) {
        return false; // a question that cannot be asked changes nothing
    }
}

void reportInBox(int32_t code, const char* prefixUtf8) {
    reportFailure(code, prefixUtf8, ErrorOut{});
}

bool reportNotStarted(const ErrorOut& out) {
    if (state().started) {
        return false;
    }
    reportFailure(VdNotInitialized, kNotStartedText, out);
    return true;
}

bool boxNotStarted() {
    if (state().started) {
        return false;
    }
    showErrorBox(kNotStartedText);
    return true;
}

} // namespace veldan

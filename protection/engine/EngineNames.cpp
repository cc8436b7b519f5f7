// Names through the factory: the ten components to one name and back, and name hashes.
// The engine's texts are Windows-1251; the factory works in wide text.
#include "protection/engine/PkiEngine.h"

#include <cstring>

namespace veldan::engine {

namespace {

// The longest text of each component, without the terminator; buffers for a component therefore
// have one more place.
constexpr int32_t kLimits[OST_NAME_COMPONENTS] = OST_NAME_COMPONENT_LIMITS;

} // namespace

// Cuts the text to fit and always terminates it: with size 4, "abcdef" becomes "abc". A null
// buffer or a size of 0 is left alone.
void putText(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) {
        return;
    }
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

const OstCertificateOps* certificateOps(OstObject* object) {
    return interfaceOps<OstCertificateOps>(object, OST_IID_CERTIFICATE);
}

// One byte for each wide character is enough because Windows-1251 is a single-byte encoding; the
// extra one is for the terminator. The text is usable only when the result is true.
bool wideToText(OstrelInterface* formats, const char16_t* wide, std::string& text) {
    if (!formats || !wide) {
        return false;
    }
    size_t length = std::char_traits<char16_t>::length(wide);
    text.assign(length + 1, '\0');
    if (formats->ops->WideToText(formats, wide, text.data(), static_cast<int32_t>(length + 1)) != 0) {
        return false;
    }
    // The string was made large enough for the terminator, so it is cut back to the text before
    // it.
    text.resize(std::strlen(text.c_str()));
    return true;
}

// The counterpart of wideToText, with the same sizing: each Windows-1251 byte becomes one wide
// character.
bool textToWide(OstrelInterface* formats, const char* text, std::u16string& wide) {
    if (!formats || !text) {
        return false;
    }
    size_t length = std::strlen(text);
    wide.assign(length + 1, u'\0');
    if (formats->ops->TextToWide(formats, text, wide.data(), static_cast<int32_t>(length + 1)) != 0) {
        return false;
    }
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return true;
}

// Reports nothing to the caller: nameOut is written only when every step succeeds and otherwise
// keeps its old content.
void BuildName(PkiEngine*, OstrelInterface* formats, const char* c1, const char* c2,
               const char* c3, const char* c4, const char* c5, const char* c6, const char* c7,
               const char* c8, const char* c9, const char* c10, char* nameOut) {
    guarded<int32_t>(0, [&] {
        const char* texts[OST_NAME_COMPONENTS] = {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10};
        std::u16string wide[OST_NAME_COMPONENTS];
        const char16_t* parts[OST_NAME_COMPONENTS] = {};
        for (int i = 0; i < OST_NAME_COMPONENTS; ++i) {
            // An omitted component stays a null pointer in parts, which keeps it distinct from an
            // empty text.
            if (!texts[i]) {
                continue;
            }
            // strnlen stops at the limit, so an overlong component is shortened rather than
            // refused and no more than the limit is read.
            std::string cut(texts[i], strnlen(texts[i], static_cast<size_t>(kLimits[i])));
            if (!textToWide(formats, cut.c_str(), wide[i])) {
                return 0;
            }
            // The pointer refers to the string in wide, which must stay unchanged until the
            // factory has built the name.
            parts[i] = wide[i].c_str();
        }
        std::u16string name(VD_ENGINE_NAME_SIZE, u'\0');
        if (formats->ops->BuildName(formats, parts, name.data(), VD_ENGINE_NAME_SIZE) != 0) {
            return 0;
        }
        std::string text;
        if (wideToText(formats, name.c_str(), text)) {
            putText(text, nameOut, VD_ENGINE_NAME_SIZE);
        }
        return 1;
    });
}

// The caller's buffer for component i must hold kLimits[i] + 1 bytes, as no size is passed in.
// Components with a null output are not requested from the factory.
void SplitName(PkiEngine*, OstrelInterface* formats, const char* name, char* o1, char* o2,
               char* o3, char* o4, char* o5, char* o6, char* o7, char* o8, char* o9, char* o10) {
    guarded<int32_t>(0, [&] {
        char* outs[OST_NAME_COMPONENTS] = {o1, o2, o3, o4, o5, o6, o7, o8, o9, o10};
        std::u16string wideName;
        if (!textToWide(formats, name, wideName)) {
            return 0;
        }
        std::u16string wide[OST_NAME_COMPONENTS];
        char16_t* parts[OST_NAME_COMPONENTS] = {};
        for (int i = 0; i < OST_NAME_COMPONENTS; ++i) {
            if (outs[i]) {
                wide[i].assign(static_cast<size_t>(kLimits[i]) + 1, u'\0');
                parts[i] = wide[i].data();
            }
        }
        if (formats->ops->SplitName(formats, wideName.c_str(), parts) != 0) {
            return 0;
        }
        for (int i = 0; i < OST_NAME_COMPONENTS; ++i) {
            std::string text;
            // Components are converted one by one, so one that fails leaves its own output
            // untouched and the rest are still written.
            if (outs[i] && wideToText(formats, parts[i], text)) {
                putText(text, outs[i], static_cast<size_t>(kLimits[i]) + 1);
            }
        }
        return 1;
    });
}

// Hashes the wide form of the name, not its Windows-1251 bytes. The outcome is not reported, and
// hashOut is left as it was when the name is null or cannot be converted.
void HashName(PkiEngine*, OstrelInterface* formats, const char* name, uint8_t hashOut[32]) {
    guarded<int32_t>(0, [&] {
        std::u16string wide;
        if (!hashOut || !textToWide(formats, name, wide)) {
            return 0;
        }
        return formats->ops->NameHash(formats, wide.c_str(), hashOut) == 0 ? 1 : 0;
    });
}

} // namespace veldan::engine

// Revocation in the system's numbering: the (type, kind) of an X.509 reason code and back,
// and their Ukrainian texts (written here in UTF-8, handed out in Windows-1251).
#include "protection/engine/EngineRevocation.h"

#include "platform/Cp1251.h"

#include <string_view>

namespace veldan::engine {

namespace {

// The text is converted before it is copied, so VD_ENGINE_TEXT_SIZE limits the Windows-1251 bytes,
// not the longer UTF-8 form. Each out buffer must have that size.
void putUtf8(std::string_view utf8, char* out) {
    putText(platform::utf8ToCp1251(utf8), out, VD_ENGINE_TEXT_SIZE);
}

constexpr std::string_view kAbsent = "Відсутня";
constexpr std::string_view kUndefinedReason = "Не визначена";

} // namespace

void RevocationTexts(PkiEngine*, int32_t type, int32_t kind, char* status, char* reason) {
    // Both buffers are emptied first, so type 1, which returns without writing, leaves two empty
    // texts.
    putText("", status, VD_ENGINE_TEXT_SIZE);
    putText("", reason, VD_ENGINE_TEXT_SIZE);
    guarded<int32_t>(0, [&]() -> int32_t {
        switch (type) {
        case 1:
            return 1;
        case 2: {
            putUtf8("Скасування", status);
            // Kind 1, which ReasonToStatus gives for a code without a kind of its own, keeps this
            // text, as does an unknown kind.
            std::string_view text = kUndefinedReason;
            switch (kind) {
            case 2: text = "Компрометація ос. ключа ЦСК"; break;
            case 3: text = "Компрометація ос. ключа"; break;
            case 4: text = "Зміна даних про власника"; break;
            case 5: text = "Завершений строк чинності"; break;
            default: break;
            }
            putUtf8(text, reason);
            return 1;
        }
        case 3:
            putUtf8("Блокування", status);
            break;
        case 4:
            putUtf8("Поновлення", status);
            break;
        default:
            putUtf8("Не визначений", status);
            break;
        }
        // Reached by the types other than 1 and 2: a reason is given only for type 2, whatever
        // kind holds.
        putUtf8(kAbsent, reason);
        return 1;
    });
}

// Codes 6 and 8 get the status texts of types 3 and 4, since they map to a type and not to a kind.
void RevocationReasonText(PkiEngine*, int32_t reasonCode, char* text) {
    guarded<int32_t>(0, [&]() -> int32_t {
        std::string_view utf8 = kUndefinedReason;
        switch (reasonCode) {
        case 1: utf8 = "Компрометація ос. ключа"; break;
        case 2: utf8 = "Компрометація ос. ключа ЦСК"; break;
        case 3: utf8 = "Зміна даних про власника"; break;
        case 6: utf8 = "Блокування"; break;
        case 8: utf8 = "Поновлення"; break;
        default: break;
        }
        putUtf8(utf8, text);
        return 1;
    });
}

int32_t ReasonToStatus(PkiEngine*, int32_t reasonCode, int32_t* type, int32_t* kind) {
    // An unlisted code stays (2, 1), while code 1 becomes (2, 3) and code 6 becomes (3, 1). Either
    // out pointer may be null.
    int32_t t = 2;
    int32_t k = 1;
    switch (reasonCode) {
    case 1: k = 3; break;
    case 2: k = 2; break;
    case 3: k = 4; break;
    case 6: t = 3; break;
    case 8: t = 4; break;
    default: break;
    }
    if (type) {
        *type = t;
    }
    if (kind) {
        *kind = k;
    }
    return 1;
}

int32_t StatusToReason(int32_t type, int32_t kind) {
    switch (type) {
    case 2:
        // Undoes ReasonToStatus: (2, 3) gives 1, which maps back to (2, 3). The remaining kinds
        // give 0, which comes back as (2, 1).
        return kind == 2 ? 2 : kind == 3 ? 1 : kind == 4 ? 3 : 0;
    case 3:
        return 6;
    case 4:
        return 8;
    default:
        return -1;
    }
}

} // namespace veldan::engine

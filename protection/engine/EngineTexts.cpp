// The Ukrainian texts of key usages, extended key usages, policies and owner types, and the
// lists of extended key usages offered for certificate kinds (built in and from the
// registry). Texts are written here in UTF-8 and handed out in Windows-1251.
#include "protection/engine/PkiEngine.h"

#include "platform/Cp1251.h"
#include "platform/RegistryStore.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace veldan::engine {

namespace {

// Turns flags, OIDs and owner types into display texts, and builds lists of extended key usage
// OIDs. An extended key usage is looked up in a built-in table, then in the registry for kinds 1
// and 4, and is shown as its bare OID when neither knows it. In the registry a value's name is the
// OID and its string is the text, so one key serves both the list and the lookup. Built-in and
// registry texts pass through one helper that converts and bounds them, while OIDs are copied as
// they are.
constexpr std::string_view kVendorArc = OST_VENDOR_ARC;

// The caller's buffer must hold VD_ENGINE_TEXT_SIZE bytes, since that limit is passed on whatever
// the real size is.
void putUtf8(std::string_view utf8, char* out) {
    putText(platform::utf8ToCp1251(utf8), out, VD_ENGINE_TEXT_SIZE);
}

std::string vendorOid(std::string_view rest) {
    return std::string(kVendorArc) + std::string(rest);
}

// Registry key of the extended key usages of a kind; empty for other kinds.
std::string registryKey(int32_t kind) {
    if (kind == 1) {
        return "SOFTWARE\\Telvorn\\Sarvent\\Common\\OIDs\\ExtKeyUsages\\CA\\";
    }
    if (kind == 4) {
        return "SOFTWARE\\Telvorn\\Sarvent\\Common\\OIDs\\ExtKeyUsages\\Fusr\\";
    }
    return {};
}

// The key from the local machine, else from the current user; nullopt when neither has it.
std::optional<platform::registry::Key> openKey(int32_t kind) {
    std::string path = registryKey(kind);
    if (path.empty()) {
        return std::nullopt;
    }
    // The first root that has the key wins as a whole; usages stored for the current user are not
    // merged with those of the local machine.
    for (auto root : {platform::registry::Root::LocalMachine, platform::registry::Root::CurrentUser}) {
        auto hive = platform::registry::loadHive(root);
        if (hive) {
            if (const platform::registry::Key* key = hive->find(path)) {
                // Copied into the result, because the hive that was searched ends with this pass
                // of the loop.
                return *key;
            }
        }
    }
    return std::nullopt;
}

// Appends the texts, each NUL-terminated, then the empty text; entries that would not fit
// the list are left out.
void writeList(const std::vector<std::string>& entries, char* list) {
    size_t used = 0;
    for (const std::string& entry : entries) {
        // The 2 counts the entry's own NUL and the empty text that closes the list. A 17-character
        // OID in an unused list thus needs 19 bytes and leaves used at 18. The loop stops at the
        // first entry that does not fit, so a shorter one after it is left out too.
        if (used + entry.size() + 2 > VD_ENGINE_LIST_SIZE) {
            break;
        }
        std::memcpy(list + used, entry.c_str(), entry.size() + 1);
        used += entry.size() + 1;
    }
    list[used] = 0;
}

} // namespace

// Joins the texts of bits 0 to 6 in bit order. Higher bits are ignored, and no set bit gives an
// empty text. With flags 5, bits 0 and 2 are set, so the result is texts[0], a comma and a space,
// then texts[2].
void KeyUsageText(PkiEngine*, int32_t flags, char* out) {
    // The index is the bit number, so the order of these texts is part of the flag layout.
    static const char* const texts[] = {"ЕЦП", "Неспростовність", "Шифрування ключів",
                                        "Шифрування даних", "Протоколи розподілу ключів",
                                        "Підпис сертифікатів", "Підпис СВС"};
    guarded<int32_t>(0, [&] {
        std::string text;
        for (int bit = 0; bit < 7; ++bit) {
            if (flags & (1 << bit)) {
                if (!text.empty()) {
                    text += ", ";
                }
                text += texts[bit];
            }
        }
        putUtf8(text, out);
        return 1;
    });
}

void ExtKeyUsageText(PkiEngine* e, const char* oid, char* out) {
    if (!oid || !out) {
        return;
    }
    guarded<int32_t>(0, [&] {
        // Built on each call, as the vendor entries are joined at run time. An entry matches only
        // on the whole OID, not on a prefix.
        const std::pair<std::string, const char*> table[] = {
            {"1.3.6.1.5.5.7.3.8", "Формування позначок часу"},
            {"1.3.6.1.5.5.7.3.9", "Підпис OCSP-відповідей"},
            {"1.3.6.1.5.5.7.3.10", "Підпис DVCS-відповідей"},
            {vendorOid(".1.1.8.1"), "Обробка управляючих повідомлень"},
            {vendorOid(".1.1.8.2"), "Адміністратор реєстрації"},
            {"1.2.804.2.1.1.1.3.9", "Цифрова печатка"},
        };
        for (const auto& [known, text] : table) {
            if (known == oid) {
                putUtf8(text, out);
                return 1;
            }
        }
        // Kind 1 is asked before kind 4, so its text wins when both keys name the OID. A lookup
        // that succeeds has already written out.
        if (RegistryExtKeyUsageText(e, 1, 0, oid, out) || RegistryExtKeyUsageText(e, 4, 0, oid, out)) {
            return 1;
        }
        putText(oid, out, VD_ENGINE_TEXT_SIZE);
        return 1;
    });
}

// One policy OID has a text of its own; another one is copied out unchanged. A null argument
// leaves out untouched.
void PolicyText(PkiEngine*, const char* oid, char* out) {
    if (!oid || !out) {
        return;
    }
    guarded<int32_t>(0, [&] {
        if (std::strcmp(oid, "1.2.804.2.1.1.1.2.2") == 0) {
            putUtf8("Правила посиленої сертифікації", out);
        } else {
            putText(oid, out, VD_ENGINE_TEXT_SIZE);
        }
        return 1;
    });
}

// Chooses a row by type and, for types 2 and 3, by subtype; both outputs are optional. Type 2 with
// subtype 3 selects the OCSP row with picture 4, while type 2 with subtype 5 stays at the unknown
// row with picture 0.
void SubjectTypeText(PkiEngine*, int32_t type, int32_t subtype, char* text, int32_t* picture,
                     int32_t lowerCase) {
    struct Row {
        const char* upper;
        const char* lower;
        int32_t picture;
    };
    static const Row ca = {"ЦСК", "ЦСК", 1};
    // Indexed by subtype 0 to 4, so adding a row also means raising the bound in the test below.
    static const Row servers[] = {{"Сервер ЦСК", "сервер ЦСК", 0},
                                  {"Сервер обробки запитів", "сервер обробки запитів", 2},
                                  {"TSP-сервер", "TSP-сервер", 3},
                                  {"OCSP-сервер", "OCSP-сервер", 4},
                                  {"DVCS-сервер", "DVCS-сервер", 4}};
    static const Row admin = {"Адміністратор реєстрації", "адміністратор реєстрації", 5};
    static const Row remoteAdmin = {"Віддалений адміністратор реєстрації",
                                    "віддалений адміністратор реєстрації", 5};
    static const Row user = {"Користувач ЦСК", "користувач ЦСК", 6};
    static const Row unknown = {"Не визначений", "не визначений", 0};
    const Row* row = &unknown;
    if (type == 1) {
        row = &ca;
    } else if (type == 2 && subtype >= 0 && subtype <= 4) {
        row = &servers[subtype];
    } else if (type == 3 && (subtype == 0 || subtype == 1)) {
        row = &admin;
    } else if (type == 3 && subtype == 2) {
        row = &remoteAdmin;
    } else if (type == 4) {
        row = &user;
    }
    guarded<int32_t>(0, [&] {
        if (text) {
            putUtf8(lowerCase ? row->lower : row->upper, text);
        }
        return 1;
    });
    if (picture) {
        *picture = row->picture;
    }
}

// Gives four built-in OIDs for kind 1 and one for kind 4. Another kind returns 0 and leaves the
// list unwritten, which differs from an empty list holding one NUL.
int32_t DefaultExtKeyUsages(PkiEngine*, int32_t kind, int32_t, char* list) {
    if (!list) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (kind == 1) {
            writeList({"1.3.6.1.5.5.7.3.8", "1.3.6.1.5.5.7.3.9", "1.3.6.1.5.5.7.3.10",
                       vendorOid(".1.1.8.1")},
                      list);
            return 1;
        }
        if (kind == 4) {
            writeList({"1.2.804.2.1.1.1.3.9"}, list);
            return 1;
        }
        return 0;
    });
}

// Lists the value names under the kind's key. A key without usable values still gives 1 with an
// empty list, while a missing key gives 0.
int32_t RegistryExtKeyUsages(PkiEngine*, int32_t kind, int32_t, char* list) {
    if (!list) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto key = openKey(kind);
        if (!key) {
            return 0;
        }
        std::vector<std::string> names;
        for (const auto& [name, value] : key->values()) {
            // An empty name would read as the end of the list, so it is skipped. The limit of 255
            // counts the bytes of the name before conversion.
            if (value.type == platform::registry::ValueType::String && !name.empty() &&
                name.size() <= 255) {
                names.push_back(platform::utf8ToCp1251(name));
            }
        }
        writeList(names, list);
        return 1;
    });
}

// When the key or a string value for the OID is absent, text stays untouched, so ExtKeyUsageText
// can try the next kind with the same buffer.
int32_t RegistryExtKeyUsageText(PkiEngine*, int32_t kind, int32_t, const char* oid, char* text) {
    if (!oid || !text) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto key = openKey(kind);
        if (!key) {
            return 0;
        }
        const platform::registry::Value* value = key->find(oid);
        if (!value || value->type != platform::registry::ValueType::String) {
            return 0;
        }
        putUtf8(value->text, text);
        return 1;
    });
}

} // namespace veldan::engine

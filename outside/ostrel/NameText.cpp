// Names as text: see NameText.h for the form. The ten components are fixed attributes in a
// fixed order; the first one carries serialNumber (2.5.4.5).
#include "outside/ostrel/NameText.h"

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/ObjectBase.h"

#include "platform/Cp1251.h"

#include <openssl/objects.h>

#include <algorithm>
#include <vector>

namespace ostrel {

namespace {

// Turns an X.509 Name into one line of text and back, and maps that text to and from ten fixed
// components. nameToText escapes what parseEntries would take for a separator and textToName
// rebuilds the Name from the entries, so the two directions have to change together. splitName and
// nameHash start from textToName, while buildName fills a Name itself and ends in nameToText.
// walkDirectoryAttributes and attributeText stand apart and read certificate attributes. No state
// is kept between calls.
constexpr int kComponentNids[OST_NAME_COMPONENTS] = {
    NID_serialNumber,     NID_countryName,  NID_stateOrProvinceName, NID_localityName,
    NID_organizationName, NID_organizationalUnitName, NID_commonName, NID_surname,
    NID_givenName,        NID_title};
// Indexed like kComponentNids. A limit leaves out the NUL, which is why splitName passes the limit
// plus one as capacity.
constexpr int32_t kComponentLimits[OST_NAME_COMPONENTS] = OST_NAME_COMPONENT_LIMITS;

bool needsEscape(char16_t c) {
    switch (c) {
    case u',': case u'+': case u'=': case u'\\': case u'"': case u';': case u'<': case u'>':
        return true;
    default:
        return false;
    }
}

void appendEscaped(std::u16string& out, std::u16string_view value) {
    for (size_t i = 0; i < value.size(); ++i) {
        char16_t c = value[i];
        bool edge = (i == 0 && (c == u'#' || c == u' ')) || (i + 1 == value.size() && c == u' ');
        if (edge || needsEscape(c)) {
            out.push_back(u'\\');
        }
        out.push_back(c);
    }
}

// Gives the short name OpenSSL knows, else the dotted OID. If neither can be had the key is empty,
// and textToName refuses the resulting "=value".
std::u16string keyOf(const ASN1_OBJECT* object) {
    int nid = OBJ_obj2nid(object);
    std::string key;
    if (nid != NID_undef && OBJ_nid2sn(nid)) {
        key = OBJ_nid2sn(nid);
    } else {
        char buffer[OST_OID_TEXT_SIZE];
        if (OBJ_obj2txt(buffer, sizeof buffer, object, 1) <= 0) {
            return {};
        }
        key = buffer;
    }
    return std::u16string(key.begin(), key.end());
}

// The characters of a PrintableString.
bool isPrintableChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
}

struct Entry {
    std::u16string key;
    std::u16string value;
    bool joined = false; // same RDN as the entry before
};

// Splits the text into entries; false on a malformed text.
bool parseEntries(std::u16string_view text, std::vector<Entry>& entries) {
    size_t i = 0;
    // Carries the separator just read over to the next entry: "CN=A + SN=B, C=UA" gives CN, then
    // SN with joined set, then C without.
    bool joinNext = false;
    while (i < text.size()) {
        Entry entry;
        entry.joined = joinNext;
        size_t eq = text.find(u'=', i);
        if (eq == std::u16string_view::npos || eq == i) {
            return false;
        }
        entry.key = std::u16string(text.substr(i, eq - i));
        i = eq + 1;
        bool ended = false;
        while (i < text.size() && !ended) {
            char16_t c = text[i];
            // The backslash is tested before the separators and takes the next character as it
            // stands, so the comma in "A\, B" belongs to the value. A comma without a blank after
            // it is ordinary text too.
            if (c == u'\\') {
                if (i + 1 >= text.size()) {
                    return false;
                }
                entry.value.push_back(text[i + 1]);
                i += 2;
            } else if (text.substr(i, 2) == u", ") {
                joinNext = false;
                i += 2;
                ended = true;
            } else if (text.substr(i, 3) == u" + ") {
                joinNext = true;
                i += 3;
                ended = true;
            } else {
                entry.value.push_back(c);
                ++i;
            }
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace

std::u16string stringValue(const ASN1_STRING* value) {
    if (!value) {
        return {};
    }
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, value);
    // A value OpenSSL cannot convert gives the same empty text as a null or empty one, so callers
    // cannot tell them apart.
    if (length < 0) {
        return {};
    }
    std::u16string text =
        platform::utf8ToUtf16(std::string_view(reinterpret_cast<char*>(utf8), length));
    OPENSSL_free(utf8);
    return text;
}

int32_t walkDirectoryAttributes(
    const ASN1_OCTET_STRING* value,
    const std::function<std::optional<int32_t>(X509_ATTRIBUTE*)>& visit) {
    const unsigned char* p = ASN1_STRING_get0_data(value);
    const unsigned char* end = p + ASN1_STRING_length(value);
    long length = 0;
    int tag = 0;
    int cls = 0;
    // ASN1_get_object moves p past the header. In its result 0x80 flags an error and 0x01 an
    // indefinite length; both are refused, as are bytes after the SEQUENCE.
    int flags = ASN1_get_object(&p, &length, &tag, &cls, end - p);
    if ((flags & 0x81) || tag != V_ASN1_SEQUENCE || p + length != end) {
        return OST_E_DECODE;
    }
    while (p < end) {
        // The d2i call moves p past the attribute it read, which drives the loop. The attribute is
        // freed at the end of each round, so visit must not keep the pointer.
        std::unique_ptr<X509_ATTRIBUTE, decltype(&X509_ATTRIBUTE_free)> attribute(
            d2i_X509_ATTRIBUTE(nullptr, &p, end - p), X509_ATTRIBUTE_free);
        if (!attribute) {
            return OST_E_DECODE;
        }
        if (std::optional<int32_t> code = visit(attribute.get())) {
            return *code;
        }
    }
    return OST_ABSENT;
}

std::optional<std::u16string> attributeText(X509_ATTRIBUTE* attribute) {
    const ASN1_TYPE* type = X509_ATTRIBUTE_get0_type(attribute, 0);
    // For OBJECT, BOOLEAN and NULL the union holds no ASN1_STRING to read; SEQUENCE and SET hold
    // raw DER, not characters.
    if (!type || type->type == V_ASN1_OBJECT || type->type == V_ASN1_BOOLEAN ||
        type->type == V_ASN1_NULL || type->type == V_ASN1_SEQUENCE || type->type == V_ASN1_SET) {
        return std::nullopt;
    }
    return stringValue(type->value.asn1_string);
}

std::u16string nameToText(const X509_NAME* name) {
    std::u16string text;
    int count = X509_NAME_entry_count(name);
    int previousSet = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        // Entries of one RDN share a set number: sets 0, 0, 1 are joined by " + " and then by ",
        // ".
        int set = X509_NAME_ENTRY_set(entry);
        if (i > 0) {
            text += set == previousSet ? u" + " : u", ";
        }
        previousSet = set;
        text += keyOf(X509_NAME_ENTRY_get_object(entry));
        text.push_back(u'=');
        appendEscaped(text, stringValue(X509_NAME_ENTRY_get_data(entry)));
    }
    return text;
}

NamePtr textToName(std::u16string_view text) {
    std::vector<Entry> entries;
    if (!parseEntries(text, entries)) {
        return nullptr;
    }
    NamePtr name(X509_NAME_new());
    if (!name) {
        throw std::bad_alloc();
    }
    for (const Entry& entry : entries) {
        std::string key = platform::utf16ToUtf8(entry.key);
        // The 0 lets OpenSSL accept names as well as dotted OIDs, the two forms keyOf writes. One
        // unknown key fails the whole text.
        ASN1_OBJECT* object = OBJ_txt2obj(key.c_str(), 0);
        if (!object) {
            return nullptr;
        }
        // The string type is set directly, not through OpenSSL's attribute table, so that a
        // value longer than the X.500 upper bound (read from some certificate) still turns
        // back into a name.
        std::string value = platform::utf16ToUtf8(entry.value);
        int nid = OBJ_obj2nid(object);
        // A country or serial number with characters outside PrintableString falls back to
        // UTF8String instead of failing. The type is part of the DER, so changing this choice
        // changes what nameHash returns.
        bool printable = (nid == NID_countryName || nid == NID_serialNumber) &&
                         std::all_of(value.begin(), value.end(), isPrintableChar);
        // The first -1 appends at the end; the last argument is -1 to join the RDN of the entry
        // before and 0 to open a new one.
        int ok = X509_NAME_add_entry_by_OBJ(
            name.get(), object, printable ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING,
            reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()),
            -1, entry.joined ? -1 : 0);
        ASN1_OBJECT_free(object);
        if (!ok) {
            return nullptr;
        }
    }
    return name;
}

// Each wanted component needs room for its limit plus the NUL; a null pointer skips it. Attributes
// outside the ten are dropped, a repeated one gives its first value, and a missing one gives empty
// text.
int32_t splitName(const char16_t* name, char16_t* const components[OST_NAME_COMPONENTS]) {
    NamePtr parsed = textToName(name);
    if (!parsed) {
        return OST_E_DECODE;
    }
    for (int c = 0; c < OST_NAME_COMPONENTS; ++c) {
        if (!components[c]) {
            continue;
        }
        std::u16string value;
        int index = X509_NAME_get_index_by_NID(parsed.get(), kComponentNids[c], -1);
        if (index >= 0) {
            value = stringValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(parsed.get(), index)));
        }
        putText(value, components[c], kComponentLimits[c] + 1);
    }
    return OST_OK;
}

int32_t buildName(const char16_t* const components[OST_NAME_COMPONENTS], char16_t* name,
                  int32_t capacity) {
    NamePtr built(X509_NAME_new());
    if (!built) {
        return OST_E_MEMORY;
    }
    for (int c = 0; c < OST_NAME_COMPONENTS; ++c) {
        if (!components[c] || !components[c][0]) {
            continue;
        }
        std::u16string_view value(components[c]);
        // Too long a component is cut, not refused. The call by NID then lets OpenSSL's attribute
        // table pick the string type and check the value, unlike textToName, which sets the type
        // itself.
        value = value.substr(0, static_cast<size_t>(kComponentLimits[c]));
        std::string utf8 = platform::utf16ToUtf8(value);
        if (!X509_NAME_add_entry_by_NID(built.get(), kComponentNids[c], MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(utf8.data()),
                                        static_cast<int>(utf8.size()), -1, 0)) {
            return OST_E_ARGUMENT; // e.g. a country that is no printable string
        }
    }
    return putText(nameToText(built.get()), name, capacity);
}

// Hashes the DER of the Name rebuilt from the text, so the order of the entries and their grouping
// into RDNs both count.
int32_t nameHash(const char16_t* name, uint8_t hash[OST_HASH_SIZE]) {
    NamePtr parsed = textToName(name);
    if (!parsed) {
        return OST_E_DECODE;
    }
    der::Bytes der = der::encoded(parsed.get(), i2d_X509_NAME);
    return der.empty() ? OST_E_FAILED : hashBytes(der.data(), der.size(), hash);
}

} // namespace ostrel

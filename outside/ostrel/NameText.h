// Distinguished names as one wide text and back, and the ten name components.
//
// The text lists the attributes in the order of the DER Name, "KEY=value" joined by ", ",
// the values of one multi-valued RDN joined by " + ". KEY is the attribute's short name
// (C, ST, L, O, OU, CN, SN, GN, title, serialNumber, ...) or its dotted OID. In a value the
// characters , + = \ " ; < > and a leading '#' or blank or trailing blank are escaped
// with a backslash, so the text turns back into the same Name.
#pragma once

#include "outside/ostrel/Ostrel.h"

#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

struct NameFree {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
using NamePtr = std::unique_ptr<X509_NAME, NameFree>;

std::u16string nameToText(const X509_NAME* name);
// nullptr when the text is no name of this form.
NamePtr textToName(std::u16string_view text);

// The text of a DER string value (any string type) as UTF-16.
std::u16string stringValue(const ASN1_STRING* value);

// Walks a subjectDirectoryAttributes value, SEQUENCE SIZE (1..MAX) OF Attribute, handing
// visit each attribute in order. visit gives nullopt to go on or a code that ends the walk
// and is returned; a walk that runs to the end returns OST_ABSENT. OST_E_DECODE when the
// value or an attribute in it does not decode.
int32_t walkDirectoryAttributes(
    const ASN1_OCTET_STRING* value,
    const std::function<std::optional<int32_t>(X509_ATTRIBUTE*)>& visit);

// The text of an attribute's first value; nullopt when there is none or it is no string
// (an OID, BOOLEAN, NULL, SEQUENCE or SET).
std::optional<std::u16string> attributeText(X509_ATTRIBUTE* attribute);

int32_t splitName(const char16_t* name, char16_t* const components[OST_NAME_COMPONENTS]);
int32_t buildName(const char16_t* const components[OST_NAME_COMPONENTS], char16_t* name,
                  int32_t capacity);
int32_t nameHash(const char16_t* name, uint8_t hash[OST_HASH_SIZE]);

} // namespace ostrel

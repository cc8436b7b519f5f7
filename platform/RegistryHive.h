// One registry hive held in memory, and its text form (the registry-export format):
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Vendor\Key]
//   "Text"="a \"quoted\" value"
//   "Flag"=dword:00000001
//   "Blob"=hex:01,02,ff
//
// Key paths and value names are compared without regard to case (ASCII and Cyrillic
// letters), the spelling of the first write is kept for display. Leading, trailing and
// doubled backslashes in a path are ignored. Values keep the order in which they were first
// written. Texts are UTF-8 in memory and in the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::registry {

using Bytes = std::vector<uint8_t>;

enum class ValueType { String, Dword, Binary };

struct Value {
    ValueType type = ValueType::String;
    std::string text;    // String
    uint32_t number = 0; // Dword
    Bytes bytes;         // Binary

    static Value string(std::string text);
    static Value dword(uint32_t number);
    static Value binary(Bytes bytes);
    bool operator==(const Value& other) const;
};

struct Key {
    std::string path; // as first written, normalised
    std::vector<std::pair<std::string, Value>> values;

    const Value* find(std::string_view name) const;
    void set(const std::string& name, Value value);
    bool remove(std::string_view name);
};

// Normalised path (no leading, trailing or doubled backslashes) and its case-folded form.
std::string normalisePath(std::string_view path);
std::string foldCase(std::string_view text);

class Hive {
public:
    // rootName is the hive's name in the file, e.g. "HKEY_CURRENT_USER".
    explicit Hive(std::string rootName) : root_(std::move(rootName)) {}

    const std::string& rootName() const { return root_; }
    const Key* find(std::string_view path) const;
    Key* find(std::string_view path);
    // Finds or creates the key and every missing parent.
    Key& create(std::string_view path);
    // Removes the key and everything below it; false when it did not exist.
    bool remove(std::string_view path);
    // Names (last component, as written) of the immediate subkeys, in folded-name order.
    std::vector<std::string> subkeys(std::string_view path) const;
    bool empty() const { return keys_.empty(); }

    // Reads the text form. Lines that cannot be understood are skipped (and counted), so
    // one damaged line never costs the rest of the hive; keys of another root are ignored.
    static Hive parse(std::string rootName, std::string_view text, size_t* badLines = nullptr);
    std::string serialize() const;

private:
    std::string root_;
    std::map<std::string, Key> keys_; // by folded path
};

} // namespace platform::registry

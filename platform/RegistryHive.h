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
//
// The file may hold more than this reader understands (other value types, lines written by
// hand, keys of another root). None of it is lost: a value of another type is kept by its
// name with its lines as written, any other line stays in its key, and the keys of another
// root stay as a block of their own; all of it is written back unchanged.
//
// Keys form a tree: a key holds its own name and its subkeys, so a deep key costs its own
// component and no more. A hive file is refused whole when it is larger than
// kMaxHiveFileSize or holds a key deeper than kMaxKeyDepth levels (as the registry allows).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::registry {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxHiveFileSize = 1u << 20; // a few kilobytes in use

enum class ValueType {
    String,
    Dword,
    Binary,
    // A value this reader cannot read (another type such as hex(2), hex(7) or hex(b), or
    // damaged data): text holds its lines as written, name included, for writing back.
    Unknown,
    // A line of a key that is no value (a comment, a line written by hand): text holds it
    // as written. It has no name: no name finds it, and it is written back where it stood.
    Line,
};

struct Value {
    ValueType type = ValueType::String;
    std::string text;    // String; the lines of Unknown and Line
    uint32_t number = 0; // Dword
    Bytes bytes;         // Binary

    static Value string(std::string text);
    static Value dword(uint32_t number);
    static Value binary(Bytes bytes);
    static Value unknown(std::string lines);
    static Value line(std::string line);
    bool operator==(const Value& other) const;
};

class Key {
public:
    // Subkeys by their folded name.
    using Subkeys = std::map<std::string, std::unique_ptr<Key>>;

    using Values = std::vector<std::pair<std::string, Value>>;

    std::string name; // the last component of the path, as first written ("" for the top)

    Key() = default;
    explicit Key(std::string keyName) : name(std::move(keyName)) {}
    Key(const Key& other);
    Key& operator=(const Key& other);
    Key(Key&&) noexcept = default;
    Key& operator=(Key&&) noexcept = default;

    // The values in the order of their first write, kept Lines among them.
    const Values& values() const { return values_; }
    // Named values only (a kept Line is never found, set or removed by name); each is one
    // look-up, however many values the key has.
    const Value* find(std::string_view valueName) const;
    void set(const std::string& valueName, Value value);
    bool remove(std::string_view valueName);
    // Appends a kept Line.
    void keepLine(std::string line);

    const Subkeys& subkeys() const { return subkeys_; }
    const Key* subkey(std::string_view component) const;
    Key* subkey(std::string_view component);
    // Finds or makes the subkey of that one-component name.
    Key& createSubkey(std::string_view component);
    bool removeSubkey(std::string_view component);
    void clearSubkeys() { subkeys_.clear(); }

private:
    void reindex();

    Values values_;
    std::map<std::string, size_t> index_; // folded value name -> position in values_
    Subkeys subkeys_;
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
    // Finds or creates the key and every missing parent. Raises std::length_error for a
    // path deeper than kMaxKeyDepth.
    Key& create(std::string_view path);
    // Removes the key and everything below it; false when it did not exist.
    bool remove(std::string_view path);
    // Names (last component, as written) of the immediate subkeys, in folded-name order.
    std::vector<std::string> subkeys(std::string_view path) const;
    // No key of this root (kept text of other roots does not count).
    bool empty() const { return !topExists_ && top_.subkeys().empty(); }
    // Levels of the deepest key (0 for an empty hive, 1 for a key below the top).
    size_t depth() const;

    // Reads the text form. Lines that cannot be understood are kept (and counted); nullopt
    // with a message in error when the text is larger than kMaxHiveFileSize or holds a key
    // deeper than kMaxKeyDepth.
    static std::optional<Hive> parse(std::string rootName, std::string_view text,
                                     std::string* error = nullptr, size_t* unreadLines = nullptr);
    std::string serialize() const;

private:
    std::string root_;
    Key top_;                // the hive's own top key: its subkeys are the hive's keys
    bool topExists_ = false; // "[ROOT]" itself is a key of the file
    std::vector<std::string> preamble_; // lines before the first key, as written
    std::vector<std::vector<std::string>> foreign_; // blocks of other roots, as written
};

} // namespace platform::registry

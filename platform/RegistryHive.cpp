// The in-memory hive: values, the key tree, paths and their case rules (see RegistryHive.h).
// The text form is in RegistryHiveText.cpp.
#include "platform/RegistryHive.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <stdexcept>

namespace platform::registry {
namespace {

// Folds only the letters listed and leaves others as they are, so É and é stay different. As an
// example of the offsets, І (U+0406) plus 0x50 gives і (U+0456).
char16_t foldChar(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x0410 && c <= 0x042F) { // А..Я
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x0400 && c <= 0x040F) { // Ѐ..Џ (Є, І, Ї among them)
        return static_cast<char16_t>(c + 0x50);
    }
    if (c == 0x0490) { // Ґ
        return 0x0491;
    }
    return c;
}

// The components of a normalised path ("" gives none).
std::vector<std::string_view> components(std::string_view norm) {
    // The views point into norm, so the caller has to keep that string alive while using them.
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < norm.size()) {
        size_t slash = norm.find('\\', start);
        if (slash == std::string_view::npos) {
            slash = norm.size();
        }
        out.push_back(norm.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

size_t depthBelow(const Key& key) {
    // A key without subkeys gives 0, so a tree holding only "A\B" gives 2 from its top.
    size_t deepest = 0;
    for (const auto& [folded, child] : key.subkeys()) {
        deepest = std::max(deepest, 1 + depthBelow(*child));
    }
    return deepest;
}

} // namespace

Value Value::string(std::string text) {
    Value v;
    v.type = ValueType::String;
    v.text = std::move(text);
    return v;
}

Value Value::dword(uint32_t number) {
    Value v;
    v.type = ValueType::Dword;
    v.number = number;
    return v;
}

Value Value::binary(Bytes bytes) {
    Value v;
    v.type = ValueType::Binary;
    v.bytes = std::move(bytes);
    return v;
}

bool Value::operator==(const Value& other) const {
    if (type != other.type) {
        return false;
    }
    switch (type) {
    case ValueType::String: return text == other.text;
    case ValueType::Dword: return number == other.number;
    case ValueType::Binary: return bytes == other.bytes;
    case ValueType::Unknown:
    case ValueType::Line: return text == other.text;
    }
    return false;
}

Value Value::unknown(std::string lines) {
    Value v;
    v.type = ValueType::Unknown;
    v.text = std::move(lines);
    return v;
}

Value Value::line(std::string line) {
    Value v;
    v.type = ValueType::Line;
    v.text = std::move(line);
    return v;
}

// Subkeys are owned through unique_ptr, so each is copied with its whole subtree. index_ holds
// positions rather than pointers and stays right for the copied values_.
Key::Key(const Key& other)
    : name(other.name), values_(other.values_), index_(other.index_) {
    for (const auto& [folded, child] : other.subkeys_) {
        subkeys_.emplace(folded, std::make_unique<Key>(*child));
    }
}

Key& Key::operator=(const Key& other) {
    if (this != &other) {
        // The copy is complete before this key changes, so assigning one of its own subkeys to it
        // works, and a failed copy leaves it as it was.
        Key copy(other);
        *this = std::move(copy);
    }
    return *this;
}

const Value* Key::find(std::string_view valueName) const {
    auto it = index_.find(foldCase(valueName));
    // Points into values_, so adding or removing a value can leave the pointer dangling.
    return it == index_.end() ? nullptr : &values_[it->second].second;
}

void Key::set(const std::string& valueName, Value value) {
    // values_.size() is the position a new value will get. An existing one keeps its place and
    // first spelling: "Path" set again as "PATH" stays "Path".
    auto [it, added] = index_.try_emplace(foldCase(valueName), values_.size());
    if (added) {
        values_.emplace_back(valueName, std::move(value));
    } else {
        values_[it->second].second = std::move(value);
    }
}

bool Key::remove(std::string_view valueName) {
    auto it = index_.find(foldCase(valueName));
    if (it == index_.end()) {
        return false;
    }
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
    // The positions after the erased one have moved down by one.
    reindex();
    return true;
}

void Key::keepLine(std::string line) {
    // Not entered in index_, so find() with an empty name does not return such a line, while it
    // keeps its place among the values.
    values_.emplace_back(std::string(), Value::line(std::move(line)));
}

void Key::reindex() {
    index_.clear();
    for (size_t i = 0; i < values_.size(); ++i) {
        // Kept lines have empty names and would otherwise take the index entry of a value with an
        // empty name.
        if (values_[i].second.type != ValueType::Line) {
            index_.emplace(foldCase(values_[i].first), i);
        }
    }
}

const Key* Key::subkey(std::string_view component) const {
    auto it = subkeys_.find(foldCase(component));
    return it == subkeys_.end() ? nullptr : it->second.get();
}

Key* Key::subkey(std::string_view component) {
    auto it = subkeys_.find(foldCase(component));
    return it == subkeys_.end() ? nullptr : it->second.get();
}

Key& Key::createSubkey(std::string_view component) {
    // The map key is the folded name, while the Key keeps the spelling it was first created with.
    auto& slot = subkeys_[foldCase(component)];
    if (!slot) {
        slot = std::make_unique<Key>(std::string(component));
    }
    return *slot;
}

bool Key::removeSubkey(std::string_view component) {
    // Drops the whole subtree, so pointers to keys in it become invalid too.
    return subkeys_.erase(foldCase(component)) > 0;
}

std::string normalisePath(std::string_view path) {
    std::string out;
    for (char c : path) {
        // Drops leading and repeated backslashes, so at most one is left at the end: "\A\\B\"
        // becomes "A\B".
        if (c == '\\' && (out.empty() || out.back() == '\\')) {
            continue;
        }
        // A line break would end the key's header line in the file.
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    if (!out.empty() && out.back() == '\\') {
        out.pop_back();
    }
    return out;
}

std::string foldCase(std::string_view text) {
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Plain ASCII skips the trip through UTF-16; the loop does what foldChar does for A to Z.
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + 0x20);
            }
        }
        return out;
    }
    std::u16string wide = utf8ToUtf16(text);
    std::transform(wide.begin(), wide.end(), wide.begin(), foldChar);
    return utf16ToUtf8(wide);
}


const Key* Hive::find(std::string_view path) const {
    std::string norm = normalisePath(path);
    if (norm.empty()) {
        // topExists_ tells whether the top key itself was created. create("A") does not set it, so
        // find("") can give nullptr while "A" exists.
        return topExists_ ? &top_ : nullptr;
    }
    const Key* key = &top_;
    for (std::string_view component : components(norm)) {
        key = key->subkey(component);
        if (!key) {
            return nullptr;
        }
    }
    return key;
}

Key* Hive::find(std::string_view path) {
    return const_cast<Key*>(static_cast<const Hive*>(this)->find(path));
}

Key& Hive::create(std::string_view path) {
    std::string norm = normalisePath(path);
    std::vector<std::string_view> parts = components(norm);
    // Checked before any key is made, so a refused path leaves the tree unchanged. For keys made
    // here, the limit also bounds the recursion in depthBelow() and in copying a Key.
    if (parts.size() > kMaxKeyDepth) {
        throw std::length_error("registry key deeper than " + std::to_string(kMaxKeyDepth) +
                                " levels");
    }
    if (parts.empty()) {
        topExists_ = true;
    }
    Key* key = &top_;
    for (std::string_view component : parts) {
        key = &key->createSubkey(component);
    }
    return *key;
}

bool Hive::remove(std::string_view path) {
    std::string norm = normalisePath(path);
    std::vector<std::string_view> parts = components(norm);
    if (parts.empty()) {
        // Below the hive's own top key lies every other key.
        if (!topExists_) {
            return false;
        }
        top_ = Key();
        topExists_ = false;
        return true;
    }
    Key* parent = &top_;
    // Stops one short of the last component, which the parent then removes; a missing parent means
    // there is nothing to remove.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = parent->subkey(parts[i]);
        if (!parent) {
            return false;
        }
    }
    return parent->removeSubkey(parts.back());
}

std::vector<std::string> Hive::subkeys(std::string_view path) const {
    std::vector<std::string> out;
    // find("") would give nullptr while topExists_ is false, yet keys may already lie below the
    // top.
    const Key* key = normalisePath(path).empty() ? &top_ : find(path);
    if (key) {
        for (const auto& [folded, child] : key->subkeys()) {
            out.push_back(child->name);
        }
    }
    return out;
}

size_t Hive::depth() const {
    return depthBelow(top_);
}

} // namespace platform::registry

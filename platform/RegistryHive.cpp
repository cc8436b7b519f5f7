// The in-memory hive and its registry-export text form (see RegistryHive.h).
#include "platform/RegistryHive.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <cstdio>

namespace platform::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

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

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        // Line breaks would end the line; the export format has no escape for them, so
        // ours are our own and read back by parse().
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// Reads a quoted text at the start of s; returns the text and the rest after the quote.
std::optional<std::pair<std::string, std::string_view>> unquote(std::string_view s) {
    if (s.empty() || s.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            return std::make_pair(out, s.substr(i + 1));
        }
        if (c == '\\') {
            if (++i >= s.size()) {
                return std::nullopt;
            }
            char e = s[i];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Value> parseData(std::string_view data) {
    if (auto q = unquote(data)) {
        if (!trim(q->second).empty()) {
            return std::nullopt;
        }
        return Value::string(std::move(q->first));
    }
    if (data.rfind("dword:", 0) == 0) {
        std::string_view digits = data.substr(6);
        if (digits.empty() || digits.size() > 8) {
            return std::nullopt;
        }
        uint32_t n = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) {
                return std::nullopt;
            }
            n = n << 4 | static_cast<uint32_t>(d);
        }
        return Value::dword(n);
    }
    if (data.rfind("hex:", 0) == 0) {
        Bytes bytes;
        std::string_view rest = data.substr(4);
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string_view item = trim(rest.substr(0, comma));
            if (item.size() != 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0) {
                return std::nullopt;
            }
            bytes.push_back(static_cast<uint8_t>(hexDigit(item[0]) << 4 | hexDigit(item[1])));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
            if (trim(rest).empty()) {
                return std::nullopt; // a trailing comma without a byte
            }
        }
        return Value::binary(std::move(bytes));
    }
    return std::nullopt;
}

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    }
    return false;
}

const Value* Key::find(std::string_view name) const {
    std::string folded = foldCase(name);
    for (const auto& [n, v] : values) {
        if (foldCase(n) == folded) {
            return &v;
        }
    }
    return nullptr;
}

void Key::set(const std::string& name, Value value) {
    std::string folded = foldCase(name);
    for (auto& [n, v] : values) {
        if (foldCase(n) == folded) {
            v = std::move(value);
            return;
        }
    }
    values.emplace_back(name, std::move(value));
}

bool Key::remove(std::string_view name) {
    std::string folded = foldCase(name);
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const auto& item) { return foldCase(item.first) == folded; });
    if (it == values.end()) {
        return false;
    }
    values.erase(it);
    return true;
}

std::string normalisePath(std::string_view path) {
    std::string out;
    for (char c : path) {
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
    auto it = keys_.find(foldCase(normalisePath(path)));
    return it == keys_.end() ? nullptr : &it->second;
}

Key* Hive::find(std::string_view path) {
    auto it = keys_.find(foldCase(normalisePath(path)));
    return it == keys_.end() ? nullptr : &it->second;
}

Key& Hive::create(std::string_view path) {
    std::string norm = normalisePath(path);
    // Parents first, so that every key of the file has its parent listed before it.
    for (size_t pos = norm.find('\\'); pos != std::string::npos; pos = norm.find('\\', pos + 1)) {
        std::string parent = norm.substr(0, pos);
        keys_.try_emplace(foldCase(parent), Key{parent, {}});
    }
    return keys_.try_emplace(foldCase(norm), Key{norm, {}}).first->second;
}

bool Hive::remove(std::string_view path) {
    std::string folded = foldCase(normalisePath(path));
    auto it = keys_.find(folded);
    if (it == keys_.end()) {
        return false;
    }
    // Below the hive's own top key ("") lies every other key.
    std::string prefix = folded.empty() ? std::string() : folded + "\\";
    keys_.erase(it);
    for (auto child = keys_.lower_bound(prefix);
         child != keys_.end() && child->first.compare(0, prefix.size(), prefix) == 0;) {
        child = keys_.erase(child);
    }
    return true;
}

std::vector<std::string> Hive::subkeys(std::string_view path) const {
    std::string folded = foldCase(normalisePath(path));
    std::string prefix = folded.empty() ? std::string() : folded + "\\";
    std::vector<std::string> out;
    for (auto it = keys_.lower_bound(prefix);
         it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (it->first.size() > prefix.size() &&
            it->first.find('\\', prefix.size()) == std::string::npos) {
            out.push_back(lastComponent(it->second.path));
        }
    }
    return out;
}

Hive Hive::parse(std::string rootName, std::string_view text, size_t* badLines) {
    Hive hive(std::move(rootName));
    size_t bad = 0;
    Key* current = nullptr;
    bool foreign = false; // inside a key of another root: its values are skipped
    std::string pending;  // a line continued with a trailing backslash
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view raw = text.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        std::string_view line = trim(raw);
        // Long binary values may be wrapped: "hex:01,02,\" and the rest on the next lines.
        std::string joined;
        bool wrapped = !line.empty() && line.back() == '\\' &&
                       line.find("=hex:") != std::string_view::npos;
        if (!pending.empty() || wrapped) {
            bool continues = !line.empty() && line.back() == '\\';
            pending.append(continues ? line.substr(0, line.size() - 1) : line);
            if (continues && start <= text.size()) {
                continue;
            }
            joined = std::move(pending);
            pending.clear();
            line = trim(joined);
        }
        if (line.empty() || line.front() == ';' || line == kHeader || line == "REGEDIT4") {
            continue;
        }
        if (line.front() == '[') {
            current = nullptr;
            foreign = false;
            if (line.back() != ']') {
                ++bad;
                continue;
            }
            std::string_view full = line.substr(1, line.size() - 2);
            std::string_view root = full.substr(0, full.find('\\'));
            if (foldCase(root) != foldCase(hive.root_)) {
                foreign = true;
                ++bad;
                continue;
            }
            std::string_view path = root.size() < full.size() ? full.substr(root.size() + 1) : "";
            current = &hive.create(path);
            continue;
        }
        if (foreign) {
            continue;
        }
        std::string name;
        std::string_view rest;
        if (line.front() == '@') {
            rest = line.substr(1);
        } else if (auto q = unquote(line)) {
            name = std::move(q->first);
            rest = q->second;
        } else {
            ++bad;
            continue;
        }
        rest = trim(rest);
        if (!current || rest.empty() || rest.front() != '=') {
            ++bad;
            continue;
        }
        auto value = parseData(trim(rest.substr(1)));
        if (!value) {
            ++bad;
            continue;
        }
        current->set(name, std::move(*value));
    }
    if (badLines) {
        *badLines = bad;
    }
    return hive;
}

std::string Hive::serialize() const {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [folded, key] : keys_) {
        out += "\n[" + root_ + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
        for (const auto& [name, value] : key.values) {
            out += name.empty() ? "@=" : quote(name) + "=";
            switch (value.type) {
            case ValueType::String:
                out += quote(value.text);
                break;
            case ValueType::Dword: {
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", value.number);
                out += buf;
                break;
            }
            case ValueType::Binary: {
                out += "hex:";
                for (size_t i = 0; i < value.bytes.size(); ++i) {
                    char buf[4];
                    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", value.bytes[i]);
                    out += buf;
                }
                break;
            }
            }
            out += "\n";
        }
    }
    return out;
}

} // namespace platform::registry

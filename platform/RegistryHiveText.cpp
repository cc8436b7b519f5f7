// The hive's registry-export text form: reading (with everything it does not understand
// kept as written) and writing (see RegistryHive.h).
#include "platform/RegistryHive.h"

#include <cstdio>

namespace platform::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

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

size_t depthOf(std::string_view norm) {
    if (norm.empty()) {
        return 0;
    }
    size_t levels = 1;
    for (char c : norm) {
        levels += c == '\\' ? 1 : 0;
    }
    return levels;
}

// The text split into lines without their line ends, one at a time.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (at_ > text_.size() || (at_ == text_.size() && at_ != 0)) {
            return false;
        }
        size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        line = text_.substr(at_, end - at_);
        // Every CR at the end: a line kept as written must read back the same.
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        at_ = end + 1;
        ++number_;
        return true;
    }
    size_t number() const { return number_; }

private:
    std::string_view text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

// The name and '=' of a value line taken off: its data, or nullopt for no value line.
std::optional<std::string_view> dataOf(std::string_view line) {
    std::string_view rest;
    if (!line.empty() && line.front() == '@') {
        rest = line.substr(1);
    } else {
        // The name's end: the first quote not escaped.
        if (line.empty() || line.front() != '"') {
            return std::nullopt;
        }
        size_t i = 1;
        while (i < line.size() && line[i] != '"') {
            i += line[i] == '\\' ? 2 : 1;
        }
        if (i >= line.size()) {
            return std::nullopt;
        }
        rest = line.substr(i + 1);
    }
    rest = trim(rest);
    if (rest.empty() || rest.front() != '=') {
        return std::nullopt;
    }
    return trim(rest.substr(1));
}

// Long hex data may be wrapped: "hex:01,02,\" and the rest on the next lines.
bool wrapped(std::string_view data) {
    return data.rfind("hex", 0) == 0 && data.back() == '\\';
}

// A kept value whose last line the reader would continue with the next line (a wrapped
// value cut short where the file ended).
bool readOnIntoNextLine(const std::string& text) {
    std::string_view last = trim(std::string_view(text).substr(text.rfind('\n') + 1));
    if (last.empty() || last.back() != '\\') {
        return false;
    }
    if (text.find('\n') != std::string::npos) {
        return true; // only wrapped values have more than one line
    }
    auto data = dataOf(trim(text));
    return data && wrapped(*data);
}

void writeValue(std::string& out, const std::string& name, const Value& value) {
    switch (value.type) {
    case ValueType::Unknown:
    case ValueType::Line:
        out += value.text;
        if (value.type == ValueType::Unknown && readOnIntoNextLine(value.text)) {
            out += "\n"; // a blank line ends it; else the next line would join it
        }
        break;
    case ValueType::String:
        out += (name.empty() ? "@=" : quote(name) + "=") + quote(value.text);
        break;
    case ValueType::Dword: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", value.number);
        out += (name.empty() ? "@=" : quote(name) + "=") + buf;
        break;
    }
    case ValueType::Binary: {
        out += (name.empty() ? "@=" : quote(name) + "=") + "hex:";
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

// Writes the key when the file needs it (it has values, it is a leaf, or it is the top key
// written as such), then its subkeys. A key with subkeys and nothing of its own is implied
// by them: writing it would repeat its whole path once more for every level.
void writeKey(std::string& out, const std::string& root, std::string& path, const Key& key,
              bool listed) {
    if (listed) {
        out += "\n[" + root + (path.empty() ? "" : "\\" + path) + "]\n";
        for (const auto& [name, value] : key.values()) {
            writeValue(out, name, value);
        }
    }
    for (const auto& [folded, child] : key.subkeys()) {
        size_t keep = path.size();
        path += (path.empty() ? "" : "\\") + child->name;
        writeKey(out, root, path, *child, !child->values().empty() || child->subkeys().empty());
        path.resize(keep);
    }
}

} // namespace

std::optional<Hive> Hive::parse(std::string rootName, std::string_view text, std::string* error,
                                size_t* unreadLines) {
    const auto refuse = [&](const std::string& why) -> std::optional<Hive> {
        if (error) {
            *error = "registry hive " + rootName + ": " + why;
        }
        return std::nullopt;
    };
    if (text.size() > kMaxHiveFileSize) {
        return refuse("larger than the " + std::to_string(kMaxHiveFileSize) + " bytes allowed");
    }
    Hive hive(std::move(rootName));
    const std::string foldedRoot = foldCase(hive.root_);
    size_t unread = 0;
    Key* current = nullptr;     // the key of ours being read
    bool inForeign = false;     // inside a block kept as written
    Lines lines(text);
    std::string_view raw;
    while (lines.next(raw)) {
        std::string_view line = trim(raw);
        if (line.empty() || line == kHeader || line == "REGEDIT4") {
            continue;
        }
        if (line.front() == '[') {
            std::string_view inner = line.substr(1, line.size() > 1 ? line.size() - 2 : 0);
            std::string_view root = inner.substr(0, inner.find('\\'));
            if (line.size() > 1 && line.back() == ']' && foldCase(root) == foldedRoot) {
                std::string norm = normalisePath(inner.substr(root.size()));
                if (depthOf(norm) > kMaxKeyDepth) {
                    return refuse("the key at line " + std::to_string(lines.number()) +
                                  " is deeper than " + std::to_string(kMaxKeyDepth) + " levels");
                }
                current = &hive.create(norm);
                inForeign = false;
            } else {
                // Another root, or a header this reader cannot read: kept whole.
                hive.foreign_.push_back({std::string(raw)});
                current = nullptr;
                inForeign = true;
                ++unread;
            }
            continue;
        }
        if (inForeign) {
            hive.foreign_.back().emplace_back(raw);
            continue;
        }
        if (!current) {
            hive.preamble_.emplace_back(raw);
            ++unread;
            continue;
        }
        if (line.front() == ';') {
            current->keepLine(std::string(raw));
            continue;
        }
        auto found = dataOf(line);
        if (!found) {
            current->keepLine(std::string(raw));
            ++unread;
            continue;
        }
        std::string name;
        if (line.front() == '"') {
            name = unquote(line)->first;
        }
        std::string_view data = *found;
        std::string written(raw);
        std::string joined;
        if (wrapped(data)) {
            joined = data.substr(0, data.size() - 1);
            std::string_view more;
            // A blank line ends the value too, and is no part of it (the writer puts one
            // after a value that ends in a backslash, so the next line stays its own).
            while (lines.next(more) && !trim(more).empty()) {
                written += "\n";
                written += more;
                std::string_view part = trim(more);
                bool continues = part.back() == '\\';
                joined += continues ? part.substr(0, part.size() - 1) : part;
                if (!continues) {
                    break;
                }
            }
            data = trim(joined);
        }
        if (auto value = parseData(data)) {
            current->set(name, std::move(*value));
        } else {
            current->set(name, Value::unknown(std::move(written)));
            ++unread;
        }
    }
    if (unreadLines) {
        *unreadLines = unread;
    }
    return hive;
}

std::string Hive::serialize() const {
    std::string out = std::string(kHeader) + "\n";
    for (const std::string& line : preamble_) {
        out += line + "\n";
    }
    std::string path;
    writeKey(out, root_, path, top_, topExists_);
    for (const auto& block : foreign_) {
        out += "\n";
        for (const std::string& line : block) {
            out += line + "\n";
        }
    }
    return out;
}

} // namespace platform::registry

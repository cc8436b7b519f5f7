// The two plain-text forms of parameters (read only): whitespace-separated tokens.
//
// S-box text: a label, then for each of the four groups 16 hex digits of the low entries
// (row 2i) and 16 of the high entries (row 2i+1). Parameter-set text: label, label, m,
// label, A, label, ceil(m/32) hex words of the field polynomial, four pairs of a label
// and an exponent, label, ceil(m/32) words of B, label, ceil(m/32) words of the base
// point, then an S-box text. Words are 32-bit, lowest first. The text carries neither the
// order n nor the cofactor, so only a built-in curve (with any base point that passes the
// check) can be given this way. Anything malformed, missing or left over refuses the text.
#include "protection/provider/ParameterStore.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace veldan {

namespace {

class Tokens {
public:
    explicit Tokens(std::string_view text) {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && isSpace(text[i]))
                ++i;
            size_t start = i;
            while (i < text.size() && !isSpace(text[i]))
                ++i;
            if (i > start)
                tokens_.emplace_back(text.substr(start, i - start));
        }
    }
    std::optional<std::string_view> next() {
        if (pos_ >= tokens_.size())
            return std::nullopt;
        return tokens_[pos_++];
    }
    bool skip() { return next().has_value(); }
    bool done() const { return pos_ == tokens_.size(); }

private:
    static bool isSpace(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    }
    std::vector<std::string_view> tokens_;
    size_t pos_ = 0;
};

std::optional<int32_t> decimal(std::optional<std::string_view> token, int32_t low, int32_t high) {
    if (!token || token->empty() || token->size() > 9)
        return std::nullopt;
    int32_t value = 0;
    for (char c : *token) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> word(std::optional<std::string_view> token) {
    if (!token || token->empty() || token->size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : *token) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

// count words, lowest first, into a little-endian field of 76 bytes.
bool words(Tokens& tokens, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) {
        const auto w = word(tokens.next());
        if (!w)
            return false;
        for (size_t b = 0; b < 4; ++b)
            out[4 * i + b] = uint8_t(*w >> (8 * b));
    }
    return true;
}

bool sboxTokens(Tokens& tokens, uint8_t sbox[64]) {
    if (!tokens.skip())
        return false; // label
    for (int group = 0; group < 4; ++group) {
        const auto low = tokens.next();
        const auto high = tokens.next();
        if (!low || !high || low->size() != 16 || high->size() != 16)
            return false;
        for (int j = 0; j < 16; ++j) {
            const int l = hexDigit((*low)[j]), h = hexDigit((*high)[j]);
            if (l < 0 || h < 0)
                return false;
            sbox[16 * group + j] = uint8_t(l | h << 4);
        }
    }
    return true;
}

bool bit(const uint8_t* bytes, size_t bits, int32_t i) {
    return size_t(i) < bits && (bytes[i / 8] >> (i % 8) & 1);
}

// The exponents of the field: the nonzero ones of the text (1 or 3 of them), or, when all
// four are zero, those of the polynomial words. A nonzero polynomial must agree with them.
bool exponents(VdFieldRecord& field, const int32_t given[4], const uint8_t* polynomial,
               size_t bits) {
    std::vector<int32_t> middle;
    for (int i = 0; i < 4; ++i) {
        if (given[i])
            middle.push_back(given[i]);
    }
    bool polynomialGiven = false;
    for (size_t i = 0; i < bits; ++i)
        polynomialGiven = polynomialGiven || bit(polynomial, bits, int32_t(i));
    if (middle.empty()) {
        if (!polynomialGiven || !bit(polynomial, bits, 0))
            return false;
        for (int32_t i = 1; i < field.m; ++i) {
            if (bit(polynomial, bits, i))
                middle.push_back(i);
        }
    }
    std::sort(middle.begin(), middle.end());
    if ((middle.size() != 1 && middle.size() != 3) ||
        std::adjacent_find(middle.begin(), middle.end()) != middle.end() ||
        middle.back() >= field.m) {
        return false;
    }
    if (polynomialGiven) {
        for (size_t i = 0; i < bits; ++i) {
            const int32_t e = int32_t(i);
            const bool expected = e == 0 || e == field.m ||
                                  std::find(middle.begin(), middle.end(), e) != middle.end();
            if (bit(polynomial, bits, e) != expected)
                return false;
        }
    }
    field.k1 = middle[0];
    field.k2 = middle.size() == 3 ? middle[1] : 0;
    field.k3 = middle.size() == 3 ? middle[2] : 0;
    return true;
}

} // namespace

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseSboxText(std::string_view text, uint8_t sbox[64]) {
    Tokens tokens(text);
    uint8_t parsed[VD_CP_SBOX_SIZE] = {};
    if (!sboxTokens(tokens, parsed) || !tokens.done())
        return false;
    std::memcpy(sbox, parsed, sizeof parsed);
    return true;
}

bool parseParameterText(std::string_view text, VdParameterSet& out) {
    VdParameterSet set{}; // the records are zeroed before reading
    Tokens tokens(text);
    if (!tokens.skip() || !tokens.skip())
        return false;
    const auto m = decimal(tokens.next(), 3, int32_t(8 * sizeof set.field.order));
    if (!m || !tokens.skip())
        return false;
    const auto a = decimal(tokens.next(), 0, 1);
    if (!a || !tokens.skip())
        return false;
    set.field.m = *m;
    set.field.a = *a;
    set.field.basis = VD_CP_BASIS_POLYNOMIAL;
    const size_t count = size_t(*m + 31) / 32;
    uint8_t polynomial[VD_CP_ELEMENT_SIZE] = {};
    if (!words(tokens, count, polynomial))
        return false;
    int32_t given[4];
    for (int32_t& e : given) {
        if (!tokens.skip())
            return false;
        const auto value = decimal(tokens.next(), 0, *m - 1);
        if (!value)
            return false;
        e = *value;
    }
    if (!exponents(set.field, given, polynomial, 32 * count))
        return false;
    if (!tokens.skip() || !words(tokens, count, set.curve.b))
        return false;
    if (!tokens.skip() || !words(tokens, count, set.curve.basePoint))
        return false;
    if (!sboxTokens(tokens, set.sbox) || !tokens.done())
        return false;
    if (!completeFromBuiltIn(set.field, set.curve))
        return false;
    out = set;
    return true;
}

} // namespace veldan

// See Directory.h.
#include "outside/halvit/Directory.h"

#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngineRevocation.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <cstring>

namespace halvit {

namespace {

// A reference of the factory released at scope end.
struct Held {
    OstObject* object = nullptr;
    ~Held() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

bool decodeCertificate(PkiEngine* engine, const Bytes& value, Held& out) {
    // Blob carries its length as int32_t, so a value over 0x7fffffff bytes can't be described by
    // it.
    if (value.empty() || value.size() > 0x7fffffff) {
        return false;
    }
    Blob der{static_cast<int32_t>(value.size()), const_cast<uint8_t*>(value.data())};
    // The decoded object goes straight into the caller's Held, which releases it when the caller's
    // scope ends. Success is exactly 1.
    return engine->Ops->DecodeCertificate(engine, engine->Ops->GetFormats(engine), &der, &out.object) == 1;
}

} // namespace

// Writes the characters with a meaning in LDAP filters as a backslash and two hex digits: "a*(b"
// becomes "a\2a\28b". Other bytes, UTF-8 included, pass unchanged.
std::string escapeFilter(const std::string& value) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : value) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            out += '\\';
            out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
            out += digits[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Turns the engine's name text into an LDAP DN, whose RDNs run in the opposite order: "C=UA, O=Org
// + OU=Unit, CN=CA" becomes "CN=CA,O=Org+OU=Unit,C=UA". Gives nullopt for text it can't carry
// over.
std::optional<std::string> issuerToDn(const std::string& issuer) {
    // Split at the separators that are not escaped: ", " between RDNs, " + " inside one.
    std::vector<std::string> rdns(1);
    for (size_t i = 0; i < issuer.size(); ++i) {
        char c = issuer[i];
        // An escaped pair is copied whole, so an escaped comma or plus is not taken for a
        // separator. A backslash at the very end has nothing to escape and the name is refused.
        if (c == '\\') {
            if (i + 1 >= issuer.size()) {
                return std::nullopt;
            }
            rdns.back() += c;
            rdns.back() += issuer[++i];
        } else if (c == ',' && i + 1 < issuer.size() && issuer[i + 1] == ' ') {
            rdns.emplace_back();
            ++i;
        } else if (c == ' ' && issuer.compare(i, 3, " + ") == 0) {
            rdns.back() += '+';
            i += 2;
        } else if (c == '"' || c == ';' || c == '<' || c == '>' || c == '\0') {
            return std::nullopt; // never unescaped in the engine's texts
        } else {
            rdns.back() += c;
        }
    }
    std::string dn;
    for (auto it = rdns.rbegin(); it != rdns.rend(); ++it) {
        // Also catches an empty issuer, which leaves one empty RDN in the list.
        if (it->empty() || it->find('=') == std::string::npos) {
            return std::nullopt;
        }
        if (!dn.empty()) {
            dn += ',';
        }
        dn += *it;
    }
    return platform::cp1251ToUtf8(dn);
}

// Long multiplication by 16 on decimal digits, as a serial can be too long for an integer type.
// "01 FF" goes through 0, 1, 31 and 511.
std::optional<std::string> hexToDecimal(const std::string& hex) {
    std::vector<uint8_t> digits; // decimal digits, least significant first
    bool any = false;
    for (char c : hex) {
        if (c == ' ') {
            continue;
        }
        int v = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        // The length test counts spaces too, and bounds the work, which grows with the square of
        // the length.
        if (v < 0 || hex.size() > 80) {
            return std::nullopt;
        }
        any = true;
        int carry = v;
        for (uint8_t& d : digits) {
            // With d at most 9 and carry at most 15, x is at most 159, so the carry stays at most
            // 15.
            int x = d * 16 + carry;
            d = static_cast<uint8_t>(x % 10);
            carry = x / 10;
        }
        while (carry > 0) {
            digits.push_back(static_cast<uint8_t>(carry % 10));
            carry /= 10;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    std::string out;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        out += static_cast<char>('0' + *it);
    }
    // Leading zeros add no digits, so a serial of zeros alone ends with an empty list and is
    // written as "0".
    return out.empty() ? "0" : out;
}

// Builds a filter that lets the server match serial and issuer itself. nullopt means that one of
// them can't be expressed, and findCertificate() then goes on to its scan.
std::optional<std::string> exactCertificateFilter(const std::string& serialHex,
                                                  const std::string& issuer) {
    auto serial = hexToDecimal(serialHex);
    auto dn = issuerToDn(issuer);
    if (!serial || !dn) {
        return std::nullopt;
    }
    // GSER string: a double quote is doubled.
    std::string quoted;
    for (char c : *dn) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    // The order of the two steps matters: quotes are doubled for the assertion's own syntax first,
    // then the whole assertion is escaped for the filter. A backslash from the DN thus reaches the
    // server as "\5c" and is decoded back before the assertion is read.
    const std::string assertion =
        escapeFilter("{ serialNumber " + *serial + ", issuer rdnSequence:\"" + quoted + "\" }");
    return "(|(userCertificate=" + assertion + ")(cACertificate=" + assertion + "))";
}

std::optional<std::string> caEntryFilter(PkiEngine* engine, const std::string& issuer) {
    // Zeroed, so a part that SplitName leaves alone reads as empty. Of the ten parts just c[6] is
    // used, and without it there is no filter.
    char c[10][130] = {};
    engine->Ops->SplitName(engine, engine->Ops->GetFormats(engine), issuer.c_str(), c[0], c[1], c[2], c[3], c[4],
                           c[5], c[6], c[7], c[8], c[9]);
    const std::string commonName = c[6];
    if (commonName.empty()) {
        return std::nullopt;
    }
    return "(cn=" + escapeFilter(platform::cp1251ToUtf8(commonName)) + ")";
}

// Decides by the decoded certificate, whatever filter brought the values here. Values that can't
// be decoded are passed over, and the first match is returned as a copy.
std::optional<Bytes> selectCertificate(PkiEngine* engine, const std::vector<Bytes>& values,
                                       const std::string& issuer, const uint8_t serial[20]) {
    for (const Bytes& value : values) {
        Held cert;
        char name[VD_ENGINE_NAME_SIZE];
        uint8_t number[20];
        // The order of the conditions matters: name and number hold nothing until
        // GetIssuerAndSerial has succeeded.
        if (decodeCertificate(engine, value, cert) &&
            engine->Ops->GetIssuerAndSerial(engine, engine->Ops->GetFormats(engine), cert.object, name, number,
                                            nullptr) == 1 &&
            issuer == name && std::memcmp(number, serial, 20) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<Bytes> selectCrl(PkiEngine* engine, const std::vector<Bytes>& values,
                               const std::string& issuer, bool delta) {
    OstrelInterface* formats = engine->Ops->GetFormats(engine);
    for (const Bytes& value : values) {
        if (value.empty() || value.size() > 0x7fffffff) {
            continue;
        }
        Blob der{static_cast<int32_t>(value.size()), const_cast<uint8_t*>(value.data())};
        // Declared inside the loop, so each decoded CRL is released before the next value, also on
        // continue.
        Held crl;
        if (!PkiOps_DecodeCrl(engine)(engine, formats, &der, &crl.object)) {
            continue;
        }
        OstCrlInfo info{};
        const auto* ops = reinterpret_cast<const OstCrlOps*>(crl.object->ops);
        std::string name;
        char text[VD_ENGINE_NAME_SIZE];
        // These two calls report success as 0, unlike the engine's calls above, which report it as
        // 1.
        if (ops->Info(crl.object, &info) != 0 ||
            formats->ops->WideToText(formats, info.issuer, text, sizeof text) != 0) {
            continue;
        }
        // The kind is taken from the CRL's own flags and not from the attribute it was stored in:
        // a full CRL found among the delta values is not returned for a delta request.
        if (issuer == text && ((info.flags & OST_CRL_DELTA) != 0) == delta) {
            return value;
        }
    }
    return std::nullopt;
}

// Compares the subject, not the issuer: the CA's own certificate names the CA there, and for a
// subordinate CA the issuer field holds another name.
bool isCaCertificateOf(PkiEngine* engine, const Bytes& value, const std::string& subject) {
    Held cert;
    char name[VD_ENGINE_NAME_SIZE];
    return decodeCertificate(engine, value, cert) &&
           engine->Ops->GetSubjectInfo(engine, engine->Ops->GetFormats(engine), cert.object, name, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr) == 1 &&
           subject == name;
}

} // namespace halvit

// The extensions shared by requests and the certificates issued from them, written as DER
// by hand: key usage, extended key usages, key identifiers, the key-agreement key, CRL
// distribution points and the subject directory attributes with the four codes.
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include "outside/standards/SboxForms.h"
#include "platform/Cp1251.h"

#include <cstring>
#include <string>

namespace ostrel {

namespace {

// Turns the fields of a request into a list of DER extensions and supplies the pieces built around
// such lists: names, public key structures and the final signed SEQUENCE. subjectExtensions does
// the main work, checking counts and text lengths as it goes and appending one finished extension
// at a time. Its forCertificate argument changes only which extensions are marked critical.
// publicKeyInfo and nameDer report failure by returning empty bytes, so their callers have to test
// for that.
constexpr char kTimeStamping[] = "1.3.6.1.5.5.7.3.8";
// Indexed in step with the codes array of the request fields, so the order here decides which OID
// each code is written under.
constexpr const char* kCodeOids[4] = {OST_OID_ATTR_EDRPOU, OST_OID_ATTR_DRFO,
                                      OST_OID_ATTR_NBU_ID, OST_OID_ATTR_SPFM_CODE};

// Looks at no more than limit + 1 units and returns limit + 1 for a text that is too long, so the
// caller can refuse it without reading on. With a limit of 10, eleven nonzero units give 11.
size_t wideLength(const char16_t* text, size_t limit) {
    size_t n = 0;
    while (n <= limit && text[n]) {
        ++n;
    }
    return n;
}

// Accepts just the ASN.1 PrintableString repertoire. Characters such as @, * and _ are outside it,
// as are all Cyrillic letters, and one of them moves the whole text to UTF8String.
bool printable(const std::u16string& text) {
    for (char16_t ch : text) {
        bool ok = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                  (ch >= u'0' && ch <= u'9') || std::u16string_view(u" '()+,-./:=?").find(ch) !=
                                                    std::u16string_view::npos;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A directory string: PrintableString when it can be one, else UTF8String.
der::Bytes directoryString(const std::u16string& text) {
    std::string utf8 = platform::utf16ToUtf8(text);
    return der::tlv(printable(text) ? 0x13 : 0x0C, der::Bytes(utf8.begin(), utf8.end()));
}

// Flag bit n becomes named bit n of the BIT STRING, which counts from the top of the first byte.
// Flags 0x03 give the byte C0 with 6 unused bits, so 03 02 06 C0. Flag 0x100 is bit 8 and needs a
// second byte, giving 03 03 07 00 80.
der::Bytes keyUsageBits(int32_t flags) {
    uint8_t bytes[2] = {0, 0};
    int highest = -1;
    for (int bit = 0; bit < 9; ++bit) {
        if (flags & (1 << bit)) {
            bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            highest = bit;
        }
    }
    size_t used = highest >= 8 ? 2 : 1;
    // DER wants trailing zero bits of a named bit list dropped, so the unused count runs from the
    // highest bit set and not from the nine possible ones.
    int unused = static_cast<int>(used * 8) - (highest + 1);
    der::Bytes content;
    content.push_back(static_cast<uint8_t>(unused));
    for (size_t i = 0; i < used; ++i) {
        content.push_back(bytes[i]);
    }
    return der::tlv(0x03, content);
}

} // namespace

der::Bytes extension(const char* oid, const der::Bytes& value, bool critical) {
    der::Bytes content = der::oid(oid);
    // The critical flag defaults to FALSE, and DER leaves out default values, so the BOOLEAN is
    // written only when it is TRUE.
    if (critical) {
        content.insert(content.end(), {0x01, 0x01, 0xFF});
    }
    // The value must already be complete DER. A key identifier therefore ends up as an OCTET
    // STRING inside this OCTET STRING.
    der::Bytes wrapped = der::octets(value);
    content.insert(content.end(), wrapped.begin(), wrapped.end());
    return der::tlv(0x30, content);
}

der::Bytes publicKeyInfo(const OstKeyPart& key) {
    if (key.publicKeyLength <= 0 || key.publicKeyLength > OST_KEY_SIZE) {
        return {};
    }
    // Works on a copy, so the form and S-box set below do not reach the caller's key part.
    OstCurve curve = key.curve;
    curve.littleEndian = 1; // keys are written in the little-endian form only
    // The national CAs write the S-box even when it is the default one; so do we (a reader
    // takes its absence as the default, so both forms hash alike).
    if (!curve.hasDke) {
        curve.hasDke = 1;
        std::memcpy(curve.dke, standards::kDefaultDke, sizeof curve.dke);
    }
    KeyParameters params;
    if (params.setCurve(curve) != OST_OK) {
        return {};
    }
    PublicKey info;
    Blob blob{};
    if (info.set(key.publicKey, key.publicKeyLength, params.face()) != OST_OK ||
        info.encode(&blob) != OST_OK) {
        return {};
    }
    der::Bytes out(blob.Data, blob.Data + blob.Length);
    freeBlob(&blob);
    return out;
}

der::Bytes nameDer(const char16_t* name) {
    NamePtr parsed = textToName(name);
    if (!parsed) {
        return {};
    }
    return der::encoded(parsed.get(), i2d_X509_NAME);
}

// Appends to out in a fixed order and stops at the first invalid field. After an error, out still
// holds the extensions added before it, so the list is usable only when the result is OST_OK.
int32_t subjectExtensions(const OstRequestFields& f, bool forCertificate,
                          std::vector<der::Bytes>& out) {
    if (f.keyUsage) {
        out.push_back(extension("2.5.29.15", keyUsageBits(f.keyUsage), forCertificate));
    }
    if (f.extKeyUsageCount < 0 || f.extKeyUsageCount > OST_MAX_EXT_KEY_USAGES) {
        return OST_E_ARGUMENT;
    }
    if (f.extKeyUsageCount > 0) {
        der::Bytes list;
        for (int32_t i = 0; i < f.extKeyUsageCount; ++i) {
            der::Bytes oid = der::oid(f.extKeyUsages[i]);
            // An OID text that yields no encoding fails the call, because skipping it would
            // silently drop a usage that was asked for.
            if (oid.empty()) {
                return OST_E_ARGUMENT;
            }
            list.insert(list.end(), oid.begin(), oid.end());
        }
        // A time-stamping authority's certificate carries time stamping as its only
        // extended key usage, and the extension critical (RFC 3161 2.3).
        const bool timeStampingOnly = forCertificate && f.extKeyUsageCount == 1 &&
                                      std::strcmp(f.extKeyUsages[0], kTimeStamping) == 0;
        out.push_back(extension("2.5.29.37", der::tlv(0x30, list), timeStampingOnly));
    }
    out.push_back(extension("2.5.29.14", der::octets(f.signatureKey.keyId, OST_KEY_ID_SIZE)));
    if (f.agreementKey.present) {
        der::Bytes info = publicKeyInfo(f.agreementKey);
        if (info.empty()) {
            return OST_E_ARGUMENT;
        }
        out.push_back(extension(OST_OID_EXT_AGREEMENT_KEY, info));
        out.push_back(extension(OST_OID_EXT_AGREEMENT_KEY_ID,
                                der::octets(f.agreementKey.keyId, OST_KEY_ID_SIZE)));
    }
    if (f.urlCount < 0 || f.urlCount > OST_MAX_URLS) {
        return OST_E_ARGUMENT;
    }
    if (f.urlCount > 0) {
        der::Bytes points;
        for (int32_t i = 0; i < f.urlCount; ++i) {
            // Searching one byte past the limit tells a URL of exactly the limit from a longer
            // one. An empty URL is refused as well.
            size_t length = strnlen(f.urls[i], OST_URL_LIMIT + 1);
            if (length == 0 || length > OST_URL_LIMIT) {
                return OST_E_ARGUMENT;
            }
            // DistributionPoint { [0] { [0] fullName { [6] URI } } }
            der::Bytes uri = der::tlv(0x86, der::Bytes(f.urls[i], f.urls[i] + length));
            der::Bytes point = der::tlv(0x30, der::tlv(0xA0, der::tlv(0xA0, uri)));
            points.insert(points.end(), point.begin(), point.end());
        }
        out.push_back(extension("2.5.29.31", der::tlv(0x30, points)));
    }
    der::Bytes attributes;
    for (int i = 0; i < 4; ++i) {
        size_t length = wideLength(f.codes[i], OST_CODE_LIMIT);
        if (length > OST_CODE_LIMIT) {
            return OST_E_ARGUMENT; // a code of more than 10 characters is refused
        }
        if (length == 0) {
            continue;
        }
        der::Bytes attribute = der::oid(kCodeOids[i]);
        // An attribute holds a SET of values even when there is just one, as here.
        der::Bytes set = der::tlv(0x31, directoryString(std::u16string(f.codes[i], length)));
        attribute.insert(attribute.end(), set.begin(), set.end());
        der::Bytes sequence = der::tlv(0x30, attribute);
        attributes.insert(attributes.end(), sequence.begin(), sequence.end());
    }
    // With all four codes empty the extension is left out, since its SEQUENCE needs at least one
    // attribute.
    if (!attributes.empty()) {
        out.push_back(extension("2.5.29.9", der::tlv(0x30, attributes)));
    }
    return OST_OK;
}

// Signs the bytes of tbs as they stand and places the same bytes in front of the algorithm and
// signature, so tbs must be a finished DER element. The signer callback returns 0 for success, and
// its reported length is checked before use. On failure out is not touched.
int32_t signWhole(const der::Bytes& tbs, OstSigner* signer, der::Bytes& out) {
    if (!signer || !signer->ops || !signer->ops->Sign) {
        return OST_E_ARGUMENT;
    }
    uint8_t signature[2 * OST_KEY_SIZE];
    uint32_t length = 0;
    if (signer->ops->Sign(signer, tbs.data(), static_cast<uint32_t>(tbs.size()), signature,
                          sizeof signature, &length) != 0 ||
        length == 0 || length > sizeof signature) {
        return OST_E_FAILED;
    }
    out = der::sequence({tbs, der::dstuAlgorithm(), der::signatureBits(signature, length)});
    return OST_OK;
}

} // namespace ostrel

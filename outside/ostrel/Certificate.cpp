// The certificate object: decoding and encoding, the signed part and times.
#include "outside/ostrel/Certificate.h"

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ExtensionValues.h"

#include <openssl/asn1.h>

#include <ctime>

namespace ostrel {

// Parses an X.509 certificate and holds two matching views of it: OpenSSL's typed object for
// reading fields, and the raw signed part that firstInnerElement cuts out of the same input. A new
// input is checked in full before it replaces both, so a failed decode leaves the previous
// certificate in place. The alternative names are read from the typed object on demand and dropped
// with it. Pointers handed out earlier belong to this object and end with the next successful
// decode.
extern const OstCertificateOps kCertificateOps;

Certificate::Certificate() : Object(&kCertificateOps.base, OST_IID_CERTIFICATE) {}

Certificate::~Certificate() {
    GENERAL_NAMES_free(altNames_);
    X509_free(x509_);
}

int32_t Certificate::decode(const Blob* der) {
    const unsigned char* p = der->Data;
    X509* decoded = d2i_X509(nullptr, &p, der->Length);
    if (!decoded) {
        return OST_E_DECODE;
    }
    std::vector<uint8_t> tbs;
    // d2i_X509 moves p past what it consumed, so any other end position means trailing bytes.
    if (p != der->Data + der->Length ||
        !firstInnerElement(der->Data, static_cast<size_t>(der->Length), tbs)) {
        X509_free(decoded);
        return OST_E_DECODE;
    }
    // Taken only for the swap, so that altNames cannot pair the new certificate with names from
    // the old one.
    std::lock_guard<std::mutex> lock(altNamesLock_);
    X509_free(x509_);
    x509_ = decoded;
    tbs_ = std::move(tbs);
    GENERAL_NAMES_free(altNames_);
    altNames_ = nullptr;
    altNamesRead_ = false;
    return OST_OK;
}

int32_t Certificate::altNames(const GENERAL_NAMES** names) {
    std::lock_guard<std::mutex> lock(altNamesLock_);
    if (!altNamesRead_) {
        altNamesStatus_ = OST_OK;
        int index = x509_ ? X509_get_ext_by_NID(x509_, NID_subject_alt_name, -1) : -1;
        if (index >= 0) {
            auto decoded =
                decodeWhole<GENERAL_NAMES>(X509_EXTENSION_get_data(X509_get_ext(x509_, index)),
                                           d2i_GENERAL_NAMES, GENERAL_NAMES_free);
            altNames_ = decoded.release();
            altNamesStatus_ = altNames_ ? OST_OK : OST_E_DECODE;
        }
        // Set after a failure too: a damaged extension is parsed once and its status kept.
        altNamesRead_ = true;
    }
    *names = altNames_;
    return altNamesStatus_;
}

int32_t Certificate::encode(Blob* out) {
    if (!x509_) {
        return OST_E_EMPTY;
    }
    der::Bytes bytes = der::encoded(x509_, i2d_X509);
    return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
}

bool firstInnerElement(const uint8_t* der, size_t length, std::vector<uint8_t>& element) {
    const unsigned char* p = der;
    long contentLength = 0;
    int tag = 0;
    int cls = 0;
    // ASN1_get_object moves p past the header and sets 0x80 on error. For 30 05 02 01 07 05 00 the
    // element copied below is 02 01 07, header included.
    int flags = ASN1_get_object(&p, &contentLength, &tag, &cls, static_cast<long>(length));
    if ((flags & 0x80) || tag != V_ASN1_SEQUENCE || cls != V_ASN1_UNIVERSAL ||
        !(flags & V_ASN1_CONSTRUCTED)) {
        return false;
    }
    const unsigned char* inner = p;
    long left = static_cast<long>(der + length - inner);
    flags = ASN1_get_object(&p, &contentLength, &tag, &cls, left);
    if ((flags & 0x80) || (flags & 1) /* indefinite */) {
        return false;
    }
    const unsigned char* end = p + contentLength;
    if (end > der + length) {
        return false;
    }
    element.assign(inner, end);
    return true;
}

namespace {

// 0 = Sunday, for the Gregorian calendar.
uint16_t dayOfWeek(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as the end of the previous year, after its leap day. 2024-01-01
    // uses 2023: 2023 + 505 - 20 + 5 + 0 + 1 = 2514, and 2514 % 7 = 1, Monday.
    if (month < 3) {
        year -= 1;
    }
    return static_cast<uint16_t>((year + year / 4 - year / 100 + year / 400 +
                                  offsets[month - 1] + day) % 7);
}

} // namespace

bool timeOf(const ASN1_TIME* time, VdSystemTime* out) {
    struct tm parts = {};
    // The null test matters: ASN1_TIME_to_tm takes a null time as the current time.
    if (!time || !ASN1_TIME_to_tm(time, &parts)) {
        return false;
    }
    out->wYear = static_cast<uint16_t>(parts.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
    out->wDay = static_cast<uint16_t>(parts.tm_mday);
    out->wHour = static_cast<uint16_t>(parts.tm_hour);
    out->wMinute = static_cast<uint16_t>(parts.tm_min);
    out->wSecond = static_cast<uint16_t>(parts.tm_sec);
    out->wMilliseconds = 0;
    out->wDayOfWeek = dayOfWeek(out->wYear, out->wMonth, out->wDay);
    return true;
}

} // namespace ostrel

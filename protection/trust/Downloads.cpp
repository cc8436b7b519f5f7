// What may be kept of the network (TrustNetwork.h): downloaded CRLs, the one CRL download
// of a certificate, and certificates from OCSP or LDAP.
#include "protection/trust/include/TrustNetwork.h"

#include "protection/include/VdEngineRevocation.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace trust {

namespace {

// A CRL read through the factory's own table (the issuer as wide text, the delta flag).
std::unique_ptr<OstCrlInfo> crlInfo(OstObject* crl) {
    const OstCrlOps* ops = interfaceOps<OstCrlOps>(crl, OST_IID_CRL);
    auto info = std::make_unique<OstCrlInfo>();
    // Null covers both a CRL without this table and one that fails to read. keepCrl turns it into
    // notGenuine for the incoming CRL, while newerStored passes over such a stored one.
    if (!ops || ops->Info(crl, info.get()) != OST_OK) {
        return nullptr;
    }
    // newerStored builds a std::u16string from this array, which reads on until a zero; ending it
    // here bounds that read whatever Info wrote.
    info->issuer[OST_NAME_MAX] = u'\0';
    return info;
}

// a is older than b: a lower CRL number, or the same (or no) number issued earlier.
bool older(PkiEngine* e, const OstCrlInfo& a, const OstCrlInfo& b) {
    // A number decides only when both CRLs carry one. memcmp orders by the first differing byte,
    // which is numeric order for big-endian numbers of one fixed width: 00 09 comes before 01 00.
    if ((a.flags & OST_CRL_NUMBER) && (b.flags & OST_CRL_NUMBER)) {
        const int order = std::memcmp(a.number, b.number, OST_SERIAL_SIZE);
        if (order != 0) {
            return order < 0;
        }
    }
    // Equal times give false, so a CRL downloaded twice is not older than itself and keepCrl saves
    // it again instead of answering notNewer.
    return e->Ops->CompareTimes(e, &a.thisUpdate, &b.thisUpdate) < 0;
}

// The storage holds a CRL of the same CA and kind that is newer than the incoming one.
bool newerStored(const Tables& tables, const OstCrlInfo& incoming) {
    CrlStorage* crls = tables.crls;
    StorageNode node = nullptr;
    for (int32_t r = crls->Ops->First(crls, &node); r == VD_STORAGE_OK;
         r = crls->Ops->Next(crls, &node)) {
        ObjectRef stored;
        if (crls->Ops->GetCrl(crls, node, stored.out()) != VD_STORAGE_OK) {
            continue;
        }
        std::unique_ptr<OstCrlInfo> held = crlInfo(stored.get());
        // Age counts only between CRLs of one line: same issuer name, same authority key and same
        // delta flag. A stored delta numbered 12 therefore does not keep out a full CRL numbered
        // 11. Mind the order of the arguments to older: the incoming CRL comes first, so true
        // means the held one is newer.
        if (held && std::u16string(held->issuer) == std::u16string(incoming.issuer) &&
            (held->flags & OST_CRL_AUTHORITY_KEY_ID) &&
            std::memcmp(held->authorityKeyId, incoming.authorityKeyId, OST_KEY_ID_SIZE) == 0 &&
            (held->flags & OST_CRL_DELTA) == (incoming.flags & OST_CRL_DELTA) &&
            older(tables.engine, incoming, *held)) {
            return true;
        }
    }
    return false;
}

// The CA of the source in the storage, when it may sign CRLs.
ObjectRef crlSigner(const Tables& tables, const CrlSource& source) {
    CertificateStorage* s = tables.certificates;
    StorageNode node = nullptr;
    ObjectRef ca;
    if (!s || s->Ops->FindByKeyId(s, source.issuer.c_str(), source.keyId.data(), &node, nullptr) !=
                  VD_STORAGE_OK ||
        s->Ops->GetCertificate(s, node, ca.out()) != VD_STORAGE_OK || !maySignCrls(ca.get())) {
        // maySignCrls can refuse a certificate that is already loaded into ca. Dropping it here
        // lets callers test the result for empty and nothing more.
        ca.reset();
    }
    return ca;
}

} // namespace

bool isWebAddress(const std::string& url) {
    auto startsWith = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (url.size() <= n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            // Only the address is lowered, so the prefixes passed in must be lower case. The cast
            // matters because tolower is undefined for a negative char.
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

// Makes a plain file name out of a downloaded address. "x/My%20List.CRL?v=2" loses its query, then
// its folder, then the percent sign, giving "My20List.CRL"; the ending comes off and goes back on
// in lower case, so the result is "My20List.crl".
std::string safeCrlFileName(const std::string& url) {
    // The query goes first, because it may hold slashes itself: in "list.crl?from=a/b" the search
    // for the last slash would otherwise yield "b".
    std::string last = url.substr(0, url.find_first_of("?#"));
    const size_t slash = last.find_last_of("/\\");
    if (slash != std::string::npos) {
        last = last.substr(slash + 1);
    }
    std::string name;
    for (char c : last) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        // Leading dots are dropped, so the name can be neither ".." nor a hidden file. ".crl"
        // becomes "crl", is then too short to have the ending removed, and ends up as "crl.crl".
        if (plain && !(c == '.' && name.empty())) {
            name += c;
        }
    }
    auto endsWithCrl = [](const std::string& s) {
        if (s.size() < 4) {
            return false;
        }
        std::string tail = s.substr(s.size() - 4);
        for (char& c : tail) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return tail == ".crl";
    };
    // Taking the ending off in either case and adding it once below makes "a", "a.crl" and "a.CRL"
    // all give "a.crl".
    if (endsWithCrl(name)) {
        name.resize(name.size() - 4);
    }
    // Removing the ending can lay bare further dots: "a..crl" is "a." at this point and becomes
    // "a.crl" in the end.
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    // An address that ends in a slash leaves no name at all and is saved as "downloaded.crl".
    return (name.empty() ? std::string("downloaded") : name) + ".crl";
}

bool crlSourceOf(const Tables& tables, OstObject* certificate, CrlSource& out) {
    Identity id;
    // Without an authority key identifier the CA is known by name alone, which is not enough for
    // the key comparison in keepCrl. out is left untouched on false.
    if (!readIdentity(tables, certificate, id) || !id.hasAuthority) {
        return false;
    }
    out.issuer = id.issuer;
    out.keyId = id.authority;
    return true;
}

// The steps run from claim to proof: decode, compare the issuer and key the CRL names, verify its
// signature with the stored CA, compare its age, and write last. A CRL that fails one of them
// never reaches SaveCrl.
CrlKept keepCrl(const Tables& tables, const Bytes& der, const std::string& fileName,
                const CrlSource& source) {
    PkiEngine* e = tables.engine;
    OstrelInterface* f = tables.formats;
    // A missing storage counts as a failed write, which makes downloadCrls end its run instead of
    // fetching the next point for nothing.
    if (!tables.crls) {
        return CrlKept::writeFailed;
    }
    // The blob is a view into der, not a copy, so der must stay unchanged until SaveCrl, which
    // stores the very bytes that were received and verified.
    Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    ObjectRef crl;
    std::array<char, VD_ENGINE_NAME_SIZE> name{};
    KeyId authority{};
    int32_t flags = 0;
    if (der.empty() || !PkiOps_DecodeCrl(e)(e, f, &blob, crl.out()) ||
        !PkiOps_GetCrlInfo(e)(e, f, crl.get(), name.data(), nullptr, nullptr, authority.data(),
                              nullptr, &flags)) {
        return CrlKept::notGenuine;
    }
    name.back() = '\0';
    // The expected issuer and key come from the certificate, not from the download, so a genuine
    // CRL of some other CA is refused here too.
    if (source.issuer != name.data() || !(flags & VD_CRL_AUTHORITY_KEY_ID) ||
        authority != source.keyId) {
        return CrlKept::notGenuine;
    }
    ObjectRef ca = crlSigner(tables, source);
    // The verifying certificate is looked up in the storage; nothing the download brings along can
    // take its place.
    if (!ca || !PkiOps_VerifyCrl(e)(e, f, crl.get(), ca.get())) {
        return CrlKept::notGenuine;
    }
    // Never roll the storage back: an older CRL of the same CA and kind is not kept.
    std::unique_ptr<OstCrlInfo> incoming = crlInfo(crl.get());
    if (!incoming) {
        return CrlKept::notGenuine;
    }
    if (newerStored(tables, *incoming)) {
        return CrlKept::notNewer;
    }
    return tables.crls->Ops->SaveCrl(tables.crls, fileName.c_str(), &blob) == VD_STORAGE_OK
               ? CrlKept::kept
               : CrlKept::writeFailed;
}

int CrlDownload::count(PointResult what) const {
    int n = 0;
    for (PointResult r : result) {
        n += r == what ? 1 : 0;
    }
    return n;
}

bool CrlDownload::anyWeb() const {
    for (PointResult r : result) {
        // The three excluded results are those of points for which fetch was not called, so true
        // means that at least one download was attempted.
        if (r != PointResult::absent && r != PointResult::notWeb && r != PointResult::notTried) {
            return true;
        }
    }
    return false;
}

CrlDownload downloadCrls(const Tables& tables, OstObject* certificate, const Fetch& fetch) {
    CrlDownload download;
    CrlSource source;
    download.sourceRead = crlSourceOf(tables, certificate, source);
    if (!download.sourceRead) {
        return download;
    }
    // keepCrl would refuse every CRL without this CA, so nothing is fetched. sourceRead and
    // caStored tell the caller which of the two early returns was taken.
    download.caStored = static_cast<bool>(crlSigner(tables, source));
    if (!download.caStored) {
        return download;
    }
    PkiEngine* e = tables.engine;
    // Both addresses are read before the first fetch, so the caller sees both even when the first
    // point ends the run.
    for (int32_t i = 0; i < 2; ++i) {
        char url[VD_ENGINE_TEXT_SIZE] = {};
        // An empty address counts as absent, the same as a failed read.
        if (!e->Ops->GetCrlPoint(e, certificate, i, url) || url[0] == '\0') {
            download.result[i] = PointResult::absent;
            continue;
        }
        url[sizeof url - 1] = '\0';
        download.address[i] = url;
        download.result[i] = isWebAddress(url) ? PointResult::notTried : PointResult::notWeb;
    }
    for (size_t i = 0; i < 2; ++i) {
        if (download.result[i] != PointResult::notTried) {
            continue;
        }
        Bytes der;
        switch (fetch(download.address[i], der)) {
        case Fetched::stop:
            download.result[i] = PointResult::stopped;
            // Returning here leaves a second web address at notTried, which sets it apart from one
            // that was fetched and failed.
            return download;
        case Fetched::failed:
            download.result[i] = PointResult::failed;
            // This continue belongs to the for loop, not the switch: the second point still gets
            // its turn after a failed download.
            continue;
        case Fetched::ok:
            break;
        }
        // The second point is fetched whether the first CRL was kept, refused or not newer. Only a
        // failed write ends the run, since the next CRL would go to the same storage.
        switch (keepCrl(tables, der, safeCrlFileName(download.address[i]), source)) {
        case CrlKept::kept:
            download.result[i] = PointResult::kept;
            break;
        case CrlKept::notNewer:
            download.result[i] = PointResult::notNewer;
            break;
        case CrlKept::notGenuine:
            download.result[i] = PointResult::notGenuine;
            break;
        case CrlKept::writeFailed:
            download.result[i] = PointResult::writeFailed;
            return download;
        }
    }
    return download;
}

Taken mayTakeFromNetwork(const Tables& tables, OstObject* certificate, const std::string& issuer,
                         const Serial& serial) {
    Identity id;
    if (!readIdentity(tables, certificate, id)) {
        return Taken::unreadable;
    }
    // Issuer and serial together identify a certificate, so a readable one that differs in either
    // is not the one requested.
    if (id.issuer != issuer || id.serial != serial) {
        return Taken::notAsked;
    }
    // Issued by itself: a trust anchor, which only the user places in the storage.
    return id.subject == id.issuer ? Taken::selfIssued : Taken::yes;
}

bool storeFromNetwork(const Tables& tables, OstObject* certificate, Verdict chain) {
    Identity id;
    // The caller passes in the verdict of a chain check it has already made. The self-issued test
    // is repeated here, so a valid chain alone does not let a trust anchor in.
    if (chain != Verdict::valid || !tables.certificates || !readIdentity(tables, certificate, id) ||
        id.subject == id.issuer) {
        return false;
    }
    Bytes der = encodingOf(tables.formats, certificate);
    Blob blob{static_cast<int32_t>(der.size()), der.data()};
    StorageNode node = nullptr;
    // encodingOf returns nothing on failure, and such an empty blob must not reach AddCertificate.
    return !der.empty() &&
           tables.certificates->Ops->AddCertificate(tables.certificates, &blob, &node) == VD_STORAGE_OK;
}

} // namespace trust

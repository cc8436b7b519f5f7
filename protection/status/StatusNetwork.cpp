// The status services' network steps (StatusServices.h): the OCSP check, the LDAP look-up
// and the CRL download. Whatever comes from the network is believed only after the same
// checks as a certificate or CRL of the storage, and never as a trust anchor.
#include "protection/status/StatusServices.h"

#include "protection/status/StatusCodes.h"

#include "protection/engine/OcspCheck.h"
#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngineRevocation.h"
#include "protection/network/NetworkModule.h"

#include "platform/Cp1251.h"

#include <cstdlib>
#include <cstring>

namespace veldan {

using engine::ObjectRef;
using namespace status;

namespace {

// Issued by itself (its issuer name is its own): a trust anchor, whoever signed it.
bool selfIssued(PkiEngine* e, OstrelInterface* f, OstObject* cert) {
    char issuer[VD_ENGINE_NAME_SIZE];
    char subject[VD_ENGINE_NAME_SIZE];
    return !e->Ops->GetIssuerAndSerial(e, f, cert, issuer, nullptr, nullptr) ||
           !e->Ops->GetSubjectInfo(e, f, cert, subject, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr) ||
           std::strcmp(issuer, subject) == 0;
}

} // namespace

int32_t StatusServices::chainAfterOcsp(OstObject* certificate, const SystemTime* time) {
    ChainState state;
    state.skipRevocation = true;
    return chain(certificate, time, false, state);
}

int32_t StatusServices::checkOcsp(const char* issuer, const uint8_t* serial,
                                  OstObject** certificate, const SystemTime* time) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!isOpen()) {
        return kStorage;
    }
    if (!certificate || (!*certificate && (!issuer || !serial))) {
        return 2;
    }
    OstObject* given = *certificate;
    char name[VD_ENGINE_NAME_SIZE];
    uint8_t number[20];
    uint8_t authority[32] = {};
    bool hasAuthority = false;
    if (given) {
        if (!d.engine->Ops->GetIssuerAndSerial(d.engine, d.formats, given, name, number, nullptr)) {
            return kBadCertificate;
        }
        hasAuthority = keyId(given, true, authority) == 1;
    } else {
        std::strncpy(name, issuer, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        std::memcpy(number, serial, 20);
    }
    // The issuing CA: the answer must come from it or from a responder it issued.
    ObjectRef issuerCert;
    if (int32_t r = findIssuer(name, authority, hasAuthority, time, &issuerCert.object); r != 0) {
        return r == kNotFound ? kResponderNotFound : r;
    }
    uint8_t issuerKeyId[32];
    keyId(issuerCert.object, false, issuerKeyId);
    Blob requestDer{};
    if (!PkiOps_CreateOcspRequest(d.engine)(d.engine, d.formats, given, given ? nullptr : name,
                                            given ? nullptr : number,
                                            given ? nullptr : issuerKeyId, &requestDer, time)) {
        return 33;
    }
    ObjectRef request;
    const bool requestRead =
        PkiOps_DecodeOcspRequest(d.engine)(d.engine, d.formats, &requestDer, &request.object) == 1;
    Blob responseDer{};
    const int32_t sent = d.network ? d.network->send(requestDer, VD_REQUEST_OCSP, responseDer)
                                   : 0xFFFF;
    d.engine->Ops->FreeBlob(d.engine, &requestDer);
    if (sent != 0) {
        return sent == 8 ? 8 : kOcspUnreachable;
    }
    ObjectRef response;
    const bool responseRead = PkiOps_DecodeOcspResponse(d.engine)(d.engine, d.formats, &responseDer,
                                                                  &response.object) == 1;
    d.network->freeBlob(responseDer);
    if (!requestRead || !responseRead) {
        return kOcspInvalid;
    }
    engine::OcspStatus status;
    switch (engine::checkOcspResponse(d.formats, request.object, response.object, issuerCert.object,
                                      nullptr, now(), {}, status)) {
    case engine::OcspVerdict::accepted:
        break;
    case engine::OcspVerdict::notSuccessful:
        return kOcspUnreachable;
    case engine::OcspVerdict::untrustedResponder:
        return kResponderInvalid;
    default:
        return kOcspInvalid; // a replayed, stale or foreign answer
    }
    if (status.certStatus == OST_OCSP_REVOKED) {
        return kRevokedByOcsp;
    }
    if (!status.good()) {
        return kOcspUnreachable; // "unknown": the status is not determined
    }
    // The certificate: the one given, else the one the answer carries.
    ObjectRef carried;
    OstObject* subject = given;
    bool fromNetwork = false;
    if (!given) {
        Blob der{};
        if (!PkiOps_GetOcspCertStatus(d.engine)(d.engine, d.formats, response.object, &der, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr)) {
            return kOcspInvalid;
        }
        const int32_t decoded = d.engine->Ops->DecodeCertificate(d.engine, d.formats, &der, &carried.object);
        d.engine->Ops->FreeBlob(d.engine, &der);
        if (!decoded) {
            return kBadCertificate;
        }
        subject = carried.object;
        fromNetwork = true;
    }
    if (fromNetwork && selfIssued(d.engine, d.formats, subject)) {
        return kBadCertificate; // never a trust anchor from the network
    }
    // The answer says nothing about whether the certificate is genuine: its chain does.
    if (int32_t r = chainAfterOcsp(subject, time); r != 0) {
        return r;
    }
    if (d.parameters->parameters().storage.saveCertificatesFromOcspLdap) {
        const std::vector<uint8_t> der = derOf(subject);
        Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        StorageNode node = nullptr;
        if (!der.empty() && d.certificates->Ops->AddCertificate(d.certificates, &blob, &node) == 0 &&
            !node) {
            d.certificates->Ops->FindByIssuerAndSerial(d.certificates, name, number, &node);
        }
        mark(node, subject);
    }
    if (!given) {
        *certificate = carried.object;
        carried.object = nullptr;
    }
    return 0;
}

int32_t StatusServices::lookUpLdap(const char* issuer, const uint8_t serial[20],
                                   OstObject** certificate) {
    if (!d.engine) {
        return kNotStarted;
    }
    *certificate = nullptr;
    if (!d.ldap) {
        return kLdapFailed;
    }
    if (!d.parameters || d.parameters->readIfNeeded() != 0) {
        return 4;
    }
    const LdapParameters& ldap = d.parameters->parameters().ldap;
    const std::string server = platform::utf8ToCp1251(ldap.server);
    const std::string user = ldap.anonymous ? std::string() : platform::utf8ToCp1251(ldap.user);
    std::string password = ldap.anonymous ? std::string() : platform::utf8ToCp1251(ldap.password);
    const int32_t connected = d.ldap->ops->Connect(d.ldap, server.c_str(),
                                                   std::atoi(ldap.port.c_str()), user.c_str(),
                                                   password.c_str()) & 0xFFFF;
    std::fill(password.begin(), password.end(), '\0');
    if (connected == 1 || connected == 10) {
        d.ldap->ops->Disconnect(d.ldap);
        return kLdapFailed;
    }
    char hex[VD_ENGINE_SERIAL_HEX_SIZE];
    d.engine->Ops->SerialToHex(d.engine, serial, 0, hex);
    Blob der{};
    const int32_t found = d.ldap->ops->FindCertificate(d.ldap, hex, issuer, &der) & 0xFFFF;
    d.ldap->ops->Disconnect(d.ldap);
    if (found != 0) {
        d.ldap->ops->FreeBlob(d.ldap, &der);
        return found == 4 ? kNotFound : kLdapFailed;
    }
    ObjectRef cert;
    const int32_t decoded = d.engine->Ops->DecodeCertificate(d.engine, d.formats, &der, &cert.object);
    d.ldap->ops->FreeBlob(d.ldap, &der);
    if (!decoded) {
        return kBadCertificate;
    }
    char name[VD_ENGINE_NAME_SIZE];
    uint8_t number[20];
    if (!d.engine->Ops->GetIssuerAndSerial(d.engine, d.formats, cert.object, name, number, nullptr) ||
        std::strcmp(name, issuer) != 0 || std::memcmp(number, serial, 20) != 0) {
        return kNotFound; // not the certificate asked for
    }
    if (selfIssued(d.engine, d.formats, cert.object)) {
        return kBadCertificate; // never a trust anchor from the network
    }
    if (d.parameters->parameters().storage.saveCertificatesFromOcspLdap) {
        if (int32_t r = checkChain(cert.object, nullptr, true); r != 0) {
            return r;
        }
        const std::vector<uint8_t> bytes = derOf(cert.object);
        Blob blob{static_cast<int32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
        StorageNode node = nullptr;
        d.certificates->Ops->AddCertificate(d.certificates, &blob, &node);
    }
    *certificate = cert.object;
    cert.object = nullptr;
    return 0;
}

int32_t StatusServices::downloadCrls(OstObject* certificate, bool forced) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!isOpen()) {
        return kStorage;
    }
    char issuer[VD_ENGINE_NAME_SIZE];
    if (!d.engine->Ops->GetIssuerAndSerial(d.engine, d.formats, certificate, issuer, nullptr, nullptr)) {
        return kBadCertificate;
    }
    const StorageParameters& storage = d.parameters->parameters().storage;
    if (!forced && d.crls->Ops->HasValidCrl(d.crls, issuer, storage.checkFullAndDelta ? 0 : 1) == 1) {
        return 0;
    }
    std::vector<std::string> addresses;
    char url[VD_ENGINE_TEXT_SIZE];
    for (int32_t i = 0; i < 2; ++i) {
        if (d.engine->Ops->GetCrlPoint(d.engine, certificate, i, url) &&
            (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0)) {
            addresses.emplace_back(url);
        }
    }
    if (addresses.empty()) {
        return 2;
    }
    // The CRLs must be the issuer's: its name, its key identifier, its signature.
    uint8_t authority[32];
    const bool hasAuthority = keyId(certificate, true, authority) == 1;
    ObjectRef issuerCert;
    if (findIssuer(issuer, authority, hasAuthority, nullptr, &issuerCert.object) != 0) {
        return kNotKept;
    }
    uint8_t issuerKeyId[32];
    keyId(issuerCert.object, false, issuerKeyId);
    int32_t usage = 0;
    if (d.engine->Ops->GetKeyUsage(d.engine, issuerCert.object, &usage) && !(usage & kCrlSign)) {
        return kNotKept;
    }
    for (const std::string& address : addresses) {
        Blob der{};
        if (int32_t r = d.network ? d.network->download(address, der) : 0xFFFF; r != 0) {
            return r;
        }
        ObjectRef crl;
        char name[VD_ENGINE_NAME_SIZE];
        uint8_t keyId[32] = {};
        int32_t flags = 0;
        const bool genuine =
            PkiOps_DecodeCrl(d.engine)(d.engine, d.formats, &der, &crl.object) &&
            PkiOps_GetCrlInfo(d.engine)(d.engine, d.formats, crl.object, name, nullptr, nullptr,
                                        keyId, nullptr, &flags) &&
            std::strcmp(name, issuer) == 0 && (flags & VD_CRL_AUTHORITY_KEY_ID) &&
            std::memcmp(keyId, issuerKeyId, 32) == 0 &&
            PkiOps_VerifyCrl(d.engine)(d.engine, d.formats, crl.object, issuerCert.object);
        const bool kept = genuine && d.crls->Ops->SaveCrl(d.crls, address.c_str(), &der) == 0;
        d.network->freeBlob(der);
        if (!kept) {
            return kNotKept;
        }
    }
    return 0;
}

} // namespace veldan

// The status services' network steps (StatusServices.h): the OCSP check, the LDAP look-up
// and the CRL download, each over the trust rules of what may be taken from the network.
#include "protection/status/StatusServices.h"

#include "protection/include/VdEngineRevocation.h"
#include "protection/network/NetworkModule.h"
#include "protection/trust/include/TrustNetwork.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace veldan {

namespace {

// The choice of code steers silentCheck: VdOcspRequestFailed lets it go on to its next source,
// while other failures end the check there.
int32_t ocspCode(trust::OcspFault fault) {
    using trust::OcspFault;
    switch (fault) {
    case OcspFault::none:
        return VdSuccess;
    case OcspFault::caNotFound:
    case OcspFault::responderNotFound:
        return VdOcspCertificateNotFound;
    case OcspFault::requestFailed:
        return VdBadDataFormat;
    // The responder gave no usable verdict, so this shares the code of a failed transfer and
    // silentCheck may still try another way.
    case OcspFault::notSuccessful:
        return VdOcspRequestFailed;
    case OcspFault::responderUnreadable:
        return VdStorageFailed;
    case OcspFault::responderInvalid:
    case OcspFault::notAResponder:
        return VdOcspCertificateInvalid;
    case OcspFault::carriedUnreadable:
        return VdCertificateUnusable;
    default:
        return VdOcspResponseInvalid; // a replayed, stale, foreign or damaged answer
    }
}

} // namespace

// Works in two modes. With *certificate set, that certificate is checked and the pointer stays as
// it is. With it null, issuer and serial name the certificate, and on success *certificate
// receives the one carried in the answer, which the caller must release. A failure leaves
// *certificate unchanged.
int32_t StatusServices::checkOcsp(const char* issuer, const uint8_t* serial,
                                  OstObject** certificate, const SystemTime* time) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!isOpen()) {
        return VdStorageFailed;
    }
    if (!certificate || (!*certificate && (!issuer || !serial))) {
        return VdInvalidParameter;
    }
    OstObject* given = *certificate;
    const trust::Tables t = tables();
    const trust::CheckTime at = checkTime(time);
    const std::string name = given ? std::string() : std::string(issuer);
    trust::Serial number{};
    if (!given) {
        // Copies the full size of trust::Serial, so the caller's buffer must hold that many bytes;
        // a shorter serial has to be padded beforehand.
        std::memcpy(number.data(), serial, number.size());
    }
    trust::OcspRequest request;
    // Exactly one description goes in: the certificate itself, or the name and number with a null
    // certificate.
    if (trust::OcspFault fault = trust::makeOcspRequest(t, given, given ? nullptr : &name,
                                                        given ? nullptr : &number, at, request);
        fault != trust::OcspFault::none) {
        return ocspCode(fault);
    }
    const Blob requestDer{static_cast<int32_t>(request.der.size()), request.der.data()};
    Blob responseDer{};
    // A missing network module counts as a failed send. The return below therefore also guarantees
    // that d.network is set where freeBlob is called.
    const int32_t sent = d.network ? d.network->send(requestDer, VD_REQUEST_OCSP, responseDer)
                                   : 0xFFFF;
    if (sent != 0) {
        // The proxy failure keeps its own code, which makes silentCheck stop; other send errors
        // become VdOcspRequestFailed, after which it may turn to LDAP.
        return sent == VdProxyAuthenticationFailed ? sent : VdOcspRequestFailed;
    }
    // The bytes are copied because the blob goes back to the network module right after. A null or
    // empty blob becomes an empty response, left for takeOcspAnswer to judge.
    const trust::Bytes response = responseDer.Data && responseDer.Length > 0
                                      ? trust::Bytes(responseDer.Data,
                                                     responseDer.Data + responseDer.Length)
                                      : trust::Bytes();
    d.network->freeBlob(responseDer);
    CrlFetcher fetcher(*this);
    trust::OcspAnswer answer;
    if (trust::OcspFault fault = trust::takeOcspAnswer(t, request, response, at, chainSettings(),
                                                       &fetcher, answer);
        fault != trust::OcspFault::none) {
        return ocspCode(fault);
    }
    const trust::OcspOutcome outcome =
        trust::useOcspAnswer(t, answer, given, at, chainSettings(), &fetcher);
    // A refusal is reported before the chain result is looked at, so a chain fault cannot hide it.
    if (outcome.use == trust::OcspUse::refused) {
        return VdCertificateRevokedByOcsp;
    }
    // An accepted answer is not enough: the chain that came with the outcome must be valid too.
    if (int32_t r = chainCode(outcome.chain); r != 0) {
        return r;
    }
    // Saving needs both the outcome's consent and the setting, and its result does not affect the
    // check. It has to come before the release below, which takes the object out of
    // answer.carried.
    if (outcome.keep && d.parameters->parameters().storage.saveCertificatesFromOcspLdap) {
        trust::storeFromNetwork(t, given ? given : answer.carried.get(), outcome.chain.verdict);
    }
    if (!given) {
        *certificate = answer.carried.release();
    }
    return VdSuccess;
}

// Past the engine test *certificate is null unless the call succeeds, and the caller then owns the
// object. Issuer and serial are used untested, and whether the storage is open is left to the
// caller.
int32_t StatusServices::lookUpLdap(const char* issuer, const uint8_t serial[20],
                                   OstObject** certificate) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    *certificate = nullptr;
    if (!d.ldap) {
        return VdLdapFailed;
    }
    if (!d.parameters || d.parameters->readIfNeeded() != 0) {
        return VdRegistryReadFailed;
    }
    const LdapParameters& ldap = d.parameters->parameters().ldap;
    const std::string server = platform::utf8ToCp1251(ldap.server);
    const std::string user = ldap.anonymous ? std::string() : platform::utf8ToCp1251(ldap.user);
    // Not const, so that this converted copy can be overwritten once Connect has returned. An
    // anonymous login sends an empty user and password.
    std::string password = ldap.anonymous ? std::string() : platform::utf8ToCp1251(ldap.password);
    // Only the low 16 bits of the result count: 0x1000A is read as 10. A port text that does not
    // start with a number becomes 0 through atoi.
    const int32_t connected = d.ldap->ops->Connect(d.ldap, server.c_str(),
                                                   std::atoi(ldap.port.c_str()), user.c_str(),
                                                   password.c_str()) & 0xFFFF;
    std::fill(password.begin(), password.end(), '\0');
    // Only these two results end the attempt; after another nonzero one the search still runs and
    // its own result decides.
    if (connected == 1 || connected == 10) {
        d.ldap->ops->Disconnect(d.ldap);
        return VdLdapFailed;
    }
    char hex[VD_ENGINE_SERIAL_HEX_SIZE];
    d.engine->Ops->SerialToHex(d.engine, serial, 0, hex);
    Blob der{};
    // The blob is read after the connection is closed, and each path from here must free it
    // through the LDAP module.
    const int32_t found = d.ldap->ops->FindCertificate(d.ldap, hex, issuer, &der) & 0xFFFF;
    d.ldap->ops->Disconnect(d.ldap);
    if (found != 0) {
        d.ldap->ops->FreeBlob(d.ldap, &der);
        return found == 4 ? VdCertificateNotFound : VdLdapFailed;
    }
    trust::ObjectRef cert;
    // Nonzero means success here, unlike the LDAP calls above. The blob is freed before the result
    // is tested, so both outcomes release it.
    const int32_t decoded = d.engine->Ops->DecodeCertificate(d.engine, d.formats, &der, cert.out());
    d.ldap->ops->FreeBlob(d.ldap, &der);
    if (!decoded) {
        return VdCertificateUnusable;
    }
    const trust::Tables t = tables();
    trust::Serial number{};
    std::memcpy(number.data(), serial, number.size());
    // What the directory returned is compared with the name and number asked for before it is
    // stored or handed out.
    switch (trust::mayTakeFromNetwork(t, cert.get(), issuer, number)) {
    case trust::Taken::yes:
        break;
    case trust::Taken::notAsked:
        return VdCertificateNotFound; // not the certificate asked for
    default:
        return VdCertificateUnusable; // never a trust anchor from the network
    }
    // The chain is checked here only when the certificate is to be saved; a bad chain then fails
    // the whole look-up. With saving off, the certificate goes out without a chain check, and the
    // caller must do its own, as silentCheck does.
    if (d.parameters->parameters().storage.saveCertificatesFromOcspLdap) {
        CrlFetcher fetcher(*this);
        const trust::ChainResult chain =
            trust::checkChain(t, cert.get(), checkTime(nullptr), chainSettings(), &fetcher);
        if (int32_t r = chainCode(chain); r != 0) {
            return r;
        }
        trust::storeFromNetwork(t, cert.get(), chain.verdict);
    }
    *certificate = cert.release();
    return VdSuccess;
}

// Fetches the CRLs for the certificate's issuer. Unless forced, a valid stored CRL ends the call
// with success and no network traffic.
int32_t StatusServices::downloadCrls(OstObject* certificate, bool forced) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!isOpen()) {
        return VdStorageFailed;
    }
    const trust::Tables t = tables();
    trust::CrlSource source;
    if (!trust::crlSourceOf(t, certificate, source)) {
        return VdCertificateUnusable;
    }
    const StorageParameters& storage = d.parameters->parameters().storage;
    // The last argument is 0 when full and delta CRLs are both to be checked, otherwise 1. Only an
    // answer of exactly 1 skips the download.
    if (!forced &&
        d.crls->Ops->HasValidCrl(d.crls, source.issuer.c_str(), storage.checkFullAndDelta ? 0 : 1) == 1) {
        return VdSuccess;
    }
    // The callback overwrites this with the latest network error. The initial value serves when
    // nothing was fetched and no error was recorded.
    int32_t networkCode = VdFileDownloadFailed;
    const trust::CrlDownload download = trust::downloadCrls(
        t, certificate, [&](const std::string& url, trust::Bytes& der) {
            Blob blob{};
            const int32_t r = d.network ? d.network->download(url, blob) : 0xFFFF;
            if (r != 0) {
                networkCode = r;
                // An ordinary download failure lets the remaining points be tried. Another code,
                // including 0xFFFF for a missing network module, stops the download and is
                // returned below.
                return r == VdFileDownloadFailed ? trust::Fetched::failed : trust::Fetched::stop;
            }
            // A negative length is raised to 0, giving an empty range instead of an end before the
            // start. The copy must precede freeBlob.
            der.assign(blob.Data, blob.Data + std::max<int32_t>(blob.Length, 0));
            d.network->freeBlob(blob);
            return trust::Fetched::ok;
        });
    using trust::PointResult;
    if (!download.caStored) {
        return 0xFFFF;
    }
    if (!download.anyWeb()) {
        return VdInvalidParameter;
    }
    // The order of these tests sets the priority. A stop or a failed write outranks CRLs already
    // fetched from other points, while one fetched CRL outranks ordinary failures and CRLs that
    // are not genuine.
    if (download.count(PointResult::stopped) > 0) {
        return networkCode;
    }
    if (download.count(PointResult::writeFailed) > 0) {
        return 0xFFFF;
    }
    if (download.fetched() > 0) {
        return VdSuccess;
    }
    // With nothing fetched, one point that is not genuine and one that failed to download give
    // 0xFFFF, not the network code.
    return download.count(PointResult::notGenuine) > 0 ? 0xFFFF : networkCode;
}

} // namespace veldan

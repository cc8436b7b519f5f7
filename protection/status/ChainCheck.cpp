// The chain check of the status services (StatusServices.h) over the trust rules, and the
// codes of what the rules find.
#include "protection/status/StatusServices.h"

namespace veldan {

trust::Tables StatusServices::tables() const {
    return trust::Tables{d.engine, d.formats, d.certificates, d.crls};
}

trust::ChainSettings StatusServices::chainSettings() const {
    const StorageParameters& storage = d.parameters->parameters().storage;
    trust::ChainSettings settings;
    settings.checkCrls = storage.checkCrls;
    settings.onlyOwnCaCrls = storage.useOnlyOwnCaCrls;
    settings.fullAndDelta = storage.checkFullAndDelta;
    return settings;
}

trust::CheckTime StatusServices::checkTime(const SystemTime* time) const {
    trust::CheckTime at;
    at.now = now();
    if (time) {
        at.at = *time;
    }
    return at;
}

int32_t StatusServices::chainCode(const trust::ChainResult& chain) {
    using trust::Fault;
    if (chain.verdict == trust::Verdict::valid) {
        return VdSuccess;
    }
    switch (chain.fault.fault) {
    case Fault::expired:
        return VdCertificateExpired;
    case Fault::issuerNotFound:
    case Fault::rootNotStored:
        return VdCertificateNotFound;
    case Fault::storageFailed:
    case Fault::revocationUnknown:
        return VdStorageFailed;
    case Fault::noValidCrl:
        return VdNoValidCrl;
    case Fault::unreadableCrl:
    case Fault::badCrlSignature:
        return VdCrlDamaged;
    case Fault::revoked:
        return VdCertificateRevokedByCrl;
    default:
        return VdCertificateUnusable;
    }
}

int32_t StatusServices::checkChain(OstObject* certificate, const SystemTime* time,
                                   bool firstLevel) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!isOpen()) {
        return VdStorageFailed;
    }
    trust::ChainSettings settings = chainSettings();
    settings.ownRevocationKnown = !firstLevel && settings.onlyOwnCaCrls;
    CrlFetcher fetcher(*this);
    return chainCode(trust::checkChain(tables(), certificate, checkTime(time), settings, &fetcher));
}

} // namespace veldan

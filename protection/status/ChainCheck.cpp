// The chain check of the status services (StatusServices.h) over the trust rules, the codes
// of what the rules find, and the check of another folder's storages against this one.
#include "protection/status/StatusServices.h"

#include <array>

namespace veldan {

// Gathers the engine, format table and two storages into the one argument that the trust rules
// take. The pointers stay those of d.
trust::Tables StatusServices::tables() const {
    return trust::Tables{d.engine, d.formats, d.certificates, d.crls};
}

// Reads d.parameters without testing it, so a caller needs it set; open() refuses to mark the
// storages open without it.
trust::ChainSettings StatusServices::chainSettings() const {
    const StorageParameters& storage = d.parameters->parameters().storage;
    trust::ChainSettings settings;
    settings.checkCrls = storage.checkCrls;
    settings.onlyOwnCaCrls = storage.useOnlyOwnCaCrls;
    settings.fullAndDelta = storage.checkFullAndDelta;
    // The own CA: the issuer of the user's own certificate, as the check window is told.
    OstObject* own = d.ownCertificate ? d.ownCertificate() : nullptr;
    std::array<char, VD_ENGINE_NAME_SIZE> name{};
    // Only the issuer name is wanted, hence the nulls for the rest. Without an own certificate, or
    // when its issuer cannot be read, ownCaName keeps its default.
    if (own && d.engine->Ops->GetIssuerAndSerial(d.engine, d.formats, own, name.data(), nullptr,
                                                 nullptr)) {
        // The assignment below reads up to a zero byte, so one is forced into the last place to
        // keep it within the array.
        name.back() = '\0';
        settings.ownCaName = name.data();
    }
    return settings;
}

// now is filled in every case; at.at is set only when the caller asks about a particular moment,
// and otherwise keeps its default.
trust::CheckTime StatusServices::checkTime(const SystemTime* time) const {
    trust::CheckTime at;
    at.now = now();
    if (time) {
        at.at = *time;
    }
    return at;
}

// The verdict decides first; the fault is translated only for a chain that is not valid.
int32_t StatusServices::chainCode(const trust::ChainResult& chain) {
    return chain.verdict == trust::Verdict::valid ? VdSuccess : faultCode(chain.fault.fault);
}

int32_t StatusServices::faultCode(trust::Fault fault) {
    using trust::Fault;
    switch (fault) {
    case Fault::none:
        return VdSuccess;
    case Fault::expired:
        return VdCertificateExpired;
    case Fault::issuerNotFound:
    case Fault::rootNotStored:
        return VdCertificateNotFound;
    // Revocation that could not be established is reported as a failure like an unreadable
    // storage, so it does not pass for a good certificate.
    case Fault::storageFailed:
    case Fault::crlsNotListed:
    case Fault::revocationUnknown:
        return VdStorageFailed;
    case Fault::noValidCrl:
        return VdNoValidCrl;
    case Fault::unreadableCrl:
    case Fault::badCrlSignature:
        return VdCrlDamaged;
    case Fault::revoked:
        return VdCertificateRevokedByCrl;
    // A fault without a case of its own lands here, so a value added to trust::Fault gives an
    // error code until it is mapped.
    default:
        return VdCertificateUnusable;
    }
}

int32_t StatusServices::checkChain(OstObject* certificate, const SystemTime* time) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!isOpen()) {
        return VdStorageFailed;
    }
    // The fetcher works through this same object and lives on the stack, so it must not be kept
    // beyond the call below.
    CrlFetcher fetcher(*this);
    return chainCode(
        trust::checkChain(tables(), certificate, checkTime(time), chainSettings(), &fetcher));
}

// Takes the result of an issuer look-up together with the object it filled. Both callers run the
// look-up inside the argument list; issuer is a reference, so it is already filled when this body
// starts.
int32_t StatusServices::checkIssuer(trust::Fault found, trust::ObjectRef& issuer) {
    if (found != trust::Fault::none) {
        return faultCode(found);
    }
    OstObject* checked = issuer.get();
    // With a certificate given, checkStatus needs no name or serial, and it leaves checked
    // unchanged, so issuer remains the owner. The null time asks about the present.
    return checkStatus(nullptr, nullptr, &checked, nullptr);
}

// The parameter is untyped because storages of certificates and of CRLs both pass through here. A
// null one gives the same code as a closed storage of our own.
int32_t StatusServices::readyToCheck(const void* others) const {
    if (!d.engine) {
        return VdNotInitialized;
    }
    return isOpen() && others ? VdSuccess : VdStorageFailed;
}

namespace {

// Every node of another storage, in its order, through check: 0, or the first code (49 when
// the storage cannot list them). list(node, true) gives the first node, then the next ones.
template <class List, class Check> int32_t eachNode(List list, Check check) {
    StorageNode node = nullptr;
    // The same node variable is passed to each call, so the next step starts from the current
    // node. An empty storage ends at the first call and counts as success.
    for (int32_t r = list(&node, true); r != VD_STORAGE_END; r = list(&node, false)) {
        if (r != VD_STORAGE_OK) {
            return VdStorageFailed;
        }
        // The first failing node ends the walk, so the code returned says nothing about the nodes
        // after it.
        if (int32_t code = check(node); code != 0) {
            return code;
        }
    }
    return VdSuccess;
}

} // namespace

int32_t StatusServices::checkIssued(CertificateStorage* others) {
    if (int32_t r = readyToCheck(others); r != 0) {
        return r;
    }
    const trust::Tables own = tables();
    // Taken once, so that each node's issuer is looked up for the same moment however long the
    // walk lasts.
    const SystemTime at = now();
    auto list = [&](StorageNode* node, bool first) {
        return first ? others->Ops->First(others, node, 0, 0, 0)
                     : others->Ops->Next(others, node, 0, 0, 0);
    };
    return eachNode(list, [&](StorageNode node) -> int32_t {
        trust::ObjectRef certificate;
        trust::Identity id;
        if (others->Ops->GetCertificate(others, node, certificate.out()) != VD_STORAGE_OK) {
            return VdStorageFailed;
        }
        if (!trust::readIdentity(own, certificate.get(), id)) {
            return VdCertificateUnusable;
        }
        // Each as the certificate asked about: its issuer issues no CA below it.
        trust::ObjectRef issuer;
        // The issuer is sought in our own tables, not in the other storage, and must then pass the
        // status check itself.
        return checkIssuer(trust::findIssuer(own, certificate.get(), id, at, 0, issuer), issuer);
    });
}

// Works as the overload for certificates does, but a CRL needs no identity read first:
// findCrlIssuer gets the object itself.
int32_t StatusServices::checkIssued(CrlStorage* others) {
    if (int32_t r = readyToCheck(others); r != 0) {
        return r;
    }
    const trust::Tables own = tables();
    const SystemTime at = now();
    auto list = [&](StorageNode* node, bool first) {
        return first ? others->Ops->First(others, node) : others->Ops->Next(others, node);
    };
    return eachNode(list, [&](StorageNode node) -> int32_t {
        trust::ObjectRef crl;
        if (others->Ops->GetCrl(others, node, crl.out()) != VD_STORAGE_OK) {
            return VdStorageFailed;
        }
        trust::ObjectRef ca;
        return checkIssuer(trust::findCrlIssuer(own, crl.get(), at, ca), ca);
    });
}

} // namespace veldan

// The chain walk (Trust.h): up the issuers in the storage with their signatures, rights,
// validity and CRLs, to a self-signed certificate the storage holds; and the issuer in the
// storage of one certificate or CRL, and whether a CRL is its CA's.
#include "protection/trust/include/Trust.h"

#include "protection/include/VdEngineRevocation.h"

#include <cstring>
#include <set>

namespace trust {

bool crlSignedBy(const Tables& tables, OstObject* crl, OstObject* issuer) {
    PkiEngine* e = tables.engine;
    return e && crl && maySignCrls(issuer) &&
           PkiOps_VerifyCrl(e)(e, tables.formats, crl, issuer) == 1;
}

namespace {

// The CA certificate of the storage of that name and key identifier (nullptr: by the name
// alone) as the storage has it at the time.
Fault storedCa(const Tables& tables, const std::string& name, const uint8_t* keyId,
               const SystemTime& at, ObjectRef& ca) {
    CertificateStorage* s = tables.certificates;
    StorageNode node = nullptr;
    const int32_t found = s ? s->Ops->FindByKeyId(s, name.c_str(), keyId, &node, &at)
                            : VD_STORAGE_NOT_OPEN;
    if (found == VD_STORAGE_NOT_FOUND) {
        return Fault::issuerNotFound;
    }
    if (found != VD_STORAGE_OK || s->Ops->GetCertificate(s, node, ca.out()) != VD_STORAGE_OK) {
        return Fault::storageFailed;
    }
    return Fault::none;
}

} // namespace

Fault findIssuer(const Tables& tables, OstObject* certificate, const Identity& id,
                 const SystemTime& at, int intermediates, ObjectRef& issuer) {
    PkiEngine* e = tables.engine;
    if (Fault fault = storedCa(tables, id.issuer, id.hasAuthority ? id.authority.data() : nullptr,
                               at, issuer);
        fault != Fault::none) {
        return fault;
    }
    if (!e->Ops->VerifyCertificate(e, certificate, issuer.get())) {
        return Fault::badSignature;
    }
    return mayIssue(issuer.get(), intermediates) ? Fault::none : Fault::notACa;
}

Fault findCrlIssuer(const Tables& tables, OstObject* crl, const SystemTime& at, ObjectRef& ca) {
    PkiEngine* e = tables.engine;
    std::array<char, VD_ENGINE_NAME_SIZE> name{};
    KeyId authority{};
    int32_t flags = 0;
    if (!e || !crl ||
        !PkiOps_GetCrlInfo(e)(e, tables.formats, crl, name.data(), nullptr, nullptr,
                              authority.data(), nullptr, &flags)) {
        return Fault::unreadableCrl;
    }
    name.back() = '\0';
    const bool named = (flags & VD_CRL_AUTHORITY_KEY_ID) != 0;
    if (Fault fault = storedCa(tables, name.data(), named ? authority.data() : nullptr, at, ca);
        fault != Fault::none) {
        return fault;
    }
    return crlSignedBy(tables, crl, ca.get()) ? Fault::none : Fault::badCrlSignature;
}

namespace {

class Walk {
public:
    Walk(const Tables& tables, const CheckTime& time, const ChainSettings& settings,
         ChainObserver* observer)
        : t_(tables), time_(time), s_(settings), observer_(observer) {}

    ChainResult run(OstObject* certificate) {
        const Verdict verdict = level(certificate, 0);
        if (verdict == Verdict::invalid) {
            result_.verdict = Verdict::invalid;
        } else if (quiet_) {
            result_.verdict = Verdict::undetermined;
            result_.fault = undetermined_;
        } else {
            result_.verdict = Verdict::valid;
        }
        return std::move(result_);
    }

private:
    void tell(const ChainFault& fault) {
        if (!quiet_ && observer_) {
            observer_->failed(fault);
        }
    }
    Verdict invalid(ChainFault fault) {
        tell(fault);
        result_.fault = std::move(fault);
        return Verdict::invalid;
    }
    // An undetermined fault already told: the rest of the walk is quiet.
    Verdict undetermined(ChainFault fault) {
        if (!quiet_) {
            undetermined_ = std::move(fault);
            quiet_ = true;
        }
        return Verdict::undetermined;
    }

    // What the pass over the stored CRLs found.
    enum class CrlPass { checked, forged, unreadable, notListed };

    Verdict level(OstObject* certificate, int n);
    Verdict crls(OstObject* certificate, const Identity& id, OstObject* issuer);
    bool crlInForce(const std::string& issuer) const;
    CrlPass checkCrls(const Identity& id, OstObject* issuer, bool inForce, ChainFault& fault);

    const Tables& t_;
    const CheckTime& time_;
    const ChainSettings& s_;
    ChainObserver* observer_;
    std::set<Bytes> visited_;
    bool quiet_ = false;
    ChainFault undetermined_;
    ChainResult result_;
};

Verdict Walk::level(OstObject* certificate, int n) {
    PkiEngine* e = t_.engine;
    ChainFault fault;
    auto fail = [&](Fault kind) {
        fault.fault = kind;
        return invalid(fault);
    };
    const Bytes der = encodingOf(t_.formats, certificate);
    Identity& id = fault.certificate;
    if (der.empty() || !readIdentity(t_, certificate, id)) {
        return fail(Fault::unreadable);
    }
    fault.identityRead = true;
    if (n >= kMaxChainLength || !visited_.insert(der).second) {
        return fail(Fault::tooLong);
    }
    if (!id.hasOwn) {
        return fail(Fault::unreadable);
    }
    if (markedValid(t_, certificate, id, time_)) {
        result_.checkedBefore = result_.checkedBefore || n == 0;
        return Verdict::valid;
    }
    bool valid = false;
    if (!validAt(t_, certificate, time_.time(), valid)) {
        return fail(Fault::unreadable);
    }
    if (!valid) {
        return fail(Fault::expired);
    }
    CertificateStorage* s = t_.certificates;
    if (id.selfSigned()) {
        if (!e->Ops->VerifyCertificate(e, certificate, certificate)) {
            return fail(Fault::badSignature);
        }
        // A root counts only as the very certificate the user placed in the storage.
        StorageNode node = nullptr;
        const int32_t found =
            s ? s->Ops->FindByIssuerAndSerial(s, id.issuer.c_str(), id.serial.data(), &node)
              : VD_STORAGE_NOT_OPEN;
        if (found != VD_STORAGE_OK && found != VD_STORAGE_NOT_FOUND) {
            return fail(Fault::storageFailed);
        }
        if (found != VD_STORAGE_OK || !sameAsStored(t_, node, certificate)) {
            return fail(Fault::rootNotStored);
        }
        markValid(t_, certificate, id, time_);
        return Verdict::valid;
    }
    if (!id.hasAuthority) {
        return fail(Fault::unreadable);
    }
    ObjectRef issuer;
    if (Fault found = findIssuer(t_, certificate, id, time_.time(), n, issuer);
        found != Fault::none) {
        return fail(found);
    }
    const bool firstWithOcsp = n == 0 && s_.ownRevocationKnown;
    const bool crlsApply = s_.checkCrls && !firstWithOcsp &&
                           (!s_.onlyOwnCaCrls || n == 0 || id.issuer == s_.ownCaName);
    if (crlsApply && crls(certificate, id, issuer.get()) == Verdict::invalid) {
        return Verdict::invalid;
    }
    if (level(issuer.get(), n + 1) == Verdict::invalid) {
        return Verdict::invalid;
    }
    if (quiet_) {
        return Verdict::undetermined;
    }
    markValid(t_, certificate, id, time_);
    return Verdict::valid;
}

bool Walk::crlInForce(const std::string& issuer) const {
    // In force now and at the time: a CRL that was current then but is not now says
    // nothing of what became known since.
    PkiEngine* e = t_.engine;
    const SystemTime& at = e->Ops->CompareTimes(e, &time_.time(), &time_.now) > 0 ? time_.time()
                                                                                 : time_.now;
    const int32_t oneSuffices = s_.fullAndDelta ? 0 : 1;
    return t_.crls && t_.crls->Ops->HasValidCrlAt(t_.crls, issuer.c_str(), &at, oneSuffices) == 1;
}

Verdict Walk::crls(OstObject* certificate, const Identity& id, OstObject* issuer) {
    CrlStorage* crls = t_.crls;
    ChainFault fault;
    fault.certificate = id;
    fault.identityRead = true;
    if (!crls || !maySignCrls(issuer)) {
        fault.fault = Fault::noValidCrl; // no CRL of it could be believed
        tell(fault);
        return undetermined(fault);
    }
    if (!crlInForce(id.issuer)) {
        // None in force (the storage never counts one that does not check): one of the
        // issuer's that does not check with its key still refuses the chain.
        if (checkCrls(id, issuer, false, fault) == CrlPass::forged) {
            return invalid(fault);
        }
        fault.fault = Fault::noValidCrl;
        tell(fault);
        if (!observer_ || !observer_->fetchCrls(certificate, issuer) || !crlInForce(id.issuer)) {
            return undetermined(fault);
        }
    }
    switch (checkCrls(id, issuer, true, fault)) {
    case CrlPass::checked:
        break;
    case CrlPass::forged:
        return invalid(fault);
    case CrlPass::unreadable:
    case CrlPass::notListed:
        tell(fault);
        return undetermined(fault);
    }
    int32_t revoked = 0;
    int32_t reason = 0;
    if (crls->Ops->CheckRevocationAt(crls, id.issuer.c_str(), id.serial.data(), &revoked,
                                     &time_.time(), &reason) != VD_STORAGE_OK) {
        fault.fault = Fault::revocationUnknown;
        tell(fault);
        return undetermined(fault);
    }
    if (revoked) {
        fault.fault = Fault::revoked;
        fault.reason = reason;
        return invalid(fault);
    }
    return Verdict::valid;
}

Walk::CrlPass Walk::checkCrls(const Identity& id, OstObject* issuer, bool inForce,
                              ChainFault& fault) {
    // The issuer's CRLs not checked yet are checked once with its key and tagged; the pass
    // goes on past one that cannot be read, so that a forged one after it still counts.
    PkiEngine* e = t_.engine;
    CrlStorage* crls = t_.crls;
    bool unreadable = false;
    StorageNode node = nullptr;
    const int32_t first = crls->Ops->First(crls, &node);
    int32_t r = first;
    for (; r == VD_STORAGE_OK; r = crls->Ops->Next(crls, &node)) {
        if (crls->Ops->GetTag(crls, node) != 0) {
            continue;
        }
        ObjectRef crl;
        std::array<char, VD_ENGINE_NAME_SIZE> name{};
        KeyId authority{};
        int32_t flags = 0;
        if (crls->Ops->GetCrl(crls, node, crl.out()) != VD_STORAGE_OK ||
            !PkiOps_GetCrlInfo(e)(e, t_.formats, crl.get(), name.data(), nullptr, nullptr,
                                  authority.data(), nullptr, &flags)) {
            unreadable = true;
            continue;
        }
        name.back() = '\0';
        if (id.issuer != name.data() || !(flags & VD_CRL_AUTHORITY_KEY_ID) ||
            authority != id.authority) {
            continue;
        }
        if (!crlSignedBy(t_, crl.get(), issuer)) {
            fault.fault = Fault::badCrlSignature;
            fault.crlIssuer = name.data();
            fault.crlAuthority = authority;
            return CrlPass::forged;
        }
        crls->Ops->SetTag(crls, node, 1);
    }
    // A storage that holds a CRL in force lists it: the end of the list at once, or a list
    // that breaks off, is a storage that could not give its CRLs.
    if (r != VD_STORAGE_END || (inForce && first == VD_STORAGE_END)) {
        fault.fault = Fault::crlsNotListed;
        return CrlPass::notListed;
    }
    if (unreadable) {
        fault.fault = Fault::unreadableCrl;
        return CrlPass::unreadable;
    }
    return CrlPass::checked;
}

} // namespace

ChainResult checkChain(const Tables& tables, OstObject* certificate, const CheckTime& time,
                       const ChainSettings& settings, ChainObserver* observer) {
    if (!tables.engine || !certificate) {
        ChainResult result;
        result.fault.fault = Fault::unreadable;
        return result;
    }
    return Walk(tables, time, settings, observer).run(certificate);
}

} // namespace trust

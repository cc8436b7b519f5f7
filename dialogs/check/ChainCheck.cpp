// The chain and CRL check of the certificate check (CertificateCheck.h): the walk up the
// issuers in the storage with their signatures, rights and CRLs, and the download of the
// CRLs a certificate names.
#include "dialogs/check/CheckSteps.h"

#include "protection/include/VdEngineRevocation.h"

#include <cstring>

namespace qvdlg::check {

namespace {

constexpr int kMaxChainLength = 10;
constexpr int32_t kKeyCertSign = 1 << 5;
constexpr int32_t kCrlSign = 1 << 6;

const QString kParseFailure =
    QStringLiteral("Виникла помилка при розборі одного з сертифікатів у ланцюжку");
const QString kNotFound = QStringLiteral("Один з сертифікатів у ланцюжку не знайдено");
const QString kBadSignature = QStringLiteral("ЕЦП одного з сертифікатів у ланцюжку не вірний");
const QString kNoValidCrl = QStringLiteral("Не знайдено діючих СВС одного з ЦСК у ланцюжку");

// The key usage of a certificate: its flags, -1 without the element, -2 when damaged.
int32_t keyUsageOf(OstObject* certificate) {
    const OstCertificateOps* ops = certificateOps(certificate);
    int32_t flags = 0;
    const int32_t r = ops ? ops->KeyUsage(certificate, &flags) : OST_E_ARGUMENT;
    return r == OST_OK ? flags : r == OST_ABSENT ? -1 : -2;
}

} // namespace

ChainResult CertificateCheck::CheckChain(OstObject* certificate, bool report) {
    ChainWalk walk;
    walk.report = report;
    return chainLevel(certificate, walk);
}

void CertificateCheck::chainFailure(const ChainWalk& walk, const QString& message, int picture) {
    if (walk.report) {
        report_.ReportStep(1, message, walk.detail, picture);
    }
}

ChainResult CertificateCheck::chainLevel(OstObject* certificate, ChainWalk& walk) {
    const Bytes der = encodingOf(context_.Formats, certificate);
    if (++walk.depth > kMaxChainLength || der.empty() || !walk.visited.insert(der).second) {
        chainFailure(walk, QStringLiteral("Ланцюжок сертифікатів задовгий або замкнений сам на себе"),
                     kPictureChainFailure);
        return ChainResult::invalid;
    }
    Identity id;
    if (!readIdentity(certificate, id)) {
        chainFailure(walk, kParseFailure, kPictureStorageFailure);
        return ChainResult::invalid;
    }
    walk.detail = QStringLiteral("Сертифікат - ") + IssuerSerialText(id.issuer, id.serial.data());
    if (markedValid(certificate, id)) {
        if (walk.report) {
            result(QStringLiteral("Сертифікат чинний (вже перевірявся)"), kPictureStorage);
        }
        return ChainResult::valid;
    }
    bool expired = false;
    if (!id.hasOwn || !expiredAt(certificate, checkTime_, expired)) {
        chainFailure(walk, kParseFailure, kPictureChainFailure);
        return ChainResult::invalid;
    }
    if (expired && isEndCertificate_) {
        chainFailure(walk,
                     QStringLiteral("Строк дії одного з сертифікатів у ланцюжку ще не почався або "
                                    "вже закінчений"),
                     kPictureChainFailure);
        return ChainResult::invalid;
    }
    PkiEngine* e = context_.Engine;
    const bool selfSigned = id.subject == id.issuer && (!id.hasAuthority || id.authority == id.own);
    if (selfSigned) {
        if (!e->Ops->VerifyCertificate(e, certificate, certificate)) {
            chainFailure(walk, kBadSignature, kPictureChainFailure);
            return ChainResult::invalid;
        }
        // A root counts only as the very certificate the user placed in the storage.
        StorageNode node = nullptr;
        if (context_.Certificates->Ops->FindByIssuerAndSerial(context_.Certificates,
                                                              id.issuer.c_str(), id.serial.data(),
                                                              &node) != VD_STORAGE_OK ||
            !sameAsStored(node, certificate)) {
            chainFailure(walk, kNotFound, kPictureStorageFailure);
            return ChainResult::invalid;
        }
        if (!expired) {
            markChecked(certificate, id);
        }
        if (walk.report) {
            result(QStringLiteral("Сертифікат чинний"), kPictureStorage);
        }
        return ChainResult::valid;
    }
    if (!id.hasAuthority) {
        chainFailure(walk, kParseFailure, kPictureStorageFailure);
        return ChainResult::invalid;
    }
    walk.detail = QStringLiteral("Сертифікат - ") + IssuerKeyIdText(id.issuer, id.authority.data());
    ObjectRef issuer(findIssuer(id.issuer, id.authority.data()));
    if (!issuer) {
        chainFailure(walk, kNotFound, kPictureStorageFailure);
        return ChainResult::invalid;
    }
    walk.detail = QStringLiteral("Сертифікат - ") + IssuerSerialText(id.issuer, id.serial.data());
    if (!e->Ops->VerifyCertificate(e, certificate, issuer.get())) {
        chainFailure(walk, kBadSignature, kPictureChainFailure);
        return ChainResult::invalid;
    }
    if (!mayIssue(issuer.get(), walk.intermediates)) {
        chainFailure(walk,
                     QStringLiteral("Сертифікат, яким підписано один з сертифікатів у ланцюжку, не "
                                    "є сертифікатом ЦСК"),
                     kPictureChainFailure);
        return ChainResult::invalid;
    }
    walk.detail = QStringLiteral("Сертифікат - ") + IssuerKeyIdText(id.issuer, id.authority.data());
    const std::string ownCa(context_.OwnCaName, strnlen(context_.OwnCaName, sizeof context_.OwnCaName));
    const bool crlsApply = storage_.CheckCRLsFlag &&
                           (!storage_.UseOnlyOwnCACRLsFlag || id.issuer == ownCa ||
                            (ownCa.empty() && isEndCertificate_));
    if (crlsApply && walk.ownRevocation) {
        const ChainResult crl = checkCrlsOf(certificate, id, issuer.get(), walk);
        if (crl == ChainResult::invalid) {
            return crl;
        }
        if (crl == ChainResult::undetermined) {
            // The rest of the chain is still verified, without overwriting what was said.
            walk.undetermined = true;
            walk.report = false;
        }
    }
    walk.ownRevocation = true;
    isEndCertificate_ = false;
    ++walk.intermediates;
    const ChainResult above = chainLevel(issuer.get(), walk);
    if (above == ChainResult::invalid) {
        return above;
    }
    if (walk.undetermined) {
        return ChainResult::undetermined;
    }
    if (!expired) {
        markChecked(certificate, id);
    }
    if (walk.report) {
        result(QStringLiteral("Сертифікат чинний"), kPictureStorage);
    }
    return ChainResult::valid;
}

ChainResult CertificateCheck::checkCrlsOf(OstObject* certificate, const Identity& id,
                                          OstObject* issuer, ChainWalk& walk) {
    CrlStorage* crls = context_.Crls;
    PkiEngine* e = context_.Engine;
    walk.detail = QStringLiteral("Сертифікат - ") + IssuerSerialText(id.issuer, id.serial.data());
    const int32_t oneSuffices = storage_.CheckFullAndDeltaValidCRLsFlag ? 0 : 1;
    // A CA whose key usage leaves out CRL signing has no CRL that could be believed.
    const int32_t usage = keyUsageOf(issuer);
    if (usage == -2 || (usage >= 0 && !(usage & kCrlSign))) {
        chainFailure(walk, kNoValidCrl, kPictureChainFailure);
        return ChainResult::undetermined;
    }
    if (!crls->Ops->HasValidCrlAt(crls, id.issuer.c_str(), &checkTime_, oneSuffices)) {
        chainFailure(walk, kNoValidCrl, kPictureChainFailure);
        if (!downloadCrls(certificate, issuer) ||
            !crls->Ops->HasValidCrlAt(crls, id.issuer.c_str(), &checkTime_, oneSuffices)) {
            return ChainResult::undetermined;
        }
    }
    // The issuer's CRLs not verified yet are verified once with its key and tagged.
    StorageNode node = nullptr;
    for (int32_t r = crls->Ops->First(crls, &node); r == VD_STORAGE_OK;
         r = crls->Ops->Next(crls, &node)) {
        if (crls->Ops->GetTag(crls, node) != 0) {
            continue;
        }
        ObjectRef crl;
        NameBuffer name{};
        uint8_t authority[32] = {};
        int32_t flags = 0;
        if (crls->Ops->GetCrl(crls, node, crl.out()) != VD_STORAGE_OK ||
            !PkiOps_GetCrlInfo(e)(e, context_.Formats, crl.get(), name.data(), nullptr, nullptr,
                                  authority, nullptr, &flags)) {
            continue; // a CRL that cannot be read is not counted by the storage either
        }
        name.back() = '\0';
        if (id.issuer != name.data() || !(flags & VD_CRL_AUTHORITY_KEY_ID) ||
            std::memcmp(authority, id.authority.data(), 32) != 0) {
            continue;
        }
        walk.detail = QStringLiteral("СВС - ") + IssuerKeyIdText(name.data(), authority);
        if (!PkiOps_VerifyCrl(e)(e, context_.Formats, crl.get(), issuer)) {
            chainFailure(walk, QStringLiteral("ЕЦП одного з СВС у ланцюжку не вірний"),
                         kPictureChainFailure);
            return ChainResult::undetermined;
        }
        crls->Ops->SetTag(crls, node, 1);
    }
    walk.detail = QStringLiteral("Сертифікат - ") + IssuerSerialText(id.issuer, id.serial.data());
    int32_t revoked = 0;
    int32_t reason = 0;
    if (crls->Ops->CheckRevocationAt(crls, id.issuer.c_str(), id.serial.data(), &revoked,
                                     &checkTime_, &reason) != VD_STORAGE_OK) {
        chainFailure(walk,
                     QStringLiteral("Виникла помилка при визначенні статусу сертифікатат за "
                                    "допомогою СВС у ланцюжку"),
                     kPictureChainFailure);
        return ChainResult::undetermined;
    }
    if (!revoked) {
        return ChainResult::valid;
    }
    revokedByCrl_ = true;
    int32_t type = 2;
    int32_t kind = 1;
    PkiOps_ReasonToStatus(e)(e, reason, &type, &kind);
    const QString what = checkTimeGiven_
                             ? QStringLiteral("Один з сертифікатів у ланцюжку був не чинний на "
                                              "момент використання (знайдений у СВС станом на ") +
                                   localCheckTime() + QStringLiteral(")")
                             : QStringLiteral("Один з сертифікатів у ланцюжку не чинний (знайдений у СВС)");
    chainFailure(walk, what + QStringLiteral(". ") + revocationTexts(type, kind),
                 kPictureChainFailure);
    return ChainResult::invalid;
}

bool CertificateCheck::DownloadCrlsForCertificate(OstObject* certificate) {
    Identity id;
    if (!readIdentity(certificate, id) || !id.hasAuthority) {
        downloadFailure(QStringLiteral("Виникла помилка при розборі сертифіката"), kPictureWebFailure);
        return false;
    }
    ObjectRef issuer(findIssuer(id.issuer, id.authority.data()));
    if (!issuer) {
        downloadFailure(QStringLiteral("Сертифікат ЦСК не знайдено у файловому сховищі"),
                        kPictureWebFailure);
        return false;
    }
    return downloadCrls(certificate, issuer.get());
}

bool CertificateCheck::mayIssue(OstObject* issuer, int intermediates) const {
    const OstCertificateOps* ops = certificateOps(issuer);
    int32_t isCa = 0;
    int32_t pathLength = -1;
    if (!ops || ops->BasicConstraints(issuer, &isCa, &pathLength) != OST_OK || !isCa) {
        return false;
    }
    const int32_t usage = keyUsageOf(issuer);
    if (usage == -2 || (usage >= 0 && !(usage & kKeyCertSign))) {
        return false;
    }
    return pathLength < 0 || intermediates <= pathLength;
}

OstObject* CertificateCheck::findIssuer(const std::string& issuer, const uint8_t* keyId) {
    CertificateStorage* s = context_.Certificates;
    StorageNode node = nullptr;
    ObjectRef found;
    if (!s || s->Ops->FindByKeyId(s, issuer.c_str(), keyId, &node, &checkTime_) != VD_STORAGE_OK ||
        s->Ops->GetCertificate(s, node, found.out()) != VD_STORAGE_OK) {
        return nullptr;
    }
    return found.release();
}

} // namespace qvdlg::check

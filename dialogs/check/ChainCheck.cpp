// The chain and CRL check of the certificate check (CertificateCheck.h): the trust rules'
// walk up the issuers in the storage, told in the report as it goes.
#include "dialogs/check/CheckSteps.h"

#include "protection/include/VdEngineRevocation.h"

#include <cstring>

namespace qvdlg::check {

trust::Tables CertificateCheck::tables() const {
    return TrustTables(context_);
}

// now is filled in every time, while at is set only when the request named a time; left unset, it
// tells the rules that no other moment was asked for.
trust::CheckTime CertificateCheck::checkTime() const {
    trust::CheckTime time;
    time.now = environment_.now();
    if (checkTimeGiven_) {
        time.at = checkTime_;
    }
    return time;
}

trust::ChainSettings CertificateCheck::chainSettings() const {
    trust::ChainSettings settings;
    settings.checkCrls = storage_.CheckCRLsFlag;
    settings.onlyOwnCaCrls = storage_.UseOnlyOwnCACRLsFlag;
    settings.fullAndDelta = storage_.CheckFullAndDeltaValidCRLsFlag;
    // The name sits in a fixed array that may be filled to its end without a terminator; strnlen
    // stops at the array's size.
    settings.ownCaName.assign(context_.OwnCaName, strnlen(context_.OwnCaName, sizeof context_.OwnCaName));
    return settings;
}

// The walk itself is done by trust::checkChain, which tells the observer of its progress. The
// verdict is returned either way; report only decides whether faults and the closing success line
// are shown.
ChainResult CertificateCheck::CheckChain(OstObject* certificate, bool report) {
    ChainReport observer(*this, report);
    const trust::ChainResult chain =
        trust::checkChain(tables(), certificate, checkTime(), chainSettings(), &observer);
    // Done before and regardless of report, so a silent check also leaves RevokedByCrl set.
    noteRevocation(chain);
    if (chain.verdict == ChainResult::valid && report) {
        result(chain.checkedBefore ? QStringLiteral("Сертифікат чинний (вже перевірявся)")
                                   : QStringLiteral("Сертифікат чинний"),
               kPictureStorage);
    }
    return chain.verdict;
}

// Only sets the flag: a later chain without a revoked certificate does not clear what an earlier
// one found.
void CertificateCheck::noteRevocation(const trust::ChainResult& chain) {
    if (chain.fault.fault == trust::Fault::revoked) {
        revokedByCrl_ = true;
    }
}

// Turns one fault into one report step. Text, detail and picture start from the common case, a
// chain failure naming the certificate by issuer and serial, and each case changes only what
// differs.
void CertificateCheck::reportChainFault(const trust::ChainFault& fault) {
    using trust::Fault;
    const trust::Identity& c = fault.certificate;
    const QString serialDetail =
        QStringLiteral("Сертифікат - ") + IssuerSerialText(c.issuer, c.serial.data());
    const QString keyDetail =
        QStringLiteral("Сертифікат - ") + IssuerKeyIdText(c.issuer, c.authority.data());
    const QString parseFailure =
        QStringLiteral("Виникла помилка при розборі одного з сертифікатів у ланцюжку");
    const QString notFound = QStringLiteral("Один з сертифікатів у ланцюжку не знайдено");
    QString text;
    std::optional<QString> detail = serialDetail;
    int picture = kPictureChainFailure;
    switch (fault.fault) {
    case Fault::none:
        return;
    case Fault::unreadable:
        text = parseFailure;
        // When not even the identity could be read there is no issuer or serial to show, so the
        // detail is dropped.
        if (!fault.identityRead) {
            detail.reset();
            picture = kPictureStorageFailure;
        }
        break;
    case Fault::tooLong:
        text = QStringLiteral("Ланцюжок сертифікатів задовгий або замкнений сам на себе");
        break;
    case Fault::expired:
        text = QStringLiteral("Строк дії одного з сертифікатів у ланцюжку ще не почався або вже "
                              "закінчений");
        break;
    case Fault::badSignature:
        text = QStringLiteral("ЕЦП одного з сертифікатів у ланцюжку не вірний");
        break;
    case Fault::issuerNotFound:
    case Fault::storageFailed:
    case Fault::rootNotStored:
        text = notFound;
        // A self-signed certificate is its own issuer and is named by its serial. For others the
        // missing one is the issuer, so the detail gives the issuer's name with the authority key
        // identifier, which is what one would look for in the storage.
        detail = c.selfSigned() ? serialDetail : keyDetail;
        picture = kPictureStorageFailure;
        break;
    case Fault::notACa:
        text = QStringLiteral("Сертифікат, яким підписано один з сертифікатів у ланцюжку, не є "
                              "сертифікатом ЦСК");
        break;
    case Fault::noValidCrl:
        text = QStringLiteral("Не знайдено діючих СВС одного з ЦСК у ланцюжку");
        break;
    case Fault::unreadableCrl:
        text = QStringLiteral("Виникла помилка при розборі одного з СВС у ланцюжку");
        detail.reset();
        break;
    case Fault::crlsNotListed:
        text = QStringLiteral("СВС одного з ЦСК у ланцюжку не знайдено");
        picture = kPictureStorageFailure;
        break;
    case Fault::badCrlSignature:
        text = QStringLiteral("ЕЦП одного з СВС у ланцюжку не вірний");
        // Here the CRL is at fault, so the detail names it by its own issuer and authority key
        // instead of the certificate.
        detail = QStringLiteral("СВС - ") +
                 IssuerKeyIdText(fault.crlIssuer, fault.crlAuthority.data());
        break;
    case Fault::revocationUnknown:
        text = QStringLiteral("Виникла помилка при визначенні статусу сертифікатат за допомогою СВС "
                              "у ланцюжку");
        break;
    case Fault::revoked: {
        PkiEngine* e = context_.Engine;
        // These are starting values: the conversion's result is not looked at, so revocationTexts
        // gets 2 and 1 if it writes nothing.
        int32_t type = 2;
        int32_t kind = 1;
        PkiOps_ReasonToStatus(e)(e, fault.reason, &type, &kind);
        // With a requested time the text speaks of the moment of use and adds that time; otherwise
        // it speaks of the present. The revocation texts follow in both cases.
        text = (checkTimeGiven_
                    ? QStringLiteral("Один з сертифікатів у ланцюжку був не чинний на момент "
                                     "використання (знайдений у СВС станом на ") +
                          localCheckTime() + QStringLiteral(")")
                    : QStringLiteral("Один з сертифікатів у ланцюжку не чинний (знайдений у СВС)")) +
               QStringLiteral(". ") + revocationTexts(type, kind);
        break;
    }
    }
    report_.ReportStep(1, text, detail, picture);
}

} // namespace qvdlg::check

// The order of the whole search and check (CertificateCheck.h); the chain and CRL steps
// are in ChainCheck.cpp, the LDAP and OCSP steps in NetworkSteps.cpp.
#include "dialogs/check/CertificateCheck.h"

#include "dialogs/check/CheckSteps.h"
#include "dialogs/logic/Secrets.h"
#include "platform/Cp1251.h"

#include <cstring>
#include <filesystem>

namespace qvdlg::check {

namespace {

// Both the shortcut for an already checked certificate and the full chain check in check() report
// under this one label.
const QString kStorageStep = QStringLiteral("Перевірка сертифіката у файловому сховищі");

} // namespace

// The caller owns the window and decides by the pointer's lifetime how long it exists;
// OpenFileStorage limits it to the read itself.
std::unique_ptr<StateWindow> storageReadingWindow(CheckEnvironment& environment) {
    return std::make_unique<StateWindow>(
        environment, QStringLiteral("Зчитування файлів з сертифікатами та СВС..."), 8);
}

// The check time starts as the present moment, so steps called before SetRequest have one to work
// with.
CertificateCheck::CertificateCheck(DialogsContext& context, QvParametersRegistry& registry,
                                   CheckEnvironment& environment, CheckReport& report)
    : context_(context), registry_(registry), environment_(environment), report_(report),
      engine_(context.Engine, context.Formats), checkTime_(environment.now()) {}

// Only a certificate taken over by adopt() is released here. One that came with the request still
// belongs to the caller.
CertificateCheck::~CertificateCheck() {
    if (ownsCertificate_ && certificate_) {
        certificate_->ops->Release(certificate_);
    }
}

// A certificate found for the previous request is released before its pointer is overwritten. The
// one in the new request is borrowed: ownsCertificate_ stays false, and the caller must keep it
// alive while this object uses it.
void CertificateCheck::SetRequest(const CheckRequest& request) {
    if (ownsCertificate_ && certificate_) {
        certificate_->ops->Release(certificate_);
    }
    request_ = request;
    certificate_ = request.certificate;
    ownsCertificate_ = false;
    // The steps called on their own (the storage windows) check for this time too.
    checkTimeGiven_ = request.checkTime.has_value();
    checkTime_ = checkTimeGiven_ ? *request.checkTime : environment_.now();
}

// Passes a found certificate to the caller, who must release it from then on. The pointer also
// stays in certificate_, so it may be used here only as long as the caller keeps it. A certificate
// borrowed from the request comes back with no reference added.
OstObject* CertificateCheck::TakeCertificate() {
    ownsCertificate_ = false;
    return certificate_;
}

// Takes over the caller's reference without adding one, and drops the certificate owned before.
// Null leaves the object with no certificate and nothing to release.
void CertificateCheck::adopt(OstObject* found) {
    if (ownsCertificate_ && certificate_) {
        certificate_->ops->Release(certificate_);
    }
    certificate_ = found;
    ownsCertificate_ = found != nullptr;
}

// The section is read into a local first, so a failed read keeps the parameters of the last good
// one in storage_.
bool CertificateCheck::readStorageSection() {
    Qv_FILE_STORAGE_PARAMETERS read;
    if (!registry_.ReadSection(&read)) {
        return false;
    }
    storage_ = read;
    return true;
}

// A partial read counts as opened, but both storages must have got that far. An exception during
// the read overrides both results.
bool StorageRead::opened() const {
    auto read = [](int32_t r) { return r == VD_STORAGE_OK || r == VD_STORAGE_PARTIAL; };
    return !failed && read(certificates) && read(crls);
}

// Returns false in every mode so that callers can end with it directly. In silent mode the text
// goes nowhere and the return value is the sole sign of failure.
bool CertificateCheck::storageFailure(const QString& text, StorageMode mode) {
    if (mode == StorageMode::report) {
        report_.ReportStep(1, text, std::nullopt, kPictureStorageWarning);
    } else if (mode == StorageMode::boxes) {
        environment_.error(text);
    }
    return false;
}

// StorageOpened in the context decides whether any work is done. While it is set, a request to
// open returns true without reading the registry or the folder, so changed storage parameters take
// effect only after a call with open false. Closing succeeds even when nothing was open.
bool CertificateCheck::OpenFileStorage(bool open, StorageMode mode) {
    CertificateStorage* certificates = context_.Certificates;
    CrlStorage* crls = context_.Crls;
    if (!open) {
        if (context_.StorageOpened && certificates && crls) {
            certificates->Ops->Close(certificates);
            crls->Ops->Close(crls);
        }
        context_.StorageOpened = 0;
        return true;
    }
    if (context_.StorageOpened) {
        return true;
    }
    // The work is split in three: the plan reads the settings, the read touches the storages, and
    // the end reports and sets the flag. Only the middle part runs under the state window.
    const std::optional<StoragePlan> plan = PlanStorageRead(mode);
    if (!plan) {
        return false;
    }
    StorageRead read;
    {
        // The inner block destroys the window before EndStorageRead, which may show a warning or
        // an error of its own.
        const std::unique_ptr<StateWindow> window = storageReadingWindow(environment_);
        read = ReadStorages(*plan);
    }
    return EndStorageRead(*plan, read, mode);
}

// An empty result means that the reason was already passed to storageFailure in the given mode, so
// the caller just returns false.
std::optional<StoragePlan> CertificateCheck::PlanStorageRead(StorageMode mode) {
    if (!readStorageSection()) {
        storageFailure(QStringLiteral(
            "Виникла помилка при зчитуванні параметрів файлового сховища з системного реєстру"), mode);
        return std::nullopt;
    }
    std::error_code error;
    // The overload with an error code does not throw: a folder that is missing, unreadable or
    // really a file gives false, and all three end in the same message.
    if (storage_.Certificates.empty() ||
        !std::filesystem::is_directory(std::filesystem::u8path(storage_.Certificates), error)) {
        storageFailure(QStringLiteral("Каталог з сертифікатами та СВС не існує або немає доступу до нього"),
                       mode);
        return std::nullopt;
    }
    if (!context_.Certificates || !context_.Crls) {
        storageFailure(QStringLiteral("Виникла помилка при зчитуванні файлів з сертифікатами та СВС"),
                       mode);
        return std::nullopt;
    }
    StoragePlan plan;
    // The registry text is UTF-8, as u8path needs above, while the storage interface gets the
    // folder in Windows-1251.
    plan.folder = platform::utf8ToCp1251(storage_.Certificates);
    plan.refresh = storage_.AutoRefreshFlag ? 1 : 0;
    // An unreadable period keeps no mark at all rather than some accidental number.
    plan.period = parseNumber(storage_.CheckedStateExpirationPeriod, 0, UINT32_MAX).value_or(0);
    return plan;
}

// Reports nothing and changes no member of this object; the outcome travels in the returned
// record, and EndStorageRead turns it into messages.
StorageRead CertificateCheck::ReadStorages(const StoragePlan& plan) const {
    CertificateStorage* certificates = context_.Certificates;
    CrlStorage* crls = context_.Crls;
    StorageRead read;
    try {
        // Files that do not decode stay where they are: the storage never deletes them.
        read.certificates = certificates->Ops->Open(certificates, plan.folder.c_str(), plan.refresh, 0);
        // The CRLs are not tried after this failure. EndStorageRead looks at the certificate
        // result first and stops there, so the unset CRL result is not consulted.
        if (read.certificates != VD_STORAGE_OK && read.certificates != VD_STORAGE_PARTIAL) {
            return read;
        }
        read.crls = crls->Ops->Open(crls, plan.folder.c_str(), plan.refresh, 0);
        // The certificates are open by now but the CRLs are not. Closing the first storage keeps
        // the pair together, since StorageOpened will stay 0 and a later close would skip it.
        if (!read.opened()) {
            certificates->Ops->Close(certificates);
        }
    } catch (...) {
        read.failed = true;
    }
    return read;
}

// StorageOpened is set only after every failure has been ruled out, so a failed read can be tried
// again by the next call. Partial reads warn and still count as success.
bool CertificateCheck::EndStorageRead(const StoragePlan& plan, const StorageRead& read,
                                      StorageMode mode) {
    if (read.failed) {
        return storageFailure(
            QStringLiteral("Виникла помилка при зчитуванні файлів з сертифікатами та СВС"), mode);
    }
    if (read.certificates == VD_STORAGE_PARTIAL) {
        environment_.warn(QStringLiteral("Не всі файли з сертифікатами були зчитані"));
    } else if (read.certificates != VD_STORAGE_OK) {
        return storageFailure(QStringLiteral("Виникла помилка при зчитуванні файлів з сертифікатами"),
                              mode);
    }
    if (read.crls == VD_STORAGE_PARTIAL) {
        if (mode != StorageMode::report) {
            environment_.warn(QStringLiteral("Не всі файли з СВС були зчитані"));
        }
    } else if (read.crls != VD_STORAGE_OK) {
        return storageFailure(QStringLiteral("Виникла помилка при зчитуванні файлів з СВС"), mode);
    }
    CertificateStorage* certificates = context_.Certificates;
    certificates->Ops->SetCheckedStatePeriod(certificates, plan.period);
    context_.StorageOpened = 1;
    return true;
}

// Runs the whole check and turns an exception from any step into a failure verdict with
// VdUnknownError. The OK button is disabled again because a step may have enabled it before
// throwing.
bool CertificateCheck::CheckCertificate() {
    try {
        return checkBody();
    } catch (...) {
        report_.SetOkButton(false, QStringLiteral("ОК"));
        report_.SetVerdict(QStringLiteral("Виникла відмова при пошуку та/чи перевіці сертифіката"),
                           kVerdictFailure);
        resultCode_ = VdUnknownError;
        return false;
    }
}

bool CertificateCheck::checkBody() {
    report_.ClearInformation();
    report_.ClearSteps();
    // The code starts as success and valid() does not touch it, so every path that returns false
    // has to set its own code.
    resultCode_ = VdSuccess;
    report_.SetOkButton(false, QStringLiteral("ОК"));
    report_.SetCloseCaption(QStringLiteral("Закрити"));
    report_.SetViewCertificateVisible(false);
    report_.SetStatusLabel(QStringLiteral("Результати пошуку та визначення статусу:"));
    // Each check starts from nothing: a window checks several certificates in turn.
    revokedByOcsp_ = false;
    revokedByCrl_ = false;
    // Otherwise keepFromNetwork(), called from valid(), could act on objects collected for the
    // previous certificate.
    fromNetwork_.clear();
    if (!engine_.usable()) {
        report_.SetVerdict(QStringLiteral("Пошук чи визначення статусу сертифіката не можливі"),
                           kVerdictFailure);
        resultCode_ = VdInvalidParameter;
        return false;
    }
    if (!readStorageSection()) {
        report_.SetVerdict(QStringLiteral("Пошук чи визначення статусу сертифіката не можливі"),
                           kVerdictFailure);
        step(QStringLiteral("Пошук чи визначення статусу сертифіката"), kPictureStorage);
        result(QStringLiteral(
                   "Виникла помилка при зчитуванні параметрів файлового сховища з системного реєстру"),
               kPictureStorageFailure);
        resultCode_ = VdRegistryReadFailed;
        return false;
    }
    checkTimeGiven_ = request_.checkTime.has_value();
    // The time is taken anew for each check. Without a requested time, a check started ten minutes
    // after SetRequest uses the present moment, not the one of ten minutes before.
    checkTime_ = checkTimeGiven_ ? *request_.checkTime : environment_.now();
    statusFromOcsp_ = false;
    // The storages quietly, as every dialog opens them: the OCSP step may come first.
    OpenFileStorage(true, StorageMode::silent);
    // A certificate given in the request, or left from an earlier search, skips the search and
    // goes straight to the check.
    if (!certificate_ && !search()) {
        return false;
    }
    return check();
}

// Looks in the file storage, then in LDAP, then asks OCSP. True means that check() may go on;
// false means that the verdict and the code are already set.
bool CertificateCheck::search() {
    report_.SetVerdict(QStringLiteral("Пошук сертифіката..."), kVerdictGood);
    report_.ClearInformation();
    // Issuer and serial number count only as a pair and win over a key identifier. An issuer
    // alone, with no key identifier, ends below as VdInvalidParameter.
    const bool byIssuer = request_.issuer.has_value() && request_.serial.has_value();
    const bool byKeyId = !byIssuer && request_.keyId.has_value();
    if (!byIssuer && !byKeyId) {
        // Nothing to look for: never "whatever the storage holds first".
        report_.SetVerdict(QStringLiteral("Не вказані дані для пошуку сертифіката"), kVerdictFailure);
        resultCode_ = VdInvalidParameter;
        return false;
    }
    if (byIssuer) {
        report_.AddInformation(QStringLiteral("ЦСК"), commonName(*request_.issuer));
        report_.AddInformation(QStringLiteral("РН"), serialText(request_.serial->data()));
    } else {
        report_.AddInformation(QStringLiteral("Ід. відкр. ключа ЕЦП"),
                               engine_.keyIdHex(*request_.keyId).trimmed());
        if (request_.keyIdIssuer) {
            report_.AddInformation(QStringLiteral("Власник"), commonName(*request_.keyIdIssuer));
        }
        // A search by key identifier forces both rules whatever the caller asked for: doubtful
        // results are refused without a question, and check() tests the private key's period. They
        // stay in request_ until the next SetRequest.
        request_.strict = true;
        request_.checkPrivateKey = true;
    }
    step(QStringLiteral("Пошук сертифіката у файловому сховищі"), kPictureStorage);
    const bool opened = OpenFileStorage(true, StorageMode::report);
    if (opened) {
        CertificateStorage* s = context_.Certificates;
        StorageNode node = nullptr;
        // The search by key identifier also gets the check time, and a null issuer when the
        // request names none. The search by issuer and serial number needs no time.
        const int32_t found =
            byKeyId ? s->Ops->FindByKeyId(s, request_.keyIdIssuer ? request_.keyIdIssuer->c_str()
                                                                   : nullptr,
                                          request_.keyId->data(), &node, &checkTime_)
                    : s->Ops->FindByIssuerAndSerial(s, request_.issuer->c_str(),
                                                    request_.serial->data(), &node);
        if (found == VD_STORAGE_OK) {
            ObjectRef certificate;
            if (s->Ops->GetCertificate(s, node, certificate.out()) != VD_STORAGE_OK ||
                !certificate) {
                result(QStringLiteral("Виникла помилка при розборі знайденого сертифіката"),
                       kPictureStorageFailure);
                return finalFailure51();
            }
            // release() hands the reference to adopt(), so the local ObjectRef no longer drops it
            // on return.
            adopt(certificate.release());
            result(QStringLiteral("Сертифікат знайдено"), kPictureStorage);
            return true;
        }
        result(QStringLiteral("Сертифікат не знайдено"), kPictureStorageWarning);
    }
    if (byKeyId) {
        return finalFailure51(); // the network is asked only by issuer and serial
    }
    // Reached both when the storage lacks the certificate and when it could not be opened. A
    // certificate from LDAP then passes through check() like one from the storage.
    if (FindInLdap()) {
        return true;
    }
    if (!CheckByOcsp()) {
        return finalFailure51();
    }
    // CheckByOcsp() returning true means that an answer was had, not that the certificate is good;
    // revokedByOcsp_ holds what the answer was.
    if (revokedByOcsp_) {
        return conclude(false, ChainResult::invalid);
    }
    // check() accepts this status later without a chain check or a second OCSP request, though it
    // still needs a readable certificate and, if asked, a private key within its period.
    statusFromOcsp_ = true;
    return true;
}

bool CertificateCheck::finalFailure51() {
    report_.SetVerdict(QStringLiteral("Сертифікат не знайдено"), kVerdictFailure);
    report_.SetViewCertificateVisible(certificate_ != nullptr);
    resultCode_ = VdCertificateNotFound;
    return false;
}

bool CertificateCheck::unusable() {
    report_.SetVerdict(QStringLiteral("Сертифікат пошкоджений чи має невірний формат"),
                       kVerdictFailure);
    report_.SetViewCertificateVisible(certificate_ != nullptr);
    resultCode_ = VdCertificateUnusable;
    return false;
}

// The cheap tests come first: identity, private key period, the earlier check mark, a status
// already had from OCSP. Then follow OCSP if the settings put it first, the chain in the file
// storage, and OCSP as the fallback. The first clear answer ends the check.
bool CertificateCheck::check() {
    report_.SetVerdict(QStringLiteral("Перевірка та визначення статусу сертифіката..."),
                       kVerdictGood);
    Identity id;
    if (!readIdentity(certificate_, id)) {
        return unusable();
    }
    report_.ClearInformation();
    report_.AddInformation(QStringLiteral("Власник"), commonName(id.subject));
    report_.AddInformation(QStringLiteral("ЦСК"), commonName(id.issuer));
    report_.AddInformation(QStringLiteral("РН"), serialText(id.serial.data()));
    // This comes before the check mark and the OCSP status, so neither of them can let an expired
    // private key through.
    if (request_.checkPrivateKey) {
        bool expired = false;
        if (!keyPeriodExpiredAt(certificate_, checkTime_, expired)) {
            return unusable();
        }
        if (expired) {
            report_.SetVerdict(QStringLiteral("Особистий ключ відповідний до сертифіката не діючий"),
                               kVerdictFailure);
            report_.SetViewCertificateVisible(true);
            resultCode_ = VdCertificateExpired;
            return false;
        }
    }
    if (markedValid(certificate_, id)) {
        step(kStorageStep, kPictureStorage);
        result(QStringLiteral("Сертифікат чинний (вже перевірявся)"), kPictureStorage);
        return valid();
    }
    if (statusFromOcsp_) {
        return valid();
    }
    bool ocspFailed = false;
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    // An OCSP section that cannot be read counts as not putting OCSP first; the check goes on with
    // the storage.
    if (registry_.ReadSection(&ocsp) && ocsp.ProcessOCSPBeforeFSFlag) {
        if (CheckByOcsp()) {
            return revokedByOcsp_ ? conclude(false, ChainResult::invalid) : valid();
        }
        // Remembered for two reasons: OCSP is not asked a second time below, and a valid chain
        // alone no longer suffices.
        ocspFailed = true;
    }
    step(kStorageStep, kPictureStorage);
    ChainResult chain = ChainResult::invalid;
    if (OpenFileStorage(true, StorageMode::report)) {
        // Cleared right before the chain check, so that conclude() sees only what this chain check
        // found.
        revokedByCrl_ = false;
        chain = CheckChain(certificate_, true);
    }
    // If OCSP was to come first and failed, even a valid chain falls through to conclude(true,
    // valid). That gives VdOcspRequestFailed with a question, or a refusal when the request is
    // strict.
    if (chain == ChainResult::valid && !ocspFailed) {
        return valid();
    }
    // The order of the conditions matters: the network is asked only when the chain is not valid
    // and OCSP has not failed already.
    if (chain != ChainResult::valid && !ocspFailed && CheckByOcsp() && !revokedByOcsp_) {
        return valid();
    }
    return conclude(ocspFailed, chain);
}

// Returns false in every case, also when the operator gets a question: the choice lies in the
// enabled button, while resultCode_ keeps the reason. Revocation is handled before doubt, so a
// revoked certificate is not reported as merely undetermined.
bool CertificateCheck::conclude(bool ocspFailed, ChainResult chain) {
    report_.SetViewCertificateVisible(certificate_ != nullptr);
    // A check that is not strict leaves the operator the choice ("Так": use it all the same).
    auto ask = [&](const QString& question) {
        report_.SetOkButton(true, QStringLiteral("Так"));
        report_.SetCloseCaption(QStringLiteral("Ні"));
        report_.SetVerdict(question, kVerdictQuestion);
        return false;
    };
    if (revokedByOcsp_ || revokedByCrl_) {
        // The code says revoked whatever the operator answers. A CRL's revocation leaves a
        // check that is not strict the choice; OCSP's refuses.
        resultCode_ = revokedByOcsp_ ? VdCertificateRevokedByOcsp : VdCertificateRevokedByCrl;
        if (revokedByCrl_ && !request_.strict) {
            return ask(QStringLiteral("Сертифікат не чинний (знайдений у СВС). Використати його?"));
        }
        report_.SetVerdict(revokedByCrl_ ? QStringLiteral("Сертифікат не чинний (знайдений у СВС)")
                                         : QStringLiteral("Сертифікат не чинний (за протоколом OCSP)"),
                           kVerdictFailure);
        return false;
    }
    resultCode_ = ocspFailed ? VdOcspRequestFailed : VdStorageFailed;
    // Doubtful only where the chain itself was verified: either fully (the OCSP attempt
    // before it failed) or up to CRLs that could not be had.
    const bool doubtful = chain == ChainResult::undetermined ||
                          (chain == ChainResult::valid && ocspFailed);
    // An undetermined chain, or a valid one after a failed OCSP request, leads to a question. An
    // invalid chain is refused even when the request is not strict.
    if (doubtful && !request_.strict) {
        return ask(
            chain == ChainResult::valid
                ? QStringLiteral("Статус сертифіката можливо визначений не вірно. Використати його?")
                : QStringLiteral("Сертифікат можливо не чинний або його статус не визначений. "
                                 "Використати його?"));
    }
    report_.SetVerdict(QStringLiteral("Сертифікат не чинний або його статус не визначений"),
                       kVerdictFailure);
    return false;
}

// The common end of every accepted check, the shortcuts included. resultCode_ still holds the
// VdSuccess set in checkBody(), and keepFromNetwork() runs only after a good verdict.
bool CertificateCheck::valid() {
    report_.SetViewCertificateVisible(certificate_ != nullptr);
    report_.SetVerdict(QStringLiteral("Сертифікат знайдено та перевірено"), kVerdictGood);
    keepFromNetwork();
    return true;
}

// Sets the storage's checked state of the current certificate back to 0. The state belongs to a
// storage node, not to the certificate object, so the node is looked up by issuer and serial
// number. Nothing happens when the certificate cannot be read or is not in the storage.
void CertificateCheck::Refuse() {
    if (!certificate_ || !engine_.usable() || !context_.Certificates) {
        return;
    }
    Identity id;
    StorageNode node = nullptr;
    if (readIdentity(certificate_, id) &&
        context_.Certificates->Ops->FindByIssuerAndSerial(context_.Certificates, id.issuer.c_str(),
                                                          id.serial.data(), &node) == VD_STORAGE_OK) {
        context_.Certificates->Ops->SetCheckedState(context_.Certificates, node, 0);
    }
}

// A null pointer in the C record leaves the optional field empty, and search() chooses its way by
// which fields are set. The certificate pointer is passed on without adding a reference.
CheckRequest requestOf(const GetOrCheckCertificateRequest& in) {
    CheckRequest out;
    out.certificate = static_cast<OstObject*>(in.Certificate);
    if (in.Issuer) {
        // The length is capped at one less than the name size, so a name without a terminator is
        // not read past its buffer.
        out.issuer = std::string(in.Issuer, strnlen(in.Issuer, VD_ENGINE_NAME_SIZE - 1));
    }
    if (in.SerialNumber) {
        out.serial.emplace();
        // The serial number is a fixed block of 20 bytes, not a text: zero bytes inside it count,
        // and the caller must supply all 20. The key identifier below is likewise 32 bytes.
        std::memcpy(out.serial->data(), in.SerialNumber, 20);
    }
    if (in.KeyIdIssuer) {
        out.keyIdIssuer = std::string(in.KeyIdIssuer, strnlen(in.KeyIdIssuer, VD_ENGINE_NAME_SIZE - 1));
    }
    if (in.KeyId) {
        out.keyId.emplace();
        std::memcpy(out.keyId->data(), in.KeyId, 32);
    }
    if (in.CheckTime) {
        out.checkTime = *in.CheckTime;
    }
    out.strict = in.Strict != 0;
    out.checkPrivateKey = in.CheckPrivateKey != 0;
    return out;
}

} // namespace qvdlg::check

// The certificate exports: the owner information of a certificate, the finds of a client's
// and a gateway's certificate by code, and the operator's choice of a gateway.
//
// An empty code is no code: a find never matches the certificates that carry none.
#include "protection/core/BlobHeap.h"
#include "protection/core/CertificateFacts.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/core/Reporting.h"
#include "protection/engine/PkiEngine.h"
#include "protection/include/Veldan.h"
#include "protection/media/HeldKey.h"

#include <cstring>
#include <string>

using namespace veldan;
using engine::ObjectRef;

namespace {

constexpr const char* kParsePrefix = "Виникла помилка при розборі сертифіката";
constexpr const char* kClientFindPrefix = "Виникла помилка при пошуку сертифіката клієнта";
constexpr const char* kGatewayPrefix = "Виникла помилка при визначенні сертифіката шлюза";

bool given(const char* code) { return code && code[0] != '\0'; }

// The DER of a certificate to the caller's pair: 0, 33 (no encoding) or 6 (no memory).
int32_t handOutCertificate(OstObject* certificate, heap::Handout& out) {
    Blob der{};
    if (certificate->ops->Encode(certificate, &der) != 0) {
        return VdBadDataFormat;
    }
    OstrelInterface* formats = core().ostrel.interface();
    const bool ok = out.give(der.Data, static_cast<size_t>(der.Length));
    formats->ops->FreeBlob(formats, &der);
    return ok ? 0 : VdMemoryAllocationFailed;
}

// The stored certificate of a code, checked now: 0 with it, or the failure's code. An
// EDRPOU code is looked for first; with none, the DRFO code.
int32_t findByCode(const char* edrpouCode, const char* drfoCode, bool stampOnly,
                   ObjectRef& certificate) {
    StatusServices& status = core().storages.status;
    const bool edrpou = given(edrpouCode);
    return status.findByCode(edrpou, edrpou ? edrpouCode : drfoCode, stampOnly, nullptr,
                             &certificate.object);
}

// The certificate a typed choice handed out (the first holder's), or nullptr.
OstObject* chosenCertificate(const TypedCertificates& choice) {
    if (choice.Count < 1 || !choice.Items || !choice.Items[0]) {
        return nullptr;
    }
    return *static_cast<OstObject**>(choice.Items[0]);
}

// A typed choice released by the dialogs library whatever path leaves the scope.
struct ChoiceHolder {
    TypedCertificates result{};
    ~ChoiceHolder() { core().dialogs.freeTypedCertificates(core(), &result); }
};

// Whether the gateway certificate can be used with the held key: the key agreement
// parameters agree (when a key is held) and the search-and-check window passes it. A
// warning box says why not.
bool gatewayUsable(OstObject* gateway) {
    PkiEngine* e = core().engine.get();
    OstObject* held = media::heldKey().certificate;
    if (held && !e->Ops->KeyAgreementMatch(e, gateway, held)) {
        showWarningBox("Шифрування даних на обраний шлюз не можливе (відмінні параметри "
                       "протоколу розподілу ключів)");
        return false;
    }
    CertificateCheck check;
    check.certificate = gateway;
    check.strict = true;
    check.checkPrivateKey = true;
    OstObject* found = nullptr;
    const bool passed = core().dialogs.getOrCheckCertificate(core(), held, check, &found,
                                                             nullptr) == 0;
    if (found && found != gateway) {
        found->ops->Release(found);
    }
    if (!passed) {
        showWarningBox("Взаємодія із обраним шлюзом не можлива (шлюз повинен мати діючі особисті "
                       "ключі та чинні сертифікати)");
    }
    return passed;
}

// The subject and its common name of the chosen gateway into the caller's buffers; false
// (nothing cut) when the subject does not fit.
bool gatewayTexts(OstObject* gateway, char* subjectOut, char* commonNameOut) {
    PkiEngine* e = core().engine.get();
    std::string subject(VD_ENGINE_NAME_SIZE, '\0');
    if (!e->Ops->GetSubjectInfo(e, e->Formats, gateway, subject.data(), nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr)) {
        return false;
    }
    subject.resize(std::strlen(subject.c_str()));
    if (subject.size() >= VD_SUBJECT_MIN) {
        return false;
    }
    char parts[10][129] = {};
    e->Ops->SplitName(e, e->Formats, subject.c_str(), parts[0], parts[1], parts[2], parts[3],
                      parts[4], parts[5], parts[6], parts[7], parts[8], parts[9]);
    std::memcpy(subjectOut, subject.c_str(), subject.size() + 1);
    std::strncpy(commonNameOut, parts[6], VD_COMMON_NAME_MIN - 1);
    commonNameOut[VD_COMMON_NAME_MIN - 1] = '\0';
    return true;
}

} // namespace

extern "C" {

VD_API int32_t VdFreeCertOwnerInfo(CertOwnerInfo* ownerInfo) {
    if (state().started && ownerInfo) {
        releaseOwnerInfo(*ownerInfo);
    }
    return 0;
}

VD_API int32_t VdGetCertOwnerInfo(const uint8_t* certData, int32_t certLen,
                                  CertOwnerInfo* ownerInfo, int32_t* stampOut, char* keyIdOut,
                                  int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    return guard(out, kParsePrefix, [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        if (!ownerInfo || !certData || certLen < 0) {
            throw Failure(VdInvalidParameter);
        }
        ownerInfo->Filled = 0;
        PkiEngine* e = core().engine.get();
        const Blob der{certLen, const_cast<uint8_t*>(certData)};
        ObjectRef certificate;
        if (!e->Ops->DecodeCertificate(e, e->Formats, &der, &certificate.object)) {
            throw Failure(VdCertificateUnusable);
        }
        if (stampOut) {
            *stampOut = isSealCertificate(certificate.object) ? 1 : 0;
        }
        if ((keyIdOut && !keyIdText(certificate.object, keyIdOut)) ||
            !fillOwnerInfo(certificate.object, *ownerInfo)) {
            throw Failure(VdCertificateUnusable);
        }
        return 1;
    });
}

VD_API int32_t VdFindClientCert(const char* edrpouCode, const char* drfoCode, int32_t stampOnly,
                                uint8_t** certData, int32_t* certLen, int32_t* errCode,
                                char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    heap::Handout cert(certData, certLen);
    return guard(out, kClientFindPrefix, [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        if (!certData || !certLen) {
            throw Failure(VdInvalidParameter);
        }
        if (!given(edrpouCode) && !given(drfoCode)) {
            reportFailure(VdUnknownError, "Не вказано код клієнта", out);
            return 0;
        }
        ObjectRef found;
        if (int32_t r = findByCode(edrpouCode, drfoCode, stampOnly != 0, found); r != 0) {
            throw Failure(r);
        }
        if (int32_t r = handOutCertificate(found.object, cert); r != 0) {
            reportFailure(r, "Виникла помилка при формуванні сертифіката клієнта", out);
            return 0;
        }
        return 1;
    });
}

VD_API int32_t VdFindGatewayCert(const char* edrpouCode, int32_t stampOnly, uint8_t** certData,
                                 int32_t* certLen, int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    heap::Handout cert(certData, certLen);
    return guard(out, "Виникла помилка при пошуку сертифіката шлюзу", [&] {
        if (reportNotStarted(out)) {
            return 0;
        }
        if (!certData || !certLen) {
            throw Failure(VdInvalidParameter);
        }
        // Not found, not usable or not encoded: a plain 0, the caller asks the operator.
        ObjectRef found;
        if (!given(edrpouCode) || findByCode(edrpouCode, nullptr, stampOnly != 0, found) != 0 ||
            handOutCertificate(found.object, cert) != 0) {
            return 0;
        }
        return 1;
    });
}

VD_API int32_t VdSelectGatewayCert(char* subjectOut, char* commonNameOut, const char* caption) {
    if (subjectOut) {
        subjectOut[0] = '\0';
    }
    if (commonNameOut) {
        commonNameOut[0] = '\0';
    }
    return guard(ErrorOut{}, kGatewayPrefix, [&] {
        if (boxNotStarted()) {
            return 0;
        }
        if (state().silent != 0) {
            showErrorBox("Криптографічну бібліотеку ініціалізовано у режимі без повідомлень");
            return 0;
        }
        if (!subjectOut || !commonNameOut) {
            throw Failure(VdInvalidParameter);
        }
        TypedChoice request;
        request.filter = true;
        request.kind = 4;
        request.subKind = 1;
        request.title = caption;
        request.singleChoice = true;
        for (;;) {
            ChoiceHolder choice;
            int32_t r = core().dialogs.typedCertificates(core(), media::heldKey().certificate,
                                                         request, &choice.result, nullptr);
            if (r == 0 && !chosenCertificate(choice.result)) {
                r = VdUnknownError; // confirmed without a certificate
            }
            if (r != 0) {
                reportInBox(r, kGatewayPrefix); // a cancel shows nothing
                return 0;
            }
            OstObject* gateway = chosenCertificate(choice.result);
            if (!gatewayUsable(gateway)) {
                continue;
            }
            if (!gatewayTexts(gateway, subjectOut, commonNameOut)) {
                subjectOut[0] = commonNameOut[0] = '\0';
                showErrorBox("Виникла помилка при визначенні даних про шлюз з обраного "
                             "сертифіката");
                return 0;
            }
            return 1;
        }
    });
}

} // extern "C"

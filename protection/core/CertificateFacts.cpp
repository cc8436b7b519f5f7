/*
 * Reads facts out of certificates through the engine and turns them into answers for the exports:
 * a seal test, a key identifier, an owner record, a usability check and an expiry warning. Names
 * come from the engine as one text and are split into fixed buffers before use. The texts of an
 * owner record live on the library's heap, and its Filled mark tells the release whether there are
 * pointers to free, so a filled record must go back through the release once. The check of the
 * held certificate relies on the shared core, library state and held key, and takes another path
 * in silent mode.
 */
#include "protection/core/CertificateFacts.h"

#include "protection/core/BlobHeap.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/core/Reporting.h"
#include "protection/engine/PkiEngine.h"
#include "protection/media/HeldKey.h"

#include <array>
#include <cstring>
#include <string>

namespace veldan {

namespace {

// The ten components of a name as the engine splits it (each its limit + 1 bytes).
struct NameParts {
    // The buffers start zeroed, so a component the engine does not write reads as an empty text.
    char first[65] = {}, country[3] = {}, state[129] = {}, locality[129] = {},
         organisation[65] = {}, unit[65] = {}, commonName[65] = {}, surname[41] = {},
         givenNames[33] = {}, title[65] = {};
    // The buffers are passed by position and all decay to char*, so the compiler would not notice
    // a swap. A long component landing in country would overrun its 3 bytes.
    void split(PkiEngine* e, const char* name) {
        e->Ops->SplitName(e, e->Formats, name, first, country, state, locality, organisation,
                          unit, commonName, surname, givenNames, title);
    }
};

// The text fields of the record in their order.
std::array<char**, 17> ownerSlots(CertOwnerInfo& info) {
    // fillOwnerInfo pairs this order with its own list of texts, slot by slot. Reordering here
    // alone would put texts into the wrong fields without any error.
    return {&info.CertAuth,       &info.CertAuthCN,     &info.CertSerial,    &info.Client,
            &info.ClientCN,       &info.ClientOrg,      &info.ClientOrgUnit, &info.ClientTitle,
            &info.ClientState,    &info.ClientLocality, &info.ClientFullName,
            &info.ClientAddress,  &info.ClientPhone,    &info.ClientEMail,   &info.ClientDNS,
            &info.ClientEDRPOUCode, &info.ClientDRFOCode};
}

} // namespace

bool isSealCertificate(OstObject* certificate) {
    PkiEngine* e = core().engine.get();
    char oid[VD_ENGINE_TEXT_SIZE];
    // The engine hands out one usage per index and returns false past the last, which ends the
    // loop. A certificate without extended usages is therefore no seal.
    for (int32_t i = 0; e->Ops->GetExtKeyUsage(e, certificate, i, oid); ++i) {
        if (std::strcmp(oid, kSealUsage) == 0) {
            return true;
        }
    }
    return false;
}

bool keyIdText(OstObject* certificate, char* out) {
    PkiEngine* e = core().engine.get();
    std::string issuer(VD_ENGINE_NAME_SIZE, '\0');
    if (!e->Ops->GetIssuerAndSerial(e, e->Formats, certificate, issuer.data(), nullptr,
                                    nullptr)) {
        return false;
    }
    NameParts parts;
    parts.split(e, issuer.c_str());
    // The whole 65-byte buffer is copied, not just the text, so out needs 65 bytes however short
    // the identifier is.
    std::memcpy(out, parts.first, sizeof parts.first);
    return true;
}

bool fillOwnerInfo(OstObject* certificate, CertOwnerInfo& info) {
    // Zeroing comes before anything can fail, so each false return leaves an empty record. It also
    // overwrites old pointers: a record that still holds texts must go through releaseOwnerInfo
    // first.
    std::memset(&info, 0, sizeof info);
    PkiEngine* e = core().engine.get();
    std::string issuer(VD_ENGINE_NAME_SIZE, '\0'), subject(VD_ENGINE_NAME_SIZE, '\0');
    uint8_t serial[20], authorityKeyId[32];
    char address[VD_ENGINE_TEXT_SIZE] = {}, phone[VD_ENGINE_TEXT_SIZE] = {},
         dns[VD_ENGINE_TEXT_SIZE] = {}, email[VD_ENGINE_TEXT_SIZE] = {},
         edrpou[VD_ENGINE_CODE_SIZE] = {}, drfo[VD_ENGINE_CODE_SIZE] = {};
    if (!certificate ||
        !e->Ops->GetIssuerAndSerial(e, e->Formats, certificate, issuer.data(), serial,
                                    authorityKeyId) ||
        !e->Ops->GetSubjectInfo(e, e->Formats, certificate, subject.data(), nullptr, nullptr,
                                nullptr, address, phone, dns, email, edrpou, drfo, nullptr,
                                nullptr)) {
        return false;
    }
    char serialText[VD_ENGINE_SERIAL_HEX_SIZE] = {};
    e->Ops->SerialToHex(e, serial, 0, serialText);
    NameParts issuerParts, subjectParts;
    issuerParts.split(e, issuer.c_str());
    subjectParts.split(e, subject.c_str());
    // Surname and given names are joined by one space. An empty surname adds no leading space, and
    // empty given names add no trailing one.
    std::string fullName = subjectParts.surname;
    if (subjectParts.givenNames[0] != '\0') {
        fullName += (fullName.empty() ? "" : " ") + std::string(subjectParts.givenNames);
    }
    // Same order as ownerSlots; the assertion below catches a different count but not two swapped
    // entries. The pointers refer to locals of this function, so the texts must be copied before
    // it returns.
    const char* texts[] = {issuer.c_str(),          issuerParts.commonName,
                           serialText,              subject.c_str(),
                           subjectParts.commonName, subjectParts.organisation,
                           subjectParts.unit,       subjectParts.title,
                           subjectParts.state,      subjectParts.locality,
                           fullName.c_str(),        address,
                           phone,                   email,
                           dns,                     edrpou,
                           drfo};
    const std::array<char**, 17> slots = ownerSlots(info);
    static_assert(sizeof texts / sizeof texts[0] == 17);
    for (size_t i = 0; i < slots.size(); ++i) {
        *slots[i] = heap::handOutText(texts[i]);
        // nullptr means that memory failed, not that the text was empty. If the fifth text fails,
        // four blocks are freed and the other thirteen slots, still null from the zeroing, are
        // ignored by the heap.
        if (!*slots[i]) {
            info.Filled = 1; // so that the release frees what was made
            releaseOwnerInfo(info);
            return false;
        }
    }
    info.Filled = 1;
    return true;
}

void releaseOwnerInfo(CertOwnerInfo& info) {
    if (info.Filled == 1) {
        for (char** field : ownerSlots(info)) {
            // A pointer the library did not hand out is left alone by the heap.
            heap::release(reinterpret_cast<uint8_t*>(*field));
        }
    }
    // Filled becomes 0 here, so a second release of the same record frees nothing.
    std::memset(&info, 0, sizeof info);
}

void releaseSignerInfo(SignerOwnerInfo& signer) {
    // The release zeroes only this local copy, so the signer record, which still holds the freed
    // pointers, is zeroed separately.
    CertOwnerInfo owner;
    std::memcpy(&owner, &signer, sizeof owner); // the owner fields come first, laid out alike
    releaseOwnerInfo(owner);
    std::memset(&signer, 0, sizeof signer);
}

void showProtectDataInfo(const ProtectDataInfo& info) {
    // The window only reads the record; the dialogs' header takes it unqualified.
    core().dialogs.cmsInformation(const_cast<SignerOwnerInfo*>(&info.Signer), info.Signed != 0,
                                  info.Encrypted != 0, true, nullptr, nullptr);
}

bool heldCertificateUsable() {
    media::HeldKey& held = media::heldKey();
    const bool interactive = state().silent == 0;
    if (!held.held() || !held.certificate) {
        if (interactive) {
            showErrorBox("Особистий ключ не зчитано");
        }
        return false;
    }
    PkiEngine* e = core().engine.get();
    int32_t expired = 0;
    // A period that cannot be read counts like an expired one. In silent mode the period is not
    // asked for at all, and the status check below decides alone.
    if (interactive && (!e->Ops->IsKeyPeriodExpiredNow(e, e->Formats, held.certificate,
                                                       &expired) ||
                        expired)) {
        // The search-and-check window shows the operator why the key is no longer usable.
        CertificateCheck check;
        check.certificate = held.certificate;
        check.strict = true;
        check.checkPrivateKey = true;
        OstObject* found = nullptr;
        const bool passed = core().dialogs.getOrCheckCertificate(core(), held.certificate, check,
                                                                 &found, nullptr) == 0;
        if (found && found != held.certificate) {
            found->ops->Release(found); // another object than the one checked is the caller's
        }
        return passed;
    }
    // The check takes the address of a pointer, so it gets a local one and held.certificate itself
    // cannot be changed through it.
    OstObject* certificate = held.certificate;
    return core().storages.status.checkStatus(nullptr, nullptr, &certificate, nullptr) == 0;
}

// The result is a string literal and must not be freed. A time that cannot be converted gives no
// warning, and an end already past gives one.
const char* expiryWarning(const SystemTime& notAfter, const SystemTime* keyPeriodEnd,
                          const SystemTime& now) {
    constexpr int64_t kTenDays = 10 * 864000000000LL; // in 100 ns units of the file-time scale
    int64_t limit = 0, certificateEnd = 0, keyEnd = 0;
    if (!engine::toFileTime(now, limit) || !engine::toFileTime(notAfter, certificateEnd) ||
        (keyPeriodEnd && !engine::toFileTime(*keyPeriodEnd, keyEnd))) {
        return nullptr;
    }
    limit += kTenDays;
    // The comparison is strict: with now at 1 June 12:00 the limit is 11 June 12:00, so an end at
    // exactly that moment gives no warning and one a second earlier does.
    const bool certificateEnds = limit > certificateEnd;
    // Without a key period keyEnd stays 0, which any present-day limit exceeds, so the pointer
    // must be tested first.
    const bool keyEnds = keyPeriodEnd && limit > keyEnd;
    if (certificateEnds && keyEnds) {
        return "Строк чинності власного сертифіката та термін дії особистого ключа "
               "закінчуються менше ніж за 10 днів";
    }
    if (certificateEnds) {
        return "Строк чинності власного сертифіката закінчується менше ніж за 10 днів";
    }
    if (keyEnds) {
        return "Термін дії зчитанного особистого ключа закінчується менше ніж за 10 днів";
    }
    return nullptr;
}

} // namespace veldan

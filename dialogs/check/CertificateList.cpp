/*
 * Turns the open certificate storage into list rows and leads a row back to its stored
 * certificate. FillCertificateList walks the storage, reads names and serial through the engine,
 * asks rowPicture for each picture and ends in sortRows. A row keeps its issuer and serial number,
 * and listedCertificate finds the certificate again by them for CheckListed and ListedPicture. The
 * fill and ListedPicture share rowPicture, so a picture renewed after a check follows the same
 * rule as the first one.
 */
#include "dialogs/check/CertificateList.h"

#include "dialogs/check/CertificateCheck.h"
#include "dialogs/check/CheckObjects.h"
#include "dialogs/viewers/ViewerEngine.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace qvdlg::check {

// The order matters: kUsersKind is 6 and indexes the last entry here, so a kind inserted before it
// must move that constant too. The table is built on the first call and lives on, so the returned
// reference stays good.
const std::vector<CertificateKind>& certificateKinds() {
    static const std::vector<CertificateKind> kinds = {
        {"Всі сертифікати", 0, 0, 0},
        {"Центрів сертифікації ключів", 1, 1, 0},
        {"Серверів ЦСК", 1, 2, 0},
        {"Серверів обробки запитів", 1, 2, 1},
        {"OCSP-серверів", 1, 2, 3},
        {"TSP-серверів", 1, 2, 2},
        {"Користувачів ЦСК", 1, 4, 0},
    };
    return kinds;
}

// A checked mark that is still valid is asked for first and wins: a certificate that has one gets
// 3 even when now lies outside its validity.
int rowPicture(const DialogsContext& context, StorageNode node, OstObject* certificate,
               const SystemTime& now) {
    CertificateStorage* s = context.Certificates;
    if (s && s->Ops->IsCheckedStateValid(s, node) == 1) {
        return kRowChecked;
    }
    PkiEngine* e = context.Engine;
    int32_t outside = 0;
    // Both the call's result and outside must be non-zero. A validity that could not be determined
    // therefore leaves the plain picture 0, not the warning 4.
    if (e && certificate && e->Ops->IsExpiredAt(e, context.Formats, certificate, &now, &outside) &&
        outside) {
        return kRowExpired;
    }
    return kRowCertificate;
}

std::vector<CertificateRow> FillCertificateList(const DialogsContext& context, int32_t filter,
                                                int32_t type, int32_t subtype,
                                                const SystemTime& now) {
    std::vector<CertificateRow> rows;
    CertificateStorage* s = context.Certificates;
    viewers::ViewerEngine engine(context.Engine, context.Formats);
    // Without a storage or a usable engine the list is empty, which a caller cannot tell from a
    // storage holding nothing of the kind.
    if (!s || !engine.usable()) {
        return rows;
    }
    PkiEngine* e = engine.engine();
    // A few CAs issue them all: the texts of each issuer are made once (and shared).
    struct IssuerTexts {
        QString name, details;
    };
    std::unordered_map<std::string, IssuerTexts> issuers;
    StorageNode node = nullptr;
    // node is the cursor that First sets and Next moves, so a skipped certificate still advances
    // the walk. Any code other than VD_STORAGE_OK ends it, and the rows read until then are kept.
    for (int32_t at = s->Ops->First(s, &node, filter, type, subtype); at == VD_STORAGE_OK;
         at = s->Ops->Next(s, &node, filter, type, subtype)) {
        ObjectRef certificate;
        if (s->Ops->GetCertificate(s, node, certificate.out()) != VD_STORAGE_OK) {
            continue;
        }
        viewers::NameText subject{};
        viewers::NameText issuer{};
        CertificateRow row;
        if (!e->Ops->GetSubjectInfo(e, engine.formats(), certificate.get(), subject.data(), nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr) ||
            !e->Ops->GetIssuerAndSerial(e, engine.formats(), certificate.get(), issuer.data(),
                                        row.serialNumber.data(), nullptr)) {
            continue;
        }
        // The last byte is forced to zero, so reading the fixed buffers as C strings stops inside
        // them even when a name fills one completely.
        subject.back() = '\0';
        issuer.back() = '\0';
        // The name is kept as the engine gave it, not as shown, because listedCertificate hands it
        // back to the storage's search. It is also the key of the issuer texts.
        row.issuer = issuer.data();
        auto texts = issuers.find(row.issuer);
        if (texts == issuers.end()) {
            texts = issuers
                        .emplace(row.issuer, IssuerTexts{engine.commonName(issuer),
                                                         viewers::ViewerEngine::text(issuer)})
                        .first;
        }
        row.owner = engine.commonName(subject);
        row.issuerName = texts->second.name;
        row.serial = engine.serialHex(row.serialNumber);
        row.ownerDetails = viewers::ViewerEngine::text(subject);
        row.issuerDetails = texts->second.details;
        row.picture = rowPicture(context, node, certificate.get(), now);
        rows.push_back(std::move(row));
    }
    sortRows(rows, 0, false);
    return rows;
}

// Sorts an order of indexes by keys made beforehand, then moves the rows into that order. Owners
// C, A, B give the order 1, 2, 0 and so A, B, C. A column outside 0-4 sorts by owner.
void sortRows(std::vector<CertificateRow>& rows, int column, bool descending) {
    auto key = [column](const CertificateRow& row) -> const QString& {
        switch (column) {
        case 1: return row.issuerName;
        case 2: return row.serial;
        case 3: return row.ownerDetails;
        case 4: return row.issuerDetails;
        default: return row.owner;
        }
    };
    // The collation of QString::localeAwareCompare, as keys: each text is collated once.
    const QCollator collator;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const CertificateRow& row : rows) {
        keys.push_back(collator.sortKey(key(row)));
    }
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Both directions compare strictly, so equal rows count as neither before nor after and the
    // stable sort keeps them in place. Descending is thus not ascending reversed: A1, B, A2 with
    // equal A's becomes B, A1, A2.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int compared = keys[a].compare(keys[b]);
        return descending ? compared > 0 : compared < 0;
    });
    std::vector<CertificateRow> sorted;
    sorted.reserve(rows.size());
    // order holds each index once, so no row is moved from twice.
    for (size_t at : order) {
        sorted.push_back(std::move(rows[at]));
    }
    rows = std::move(sorted);
}

// The tests run in order: no storage, no such entry, no certificate for the entry. node is written
// only on success, so the caller's value survives a failure.
OstObject* listedCertificate(const DialogsContext& context, const std::string& issuer,
                             const std::array<uint8_t, 20>& serial, StorageNode* node) {
    CertificateStorage* s = context.Certificates;
    StorageNode found = nullptr;
    OstObject* certificate = nullptr;
    if (!s ||
        s->Ops->FindByIssuerAndSerial(s, issuer.c_str(), serial.data(), &found) !=
            VD_STORAGE_OK ||
        s->Ops->GetCertificate(s, found, &certificate) != VD_STORAGE_OK) {
        return nullptr;
    }
    if (node) {
        *node = found;
    }
    return certificate;
}

// True says only that the check ran, not that the certificate is valid; the outcome is left in
// ResultCode().
bool CertificateCheck::CheckListed(const std::string& issuer,
                                   const std::array<uint8_t, 20>& serial) {
    OstObject* found = listedCertificate(context_, issuer, serial);
    if (!found) {
        return false; // a row the storage no longer holds: nothing happens
    }
    // A listed certificate is checked strictly, with its key's period, now.
    CheckRequest request;
    request.strict = true;
    request.checkPrivateKey = true;
    SetRequest(request);
    adopt(found);
    // The request was set without a certificate, issuer or serial. With this pointer the check
    // takes the found certificate; left null, it would go searching with nothing to search by. It
    // has to follow SetRequest, which is given a request whose pointer is null.
    request_.certificate = found;
    CheckCertificate();
    return true;
}

// Looks the certificate up anew, so a mark set or removed since the row was filled shows. A
// certificate gone from the storage gets the plain picture.
int CertificateCheck::ListedPicture(const std::string& issuer,
                                    const std::array<uint8_t, 20>& serial) {
    StorageNode node = nullptr;
    ObjectRef certificate(listedCertificate(context_, issuer, serial, &node));
    if (!certificate) {
        return kRowCertificate;
    }
    return rowPicture(context_, node, certificate.get(), environment_.now());
}

} // namespace qvdlg::check

// The rows of a storage window's certificate list (kinds, pictures, order) and the check of
// a listed certificate, which leaves the row's picture.
#include "CheckFixture.h"

#include "dialogs/check/CertificateList.h"

namespace checktests {
namespace {

// Checks the certificate list against a storage of known content and then checks certificates
// picked from it. SetUp fills the folder and opens the storage, rows builds a new list for one
// kind, and row picks a line by its owner's name. A list is a snapshot: the picture a check leaves
// is seen by building the list again or by asking ListedPicture.
class CheckListTest : public CheckTest {
public:
    // The base SetUp has to run first, since it makes the folder and stores. Files are copied
    // before the storage is opened, and the check made here stays in current for the tests.
    void SetUp() override {
        CheckTest::SetUp();
        configure({});
        copyIn({"director.cer", "accountant.cer", "expired.cer", "revoked.cer"});
        ASSERT_TRUE(check().OpenFileStorage(true, StorageMode::silent));
    }
    // kind is an index into certificateKinds(), and at() throws if it is out of range.
    std::vector<CertificateRow> rows(int kind) {
        const CertificateKind& k = certificateKinds().at(static_cast<size_t>(kind));
        return FillCertificateList(context, k.filter, k.type, k.subtype, pki::now());
    }
    // The reference points into the list passed in, so it is good as long as that list lives. An
    // unknown name throws, which fails the test and names the missing owner.
    const CertificateRow& row(const std::vector<CertificateRow>& list, const char* name) {
        for (const CertificateRow& r : list) {
            if (r.owner == QString::fromUtf8(name)) {
                return r;
            }
        }
        throw std::runtime_error(std::string("no row for ") + name);
    }
};

TEST_F(CheckListTest, KindsPicturesAndOrder) {
    // All seven stored certificates; the users' kind has the four owners only.
    EXPECT_EQ(rows(0).size(), 7u);
    const std::vector<CertificateRow> users = rows(kUsersKind);
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(rows(4).size(), 1u) << "OCSP servers";
    EXPECT_EQ(rows(1).size(), 2u) << "CAs";

    const CertificateRow& expired = row(users, "Expired User");
    EXPECT_EQ(expired.picture, kRowExpired);
    // Nothing has been checked yet, so a revoked certificate still has the ordinary picture;
    // expiry shows without a check.
    EXPECT_EQ(row(users, "Revoked User").picture, kRowCertificate);
    EXPECT_EQ(expired.issuerName, QStringLiteral("Test Intermediate CA"));
    EXPECT_TRUE(expired.ownerDetails.contains(QStringLiteral("Expired User")));
    EXPECT_EQ(expired.issuer, issuerOf("expired"));
    EXPECT_EQ(expired.serialNumber, serialOf("expired"));
    EXPECT_FALSE(expired.serial.isEmpty());
    // Each row names its own issuer, though a list makes each issuer's texts once.
    for (const CertificateRow& r : rows(0)) {
        // The root is self-signed and so its own issuer; the other five certificates come from the
        // intermediate CA.
        const bool byRoot = r.owner == QStringLiteral("Test Root CA") ||
                            r.owner == QStringLiteral("Test Intermediate CA");
        EXPECT_EQ(r.issuerName, byRoot ? QStringLiteral("Test Root CA")
                                       : QStringLiteral("Test Intermediate CA"))
            << r.owner.toStdString();
        EXPECT_EQ(r.issuerDetails, QString::fromLatin1(r.issuer.c_str())) << r.owner.toStdString();
    }

    // Ascending by owner, then each column both ways.
    for (int column = 0; column < 5; ++column) {
        for (bool descending : {false, true}) {
            SCOPED_TRACE(column * 2 + descending);
            std::vector<CertificateRow> sorted = rows(0);
            // Column 0 ascending is left unsorted on purpose, so that the order
            // FillCertificateList itself gives is tested.
            if (column != 0 || descending) {
                sortRows(sorted, column, descending);
            }
            auto key = [column](const CertificateRow& r) {
                // The order of these fields must match the column numbers of sortRows.
                return std::vector<QString>{r.owner, r.issuerName, r.serial, r.ownerDetails,
                                            r.issuerDetails}[static_cast<size_t>(column)];
            };
            for (size_t i = 1; i < sorted.size(); ++i) {
                const int order = QString::localeAwareCompare(key(sorted[i - 1]), key(sorted[i]));
                // Equal neighbours are allowed both ways, as several rows share an issuer.
                EXPECT_TRUE(descending ? order >= 0 : order <= 0) << i;
            }
        }
    }
}

TEST_F(CheckListTest, ACheckedRowGetsTheTickAndARevokedOneNoQuestion) {
    const std::vector<CertificateRow> users = rows(kUsersKind);
    const CertificateRow& director = row(users, "Петренко Іван Степанович");
    EXPECT_EQ(director.picture, kRowCertificate);
    ASSERT_TRUE(current->CheckListed(director.issuer, director.serialNumber));
    EXPECT_EQ(current->ResultCode(), VdSuccess);
    EXPECT_EQ(utf8(report.verdict()), "Сертифікат знайдено та перевірено");
    EXPECT_EQ(current->ListedPicture(director.issuer, director.serialNumber), kRowChecked);
    // The director reference belongs to the earlier list and keeps its old picture, so a new list
    // is built to see the tick.
    EXPECT_EQ(row(rows(kUsersKind), "Петренко Іван Степанович").picture, kRowChecked);

    // Listed checks are strict: a revoked certificate is refused outright.
    const CertificateRow& revoked = row(users, "Revoked User");
    // True says that the row was found and checked, not that the certificate is good; the verdict
    // is in the result code.
    ASSERT_TRUE(current->CheckListed(revoked.issuer, revoked.serialNumber));
    EXPECT_EQ(current->ResultCode(), VdCertificateRevokedByCrl);
    EXPECT_FALSE(report.okVisible());
    EXPECT_EQ(current->ListedPicture(revoked.issuer, revoked.serialNumber), kRowCertificate);

    // A row the storage no longer holds: nothing happens.
    std::array<uint8_t, 20> gone = director.serialNumber;
    // Flipping every bit of the last byte gives a serial that differs from the director's, under
    // the same issuer.
    gone[19] ^= 0xFF;
    EXPECT_FALSE(current->CheckListed(director.issuer, gone));
}

} // namespace
} // namespace checktests

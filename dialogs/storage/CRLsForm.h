// The operator's view of the stored CRLs: view, delete, and new CRLs fetched from the
// distribution points of a chosen certificate (the web download; the LDAP download sits
// behind hidden controls). Shown by export 11.
//
// Rules of ours: rows keep the CRL's issuer and number bytes (never re-read from the shown
// text); a delete removes only the rows whose CRL was removed; a downloaded CRL is kept only
// when it checks with the key of its CA's certificate in the storage, under a safe ".crl"
// name, and only http(s) points are fetched.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "dialogs/common/SortedListView.h"
#include "dialogs/storage/StorageSession.h"

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QMenu;
class QPushButton;

namespace qvdlg::storage {
class StorageSession;
QList<QPixmap> crlImageList(bool lowColour);
} // namespace qvdlg::storage

class TCRLsForm : public QDialog {
    Q_OBJECT
public:
    TCRLsForm(qvdlg::storage::StorageSession& session, bool lowColour, QWidget* parent);

    // Step list 5: the stored CRLs, sorted by CA.
    void FillList();
    void WebDownloadClick();
    void LdapDownloadClick();

    QListWidget* TypeListView;
    SortedListView* CRLListView;
    QPushButton* DeleteButton;
    QPushButton* WebDownloadButton;
    QPushButton* LdapDownloadButton;
    QPushButton* OKButton;
    QMenu* PopupMenu;

public slots:
    // "ОК" is also the cancel button: Esc and the close box close with OK too.
    void reject() override { accept(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ViewClick();
    void DeleteClick();
    void selectionChanged();
    // The steps both downloads begin with; the chosen certificate, or nullptr.
    OstObject* prepareDownload(const QString& title, const qvdlg::storage::Filter& filter,
                               bool autoPick);
    // The CA whose CRL a download must bring: its name and key identifier.
    struct CrlSource {
        std::string issuer;
        const uint8_t* keyId;
    };
    // Keeps a downloaded CRL; false with the error text when it cannot be kept.
    bool keepCrl(const Blob& der, const CrlSource& source, const std::string& fileName,
                 QString& error);

    // What finds a row's CRL again: its issuer and number bytes, by row number.
    struct CrlKey {
        QByteArray issuer;
        QByteArray number;
    };
    bool findCrl(int row, StorageNode& node) const;

    qvdlg::storage::StorageSession& session_;
    std::vector<CrlKey> keys_;
    bool lowColour_;
    bool shown_ = false;
    QList<QPixmap> pictures_;
    QAction* viewAction_;
    QAction* deleteAction_;
    QAction* ldapAction_;
};

namespace qvdlg {
// Export 11.
int32_t ShowCRLsDialog(DialogsContext* context, void* parent);
} // namespace qvdlg

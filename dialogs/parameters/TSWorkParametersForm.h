// The work-parameters dialog: the file storage, proxy, time-stamp, OCSP and LDAP
// parameters of both libraries, page by page. Nothing reaches the registry before Apply or
// OK; Written() tells whether anything did, however the dialog ended.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "dialogs/parameters/WorkParameters.h"

#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qvdlg::parameters {

// What the dialog needs of the storage windows: re-reading the storage and choosing a
// server's certificate.
class WorkParametersServices {
public:
    enum class Server { Tsp, Ocsp, Ldap };
    virtual ~WorkParametersServices() = default;
    // Closes the storage and opens it again from the saved parameters, with message boxes.
    virtual void RereadStorage(QWidget* owner) = 0;
    // The DNS name of the subject of a certificate of the server's kind that the operator
    // chooses from the storage of the page's folder; nullopt when no certificate was taken
    // (every message has been shown already).
    virtual std::optional<QString> ServerNameFromCertificate(Server server,
                                                             const StoragePage& storage,
                                                             QWidget* owner) = 0;
};

// The services over the storages of the library's context (made when first used, inside
// the context call).
std::unique_ptr<WorkParametersServices> storageServices();

} // namespace qvdlg::parameters

class TSWorkParametersForm : public QDialog {
    Q_OBJECT
public:
    TSWorkParametersForm(bool lowColour, QvParametersRegistry& registry,
                         qvdlg::parameters::WorkParametersServices& services, QWidget* parent);
    ~TSWorkParametersForm() override;

    // True when some section was written while the dialog was open.
    bool Written() const { return written_; }
    // Checks and writes the pages (the Apply button); true on success.
    bool Apply();

    QTabWidget* CPageControl;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QPushButton* ApplyButton;

    // Page 1
    QLabel* CCRLsLabel;
    QLineEdit* CCRLsEdit;
    QPushButton* CBrowseButton;
    QLabel* CheckedStateExpirationPeriodLabel;
    QLineEdit* CheckedStateExpirationPeriodEdit;
    QCheckBox* CCRLsAutoRefreshCheckBox;
    QCheckBox* SaveCFromOCSPLDAPCheckBox;
    QPushButton* RefreshCCRLsButton;
    QCheckBox* CheckCRLsCheckBox;
    QCheckBox* UseOnlyOwnCACRLsCheckBox;
    QCheckBox* CheckFullAndDeltaValidCRLsCheckBox;
    QCheckBox* AutoDownloadCRLsCheckBox;
    // Page 2
    QCheckBox* UseProxyCheckBox;
    QLabel* ProxyNameOrIPAddressLabel;
    QLineEdit* ProxyNameOrIPAddressEdit;
    QLabel* ProxyTCPPortLabel;
    QLineEdit* ProxyTCPPortEdit;
    QGroupBox* CPanel22GroupBox;
    QCheckBox* AuthProxyCheckBox;
    QLabel* ProxyLoginLabel;
    QLineEdit* ProxyLoginEdit;
    QCheckBox* SaveProxyPasswordCheckBox;
    QLabel* ProxyPasswordLabel;
    QLineEdit* ProxyPasswordEdit;
    // Page 3
    QCheckBox* GetTSCheckBox;
    QLabel* TSPServerNameOrIPAddressLabel;
    QLineEdit* TSPServerNameOrIPAddressEdit;
    QLabel* TSPServerTCPPortLabel;
    QLineEdit* TSPServerTCPPortEdit;
    QPushButton* SetTSPServerByCButton;
    // Page 4
    QCheckBox* ProcessOCSPCheckBox;
    QCheckBox* ProcessOCSPBeforeFSCheckBox;
    QLabel* OCSPServerNameOrIPAddressLabel;
    QLineEdit* OCSPServerNameOrIPAddressEdit;
    QLabel* OCSPServerTCPPortLabel;
    QLineEdit* OCSPServerTCPPortEdit;
    QPushButton* SetOCSPServerByCButton;
    // Page 5
    QCheckBox* UseLDAPServerCheckBox;
    QLabel* LDAPServerNameLabel;
    QLineEdit* LDAPServerNameEdit;
    QLabel* LDAPServerTCPPortLabel;
    QLineEdit* LDAPServerTCPPortEdit;
    QCheckBox* LookupCInLDAPCheckBox;
    QPushButton* LDAPServerSetButton;
    QGroupBox* CPanel52GroupBox;
    QCheckBox* LDAPServerAnonimousAccessCheckBox;
    QLabel* LDAPServerUserLabel;
    QLineEdit* LDAPServerUserEdit;
    QLabel* LDAPServerPasswordLabel;
    QLineEdit* LDAPServerPasswordEdit;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildStoragePage(QWidget* page);
    void buildProxyPage(QWidget* page);
    void buildServerPage(QWidget* page, bool ocsp);
    void buildLdapPage(QWidget* page);
    QWidget* addPage(const char* name, const QString& tab, const QString& heading, int picture);
    void watchChanges();

    void FormShow();
    void showPages(const qvdlg::parameters::Pages& pages);
    qvdlg::parameters::Pages takePages() const;
    void focusField(qvdlg::parameters::Field field);

    void CheckCRLsChanged();
    void UseProxyChanged();
    void AuthProxyChanged();
    void SaveProxyPasswordChanged();
    void GetTSChanged();
    void ProcessOCSPChanged();
    void UseLDAPServerChanged();
    void LDAPAnonymousChanged();
    void serverFromCertificate(qvdlg::parameters::WorkParametersServices::Server server);
    void BrowseClick();
    void RefreshClick();
    void OKClick();
    void changed();
    // The close question while changes are unsaved; true when the window may close.
    bool mayClose();

    bool lowColour_;
    QvParametersRegistry& registry_;
    qvdlg::parameters::WorkParametersServices& services_;
    bool Loaded = false;
    bool shown_ = false;
    bool written_ = false;
};

namespace qvdlg {

// Export 9 inside its context frame: shows the dialog; 1 when it wrote some section (the
// caller then reads the parameters again).
int32_t ShowWorkParametersDialog(DialogsContext* context, void* parent,
                                 parameters::WorkParametersServices& services);
// The same over the storages of the context.
int32_t ShowWorkParametersDialog(DialogsContext* context, void* parent);

} // namespace qvdlg

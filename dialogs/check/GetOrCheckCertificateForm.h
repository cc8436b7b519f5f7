// The search-and-check window: it renders the report of a CertificateCheck (the verdict
// with its picture, the steps and the certificate's information) and carries the three
// buttons. It decides nothing itself: "Ні" tells the check that the operator refused.
#pragma once

#include "dialogs/check/CertificateCheck.h"
#include "dialogs/check/CertificateListView.h"
#include "dialogs/check/CheckReport.h"

#include <QDialog>
#include <QList>
#include <QPixmap>

#include <functional>

class QLabel;
class QPushButton;

// One line of either group: a picture and a title on the left, a text on the right.
class TReportItemFrame : public QWidget {
    Q_OBJECT
public:
    explicit TReportItemFrame(QWidget* parent);
    void Clear();
    void Split(int leftWidth);
    void Fill(const QString& title, const QString& text, const QPixmap& picture);

    QWidget* LPanel;
    QWidget* RPanel;
    QLabel* Image;
    QLabel* Label;
    QLabel* TextLabel;
};

class TGetOrCheckCertificateForm : public QDialog {
    Q_OBJECT
public:
    // check and report outlive the window; showCertificate shows the request's
    // certificate in the viewer (false when it could not).
    TGetOrCheckCertificateForm(qvdlg::check::CertificateCheck& check,
                               qvdlg::check::CheckReport& report, bool lowColour,
                               QWidget* parent);
    ~TGetOrCheckCertificateForm() override;

    // Shows the report as it stands (called on every change of it).
    void Render();

    std::function<bool(OstObject* certificate)> showCertificate;

    QLabel* ResultListView;
    QLabel* ResultLabel;
    QPushButton* ViewCertificateButton;
    QPushButton* OKYesButton;
    QPushButton* CloseNoButton;
    QLabel* StatusLabel;
    QWidget* SPanel;
    QLabel* InformationLabel;
    QWidget* CIPanel;
    QList<TReportItemFrame*> StepItems;
    QList<TReportItemFrame*> InformationItems;

protected:
    void reject() override; // "Відміна", "Закрити", "Ні" and Esc

private:
    void ViewCertificateClick();

    qvdlg::check::CertificateCheck& check_;
    qvdlg::check::CheckReport& report_;
    bool lowColour_;
};

namespace qvdlg {

// The steps' pictures (16×16, sixteen of them; the 16-colour twin has 0 to 12 only) and the
// verdict's (32×32: valid, question, failure).
QList<QPixmap> messageTypesImageList(bool lowColour);
QList<QPixmap> resultTypeImageList(bool lowColour);

// Export 12: searches and checks, then shows the window as the result asks.
int32_t GetOrCheckCertificate(DialogsContext* context, GetOrCheckCertificateRequest* request,
                              void* parent);

// Opens (or closes) both storages of the library's context, as every window that shows
// them does inside its context call; failures in message boxes over owner (boxes) or
// nowhere (silent).
bool OpenFileStorage(bool open, check::StorageMode mode, QWidget* owner);

// "Перевірити" of the storage windows (inside their context call): checks the certificate
// of the list's row strictly in the check window over owner, then gives the row its
// new picture. Nothing happens without a row or when the storage no longer holds it.
void CheckListedCertificate(CertificateListView& list, int row, QWidget* owner);
// The same for the list's first selected row.
void CheckSelectedCertificate(CertificateListView& list, QWidget* owner);

// The clock of the check window (UTC); tests pin it. Empty: the system's.
void setCheckClockForTests(std::function<SystemTime()> clock);

} // namespace qvdlg

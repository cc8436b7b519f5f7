// The protected-data window: who signed or sent the data, the CA that certified them and
// when the data were signed, on a short common page and in a detailed list that prints
// and saves as rich text. It reads the caller's record and calls nothing else.
#pragma once

#include "dialogs/viewers/CmsFields.h"

#include <QDialog>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QTreeWidget;
class TImageLinkFrame;

class TCMSTabForm : public QDialog {
    Q_OBJECT
public:
    explicit TCMSTabForm(QWidget* parent);

    // Pictures and the kind of data, the window caption and the top row; the common page
    // in front. Called once, before anything is filled.
    void Prepare(bool lowColour, bool isSigned, bool isEnveloped, bool signerIsUser);
    void AddField(const qvdlg::viewers::FieldRow& row);
    void SetOwnerLine(const QString& title, const QString& value, int line);
    void SetCertificateLines(const QString& authority, const QString& serial);
    void SetTimeLine(const QString& title, const QString& value);
    // Everything of the view, in the order of the rows.
    void Fill(const qvdlg::viewers::CmsView& view);

    bool Print();
    bool Save();
    void ShowDetailed();
    const std::vector<qvdlg::viewers::FieldRow>& Rows() const { return rows_; }

    QWidget* TopPanel;
    QTreeWidget* TypeListView;
    QWidget* CommonPanel;
    QLabel* UserImage;
    QLabel* ServerImage;
    QLabel* UserI1TitleLabel;
    QLabel* UserI1Label;
    QLabel* UserI2TitleLabel;
    QLabel* UserI2Label;
    QLabel* UserI3TitleLabel;
    QLabel* UserI3Label;
    QLabel* CertificateImage;
    QLabel* CertificateTitleLabel;
    QLabel* IssuerTitleLabel;
    QLabel* IssuerLabel;
    QLabel* SerialTitleLabel;
    QLabel* SerialLabel;
    QLabel* TimeImage;
    QLabel* TimeTitleLabel;
    QLabel* TimeLabel;
    TImageLinkFrame* DetailedImageLinkFrame;
    QWidget* DetailedContentPanel;
    QLabel* FieldsLabel;
    QTreeWidget* DataListView;
    QWidget* DetailedBottomPanel;
    QLabel* DataLabel;
    QPlainTextEdit* DataMemo;
    QMenu* PopupMenu;
    QWidget* BottomPanel;
    QPushButton* OKButton;

private:
    void RowSelected();

    QStackedLayout* pages_;
    bool lowColour_ = false;
    QList<QPixmap> dataPictures_;
    std::vector<qvdlg::viewers::FieldRow> rows_;
};

namespace qvdlg {

// Export 15: nothing when info is NULL or not filled; the record stays the caller's and
// is only read. caption (Windows-1251) replaces the window caption when given.
void ShowCMSInformation(const SignerOwnerInfo* info, int32_t isSigned, int32_t isEnveloped,
                        int32_t signerIsUser, const char* caption, void* parent);

} // namespace qvdlg

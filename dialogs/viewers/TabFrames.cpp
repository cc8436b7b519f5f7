/*
 * Lays out the bands shared by the certificate, CRL and request frames and fills them with what
 * the engine reads from an object. The base constructor makes the panels and layouts first,
 * because the derived constructors then add their own lines, field frame and links to them. A
 * later call of Show reads the field rows, hands them to the field frame and puts up a box if the
 * read failed; the certificate and CRL frames then read a summary for the common page's labels.
 * ShowDetailed and ShowCommon switch the page and keep the links in step with it.
 */
#include "dialogs/viewers/TabFrames.h"

#include "dialogs/common/ImageLinkFrame.h"
#include "dialogs/common/Labels.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/viewers/CertificateFields.h"
#include "dialogs/viewers/FieldFrame.h"
#include "dialogs/viewers/RequestFields.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace qvdlg::viewers;

TTabFrame::TTabFrame(const char* objectName, const QString& title, ViewerPicture picture,
                     const QString& fieldsTitle, bool lowColour, QWidget* parent)
    : QWidget(parent), lowColour_(lowColour) {
    setObjectName(QString::fromLatin1(objectName));
    TopPanel = makeWhitePanel("TopPanel", this);
    TopImage = new QLabel(TopPanel);
    TopImage->setObjectName(QStringLiteral("TopImage"));
    TopImage->setPixmap(viewerPicture(picture, lowColour));
    TopImage->setFixedSize(32, 32);
    TitleLabel = qvdlg::makeBoldLabel(title, "TitleLabel", TopPanel);
    auto* top = new QGridLayout(TopPanel);
    top->setContentsMargins(8, 8, 8, 0);
    top->addWidget(TopImage, 0, 0);
    top->addWidget(TitleLabel, 0, 1);
    top->setColumnStretch(1, 1);
    top->addWidget(makeLine("TopLine", lowColour, TopPanel), 1, 0, 1, 2);

    CommonPanel = makeWhitePanel("CommonPanel", this);
    commonGrid_ = new QGridLayout(CommonPanel);
    commonGrid_->setContentsMargins(12, 12, 12, 12);
    commonGrid_->setColumnStretch(1, 1);

    DetailedPanel = makeWhitePanel("DetailedPanel", this);
    FieldsLabel = qvdlg::makeBoldLabel(fieldsTitle, "FieldsLabel", DetailedPanel);
    auto* detailed = new QVBoxLayout(DetailedPanel);
    detailed->setContentsMargins(8, 4, 8, 0);
    detailed->addWidget(FieldsLabel);

    BottomPanel = makeWhitePanel("BottomPanel", this);
    OKButton = new QPushButton(QStringLiteral("OK"), BottomPanel);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    // The window is looked up at the click, not kept, so the button closes whatever dialog hosts
    // the frame at that time. In a window that is no QDialog the click does nothing.
    connect(OKButton, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window())) {
            dialog->done(1);
        }
    });
    // Made without a parent; addLayout below gives it to the bottom band. The stretch after it
    // keeps links added later on the left and "OK" on the right.
    links_ = new QHBoxLayout;
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(8, 6, 8, 8);
    bottom->addLayout(links_);
    bottom->addStretch();
    bottom->addWidget(OKButton);

    // The pages go in last, once the panels exist. The common page is added first, so it is the
    // current one until a derived frame chooses.
    pages_ = stackBands(this, TopPanel, CommonPanel, DetailedPanel, BottomPanel);
}

// The value label starts empty and is returned so that the derived frame can keep it and set its
// text in Show; CommonPanel owns it. Both labels are aligned to the top, so the title stays beside
// the first line of a value that wraps.
QLabel* TTabFrame::AddCommonLine(const QString& title, const char* valueName) {
    const int row = commonGrid_->rowCount();
    QLabel* titleLabel = qvdlg::makeBoldLabel(title, "", CommonPanel);
    titleLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QLabel* value = qvdlg::makeLabel(QString(), valueName, CommonPanel);
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commonGrid_->addWidget(titleLabel, row, 0);
    commonGrid_->addWidget(value, row, 1);
    // The lines at the top, the room left below the last one.
    commonGrid_->setRowStretch(row, 0);
    commonGrid_->setRowStretch(row + 1, 1);
    return value;
}

// The cast holds only because the constructor gave DetailedPanel a QVBoxLayout; another layout
// there needs a change here. Stretch 1 gives the frame the height left under FieldsLabel.
void TTabFrame::SetFieldFrame(TFieldFrame* frame) {
    static_cast<QVBoxLayout*>(DetailedPanel->layout())->addWidget(frame, 1);
}

void TTabFrame::AddBottomLink(TImageLinkFrame* link) {
    links_->addWidget(link);
}

// Both links must exist before ShowCommon runs at the end: it hides CommonLink, so just the link
// to the other page is left in the band.
void TTabFrame::AddPageLinks() {
    DetailedLink = new TImageLinkFrame(QStringLiteral("Детальна інформація..."),
                                       viewerPicture(ViewerPicture::Details, lowColour_),
                                       lowColour_, "DetailedImageLinkFrame", BottomPanel);
    CommonLink = new TImageLinkFrame(QStringLiteral("Загальна інформація..."),
                                     viewerPicture(ViewerPicture::Common, lowColour_), lowColour_,
                                     "CommonImageLinkFrame", BottomPanel);
    AddBottomLink(DetailedLink);
    AddBottomLink(CommonLink);
    connect(DetailedLink, &TImageLinkFrame::clicked, this, &TTabFrame::ShowDetailed);
    connect(CommonLink, &TImageLinkFrame::clicked, this, &TTabFrame::ShowCommon);
    ShowCommon();
}

void TTabFrame::ShowDetailed() {
    pages_->setCurrentWidget(DetailedPanel);
    // The two links are made together in AddPageLinks, so testing one covers both. Without them,
    // as in the request frame, only the page changes.
    if (DetailedLink) {
        DetailedLink->hide();
        CommonLink->show();
    }
}

void TTabFrame::ShowCommon() {
    pages_->setCurrentWidget(CommonPanel);
    if (DetailedLink) {
        CommonLink->hide();
        DetailedLink->show();
    }
}

// Asks the layout itself, so there is no separate flag that could drift from the page on screen.
bool TTabFrame::DetailedShown() const {
    return pages_->currentWidget() == DetailedPanel;
}

TCertificateTabFrame::TCertificateTabFrame(bool lowColour, QWidget* parent)
    : TTabFrame("CertificateTabFrame", QStringLiteral("Сертифікат"), ViewerPicture::Certificate,
                QStringLiteral("Поля сертифіката:"), lowColour, parent) {
    IssuerLabel = AddCommonLine(QStringLiteral("ЦСК:"), "IssuerLabel");
    SubjectLabel = AddCommonLine(QStringLiteral("Користувач:"), "SubjectLabel");
    ValidityLabel = AddCommonLine(QStringLiteral("Дійсний:"), "ValidityLabel");
    SerialLabel = AddCommonLine(QStringLiteral("Реєстраційний номер:"), "SerialLabel");
    CertificateFrame = new TFieldFrame(TFieldFrame::Kind::Certificate, lowColour, DetailedPanel);
    SetFieldFrame(CertificateFrame);
    // Comes after the field frame and common lines are in place, and leaves the frame on its
    // common page.
    AddPageLinks();
}

// The rows and the summary are two separate reads of the same certificate, each with its own error
// box, so one certificate can bring up two boxes. Neither failure ends the method.
void TCertificateTabFrame::Show(const ViewerEngine& engine, OstObject* certificate) {
    FieldsResult fields = certificateFields(engine, certificate);
    CertificateFrame->ShowRows(fields.list);
    if (!fields.error.isEmpty()) {
        qvdlg::errorToOperator(window(), fields.error);
    }
    const CertificateSummary s = certificateSummary(engine, certificate);
    if (!s.ok) {
        qvdlg::errorToOperator(window(), kCertificateParseError);
    }
    // Set whatever s.ok says, so the labels take what the summary holds and keep nothing from an
    // earlier object.
    IssuerLabel->setText(s.ca);
    SubjectLabel->setText(s.user);
    ValidityLabel->setText(s.valid);
    SerialLabel->setText(s.serial);
}

TCRLTabFrame::TCRLTabFrame(bool lowColour, QWidget* parent)
    : TTabFrame("CRLTabFrame", QStringLiteral("Список відкликаних сертифікатів"),
                ViewerPicture::Crl, QStringLiteral("Загальна інформація:"), lowColour, parent) {
    IssuerLabel = AddCommonLine(QStringLiteral("ЦСК:"), "IssuerLabel");
    NumberLabel = AddCommonLine(QStringLiteral("Реєстраційний номер:"), "NumberLabel");
    IssuedLabel = AddCommonLine(QStringLiteral("Час формування:"), "IssuedLabel");
    CRLFrame = new TCRLFrame(lowColour, DetailedPanel);
    SetFieldFrame(CRLFrame);
    AddPageLinks();
}

// Works like the certificate's Show, with one more step: the entries are read from the CRL by the
// field frame itself, which gets the engine and the object. That step runs even when the field
// rows gave an error.
void TCRLTabFrame::Show(const ViewerEngine& engine, OstObject* crl) {
    FieldsResult fields = crlFields(engine, crl);
    CRLFrame->ShowRows(fields.list);
    if (!fields.error.isEmpty()) {
        qvdlg::errorToOperator(window(), fields.error);
    }
    CRLFrame->ShowEntries(engine, crl);
    const CrlSummary s = crlSummary(engine, crl);
    if (!s.ok) {
        qvdlg::errorToOperator(window(), kCrlParseError);
    }
    IssuerLabel->setText(s.ca);
    NumberLabel->setText(s.number);
    IssuedLabel->setText(s.issued);
}

TCRTabFrame::TCRTabFrame(bool lowColour, QWidget* parent)
    : TTabFrame("CRTabFrame", QStringLiteral("Запит на формування сертифіката"),
                ViewerPicture::Request, QStringLiteral("Поля запиту:"), lowColour, parent) {
    CRFrame = new TFieldFrame(TFieldFrame::Kind::Request, lowColour, DetailedPanel);
    SetFieldFrame(CRFrame);
    // The link prints through CRFrame directly, so CRFrame has to be made before the connection.
    PrintLink = new TImageLinkFrame(QStringLiteral("Друкувати..."),
                                    viewerPicture(ViewerPicture::Print, lowColour), lowColour,
                                    "PrintImageLinkFrame", BottomPanel);
    AddBottomLink(PrintLink);
    connect(PrintLink, &TImageLinkFrame::clicked, CRFrame, &TFieldFrame::Print);
    // The stack starts on the common page, which has no lines in this frame, so the detailed page
    // must be chosen here. DetailedLink is still null, and no link is touched.
    ShowDetailed();
}

void TCRTabFrame::Show(const ViewerEngine& engine, OstObject* request) {
    // A failed read gives an empty list with the error text, so the frame is handed no rows and
    // the box alone tells the operator why.
    FieldsResult fields = requestFields(engine, request);
    CRFrame->ShowRows(fields.list);
    if (!fields.error.isEmpty()) {
        qvdlg::errorToOperator(window(), fields.error);
    }
}

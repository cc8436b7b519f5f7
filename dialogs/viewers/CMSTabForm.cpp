/*
 * Shows the details of signed or encrypted data in a fixed-size dialog, with a short common page
 * in front and a detailed list behind a link. ShowCMSInformation drives it: it builds the form,
 * has Prepare set pictures, title and an empty state, lets Fill copy a ready-made view into the
 * labels and the list, then runs the dialog. The list and rows_ grow side by side, so a position
 * in the list is also an index into rows_, which selection, printing and saving read. Prepare has
 * to run before Fill, because the list items are built with the pictures it loads.
 */
#include "dialogs/viewers/CMSTabForm.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/ImageLinkFrame.h"
#include "dialogs/common/Labels.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/logic/Secrets.h"
#include "dialogs/viewers/PrintAndSave.h"
#include "dialogs/viewers/ViewerWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

using namespace qvdlg::viewers;

namespace {

// The fixed 32 by 32 size holds the picture's place in the grid even before Prepare sets a pixmap.
QLabel* pictureLabel(const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setFixedSize(32, 32);
    return label;
}

// Top alignment keeps the title level with the first line of its value when that value wraps over
// several lines.
QLabel* titleLabel(const QString& text, const char* objectName, QWidget* parent) {
    QLabel* label = qvdlg::makeBoldLabel(text, objectName, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

// Starts empty and is filled later by the Set... methods. Wrapping lets long names fit the fixed
// window width, and mouse selection lets the user copy the text.
QLabel* valueLabel(const char* objectName, QWidget* parent) {
    QLabel* label = qvdlg::makeLabel(QString(), objectName, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Creates the widgets and connections that do not depend on the data or the colour mode. What does
// depend on them, including the layout of the bottom band, is left to Prepare, so a form that was
// only constructed is not ready to show.
TCMSTabForm::TCMSTabForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TCMSTabForm"));
    // CustomizeWindowHint drops the platform's default title bar buttons, so the hints that are
    // wanted have to be named one by one.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(467, 426);
    setWindowTitle(QStringLiteral("Захищені дані"));

    TopPanel = makeWhitePanel("TopPanel", this);
    TopPanel->setFixedHeight(58);
    // A tree widget used as a one-row banner: without focus, selection, editing or scroll bars it
    // behaves like a label with an icon. Prepare puts the row in.
    TypeListView = new QTreeWidget(TopPanel);
    TypeListView->setObjectName(QStringLiteral("TypeListView"));
    TypeListView->setHeaderHidden(true);
    TypeListView->setRootIsDecorated(false);
    TypeListView->setFrameShape(QFrame::NoFrame);
    TypeListView->setFocusPolicy(Qt::NoFocus);
    TypeListView->setSelectionMode(QAbstractItemView::NoSelection); // never shown selected
    TypeListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TypeListView->setIconSize(QSize(32, 32));
    TypeListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TypeListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* top = new QVBoxLayout(TopPanel);
    top->setContentsMargins(8, 6, 8, 0);
    top->addWidget(TypeListView, 1);

    CommonPanel = makeWhitePanel("CommonPanel", this);
    UserImage = pictureLabel("UserImage", CommonPanel);
    ServerImage = pictureLabel("ServerImage", CommonPanel);
    // Owner titles 1 and 3 start empty because their wording depends on who signed or sent the
    // data; SetOwnerLine supplies it.
    UserI1TitleLabel = titleLabel(QString(), "UserI1TitleLabel", CommonPanel);
    UserI1Label = valueLabel("UserI1Label", CommonPanel);
    UserI2TitleLabel =
        titleLabel(QStringLiteral("Організація та підрозділ:"), "UserI2TitleLabel", CommonPanel);
    UserI2Label = valueLabel("UserI2Label", CommonPanel);
    UserI3TitleLabel = titleLabel(QString(), "UserI3TitleLabel", CommonPanel);
    UserI3Label = valueLabel("UserI3Label", CommonPanel);
    CertificateImage = pictureLabel("CertificateImage", CommonPanel);
    CertificateTitleLabel =
        qvdlg::makeBoldLabel(QStringLiteral("Сертифікат"), "CertificateTitleLabel", CommonPanel);
    IssuerTitleLabel = titleLabel(QStringLiteral("ЦСК:"), "IssuerTitleLabel", CommonPanel);
    IssuerLabel = valueLabel("IssuerLabel", CommonPanel);
    SerialTitleLabel =
        titleLabel(QStringLiteral("Реєстраційний номер:"), "SerialTitleLabel", CommonPanel);
    SerialLabel = valueLabel("SerialLabel", CommonPanel);
    TimeImage = pictureLabel("TimeImage", CommonPanel);
    TimeTitleLabel = titleLabel(QString(), "TimeTitleLabel", CommonPanel);
    TimeLabel = valueLabel("TimeLabel", CommonPanel);
    DetailedImageLinkFrame = new TImageLinkFrame(QStringLiteral("Детальна інформація..."),
                                                 QPixmap(), false, "DetailedImageLinkFrame",
                                                 CommonPanel);
    auto* common = new QGridLayout(CommonPanel);
    common->setContentsMargins(12, 10, 12, 8);
    // Column 2, the values, takes all the spare width, while the titles in column 1 keep at least
    // 150 pixels.
    common->setColumnStretch(2, 1);
    common->setColumnMinimumWidth(1, 150);
    common->addWidget(UserImage, 0, 0, 3, 1, Qt::AlignTop);
    // Shares its cells with UserImage on purpose. Prepare shows one of the two and hides the
    // other, so they must not both be visible.
    common->addWidget(ServerImage, 0, 0, 3, 1, Qt::AlignTop);
    common->addWidget(UserI1TitleLabel, 0, 1);
    common->addWidget(UserI1Label, 0, 2);
    common->addWidget(UserI2TitleLabel, 1, 1);
    common->addWidget(UserI2Label, 1, 2);
    common->addWidget(UserI3TitleLabel, 2, 1);
    common->addWidget(UserI3Label, 2, 2);
    // Rows 3 and 7 hold no widgets; their minimum height of 10 separates the owner, certificate
    // and time blocks.
    common->setRowMinimumHeight(3, 10);
    common->addWidget(CertificateImage, 4, 0, 3, 1, Qt::AlignTop);
    common->addWidget(CertificateTitleLabel, 4, 1, 1, 2);
    common->addWidget(IssuerTitleLabel, 5, 1);
    common->addWidget(IssuerLabel, 5, 2);
    common->addWidget(SerialTitleLabel, 6, 1);
    common->addWidget(SerialLabel, 6, 2);
    common->setRowMinimumHeight(7, 10);
    common->addWidget(TimeImage, 8, 0, Qt::AlignTop);
    common->addWidget(TimeTitleLabel, 8, 1);
    common->addWidget(TimeLabel, 8, 2);
    // The empty row 9 takes the spare height, which pushes the link in row 10 to the bottom of the
    // page.
    common->setRowStretch(9, 1);
    common->addWidget(DetailedImageLinkFrame, 10, 0, 1, 3);

    DetailedContentPanel = makeWhitePanel("DetailedContentPanel", this);
    FieldsLabel = qvdlg::makeBoldLabel(QStringLiteral("Інформація:"), "FieldsLabel",
                                       DetailedContentPanel);
    DataListView = makeFieldList("DataListView", DetailedContentPanel);
    DataListView->setColumnCount(2);
    DataListView->setHeaderLabels({QStringLiteral("Інформація"), QStringLiteral("Значення")});
    DataListView->setHeaderHidden(true);
    DataListView->setColumnWidth(0, 240);
    // DataLabel and DataMemo are set through this call and are assigned nowhere else in the class,
    // so it must come before anything that uses them.
    DetailedBottomPanel =
        makeValueArea("DetailedBottomPanel", DetailedContentPanel, DataLabel, DataMemo);
    auto* detailed = new QVBoxLayout(DetailedContentPanel);
    detailed->setContentsMargins(8, 4, 8, 4);
    detailed->addWidget(FieldsLabel);
    detailed->addWidget(DataListView, 1);
    detailed->addWidget(DetailedBottomPanel);

    // Actions are found by position: 0 prints and 1 saves. Prepare sets their icons by the same
    // positions, so a change in the menu's order has to be made in both places.
    PopupMenu = makePrintMenu(DataListView, this);
    connect(PopupMenu->actions().at(0), &QAction::triggered, this, &TCMSTabForm::Print);
    connect(PopupMenu->actions().at(1), &QAction::triggered, this, &TCMSTabForm::Save);
    connect(DataListView, &QTreeWidget::itemSelectionChanged, this, &TCMSTabForm::RowSelected);
    connect(DetailedImageLinkFrame, &TImageLinkFrame::clicked, this, &TCMSTabForm::ShowDetailed);

    BottomPanel = makeWhitePanel("BottomPanel", this);
    BottomPanel->setFixedHeight(44);
    OKButton = new QPushButton(QStringLiteral("OK"), BottomPanel);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // The two panels in the middle become pages of one stacked layout; pages_ is kept so that
    // Prepare and ShowDetailed can switch between them.
    pages_ = stackBands(this, TopPanel, CommonPanel, DetailedContentPanel, BottomPanel);
}

// Must run once per form: it adds a line to the top band and gives BottomPanel its layout, and Qt
// does not accept a second layout on a widget that already has one.
void TCMSTabForm::Prepare(bool lowColour, bool isSigned, bool isEnveloped, bool signerIsUser) {
    lowColour_ = lowColour;
    // Kept in a member because AddField hands these pictures to each list item it creates later.
    dataPictures_ = cmsDataImageList(lowColour);
    // The pop-up menu's pictures (none in low-colour mode).
    const QList<QAction*> items = PopupMenu->actions();
    items[0]->setIcon(lowColour ? QIcon() : QIcon(viewerPicture(ViewerPicture::Print, false)));
    items[1]->setIcon(lowColour ? QIcon() : QIcon(viewerPicture(ViewerPicture::Save, false)));
    UserImage->setPixmap(viewerPicture(ViewerPicture::People, lowColour));
    ServerImage->setPixmap(viewerPicture(ViewerPicture::Server, lowColour));
    CertificateImage->setPixmap(viewerPicture(ViewerPicture::CertificateKeys, lowColour));
    TimeImage->setPixmap(viewerPicture(ViewerPicture::Clock, lowColour));
    DetailedImageLinkFrame->SetPicture(viewerPicture(ViewerPicture::Details, lowColour));
    DetailedImageLinkFrame->SetLowColour(lowColour);
    // The lines along the bands, plain in low-colour mode.
    static_cast<QVBoxLayout*>(TopPanel->layout())
        ->addWidget(makeLine("UnderlineImage", lowColour, TopPanel));
    // OKButton has existed since the constructor but gets its place only here, below a line whose
    // look depends on lowColour.
    auto* bottom = new QVBoxLayout(BottomPanel);
    bottom->setContentsMargins(8, 0, 8, 6);
    bottom->addWidget(makeLine("BottomUnderlineImage", lowColour, BottomPanel));
    bottom->addStretch();
    bottom->addWidget(OKButton, 0, Qt::AlignRight);

    // The list and rows_ are emptied together so that their positions keep matching. The value
    // area is hidden because no row is selected yet.
    DataListView->clear();
    rows_.clear();
    DataMemo->clear();
    DetailedBottomPanel->hide();

    const CmsKind kind = cmsKind(isSigned, isEnveloped);
    setWindowTitle(kind.text);
    TypeListView->clear();
    // The row copies the title as it is now, so it goes on naming the kind of data even if
    // ShowCMSInformation later replaces the window title with a caption. The two leading spaces
    // set the text off from the icon.
    auto* row = new QTreeWidgetItem(TypeListView, {QStringLiteral("  ") + windowTitle()});
    row->setIcon(0, QIcon(cmsTypeImageList(lowColour).value(kind.picture)));
    QFont font = row->font(0);
    font.setBold(true);
    row->setFont(0, font);

    UserImage->setVisible(signerIsUser);
    // isVisibleTo asks whether the picture would show once its panel does. Plain isVisible would
    // be false here, as the dialog is not on screen yet, and the server picture would then appear
    // for a user as well.
    ServerImage->setVisible(!UserImage->isVisibleTo(CommonPanel));
    pages_->setCurrentWidget(CommonPanel);
}

// Adds to rows_ and to the list in one step. Adding to just one of them would make RowSelected
// show the value of a different row.
void TCMSTabForm::AddField(const FieldRow& row) {
    rows_.push_back(row);
    addFieldItem(DataListView, row, dataPictures_);
}

void TCMSTabForm::SetOwnerLine(const QString& title, const QString& value, int line) {
    QLabel* titles[] = {UserI1TitleLabel, UserI2TitleLabel, UserI3TitleLabel};
    QLabel* values[] = {UserI1Label, UserI2Label, UserI3Label};
    if (line < 1 || line > 3) {
        return;
    }
    titles[line - 1]->setText(title);
    values[line - 1]->setText(value);
}

void TCMSTabForm::SetCertificateLines(const QString& authority, const QString& serial) {
    IssuerLabel->setText(authority);
    SerialLabel->setText(serial);
}

void TCMSTabForm::SetTimeLine(const QString& title, const QString& value) {
    TimeTitleLabel->setText(title);
    TimeLabel->setText(value);
}

// Copies the view's texts into the form, so the view may be a temporary that ends after the call.
void TCMSTabForm::Fill(const CmsView& view) {
    for (const FieldRow& row : view.rows.rows()) {
        AddField(row);
    }
    for (int line = 0; line < 3; ++line) {
        SetOwnerLine(view.owner[line].title, view.owner[line].value, line + 1);
    }
    SetCertificateLines(view.certificateAuthority, view.certificateSerial);
    SetTimeLine(view.time.title, view.time.value);
    // Done last, when the list already holds the rows whose values the column has to fit.
    fitValueColumn(DataListView);
}

void TCMSTabForm::ShowDetailed() {
    pages_->setCurrentWidget(DetailedContentPanel);
}

// Shows the selected row's full value below the list. The area is hidden when the index lies
// outside rows_, as with no selection, and for rows without a value, such as section headings.
void TCMSTabForm::RowSelected() {
    const int index = selectedIndex(DataListView);
    if (index < 0 || index >= static_cast<int>(rows_.size()) || rows_[index].value.isEmpty()) {
        DetailedBottomPanel->hide();
        return;
    }
    showInMemo(DataMemo, rows_[index].value);
    DataLabel->setText(rows_[index].name + QLatin1Char(':'));
    DetailedBottomPanel->show();
}

// Prints from rows_ rather than from the list widget, so the output does not depend on selection
// or column widths. The result of printRows is passed on unchanged.
bool TCMSTabForm::Print() {
    return printRows(rows_, {QStringLiteral("QvCMS"), 14, false}, this);
}

bool TCMSTabForm::Save() {
    return saveRows(rows_, QStringLiteral("\t\tЧас формування:"), this);
}

namespace qvdlg {

// Returns without opening a window when there is no record or it is not filled. The integer flags
// count as true for any non-zero value. The form is a local object, so it and its child widgets
// are gone when the function returns.
void ShowCMSInformation(const SignerOwnerInfo* info, int32_t isSigned, int32_t isEnveloped,
                        int32_t signerIsUser, const char* caption, void* parent) {
    if (!info || info->Filled == 0) {
        return;
    }
    TCMSTabForm form(parentFromHandle(parent));
    form.Prepare(library().lowColour, isSigned != 0, isEnveloped != 0, signerIsUser != 0);
    if (caption) {
        // Has to follow Prepare, which sets the title from the kind of data and would overwrite
        // the caption. strlen requires the caption to end with a zero byte.
        form.setWindowTitle(fromCp1251Buffer(caption, std::strlen(caption)));
    }
    form.Fill(viewers::cmsView(*info, isSigned != 0, isEnveloped != 0, signerIsUser != 0));
    runner().run(form);
}

} // namespace qvdlg

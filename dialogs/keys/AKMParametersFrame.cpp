/*
 * Builds the controls for choosing a key medium and typing its passwords, and repaints them from a
 * state object handed in by the owner. The constructor creates and lays out the widgets but
 * connects only the timer; the owner connects the rest. syncFrom compares the type list, the media
 * list and the password texts with the state and rewrites them only where they differ. The
 * keyboard watch is separate: startKeyboardWatch runs the first tick, and each tick re-arms the
 * timer for the next.
 */
#include "dialogs/keys/AKMParametersFrame.h"

#include "dialogs/common/Labels.h"
#include "dialogs/common/PasswordEdit.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/logic/KeyboardTags.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

TAKMParametersFrame::TAKMParametersFrame(bool lowColour, QWidget* parent)
    : QWidget(parent), lowColour_(lowColour) {
    setObjectName(QStringLiteral("AKMParametersFrame"));

    KMTypeLabel = qvdlg::makeLabel(QStringLiteral("Тип:"), "KMTypeLabel", this);
    KMTypeListView = new QListWidget(this);
    KMTypeListView->setObjectName(QStringLiteral("KMTypeListView"));
    KMTypeListView->setViewMode(QListView::IconMode);
    KMTypeListView->setMovement(QListView::Static);
    KMTypeListView->setResizeMode(QListView::Adjust);
    KMTypeListView->setWrapping(false);
    KMTypeListView->setFlow(QListView::LeftToRight);
    KMTypeListView->setIconSize(QSize(32, 32));
    KMTypeListView->setGridSize(QSize(104, 64));
    KMTypeListView->setWordWrap(true);
    KMTypeListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    KMTypeListView->setSelectionMode(QAbstractItemView::SingleSelection);
    KMTypeListView->setFixedHeight(84);

    KMNameLabel = qvdlg::makeLabel(QStringLiteral("Назва:"), "KMNameLabel", this);
    KMNameComboBox = new QComboBox(this);
    KMNameComboBox->setObjectName(QStringLiteral("KMNameComboBox"));
    KMNameComboBox->setMinimumWidth(220);
    RefreshNamesButton = new QPushButton("Поновити", this);
    RefreshNamesButton->setObjectName(QStringLiteral("RefreshNamesButton"));
    RefreshNamesButton->setAutoDefault(false);

    KMPasswordLabel =
        qvdlg::makeLabel(QStringLiteral("Пароль доступу:"), "KMPasswordLabel", this);
    KMPasswordEdit = qvdlg::makePasswordEdit(this, QStringLiteral("KMPasswordEdit"));
    KeysPasswordLabel = qvdlg::makeLabel(QStringLiteral("Пароль захисту особистого ключа:"),
                                         "KeysPasswordLabel", this);
    KeysPasswordEdit = qvdlg::makePasswordEdit(this, QStringLiteral("KeysPasswordEdit"));
    UseKMPasswordAsKeysPasswordCheckBox =
        new QCheckBox(QStringLiteral("Використовувати пароль доступу"), this);
    UseKMPasswordAsKeysPasswordCheckBox->setObjectName(
        QStringLiteral("UseKMPasswordAsKeysPasswordCheckBox"));

    // The panel and its warnings start hidden. startKeyboardWatch shows the panel, and the first
    // tick decides which warnings appear in it.
    KeyboardStatePanel = new QWidget(this);
    KeyboardStatePanel->setObjectName(QStringLiteral("KeyboardStatePanel"));
    KSWarningImage = qvdlg::makeLabel(QString(), "KSWarningImage", KeyboardStatePanel);
    KSWarningImage->setPixmap(qvdlg::topPicture(qvdlg::TopPicture::CapsWarning, false));
    KSWarning16Image = qvdlg::makeLabel(QString(), "KSWarning16Image", KeyboardStatePanel);
    KSWarning16Image->setPixmap(qvdlg::topPicture(qvdlg::TopPicture::CapsWarning, true));
    KSLabel = qvdlg::makeLabel(QStringLiteral("Натиснуто <Caps Lock>"), "KSLabel",
                               KeyboardStatePanel);
    KLWatcherPanel = qvdlg::makeLabel(QStringLiteral("-"), "KLWatcherPanel", KeyboardStatePanel);
    KLWatcherPanel->setFrameShape(QFrame::Panel);
    KLWatcherPanel->setFrameShadow(QFrame::Sunken);
    KLWatcherPanel->setAlignment(Qt::AlignCenter);
    KLWatcherPanel->setMinimumWidth(28);
    KSWarningImage->hide();
    KSWarning16Image->hide();
    KSLabel->hide();
    auto* panelRow = new QHBoxLayout(KeyboardStatePanel);
    panelRow->setContentsMargins(0, 0, 0, 0);
    panelRow->addWidget(KSWarningImage);
    panelRow->addWidget(KSWarning16Image);
    panelRow->addWidget(KSLabel);
    panelRow->addStretch();
    panelRow->addWidget(KLWatcherPanel);
    KeyboardStatePanel->hide();

    KSWTimer = new QTimer(this);
    KSWTimer->setObjectName(QStringLiteral("KSWTimer"));
    // The interval is 200 ms, but the timer is not started here; it first runs at the end of the
    // tick that startKeyboardWatch calls.
    KSWTimer->setInterval(200);
    connect(KSWTimer, &QTimer::timeout, this, &TAKMParametersFrame::KSWTimerTimer);

    if (lowColour_) {
        KMTypeListView->setIconSize(QSize(32, 32));
    }

    // The grid is created without a parent; addLayout below hands it to the frame's main layout,
    // which then owns it.
    grid_ = new QGridLayout;
    grid_->addWidget(KMNameLabel, 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(KMNameComboBox, 1);
    nameRow->addWidget(RefreshNamesButton);
    grid_->addLayout(nameRow, 0, 1);
    grid_->addWidget(KMPasswordLabel, 1, 0);
    grid_->addWidget(KMPasswordEdit, 1, 1);
    grid_->addWidget(KeysPasswordLabel, 2, 0);
    grid_->addWidget(KeysPasswordEdit, 2, 1);
    grid_->addWidget(UseKMPasswordAsKeysPasswordCheckBox, 3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(KMTypeLabel);
    layout->addWidget(KMTypeListView);
    layout->addLayout(grid_);
    layout->addWidget(KeyboardStatePanel);
}

// The edits are child widgets, deleted by the QWidget base only after this body, so they still
// exist when they are wiped.
TAKMParametersFrame::~TAKMParametersFrame() {
    wipe();
}

// The constructor fills rows 0 to 3, so rowCount() is 4 at the first call and the pair lands in
// row 4, the next one in row 5. Adding to the grid also makes both widgets children of the frame,
// whatever parent they were created with.
void TAKMParametersFrame::addRow(QLabel* label, QWidget* field) {
    const int row = grid_->rowCount();
    grid_->addWidget(label, row, 0);
    grid_->addWidget(field, row, 1);
}

void TAKMParametersFrame::wipe() {
    qvdlg::wipeEdit(KMPasswordEdit);
    qvdlg::wipeEdit(KeysPasswordEdit);
}

namespace {

// The text is set only when it differs, because setText moves the cursor to the end and clears the
// undo history. An edit whose typed text is already in the state is therefore left undisturbed.
void mirrorField(QLineEdit* edit, QLabel* label, const qvdlg::PasswordField& field) {
    edit->setEnabled(field.enabled);
    label->setEnabled(field.enabled);
    if (edit->text() != field.text) {
        edit->setText(field.text);
    }
}

} // namespace

void TAKMParametersFrame::syncFrom(const qvdlg::KeyMediaFrameState& state) {
    // Refilling the list or the combo box changes their selection. Without the blockers those
    // signals would reach the dialog's handlers, which write to the state and call syncFrom again
    // in the middle of this update.
    const QSignalBlocker blockList(KMTypeListView);
    const QSignalBlocker blockCombo(KMNameComboBox);
    const QSignalBlocker blockBox(UseKMPasswordAsKeysPasswordCheckBox);

    // The counts are compared first, so item(row) exists for each row the loop visits: with 3 rows
    // and 2 types the loop does not run at all. Only captions are compared, not pictures.
    bool sameTypes = KMTypeListView->count() == state.types.size();
    for (int row = 0; sameTypes && row < state.types.size(); ++row) {
        sameTypes = KMTypeListView->item(row)->text() == state.types[row].caption;
    }
    if (!sameTypes) {
        KMTypeListView->clear();
        const QList<QPixmap> pictures = qvdlg::mediaTypesImageList(lowColour_);
        for (const auto& type : state.types) {
            // A picture index outside the image list falls back to the first picture, and to an
            // empty pixmap if the list has none. Passing the list as parent appends the item and
            // gives the list its ownership.
            auto* item = new QListWidgetItem(QIcon(pictures.value(type.picture, pictures.value(0))),
                                             type.caption, KMTypeListView);
            item->setToolTip(plaintext::toolTip(type.caption));
        }
    }
    // A negative selectedType means that no type is chosen; then both the selection and the
    // current row are cleared.
    if (state.selectedType >= 0) {
        KMTypeListView->setCurrentRow(state.selectedType);
        KMTypeListView->scrollToItem(KMTypeListView->item(state.selectedType));
    } else {
        KMTypeListView->clearSelection();
        KMTypeListView->setCurrentRow(-1);
    }

    QStringList shown;
    for (int i = 0; i < KMNameComboBox->count(); ++i) {
        shown << KMNameComboBox->itemText(i);
    }
    if (shown != state.media) {
        KMNameComboBox->clear();
        KMNameComboBox->addItems(state.media);
    }
    // The index is set after any refill, since clear() drops the current index and addItems() on
    // an empty box selects the first entry. An index of -1 shows no medium.
    KMNameComboBox->setCurrentIndex(state.selectedMedium);
    KMNameComboBox->setEnabled(state.mediaListEnabled);
    KMNameLabel->setEnabled(state.mediaListEnabled);
    RefreshNamesButton->setEnabled(state.refreshEnabled);

    mirrorField(KMPasswordEdit, KMPasswordLabel, state.mediaPassword);
    mirrorField(KeysPasswordEdit, KeysPasswordLabel, state.keyPassword);
    UseKMPasswordAsKeysPasswordCheckBox->setEnabled(state.useMediaPasswordEnabled);
    UseKMPasswordAsKeysPasswordCheckBox->setChecked(state.useMediaPassword);
}

// With no service the layout is not switched and no tick is run.
void TAKMParametersFrame::startKeyboardWatch() {
    if (!keyboard::service().available()) {
        KSWTimer->stop();
        KeyboardStatePanel->hide();
        return;
    }
    // The scope object is a member, so it lasts until the frame is destroyed. A second call ends
    // the earlier scope before it begins a new one.
    usLayout_.emplace();
    KeyboardStatePanel->show();
    // Calling the tick directly fills the indicator at once instead of after the first 200 ms, and
    // also starts the timer.
    KSWTimerTimer();
}

void TAKMParametersFrame::KSWTimerTimer() {
    // The timer is stopped for the length of the tick and started again at the end, so the 200 ms
    // count from the end of one tick to the next.
    KSWTimer->stop();
    keyboard::KeyboardService& keys = keyboard::service();
    const bool caps = keys.capsLockOn();
    // With Caps Lock on, exactly one of the two pictures is visible, chosen by the colour mode;
    // with it off, both are hidden along with the label.
    KSWarningImage->setVisible(caps && !lowColour_);
    KSWarning16Image->setVisible(caps && lowColour_);
    KSLabel->setVisible(caps);
    KLWatcherPanel->setText(qvdlg::keyboardTag(keys.languageId()));
    KSWTimer->start();
}

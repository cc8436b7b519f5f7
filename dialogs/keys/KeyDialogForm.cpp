/*
 * Runs one dialog window in four variants, with a KeyDialogState holding the data and the rules.
 * Selections, refreshes and the check box go into the state, and Sync then copies the state back
 * to the widgets; typed text goes into the state without a Sync. Prepare has to run before the
 * window is shown, because it fills the state that the widgets and the first focus depend on.
 * Confirming passes through ExecuteClick, which may keep the window open, while cancelling simply
 * rejects.
 */
#include "dialogs/keys/KeyDialogForm.h"

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/common/Labels.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/common/PasswordEdit.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/keys/AKMParametersFrame.h"
#include "dialogs/keys/HelpPageForm.h"
#include "dialogs/logic/Passwords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using qvdlg::KeyDialogKind;
using qvdlg::KeyField;

namespace {

// The base constructor sets the object name from the kind, because the four derived classes only
// inherit constructors. The last return covers a value outside the enumeration.
const char* formName(KeyDialogKind kind) {
    switch (kind) {
    case KeyDialogKind::Read: return "TAReadPKForm";
    case KeyDialogKind::Write: return "TAWritePKForm";
    case KeyDialogKind::ChangePassword: return "TAChangeKeyPasswordForm";
    case KeyDialogKind::Destroy: return "TADestroyKeyForm";
    }
    return "";
}

} // namespace

// The state is built in the initialiser list, since the title, instruction and button texts are
// read from it below. Only the extra fields of the given kind are created; the others keep their
// null pointers, which EditOf and Sync use to tell that a field is absent.
TAKeyDialogForm::TAKeyDialogForm(const qvdlg::KeyDialogOptions& options,
                                 qvdlg::KeyMediaSource& source, bool lowColour,
                                 QvParametersRegistry* registry, QWidget* parent)
    : QDialog(parent), state_(options, source), lowColour_(lowColour), registry_(registry) {
    setObjectName(QString::fromLatin1(formName(options.kind)));
    // CustomizeWindowHint turns off the default title-bar hints, so only the title and the close
    // button asked for here remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const qvdlg::KeyDialogTexts texts = state_.texts();
    setWindowTitle(texts.title);

    TopIcon = new QLabel(this);
    TopIcon->setObjectName(QStringLiteral("TopIcon"));
    TopIcon->setPixmap(qvdlg::topPicture(qvdlg::TopPicture::Key, lowColour));
    TopLabel = qvdlg::makeLabel(texts.instruction, "TopLabel", this);
    TopLabel->setWordWrap(true);
    AKMParametersFrame = new TAKMParametersFrame(lowColour, this);

    if (options.kind == KeyDialogKind::Write) {
        KeysPasswordRLabel = qvdlg::makeLabel(QStringLiteral("Повтор паролю захисту ос. ключа:"),
                                              "KeysPasswordRLabel", this);
        KeysPasswordREdit = qvdlg::makePasswordEdit(this, QStringLiteral("KeysPasswordREdit"));
        // The frame's own rows end at 3, so the repeat field takes row 4 directly under them.
        AKMParametersFrame->addRow(KeysPasswordRLabel, KeysPasswordREdit);
    }
    if (options.kind == KeyDialogKind::ChangePassword) {
        KeysNewPasswordLabel = qvdlg::makeLabel(QStringLiteral("Новий пароль захисту ос. ключа:"),
                                                "KeysNewPasswordLabel", this);
        KeysNewPasswordEdit = qvdlg::makePasswordEdit(this, QStringLiteral("KeysNewPasswordEdit"));
        KeysNewPasswordRLabel = qvdlg::makeLabel(QStringLiteral("Повтор паролю захисту ос. ключа:"),
                                                 "KeysNewPasswordRLabel", this);
        KeysNewPasswordREdit = qvdlg::makePasswordEdit(this, QStringLiteral("KeysNewPasswordREdit"));
        // The order of the calls is the order on screen: the new password goes to row 4 and its
        // repeat to row 5.
        AKMParametersFrame->addRow(KeysNewPasswordLabel, KeysNewPasswordEdit);
        AKMParametersFrame->addRow(KeysNewPasswordRLabel, KeysNewPasswordREdit);
    }

    HelpButtonFrame = new THelpButtonFrame(lowColour, this);
    HelpButtonFrame->setVisible(texts.helpShown);
    ExecuteButton = new QPushButton(texts.confirmButton, this);
    ExecuteButton->setObjectName(QStringLiteral("ExecuteButton"));
    // This is the default button, while Cancel, Help and Refresh have auto-default off, so Enter
    // goes to ExecuteButton even when one of those has the focus.
    ExecuteButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Відміна"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(TopIcon, 0, Qt::AlignTop);
    top->addWidget(TopLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(HelpButtonFrame);
    buttons->addStretch();
    buttons->addWidget(ExecuteButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(AKMParametersFrame);
    layout->addLayout(buttons);
    // The window keeps to the layout's size hint, so it grows by itself when the keyboard panel is
    // shown. The fixed label width below sets where the instruction wraps.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    TopLabel->setFixedWidth(440);

    // Every event goes through the state (the frame's rule, then the dialog's) and back.
    auto* f = AKMParametersFrame;
    connect(f->KMTypeListView, &QListWidget::itemSelectionChanged, this, [this, f] {
        const auto selected = f->KMTypeListView->selectedItems();
        // An empty selection is passed on as -1, the value that syncFrom shows as no type.
        state_.selectType(selected.isEmpty() ? -1 : f->KMTypeListView->row(selected.first()));
        Sync();
    });
    connect(f->KMNameComboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        state_.selectMedium(index);
        Sync();
    });
    connect(f->RefreshNamesButton, &QPushButton::clicked, this, [this] {
        state_.refresh();
        Sync();
    });
    // clicked comes only from a user action, not from the setChecked call in syncFrom, so
    // mirroring the state does not come back here.
    connect(f->UseKMPasswordAsKeysPasswordCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        state_.setUseMediaPassword(on);
        Sync();
    });
    // EditOf returns null for fields this kind lacks, and those are skipped. textEdited is raised
    // by typing but not by setText, so Sync cannot trigger it. The edit already shows the typed
    // text; any effect on other widgets appears at the next Sync.
    for (KeyField which : {KeyField::MediaPassword, KeyField::KeyPassword, KeyField::KeyRepeat,
                           KeyField::NewPassword, KeyField::NewRepeat}) {
        if (QLineEdit* edit = EditOf(which)) {
            connect(edit, &QLineEdit::textEdited, this,
                    [this, which](const QString& text) { state_.setText(which, text); });
        }
    }
    connect(HelpButtonFrame->Button, &QPushButton::clicked, this,
            [this] { qvdlg::showPasswordHelp(lowColour_, this); });
    connect(ExecuteButton, &QPushButton::clicked, this, &TAKeyDialogForm::ExecuteClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// The wipe has to happen in this body, while the child edits still exist. The frame wipes its own
// two again when it is destroyed.
TAKeyDialogForm::~TAKeyDialogForm() {
    Wipe();
}

void TAKeyDialogForm::Wipe() {
    AKMParametersFrame->wipe();
    qvdlg::wipeEdit(KeysPasswordREdit);
    qvdlg::wipeEdit(KeysNewPasswordEdit);
    qvdlg::wipeEdit(KeysNewPasswordREdit);
}

// The order matters: the state takes the saved choice first, then the widgets are filled from it,
// and the watch starts last.
void TAKeyDialogForm::Prepare(const std::optional<Qv_KEY_MEDIA_PARAMETERS>& saved) {
    state_.show(saved);
    Sync();
    AKMParametersFrame->startKeyboardWatch();
}

// Null has two meanings here: the kind has no such edit, or the field is not an edit at all, as
// with MediaList.
QLineEdit* TAKeyDialogForm::EditOf(KeyField field) const {
    switch (field) {
    case KeyField::MediaPassword: return AKMParametersFrame->KMPasswordEdit;
    case KeyField::KeyPassword: return AKMParametersFrame->KeysPasswordEdit;
    case KeyField::KeyRepeat: return KeysPasswordREdit;
    case KeyField::NewPassword: return KeysNewPasswordEdit;
    case KeyField::NewRepeat: return KeysNewPasswordREdit;
    default: return nullptr;
    }
}

void TAKeyDialogForm::Sync() {
    AKMParametersFrame->syncFrom(state_.frame);
    // Each label was created together with its edit, so the null check on the edit below covers
    // the label too.
    const std::pair<KeyField, QLabel*> extras[] = {{KeyField::KeyRepeat, KeysPasswordRLabel},
                                                   {KeyField::NewPassword, KeysNewPasswordLabel},
                                                   {KeyField::NewRepeat, KeysNewPasswordRLabel}};
    for (const auto& [which, label] : extras) {
        QLineEdit* edit = EditOf(which);
        if (!edit) {
            continue;
        }
        // The pointer is used unchecked, so the state must provide a field for each edit the
        // constructor creates.
        const qvdlg::PasswordField& field = *state_.field(which);
        edit->setEnabled(field.enabled);
        label->setEnabled(field.enabled);
        if (edit->text() != field.text) {
            edit->setText(field.text);
        }
    }
}

// A field without an edit in this dialog leaves the focus where it is.
void TAKeyDialogForm::Focus(KeyField field) {
    if (field == KeyField::MediaList) {
        AKMParametersFrame->KMNameComboBox->setFocus();
    } else if (QLineEdit* edit = EditOf(field)) {
        edit->setFocus();
    }
}

void TAKeyDialogForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The state chooses the first field, which is why Prepare must have filled it before the show.
    Focus(state_.activationFocus());
}

// The checks run from hard to soft: a problem found by the state blocks the confirmation and puts
// the focus on the field concerned, while a weak password only raises a question.
void TAKeyDialogForm::ExecuteClick() {
    if (auto problem = state_.confirmProblem()) {
        qvdlg::warnOperator(this, problem->message);
        Focus(problem->focus);
        return;
    }
    if (auto subject = state_.qualitySubject()) {
        // Zero bits mean there is nothing to ask. Any other value is turned into the question
        // text, and a yes lets the confirmation go on.
        const uint32_t bits = qvdlg::CheckPasswordQuality(*subject);
        if (bits != 0 && !qvdlg::askOperator(this, qvdlg::qualityQuestion(bits))) {
            return; // No: the dialog stays as typed
        }
    }
    // Saving comes after both checks, so a refused confirmation leaves the registry untouched.
    if (state_.savesChoice() && registry_) {
        registry_->WriteSection(state_.frame.choice()); // the outcome is not reported
    }
    // Closes with QDialog::Accepted, the result runKeyDialog requires before it copies any
    // password out.
    accept();
}

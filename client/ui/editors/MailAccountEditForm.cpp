/*
 * Edits one mail account through two views of the same inputs: a compact one with a single
 * password line, and a detailed one with both servers. SetAccount fills the inputs and Inputs
 * reads them back; the server fields hold the values in either view, so the compact password is
 * copied into them as it is typed. Changing the address or a security choice rewrites other
 * fields, and FFilling holds back the port changes while code, not the user, sets values. Check
 * and OK apply the same input checks, and Check then tries the connections with the window
 * blocked.
 */
#include "client/ui/editors/MailAccountEditForm.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/ui/editors/EditorParts.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The position of each text is the TSecureOptions value it stands for, as SecureOf and SetSecure
// convert by index. Reordering the list would change what is saved.
const QStringList kSecurities{QStringLiteral("Жодної"), QStringLiteral("STARTTLS"),
                              QStringLiteral("SSL/TLS")};

QLineEdit* Edit(QWidget* Parent, const QString& Name, bool Masked = false) {
    auto* edit = new QLineEdit(Parent);
    // ShowCheckFailure looks a field up by its object name, so renaming one can cost it the focus
    // after a failed check.
    edit->setObjectName(Name);
    if (Masked) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

// An index of -1, which a combo box gives when nothing is selected, reads as SECURE_NONE.
TSecureOptions SecureOf(const QComboBox* Combo) {
    const int index = Combo->currentIndex();
    return index >= 0 && index <= SECURE_SSLTLS ? TSecureOptions(index) : SECURE_NONE;
}

void SetSecure(QComboBox* Combo, TSecureOptions Secure) {
    // A stored value beyond the known ones shows as the first item, no security.
    Combo->setCurrentIndex(Secure <= SECURE_SSLTLS ? int(Secure) : 0);
}

} // namespace

TMailAccountEditForm::TMailAccountEditForm(QWidget* Owner) : TBlockingDialog(Owner) {
    setObjectName(QStringLiteral("MailAccountEditForm"));
    setWindowTitle(QStringLiteral("Налаштування поштового акаунту"));

    auto* address = new QFormLayout;
    EditEmail = Edit(this, QStringLiteral("EditEmail"));
    EditEmail->setMinimumWidth(300);
    address->addRow(QStringLiteral("Поштова адреса:"), EditEmail);
    LabelServerWarning = new QLabel(this);
    LabelServerWarning->setObjectName(QStringLiteral("LabelServerWarning"));
    LabelServerWarning->setTextFormat(Qt::PlainText); // the text comes from a file
    LabelServerWarning->setWordWrap(true);
    LabelServerWarning->setStyleSheet(QStringLiteral("color: maroon;"));
    LabelServerWarning->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter catches the mouse release instead.
    LabelServerWarning->installEventFilter(this);
    LabelServerWarning->hide();
    address->addRow(LabelServerWarning);

    PanelPassword = new QWidget(this);
    PanelPassword->setObjectName(QStringLiteral("PanelPassword"));
    auto* passwordLine = new QHBoxLayout(PanelPassword);
    passwordLine->setContentsMargins(0, 0, 0, 0);
    EditPassword = Edit(PanelPassword, QStringLiteral("EditPassword"), true);
    ButtonShowPassword = new QToolButton(PanelPassword);
    ButtonShowPassword->setObjectName(QStringLiteral("ButtonShowPassword"));
    ButtonShowPassword->setCheckable(true);
    ButtonShowPassword->setText(QStringLiteral("Показати"));
    ButtonShowPassword->setToolTip(QStringLiteral("Показати / приховати пароль"));
    passwordLine->addWidget(new QLabel(QStringLiteral("Пароль:"), PanelPassword));
    passwordLine->addWidget(EditPassword, 1);
    passwordLine->addWidget(ButtonShowPassword);

    PanelSettings = new QWidget(this);
    PanelSettings->setObjectName(QStringLiteral("PanelSettings"));
    auto* settings = new QHBoxLayout(PanelSettings);
    settings->setContentsMargins(0, 0, 0, 0);
    GroupPOP = new QGroupBox(QStringLiteral("POP3 сервер"), PanelSettings);
    BuildServerGroup(GroupPOP, EditPOPHost, EditPOPPort, ComboBoxPOPSecure, EditPOPUser,
                     EditPOPPassword, {QStringLiteral("110"), QStringLiteral("995")}, "POP");
    GroupSMTP = new QGroupBox(QStringLiteral("SMTP сервер"), PanelSettings);
    BuildServerGroup(GroupSMTP, EditSMTPHost, EditSMTPPort, ComboBoxSMTPSecure, EditSMTPUser,
                     EditSMTPPassword,
                     {QStringLiteral("25"), QStringLiteral("465"), QStringLiteral("587")}, "SMTP");
    settings->addWidget(GroupPOP);
    settings->addWidget(GroupSMTP);

    ButtonDetails = new QPushButton(this);
    ButtonDetails->setObjectName(QStringLiteral("ButtonDetails"));
    ButtonCheck = new QPushButton(QStringLiteral("Перевірити"), this);
    ButtonCheck->setObjectName(QStringLiteral("ButtonCheck"));
    auto* buttonLine = new QHBoxLayout;
    buttonLine->addWidget(ButtonDetails);
    buttonLine->addStretch();
    buttonLine->addWidget(ButtonCheck);

    QHBoxLayout* bottom = MakeButtonBar(this, ButtonHelp, ButtonOK, ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    // The window takes the height of what its view shows.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(address);
    layout->addWidget(PanelPassword);
    layout->addWidget(PanelSettings);
    layout->addLayout(buttonLine);
    layout->addLayout(bottom);

    // The two signals differ on purpose. textChanged also fires on setText, so SetAccount sets off
    // the preset look-up; textEdited fires on typing alone, so filling the password line does not
    // overwrite the separate SMTP password.
    connect(EditEmail, &QLineEdit::textChanged, this, [this] { EmailChanged(); });
    connect(EditPassword, &QLineEdit::textEdited, this, &TMailAccountEditForm::PasswordEdited);
    connect(ButtonShowPassword, &QToolButton::toggled, this, [this] { UpdatePasswordEcho(); });
    // Connected after the combo boxes got their items, so that their first selection, index 0,
    // does not reach SecureChanged. FPOPSecure and FSMTPSecure already start at the matching
    // value.
    connect(ComboBoxPOPSecure, &QComboBox::currentIndexChanged, this,
            [this] { SecureChanged(TMailServerKind::Pop3); });
    connect(ComboBoxSMTPSecure, &QComboBox::currentIndexChanged, this,
            [this] { SecureChanged(TMailServerKind::Smtp); });
    connect(ButtonDetails, &QPushButton::clicked, this, [this] { SetDetailed(!FDetailed); });
    connect(ButtonCheck, &QPushButton::clicked, this, &TMailAccountEditForm::CheckClick);
    connect(ButtonOK, &QPushButton::clicked, this, &TMailAccountEditForm::OkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { ShowHelpTopic(1034, this); });

    ApplyView();
}

TMailAccountEditForm::~TMailAccountEditForm() = default;

// Makes one server's inputs and hands them back through the reference parameters. Prefix goes into
// the object names: "POP" gives EditPOPHost and ComboBoxPOPSecure. The port box is editable, so a
// port outside Ports can be typed or loaded; its validator limits the length and the characters,
// not the range, and accepts an empty port.
void TMailAccountEditForm::BuildServerGroup(QGroupBox* Group, QLineEdit*& Host, QComboBox*& Port,
                                            QComboBox*& Secure, QLineEdit*& User,
                                            QLineEdit*& Password, const QStringList& Ports,
                                            const char* Prefix) {
    const QString prefix = QLatin1String(Prefix);
    Host = Edit(Group, QStringLiteral("Edit%1Host").arg(prefix));
    Port = new QComboBox(Group);
    Port->setObjectName(QStringLiteral("Edit%1Port").arg(prefix));
    Port->setEditable(true);
    Port->addItems(Ports);
    // Digits only from the keyboard.
    Port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]{0,5}$")), Port));
    Secure = new QComboBox(Group);
    Secure->setObjectName(QStringLiteral("ComboBox%1Secure").arg(prefix));
    Secure->addItems(kSecurities);
    User = Edit(Group, QStringLiteral("Edit%1User").arg(prefix));
    Password = Edit(Group, QStringLiteral("Edit%1Password").arg(prefix), true);
    auto* form = new QFormLayout(Group);
    form->addRow(QStringLiteral("Сервер"), Host);
    form->addRow(QStringLiteral("Порт"), Port);
    form->addRow(QStringLiteral("Безпека з'єднання"), Secure);
    form->addRow(QStringLiteral("Користувач"), User);
    form->addRow(QStringLiteral("Пароль"), Password);
}

void TMailAccountEditForm::SetDetailed(bool Value) {
    FDetailed = Value;
    ApplyView();
}

// Run again whenever the view or the server warning changes, because both alter the height the
// window needs.
void TMailAccountEditForm::ApplyView() {
    PanelSettings->setVisible(FDetailed);
    PanelPassword->setVisible(!FDetailed);
    ButtonDetails->setText(FDetailed ? QStringLiteral("Приховати деталі") : QStringLiteral("Показати деталі"));
    adjustSize();
    // A window that grew past the bottom of the screen moves up, never above its top.
    if (QScreen* screen = this->screen(); screen && isVisible()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = frameGeometry();
        if (frame.bottom() > area.bottom()) {
            // With a screen area from 0 to 1039 and a frame 600 high that ends at 1100, the window
            // moves to 1039 - 600 = 439. A frame 1200 high would give -161, so the area's top, 0,
            // is taken.
            move(x(), std::max(area.top(), area.bottom() - frame.height()));
        }
    }
}

// FFilling stays on throughout, otherwise setting a security after its port could replace the
// account's own port with a default. The account's values overwrite the preset's even where they
// are empty.
void TMailAccountEditForm::SetAccount(const TEmailAccount& Account) {
    FFilling = true;
    FAccountId = Account.Id;
    EditEmail->setText(Account.Email);
    EditPassword->setText(Account.POPPassword);
    EditPOPPassword->setText(Account.POPPassword);
    EditPOPUser->setText(Account.POPUser);
    EditPOPHost->setText(Account.POPHost);
    EditPOPPort->setCurrentText(Account.POPPort);
    SetSecure(ComboBoxPOPSecure, Account.POPSecure);
    EditSMTPUser->setText(Account.SMTPUser);
    EditSMTPPassword->setText(Account.SMTPPassword);
    EditSMTPHost->setText(Account.SMTPHost);
    EditSMTPPort->setCurrentText(Account.SMTPPort);
    SetSecure(ComboBoxSMTPSecure, Account.SMTPSecure);
    // A password that came with the account stays masked until the user clears the line.
    FStoredPassword = !Account.POPPassword.isEmpty();
    FFilling = false;
    UpdatePasswordEcho();
}

// The server passwords come from the detailed fields in both views; the compact line travels
// apart, in Password, for the checks.
TMailAccountInputs TMailAccountEditForm::Inputs() const {
    TMailAccountInputs in;
    TEmailAccount& a = in.Account;
    a.Id = FAccountId;
    a.Email = EditEmail->text();
    a.POPHost = EditPOPHost->text();
    a.POPPort = EditPOPPort->currentText();
    a.POPSecure = SecureOf(ComboBoxPOPSecure);
    a.POPUser = EditPOPUser->text();
    a.POPPassword = EditPOPPassword->text();
    a.SMTPHost = EditSMTPHost->text();
    a.SMTPPort = EditSMTPPort->currentText();
    a.SMTPSecure = SecureOf(ComboBoxSMTPSecure);
    a.SMTPUser = EditSMTPUser->text();
    a.SMTPPassword = EditSMTPPassword->text();
    in.Password = EditPassword->text();
    return in;
}

TEmailAccount TMailAccountEditForm::Account() const {
    return Inputs().Account;
}

// The look-up starts from the current inputs, and the fields are written back if ApplyPreset
// returns true. Passwords are left alone. The warning is shown or cleared in either case.
void TMailAccountEditForm::EmailChanged() {
    TEmailAccount preset = Account();
    QString warning;
    const bool wasFilling = FFilling;
    FFilling = true; // the preset's ports are its own, not the defaults of its securities
    if (mailaccount::ApplyPreset(EditEmail->text(), *GetMailServerAssistant(), preset, warning)) {
        EditPOPUser->setText(preset.POPUser);
        EditPOPHost->setText(preset.POPHost);
        SetSecure(ComboBoxPOPSecure, preset.POPSecure);
        EditPOPPort->setCurrentText(preset.POPPort);
        EditSMTPUser->setText(preset.SMTPUser);
        EditSMTPHost->setText(preset.SMTPHost);
        SetSecure(ComboBoxSMTPSecure, preset.SMTPSecure);
        EditSMTPPort->setCurrentText(preset.SMTPPort);
    }
    // Restored, not cleared: inside SetAccount the filling is still going on after this returns.
    FFilling = wasFilling;
    LabelServerWarning->setText(warning);
    LabelServerWarning->setVisible(!warning.isEmpty());
    ApplyView();
}

void TMailAccountEditForm::SecureChanged(TMailServerKind Kind) {
    const bool pop = Kind == TMailServerKind::Pop3;
    TSecureOptions& shown = pop ? FPOPSecure : FSMTPSecure;
    const TSecureOptions previous = shown;
    // The new choice is recorded even while filling, so that the user's next change starts from
    // the right previous value. Going from none to SSL/TLS, for example, passes SECURE_NONE,
    // SECURE_SSLTLS and the port now shown.
    shown = SecureOf(pop ? ComboBoxPOPSecure : ComboBoxSMTPSecure);
    if (FFilling) {
        return;
    }
    QComboBox* port = pop ? EditPOPPort : EditSMTPPort;
    port->setCurrentText(mailaccount::PortAfterSecurityChange(
        Kind, previous, shown, port->currentText(), EditEmail->text(), GetMailServerAssistant().get()));
}

void TMailAccountEditForm::PasswordEdited(const QString& Text) {
    // One password for both servers in the compact view.
    EditPOPPassword->setText(Text);
    EditSMTPPassword->setText(Text);
    // Deleting part of a stored password keeps the rest masked; the line has to become empty
    // before its text may be shown.
    if (Text.isEmpty()) {
        FStoredPassword = false; // what is typed from here on is the user's own
        UpdatePasswordEcho();
    }
}

void TMailAccountEditForm::UpdatePasswordEcho() {
    ButtonShowPassword->setEnabled(!FStoredPassword);
    // The button may still be checked when a stored password is loaded, so its state alone does
    // not decide.
    const bool shown = ButtonShowPassword->isChecked() && !FStoredPassword;
    EditPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    ButtonShowPassword->setText(shown ? QStringLiteral("Приховати") : QStringLiteral("Показати"));
}

bool TMailAccountEditForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == LabelServerWarning && Event->type() == QEvent::MouseButtonRelease) {
        ShowHelpTopic(1035, this);
        return true;
    }
    return TBlockingDialog::eventFilter(Watched, Event);
}

// The inputs are turned off along with the buttons, so the account cannot be edited during a test.
// Disabling a panel covers its children, and a show button that was off by itself stays off when
// the panel comes back.
void TMailAccountEditForm::EnableButtons(bool Value) {
    for (QWidget* w : {static_cast<QWidget*>(PanelSettings), static_cast<QWidget*>(PanelPassword),
                       static_cast<QWidget*>(EditEmail), static_cast<QWidget*>(ButtonDetails),
                       static_cast<QWidget*>(ButtonCheck), static_cast<QWidget*>(ButtonHelp),
                       static_cast<QWidget*>(ButtonOK), static_cast<QWidget*>(ButtonCancel)}) {
        w->setEnabled(Value);
    }
}

// The order matters: the field's panel must be visible before the field can take the focus, and
// the focus is set after the warning has closed. A name that matches no widget leaves the focus
// alone.
void TMailAccountEditForm::ShowCheckFailure(const TAccountCheckFailure& Failure) {
    if (Failure.Detailed && !FDetailed) {
        SetDetailed(true);
    }
    ShowWarning(Failure.Message, this);
    if (auto* field = findChild<QWidget*>(Failure.Field)) {
        field->setFocus();
    }
}

void TMailAccountEditForm::CheckClick() {
    if (GUIBlocked()) {
        return;
    }
    if (const auto failure = mailaccount::CheckInputs(Inputs(), FDetailed)) {
        ShowCheckFailure(*failure);
        return;
    }
    // The receiver and the sender are made on the first test and kept for later ones.
    if (!FMailReceive) {
        FMailReceive = CreateMailReceive();
    }
    if (!FMailSend) {
        FMailSend = CreateMailSend();
    }
    TAccountConnectionTest test(FMailReceive, FMailSend);
    TConnectionTestResult result;
    // Goes through FRunningTest, so a cancel that comes when no test is running does nothing.
    const auto cancel = [this] {
        if (FRunningTest) {
            FRunningTest->Abort();
        }
    };
    // Points at a local object, so it has to be reset on both ways out, the exception included,
    // before test is destroyed.
    FRunningTest = &test;
    try {
        RunBlocked(QStringLiteral("Перевірка налаштувань..."), [&] { result = test.Run(Account()); },
                   cancel);
    } catch (...) {
        FRunningTest = nullptr;
        throw;
    }
    FRunningTest = nullptr;
    // A failure opens the detailed view, where the server settings can be corrected. A result with
    // neither a text nor Passed shows no message.
    if (!result.FailureText.isEmpty()) {
        SetDetailed(true);
        ShowWarning(result.FailureText, this);
    } else if (result.Passed) {
        ShowInfo(QStringLiteral("Перевірка пройшла успішно."), this);
    }
    // The button was disabled during the test and so lost the focus.
    ButtonCheck->setFocus();
}

// No connection test is required: inputs that pass the checks are accepted.
void TMailAccountEditForm::OkClick() {
    if (GUIBlocked()) {
        return;
    }
    if (const auto failure = mailaccount::CheckInputs(Inputs(), FDetailed)) {
        ShowCheckFailure(*failure);
        return;
    }
    accept();
}

// A new account keeps the defaults it got here even when the user cancels.
bool EditEmailAccount(TEmailAccount& Account, bool Detailed, QWidget* Owner) {
    mailaccount::PrepareNewAccount(Account);
    TMailAccountEditForm form(Owner);
    form.SetDetailed(Detailed);
    form.SetAccount(Account);
    if (form.exec() != QDialog::Accepted) {
        return false;
    }
    // The whole account is replaced by one built from the inputs, so a field added to
    // TEmailAccount must be carried through SetAccount and Inputs or it is reset here.
    Account = form.Account();
    return true;
}

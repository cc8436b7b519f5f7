/*
 * Asks for a proxy user name and password and hands them back either as strings or in fixed cp1251
 * buffers. The exported function converts the caller's user name, runs the prompt through
 * RunProxyPrompt and writes both buffers only after a confirmed input.
 * ObtainContextProxyCredentials passes the same prompt as a callback to the credentials logic. The
 * form validates the input before it accepts, so an accepted form holds values that passed
 * proxyPromptProblem. Password copies are wiped along the way, and much of the order of statements
 * serves that.
 */
#include "dialogs/state/ProxyServerAuthentificationForm.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/Labels.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/common/PasswordEdit.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/logic/ProxyCredentials.h"
#include "dialogs/logic/Secrets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// These sizes are part of the exported function's contract: it receives bare pointers and cannot
// check them, so callers must provide at least this much room.
constexpr size_t kUserBufferSize = 256;
constexpr size_t kPasswordBufferSize = 64;

} // namespace

TProxyServerAuthentificationForm::TProxyServerAuthentificationForm(bool lowColour, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TProxyServerAuthentificationForm"));
    setWindowTitle(QStringLiteral("Підключення до proxy-сервера"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    TopIcon = new QLabel(this);
    TopIcon->setObjectName(QStringLiteral("TopIcon"));
    TopIcon->setPixmap(qvdlg::topPicture(qvdlg::TopPicture::Proxy, lowColour));
    TopLabel = qvdlg::makeLabel(QStringLiteral("Підключення до proxy-сервера"), "TopLabel", this);
    UserLabel = qvdlg::makeLabel(QStringLiteral("Ім'я користувача:"), "UserLabel", this);
    UserEdit = qvdlg::makeLimitedEdit(this, QStringLiteral("UserEdit"), qvdlg::kProxyUserLimit);
    PasswordLabel = qvdlg::makeLabel(QStringLiteral("Пароль:"), "PasswordLabel", this);
    PasswordEdit = qvdlg::makePasswordEdit(this, QStringLiteral("PasswordEdit"));
    ConnectButton = new QPushButton(QStringLiteral("Підключитися"), this);
    ConnectButton->setObjectName(QStringLiteral("ConnectButton"));
    ConnectButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Відміна"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    // Goes through the check instead of straight to accept(); cancelling needs no check.
    connect(ConnectButton, &QPushButton::clicked, this, &TProxyServerAuthentificationForm::ConnectClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(TopIcon);
    top->addWidget(TopLabel, 1);
    auto* grid = new QGridLayout;
    grid->addWidget(UserLabel, 0, 0);
    grid->addWidget(UserEdit, 0, 1);
    grid->addWidget(PasswordLabel, 1, 0);
    grid->addWidget(PasswordEdit, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ConnectButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // Ties the window to the layout's size hint, so it cannot be resized and follows the edit's
    // minimum width set below.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    UserEdit->setMinimumWidth(240);
}

TProxyServerAuthentificationForm::~TProxyServerAuthentificationForm() {
    // Must happen in this destructor's body: the edit is a child widget, still alive here and
    // deleted later by the base class.
    qvdlg::wipeEdit(PasswordEdit);
}

// Puts the cursor where typing is needed: on the password when a user name was preset, otherwise
// on the user name.
void TProxyServerAuthentificationForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    (UserEdit->text().isEmpty() ? UserEdit : PasswordEdit)->setFocus();
}

void TProxyServerAuthentificationForm::ConnectClick() {
    QString password = PasswordEdit->text();
    auto problem = qvdlg::proxyPromptProblem(UserEdit->text(), password);
    password = QString(); // a shared copy: let go, not wiped (the edit still shows it)
    // A rejected input keeps the dialog open, with the focus moved to the field at fault.
    if (problem) {
        qvdlg::warnOperator(this, problem->message);
        (problem->onUser ? UserEdit : PasswordEdit)->setFocus();
        return;
    }
    accept();
}

namespace qvdlg {

// On cancel both strings keep what the caller passed in. The edits are read after run() returns,
// while the form still exists.
bool RunProxyPrompt(QWidget* parent, QString& user, QString& password) {
    TProxyServerAuthentificationForm form(library().lowColour, parent);
    form.UserEdit->setText(user);
    form.PasswordEdit->setText(QString()); // never a preset password
    if (runner().run(form) != QDialog::Accepted) {
        return false;
    }
    user = form.UserEdit->text();
    // Clears the caller's old password before the assignment lets go of its buffer.
    wipe(password);
    // A deep copy: the edit's own buffer is wiped when the form ends.
    password = QString(form.PasswordEdit->text().constData(), form.PasswordEdit->text().size());
    return true;
}

int32_t ObtainContextProxyCredentials(const Qv_PROXY_SERVER_PARAMETERS& proxy, QWidget* parent) {
    return ObtainProxyCredentials(library().context, proxy,
                                  [parent](QString& user, QString& password) {
                                      return RunProxyPrompt(parent, user, password);
                                  });
}

// Returns 1 with both buffers filled, or 0 for a null buffer or a cancelled prompt. The password
// buffer is output only: its old content is not read.
int32_t ShowProxyServerAuthentificationDialog(char* user, char* password, void* parent) {
    if (!user || !password) {
        return 0;
    }
    QString userText = fromCp1251Buffer(user, kUserBufferSize);
    QString passwordText;
    // Wipes the password text on both ways out. Declared after passwordText, it is destroyed
    // first, so the reference is still valid.
    struct Wiper {
        QString& text;
        ~Wiper() { wipe(text); }
    } wiper{passwordText};
    if (!RunProxyPrompt(parentFromHandle(parent), userText, passwordText)) {
        return 0; // nothing written
    }
    toCp1251Buffer(userText, user, kUserBufferSize);
    toCp1251Buffer(passwordText, password, kPasswordBufferSize);
    return 1;
}

} // namespace qvdlg

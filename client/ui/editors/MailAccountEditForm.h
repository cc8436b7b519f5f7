// The mail account editor "Налаштування поштового акаунту": the address and one password
// for both servers in its compact view, the full POP3 and SMTP settings in its detailed
// view. An address of a known provider fills in the servers; "Перевірити" tries both
// connections while the window blocks itself (its overlay's cancel stops the test). The
// decisions live in client/services/editors/MailAccountEditing.h.
#pragma once

#include "client/services/editors/MailAccountEditing.h"
#include "client/ui/backup/BlockingDialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TMailAccountEditForm : public TBlockingDialog {
    Q_OBJECT
public:
    explicit TMailAccountEditForm(QWidget* Owner = nullptr);
    ~TMailAccountEditForm() override;

    bool Detailed() const { return FDetailed; }
    void SetDetailed(bool Value);
    // Fills the inputs: the address first (its preset look-up runs), then the account's own
    // values, which prevail.
    void SetAccount(const TEmailAccount& Account);
    // The inputs as an account (the id of the account given to SetAccount).
    TEmailAccount Account() const;
    TMailAccountInputs Inputs() const;

    // "Перевірити": the checks, then the POP3 and SMTP tests.
    void CheckClick();
    // "OK": the checks, then the window closes with OK.
    void OkClick();

    QLineEdit* EditEmail = nullptr;
    QLabel* LabelServerWarning = nullptr;
    QWidget* PanelPassword = nullptr;
    QLineEdit* EditPassword = nullptr;
    QToolButton* ButtonShowPassword = nullptr;
    QWidget* PanelSettings = nullptr;
    QGroupBox* GroupPOP = nullptr;
    QLineEdit* EditPOPHost = nullptr;
    QComboBox* EditPOPPort = nullptr;
    QComboBox* ComboBoxPOPSecure = nullptr;
    QLineEdit* EditPOPUser = nullptr;
    QLineEdit* EditPOPPassword = nullptr;
    QGroupBox* GroupSMTP = nullptr;
    QLineEdit* EditSMTPHost = nullptr;
    QComboBox* EditSMTPPort = nullptr;
    QComboBox* ComboBoxSMTPSecure = nullptr;
    QLineEdit* EditSMTPUser = nullptr;
    QLineEdit* EditSMTPPassword = nullptr;
    QPushButton* ButtonDetails = nullptr;
    QPushButton* ButtonCheck = nullptr;
    QPushButton* ButtonHelp = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void EnableButtons(bool Value) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildServerGroup(QGroupBox* Group, QLineEdit*& Host, QComboBox*& Port, QComboBox*& Secure,
                          QLineEdit*& User, QLineEdit*& Password, const QStringList& Ports,
                          const char* Prefix);
    void EmailChanged();
    void SecureChanged(TMailServerKind Kind);
    void PasswordEdited(const QString& Text);
    void UpdatePasswordEcho();
    void ApplyView();
    // Shows a failed check: the detailed view when asked for, the warning, the focus.
    void ShowCheckFailure(const TAccountCheckFailure& Failure);

    int32_t FAccountId = 0;
    bool FDetailed = false;
    bool FFilling = false;
    // The security each combo box shows (its first item, none, at the start), kept so that a
    // change knows the one before it.
    TSecureOptions FPOPSecure = SECURE_NONE;
    TSecureOptions FSMTPSecure = SECURE_NONE;
    // The password line holds a stored password the user has not replaced: it is never
    // shown in the clear.
    bool FStoredPassword = false;
    IMailReceivePtr FMailReceive;
    IMailSendPtr FMailSend;
    TAccountConnectionTest* FRunningTest = nullptr;
};

// Shows the editor modally for Account (a new one when its Id is 0, which first gets the
// defaults of a new account). On OK copies the inputs back into Account and returns true.
bool EditEmailAccount(TEmailAccount& Account, bool Detailed, QWidget* Owner = nullptr);

// The proxy prompt: the proxy server's user name and password, asked when a network step
// needs them and the work parameters do not keep them.
#pragma once

#include "dialogs/QvParametersRegistry.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TProxyServerAuthentificationForm : public QDialog {
    Q_OBJECT
public:
    TProxyServerAuthentificationForm(bool lowColour, QWidget* parent);
    ~TProxyServerAuthentificationForm() override;

    QLabel* TopIcon;
    QLabel* TopLabel;
    QLabel* UserLabel;
    QLineEdit* UserEdit;
    QLabel* PasswordLabel;
    QLineEdit* PasswordEdit;
    QPushButton* ConnectButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ConnectClick();
};

namespace qvdlg {

// Runs the prompt with the user preset; on confirm user and password hold the input.
bool RunProxyPrompt(QWidget* parent, QString& user, QString& password);

// The proxy credentials of the library's context for a network step of the certificate
// windows: 1 when the step may go on, 0 when the operator cancelled the prompt.
int32_t ObtainContextProxyCredentials(const Qv_PROXY_SERVER_PARAMETERS& proxy,
                                      QWidget* parent);

// Export 8: user is the caller's 256-byte buffer (in/out), password its 64-byte buffer.
int32_t ShowProxyServerAuthentificationDialog(char* user, char* password, void* parent);

} // namespace qvdlg

// What the mail account editor decides, kept apart from its widgets: the values a new
// account starts with, the port that goes with a connection security, the provider presets
// looked up by the address's domain, the input checks in their fixed order, and the
// connection test that tries POP3 and then SMTP with the entered settings.
//
// Security and ports: a new account starts with STARTTLS; STARTTLS goes with the protocol's
// usual ports (110, 25), SSL/TLS with the dedicated ones (995, 465); a known provider's own
// port for the security its preset names (587 for SMTP with STARTTLS, say) wins over both.
// A change of the security moves the port along only while it is the default of the
// security before; a port the user typed stays.
#pragma once

#include "client/services/data/EmailAccount.h"

#include <QString>

#include <optional>

// The inputs of the editor: the account's fields as the detailed view shows them, and the
// single password line of the compact view.
struct TMailAccountInputs {
    TEmailAccount Account;
    QString Password;
};

// The first failing input check: the warning, the objectName of the input that takes the
// focus, and whether the window shows its detailed view first.
struct TAccountCheckFailure {
    QString Message;
    QString Field;
    bool Detailed = false;
};

enum class TMailServerKind { Pop3, Smtp };

namespace mailaccount {

// The example address of the first check's warning.
extern const QString kExampleAddress;

// A new account (Id 0): every text emptied, STARTTLS on ports 110 and 25. Others unchanged.
void PrepareNewAccount(TEmailAccount& Account);
// The text after the last "@" of "something@something"; empty for anything else.
QString AddressDomain(const QString& Email);
// "something@something" without control characters.
bool IsMailAddress(const QString& Email);
// The port for a security choice: the preset's port when Presets knows the address's domain
// and its preset names this security, otherwise the default of the kind (see above).
QString PortForSecurity(TMailServerKind Kind, TSecureOptions Secure, const QString& Email,
                        IMailServerAssistant* Presets);
// The port once the security changed from Previous to Next: the default of Next (above)
// when Port is empty or the default of Previous, otherwise Port as it is.
QString PortAfterSecurityChange(TMailServerKind Kind, TSecureOptions Previous, TSecureOptions Next,
                                const QString& Port, const QString& Email,
                                IMailServerAssistant* Presets);
// For an address of a known provider: both user names become the whole address and the
// servers, ports and securities those of the preset; Warning takes the provider's warning.
// False (Account and Warning untouched) for an unknown domain.
bool ApplyPreset(const QString& Email, IMailServerAssistant& Presets, TEmailAccount& Account,
                 QString& Warning);
// The checks of OK and of the connection test, in order. The password check looks at the
// field the current view shows: the password line in the compact view, the POP3 password in
// the detailed one.
std::optional<TAccountCheckFailure> CheckInputs(const TMailAccountInputs& Inputs, bool Detailed);
// A session log with every form of the password cut out (as typed, and inside the base64
// of the AUTH PLAIN and AUTH LOGIN exchanges), in case a server or a client echoes it. A
// short password is cut out too, at the price of a log that reads oddly.
QString WithoutPassword(const QString& Log, const QString& User, const QString& Password);

} // namespace mailaccount

// The outcome of one connection test.
struct TConnectionTestResult {
    bool Passed = false;
    bool Aborted = false;
    // The warning for the user; empty when the test passed, was aborted or the transport
    // gave no text.
    QString FailureText;
};

// The connection test of the editor: POP3 first with the POP3 settings, SMTP only when
// POP3 passed. The session log of a failed step goes to the "connection_test" log without
// any form of the password. Abort stops whichever transport is running.
class TAccountConnectionTest {
public:
    TAccountConnectionTest(IMailReceivePtr Receive, IMailSendPtr Send);

    TConnectionTestResult Run(const TEmailAccount& Settings);
    void Abort();

private:
    bool Step(IMailTransport& Transport, const QString& Host, const QString& Port,
              const QString& User, const QString& Password, TSecureOptions Secure,
              const QString& FailureFormat, TConnectionTestResult& Result);

    IMailReceivePtr FReceive;
    IMailSendPtr FSend;
};

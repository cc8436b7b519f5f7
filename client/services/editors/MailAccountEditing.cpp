// The mail account editor's decisions (MailAccountEditing.h).
#include "client/services/editors/MailAccountEditing.h"

#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"

#include <QRegularExpression>

namespace mailaccount {

// Turns an address, a security choice and the provider presets into account settings, checks them
// and tries them against the servers. The domain from AddressDomain is the key to the presets, and
// an invalid address gives an empty one, which leaves PortForSecurity with its defaults and
// ApplyPreset with nothing to do. The free functions keep no state and work on what the caller
// passes in. TAccountConnectionTest loads the settings into one transport at a time, reads the
// outcome back from that transport and passes the log of a failed step through WithoutPassword
// before it is written.
const QString kExampleAddress = QStringLiteral("buhgalter@pidpryiemstvo.ua");

namespace {

// Ends in a blank because CheckInputs appends kExampleAddress to it.
const QString kNoAddress = QStringLiteral("Вкажіть коректну поштову адресу. Наприклад: ");
const QString kNoPassword = QStringLiteral("Вкажіть пароль до скриньки.");
const QString kNoUser = QStringLiteral("Вкажіть ім'я користувача.");
const QString kNoPopHost = QStringLiteral("Вкажіть сервер вхідної пошти.");
const QString kNoPopPort = QStringLiteral("Вкажіть порт для серверу вхідної пошти.");
const QString kNoSmtpHost = QStringLiteral("Вкажіть сервер вихідної пошти.");
const QString kNoSmtpPort = QStringLiteral("Вкажіть порт для серверу вихідної пошти.");

bool Blank(const QString& Text) {
    return Text.trimmed().isEmpty();
}

TAccountCheckFailure Fail(const QString& Message, const char* Field, bool Detailed) {
    return {Message, QLatin1String(Field), Detailed};
}

} // namespace

// The Id guard matters because the assignment below discards every field, which for a stored
// account would lose its settings. The ports and securities have to follow that assignment, or it
// would wipe them again.
void PrepareNewAccount(TEmailAccount& Account) {
    if (Account.Id != 0) {
        return;
    }
    Account = TEmailAccount();
    Account.POPPort = QStringLiteral("110");
    Account.SMTPPort = QStringLiteral("25");
    Account.POPSecure = SECURE_STARTTLS;
    Account.SMTPSecure = SECURE_STARTTLS;
}

QString AddressDomain(const QString& Email) {
    if (!IsMailAddress(Email)) {
        return QString();
    }
    return RegexGroup(Email, QStringLiteral("(.+)@(.+)"), 2);
}

bool IsMailAddress(const QString& Email) {
    // A line break in the address would reach the servers as a command of its own.
    static const QRegularExpression pattern(QStringLiteral("^[^\\x00-\\x1f\\x7f]+@[^\\x00-\\x1f\\x7f@]+$"));
    return pattern.match(Email).hasMatch();
}

// Presets may be null. A preset counts only for the security it names: with a preset of 587 for
// STARTTLS, asking for STARTTLS gives 587, while asking for SSL/TLS falls through to 465. Any
// security other than SSL/TLS gets the plain default, 110 or 25.
QString PortForSecurity(TMailServerKind Kind, TSecureOptions Secure, const QString& Email,
                        IMailServerAssistant* Presets) {
    const QString domain = AddressDomain(Email);
    if (Presets && !domain.isEmpty() && Presets->Exists(domain)) {
        TMailServer preset;
        const bool found = Kind == TMailServerKind::Pop3 ? Presets->GetPOP(domain, preset)
                                                         : Presets->GetSMTP(domain, preset);
        if (found && preset.Secure == Secure && !preset.Port.trimmed().isEmpty()) {
            return preset.Port;
        }
    }
    if (Kind == TMailServerKind::Pop3) {
        return Secure == SECURE_SSLTLS ? QStringLiteral("995") : QStringLiteral("110");
    }
    return Secure == SECURE_SSLTLS ? QStringLiteral("465") : QStringLiteral("25");
}

// Only the value is compared, not who entered it. For SMTP without a preset, going from STARTTLS
// to SSL/TLS turns 25 into 465 and leaves 2525 alone; a 25 typed by hand moves as well. Email must
// be the address whose preset supplied the port, since the old default is worked out again from
// it.
QString PortAfterSecurityChange(TMailServerKind Kind, TSecureOptions Previous, TSecureOptions Next,
                                const QString& Port, const QString& Email,
                                IMailServerAssistant* Presets) {
    const QString port = Port.trimmed();
    if (!port.isEmpty() && port != PortForSecurity(Kind, Previous, Email, Presets)) {
        return Port;
    }
    return PortForSecurity(Kind, Next, Email, Presets);
}

// True means that the domain is known, not that both servers were filled in: each half is
// overwritten only when its own lookup succeeds and otherwise keeps its values. The passwords and
// Account.Email are left for the caller to set.
bool ApplyPreset(const QString& Email, IMailServerAssistant& Presets, TEmailAccount& Account,
                 QString& Warning) {
    const QString domain = AddressDomain(Email);
    if (domain.isEmpty() || !Presets.Exists(domain)) {
        return false;
    }
    Warning = Presets.GetWarning(domain);
    TMailServer pop;
    if (Presets.GetPOP(domain, pop)) {
        Account.POPUser = Email;
        Account.POPHost = pop.Host;
        Account.POPPort = pop.Port;
        Account.POPSecure = pop.Secure;
    }
    TMailServer smtp;
    if (Presets.GetSMTP(domain, smtp)) {
        Account.SMTPUser = Email;
        Account.SMTPHost = smtp.Host;
        Account.SMTPPort = smtp.Port;
        Account.SMTPSecure = smtp.Secure;
    }
    return true;
}

// The order decides which warning the user sees, since the first failure ends the checks. Address
// and password failures carry Detailed = false because the current view already shows their input;
// the later ones name inputs of the detailed view and ask for it.
std::optional<TAccountCheckFailure> CheckInputs(const TMailAccountInputs& Inputs, bool Detailed) {
    const TEmailAccount& a = Inputs.Account;
    if (!IsMailAddress(a.Email)) {
        return Fail(kNoAddress + kExampleAddress, "EditEmail", false);
    }
    if (Detailed ? Blank(a.POPPassword) : Blank(Inputs.Password)) {
        return Fail(kNoPassword, Detailed ? "EditPOPPassword" : "EditPassword", false);
    }
    if (Blank(a.POPUser)) return Fail(kNoUser, "EditPOPUser", true);
    if (a.POPHost.isEmpty()) return Fail(kNoPopHost, "EditPOPHost", true);
    if (a.POPPort.isEmpty()) return Fail(kNoPopPort, "EditPOPPort", true);
    if (a.SMTPHost.isEmpty()) return Fail(kNoSmtpHost, "EditSMTPHost", true);
    if (a.SMTPPort.isEmpty()) return Fail(kNoSmtpPort, "EditSMTPPort", true);
    return std::nullopt;
}

QString WithoutPassword(const QString& Log, const QString& User, const QString& Password) {
    if (Password.isEmpty()) {
        return Log;
    }
    const QString mask = QStringLiteral("*********");
    QString out = Log;
    const QByteArray user = User.trimmed().toUtf8();
    for (const QString& secret : {Password, Password.trimmed()}) {
        const QByteArray bytes = secret.toUtf8();
        // The longer forms go first, because a shorter one can be part of them. For user "u" and
        // password "p" the first form is "AHUAcA==" and the third "cA=="; masking the third first
        // would break up the first and leave "AHUA", with the user in it, in the log.
        const QStringList forms{
            QString::fromLatin1((QByteArray(1, '\0') + user + QByteArray(1, '\0') + bytes).toBase64()),
            QString::fromLatin1((QByteArray(1, '\0') + bytes).toBase64()),
            QString::fromLatin1(bytes.toBase64()), secret};
        for (const QString& form : forms) {
            // A password of blanks only is empty once trimmed, and QString::replace with an empty
            // search text would insert the mask around every character of the log.
            if (!form.isEmpty()) {
                out.replace(form, mask);
            }
        }
    }
    return out;
}

} // namespace mailaccount

TAccountConnectionTest::TAccountConnectionTest(IMailReceivePtr Receive, IMailSendPtr Send)
    : FReceive(std::move(Receive)), FSend(std::move(Send)) {}

// Success needs both an error code of 0 and no termination by the user, so an aborted test does
// not pass even if its code is 0. Result is touched only on failure, and Passed is left to Run,
// which alone knows whether both steps succeeded.
bool TAccountConnectionTest::Step(IMailTransport& Transport, const QString& Host,
                                  const QString& Port, const QString& User,
                                  const QString& Password, TSecureOptions Secure,
                                  const QString& FailureFormat, TConnectionTestResult& Result) {
    Transport.SetHost(Host);
    Transport.SetPort(Port);
    Transport.SetUserLogin(User);
    Transport.SetPassword(Password);
    Transport.SetSecure(Secure);
    Transport.TestConnection();
    if (Transport.GetErrorCode() == 0 && !Transport.GetTerminatedByUser()) {
        return true;
    }
    WriteLog(mailaccount::WithoutPassword(Transport.GetSessionLog(), User, Password),
             QStringLiteral("connection_test"));
    Result.Aborted = Transport.GetTerminatedByUser();
    const QString text = Transport.ErrorText();
    if (!Result.Aborted && !text.isEmpty()) {
        Result.FailureText = FailureFormat.arg(text);
    }
    return false;
}

// Each failed step returns at once, so an abort during the POP3 step also keeps SMTP from
// starting. Passed is set only after both steps.
TConnectionTestResult TAccountConnectionTest::Run(const TEmailAccount& Settings) {
    TConnectionTestResult result;
    if (!Step(*FReceive, Settings.POPHost, Settings.POPPort, Settings.POPUser,
              Settings.POPPassword, Settings.POPSecure,
              QStringLiteral("Помилка при перевірці POP налаштувань: \r\n\r\n%1"), result)) {
        return result;
    }
    if (!Step(*FSend, Settings.SMTPHost, Settings.SMTPPort, Settings.SMTPUser,
              Settings.SMTPPassword, Settings.SMTPSecure,
              QStringLiteral("Помилка при перевірці SMTP налаштувань: \r\n\r\n%1"), result)) {
        return result;
    }
    result.Passed = true;
    return result;
}

// Reaches only a transport that reports itself in progress; an idle one is left alone. Nothing is
// recorded here: Step learns of the abort from GetTerminatedByUser once TestConnection returns.
void TAccountConnectionTest::Abort() {
    for (IMailTransport* transport : {static_cast<IMailTransport*>(FReceive.get()),
                                      static_cast<IMailTransport*>(FSend.get())}) {
        if (transport && transport->GetInProgress()) {
            transport->Abort();
        }
    }
}

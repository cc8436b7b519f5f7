/*
 * Decides which proxy user and password a network step uses, and keeps them in the context it is
 * given. ObtainProxyCredentials goes from the case that needs no login to credentials already
 * known, then to the saved ones, and asks the operator last. ForgetProxyCredentials drops the
 * known mark, so the next request looks for credentials again. The check of the prompt's input
 * stands apart and touches no context.
 */
#include "dialogs/logic/ProxyCredentials.h"

#include "dialogs/logic/Passwords.h"
#include "dialogs/logic/Secrets.h"
#include "platform/Cp1251.h"

#include <algorithm>
#include <cstring>

namespace qvdlg {
namespace {

void clearCredentials(DialogsContext& context) {
    wipe(context.ProxyUser, sizeof context.ProxyUser);
    wipe(context.ProxyPassword, sizeof context.ProxyPassword);
    context.ProxyCredentialsKnown = 0;
}

// The registry records are UTF-8; the context holds Windows-1251, at most 255 characters.
void putUtf8(char (&field)[256], const std::string& utf8) {
    WipedString narrow(platform::utf8ToCp1251(utf8));
    // The wipe leaves zeros and at most 255 of the 256 bytes are copied, so a NUL always remains:
    // a 300-byte text is cut to 255.
    wipe(field, sizeof field);
    std::memcpy(field, narrow.get().data(), std::min(narrow.get().size(), sizeof field - 1));
}

} // namespace

int32_t ObtainProxyCredentials(DialogsContext& context, const Qv_PROXY_SERVER_PARAMETERS& proxy,
                               const ProxyPrompt& prompt) {
    if (!proxy.ProxyUsingFlag || proxy.ProxyAnonymousAccessFlag) {
        // Credentials left from an earlier step go too, or the known mark would let a later step
        // reuse them.
        clearCredentials(context);
        return 1;
    }
    if (context.ProxyCredentialsKnown) {
        return 1; // this process's credentials are reused
    }
    if (proxy.ProxySavePasswordFlag) {
        putUtf8(context.ProxyUser, proxy.ProxyUserLogin);
        putUtf8(context.ProxyPassword, proxy.ProxyPassword);
        context.ProxyCredentialsKnown = 1;
        return 1;
    }
    QString user = QString::fromStdString(proxy.ProxyUserLogin);
    QString password;
    // Declared after the two texts, so it is destroyed before them and wipes them on success,
    // cancel and exception alike.
    struct Wiper {
        QString& a;
        QString& b;
        ~Wiper() { wipe(a); wipe(b); }
    } wiper{user, password};
    // An empty prompt function counts as a cancel; calling it would throw. The context is still
    // unchanged at this point.
    if (!prompt || !prompt(user, password)) {
        return 0;
    }
    // toCp1251Buffer writes only the text and its NUL, so without these wipes the tail of a longer
    // earlier value would stay behind it.
    wipe(context.ProxyUser, sizeof context.ProxyUser);
    wipe(context.ProxyPassword, sizeof context.ProxyPassword);
    toCp1251Buffer(user, context.ProxyUser, sizeof context.ProxyUser);
    toCp1251Buffer(password, context.ProxyPassword, sizeof context.ProxyPassword);
    context.ProxyCredentialsKnown = 1;
    return 1;
}

int32_t ForgetProxyCredentials(DialogsContext& context) {
    // A user name that is still there means no refusal, and the credentials stay for reuse.
    if (!context.ProxyCredentialsKnown || context.ProxyUser[0] != '\0') {
        return 0;
    }
    wipe(context.ProxyPassword, sizeof context.ProxyPassword);
    context.ProxyCredentialsKnown = 0;
    return 1;
}

std::optional<ProxyPromptProblem> proxyPromptProblem(const QString& user,
                                                     const QString& password) {
    // The first problem found is the one reported, with the user's problems before the password's.
    if (user.isEmpty() && !password.isEmpty()) {
        return ProxyPromptProblem{QStringLiteral("Не вказане ім'я користувача proxy-сервера"), true};
    }
    if (user.size() > kProxyUserLimit) {
        return ProxyPromptProblem{
            QStringLiteral("Ім'я користувача proxy-сервера довше за %1 символів: скоротіть його")
                .arg(kProxyUserLimit),
            true};
    }
    if (!fitsCp1251(user)) {
        return ProxyPromptProblem{
            QStringLiteral("Ім'я користувача proxy-сервера містить недопустимі символи: "
                           "використовуйте літери, цифри та знаки клавіатури"),
            true};
    }
    if (auto problem = passwordTextProblem(password)) {
        return ProxyPromptProblem{*problem, false};
    }
    return std::nullopt;
}

} // namespace qvdlg

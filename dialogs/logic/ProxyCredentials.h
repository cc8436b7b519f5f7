// The proxy credentials of the network steps of the certificate windows: when they are
// asked, when the saved ones are taken, when they are forgotten; and the check of the
// proxy prompt's input.
#pragma once

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/include/Qvdlg.h"

#include <QString>

#include <functional>
#include <optional>

namespace qvdlg {

// Shows the proxy prompt with the user preset; true when confirmed, with the two texts.
using ProxyPrompt = std::function<bool(QString& user, QString& password)>;

// 1 when the network step may go on (credentials known, or none needed), 0 when the
// operator cancelled the prompt. Changes only the proxy fields of the context.
int32_t ObtainProxyCredentials(DialogsContext& context, const Qv_PROXY_SERVER_PARAMETERS& proxy,
                               const ProxyPrompt& prompt);

// After the proxy refused the credentials (the connection library then empties the user):
// forgets the password and returns 1; otherwise changes nothing and returns 0.
int32_t ForgetProxyCredentials(DialogsContext& context);

// Why the prompt cannot be confirmed with this input, or nullopt. An empty user with an
// empty password is accepted (no authentication).
struct ProxyPromptProblem {
    QString message;
    bool onUser = false; // the focus goes to the user field, else to the password
};
std::optional<ProxyPromptProblem> proxyPromptProblem(const QString& user, const QString& password);

// The longest user name the prompt returns.
inline constexpr int kProxyUserLimit = 255;

} // namespace qvdlg

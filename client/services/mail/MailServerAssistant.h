// TMailServerAssistant: known mail providers looked up by the domain of an address, so the
// mail account editor can fill in servers, ports and security. The presets are read from
// config/mail_servers.xml once, when the object is made; a missing or broken file, or one
// that is no regular file (a FIFO, a device) or is too large, gives the built-in presets
// (TLS ports only).
#pragma once

#include "client/services/core/Interfaces.h"

#include <QList>

struct TMailServerConfiguration {
    QString Name;
    QString Warning;
    QString POPHost;
    QString POPPort;
    TSecureOptions POPSecure = SECURE_NONE;
    QString SMTPHost;
    QString SMTPPort;
    TSecureOptions SMTPSecure = SECURE_NONE;
};

class TMailServerAssistant final : public IMailServerAssistant {
public:
    // Reads FileName (empty: ConfigDir() + "mail_servers.xml").
    explicit TMailServerAssistant(const QString& FileName = QString());

    bool Exists(const QString& Name) override;
    QString GetWarning(const QString& Name) override;
    bool GetPOP(const QString& Name, TMailServer& Server) override;
    bool GetSMTP(const QString& Name, TMailServer& Server) override;

    const QList<TMailServerConfiguration>& Servers() const { return FServers; }
    static QList<TMailServerConfiguration> BuiltInPresets();
    // The presets of a mail_servers.xml text; raises std::runtime_error when it is no
    // well-formed document.
    static QList<TMailServerConfiguration> ParsePresets(const QByteArray& Xml);

private:
    const TMailServerConfiguration* Find(const QString& Name) const;

    QList<TMailServerConfiguration> FServers;
};

// The client's configuration: the read-only parameters shipped in config/params.xml and the
// user's settings in data/settings.ini, section "main".
#pragma once

#include "client/services/core/Interfaces.h"
#include "client/services/core/XmlHandles.h"

class TConfiguration final : public IConfiguration {
public:
    // Loads ParamsFile once (a missing file leaves every parameter at its default); raises
    // EClientError naming the file, with the parser's line and text, when the file cannot
    // be read or is not well-formed XML. An empty
    // SettingsFile means DataDir() + "settings.ini", looked up at each read and write.
    explicit TConfiguration(const QString& ParamsFile, const QString& SettingsFile = QString());

    QString GetParam(const QString& Name, const QString& Default) override;
    QString ReadSetting(const QString& Key) override;
    void WriteSetting(const QString& Key, const QString& Value) override;

private:
    QString settingsFile() const;

    TXmlDocPtr FXMLDocument;
    QString FSettingsFile;
};

// Settings of the error report and the feedback link. Each is read from settings.ini and,
// when not set there, from the shipped parameter of the same name.
QString BugReportRelayHost();    // "bugreport_relay_host"
QString BugReportRelayPort();    // "bugreport_relay_port", "25" when neither has it
QString BugReportAddress();      // "bugreport_email": receives the error reports
QString SupportAddress();        // "support_email": shown to the user, feedback link

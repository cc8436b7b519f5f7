// params.xml and settings.ini behind IConfiguration.
//
// Only the children of the root element of params.xml are looked at, in document order;
// each names its parameter in the attribute "name" and holds the value as its text. A child
// that is not an element (a comment, say) or has no "name" ends the search with the
// caller's default, so the shipped file keeps its comments outside the root element.
#include "client/services/core/Configuration.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/SettingsFile.h"

#include <QFileInfo>

#include <libxml/parser.h>

namespace {

const QString kMainSection = QStringLiteral("main");

// The setting, else the shipped parameter of that name, else Default.
QString SettingOrParam(const QString& Name, const QString& Default = QString()) {
    IConfigurationPtr config = GetConfiguration();
    QString value = config->ReadSetting(Name);
    if (value.isEmpty()) {
        value = config->GetParam(Name, Default);
    }
    return value;
}

} // namespace

TConfiguration::TConfiguration(const QString& ParamsFile, const QString& SettingsFile)
    : FSettingsFile(SettingsFile) {
    if (!QFileInfo::exists(ParamsFile)) {
        return;
    }
    xmlResetLastError();
    // No network, no entity expansion, no external DTD: the file is only ever read.
    FXMLDocument.reset(xmlReadFile(ParamsFile.toLocal8Bit().constData(), nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                                       XML_PARSE_NOWARNING));
    if (!FXMLDocument) {
        const xmlError* error = xmlGetLastError();
        throw EClientError(QStringLiteral("Не вдалося прочитати файл параметрів програми %1: він "
                                          "пошкоджений або не є XML-документом (рядок %2: %3).")
                               .arg(ParamsFile)
                               .arg(error ? error->line : 0)
                               .arg(LastXmlError()));
    }
}

QString TConfiguration::GetParam(const QString& Name, const QString& Default) {
    if (!FXMLDocument) {
        return Default;
    }
    const xmlNode* root = xmlDocGetRootElement(FXMLDocument.get());
    if (root == nullptr) {
        return Default;
    }
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            return Default;
        }
        TXmlCharPtr name(xmlGetProp(child, XmlText("name")));
        if (!name) {
            return Default;
        }
        if (FromXml(name.get()).compare(Name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const xmlNode* part = child->children; part != nullptr; part = part->next) {
            if (part->type == XML_ELEMENT_NODE) {
                return Default; // the value is no plain text
            }
        }
        TXmlCharPtr text(xmlNodeGetContent(child));
        return FromXml(text.get());
    }
    return Default;
}

QString TConfiguration::settingsFile() const {
    return FSettingsFile.isEmpty() ? DataDir() + QStringLiteral("settings.ini") : FSettingsFile;
}

QString TConfiguration::ReadSetting(const QString& Key) {
    return ReadIniValue(settingsFile(), kMainSection, Key);
}

void TConfiguration::WriteSetting(const QString& Key, const QString& Value) {
    WriteIniValue(settingsFile(), kMainSection, Key, Value);
}

QString BugReportRelayHost() {
    return SettingOrParam(QStringLiteral("bugreport_relay_host"));
}

QString BugReportRelayPort() {
    return SettingOrParam(QStringLiteral("bugreport_relay_port"), QStringLiteral("25"));
}

QString BugReportAddress() {
    return SettingOrParam(QStringLiteral("bugreport_email"));
}

QString SupportAddress() {
    return SettingOrParam(QStringLiteral("support_email"));
}

// TMailServerAssistant (MailServerAssistant.h).
#include "client/services/mail/MailServerAssistant.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/XmlHandles.h"

#include "platform/FileRead.h"

#include <QFile>

#include <libxml/parser.h>

#include <stdexcept>

namespace {

// A missing node or attribute reads as an empty text.
QString Attribute(xmlNode* Node, const char* Name) {
    // Accepts a null node, so a provider without a "pop" or "smtp" element can be read with no
    // extra checks.
    if (!Node) {
        return {};
    }
    // xmlGetProp returns a copy that the caller has to free; TXmlCharPtr holds it until FromXml
    // has made the QString.
    return FromXml(TXmlCharPtr(xmlGetProp(Node, XmlText(Name))).get());
}

// Looks only at direct children and returns the first match, with case significant. Unlike
// Attribute, it needs a non-null Node.
xmlNode* Child(xmlNode* Node, const char* Name) {
    for (xmlNode* c = Node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, XmlText(Name)) == 0) {
            return c;
        }
    }
    return nullptr;
}

// Case is ignored, so "SSLTLS" gives SECURE_SSLTLS; a missing attribute or any other word gives
// SECURE_NONE.
TSecureOptions Secure(const QString& Text) {
    if (Text.compare(QStringLiteral("starttls"), Qt::CaseInsensitive) == 0) {
        return SECURE_STARTTLS;
    }
    if (Text.compare(QStringLiteral("ssltls"), Qt::CaseInsensitive) == 0) {
        return SECURE_SSLTLS;
    }
    return SECURE_NONE;
}

// The presets file is a few kilobytes; anything past this is no presets file.
constexpr uint64_t kMaxPresetsSize = 1u << 20;

QList<TMailServerConfiguration> ReadPresets(const QString& FileName) {
    QByteArray bytes;
    const platform::ReadOutcome read =
        platform::readWholeFile(QFile::encodeName(FileName).toStdString(), kMaxPresetsSize, bytes);
    // Thrown for the constructor to catch, where it leads to the built-in presets.
    if (!read) {
        throw std::runtime_error("mail server presets: " + read.message);
    }
    return TMailServerAssistant::ParsePresets(bytes);
}

} // namespace

QList<TMailServerConfiguration> TMailServerAssistant::ParsePresets(const QByteArray& bytes) {
    // XML_PARSE_NONET forbids fetching anything over the network, and the other two flags keep
    // libxml2 from printing its messages; a failed parse shows up only as a null document.
    TXmlDocPtr doc(
        xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) {
        throw std::runtime_error("mail server presets: not a well-formed document");
    }
    QList<TMailServerConfiguration> servers;
    // Element names at this level are not checked: every child element of the root becomes an
    // entry, known by its "name" attribute. A root without elements gives an empty list and no
    // exception.
    for (xmlNode* node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue; // blanks and comments between the providers
        }
        TMailServerConfiguration entry;
        entry.Name = Attribute(node, "name");
        entry.Warning = Attribute(node, "warning");
        // When the element is missing, the null node turns into an empty host, an empty port and
        // SECURE_NONE.
        xmlNode* pop = Child(node, "pop");
        entry.POPHost = Attribute(pop, "host");
        entry.POPPort = Attribute(pop, "port");
        entry.POPSecure = Secure(Attribute(pop, "secure"));
        xmlNode* smtp = Child(node, "smtp");
        entry.SMTPHost = Attribute(smtp, "host");
        entry.SMTPPort = Attribute(smtp, "port");
        entry.SMTPSecure = Secure(Attribute(smtp, "secure"));
        servers << entry;
    }
    return servers;
}

// The values follow the order of the structure's fields: name, warning, then host, port and
// security for POP and the same for SMTP.
QList<TMailServerConfiguration> TMailServerAssistant::BuiltInPresets() {
    // Both over their TLS ports: a preset never sends a password over a plain connection.
    return {
        {QStringLiteral("ukr.net"), QString(), QStringLiteral("pop3.ukr.net"), QStringLiteral("995"),
         SECURE_SSLTLS, QStringLiteral("smtp.ukr.net"), QStringLiteral("465"), SECURE_SSLTLS},
        {QStringLiteral("gmail.com"), QString(), QStringLiteral("pop.gmail.com"), QStringLiteral("995"),
         SECURE_SSLTLS, QStringLiteral("smtp.gmail.com"), QStringLiteral("465"), SECURE_SSLTLS},
    };
}

TMailServerAssistant::TMailServerAssistant(const QString& FileName) {
    try {
        // FServers is assigned only once the whole file is read and parsed, so a failure never
        // leaves a partial list. The built-in presets replace an unreadable file and are not
        // merged into a good one; a well-formed file without providers leaves the list empty.
        FServers = ReadPresets(FileName.isEmpty() ? ConfigDir() + QStringLiteral("mail_servers.xml")
                                                  : FileName);
    } catch (...) {
        FServers = BuiltInPresets();
    }
}

// Only the asked name is trimmed, and case is ignored: " Gmail.com " finds "gmail.com". Of
// duplicate names the first wins. The pointer leads into FServers and is good only while that list
// is unchanged.
const TMailServerConfiguration* TMailServerAssistant::Find(const QString& Name) const {
    const QString name = Name.trimmed();
    for (const auto& entry : FServers) {
        if (entry.Name.compare(name, Qt::CaseInsensitive) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

bool TMailServerAssistant::Exists(const QString& Name) {
    return Find(Name) != nullptr;
}

QString TMailServerAssistant::GetWarning(const QString& Name) {
    const auto* entry = Find(Name);
    // An empty text can mean either no warning or an unknown name; Exists tells the two apart.
    return entry ? entry->Warning : QString();
}

// On false, Server keeps its old contents.
bool TMailServerAssistant::GetPOP(const QString& Name, TMailServer& Server) {
    const auto* entry = Find(Name);
    if (!entry) {
        return false;
    }
    Server = {entry->POPHost, entry->POPPort, entry->POPSecure};
    return true;
}

bool TMailServerAssistant::GetSMTP(const QString& Name, TMailServer& Server) {
    const auto* entry = Find(Name);
    if (!entry) {
        return false;
    }
    // True means only that the provider is known: an entry without an "smtp" element still
    // succeeds, with an empty host and port.
    Server = {entry->SMTPHost, entry->SMTPPort, entry->SMTPSecure};
    return true;
}

// Owning handles for libxml2 objects, so that no path through the code frees by hand.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <QString>

#include <memory>

struct TXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocFree>;

struct TXmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using TXmlCharPtr = std::unique_ptr<xmlChar, TXmlCharFree>;

inline const xmlChar* XmlText(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

inline QString FromXml(const xmlChar* text) {
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// The text of libxml2's last error of this thread, trimmed; a general text when none.
inline QString LastXmlError() {
    const xmlError* error = xmlGetLastError();
    if (error == nullptr || error->message == nullptr) {
        return QStringLiteral("XML document is not well-formed");
    }
    return QString::fromUtf8(error->message).trimmed();
}

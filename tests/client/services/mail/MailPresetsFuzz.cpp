// libFuzzer target: any bytes as mail_servers.xml give presets or the parser's refusal,
// never a fault; every preset read has a text name.
#include "client/services/mail/MailServerAssistant.h"

#include <QByteArray>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    try {
        for (const TMailServerConfiguration& entry : TMailServerAssistant::ParsePresets(bytes)) {
            (void)entry.Name.size();
        }
    } catch (const std::runtime_error&) {
        // not a well-formed document: the built-in presets are used instead
    }
    return 0;
}

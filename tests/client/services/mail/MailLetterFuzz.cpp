// libFuzzer target: the letter parser and the date parser must take any bytes.
#include "client/services/mail/MailDateParser.h"
#include "client/services/mail/MailMessage.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    TMailMessage message(bytes);
    for (const auto& a : message.GetAttachments()) {
        (void)a->GetSize();
    }
    (void)ParseMailDate(QString::fromUtf8(bytes.left(200)));
    return 0;
}

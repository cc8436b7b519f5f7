// libFuzzer target: any bytes as a report's XML document, read to put the program's name
// into its header (DECLARHEAD/SOFTWARE) and written back, then read once more from what
// was written. A document that cannot be read may only raise EClientError.
#include "client/services/core/Interfaces.h"
#include "client/services/core/Utils.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    buffer.open(QIODevice::ReadWrite);
    for (int pass = 0; pass < 2; ++pass) {
        try {
            (void)SetReportSoftware(buffer, QStringLiteral("Tarneya 1.0"));
        } catch (const EClientError&) {
            break;
        }
    }
    return 0;
}

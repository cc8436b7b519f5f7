// libFuzzer target: any bytes as params.xml either load or fail with the client's error,
// and a loaded document answers every parameter lookup without a fault.
#include "client/services/core/Configuration.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("params.xml"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        out.write(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    }
    try {
        TConfiguration config(file, folder.filePath(QStringLiteral("settings.ini")));
        for (const char* name : {"software_name", "software_revision", "update_url", "", "x"}) {
            (void)config.GetParam(QLatin1String(name), QStringLiteral("default"));
        }
    } catch (const EClientError&) {
        // not well-formed: refused, as the program refuses it
    }
    return 0;
}

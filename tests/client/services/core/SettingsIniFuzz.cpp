// libFuzzer target: any bytes as settings.ini must read without a fault, and a key written
// into whatever was there must read back exactly (a broken file is moved aside first).
#include "client/services/core/Log.h"
#include "client/services/core/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static QTemporaryDir folder;
    SetLogLevel(0); // a moved-aside file is logged; not wanted a million times
    const QString file = folder.filePath(QStringLiteral("settings.ini"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        out.write(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    }
    (void)ReadIniValue(file, QStringLiteral("main"), QStringLiteral("database"));
    const QString value = QStringLiteral(" \"значення\" = x ");
    WriteIniValue(file, QStringLiteral("main"), QStringLiteral("fuzz_key"), value);
    if (ReadIniValue(file, QStringLiteral("MAIN"), QStringLiteral("FUZZ_KEY")) != value) {
        std::abort();
    }
    for (const QString& name : QDir(folder.path()).entryList({QStringLiteral("*.broken")})) {
        QFile::remove(folder.filePath(name));
    }
    return 0;
}

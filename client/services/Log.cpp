/*
 * Sends log lines to stderr and to one file per category, gated by a process-wide atomic level.
 * The level starts at 1, so lines are written even before InitializeLogging runs. WriteLog opens
 * and closes its file within each call, so no handle outlives it.
 */
#include "client/services/Log.h"

#include "client/services/CorePath.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> FLogLevel{1};
}

int LogLevel() {
    return FLogLevel;
}

void SetLogLevel(int Level) {
    FLogLevel = Level == 0 ? 0 : 1;
}

void WriteLog(const QString& Text, const QString& Category) {
    if (FLogLevel == 0) {
        return;
    }
    try {
        const QString line = QStringLiteral("[%1] %2\n").arg(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), Text);
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        QString category = Category;
        // With separators gone, the category can only name a file directly in the debug folder:
        // "../a" becomes "..a", whose leading dot then selects "main".
        category.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
        if (category.isEmpty() || category.startsWith(QLatin1Char('.'))) {
            category = QStringLiteral("main");
        }
        QFile file(DebugDir() + category + QStringLiteral(".log"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(bytes);
        }
    } catch (...) {
        // a line that cannot be written is dropped
    }
}

void InitializeLogging() {
    SetLogLevel(1);
}

void FinalizeLogging() {}

// Logging: the category logs (debug/<category>.log) and the logging unit's start and end.
//
// Each line is the UTF-8 of "[yyyy-mm-dd hh:mm:ss.zzz] message" followed by CR LF, appended
// with one write to a file opened in append mode, so lines of two processes never mix
// within a line. No byte-order mark is ever written. A line that cannot be written is
// dropped: logging must never break the work that logs.
//
// Lines go to their file and nowhere else: not to standard error, where a secret that a
// caller logs by mistake would reach a terminal or the service journal.
#include "client/services/core/Log.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/StackTrace.h"

#include <QDateTime>
#include <QFile>

#include <atomic>

namespace {
std::atomic<int> FLogLevel{1};
}

int LogLevel() {
    return FLogLevel;
}

void SetLogLevel(int Level) {
    FLogLevel = Level == 0 ? 0 : 1;
}

QString LogLine(const QString& Text, const QDateTime& Time) {
    return QStringLiteral("[%1] %2\r\n")
        .arg(Time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), Text);
}

void WriteLog(const QString& Text, const QString& Category) {
    if (FLogLevel == 0) {
        return;
    }
    try {
        const QByteArray bytes = LogLine(Text, QDateTime::currentDateTime()).toUtf8();
        // A category names a file in debug/ and nothing else.
        QString category = Category;
        category.remove(QLatin1Char('/')).remove(QLatin1Char('\\')).remove(QChar(0));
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
    StartExceptionStackCapture();
}

void FinalizeLogging() {
    StopExceptionStackCapture();
}

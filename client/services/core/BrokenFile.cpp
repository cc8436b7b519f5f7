#include "client/services/core/BrokenFile.h"

#include <QDir>
#include <QFileInfo>

QString BrokenFileName(const QString& FileName, const QDateTime& Time) {
    return FileName + QLatin1Char('.') + Time.toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")) +
           QStringLiteral(".broken");
}

QString MoveBrokenFileAside(const QString& FileName) {
    QString target = BrokenFileName(FileName, QDateTime::currentDateTime());
    // Two moves within one millisecond get a counter rather than one replacing the other.
    for (int n = 1; QFileInfo::exists(target) && n < 100; ++n) {
        target = BrokenFileName(FileName, QDateTime::currentDateTime()) + QString::number(n);
    }
    return QDir().rename(FileName, target) ? target : QString();
}

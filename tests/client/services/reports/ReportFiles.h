// Report files for the reports tests: names in each recipient kind's layout for an
// enterprise code, and a writer that makes the folders on the way.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// A tax-office report: Code is the ten-character code field (an EDRPOU code zero-padded).
inline QString TaxReportName(const QString& Code, const QString& Number,
                             const QString& Form = QStringLiteral("J0100108")) {
    return "2650" + Code + Form + "1" + "00" + Number + "1" + "03" + "2012" + "2650" + ".xml";
}

// A statistics-committee report of March 2012.
inline QString StatisticsReportName(const QString& Code) {
    return "26500" + Code + "D0100108" + "10000001" + "03" + "2012" + ".xml";
}

// Writes the file whole; false when it cannot.
inline bool WriteReportFile(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
}

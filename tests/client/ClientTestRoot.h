// A fresh root folder for one client test: TARNEYA_ROOT_DIR points at a new temporary
// folder (data/, config/, debug/ below it), and the process-wide caches that depend on the
// root (the configuration singleton, the database path) are dropped before and after.
#pragma once

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TClientTestRoot {
public:
    TClientTestRoot() {
        qputenv("TARNEYA_ROOT_DIR", dir_.path().toUtf8());
        qputenv("TARNEYA_CONFIG_DIR", (dir_.path() + QStringLiteral("/userconfig")).toUtf8());
        Reset();
    }
    ~TClientTestRoot() { Reset(); }
    TClientTestRoot(const TClientTestRoot&) = delete;
    TClientTestRoot& operator=(const TClientTestRoot&) = delete;

    QString Path() const { return dir_.path() + QLatin1Char('/'); }

    // Writes config/params.xml with the given parameters and drops the loaded one.
    void WriteParams(const QByteArray& Xml) {
        QFile file(ConfigDir() + QStringLiteral("params.xml"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(Xml);
        file.close();
        Reset();
    }
    void WriteRevisionParams(int Revision) {
        WriteParams(QStringLiteral("<params><param name=\"software_revision\">%1</param>"
                                   "<param name=\"software_name\">Тарнея</param></params>")
                        .arg(Revision)
                        .toUtf8());
    }

    static void Reset() {
        FinalizeFactories();
        ClearDatabasePathCache();
    }

private:
    QTemporaryDir dir_;
};

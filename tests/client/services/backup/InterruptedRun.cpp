// Test helper: a client run that ends in the middle of its work. The file-size limit
// (RLIMIT_FSIZE) makes the kernel kill the process (SIGXFSZ) at its first write past LIMIT
// bytes, as a kill or a power cut would end it, at a point the test chooses by the sizes of
// its files. The root, home and temporary folders come from the environment.
//
//   client_backup_interrupted LIMIT backup FILE     a backup with the report files
//   client_backup_interrupted LIMIT restore FILE    a restore
//   client_backup_interrupted LIMIT settings BYTES  a settings value of BYTES characters
//   client_backup_interrupted 0 hold                a working folder held until stdin ends
#include "client/services/backup/DatabaseBackup.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/PrivateTemp.h"
#include "client/services/core/SettingsFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: client_backup_interrupted LIMIT MODE [ARGUMENT]\n");
        return 2;
    }
    const QByteArray mode = argv[2];
    const QString argument = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    try {
        if (mode == "hold") {
            TPrivateWorkFolder work(QStringLiteral("backup"));
            QFile held(work.File(QStringLiteral("held")));
            held.open(QIODevice::WriteOnly);
            std::printf("%s\n", qPrintable(work.Path()));
            std::fflush(stdout);
            char buffer[64];
            while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
            }
            return 0;
        }
        const rlim_t limit = rlim_t(QByteArray(argv[1]).toLongLong());
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0) {
            std::perror("setrlimit");
            return 2;
        }
        if (mode == "backup") {
            TDatabaseBackup().Backup(argument, QString(), true);
        } else if (mode == "restore") {
            TDatabaseBackup().Restore(argument);
        } else if (mode == "settings") {
            WriteIniValue(DataDir() + QStringLiteral("settings.ini"), QStringLiteral("main"),
                          QStringLiteral("long"), QString(argument.toInt(), QLatin1Char('x')));
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 3; // the run was not cut short
}

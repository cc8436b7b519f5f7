// Test helper: another client that writes the shared database while a backup is taken.
// Each of Count transactions adds ten receipts of 2 KiB and raises the "batches" setting
// by one, so every consistent state has ten receipts per batch. A short pause between
// transactions stands for the pace of a person; without it the writer would hold the file
// nearly all the time and no reader could get in.
#include "client/services/data/Query.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: client_backup_writer PATH COUNT\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    const QString content(2048, QLatin1Char('r'));
    try {
        for (int batch = 0; batch < count; ++batch) {
            RunInTransaction(
                [&](IQuery& query) {
                    for (int i = 0; i < 10; ++i) {
                        query.Insert(QStringLiteral("insert into TICKET(ID_PROFILE, CONTENT) "
                                                    "values(?1, ?2)"),
                                     {batch, content});
                    }
                    query.Exec(QStringLiteral("update SETTINGS set VALUE=cast(VALUE as integer)+1 "
                                              "where PARAM='batches'"));
                },
                path);
            if (batch == 0) {
                // The test takes its backups only once the writing has begun.
                std::printf("writing\n");
                std::fflush(stdout);
            }
            QThread::msleep(3);
        }
    } catch (const EClientError& e) {
        std::fprintf(stderr, "client_backup_writer: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}

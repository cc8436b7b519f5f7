// Test helper: a second client process that inserts Count receipt rows, tagged with Tag,
// into the database at Path through the query layer, and exits 0 when every insert went in.
// A statement that found the file busy past the time-out is tried again, as the user is told
// to: on a loaded machine three writers can keep one waiting longer than that, and the
// test is about rows lost, not about waiting.
#include "client/services/core/Factories.h"
#include "client/services/data/SqliteConnection.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: client_db_writer PATH COUNT TAG\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    const QString tag = QString::fromLocal8Bit(argv[3]);
    auto again = [](auto step) {
        for (int attempt = 1;; ++attempt) {
            try {
                return step();
            } catch (const EDatabaseError& e) {
                if (e.code() != SQLITE_BUSY || attempt == 10) {
                    throw;
                }
                std::fprintf(stderr, "client_db_writer: busy, trying again\n");
            }
        }
    };
    try {
        IQueryPtr query = again([&] { return CreateQuery(path); });
        for (int i = 0; i < count; ++i) {
            again([&] {
                query->Insert(
                    QStringLiteral("insert into TICKET(ID_PROFILE, FILE_NAME) values(?1, ?2)"),
                    {i, tag});
            });
        }
    } catch (const EClientError& e) {
        std::fprintf(stderr, "client_db_writer: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}

// Test helper: a second client process that inserts Count receipt rows, tagged with Tag,
// into the database at Path through the query layer, and exits 0 when every insert went in.
#include "client/services/core/Factories.h"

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
    try {
        IQueryPtr query = CreateQuery(path);
        for (int i = 0; i < count; ++i) {
            query->Insert(QStringLiteral("insert into TICKET(ID_PROFILE, FILE_NAME) values(?1, ?2)"),
                          {i, tag});
        }
    } catch (const EClientError& e) {
        std::fprintf(stderr, "client_db_writer: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}

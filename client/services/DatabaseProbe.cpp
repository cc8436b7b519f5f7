// Counting the profiles and receipts of a database file over a read-only connection, so
// that looking at a file never creates tables in it.
#include "client/services/DatabaseProbe.h"

#include "client/services/SqliteConnection.h"

#include <QFileInfo>

namespace {

// The one value of a one-row, one-column answer; 0 when no row came back.
int SingleNumber(TSqliteConnection& connection, const QString& sql, const QVariantList& params,
                 const QString& column) {
    QList<INamedValuesPtr> rows;
    connection.Run(sql, params, &rows);
    return rows.isEmpty() ? 0 : rows.first()->GetValue(column).toInt();
}

int CountRows(TSqliteConnection& connection, const QString& table) {
    if (SingleNumber(connection,
                     QStringLiteral("select count(*) as N from sqlite_master where type = 'table' "
                                    "and name = ?1"),
                     {table}, QStringLiteral("N")) == 0) {
        return 0;
    }
    // The table name is one of two fixed names, never input.
    return SingleNumber(connection, QStringLiteral("select COUNT(ID) as COUNT from ") + table, {},
                        QStringLiteral("COUNT"));
}

} // namespace

TDatabaseCounts ProbeDatabase(const QString& Path) {
    if (!QFileInfo::exists(Path)) {
        return {};
    }
    TSqliteConnection connection(Path, true);
    TDatabaseCounts counts;
    counts.Profiles = CountRows(connection, QStringLiteral("PROFILE"));
    counts.Tickets = CountRows(connection, QStringLiteral("TICKET"));
    return counts;
}

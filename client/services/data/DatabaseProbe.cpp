#include "client/services/data/DatabaseProbe.h"

#include "client/services/data/Query.h"

#include <QFileInfo>

namespace {

int CountRows(const IQueryPtr& query, const QString& table) {
    auto tables = query->Select(
        QStringLiteral("select count(*) as N from sqlite_master where type = 'table' and name = :1"),
        {table});
    if (tables->Eof() || tables->GetValue(QStringLiteral("n")).toInt() == 0) {
        return 0;
    }
    // The table name is one of two fixed names, never input.
    auto rows = query->Select(QStringLiteral("select COUNT(ID) as COUNT from ") + table);
    return rows->Eof() ? 0 : rows->GetValue(QStringLiteral("count")).toInt();
}

} // namespace

TDatabaseCounts ProbeDatabase(const QString& Path) {
    if (!QFileInfo::exists(Path)) {
        return {};
    }
    const IQueryPtr query = CreateReadOnlyQuery(Path); // raises for a file that is no database
    TDatabaseCounts counts;
    counts.Profiles = CountRows(query, QStringLiteral("PROFILE"));
    counts.Tickets = CountRows(query, QStringLiteral("TICKET"));
    return counts;
}

// The query layer over the client's SQLite database. A TQuery holds no connection: each
// statement opens the file, makes sure the client's tables exist, runs with its values
// bound, reads its rows into memory and closes the file again.
#pragma once

#include "client/services/core/Interfaces.h"
#include "client/services/data/SqliteConnection.h"

#include <functional>

// Rows read into memory, positioned on the first row.
class TQueryResults final : public IQueryResults {
public:
    explicit TQueryResults(QList<INamedValuesPtr> Records) : FRecords(std::move(Records)) {}
    void Next() override { ++FIndex; }
    bool Eof() override { return FIndex >= FRecords.size(); }
    // Null after the last row; the integer 0 for a name the row does not hold.
    QVariant GetValue(const QString& Name) override;

private:
    QList<INamedValuesPtr> FRecords;
    qsizetype FIndex = 0;
};

class TQuery final : public IQuery {
public:
    // An empty path means DatabasePath() as it stands at each statement.
    explicit TQuery(const QString& DatabasePath, bool ReadOnly = false)
        : FDatabasePath(DatabasePath), FReadOnly(ReadOnly) {}
    // Runs every statement on Connection (one transaction); the query does not own it.
    explicit TQuery(TSqliteConnection* Connection) : FConnection(Connection) {}

    void Exec(const QString& SQL, const QVariantList& Params = {}) override;
    IQueryResultsPtr Insert(const QString& SQL, const QVariantList& Params = {}) override;
    // None when the query gives no row.
    IQueryResultsPtr Select(const QString& SQL, const QVariantList& Params = {}) override;

private:
    template <typename Work> auto WithConnection(Work work);

    QString FDatabasePath;
    bool FReadOnly = false;
    TSqliteConnection* FConnection = nullptr;
};

// Runs Work on one connection inside one write transaction (BEGIN IMMEDIATE ... COMMIT):
// either every row it writes is kept or none is. Work's error rolls back and goes on.
void RunInTransaction(const std::function<void(IQuery&)>& Work,
                      const QString& DatabasePath = QString());

// A query that only looks: the file is opened read-only and nothing is created in it (no
// file, no table). For the database choice dialog, which counts rows of a file the user
// is only considering.
IQueryPtr CreateReadOnlyQuery(const QString& DatabasePath);

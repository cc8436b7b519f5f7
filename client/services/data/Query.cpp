// IQuery and IQueryResults over SQLite, one connection per statement or per transaction.
#include "client/services/data/Query.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/NamedValues.h"

namespace {

// A non-null result holds at least one row, so callers test the pointer and may then read at once.
IQueryResultsPtr ResultsOrNone(QList<INamedValuesPtr> rows) {
    if (rows.isEmpty()) {
        return nullptr;
    }
    return std::make_shared<TQueryResults>(std::move(rows));
}

// Wraps the new id as a one-row result, so that callers of Insert read it just as they read a
// selected row.
IQueryResultsPtr InsertedId(int64_t id) {
    auto row = std::make_shared<TNamedValues>();
    row->SetValue(QStringLiteral("id"), QVariant(qlonglong(id)));
    return std::make_shared<TQueryResults>(QList<INamedValuesPtr>{row});
}

} // namespace

QVariant TQueryResults::GetValue(const QString& Name) {
    if (Eof()) {
        return QVariant();
    }
    const INamedValuesPtr& row = FRecords[FIndex];
    const auto* named = dynamic_cast<const TNamedValues*>(row.get());
    // Only TNamedValues can say whether it holds a name; another kind of row answers through its
    // own GetValue.
    if (named != nullptr && !named->Contains(Name)) {
        return QVariant(qlonglong(0));
    }
    return row->GetValue(Name);
}

// A query bound to a connection uses it directly, without a schema check, because RunInTransaction
// has already made one. Otherwise each call opens its own connection.
template <typename Work> auto TQuery::WithConnection(Work work) {
    if (FConnection != nullptr) {
        return work(*FConnection);
    }
    // The connection closes when it goes out of scope, also when the statement fails.
    TSqliteConnection connection(FDatabasePath.isEmpty() ? DatabasePath() : FDatabasePath,
                                 FReadOnly);
    if (!FReadOnly) {
        EnsureSchema(connection);
    }
    return work(connection);
}

void TQuery::Exec(const QString& SQL, const QVariantList& Params) {
    WithConnection([&](TSqliteConnection& c) { c.Run(SQL, Params, nullptr); });
}

IQueryResultsPtr TQuery::Insert(const QString& SQL, const QVariantList& Params) {
    return WithConnection([&](TSqliteConnection& c) {
        c.Run(SQL, Params, nullptr);
        // SQLite keeps the last id per connection, so it must be read before this one closes.
        return InsertedId(c.LastInsertId());
    });
}

IQueryResultsPtr TQuery::Select(const QString& SQL, const QVariantList& Params) {
    return WithConnection([&](TSqliteConnection& c) {
        QList<INamedValuesPtr> rows;
        c.Run(SQL, Params, &rows);
        return ResultsOrNone(std::move(rows));
    });
}

void RunInTransaction(const std::function<void(IQuery&)>& Work, const QString& DatabasePath_) {
    TSqliteConnection connection(DatabasePath_.isEmpty() ? DatabasePath() : DatabasePath_, false);
    // Must come before BEGIN: EnsureSchema may start a transaction of its own, and SQLite does not
    // nest them.
    EnsureSchema(connection);
    // Taking the write lock now means that what Work reads cannot be changed by another client
    // before it writes.
    connection.Run(QStringLiteral("BEGIN IMMEDIATE"), {}, nullptr);
    try {
        TQuery query(&connection);
        Work(query);
        connection.Run(QStringLiteral("COMMIT"), {}, nullptr);
    } catch (...) {
        // The result is ignored on purpose of order: the error already in flight is the one
        // rethrown, even if the rollback fails too.
        sqlite3_exec(connection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

IQueryPtr CreateReadOnlyQuery(const QString& DatabasePath_) {
    return std::make_shared<TQuery>(DatabasePath_, true);
}

// One SQLite connection, opened for one statement (or one transaction) and closed again.
// Every statement binds its values; SQL text is never assembled from input.
#pragma once

#include "client/services/core/Interfaces.h"

#include <sqlite3.h>

#include <functional>
#include <memory>

// A failure of the database: a Ukrainian text for the user that names the file and says what
// can be done, with SQLite's own text in parentheses at its end, and SQLite's result code.
class EDatabaseError : public EClientError {
public:
    EDatabaseError(const QString& message, int code) : EClientError(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

struct TSqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct TSqliteFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TSqliteHandle = std::unique_ptr<sqlite3, TSqliteClose>;
using TSqliteStatement = std::unique_ptr<sqlite3_stmt, TSqliteFinalize>;

// How long a statement waits for a lock held by another connection.
constexpr int kBusyTimeoutMs = 5000;

class TSqliteConnection {
public:
    // Opens Path (creating the file unless ReadOnly) with the busy time-out set. Raises
    // EDatabaseError when the file cannot be opened. A file that is not a database is not
    // changed: SQLite refuses it at the first statement, before anything is written.
    TSqliteConnection(const QString& Path, bool ReadOnly);

    // Runs one statement with its values bound by position (the first value to the
    // placeholder numbered 1, written ":1", "?1", "@1" or "$1", else to the first "?").
    // Every row is appended to Rows when given. Raises EDatabaseError.
    void Run(const QString& SQL, const QVariantList& Params, QList<INamedValuesPtr>* Rows);
    // Runs one statement as Run does and hands each row to OnRow as it comes, without
    // keeping it: for long lists read straight into their own records. Raises
    // EDatabaseError.
    void ForEachRow(const QString& SQL, const QVariantList& Params,
                    const std::function<void(sqlite3_stmt*)>& OnRow);
    int64_t LastInsertId() const;
    sqlite3* Handle() const { return FDb.get(); }

private:
    [[noreturn]] void Fail(int rc) const;
    TSqliteStatement Prepare(const QString& SQL, const QVariantList& Params);
    void Bind(sqlite3_stmt* Statement, const QVariantList& Params) const;

    TSqliteHandle FDb;
    QString FPath;
};

// The user's text for a failure with SQLite's result code Code on the database file Path;
// LibraryText is SQLite's own text, kept at the end in parentheses.
QString DatabaseErrorText(const QString& Path, int Code, const QString& LibraryText);

// Creates the four tables that are missing (EMAIL_ACCOUNT, PROFILE, TICKET, SETTINGS) and,
// with a new SETTINGS, its "revision" row "1", all in one write transaction, so that two
// clients opening one new file do not race. Nothing is written when all four exist.
void EnsureSchema(TSqliteConnection& Connection);

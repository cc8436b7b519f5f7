#include "client/services/DatabaseProbe.h"

#include "client/services/Interfaces.h"

#include <QFileInfo>

#include <memory>
#include <sqlite3.h>

namespace {

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

[[noreturn]] void Fail(sqlite3* db) {
    throw EClientError(QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
}

bool HasTable(sqlite3* db, const char* table) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "select count(*) from sqlite_master where type = 'table' and name = ?",
                           -1, &raw, nullptr) != SQLITE_OK) {
        Fail(db);
    }
    Statement stmt(raw, &sqlite3_finalize);
    sqlite3_bind_text(raw, 1, table, -1, SQLITE_STATIC);
    if (sqlite3_step(raw) != SQLITE_ROW) {
        Fail(db);
    }
    return sqlite3_column_int(raw, 0) > 0;
}

int CountRows(sqlite3* db, const char* table) {
    if (!HasTable(db, table)) {
        return 0;
    }
    // The table name is one of two fixed names, never input.
    const std::string sql = std::string("select COUNT(ID) as COUNT from ") + table;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        Fail(db);
    }
    Statement stmt(raw, &sqlite3_finalize);
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
        return sqlite3_column_int(raw, 0);
    }
    if (rc == SQLITE_DONE) {
        return 0;
    }
    Fail(db);
}

} // namespace

TDatabaseCounts ProbeDatabase(const QString& Path) {
    if (!QFileInfo::exists(Path)) {
        return {};
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(Path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Connection db(raw, &sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        Fail(raw);
    }
    sqlite3_busy_timeout(raw, 5000);
    TDatabaseCounts counts;
    counts.Profiles = CountRows(raw, "PROFILE");
    counts.Tickets = CountRows(raw, "TICKET");
    return counts;
}

// The SQLite connection used by the query layer: opening with the busy time-out, binding by
// position, reading rows by the columns' declared types, and the client's schema.
#include "client/services/data/SqliteConnection.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/NamedValues.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How a column's values are read, chosen by its declared type.
enum class TColumnKind { Integer, Double, Blob, Text, ByStorage };

// Maps a declared type to the way its values are read. An expression such as count(*) has no
// declared type, so the choice is put off until Run sees the first row.
TColumnKind KindOfDeclared(const char* declared) {
    if (declared == nullptr) {
        return TColumnKind::ByStorage;
    }
    // "INTEGER" gives Integer, while "integer" or "VARCHAR(20)" falls through to Text.
    const QByteArray type(declared); // compared exactly as written in the schema
    if (type == "INTEGER" || type == "BOOLEAN") {
        return TColumnKind::Integer;
    }
    if (type == "NUMERIC" || type == "FLOAT" || type == "DOUBLE" || type == "REAL") {
        return TColumnKind::Double;
    }
    if (type == "BLOB") {
        return TColumnKind::Blob;
    }
    return TColumnKind::Text;
}

// Settles a column without a declared type from an actual value. NULL falls under default with
// text, so a sum over no rows, which is NULL, is read as empty text.
TColumnKind KindOfStorage(int storage) {
    switch (storage) {
    case SQLITE_INTEGER:
        return TColumnKind::Integer;
    case SQLITE_FLOAT:
        return TColumnKind::Double;
    case SQLITE_BLOB:
        return TColumnKind::Blob;
    default:
        return TColumnKind::Text;
    }
}

// NULL turns into 0, 0.0 or a text without characters, depending on the kind. Callers therefore
// cannot tell NULL from a stored zero or empty text.
QVariant ReadColumn(sqlite3_stmt* statement, int column, TColumnKind kind) {
    // Asked before any value is fetched, because fetching may convert the value and the storage
    // type is then no longer defined.
    const bool null = sqlite3_column_type(statement, column) == SQLITE_NULL;
    switch (kind) {
    case TColumnKind::Integer:
        return QVariant(qlonglong(null ? 0 : sqlite3_column_int64(statement, column)));
    case TColumnKind::Double:
        return QVariant(null ? 0.0 : sqlite3_column_double(statement, column));
    case TColumnKind::Blob: {
        const void* data = sqlite3_column_blob(statement, column);
        // The size is taken after the data call, so it belongs to the form just fetched. A blob of
        // length zero gives a null pointer, hence the size 0 below.
        const int size = sqlite3_column_bytes(statement, column);
        // One character per stored byte, so the bytes come back with toLatin1().
        return QVariant(QString::fromLatin1(static_cast<const char*>(data), data ? size : 0));
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        // Passing the size keeps text that contains a zero character whole.
        return QVariant(text ? QString::fromUtf8(text, size) : QString(QLatin1String("")));
    }
    }
}

// Checks what follows the first statement. For "select 1; " the tail is one space and passes; for
// "select 1; select 2" it begins another statement and fails. A trailing comment fails as well.
bool OnlyBlanks(const char* tail) {
    for (; tail != nullptr && *tail != '\0'; ++tail) {
        if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
            return false;
        }
    }
    return true;
}

// The tables in the order they are checked and created. IF NOT EXISTS keeps a table that
// another client made between our check and our transaction.
struct TTableDefinition {
    // Also compared in EnsureSchema to recognise SETTINGS, so it must agree with the table named
    // in create.
    const char* name;
    const char* create;
};
// The column types here also steer reading: KindOfDeclared compares them by exact spelling.
// RECEIVED is read as a double because it says FLOAT; a type spelled in lower case would be read
// as text.
const TTableDefinition kTables[] = {
    {"EMAIL_ACCOUNT",
     "CREATE TABLE IF NOT EXISTS EMAIL_ACCOUNT ( [ID] INTEGER PRIMARY KEY NOT NULL,"
     "USER_EMAIL     TEXT, POP_HOST       TEXT, POP_PORT       TEXT, POP_SECURE     INTEGER, "
     "POP_USER       TEXT, POP_PASSWORD   TEXT, SMTP_HOST      TEXT, SMTP_PORT      TEXT, "
     "SMTP_SECURE    INTEGER, SMTP_USER      TEXT, SMTP_PASSWORD  TEXT);"},
    {"PROFILE",
     "CREATE TABLE IF NOT EXISTS PROFILE ( ID INTEGER PRIMARY KEY NOT NULL, "
     "NAME              TEXT, CODE              TEXT, SIGN_TYPE         INTEGER, "
     "SIGN_AFTER_ACTION INTEGER, SIGN_SEPARATE     INTEGER, CATALOG_OUT_NORVA   TEXT, "
     "CATALOG_OUT_TAVIR   TEXT, CATALOG_OUT_DKS   TEXT, DEFAULT_ACCOUNT   INTEGER);"},
    {"TICKET",
     "CREATE TABLE IF NOT EXISTS TICKET ( ID  INTEGER PRIMARY KEY NOT NULL, "
     "ID_PROFILE    INTEGER, FILE_NAME     TEXT, CONTENT       TEXT, RECEIVED      FLOAT, "
     "AGENCY        INTEGER);"},
    {"SETTINGS", "CREATE TABLE IF NOT EXISTS SETTINGS ( PARAM    TEXT, VALUE  TEXT );"},
};

// Both names are lowered because SQLite treats table names without regard to case, so a table made
// as "Profile" counts as present.
bool TableExists(TSqliteConnection& connection, const char* name) {
    QList<INamedValuesPtr> rows;
    connection.Run(QStringLiteral("select 1 from sqlite_master where type='table' and "
                                  "lower(name)=lower(?1)"),
                   {QString::fromLatin1(name)}, &rows);
    return !rows.isEmpty();
}

// Only reads, so the usual case of a complete database needs no write lock.
bool AllTablesExist(TSqliteConnection& connection) {
    for (const auto& table : kTables) {
        if (!TableExists(connection, table.name)) {
            return false;
        }
    }
    return true;
}

// A new database in the program's own data folder is the user's alone (0600; SQLite gives
// its journal the same rights). It is made empty here, which SQLite takes for a new
// database; a file that already exists is left as it is. A database elsewhere is one the
// user chose, perhaps to share it, and SQLite makes it with the rights of that place.
void CreatePrivateWhenOwn(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // Not following links matters: a symbolic link counts as existing, even one whose target is
    // gone, and is left alone. A failure other than ENOENT, such as a denied folder, also ends
    // here, and opening the database then meets it. errno is read only when lstat has failed,
    // before another call can change it.
    if (::lstat(native.constData(), &st) == 0 || errno != ENOENT || !InDataDir(path)) {
        return;
    }
    // O_EXCL makes the creation fail if another process made the file since the check, so its file
    // is neither emptied nor altered. Giving the mode at creation leaves no moment with wider
    // rights.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    // A failure is not reported here; the constructor goes on to open the same path through
    // SQLite, which raises its own error if it cannot.
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

QString DatabaseErrorText(const QString& Path, int Code, const QString& LibraryText) {
    QString text;
    // An extended result code carries the primary code in its low byte: SQLITE_IOERR_READ is 266,
    // and 266 & 0xFF is 10, SQLITE_IOERR. Masking lets one case serve all its variants.
    switch (Code & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        text = QStringLiteral("Файл %1 не є базою даних програми або пошкоджений. Виберіть іншу "
                              "базу даних (меню \"Робота з даними\", пункт \"База даних\") або "
                              "відновіть дані з резервної копії.");
        break;
    case SQLITE_CANTOPEN:
        text = QStringLiteral("Не вдалося відкрити файл бази даних %1. Перевірте, що його тека "
                              "існує і ви маєте право записувати до неї, або виберіть іншу базу "
                              "даних (меню \"Робота з даними\", пункт \"База даних\").");
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        text = QStringLiteral("Немає права записувати до бази даних %1. Перевірте права доступу "
                              "до файлу і його теки.");
        break;
    case SQLITE_FULL:
        text = QStringLiteral("Недостатньо місця на диску для бази даних %1. Звільніть місце і "
                              "повторіть дію.");
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = QStringLiteral("База даних %1 зайнята іншою програмою. Повторіть дію пізніше.");
        break;
    case SQLITE_IOERR:
        text = QStringLiteral("Помилка читання або запису файлу бази даних %1. Перевірте диск "
                              "або мережеве з'єднання з ним.");
        break;
    // Also reached by the SQLITE_MISUSE that Prepare raises for text that is not exactly one
    // statement.
    default:
        text = QStringLiteral("Помилка бази даних %1.");
        break;
    }
    // The path and the library text are filled in separately, so a "%1" within the path is not
    // replaced by the library text.
    return text.arg(Path) + QStringLiteral(" (%1)").arg(LibraryText);
}

TSqliteConnection::TSqliteConnection(const QString& Path, bool ReadOnly) : FPath(Path) {
    // Has to precede the open, since SQLite would otherwise create the missing file with its
    // default rights.
    if (!ReadOnly) {
        CreatePrivateWhenOwn(Path);
    }
    sqlite3* db = nullptr;
    // Without the create flag, a read-only open of a missing path fails instead of leaving a new
    // file behind.
    const int flags = ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(Path.toUtf8().constData(), &db, flags, nullptr);
    FDb.reset(db); // closed on every path, also when the open failed
    if (rc != SQLITE_OK) {
        // FDb is already a complete member, so the handle is closed although the constructor
        // throws.
        Fail(rc);
    }
    // Turns extended codes off, so later failures carry primary codes that compare directly with
    // constants such as SQLITE_BUSY.
    sqlite3_extended_result_codes(db, 0);
    // The time-out belongs to the connection, so it is set on each new one before its first
    // statement.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

// sqlite3_errmsg describes the latest call on the connection, so this must follow the failing call
// directly. The rc text serves when SQLite gave no handle at all.
void TSqliteConnection::Fail(int rc) const {
    const char* text = FDb ? sqlite3_errmsg(FDb.get()) : sqlite3_errstr(rc);
    throw EDatabaseError(DatabaseErrorText(FPath, rc, QString::fromUtf8(text)), rc);
}

// Looks placeholders up by their number, not by their place in the text. In "a=:2 and b=:1" SQLite
// gives :2 the index 1, yet the first value still reaches :1. A placeholder that gets no value
// stays NULL.
void TSqliteConnection::Bind(sqlite3_stmt* Statement, const QVariantList& Params) const {
    for (qsizetype i = 0; i < Params.size(); ++i) {
        const QByteArray number = QByteArray::number(i + 1);
        int index = 0;
        for (const char* prefix : {":", "?", "@", "$"}) {
            index = sqlite3_bind_parameter_index(Statement, (prefix + number).constData());
            if (index > 0) {
                break;
            }
        }
        // No placeholder bears this number, so the position is used. If there are fewer
        // placeholders than values, SQLite rejects the index and Fail raises the error.
        if (index == 0) {
            index = int(i + 1); // a plain "?"
        }
        const QVariant& value = Params[i];
        int rc = SQLITE_OK;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(Statement, index);
            break;
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(Statement, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(Statement, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(Statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once; bytes is gone before the
            // statement is stepped.
            rc = sqlite3_bind_blob64(Statement, index, bytes.constData(),
                                     sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // A null QString is left to the text path, so it is stored as empty text and not as
            // NULL.
            if (value.isNull() && value.typeId() != QMetaType::QString) {
                rc = sqlite3_bind_null(Statement, index);
                break;
            }
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(Statement, index, text.constData(),
                                     sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
    }
}

// Returns a statement that is bound and ready to step, and that finalizes itself when its owner
// goes.
TSqliteStatement TSqliteConnection::Prepare(const QString& SQL, const QVariantList& Params) {
    const QByteArray text = SQL.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(FDb.get(), text.constData(), int(text.size()) + 1, &raw, &tail);
    // Takes ownership before the checks, so each throw below still finalizes the statement.
    TSqliteStatement statement(raw);
    if (rc != SQLITE_OK) {
        Fail(rc);
    }
    // SQL that is empty or holds only a comment prepares without error but gives no statement.
    // tail points into text, which must therefore live until this check is done.
    if (!statement || !OnlyBlanks(tail)) {
        // Nothing to run, or more than one statement: the rest would be dropped silently.
        throw EDatabaseError(
            DatabaseErrorText(FPath, SQLITE_MISUSE, QStringLiteral("one SQL statement expected")),
            SQLITE_MISUSE);
    }
    Bind(statement.get(), Params);
    return statement;
}

// The statement belongs to this method, so OnRow must copy what it needs: text and blob pointers
// end with the next step. OnRow reads raw columns, without the kinds that Run applies. An
// exception from it ends the loop and still finalizes the statement.
void TSqliteConnection::ForEachRow(const QString& SQL, const QVariantList& Params,
                                   const std::function<void(sqlite3_stmt*)>& OnRow) {
    TSqliteStatement statement = Prepare(SQL, Params);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        OnRow(statement.get());
    }
    // The loop ends on success and on failure alike, so the code must be checked; rows handed out
    // before a failure are not taken back.
    if (rc != SQLITE_DONE) {
        Fail(rc);
    }
}

// Fixes the name and kind of each column once, then steps to the end. Writing statements take the
// same path: they have no columns and finish on the first step.
void TSqliteConnection::Run(const QString& SQL, const QVariantList& Params,
                            QList<INamedValuesPtr>* Rows) {
    TSqliteStatement statement = Prepare(SQL, Params);
    const int columns = sqlite3_column_count(statement.get());
    QList<QString> names;
    QList<TColumnKind> kinds;
    for (int c = 0; c < columns; ++c) {
        names.append(LowerAsciiName(QString::fromUtf8(sqlite3_column_name(statement.get(), c))));
        kinds.append(KindOfDeclared(sqlite3_column_decltype(statement.get(), c)));
    }
    bool first = true;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        // Columns without a declared type take their kind from the first row and keep it. If that
        // row holds 3 and a later one 2.5, the later value is read as the integer 2.
        if (first) {
            for (int c = 0; c < columns; ++c) {
                if (kinds[c] == TColumnKind::ByStorage) {
                    kinds[c] = KindOfStorage(sqlite3_column_type(statement.get(), c));
                }
            }
            first = false;
        }
        // Rows nobody wants are still stepped over, so the statement runs to its end and a late
        // error is noticed.
        if (Rows == nullptr) {
            continue;
        }
        // A new object for each row, because Rows keeps a shared pointer to it.
        auto row = std::make_shared<TNamedValues>();
        for (int c = 0; c < columns; ++c) {
            row->SetValue(names[c], ReadColumn(statement.get(), c, kinds[c]));
        }
        Rows->append(row);
    }
    // Rows appended before a failure remain in the caller's list.
    if (rc != SQLITE_DONE) {
        Fail(rc);
    }
}

// Counts only inserts made on this connection and is 0 when there were none.
int64_t TSqliteConnection::LastInsertId() const {
    return sqlite3_last_insert_rowid(FDb.get());
}

// Looks first without a lock, and only when a table is missing takes the write lock and looks
// again. It must not be called inside an open transaction, as it may begin its own.
void EnsureSchema(TSqliteConnection& Connection) {
    if (AllTablesExist(Connection)) {
        return;
    }
    // IMMEDIATE takes the write lock at once (waiting up to the busy time-out), so the
    // check below and the creation see one state of the file.
    Connection.Run(QStringLiteral("BEGIN IMMEDIATE"), {}, nullptr);
    try {
        for (const auto& table : kTables) {
            // Checked again under the lock because another client may have made the table
            // meanwhile. IF NOT EXISTS alone would pass silently, and the insert below would then
            // add a second "revision" row.
            if (TableExists(Connection, table.name)) {
                continue;
            }
            Connection.Run(QString::fromLatin1(table.create), {}, nullptr);
            if (qstrcmp(table.name, "SETTINGS") == 0) {
                Connection.Run(QStringLiteral("INSERT INTO SETTINGS(PARAM, VALUE) "
                                              "VALUES('revision', '1');"),
                               {}, nullptr);
            }
        }
        // Stands inside the try, so a commit that fails is rolled back as well.
        Connection.Run(QStringLiteral("COMMIT"), {}, nullptr);
    } catch (...) {
        // Called directly and not through Run, which would throw on failure and replace the error
        // being passed on.
        sqlite3_exec(Connection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

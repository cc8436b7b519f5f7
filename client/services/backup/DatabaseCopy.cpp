#include "client/services/backup/DatabaseCopy.h"

#include "client/services/backup/ReplacingFile.h"
#include "client/services/data/SqliteConnection.h"

#include "platform/DataProtection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct TBackupFinish {
    void operator()(sqlite3_backup* Backup) const { sqlite3_backup_finish(Backup); }
};
using TBackupHandle = std::unique_ptr<sqlite3_backup, TBackupFinish>;

// Copies every page of From's main database into To's in one step, so the copy is taken
// under one read transaction of From and written in one write transaction of To. A lock
// held by another connection is waited for, up to the busy time-out.
void CopyPages(TSqliteConnection& From, TSqliteConnection& To) {
    TBackupHandle backup(sqlite3_backup_init(To.Handle(), "main", From.Handle(), "main"));
    if (!backup) {
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(To.Handle())),
                             sqlite3_errcode(To.Handle()));
    }
    const QDeadlineTimer deadline(kBusyTimeoutMs);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_backup_step(backup.get(), -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (deadline.hasExpired()) {
            break;
        }
        sqlite3_sleep(20);
    }
    // Finishing reports the step's own error; a failed step has rolled its writes back.
    sqlite3_backup* raw = backup.release();
    const int finish = sqlite3_backup_finish(raw);
    if (rc != SQLITE_DONE) {
        throw EDatabaseError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    }
    if (finish != SQLITE_OK) {
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(To.Handle())), finish);
    }
}

bool HasSqliteHeader(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16);
}

QString Value(const INamedValuesPtr& row, const char* column) {
    return row->GetValue(QLatin1String(column)).toString();
}

bool HasTable(TSqliteConnection& db, const char* name) {
    QList<INamedValuesPtr> rows;
    db.Run(QStringLiteral("select 1 from sqlite_master where type='table' and lower(name)=lower(?1)"),
           {QString::fromLatin1(name)}, &rows);
    return !rows.isEmpty();
}

bool OpensHere(const QString& stored) {
    const std::string text = stored.toStdString();
    return !platform::looksProtectedText(text) || !platform::unprotectTextForUser(text).empty();
}

} // namespace

void SnapshotDatabase(const QString& Source, const QString& Target) {
    try {
        if (!QFileInfo(Source).isFile()) {
            throw EClientError(QStringLiteral("файл не знайдено"));
        }
        // Read-write (the file exists), so a journal left by a crashed writer is rolled
        // back before the pages are read; nothing is written.
        TSqliteConnection from(Source, /*ReadOnly=*/false);
        TSqliteConnection to(Target, /*ReadOnly=*/false);
        CopyPages(from, to);
    } catch (const EClientError& e) {
        throw EClientError(
            QStringLiteral("Не вдалося зробити копію бази даних %1: %2").arg(Source, e.message()));
    }
}

TCheckedDatabase CheckArchivedDatabase(const QString& Path) {
    const QString damaged =
        QStringLiteral("Файл бази даних в архіві пошкоджений або не є базою даних програми: %1");
    if (!HasSqliteHeader(Path)) {
        throw EClientError(damaged.arg(QStringLiteral("це не файл SQLite")));
    }
    TCheckedDatabase checked;
    try {
        TSqliteConnection db(Path, /*ReadOnly=*/true);
        QList<INamedValuesPtr> rows;
        db.Run(QStringLiteral("PRAGMA integrity_check"), {}, &rows);
        const QString verdict =
            rows.isEmpty() ? QString() : Value(rows.first(), "integrity_check");
        if (verdict != QLatin1String("ok")) {
            throw EClientError(verdict.isEmpty() ? QStringLiteral("перевірка цілісності не вдалася")
                                                 : verdict);
        }
        rows.clear();
        if (HasTable(db, "PROFILE")) {
            db.Run(QStringLiteral("select CATALOG_OUT_NORVA, CATALOG_OUT_TAVIR, CATALOG_OUT_DKS "
                                  "from PROFILE"),
                   {}, &rows);
        }
        for (const INamedValuesPtr& row : rows) {
            for (const char* column :
                 {"catalog_out_norva", "catalog_out_tavir", "catalog_out_dks"}) {
                if (!Value(row, column).isEmpty()) {
                    checked.Catalogs << Value(row, column);
                }
            }
        }
        rows.clear();
        if (HasTable(db, "EMAIL_ACCOUNT")) {
            db.Run(QStringLiteral("select POP_PASSWORD, SMTP_PASSWORD from EMAIL_ACCOUNT"), {},
                   &rows);
        }
        for (const INamedValuesPtr& row : rows) {
            if (!OpensHere(Value(row, "pop_password")) || !OpensHere(Value(row, "smtp_password"))) {
                ++checked.UnreadablePasswords;
            }
        }
    } catch (const EClientError& e) {
        throw EClientError(damaged.arg(e.message()));
    }
    return checked;
}

void ReplaceDatabase(const QString& Source, const QString& Target) {
    if (QFileInfo(Target).size() > 0 && !HasSqliteHeader(Target)) {
        // No database is left to lock or to write page by page (a damaged file): the sound
        // copy takes its place whole.
        TReplacingFile out(Target);
        QFile from(Source);
        if (!from.open(QIODevice::ReadOnly) || out.File().write(from.readAll()) != from.size()) {
            throw EClientError(QStringLiteral("Не вдалося замінити базу даних %1").arg(Target));
        }
        out.Commit();
        return;
    }
    try {
        TSqliteConnection from(Source, /*ReadOnly=*/true);
        QDir().mkpath(QFileInfo(Target).absolutePath());
        TSqliteConnection to(Target, /*ReadOnly=*/false);
        CopyPages(from, to);
    } catch (const EClientError& e) {
        throw EClientError(
            QStringLiteral("Не вдалося замінити базу даних %1: %2").arg(Target, e.message()));
    }
}

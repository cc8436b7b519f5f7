// The data revision check. The upgrade re-reads the stored revision inside its write
// transaction, so two clients upgrading one shared database at once do it once, and a
// newer client's upgrade in between is never undone.
#include "client/services/data/DataRevision.h"

#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/data/Query.h"

#include <QCoreApplication>

namespace {

const QString kRevision = QStringLiteral("revision");

int RevisionOf(IQuery& query) {
    IQueryResultsPtr row =
        query.Select(QStringLiteral("select VALUE from SETTINGS where PARAM=:1"), {kRevision});
    if (!row) {
        return -1;
    }
    bool ok = false;
    const int revision = row->GetValue(QStringLiteral("VALUE")).toString().trimmed().toInt(&ok);
    return ok ? revision : -1;
}

void WriteRevision(IQuery& query, int revision) {
    query.Exec(QStringLiteral("update SETTINGS set VALUE=:1 where PARAM=:2"),
               {QString::number(revision), kRevision});
}

void ProcessMessages() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

const char* kNewerDatabase = "Базу даних було створено в новішій версії програми.";

} // namespace

int GetDatabaseRevision() {
    return RevisionOf(*CreateQuery());
}

void SetDatabaseRevision(int Revision) {
    WriteRevision(*CreateQuery(), Revision);
}

void CheckDataIntegrity() {
    bool ok = false;
    int program = GetConfiguration()->GetParam(QStringLiteral("software_revision"), QString())
                      .trimmed()
                      .toInt(&ok);
    if (!ok) {
        program = -1;
    }
    if (program < 1) {
        throw EClientError(QStringLiteral("Не вдалося отримати ревізію програми."));
    }
    const int database = GetDatabaseRevision();
    if (database < 1) {
        throw EClientError(QStringLiteral("Не вдалося отримати ревізію бази даних."));
    }
    WriteLog(QStringLiteral("ревізія бази даних: %1, ревізія програми: %2").arg(database).arg(program),
             QStringLiteral("data_verify"));
    if (database == program) {
        return;
    }
    if (database > program) {
        throw EClientError(QString::fromUtf8(kNewerDatabase));
    }
    ProcessMessages();
    RunInTransaction([&](IQuery& query) {
        const int current = RevisionOf(query);
        if (current > program) {
            throw EClientError(QString::fromUtf8(kNewerDatabase));
        }
        if (current < program) {
            // Later revisions add their changes to the tables here, in order, before the
            // revision is raised; up to this one the data needs none.
            WriteRevision(query, program);
        }
    });
    ProcessMessages();
}

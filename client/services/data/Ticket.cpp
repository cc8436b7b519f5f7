// Loading and storing receipts.
#include "client/services/data/Ticket.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/SqliteConnection.h"

namespace {

QString ColumnText(sqlite3_stmt* Statement, int Column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Statement, Column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(Statement, Column)) : QString(QLatin1String(""));
}

} // namespace

void ClearTicket(TTicket& Ticket) {
    Ticket.Id = 0;
    Ticket.ProfileId = 0;
    Ticket.Agency = daUnknown;
    Ticket.Received = 0;
}

bool LoadTickets(int32_t ProfileId, TTickets& Tickets) {
    IQueryResultsPtr rows = CreateQuery()->Select(
        QStringLiteral("select * from TICKET where ID_PROFILE=:1"), {ProfileId});
    if (!rows) {
        return false;
    }
    for (; !rows->Eof(); rows->Next()) {
        TTicket t;
        t.Id = rows->GetValue(QStringLiteral("ID")).toInt();
        t.ProfileId = rows->GetValue(QStringLiteral("ID_PROFILE")).toInt();
        t.FileName = rows->GetValue(QStringLiteral("FILE_NAME")).toString();
        t.Agency = TDocumentAgency(rows->GetValue(QStringLiteral("AGENCY")).toInt());
        t.Received = rows->GetValue(QStringLiteral("RECEIVED")).toDouble();
        t.Data = rows->GetValue(QStringLiteral("CONTENT")).toString();
        Tickets.append(t);
    }
    return true;
}

QHash<QString, QStringList> StoredTicketTexts(int32_t ProfileId, const QSet<QString>& FileNames) {
    QHash<QString, QStringList> texts;
    if (FileNames.isEmpty()) {
        return texts;
    }
    TSqliteConnection connection(DatabasePath(), false);
    EnsureSchema(connection);
    connection.ForEachRow(QStringLiteral("select FILE_NAME, CONTENT from TICKET where ID_PROFILE=:1"), {ProfileId},
                          [&](sqlite3_stmt* Row) {
                              const QString name = ColumnText(Row, 0);
                              if (FileNames.contains(name)) {
                                  texts[name] << ColumnText(Row, 1);
                              }
                          });
    return texts;
}

bool SaveTicket(TTicket& Ticket) {
    if (Ticket.ProfileId == 0) {
        throw EClientError(QStringLiteral("Профіль не знайдено."));
    }
    IQueryResultsPtr inserted = CreateQuery()->Insert(
        QStringLiteral("insert into TICKET(ID_PROFILE, FILE_NAME, CONTENT, RECEIVED, AGENCY) "
                       "values (:1, :2, :3, :4, :5)"),
        {Ticket.ProfileId, Ticket.FileName, Ticket.Data, double(Ticket.Received),
         int(Ticket.Agency)});
    if (!inserted) {
        return false;
    }
    Ticket.Id = inserted->GetValue(QStringLiteral("ID")).toInt();
    return true;
}

bool DeleteTicket(int32_t Id) {
    CreateQuery()->Exec(QStringLiteral("delete from TICKET where id=:1"), {Id});
    return true;
}

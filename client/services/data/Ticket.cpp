// Loading and storing receipts.
#include "client/services/data/Ticket.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Query.h"
#include "client/services/data/SqliteConnection.h"

namespace {

// Reads, inserts and deletes receipts in the TICKET table by two routes. Whole receipts go through
// CreateQuery, whose result is checked for null and whose columns TicketOfRow finds by name. The
// list and the stored texts open a connection of their own, run EnsureSchema before the select and
// take columns by position from the raw row, text through ColumnText.
QString ColumnText(sqlite3_stmt* Statement, int Column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Statement, Column));
    // The byte count is asked for after the text, so it measures the UTF-8 form just fetched. A
    // NULL column gives a null pointer and takes the other branch.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(Statement, Column)) : QString(QLatin1String(""));
}

TTicket TicketOfRow(const IQueryResultsPtr& Rows) {
    TTicket t;
    t.Id = Rows->GetValue(QStringLiteral("ID")).toInt();
    t.ProfileId = Rows->GetValue(QStringLiteral("ID_PROFILE")).toInt();
    t.FileName = Rows->GetValue(QStringLiteral("FILE_NAME")).toString();
    // SaveTicket stores the enum's number, so renumbering TDocumentAgency would change what
    // existing rows mean.
    t.Agency = TDocumentAgency(Rows->GetValue(QStringLiteral("AGENCY")).toInt());
    t.Received = Rows->GetValue(QStringLiteral("RECEIVED")).toDouble();
    t.Data = Rows->GetValue(QStringLiteral("CONTENT")).toString();
    return t;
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
    // The result already stands on its first row, so each row is read before Next moves on.
    for (; !rows->Eof(); rows->Next()) {
        Tickets.append(TicketOfRow(rows));
    }
    return true;
}

bool LoadTicketList(int32_t ProfileId, TTickets& Tickets) {
    TSqliteConnection connection(DatabasePath(), false);
    EnsureSchema(connection);
    const qsizetype before = Tickets.size();
    connection.ForEachRow(
        QStringLiteral("select ID, ID_PROFILE, FILE_NAME, AGENCY, RECEIVED from TICKET where ID_PROFILE=:1"),
        {ProfileId}, [&Tickets](sqlite3_stmt* Row) {
            TTicket t;
            // Indexes 0 to 4 follow the column order of the select above; change both together.
            t.Id = int32_t(sqlite3_column_int64(Row, 0));
            t.ProfileId = int32_t(sqlite3_column_int64(Row, 1));
            t.FileName = ColumnText(Row, 2);
            t.Agency = TDocumentAgency(sqlite3_column_int64(Row, 3));
            t.Received = sqlite3_column_double(Row, 4);
            Tickets.append(std::move(t));
        });
    // Tickets may arrive filled, so growth is what counts: 3 before and 5 after gives true, 3 and
    // 3 false.
    return Tickets.size() > before;
}

bool LoadTicket(int32_t Id, TTicket& Ticket) {
    IQueryResultsPtr rows = CreateQuery()->Select(QStringLiteral("select * from TICKET where ID=:1"), {Id});
    if (!rows) {
        return false;
    }
    Ticket = TicketOfRow(rows);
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
                                  // The first match creates the name's list and later ones extend
                                  // it; a name without a stored receipt gets no key.
                                  texts[name] << ColumnText(Row, 1);
                              }
                          });
    return texts;
}

bool SaveTicket(TTicket& Ticket) {
    // 0 is the unset ProfileId, as in a new or cleared ticket; it is refused before anything is
    // inserted.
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
    // Reached only after a successful insert, so on false the ticket keeps its earlier Id.
    Ticket.Id = inserted->GetValue(QStringLiteral("ID")).toInt();
    return true;
}

bool DeleteTicket(int32_t Id) {
    CreateQuery()->Exec(QStringLiteral("delete from TICKET where id=:1"), {Id});
    return true;
}

void DeleteTickets(const QList<int32_t>& Ids) {
    if (Ids.isEmpty()) {
        return;
    }
    // The deletes must use the Query passed in, which belongs to the transaction.
    RunInTransaction([&Ids](IQuery& Query) {
        for (const int32_t id : Ids) {
            Query.Exec(QStringLiteral("delete from TICKET where id=:1"), {id});
        }
    });
}

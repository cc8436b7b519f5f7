// Receipts: received and opened receipt letters' files, stored in TICKET.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

struct TTicket {
    int32_t Id = 0;
    int32_t ProfileId = 0;
    QString FileName;
    TDocumentAgency Agency = daUnknown;
    TDateTime Received = 0;
    QString Data;
};
using TTickets = QList<TTicket>;

// Id and ProfileId 0, Agency daUnknown, Received 0; the texts are left as they are.
void ClearTicket(TTicket& Ticket);
// Appends the profile's receipts to Tickets (not emptied first); true when there was one.
bool LoadTickets(int32_t ProfileId, TTickets& Tickets);
// As LoadTickets, for a list: every field but the text (Data stays empty), read row by row,
// so that a long list costs what it shows and not the receipts' texts.
bool LoadTicketList(int32_t ProfileId, TTickets& Tickets);
// Reads the receipt with this id whole; false (Ticket unchanged) when there is none.
bool LoadTicket(int32_t Id, TTicket& Ticket);
// The texts of the profile's stored receipts of these file names, by file name: what was
// saved before, so that the same receipt (name and text) is not recorded twice. One pass
// over the table, reading only the texts of those names.
QHash<QString, QStringList> StoredTicketTexts(int32_t ProfileId, const QSet<QString>& FileNames);
// Stores a new receipt; Ticket.Id becomes its id. Raises "Профіль не знайдено." without a
// profile.
bool SaveTicket(TTicket& Ticket);
bool DeleteTicket(int32_t Id);
// Deletes the receipts of these ids in one transaction: all of them or, on an error, none.
void DeleteTickets(const QList<int32_t>& Ids);

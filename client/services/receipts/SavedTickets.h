// The saved receipts of a profile (table TICKET) as the saved-receipts page lists them: the
// period filter kept in the settings, the rows with their type and date texts, the sort
// orders of the columns, and deleting. The page only shows what this gives it.
//
// The present moment comes from a clock the caller may pin (the period filter depends on
// it). Dates sort as dates, never as their texts (a month name sorts nowhere useful).
#pragma once

#include "client/services/data/Ticket.h"

#include <QList>
#include <QString>

#include <functional>

enum TFilterPeriod : uint8_t { fpAll = 0, fpToday = 1, fpLastWeek = 2, fpLastMonth = 3 };

// The present moment as a TDateTime (local time).
using TClock = std::function<TDateTime()>;
TDateTime SystemClock();

// One row of the list: the receipt at Index of the loaded receipts. The date column's text
// is made when the row is shown (DateText).
struct TSavedTicketRow {
    int Index = 0;
    int32_t Id = 0;
    QString Caption; // the file name without its extension
    QString Type;    // "Звіт доставлено", "Квитанція №1", "Квитанція №2" or "-"
    TDateTime Received = 0;
};

class TSavedTickets {
public:
    explicit TSavedTickets(TClock Clock = SystemClock);

    // Reads the period setting and the profile's receipts.
    void SetProfileId(int32_t Value);
    int32_t ProfileId() const { return FProfileId; }
    // Reads the profile's receipts again: what the list shows, without their texts.
    void Load();
    const TTickets& Tickets() const { return FTickets; }
    // The receipt at Index of the loaded ones read whole (with its text) for the viewer;
    // false when it is no longer stored.
    bool ReadTicket(int Index, TTicket& Ticket) const;

    TFilterPeriod Period() const { return FPeriod; }
    // Keeps the period and writes it to the settings ("tickets_filter_period").
    void SetPeriod(TFilterPeriod Value);

    // The receipts of the period, in the order they were loaded.
    QList<TSavedTicketRow> Rows() const;
    bool InPeriod(TDateTime Received) const;
    // The same against the whole days of the present moment, taken once for a whole list.
    bool InPeriod(TDateTime Received, int64_t Today) const;

    // Deletes the receipts of these ids in one transaction, then reads the list again.
    void Delete(const QList<int32_t>& Ids);

    // Sort state: column + 1, negative for descending order. A click on a column turns
    // its ascending order into descending, anything else into that column ascending.
    static int NextSortState(int State, int Column);
    // Sorts by the state's column; state 0 sorts by date, the newest first (the order the
    // list opens with).
    static void SortRows(QList<TSavedTicketRow>& Rows, int State);

    static QString TypeText(const QString& FileName);
    static QString DateText(TDateTime Received);
    static QString PeriodText(TFilterPeriod Period);
    static QString CountText(int Count);
    // The overlay's text while deleting: only a long list shows one.
    static QString BusyText(int RowCount);
    static QString DeleteQuestion(int Count);

private:
    TClock FClock;
    int32_t FProfileId = 0;
    TFilterPeriod FPeriod = fpAll;
    TTickets FTickets;
};

// The whole days of a TDateTime (days since 30 December 1899), cut towards zero.
int64_t WholeDays(TDateTime Value);

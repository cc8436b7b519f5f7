// The saved receipts of a profile as the saved-receipts page lists them (SavedTickets.h).
#include "client/services/receipts/SavedTickets.h"

#include "client/services/core/Factories.h"
#include "client/services/core/UserLocale.h"
#include "client/services/core/Utils.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <cmath>

namespace {

// Keeps one profile's receipts in memory and turns them into filtered, sortable rows with ready
// texts. SetProfileId has to come first: it takes the saved period and loads the list that Rows
// and ReadTicket work on. Rows applies the period against the clock, and SortRows then orders the
// returned rows, so the loaded list keeps its own order. A row points back by its Index into the
// loaded list, so rows taken before a Load or Delete must be dropped. For sorting and date texts,
// a date with no whole day above 0 counts as no date.
const QString kPeriodSetting = QStringLiteral("tickets_filter_period");

// Days a period reaches back, today counted as 0.
int64_t PeriodDays(TFilterPeriod Period) {
    // fpAll has no length and gets -1; InPeriod answers for it before asking here.
    switch (Period) {
    case fpToday:
        return 1; // today and yesterday
    case fpLastWeek:
        return 7;
    case fpLastMonth:
        return 30;
    default:
        return -1;
    }
}

QString WithoutExtension(const QString& FileName) {
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot inside a folder name starts no extension: in "dir.v1/file" the dot is at 3 and the
    // separator at 6, so the name stays whole. With neither, both are -1 and it stays whole too.
    const qsizetype separator = std::max(FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\')));
    return dot > separator ? FileName.left(dot) : FileName;
}

// A receipt without a date sorts before every dated one.
double DateKey(const TSavedTicketRow& Row) {
    return WholeDays(Row.Received) > 0 ? Row.Received : -HUGE_VAL;
}

} // namespace

TDateTime SystemClock() {
    return ToDateTime(QDateTime::currentDateTime());
}

int64_t WholeDays(TDateTime Value) {
    return static_cast<int64_t>(std::trunc(Value));
}

// Calling an empty std::function throws, so an empty clock is replaced by the system one.
TSavedTickets::TSavedTickets(TClock Clock) : FClock(Clock ? std::move(Clock) : TClock(SystemClock)) {}

void TSavedTickets::SetProfileId(int32_t Value) {
    FProfileId = Value;
    bool ok = false;
    const int period = GetConfiguration()->ReadSetting(kPeriodSetting).trimmed().toInt(&ok);
    // A text that is no number or out of range falls back to fpAll: "2" gives fpLastWeek, "7"
    // gives fpAll.
    FPeriod = ok && period >= fpAll && period <= fpLastMonth ? TFilterPeriod(period) : fpAll;
    Load();
}

void TSavedTickets::Load() {
    FTickets.clear();
    LoadTicketList(FProfileId, FTickets);
}

bool TSavedTickets::ReadTicket(int Index, TTicket& Ticket) const {
    return Index >= 0 && Index < FTickets.size() && LoadTicket(FTickets[Index].Id, Ticket);
}

void TSavedTickets::SetPeriod(TFilterPeriod Value) {
    // The loaded list stays as it is; the new period shows at the next Rows call. The setting
    // holds the enum's number, so renumbering TFilterPeriod would change the meaning of saved
    // settings.
    FPeriod = Value;
    GetConfiguration()->WriteSetting(kPeriodSetting, QString::number(int(Value)));
}

bool TSavedTickets::InPeriod(TDateTime Received) const {
    return FPeriod == fpAll || InPeriod(Received, WholeDays(FClock()));
}

bool TSavedTickets::InPeriod(TDateTime Received, int64_t Today) const {
    if (FPeriod == fpAll) {
        return true;
    }
    // With Today at 45000 and the last week chosen, 44993 is 7 days back and shown, 44992 is not.
    // A receipt dated 0 lies 45000 days back, so only fpAll shows it.
    return Today - WholeDays(Received) <= PeriodDays(FPeriod); // a receipt dated after today is always shown
}

QList<TSavedTicketRow> TSavedTickets::Rows() const {
    QList<TSavedTicketRow> rows;
    rows.reserve(FTickets.size());
    // One clock reading for the whole list: rows cannot be judged by different days when midnight
    // passes meanwhile.
    const int64_t today = WholeDays(FClock());
    for (int i = 0; i < FTickets.size(); ++i) {
        const TTicket& ticket = FTickets[i];
        if (!InPeriod(ticket.Received, today)) {
            continue;
        }
        TSavedTicketRow row;
        // The position among the loaded receipts, not among the rows, so ReadTicket finds the
        // receipt after filtering and sorting.
        row.Index = i;
        row.Id = ticket.Id;
        row.Caption = WithoutExtension(ticket.FileName);
        row.Type = TypeText(ticket.FileName);
        row.Received = ticket.Received;
        rows.append(std::move(row));
    }
    return rows;
}

void TSavedTickets::Delete(const QList<int32_t>& Ids) {
    DeleteTickets(Ids);
    Load();
}

int TSavedTickets::NextSortState(int State, int Column) {
    // The 1 is added because column 0 could not carry a sign. Clicks on column 0 lead from 0 to 1,
    // then -1, then 1 again.
    return State == Column + 1 ? -(Column + 1) : Column + 1;
}

void TSavedTickets::SortRows(QList<TSavedTicketRow>& Rows, int State) {
    if (State == 0) {
        std::stable_sort(Rows.begin(), Rows.end(),
                         [](const TSavedTicketRow& A, const TSavedTicketRow& B) { return DateKey(A) > DateKey(B); });
        return;
    }
    // State -2 means column 1 in descending order.
    const int column = std::abs(State) - 1;
    const bool descending = State < 0;
    auto compare = [column](const TSavedTicketRow& A, const TSavedTicketRow& B) -> int {
        switch (column) {
        case 0:
            return A.Caption.compare(B.Caption, Qt::CaseInsensitive);
        case 1:
            return A.Type.compare(B.Type, Qt::CaseInsensitive);
        default: {
            const double a = DateKey(A);
            const double b = DateKey(B);
            // Compared, not subtracted: two undated rows are both minus infinity, and their
            // difference would be no number.
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        }
    };
    std::stable_sort(Rows.begin(), Rows.end(), [&](const TSavedTicketRow& A, const TSavedTicketRow& B) {
        const int result = compare(A, B);
        // Descending turns the test round instead of reversing the list, so equal rows keep their
        // order both ways.
        return descending ? result > 0 : result < 0;
    });
}

QString TSavedTickets::TypeText(const QString& FileName) {
    // The character after the last "-" that has one after it; built once for every row.
    static const QRegularExpression kNumber(QStringLiteral("(.*)-(.{1})"), QRegularExpression::CaseInsensitiveOption |
                                                                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = kNumber.match(WithoutExtension(FileName));
    // "a-2-1.xml" gives "1"; in "a-2-.xml" nothing follows the last "-", so the match steps back
    // and gives "2".
    const QString number = match.hasMatch() ? match.captured(2) : QString();
    if (number == QLatin1String("0")) {
        return QStringLiteral("Звіт доставлено");
    }
    if (number == QLatin1String("1")) {
        return QStringLiteral("Квитанція №1");
    }
    if (number == QLatin1String("2")) {
        return QStringLiteral("Квитанція №2");
    }
    return QStringLiteral("-");
}

QString TSavedTickets::DateText(TDateTime Received) {
    if (WholeDays(Received) <= 0) {
        return QString();
    }
    return UserLocale().toString(FromDateTime(Received), QStringLiteral("yyyy MMMM dd hh:mm:ss"));
}

QString TSavedTickets::PeriodText(TFilterPeriod Period) {
    switch (Period) {
    case fpToday:
        return QStringLiteral("сьогодні");
    case fpLastWeek:
        return QStringLiteral("останній тиждень");
    case fpLastMonth:
        return QStringLiteral("останній місяць");
    default:
        return QStringLiteral("весь період");
    }
}

QString TSavedTickets::CountText(int Count) {
    return Count > 0 ? QStringLiteral("Всього квитанцій: %1").arg(Count) : QStringLiteral("Квитанції відсутні");
}

QString TSavedTickets::BusyText(int RowCount) {
    return RowCount > 10 ? QStringLiteral("Видалення квитанцій. Зачекайте...") : QString();
}

QString TSavedTickets::DeleteQuestion(int Count) {
    return QStringLiteral("Справді бажаєте видалити %1 квитанцій?").arg(Count);
}

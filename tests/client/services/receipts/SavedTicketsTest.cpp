// The saved receipts below their page and viewer: the period filter against a pinned
// clock, the type and date texts, the sort orders (dates as dates), the stored period,
// deleting, and what the viewer writes to a file.
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "client/services/data/Profile.h"
#include "client/services/receipts/SavedTickets.h"
#include "client/services/receipts/TicketView.h"
#include "tests/client/ClientTestRoot.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Noon of 15 May 2012, local time.
const QDateTime kNow(QDate(2012, 5, 15), QTime(12, 0, 0));

// Counts in calendar days from the pinned date, not in spans of 24 hours. The default time is a
// minute before midnight, so DaysAgo(8) is 7 May 23:59, the last minute of that day. A negative
// count gives a later day.
TDateTime DaysAgo(int Days, QTime Time = QTime(23, 59, 0)) {
    return ToDateTime(QDateTime(kNow.date().addDays(-Days), Time));
}

class SavedTicketsTest : public ::testing::Test {
protected:
    TClientTestRoot root;
    TProfile profile;

    // InsertProfile fills in profile.Id, which Add and List use, so it has to run before either. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        profile.Name = QStringLiteral("Підприємство");
        profile.Code = QStringLiteral("12345678");
        ASSERT_TRUE(InsertProfile(profile));
    }
    // A ProfileId of 0 stands for the fixture's own profile. The text includes the file name, so a
    // receipt read back can be told from the others. SaveTicket sets the returned id. The check is
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    int32_t Add(const QString& FileName, TDateTime Received, int32_t ProfileId = 0) {
        TTicket t;
        t.ProfileId = ProfileId ? ProfileId : profile.Id;
        t.FileName = FileName;
        t.Received = Received;
        t.Agency = daTAVIR;
        t.Data = QStringLiteral("текст ") + FileName;
        EXPECT_TRUE(SaveTicket(t));
        return t.Id;
    }
    // Each call builds a new list with the clock held at kNow, so a test that calls it again sees
    // what was stored, not what an earlier list remembered.
    TSavedTickets List() {
        TSavedTickets list([] { return ToDateTime(kNow); });
        list.SetProfileId(profile.Id);
        return list;
    }
    // Keeps the order of the rows, so comparing the result checks order as well as content.
    // Captions come without the extension: "today.xml" is shown as "today".
    static QStringList Captions(const QList<TSavedTicketRow>& Rows) {
        QStringList captions;
        for (const TSavedTicketRow& r : Rows) {
            captions << r.Caption;
        }
        return captions;
    }
};

TEST_F(SavedTicketsTest, PeriodsCountWholeDays) {
    // One second past midnight is almost twelve hours before the pinned noon, and the same time
    // yesterday almost thirty-six, yet fpToday takes both: it reaches back to the start of the
    // previous day.
    Add(QStringLiteral("today.xml"), DaysAgo(0, QTime(0, 0, 1)));
    Add(QStringLiteral("yesterday.xml"), DaysAgo(1, QTime(0, 0, 1)));
    Add(QStringLiteral("two.xml"), DaysAgo(2));
    // The edge of the week: this is 8 May 00:00:00 and is shown, while "eight" at 7 May 23:59 is
    // not. "thirty" and "thirtyone" mark the month's edge the same way, at 15 April 00:00:00 and
    // 14 April 23:59.
    Add(QStringLiteral("seven.xml"), DaysAgo(7, QTime(0, 0, 0)));
    Add(QStringLiteral("eight.xml"), DaysAgo(8));
    Add(QStringLiteral("thirty.xml"), DaysAgo(30, QTime(0, 0, 0)));
    Add(QStringLiteral("thirtyone.xml"), DaysAgo(31));
    // This is 24 June, after the pinned clock. The periods have no upper limit, so it is expected
    // in all four.
    Add(QStringLiteral("future.xml"), DaysAgo(-40));
    // A date of 0 means the receipt has none; only fpAll shows it.
    Add(QStringLiteral("nodate.xml"), 0);
    // The lambda inserts a second profile and passes its id to Add. The receipt is dated today, so
    // only its profile can keep it out of the lists below.
    Add(QStringLiteral("foreign.xml"), DaysAgo(0), [] {
        TProfile other;
        other.Name = QStringLiteral("Інше");
        other.Code = QStringLiteral("87654321");
        InsertProfile(other);
        return other.Id;
    }());

    const struct {
        TFilterPeriod period;
        QStringList shown;
    } cases[] = {
        {fpAll, {"today", "yesterday", "two", "seven", "eight", "thirty", "thirtyone", "future", "nodate"}},
        {fpToday, {"today", "yesterday", "future"}},
        {fpLastWeek, {"today", "yesterday", "two", "seven", "future"}},
        {fpLastMonth, {"today", "yesterday", "two", "seven", "eight", "thirty", "future"}},
    };
    // One list serves all the periods, so SetPeriod has to change what the next Rows call returns
    // without the list being built again.
    TSavedTickets list = List();
    for (const auto& c : cases) {
        list.SetPeriod(c.period);
        EXPECT_EQ(Captions(list.Rows()), c.shown) << int(c.period);
    }
}

TEST_F(SavedTicketsTest, TheStoredPeriodIsReadBackAndOddValuesMeanAll) {
    // Spaces around the number are ignored, so " 3 " is read as 3. A number outside the known
    // periods (4, -1), a fraction, a word and an empty setting all fall back to fpAll.
    const struct {
        const char* stored;
        TFilterPeriod period;
    } cases[] = {{"", fpAll}, {"2", fpLastWeek}, {" 3 ", fpLastMonth}, {"1", fpToday},
                 {"4", fpAll}, {"-1", fpAll}, {"тиждень", fpAll}, {"2.5", fpAll}};
    for (const auto& c : cases) {
        GetConfiguration()->WriteSetting(QStringLiteral("tickets_filter_period"), QString::fromUtf8(c.stored));
        EXPECT_EQ(List().Period(), c.period) << c.stored;
    }
    TSavedTickets list = List();
    // The other direction: SetPeriod writes the number of the period at once, and a list built
    // afterwards starts with it.
    list.SetPeriod(fpLastMonth);
    EXPECT_EQ(GetConfiguration()->ReadSetting(QStringLiteral("tickets_filter_period")), QStringLiteral("3"));
    EXPECT_EQ(List().Period(), fpLastMonth);
}

TEST_F(SavedTicketsTest, TypeAndDateTexts) {
    // The type comes from the digit after the last hyphen. The case of the extension and a counter
    // such as "(1)" before it make no difference; an unknown digit, a missing digit or a missing
    // hyphen gives "-".
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"26500012345678J1499102100000000110320122650-0.xml", "Звіт доставлено"},
        {"26500012345678J1499102100000000110320122650-1.xml", "Квитанція №1"},
        {"26500012345678J1499102100000000110320122650-2.XML", "Квитанція №2"},
        {"26500012345678J1499102100000000110320122650-1(1).xml", "Квитанція №1"},
        {"26500012345678J1499102100000000110320122650-3.xml", "-"},
        {"26500012345678J1499102100000000110320122650.xml", "-"},
        {"26500012345678J1499102100000000110320122650-.xml", "-"},
        {"", "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TSavedTickets::TypeText(QString::fromUtf8(c.name)), QString::fromUtf8(c.type)) << c.name;
    }
    EXPECT_EQ(TSavedTickets::DateText(0), QString());
    // The whole part of a TDateTime counts days and the fraction is the time, so 0.75 is 18:00 on
    // no day.
    EXPECT_EQ(TSavedTickets::DateText(0.75), QString()); // the time of day alone is no date
    // Only the two ends of the text are compared; the month between them is left unchecked.
    EXPECT_TRUE(TSavedTickets::DateText(DaysAgo(0)).startsWith(QStringLiteral("2012 ")));
    EXPECT_TRUE(TSavedTickets::DateText(DaysAgo(0)).endsWith(QStringLiteral(" 15 23:59:00")));
    EXPECT_EQ(ticketview::DateLabel(0), QStringLiteral("Невідома"));
    EXPECT_TRUE(ticketview::DateLabel(DaysAgo(0)).endsWith(QStringLiteral(" 15    23:59:00")));
    EXPECT_EQ(ticketview::Caption(QStringLiteral("abc-1.xml")), QStringLiteral("Перегляд квитанції для звіту abc-1"));

    EXPECT_EQ(TSavedTickets::CountText(0), QStringLiteral("Квитанції відсутні"));
    EXPECT_EQ(TSavedTickets::CountText(12), QStringLiteral("Всього квитанцій: 12"));
    // The busy text appears only above ten receipts: 11 gives it and 10 gives an empty text.
    EXPECT_EQ(TSavedTickets::BusyText(11), QStringLiteral("Видалення квитанцій. Зачекайте..."));
    EXPECT_EQ(TSavedTickets::BusyText(10), QString());
}

TEST_F(SavedTicketsTest, OpensNewestFirstAndSortsDatesAsDates) {
    Add(QStringLiteral("b.xml"), ToDateTime(QDateTime(QDate(2012, 2, 1), QTime(9, 0))));
    Add(QStringLiteral("C.xml"), ToDateTime(QDateTime(QDate(2012, 12, 1), QTime(9, 0))));
    Add(QStringLiteral("a.xml"), 0);
    Add(QStringLiteral("d.xml"), ToDateTime(QDateTime(QDate(2012, 9, 30), QTime(9, 0))));
    QList<TSavedTicketRow> rows = List().Rows();

    // State 0 is the order the list opens in: latest date first, with the undated receipt last.
    TSavedTickets::SortRows(rows, 0);
    EXPECT_EQ(Captions(rows), QStringList({"C", "d", "b", "a"}));

    // The clicks: "Звіт" ascending then descending; "Дата" ascending by the dates, not by
    // their texts (December's name sorts before February's).
    int state = -1;
    // A state is the column plus one, negative when descending. A click on the sorted column flips
    // the sign and a click on another starts ascending: from -1, column 0 gives 1, then -1, and
    // column 2 gives 3. Names compare without regard to case, so "C" falls between "b" and "d",
    // and an undated receipt counts as the earliest.
    const struct {
        int column;
        int state;
        QStringList order;
    } clicks[] = {
        {0, 1, {"a", "b", "C", "d"}},
        {0, -1, {"d", "C", "b", "a"}},
        {2, 3, {"a", "b", "d", "C"}},
        {2, -3, {"C", "d", "b", "a"}},
        {1, 2, {"C", "d", "b", "a"}}, // every type is "-": the order stays
    };
    for (const auto& click : clicks) {
        state = TSavedTickets::NextSortState(state, click.column);
        EXPECT_EQ(state, click.state);
        // The same rows are sorted again on each click, so the last case holds only if the sort is
        // stable: equal types must keep the order the date click left.
        TSavedTickets::SortRows(rows, state);
        EXPECT_EQ(Captions(rows), click.order) << click.column;
    }
}

TEST_F(SavedTicketsTest, DeletingReadsTheListAgain) {
    const int32_t a = Add(QStringLiteral("a.xml"), DaysAgo(1));
    Add(QStringLiteral("b.xml"), DaysAgo(2));
    const int32_t c = Add(QStringLiteral("c.xml"), DaysAgo(3));
    TSavedTickets list = List();
    list.Delete({a, c});
    // The list was built before the deletion and is not told to reload, so Delete itself must
    // refresh it. The store is then read separately.
    EXPECT_EQ(Captions(list.Rows()), QStringList({"b"}));
    TTickets left;
    LoadTickets(profile.Id, left);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].FileName, QStringLiteral("b.xml"));
}

// The list holds what it shows and none of the receipts' texts (a long list would hold
// them all); the viewer's receipt is read whole by its id, and one deleted meanwhile is
// not found.
TEST_F(SavedTicketsTest, TheListHoldsNoTextsAndTheViewerReadsOne) {
    const int32_t a = Add(QStringLiteral("a-1.xml"), DaysAgo(1));
    Add(QStringLiteral("b-2.xml"), 0);
    TSavedTickets list = List();
    ASSERT_EQ(list.Tickets().size(), 2);
    for (const TTicket& t : list.Tickets()) {
        EXPECT_TRUE(t.Data.isEmpty()) << t.FileName.toStdString();
        EXPECT_EQ(t.ProfileId, profile.Id);
        EXPECT_EQ(t.Agency, daTAVIR);
    }
    EXPECT_EQ(list.Tickets()[0].Id, a);
    EXPECT_EQ(list.Tickets()[0].FileName, QStringLiteral("a-1.xml"));
    EXPECT_DOUBLE_EQ(list.Tickets()[0].Received, DaysAgo(1));

    TTicket whole;
    // ReadTicket takes a position in the list, not a receipt's id.
    ASSERT_TRUE(list.ReadTicket(0, whole));
    EXPECT_EQ(whole.Id, a);
    EXPECT_EQ(whole.FileName, QStringLiteral("a-1.xml"));
    EXPECT_EQ(whole.Data, QStringLiteral("текст a-1.xml"));
    EXPECT_DOUBLE_EQ(whole.Received, DaysAgo(1));

    DeleteTicket(a); // by the viewer, or another copy of the program
    TTicket gone;
    // The list still has two entries, so position 0 is valid and the read fails because the record
    // is gone. Positions 2 and -1 fail for being just outside the list.
    EXPECT_FALSE(list.ReadTicket(0, gone));
    EXPECT_FALSE(list.ReadTicket(2, gone));
    EXPECT_FALSE(list.ReadTicket(-1, gone));
}

// Deleting a batch is one transaction: a receipt that cannot be deleted keeps the whole
// batch, and the error reaches the caller.
TEST_F(SavedTicketsTest, DeletingIsAllOrNothing) {
    const int32_t a = Add(QStringLiteral("a.xml"), DaysAgo(1));
    const int32_t kept = Add(QStringLiteral("kept.xml"), DaysAgo(2));
    const int32_t c = Add(QStringLiteral("c.xml"), DaysAgo(3));
    // The trigger's abort undoes only its own statement. "kept" stands in the middle of the batch,
    // so a deletion that already succeeded has to be rolled back by Delete for all three to
    // remain.
    CreateQuery()->Exec(QStringLiteral("create trigger KEEP before delete on TICKET when old.FILE_NAME='kept.xml' "
                                       "begin select raise(abort, 'kept'); end"));
    TSavedTickets list = List();
    EXPECT_THROW(list.Delete({a, kept, c}), EClientError);
    TTickets left;
    LoadTickets(profile.Id, left);
    EXPECT_EQ(left.size(), 3);

    CreateQuery()->Exec(QStringLiteral("drop trigger KEEP"));
    // The same list can be used again after the failure, and the same batch now goes through.
    list.Delete({a, kept, c});
    EXPECT_TRUE(list.Rows().isEmpty());
    left.clear();
    EXPECT_FALSE(LoadTickets(profile.Id, left));
}

TEST(TicketViewTest, LinesAndTheirFile) {
    // CR LF, a lone LF and a lone CR each end one line. A break at the end of the text adds no
    // empty line after it, so "\r\n" alone is one empty line, while an empty text has none.
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"один", {"один"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\r\n", {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ticketview::Lines(QString::fromUtf8(c.text)), c.lines) << c.text;
    }
    // Windows-1251, CR LF after every line; what the code page lacks becomes "?".
    EXPECT_EQ(ticketview::FileBytes({QStringLiteral("Квитанція №1"), QString(), QStringLiteral("€✓")}),
              QByteArray("\xCA\xE2\xE8\xF2\xE0\xED\xF6\xB3\xFF \xB9" "1\r\n\r\n\x88?\r\n"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("квитанція.txt"));
    ticketview::SaveLines(path, {QStringLiteral("рядок")});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xF0\xFF\xE4\xEE\xEA\r\n"));
    // Missing folders are not created, and the failure is thrown even when there are no lines to
    // write.
    EXPECT_THROW(ticketview::SaveLines(dir.filePath(QStringLiteral("no/such/folder.txt")), {}), EClientError);
}

} // namespace

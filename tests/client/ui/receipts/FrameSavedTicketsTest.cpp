// The saved-receipts page and the receipt viewer: the list opens newest first and sorts by
// its columns, the period menu filters from memory and is remembered, an empty filter shows
// the panel behind the list, deleting asks and shows the overlay text only for a long list,
// the viewer shows a row's receipt, deletes it, prints it on as many pages as it needs
// (through the print service) and saves its lines as Windows-1251.
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "client/services/data/Profile.h"
#include "client/ui/receipts/FormViewTicket.h"
#include "client/ui/receipts/FrameSavedTickets.h"
#include "client/ui/startup/SplashImpl.h"
#include "tests/Screenshot.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/ui/WindowTestSupport.h"
#include "tests/client/ui/receipts/ListColumn.h"

#include "platform/qt/Printing.h"
#include "platform/qt/ScriptedPrompts.h"
#include "platform/qt/WidgetPrinting.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// The page gets this moment as its clock, so "today" and "last week" mean the same on whatever day
// the tests run.
const QDateTime kNow(QDate(2012, 5, 15), QTime(12, 0, 0));

// Counts back in whole days and sets the time separately: At(1) is 14 May 2012, 10:20:30, and
// At(0) falls on kNow's own day.
TDateTime At(int DaysAgo, QTime Time = QTime(10, 20, 30)) {
    return ToDateTime(QDateTime(kNow.date().addDays(-DaysAgo), Time));
}

} // namespace

class FrameSavedTicketsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TClientTestRoot> FRoot;
    TProfile FProfile;

    // Stores a receipt for the current profile and returns its id. Without Data the text is made
    // from the file name. A failed save aborts the run, since QVERIFY cannot be used in a function
    // that returns a value.
    int32_t Add(const QString& FileName, TDateTime Received, const QString& Data = QString()) {
        TTicket t;
        t.ProfileId = FProfile.Id;
        t.FileName = FileName;
        t.Received = Received;
        t.Agency = daTAVIR;
        t.Data = Data.isEmpty() ? QStringLiteral("Квитанція до звіту ") + FileName : Data;
        if (!SaveTicket(t)) {
            qFatal("ticket");
        }
        return t.Id;
    }
    // The page reads its receipts when the profile is set, so a test adds them before calling
    // this. One added later is not in the list the page works from.
    std::unique_ptr<TFrameSavedTickets> Page() {
        auto page = std::make_unique<TFrameSavedTickets>(nullptr, [] { return ToDateTime(kNow); });
        page->resize(760, 420);
        page->SetProfileId(FProfile.Id);
        return page;
    }

private slots:
    void init() {
        FRoot = std::make_unique<TClientTestRoot>();
        // Starting from a blank profile keeps the id of the previous test's row from being carried
        // into the new database.
        FProfile = TProfile();
        FProfile.Name = QStringLiteral("ТОВ \"Зразок\"");
        FProfile.Code = QStringLiteral("12345678");
        QVERIFY(InsertProfile(FProfile));
    }
    void cleanup() { FRoot.reset(); }

    void opensNewestFirstAndSortsByColumns() {
        const QString base = QStringLiteral("26500012345678J0100108100000000110320122650");
        Add(base + QStringLiteral("-0.xml"), At(3));
        Add(QStringLiteral("Б-2.xml"), At(1));
        Add(base + QStringLiteral("-1.xml"), At(2));
        // A received value of 0 means that no date is known: such a receipt comes last when the
        // newest are first, and its date cell is empty.
        Add(QStringLiteral("а.xml"), 0);
        auto page = Page();
        QCOMPARE(Column(page->ListView, 0),
                 QStringList({"Б-2", base + "-1", base + "-0", "а"}));
        // The second column is derived from the end of the file name: "-0" reads as delivered,
        // "-1" and "-2" as the receipts with those numbers, and a name without such an ending
        // gives "-".
        QCOMPARE(Column(page->ListView, 1), QStringList({"Квитанція №2", "Квитанція №1", "Звіт доставлено", "-"}));
        QCOMPARE(page->ListView->model()->index(3, 2).data().toString(), QString());
        QCOMPARE(page->LabelCount->text(), QStringLiteral("Всього квитанцій: 4"));
        // The state is -1 until a header is clicked; the opening order does not count as a sort by
        // column.
        QCOMPARE(page->SortState(), -1);
        SaveScreenshot(page.get(), QStringLiteral("saved-receipts"));

        emit page->ListView->header()->sectionClicked(0);
        // Digits come before letters, and "а" before "Б" shows that case is ignored, because by
        // character code the capital would come first. A second click on the same header reverses
        // the order.
        QCOMPARE(Column(page->ListView, 0), QStringList({base + "-0", base + "-1", "а", "Б-2"}));
        emit page->ListView->header()->sectionClicked(0);
        QCOMPARE(Column(page->ListView, 0), QStringList({"Б-2", "а", base + "-1", base + "-0"}));
        emit page->ListView->header()->sectionClicked(2);
        // Another column starts in ascending order again, whatever the last one had. The undated
        // receipt leads, followed by those from 3, 2 and 1 days ago.
        QCOMPARE(Column(page->ListView, 0), QStringList({"а", base + "-0", base + "-1", "Б-2"}));
    }

    void thePeriodFiltersFromMemoryAndIsRemembered() {
        GetConfiguration()->WriteSetting(QStringLiteral("tickets_filter_period"), QStringLiteral("2"));
        // These two lie on either side of the limit: seven days back (8 May) still belongs to the
        // last week, eight days back (7 May) does not.
        Add(QStringLiteral("week.xml"), At(7));
        Add(QStringLiteral("older.xml"), At(8));
        auto page = Page();
        QCOMPARE(Column(page->ListView, 0), QStringList({"week"}));
        QVERIFY(page->LabelPeriod->text().contains(QStringLiteral("останній тиждень")));

        Add(QStringLiteral("later.xml"), At(0)); // stored after the page read its list
        page->ActionPeriod[fpAll]->trigger();
        // "older" appears without a new read, since the page had kept it while the filter hid it,
        // and "later" is missing because the page never read it.
        QCOMPARE(Column(page->ListView, 0), QStringList({"week", "older"}));
        QVERIFY(page->LabelPeriod->text().contains(QStringLiteral("весь період")));
        QCOMPARE(GetConfiguration()->ReadSetting(QStringLiteral("tickets_filter_period")), QStringLiteral("0"));

        page->ActionPeriod[fpToday]->trigger();
        // "later.xml" is dated today, yet the list is empty: filtering works on the receipts in
        // memory, and neither of those is from today.
        QCOMPARE(page->ListView->model()->rowCount(), 0);
        QCOMPARE(page->ListStack->currentIndex(), 1); // the empty-filter panel
        QCOMPARE(page->LabelCount->text(), QStringLiteral("Квитанції відсутні"));
        QVERIFY(page->LabelPeriod->text().contains(QStringLiteral("сьогодні")));
    }

    void deletingAsksAndShowsTheOverlayOnlyForALongList_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("overlay");
        // The columns are the number of receipts, the answer to the question, how many remain, and
        // the overlay text. Deleting 3 of 12 is expected to show the overlay, 3 of 5 is not, so it
        // is the length of the list that decides.
        QTest::newRow("3 of 12") << 12 << int(prompts::IdYes) << 9 << QStringLiteral("Видалення квитанцій. Зачекайте...");
        QTest::newRow("3 of 5") << 5 << int(prompts::IdYes) << 2 << QString();
        QTest::newRow("no") << 5 << int(prompts::IdNo) << 5 << QString();
    }
    void deletingAsksAndShowsTheOverlayOnlyForALongList() {
        QFETCH(int, rows);
        QFETCH(int, answer);
        QFETCH(int, left);
        QFETCH(QString, overlay);
        for (int i = 0; i < rows; ++i) {
            // The number is padded to two digits, giving r00, r01 and so on. r00 is the newest and
            // therefore stands in the first row.
            Add(QStringLiteral("r%1.xml").arg(i, 2, 10, QLatin1Char('0')), At(i));
        }
        auto page = Page();
        QVERIFY(!page->ActionDelete->isEnabled());
        for (int i = 0; i < 3; ++i) {
            // Select adds to the existing selection, so the loop ends with rows 0 to 2 selected,
            // and Rows extends each of them over the columns.
            page->ListView->selectionModel()->select(page->ListView->model()->index(i, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QVERIFY(page->ActionDelete->isEnabled());
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(answer);
        page->ActionDelete->trigger();
        QCOMPARE(prompts->asked().first().text, QStringLiteral("Справді бажаєте видалити 3 квитанцій?"));
        QCOMPARE(page->ListView->model()->rowCount(), left);
        // The store is read separately from the list, so a row that merely vanished from view
        // would be noticed.
        TTickets stored;
        LoadTickets(FProfile.Id, stored);
        QCOMPARE(int(stored.size()), left);
        // The overlay is looked up after the deletion is over, as a child of the page. If none was
        // created, the null pointer is turned into the empty text that the table expects.
        auto* splash = page->findChild<TFormSplash*>();
        QCOMPARE(splash ? splash->LabelMessage->text() : QString(), overlay);
        QVERIFY(page->CanClose());
        if (left < rows) {
            QVERIFY(!Column(page->ListView, 0).contains(QStringLiteral("r00")));
        }
    }

    void aRowOpensTheViewerWhichDeletesIt() {
        Add(QStringLiteral("stays.xml"), At(2));
        const QString name = QStringLiteral("26500012345678J0100108100000000110320122650-1.xml");
        Add(name, At(1, QTime(9, 8, 7)), QStringLiteral("Квитанція №1\r\nЗвіт прийнято 14.05.2012 09:08:07\r\n"));
        auto page = Page();
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdYes);
        bool shown = false;
        // The callback is registered before the double click because the signal below returns
        // after the viewer is closed. The shown flag tells a viewer that never opened from one
        // that passed the comparisons.
        OnWindow<TFormViewTicket>([&](TFormViewTicket* viewer) {
            shown = true;
            QCOMPARE(viewer->windowTitle(),
                     QStringLiteral("Перегляд квитанції для звіту 26500012345678J0100108100000000110320122650-1"));
            QVERIFY(viewer->LabelDate->text().endsWith(QStringLiteral(" 14    09:08:07")));
            // The stored text has CR LF line ends and a final break; the memo returns plain LF and
            // no empty last line.
            QCOMPARE(viewer->Memo->toPlainText(), QStringLiteral("Квитанція №1\nЗвіт прийнято 14.05.2012 09:08:07"));
            QVERIFY(viewer->ButtonDelete->isVisible());
            QCOMPARE(viewer->size(), QSize(634, 448));
            SaveScreenshot(viewer, QStringLiteral("receipt-viewer"));
            viewer->ButtonDelete->click();
        });
        // Row 0 is the receipt from one day ago, since the list opens with the newest first;
        // "stays" is two days old.
        emit page->ListView->doubleClicked(page->ListView->model()->index(0, 0));
        QVERIFY(shown);
        QCOMPARE(prompts->asked().first().text, QStringLiteral("Ви справді бажаєте видалити квитанцію?"));
        QCOMPARE(prompts->asked().first().caption, QStringLiteral("Тарнея"));
        QCOMPARE(Column(page->ListView, 0), QStringList({"stays"}));
    }

    // Answered No, the delete button still closes the viewer and the list is read again.
    void theViewerWithoutAnIdOffersNoDeletion() {
        TTicket ticket;
        ticket.FileName = QStringLiteral("a.xml");
        ticket.Received = 0;
        ticket.Data = QStringLiteral("текст");
        TFormViewTicket viewer(nullptr);
        viewer.SetDate(ticket.Received);
        viewer.SetReportName(ticket.FileName);
        viewer.SetText(ticket.Data);
        // An id of 0 means that the receipt shown is not a stored one, so there is nothing to
        // delete. Setting a real id further down brings the button back in the window that is
        // already open.
        viewer.SetId(0);
        viewer.show();
        QVERIFY(!viewer.ButtonDelete->isVisible());
        QCOMPARE(viewer.LabelDate->text(), QStringLiteral("Невідома"));

        const int32_t id = Add(QStringLiteral("kept.xml"), At(1));
        viewer.SetId(id);
        QVERIFY(viewer.ButtonDelete->isVisible());
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdNo);
        viewer.ButtonDelete->click();
        // This result says that the delete button was used, not that the receipt is gone. Whether
        // it was deleted has to be read from the store, as done below.
        QCOMPARE(viewer.result(), TFormViewTicket::kResultDelete);
        TTickets stored;
        LoadTickets(FProfile.Id, stored);
        QCOMPARE(stored.size(), 1);
    }

    // Printing goes through the print service: cancelled set-up prints nothing, a long
    // receipt takes more than one page of the PDF, and a failed job says why.
    void printingBreaksPagesAndReportsFailures() {
        QStringList lines;
        for (int i = 1; i <= 200; ++i) {
            lines << QStringLiteral("Рядок квитанції %1").arg(i);
        }
        TFormViewTicket viewer(nullptr);
        viewer.SetReportName(QStringLiteral("long.xml"));
        viewer.SetText(lines.join(QStringLiteral("\r\n")));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
        printing::ScopedRecordingPrinter printer;
        // The recording printer notes each job and passes it on to one that writes a real PDF, so
        // both the text handed over and the resulting page breaks can be checked.
        printer->forward = std::make_shared<printing::PdfFilePrinter>(pdf);
        prompts::ScopedScriptedPrompts prompts;

        // Each click on print uses up one set-up answer, so one is queued before every click; the
        // last line of the test checks that none is left.
        printer->answerSetUp(false);
        viewer.ButtonPrint->click();
        QVERIFY(printer->jobs().isEmpty());

        printer->answerSetUp(true);
        viewer.ButtonPrint->click();
        QCOMPARE(printer->jobs().size(), 1);
        // The job carries LF line ends although the viewer was given CR LF, and the title drops
        // the ".xml" of the report name.
        QCOMPARE(printer->jobs().first().text, lines.join(QLatin1Char('\n')));
        QCOMPARE(printer->jobs().first().title, QStringLiteral("Квитанція long"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Pages are counted by their objects in the PDF. The character after "/Type /Page"
        // matters, as "/Type /Pages" marks the page tree and would otherwise be counted too.
        QVERIFY2(bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") + bytes.count("/Type /Page>") > 1,
                 "a 200-line receipt fits on no single page");
        QVERIFY(prompts->asked().isEmpty());

        printer->answerSetUp(true);
        // Set-up is accepted this time, so the failure comes from the printing itself, and its
        // reason must appear in the message.
        printer->failPrinting = true;
        prompts->answerButton(prompts::IdOk);
        viewer.ButtonPrint->click();
        QCOMPARE(prompts->asked().last().text, QStringLiteral("Помилка друку: printing failed (test)"));
        QVERIFY(printer->allAnswersUsed());
    }

    void savingWritesTheLinesAsWindows1251() {
        TFormViewTicket viewer(nullptr);
        viewer.SetReportName(QStringLiteral("квитанція.xml"));
        viewer.SetText(QStringLiteral("Звіт доставлено\nдата 14.05.2012"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerPath(QString()); // cancelled: nothing written
        viewer.ButtonSave->click();
        QVERIFY(!QFile::exists(path));
        prompts->answerPath(path);
        viewer.ButtonSave->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Windows-1251 uses one byte per Cyrillic letter: "Звіт" is C7 E2 B3 F2. The viewer was
        // given a single LF and no final break, yet both lines in the file end with CR LF.
        QCOMPARE(file.readAll(), QByteArray("\xC7\xE2\xB3\xF2 \xE4\xEE\xF1\xF2\xE0\xE2\xEB\xE5\xED\xEE\r\n"
                                            "\xE4\xE0\xF2\xE0 14.05.2012\r\n"));
    }
};

QTEST_MAIN(FrameSavedTicketsTest)
#include "FrameSavedTicketsTest.moc"

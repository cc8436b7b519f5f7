// Under the locale of a fresh system (C.UTF-8, set for this test by its CMakeLists.txt) the
// windows still speak Ukrainian once the program's start has set its locale: the
// saved-receipts list and the receipt viewer write Ukrainian month names, Qt's own date
// widgets (the calendar of a date picker) name months and days in Ukrainian, and texts sort
// in the Ukrainian alphabet.
#include "client/services/core/UserLocale.h"
#include "client/services/core/Utils.h"
#include "client/services/data/Profile.h"
#include "client/services/data/Ticket.h"
#include "client/ui/forms/ReportCodeWindows.h"
#include "client/ui/receipts/FormViewTicket.h"
#include "client/ui/receipts/FrameSavedTickets.h"
#include "tests/Screenshot.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/ui/receipts/ListColumn.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

namespace {

const QDateTime kNow(QDate(2026, 12, 20), QTime(12, 0, 0));

// No English month or day name, short or long, anywhere in Text.
bool HasEnglishNames(const QString& Text) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (int i = 1; i <= 12; ++i) {
        if (Text.contains(english.monthName(i, QLocale::ShortFormat))) {
            return true;
        }
    }
    for (int i = 1; i <= 7; ++i) {
        if (Text.contains(english.dayName(i, QLocale::ShortFormat))) {
            return true;
        }
    }
    return false;
}

} // namespace

class UkrainianLocaleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TClientTestRoot> FRoot;
    TProfile FProfile;

    void AddTicket(const QString& FileName, const QDateTime& Received) {
        TTicket t;
        t.ProfileId = FProfile.Id;
        t.FileName = FileName;
        t.Received = ToDateTime(Received);
        t.Agency = daTAVIR;
        t.Data = QStringLiteral("Квитанція до звіту ") + FileName;
        QVERIFY(SaveTicket(t));
    }

private slots:
    void initTestCase() {
        // The test runs as a fresh system would: the system locale speaks English.
        QCOMPARE(QLocale::system().monthName(12), QStringLiteral("December"));
        InstallUserLocale(); // what the program's start does
    }
    void init() {
        FRoot = std::make_unique<TClientTestRoot>();
        FProfile = TProfile();
        FProfile.Name = QStringLiteral("ТОВ \"Зразок\"");
        FProfile.Code = QStringLiteral("12345678");
        QVERIFY(InsertProfile(FProfile));
    }
    void cleanup() { FRoot.reset(); }

    void theSavedReceiptsListWritesUkrainianMonths() {
        AddTicket(QStringLiteral("a-1.xml"), QDateTime(QDate(2026, 12, 17), QTime(9, 8, 7)));
        AddTicket(QStringLiteral("b-2.xml"), QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0)));
        TFrameSavedTickets page(nullptr, [] { return ToDateTime(kNow); });
        page.resize(760, 420);
        page.SetProfileId(FProfile.Id);
        const QStringList dates = Column(page.ListView, 2);
        QCOMPARE(dates.size(), 2);
        const QString december = dates.at(0);
        const QString march = dates.at(1);
        QCOMPARE(december, QStringLiteral("2026 грудня 17 09:08:07"));
        QCOMPARE(march, QStringLiteral("2026 березня 02 10:00:00"));
        QVERIFY(!HasEnglishNames(december + march));
        SaveScreenshot(&page, QStringLiteral("saved-receipts-c-utf8"));
    }

    void theReceiptViewerWritesAUkrainianMonth() {
        TFormViewTicket viewer(nullptr);
        viewer.SetDate(ToDateTime(QDateTime(QDate(2026, 5, 14), QTime(9, 8, 7))));
        viewer.SetReportName(QStringLiteral("a-1.xml"));
        viewer.SetText(QStringLiteral("Квитанція №1"));
        viewer.show();
        QCOMPARE(viewer.LabelDate->text(), QStringLiteral("2026 травня 14    09:08:07"));
        SaveScreenshot(&viewer, QStringLiteral("receipt-viewer-c-utf8"));
    }

    // Qt's own widget follows the default locale the start set.
    void aDatePickersCalendarNamesMonthsAndDaysInUkrainian() {
        TFormReport1391101 form;
        form.SetProfileId(FProfile.Id);
        QDateEdit* picker = form.DateTimePickerHFILL;
        QCOMPARE(picker->locale().language(), QLocale::Ukrainian);
        QCalendarWidget* calendar = picker->calendarWidget();
        calendar->setSelectedDate(QDate(2026, 12, 17));
        calendar->show();
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        QCOMPARE(month->text(), QStringLiteral("грудень"));
        QCOMPARE(calendar->locale().dayName(1, QLocale::ShortFormat), QStringLiteral("пн"));
        SaveScreenshot(calendar, QStringLiteral("date-picker-calendar-c-utf8"));
    }

    // The lists sorted by their texts (the dialogs library's certificate lists, in this
    // process) put Ukrainian letters in the alphabet's order, not in code order.
    void textsSortInTheUkrainianAlphabet() {
        QVERIFY(QString::localeAwareCompare(QStringLiteral("Іванів"), QStringLiteral("Коваль")) < 0);
        QVERIFY(QString::localeAwareCompare(QStringLiteral("Євтух"), QStringLiteral("Жук")) < 0);
        QVERIFY(QString::localeAwareCompare(QStringLiteral("Ґава"), QStringLiteral("Дуб")) < 0);
    }
};

QTEST_MAIN(UkrainianLocaleTest)
#include "UkrainianLocaleTest.moc"

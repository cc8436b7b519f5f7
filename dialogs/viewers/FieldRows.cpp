/*
 * Builds the rows of a field list, the text lines made from them for printing and saving, and the
 * time stamps that end that text. documentLines wraps the output of rowLines with leading line
 * feeds and the stamp. stampNow takes UTC from the pinned clock or the system, shifts it with
 * fixedRuleLocal and writes it with timeText, so the machine's time zone has no part in it.
 */
#include "dialogs/viewers/FieldRows.h"

#include <QDate>

namespace qvdlg::viewers {
namespace {

constexpr int kPieceLength = 80;

// An empty function means the system clock. The static is shared by the whole process, so a test
// that pins it has to put it back.
std::function<QDateTime()>& clock() {
    static std::function<QDateTime()> pinned;
    return pinned;
}

QDate lastSunday(int year, int month) {
    QDate last(year, month, QDate(year, month, 1).daysInMonth());
    // Steps back from the month's last day by its weekday modulo 7. 31 October 2024 is a Thursday,
    // day 4, which gives the 27th; 31 March 2024 is a Sunday, 7 % 7 = 0, and stays.
    return last.addDays(-(last.dayOfWeek() % 7)); // Sunday is day 7
}

} // namespace

void FieldList::add(const QString& name, const QString& value, bool main, int picture) {
    if (!main && value.isEmpty()) {
        return;
    }
    rows_.push_back({name, value, main ? picture : kNoPicture, main});
}

QStringList rowLines(const std::vector<FieldRow>& rows) {
    const QString indent = QStringLiteral("\t\t");
    QStringList lines;
    for (const FieldRow& row : rows) {
        lines << indent + row.name + QLatin1Char(':');
        if (row.value.isEmpty()) {
            continue;
        }
        qsizetype at = 0;
        // The test is "more than", so the last piece is never empty: 80 characters make one line,
        // 160 make two, and 170 make pieces of 80, 80 and 10.
        while (row.value.size() - at > kPieceLength) {
            lines << indent + row.value.mid(at, kPieceLength);
            at += kPieceLength;
        }
        lines << indent + row.value.mid(at);
    }
    return lines;
}

QStringList documentLines(const std::vector<FieldRow>& rows, int lineFeeds,
                          const QString& stampTitle, const QString& stamp) {
    QStringList lines;
    if (lineFeeds > 0) {
        lines << QString(lineFeeds, QLatin1Char('\n'));
    }
    lines << rowLines(rows);
    lines << QStringLiteral("\n");
    lines << stampTitle + stamp;
    return lines;
}

QString timeText(const TimeFields& t, bool withTime, bool withSeconds) {
    // The widths are minimums: day 5 is written 05, while a day of 123 would keep all three
    // digits.
    QString text = QString::asprintf("%02u.%02u.%04u", t.day, t.month, t.year);
    if (withTime) {
        text += QString::asprintf(" %02u:%02u", t.hour, t.minute);
        if (withSeconds) {
            text += QString::asprintf(":%02u", t.second);
        }
    }
    return text;
}

QDateTime fixedRuleLocal(const QDateTime& utc) {
    const QDateTime u = utc.toUTC();
    const int year = u.date().year();
    const QDateTime start(lastSunday(year, 3), QTime(1, 0), Qt::UTC);
    const QDateTime end(lastSunday(year, 10), QTime(1, 0), Qt::UTC);
    // The start belongs to summer time and the end does not. On 27 October 2024, 00:59 UTC gives
    // 03:59 and 01:00 UTC gives 03:00, so local times in that hour occur twice.
    const int hours = u >= start && u < end ? 3 : 2;
    // Kept in UTC spec: only the wall-clock fields count, and the machine's own zone (its
    // summer-time gaps) must not move them.
    return u.addSecs(hours * 3600);
}

QString stampNow() {
    const QDateTime utc = clock() ? clock()() : QDateTime::currentDateTimeUtc();
    const QDateTime local = fixedRuleLocal(utc);
    const QDate d = local.date();
    const QTime t = local.time();
    return timeText({static_cast<unsigned>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()), static_cast<unsigned>(t.hour()),
                     static_cast<unsigned>(t.minute()), static_cast<unsigned>(t.second())});
}

void setClockForTests(std::function<QDateTime()> utcNow) {
    clock() = std::move(utcNow);
}

} // namespace qvdlg::viewers

// The mail date parser (MailDateParser.h). It consumes a copy of the text from the left:
// weekday, day, month, year, time, and what is left is the zone.
#include "client/services/mail/MailDateParser.h"

#include "client/services/core/Utils.h"

#include <QStringList>

namespace {

// Whole number of the text, or Default when it is not one.
int ToInt(const QString& Text, int Default) {
    bool ok = false;
    const int value = Text.trimmed().toInt(&ok);
    return ok ? value : Default;
}

// The text up to Delimiter (all of S when it has none), removed from S with the delimiter.
QString TakeUntil(QString& S, QChar Delimiter) {
    const qsizetype at = S.indexOf(Delimiter);
    QString head;
    if (at < 0) {
        head = S;
        S.clear();
    } else {
        head = S.left(at);
        S.remove(0, at + 1);
    }
    return head;
}

void TrimLeft(QString& S) {
    qsizetype i = 0;
    while (i < S.size() && S[i].isSpace()) {
        ++i;
    }
    S.remove(0, i);
}

int MonthNumber(const QString& Text) {
    static const QStringList names = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    return static_cast<int>(names.indexOf(Text.trimmed().toUpper())) + 1;
}

} // namespace

QDateTime ParseMailDateUtc(const QString& Text) {
    QString s = Text.trimmed();
    if (s.isEmpty()) {
        return {};
    }
    static const QStringList weekdays = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    if (weekdays.contains(s.left(3).toUpper())) {
        if (s.size() > 4 && s[3] == QLatin1Char(',') && s[4] != QLatin1Char(' ')) {
            s.insert(4, QLatin1Char(' '));
        }
        TakeUntil(s, QLatin1Char(' '));
        TrimLeft(s);
    }
    qsizetype firstDigit = 0;
    while (firstDigit < s.size() && !s[firstDigit].isDigit()) {
        ++firstDigit;
    }
    s.remove(0, firstDigit);

    const qsizetype dash = s.indexOf(QLatin1Char('-'));
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    const QChar delimiter = dash >= 1 && (blank < 0 || dash < blank) ? QLatin1Char('-') : QLatin1Char(' ');

    const int day = ToInt(TakeUntil(s, delimiter), 1);
    TrimLeft(s);
    const int month = MonthNumber(TakeUntil(s, delimiter));
    TrimLeft(s);

    QString yearText = TakeUntil(s, QLatin1Char(' '));
    int year = ToInt(yearText, -1);
    if (year < 0) {
        // A time written before the year ("15 May 10:20:30 2012"): the year is what follows,
        // and the time is read from the text taken first.
        year = ToInt(s, 1900);
        s = yearText;
    }
    if (year < 80) {
        year += 2000;
    } else if (year < 100) {
        year += 1900;
    }
    const QDate date(year, month, day);
    if (month == 0 || !date.isValid()) {
        return {};
    }

    bool am = false;
    bool pm = false;
    if (s.contains(QStringLiteral("AM"))) {
        s = s.left(s.indexOf(QStringLiteral("AM")));
        am = true;
    }
    if (s.contains(QStringLiteral("PM"))) {
        s = s.left(s.indexOf(QStringLiteral("PM")));
        pm = true;
    }
    QDateTime result(date, QTime(0, 0), Qt::UTC);
    if (s.contains(QLatin1Char(':'))) {
        QString timeText = TakeUntil(s, QLatin1Char(' '));
        TrimLeft(s);
        int hours = ToInt(TakeUntil(timeText, QLatin1Char(':')), 0);
        const int minutes = ToInt(TakeUntil(timeText, QLatin1Char(':')), 0);
        const int seconds = ToInt(timeText, 0);
        if (am && hours == 12) {
            hours = 0;
        }
        if (pm && hours < 12) {
            hours += 12;
        }
        const QTime time(hours, minutes, seconds);
        if (time.isValid()) {
            result = QDateTime(date, time, Qt::UTC);
        }
    }

    const QString zone = s.trimmed();
    if (zone.size() >= 5 && (zone[0] == QLatin1Char('+') || zone[0] == QLatin1Char('-'))) {
        bool hOk = false;
        bool mOk = false;
        const int h = zone.mid(1, 2).toInt(&hOk);
        const int m = zone.mid(3, 2).toInt(&mOk);
        if (hOk && mOk && QTime(h, m).isValid()) {
            const int offset = (h * 60 + m) * 60;
            result = result.addSecs(zone[0] == QLatin1Char('-') ? offset : -offset);
        }
    }
    return result;
}

TDateTime ParseMailDate(const QString& Text) {
    try {
        const QDateTime utc = ParseMailDateUtc(Text);
        return utc.isValid() ? ToDateTime(utc) : 0;
    } catch (...) {
        return 0;
    }
}

// The rows of the viewers' field lists and the text that printing and saving make of them.
// A row is a name and a value; main rows open a group or carry a key value and show a
// picture, plain rows show none and are left out when their value is empty.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qvdlg::viewers {

inline constexpr int kNoPicture = -1;

struct FieldRow {
    QString name;
    QString value;
    int picture = kNoPicture;
    bool main = false;
    bool operator==(const FieldRow&) const = default;
};

class FieldList {
public:
    // AddField: a plain row with an empty value is not added; a main row gets the picture.
    void add(const QString& name, const QString& value, bool main, int picture);
    void add(const FieldRow& row) { rows_.push_back(row); }
    const std::vector<FieldRow>& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }

private:
    std::vector<FieldRow> rows_;
};

// What a field frame shows: its rows and, when the object could not be read (whole or in
// part), the text of the error box to show.
struct FieldsResult {
    FieldList list;
    QString error; // empty: read without a fault
};

// The lines of the printed and saved text: "\t\t" + name + ":" for every row, then its
// value in pieces of at most 80 characters, each after "\t\t".
QStringList rowLines(const std::vector<FieldRow>& rows);

// The whole text: lineFeeds line feeds as the first line (none: no such line), the row
// lines, a line "\n", then stampTitle followed at once by the stamp.
QStringList documentLines(const std::vector<FieldRow>& rows, int lineFeeds,
                          const QString& stampTitle, const QString& stamp);

// "dd.mm.yyyy hh:nn:ss" of the fields as they are: a field out of its range is written as
// its number, never rejected. withSeconds false: "dd.mm.yyyy hh:nn"; dateOnly: "dd.mm.yyyy".
struct TimeFields {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
QString timeText(const TimeFields& time, bool withTime = true, bool withSeconds = true);

// The current local time for the stamps of printing and saving, by the libraries' fixed
// rule (UTC+2, UTC+3 from the last Sunday of March to the last Sunday of October, the
// switch at 01:00 UTC), written "dd.mm.yyyy hh:nn:ss".
QString stampNow();
// The local wall-clock fields of a UTC time (the result keeps the UTC spec).
QDateTime fixedRuleLocal(const QDateTime& utc);
// Tests pin the clock (UTC); nullptr puts back the system clock.
void setClockForTests(std::function<QDateTime()> utcNow);

} // namespace qvdlg::viewers

// Time comparisons and the fixed summer-time rule of local time. The rule ignores the
// machine's time-zone settings on purpose: local time is UTC+2 in winter and UTC+3 from
// the last Sunday of March to the last Sunday of October, the switch at 01:00 UTC.
#include "protection/engine/PkiEngine.h"

#include <chrono>

namespace veldan::engine {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134'774;

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// The last Sunday of the month by the fixed formula (valid for 1901 to 2099).
SystemTime lastSunday(int32_t year, uint16_t month, int32_t base) {
    SystemTime t{};
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = month;
    t.wDay = static_cast<uint16_t>(31 - (((year - 1900) / 4 + year - base) % 7));
    return t;
}

int32_t shift(PkiEngine* e, const SystemTime* in, SystemTime* out, bool toLocal) {
    if (!in || !out) {
        return 0;
    }
    int64_t ticks = 0;
    if (!toFileTime(*in, ticks)) {
        return 0;
    }
    int64_t hours = IsDst(e, in, toLocal ? 1 : 0) ? 3 : 2;
    ticks += (toLocal ? 1 : -1) * hours * 3600 * kTicksPerSecond;
    return fromFileTime(ticks, *out) ? 1 : 0;
}

} // namespace

bool toFileTime(const SystemTime& t, int64_t& fileTime) {
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > daysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999) {
        return false;
    }
    int64_t days = daysFromCivil(t.wYear, t.wMonth, t.wDay) + kDays1601To1970;
    fileTime = days * kTicksPerDay +
               ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * kTicksPerSecond +
               t.wMilliseconds * 10'000LL;
    return true;
}

bool fromFileTime(int64_t fileTime, SystemTime& t) {
    if (fileTime < 0) {
        return false;
    }
    int64_t days = fileTime / kTicksPerDay;
    int64_t rest = fileTime % kTicksPerDay;
    int64_t y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days - kDays1601To1970, y, m, d);
    if (y > 30827) {
        return false;
    }
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(m);
    t.wDay = static_cast<uint16_t>(d);
    t.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7); // 1601-01-01 was a Monday
    int64_t seconds = rest / kTicksPerSecond;
    t.wHour = static_cast<uint16_t>(seconds / 3600);
    t.wMinute = static_cast<uint16_t>(seconds / 60 % 60);
    t.wSecond = static_cast<uint16_t>(seconds % 60);
    t.wMilliseconds = static_cast<uint16_t>(rest % kTicksPerSecond / 10'000);
    return true;
}

SystemTime utcNow() {
    using namespace std::chrono;
    int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    SystemTime t{};
    fromFileTime((ms + kDays1601To1970 * 86'400'000LL) * 10'000, t);
    return t;
}

// A time that cannot be converted compares as -1 ("earlier"); the engine's own users
// convert first where that would be wrong (IsExpiredAt).
int32_t CompareTimes(PkiEngine*, const SystemTime* a, const SystemTime* b) {
    int64_t ta = 0;
    int64_t tb = 0;
    if (!a || !b || !toFileTime(*a, ta) || !toFileTime(*b, tb)) {
        return -1;
    }
    return ta < tb ? -1 : ta > tb ? 1 : 0;
}

int32_t GetDstStart(PkiEngine*, int32_t year, SystemTime* out) {
    if (!out) {
        return 0;
    }
    *out = lastSunday(year, 3, 1894);
    return 1;
}

int32_t GetDstEnd(PkiEngine*, int32_t year, SystemTime* out) {
    if (!out) {
        return 0;
    }
    *out = lastSunday(year, 10, 1897);
    return 1;
}

// The start instant belongs to summer time, the end instant to winter time.
int32_t IsDst(PkiEngine* e, const SystemTime* time, int32_t isUtc) {
    if (!time) {
        return 0;
    }
    SystemTime start = lastSunday(time->wYear, 3, 1894);
    SystemTime end = lastSunday(time->wYear, 10, 1897);
    start.wHour = end.wHour = isUtc ? 1 : 4;
    return CompareTimes(e, time, &start) >= 0 && CompareTimes(e, time, &end) < 0 ? 1 : 0;
}

int32_t UtcToLocal(PkiEngine* e, const SystemTime* utc, SystemTime* local) {
    return shift(e, utc, local, true);
}

int32_t LocalToUtc(PkiEngine* e, const SystemTime* local, SystemTime* utc) {
    return shift(e, local, utc, false);
}

} // namespace veldan::engine

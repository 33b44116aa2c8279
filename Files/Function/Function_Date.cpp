/*
 * Implements the date built-ins on a date held as a double that counts days, with 25569 standing
 * for the start of 1970. A typical built-in turns its argument into whole seconds, breaks those
 * down into a struct tm, reads or changes fields, and joins them back into seconds and then days.
 * The spans and the full datetime comparison skip this and work on the doubles directly. Two
 * globals are shared by everything here: the zone flag, which decides how seconds and fields map
 * to each other, and an optional fixed clock.
 */
#include "Files/Function/Function_Date.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace {

// True when dates are broken down and joined as UTC, false for local time. Both the script
// built-in and Date_SetTimezoneUTC write it.
bool g_utc = false;
// Zero or more replaces the system clock in Now(); a negative value means the real clock is used.
int64_t g_fixedNow = -1;

// The range in which the calendar conversions are defined.
constexpr int64_t kLocalFirst = 0, kLocalLast = 32536799999LL;
// The UTC range is wider than the local one by 12 hours at the start (43200 s) and 13 hours at the
// end (46800 s).
constexpr int64_t kUtcFirst = -43200, kUtcLast = 32536846799LL;

// Lengths for a common year; DaysInMonth supplies the 29 for February.
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeap(int year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }
// monthIndex counts from 0 as tm_mon does and must lie in 0 to 11, since the table lookup does not
// check it.
int DaysInMonth(int year, int monthIndex) { return monthIndex == 1 && IsLeap(year) ? 29 : kMonthDays[monthIndex]; }

int64_t Now()
{
    if (g_fixedNow >= 0) return g_fixedNow;
    return static_cast<int64_t>(std::time(nullptr));
}

double ArgDate(RValue* args, int i) { return KKGR(args, i); }

// Breaks down the date argument; false when it cannot be.
bool ArgTm(RValue* args, int i, struct tm* out) { return Date_Breakdown(Date_ToSeconds(ArgDate(args, i)), out); }

void SetNumber(RValue& r, double d) { Result_SetReal(r, d); }

// ---- built-ins -----------------------------------------------------------------------------------
void F_CurrentDatetime(RValue& r, CInstance*, CInstance*, int, RValue*) { SetNumber(r, Date_FromSeconds(Now())); }

// Fields beyond their usual range are carried over by Date_Join, so month 13 becomes January of
// the next year. Use F_ValidDatetime to reject such input instead.
void F_CreateDatetime(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t = {};
    t.tm_year = KKGI32(a, 0) - 1900;
    if (t.tm_year < 0) t.tm_year = 0;
    t.tm_mon = KKGI32(a, 1) - 1;
    t.tm_mday = KKGI32(a, 2);
    t.tm_hour = KKGI32(a, 3);
    t.tm_min = KKGI32(a, 4);
    t.tm_sec = KKGI32(a, 5);
    // A negative value makes mktime work out for itself whether daylight saving applies.
    t.tm_isdst = -1;
    const int64_t s = Date_Join(&t);
    if (s == -1) {
        RaiseRuntimeError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    SetNumber(r, Date_FromSeconds(s));
}

void F_ValidDatetime(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const int y = KKGI32(a, 0), mo = KKGI32(a, 1), d = KKGI32(a, 2), h = KKGI32(a, 3), mi = KKGI32(a, 4), s = KKGI32(a, 5);
    // The month test has to come before DaysInMonth, because the short circuit keeps a bad month
    // from indexing the table.
    const bool ok = y >= 1970 && mo >= 1 && mo <= 12 && d >= 1 && d <= DaysInMonth(y, mo - 1) && h >= 0 && h <= 23 &&
                    mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
    SetNumber(r, ok ? 1 : 0);
}

// The increments: which field moves, and by how many units per amount.
enum Field { Year, Month, Day, Hour, Minute, Second };
// Moves one calendar field and lets Date_Join carry the excess. One month after 31 January 2023 is
// first 31 February, which normalises to 3 March. A date that cannot be broken down gives -1.
template <Field F, int Per>
void F_Inc(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t;
    if (!ArgTm(a, 0, &t)) {
        SetNumber(r, -1);
        return;
    }
    const int amount = KKGI32(a, 1) * Per;
    switch (F) {
    case Year: t.tm_year += amount; break;
    case Month: t.tm_mon += amount; break;
    case Day: t.tm_mday += amount; break;
    case Hour: t.tm_hour += amount; break;
    case Minute: t.tm_min += amount; break;
    case Second: t.tm_sec += amount; break;
    }
    SetNumber(r, Date_FromSeconds(Date_Join(&t)));
}

// Counts from 1: the extra day passed in offsets the subtraction in Date_SecondsIntoYear, so 1
// January gives 86400 / 86400 = 1 at midnight.
int DayOfYear(const struct tm& t)
{
    return Date_SecondsIntoYear(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) / 86400;
}
// Counts from 0, unlike DayOfYear, so midnight on 1 January is 0.
int SecondOfYear(const struct tm& t) { return Date_SecondsIntoYear(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec); }

// A part of the broken-down date, with the value given on failure.
template <int (*Part)(const struct tm&), int OnFailure>
void F_Get(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t;
    SetNumber(r, ArgTm(a, 0, &t) ? Part(t) : OnFailure);
}
int PartYear(const struct tm& t) { return t.tm_year + 1900; }
int PartMonth(const struct tm& t) { return t.tm_mon + 1; }
// As the day count starts at 1, 1 to 6 January fall in week 0 and 7 January opens week 1.
int PartWeek(const struct tm& t) { return int(std::floor(DayOfYear(t) / 7.0)); }
int PartDay(const struct tm& t) { return t.tm_mday; }
int PartHour(const struct tm& t) { return t.tm_hour; }
int PartMinute(const struct tm& t) { return t.tm_min; }
int PartSecond(const struct tm& t) { return t.tm_sec; }
// 0 is Sunday, as in struct tm.
int PartWeekday(const struct tm& t) { return t.tm_wday; }
int PartDayOfYear(const struct tm& t) { return DayOfYear(t); }
// 2 January 03:00 is second 97200, which gives hour 27.
int PartHourOfYear(const struct tm& t) { return SecondOfYear(t) / 3600; }
int PartMinuteOfYear(const struct tm& t) { return SecondOfYear(t) / 60; }
int PartSecondOfYear(const struct tm& t) { return SecondOfYear(t); }
int PartDaysInMonth(const struct tm& t) { return DaysInMonth(t.tm_year + 1900, t.tm_mon); }

// The difference is in days, so Num / Den is the number of units per day: half a day with 24 / 1
// gives 12 hours. The absolute value makes the argument order irrelevant.
template <int Num, int Den>
void F_Span(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const double d = std::fabs(ArgDate(a, 0) - ArgDate(a, 1));
    SetNumber(r, d * (double(Num) / double(Den)));
}
// The year and month spans use the constants of a 365.25-day year.
void F_YearSpan(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetNumber(r, std::fabs(ArgDate(a, 0) - ArgDate(a, 1)) * 0.0027378507871321013); }
void F_MonthSpan(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetNumber(r, std::fabs(ArgDate(a, 0) - ArgDate(a, 1)) * 0.03285420944558522); }
void F_WeekSpan(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetNumber(r, std::fabs(ArgDate(a, 0) - ArgDate(a, 1)) * 0.14285714285714285); }

// Compares the raw doubles, so fractions of a second count here.
void F_CompareDatetime(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const double x = ArgDate(a, 0), y = ArgDate(a, 1);
    SetNumber(r, x == y ? 0 : (x > y ? 1 : -1));
}

int CompareKeys(double x, double y) { return x == y ? 0 : (x > y ? 1 : -1); }

// date_compare_date and date_compare_time: a date that cannot be broken down compares as -1.
template <bool Time>
void F_CompareParts(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t1, t2;
    if (!ArgTm(a, 0, &t1) || !ArgTm(a, 1, &t2)) {
        SetNumber(r, -1);
        return;
    }
    // The time key is the second of the day, so 01:02:03 gives 3723 whatever the date is.
    auto key = [](const struct tm& t) {
        return Time ? double(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) : double(t.tm_year * 366 + t.tm_mon * 31 + t.tm_mday);
    };
    SetNumber(r, CompareKeys(key(t1), key(t2)));
}

void F_DateOf(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t;
    if (!ArgTm(a, 0, &t)) {
        SetNumber(r, -1);
        return;
    }
    t.tm_sec = t.tm_min = t.tm_hour = 0;
    SetNumber(r, Date_FromSeconds(Date_Join(&t)));
}

// Keeps the time of day and moves it to 1 January 1970.
void F_TimeOf(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t;
    if (!ArgTm(a, 0, &t)) {
        SetNumber(r, -1);
        return;
    }
    t.tm_year = 70;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_wday = 4;
    t.tm_yday = 0;
    t.tm_isdst = -1;
    SetNumber(r, Date_FromSeconds(Date_Join(&t)));
}

template <char Conversion>
void F_DateText(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t;
    if (!ArgTm(a, 0, &t)) {
        RValue_SetString(&r, "invalid time");
        return;
    }
    const char format[] = {'%', Conversion, 0};
    char buffer[1024] = {};
    // strftime takes its names and layout from the current locale, so the user's locale is
    // selected just for this call. The setting is process-wide, and going back to "C" keeps number
    // formatting and parsing elsewhere on a decimal point.
    std::setlocale(LC_ALL, "");
    std::strftime(buffer, sizeof buffer, format, &t);
    std::setlocale(LC_ALL, "C");
    RValue_SetString(&r, buffer);
}

// A date that cannot be broken down counts as a common year and gives 365.
void F_DaysInYear(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t;
    SetNumber(r, ArgTm(a, 0, &t) && IsLeap(t.tm_year + 1900) ? 366 : 365);
}

void F_LeapYear(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    struct tm t;
    SetNumber(r, ArgTm(a, 0, &t) && IsLeap(t.tm_year + 1900) ? 1 : 0);
}

void F_IsToday(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // Both sides are broken down under the same zone setting, so "today" follows the zone
    // currently chosen.
    struct tm t, now;
    const bool ok = ArgTm(a, 0, &t) && Date_Breakdown(Now(), &now) && t.tm_year == now.tm_year && t.tm_mon == now.tm_mon &&
                    t.tm_yday == now.tm_yday;
    SetNumber(r, ok ? 1 : 0);
}

// Changes only how dates are broken down and joined from now on; date values already held by
// scripts keep their number.
void F_SetTimezone(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    g_utc = KKGI32(a, 0) != 0;
    SetNumber(r, 0);
}

void F_GetTimezone(RValue& r, CInstance*, CInstance*, int, RValue*) { SetNumber(r, g_utc ? 1 : 0); }

// Each row holds the script name, the handler and its argument count, which must cover the highest
// index the handler reads. Weeks reuse the day increment with 7 units, and the of_year parts fail
// with 0 where the plain parts fail with -1.
const BuiltinRow kDateRows[] = {
    {"date_current_datetime", F_CurrentDatetime, 0},
    {"date_create_datetime", F_CreateDatetime, 6},
    {"date_valid_datetime", F_ValidDatetime, 6},
    {"date_inc_year", F_Inc<Year, 1>, 2},
    {"date_inc_month", F_Inc<Month, 1>, 2},
    {"date_inc_week", F_Inc<Day, 7>, 2},
    {"date_inc_day", F_Inc<Day, 1>, 2},
    {"date_inc_hour", F_Inc<Hour, 1>, 2},
    {"date_inc_minute", F_Inc<Minute, 1>, 2},
    {"date_inc_second", F_Inc<Second, 1>, 2},
    {"date_get_year", F_Get<PartYear, -1>, 1},
    {"date_get_month", F_Get<PartMonth, -1>, 1},
    {"date_get_week", F_Get<PartWeek, -1>, 1},
    {"date_get_day", F_Get<PartDay, -1>, 1},
    {"date_get_hour", F_Get<PartHour, -1>, 1},
    {"date_get_minute", F_Get<PartMinute, -1>, 1},
    {"date_get_second", F_Get<PartSecond, -1>, 1},
    {"date_get_weekday", F_Get<PartWeekday, -1>, 1},
    {"date_get_day_of_year", F_Get<PartDayOfYear, 0>, 1},
    {"date_get_hour_of_year", F_Get<PartHourOfYear, 0>, 1},
    {"date_get_minute_of_year", F_Get<PartMinuteOfYear, 0>, 1},
    {"date_get_second_of_year", F_Get<PartSecondOfYear, 0>, 1},
    {"date_year_span", F_YearSpan, 2},
    {"date_month_span", F_MonthSpan, 2},
    {"date_week_span", F_WeekSpan, 2},
    {"date_day_span", F_Span<1, 1>, 2},
    {"date_hour_span", F_Span<24, 1>, 2},
    {"date_minute_span", F_Span<1440, 1>, 2},
    {"date_second_span", F_Span<86400, 1>, 2},
    {"date_compare_datetime", F_CompareDatetime, 2},
    {"date_compare_date", F_CompareParts<false>, 2},
    {"date_compare_time", F_CompareParts<true>, 2},
    {"date_date_of", F_DateOf, 1},
    {"date_time_of", F_TimeOf, 1},
    {"date_datetime_string", F_DateText<'c'>, 1},
    {"date_date_string", F_DateText<'x'>, 1},
    {"date_time_string", F_DateText<'X'>, 1},
    {"date_days_in_month", F_Get<PartDaysInMonth, 0>, 1},
    {"date_days_in_year", F_DaysInYear, 1},
    {"date_leap_year", F_LeapYear, 1},
    {"date_is_today", F_IsToday, 1},
    {"date_set_timezone", F_SetTimezone, 1},
    {"date_get_timezone", F_GetTimezone, 0},
};

} // namespace

// The cast drops the fraction. NaN, infinities and values too large for int64_t become INT64_MIN,
// which lies outside both calendar ranges, so Date_Breakdown then refuses them.
int64_t Date_ToSeconds(double date)
{
    const double s = (date - 25569.0) * 86400.0;
    return std::isfinite(s) && std::fabs(s) < 9.2e18 ? static_cast<int64_t>(s) : INT64_MIN;
}

// The added half second puts the value mid-second, so rounding in the division cannot push it into
// the previous second when Date_ToSeconds truncates. Second 10 comes back as about 10.5 and is cut
// to 10.
double Date_FromSeconds(int64_t seconds) { return (double(seconds) + 0.5) / 86400.0 + 25569.0; }

// Both range ends are inclusive. Out of range, out is left untouched and must not be read: -3600
// is accepted under UTC but refused under local time.
bool Date_Breakdown(int64_t seconds, struct tm* out)
{
    if (g_utc ? (seconds < kUtcFirst || seconds > kUtcLast) : (seconds < kLocalFirst || seconds > kLocalLast)) return false;
    const std::time_t t = static_cast<std::time_t>(seconds);
    return (g_utc ? gmtime_r(&t, out) : localtime_r(&t, out)) != nullptr;
}

// Normalises the caller's struct in place. Every negative result collapses to -1, so a time before
// 1970 looks the same as a failed conversion.
int64_t Date_Join(struct tm* fields)
{
    const std::time_t t = g_utc ? timegm(fields) : std::mktime(fields);
    return t < 0 ? -1 : static_cast<int64_t>(t);
}

// If the time is out of range the zeroed struct is returned, recognisable by tm_mday being 0.
struct tm Date_CurrentTm()
{
    struct tm out = {};
    Date_Breakdown(Now(), &out);
    return out;
}

void Date_SetTimezoneUTC(bool utc) { g_utc = utc; }
bool Date_TimezoneIsUTC() { return g_utc; }
void Date_SetFixedNow(int64_t seconds) { g_fixedNow = seconds; }

// Month and day count from 1. For 1 March 2024 at midnight the loop adds 31 + 29 = 60 days, giving
// 5184000. A negative year gives 0.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0) return 0;
    int days = 0;
    // The second bound keeps a month above 13 from reading past the table.
    for (int m = 0; m < month - 1 && m < 12; ++m) days += DaysInMonth(year, m);
    return (((days + day - 1) * 24 + hour) * 60 + minute) * 60 + second;
}

void Date_RegisterBuiltins() { BuiltinRows_Add(kDateRows); }

// Date built-ins in UTC (the local-time setting follows the machine's zone, so the calendar
// cases run in UTC; local time is checked only where its range rule decides).
#include "Files/Function/Function_Date.h"
#include "Files/Function/Function_Misc.h"

#include "BuiltinCallKit.h"

#include <gtest/gtest.h>

namespace {

// Each test starts in UTC with no error pending, since the timezone setting and the last message
// are global and a test may change them. Dates travel as real numbers counting days, and the tests
// build them through the built-ins themselves.
struct Dates : ::testing::Test {
    void SetUp() override
    {
        Date_RegisterBuiltins();
        Date_SetTimezoneUTC(true);
        Error_ClearLast();
    }
    static double N(const char* name, std::vector<Arg> args) { return CallBuiltin(name, std::move(args)).Real(); }
    static double Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return N("date_create_datetime", {y, mo, d, h, mi, s}); }
};

TEST_F(Dates, CreatedDatesBreakDownIntoTheirParts)
{
    // 25569 is the day number of 1 January 1970, and a created date carries an extra half second,
    // written as a fraction of the 86400 seconds in a day.
    EXPECT_EQ(Make(1970, 1, 1), 25569 + 0.5 / 86400);
    // Days of the year count from 1, weeks and hours from 0. The week is the day of the year
    // divided by 7: day 7 gives 1 and day 365 gives 52. Weekdays count from Sunday as 0, so
    // Tuesday is 2.
    const struct { int y, mo, d, h, mi, s; const char* part; double expected; } rows[] = {
        {1970, 1, 1, 0, 0, 0, "date_get_year", 1970},        {1970, 1, 1, 0, 0, 0, "date_get_day_of_year", 1},
        {1970, 1, 1, 0, 0, 0, "date_get_week", 0},           {1970, 1, 1, 0, 0, 0, "date_get_hour_of_year", 0},
        {2026, 1, 7, 0, 0, 0, "date_get_week", 1},           {2026, 12, 31, 0, 0, 0, "date_get_week", 52},
        {2026, 12, 15, 7, 8, 9, "date_get_month", 12},       {2026, 12, 15, 7, 8, 9, "date_get_weekday", 2},
        {2026, 12, 15, 7, 8, 9, "date_get_second", 9},       {2026, 2, 1, 1, 0, 0, "date_get_hour_of_year", 31 * 24 + 1},
        {2024, 2, 10, 0, 0, 0, "date_days_in_month", 29},    {2000, 6, 1, 0, 0, 0, "date_days_in_year", 366},
        {2100, 6, 1, 0, 0, 0, "date_leap_year", 0},          {2026, 3, 1, 0, 0, 0, "date_get_day_of_year", 60},
    };
    for (const auto& r : rows) EXPECT_EQ(N(r.part, {Make(r.y, r.mo, r.d, r.h, r.mi, r.s)}), r.expected) << r.part << " " << r.y << "-" << r.mo << "-" << r.d;
}

TEST_F(Dates, ValidityIncrementsAndSpans)
{
    // 2000 is a leap year but 2100 is not, being a century that 400 does not divide. Times before
    // 1970 and negative parts are invalid too.
    const struct { int y, mo, d, h, mi, s; double valid; } valid[] = {
        {2000, 2, 29, 0, 0, 0, 1}, {2100, 2, 29, 0, 0, 0, 0}, {1969, 12, 31, 23, 59, 59, 0}, {2026, 1, 1, -1, 0, 0, 0}, {-5, 1, 1, 0, 0, 0, 0},
    };
    for (const auto& v : valid) EXPECT_EQ(N("date_valid_datetime", {v.y, v.mo, v.d, v.h, v.mi, v.s}), v.valid) << v.y << "-" << v.mo << "-" << v.d;

    const double jan31 = Make(2026, 1, 31);
    EXPECT_EQ(N("date_inc_day", {jan31, 0}), jan31);
    // 28 days lead to 28 February and three more to 3 March; in leap year 2024 the same step ends
    // on 2 March.
    EXPECT_EQ(N("date_inc_day", {jan31, 31}), Make(2026, 3, 3));
    EXPECT_EQ(N("date_inc_day", {Make(2024, 1, 31), 31}), Make(2024, 3, 2));
    EXPECT_EQ(N("date_inc_month", {Make(2026, 11, 15), 2}), Make(2027, 1, 15));
    EXPECT_EQ(N("date_inc_week", {jan31, 1}), Make(2026, 2, 7));
    // An average month is 365.25 / 12 = 30.4375 days, hence the tolerance for the division.
    EXPECT_NEAR(N("date_month_span", {0.0, 365.25}), 12, 1e-12);
    EXPECT_EQ(N("date_day_span", {3.0, 1.0}), N("date_day_span", {1.0, 3.0}));
    EXPECT_EQ(N("date_compare_date", {Make(2026, 5, 5, 10), Make(2026, 5, 5, 23)}), 0);
    EXPECT_EQ(N("date_compare_time", {Make(2026, 5, 5, 10), Make(2026, 5, 6, 23)}), -1);
    EXPECT_EQ(N("date_compare_datetime", {jan31, jan31}), 0);
    EXPECT_EQ(N("date_date_of", {Make(2026, 5, 5, 10, 30)}), Make(2026, 5, 5));
    // The time alone is returned as a moment on 1 January 1970, not as a bare fraction of a day.
    EXPECT_EQ(N("date_time_of", {Make(2026, 5, 5, 10, 30)}), Make(1970, 1, 1, 10, 30));
}

TEST_F(Dates, RangesAndTimezoneSetting)
{
    // Called only for the message it leaves; the date itself is not used.
    Make(1969, 12, 31);
    EXPECT_EQ(std::string(Error_LastMessage()), "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    const double noonBefore1970 = 25569 - 0.5 + 0.5 / 86400;   // 31 December 1969 12:00 UTC
    EXPECT_EQ(N("date_get_hour", {noonBefore1970}), 12) << "UTC breaks down from 12:00 on 31 December 1969";
    // A date too far back to be broken down still gets a defined answer from each built-in: a
    // fixed text, 365 days, or -1.
    EXPECT_EQ(CallBuiltin("date_datetime_string", {-100000.0}).Text(), "invalid time");
    EXPECT_EQ(N("date_days_in_year", {-100000.0}), 365);
    EXPECT_EQ(N("date_compare_date", {-100000.0, 1.0}), -1) << "a date that cannot be broken down is never read";

    N("date_set_timezone", {0});
    EXPECT_EQ(N("date_get_timezone", {}), 0);
    EXPECT_EQ(N("date_get_hour", {noonBefore1970}), -1) << "local time breaks down from 1970 on";
    // A value other than 0 selects UTC and reads back as 1. The switch also has to come before the
    // calendar checks below.
    N("date_set_timezone", {5});
    EXPECT_EQ(N("date_get_timezone", {}), 1);

    Date_SetFixedNow(1797318489);   // 15 December 2026, 07:08:09 UTC
    EXPECT_EQ(N("date_current_datetime", {}), Date_FromSeconds(1797318489));
    EXPECT_EQ(N("date_is_today", {Make(2026, 12, 15, 23)}), 1);
    EXPECT_EQ(N("date_is_today", {Make(2026, 12, 14, 23)}), 0);
    EXPECT_EQ(Date_CurrentTm().tm_min, 8);
    Date_SetFixedNow(-1);
    // Without that half second, division by 86400 could leave a date a hair below its second, and
    // cutting off the fraction would then lose one.
    for (int64_t t : {int64_t(0), int64_t(1), int64_t(1797318489)}) EXPECT_EQ(Date_ToSeconds(Date_FromSeconds(t)), t) << "the half second makes the round trip exact";
}

} // namespace

// Dates and times for scripts.
//
// A date value is a double counting days since 30 December 1899 00:00, the fraction being the
// time of day (day 25569 is 1 January 1970 00:00 UTC). Every date built-in first turns its date
// into whole seconds since 1970 (Date_ToSeconds) and every date it returns comes back through
// Date_FromSeconds, whose half second makes the round trip exact. A date stands for an instant;
// the module-wide time-zone setting (local time at start, or UTC) only decides how that instant
// is split into calendar fields and how fields are joined back.
#pragma once

#include <cstdint>
#include <ctime>

int64_t Date_ToSeconds(double date);        // trunc((d − 25569) × 86400)
double Date_FromSeconds(int64_t seconds);   // (t + 0.5) / 86400 + 25569

// Breaks t down by the setting; false outside the range the conversion supports.
bool Date_Breakdown(int64_t seconds, struct tm* out);
// Joins fields back by the setting (out-of-range fields normalised); -1 before 1970.
int64_t Date_Join(struct tm* fields);

// The current time broken down by the setting (the current_* built-in variables).
struct tm Date_CurrentTm();
void Date_SetTimezoneUTC(bool utc);
bool Date_TimezoneIsUTC();
// Tests fix "now" (seconds since 1970); a negative value returns to the system clock.
void Date_SetFixedNow(int64_t seconds);

// Whole seconds from 1 January 00:00 of the year to the given moment (month 1-12); 0 for a
// negative year.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// Adds the date_* names to the built-in table in their order (called by the misc group).
void Date_RegisterBuiltins();

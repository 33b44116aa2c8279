// Text parsers shared by the value conversions and the operators.
//
// None of them skips leading white space. Numbers are read as strtod reads them (decimal or
// hexadecimal forms, "inf", "nan"); a text that does not read as a number but starts with "ref "
// is read after that prefix. Integers are base 10 with an optional sign and clamp on overflow.
// The Try forms report success only; the others raise their message when asked to report.
#pragma once

#include <cstdint>

bool String_TryParseReal(const char* text, double* out);
bool String_TryParseBool(const char* text, bool* out);       // number > 0.5, or "true"/"false" in any case
bool String_TryParseInt64(const char* text, int64_t* out);   // leading digits, signed
bool String_TryParseUInt64(const char* text, uint64_t* out); // leading digits; a minus sign wraps

// "unable to convert string \"%s\" to float" / "... to bool" / "... to int64" when report is set.
double String_ToReal(const char* text, bool report, bool* failed);
bool String_ToBool(const char* text, bool report, bool* failed);
int64_t String_ToInt64(const char* text, bool report, bool* failed);

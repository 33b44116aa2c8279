/*
 * Turns text into reals, booleans and integers through two shared readers: one built on strtod
 * serves reals and booleans, the other gathers digits for both integer parsers. A parser that
 * fails still stores zero or false, so its output is defined either way. The String_To wrappers
 * set the failure flag before they raise.
 */
#include "Files/Code/Code_StringParse.h"

#include "Files/Code/Code_Error.h"

#include <cstdlib>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtod without its white-space skip; true when something was read.
bool ReadNumber(const char* text, double* out)
{
    // strtod would skip leading white space itself, so such text has to be turned away first.
    if (!text || !*text || IsSpace(*text)) {
        *out = 0.0;
        return false;
    }
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end != text;
}

bool ReadReal(const char* text, double* out)
{
    if (ReadNumber(text, out)) return true;
    // "ref 12" gives 12, but a second space after "ref" fails in ReadNumber.
    if (text && text[0] == 'r' && text[1] == 'e' && text[2] == 'f' && text[3] == ' ')
        return ReadNumber(text + 4, out);
    return false;
}

// word must be lower case, since only text is folded.
bool EqualsNoCase(const char* text, const char* word)
{
    for (; *word; ++text, ++word) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != *word) return false;
    }
    return *text == 0;
}

// Optional sign, then base-10 digits accumulated as an unsigned magnitude; saturates on overflow.
bool ReadDigits(const char* text, bool* negative, uint64_t* magnitude, bool* overflow)
{
    *negative = false;
    *magnitude = 0;
    *overflow = false;
    if (!text) return false;
    const char* p = text;
    if (*p == '+' || *p == '-') *negative = *p++ == '-';
    const char* digits = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t d = uint64_t(*p - '0');
        // Tested before multiplying, so the magnitude never wraps: after 1844674407370955161 a
        // digit 5 still fits, while 6 sets overflow, which then stays set.
        if (*magnitude > (UINT64_MAX - d) / 10) *overflow = true;
        else *magnitude = *magnitude * 10 + d;
    }
    return p != digits;
}

} // namespace

bool String_TryParseReal(const char* text, double* out) { return ReadReal(text, out); }

bool String_TryParseBool(const char* text, bool* out)
{
    double d;
    // "nan" reads as a number and compares false, so it succeeds with false.
    if (ReadReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (text && EqualsNoCase(text, "true")) { *out = true; return true; }
    if (text && EqualsNoCase(text, "false")) { *out = false; return true; }
    *out = false;
    return false;
}

bool String_TryParseInt64(const char* text, int64_t* out)
{
    bool negative, overflow;
    uint64_t m;
    if (!ReadDigits(text, &negative, &m, &overflow)) {
        *out = 0;
        return false;
    }
    // The negative side reaches one further: for -9223372036854775808 m is 2^63, and the unsigned
    // 0 - m converts to INT64_MIN.
    if (negative) *out = (overflow || m > uint64_t(INT64_MAX) + 1) ? INT64_MIN : int64_t(0 - m);
    else *out = (overflow || m > uint64_t(INT64_MAX)) ? INT64_MAX : int64_t(m);
    return true;
}

// "-1" gives UINT64_MAX; overflow is decided before the sign, so an oversized negative gives
// UINT64_MAX too.
bool String_TryParseUInt64(const char* text, uint64_t* out)
{
    bool negative, overflow;
    uint64_t m;
    if (!ReadDigits(text, &negative, &m, &overflow)) {
        *out = 0;
        return false;
    }
    *out = overflow ? UINT64_MAX : (negative ? 0 - m : m);
    return true;
}

double String_ToReal(const char* text, bool report, bool* failed)
{
    double d;
    *failed = !ReadReal(text, &d);
    if (*failed && report) RaiseRuntimeError("unable to convert string \"%s\" to float", text ? text : "");
    return d;
}

bool String_ToBool(const char* text, bool report, bool* failed)
{
    bool b;
    *failed = !String_TryParseBool(text, &b);
    if (*failed && report) RaiseRuntimeError("unable to convert string \"%s\" to bool", text ? text : "");
    return b;
}

int64_t String_ToInt64(const char* text, bool report, bool* failed)
{
    int64_t v;
    *failed = !String_TryParseInt64(text, &v);
    // A clamped number counts as success, so only text without leading digits raises.
    if (*failed && report) RaiseRuntimeError("unable to convert string \"%s\" to int64", text ? text : "");
    return v;
}

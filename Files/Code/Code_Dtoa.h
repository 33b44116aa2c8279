// Number-to-text formatting of the script runtime.
//
// A double becomes the shortest decimal text that reads back as the same double (or, on request,
// at most n correctly rounded significant digits). The work is split in two steps:
//   Dtoa_Digits        binary value -> decimal digit string d1..dn and a point position e, the
//                      value being 0.d1..dn x 10^e (no sign, no trailing zeros)
//   Dtoa_FormatDigits  digits -> text: fixed form for -5 <= e <= n + 20, else exponential form
//                      ("1e+21", "1.5e-7")
// Double_FormatShortest chains both and handles zero, infinities and NaN itself. The conversion
// keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

// Description of a binary floating-point format, as the generic digit generator takes it.
struct DtoaFormat {
    int32_t nbits;              // mantissa bits, hidden bit included
    int32_t emin;               // exponent of the smallest subnormal's lowest bit
    int32_t emax;               // largest binary exponent of the mantissa's lowest bit
    int32_t rounding;           // 1: round to nearest
    int32_t suddenUnderflow;    // 0: gradual underflow
    int32_t intMax;             // integer-digit limit of the fast paths
};
extern const DtoaFormat g_DtoaDoubleFormat;   // IEEE double {53, -1074, 971, 1, 0, 14}

// Kinds of value handed to the generator; DTOA_NEGATIVE may be or-ed into any kind.
enum : int32_t {
    DTOA_ZERO = 0,
    DTOA_NORMAL = 1,
    DTOA_DENORMAL = 2,
    DTOA_INFINITE = 3,
    DTOA_NAN = 4,
    DTOA_NEGATIVE = 8,
};

// Modes: 0 shortest round-trip digits, 2 at most ndigits significant digits (round half to even
// on exact ties).
enum : int32_t { DTOA_MODE_SHORTEST = 0, DTOA_MODE_PRECISION = 2 };

// Formats *value into buffer (size bytes) and returns the terminating NUL written, or null when
// the buffer is too small (a buffer of ndigits + 10 bytes or fewer never gets a finite number;
// 256 bytes always suffice for ndigits 0). ndigits <= 0: shortest round-trip form.
char* Double_FormatShortest(char* buffer, const double* value, int ndigits, size_t size);

// Digits of mantissa x 2^exponent (mantissa words least significant first) in the given format.
// Returns a new digit string (free it with Dtoa_FreeDigits or hand it to Dtoa_FormatDigits), with
// *decpt the point position and *end its terminator; null for a format or kind it cannot convert.
// Infinities and NaN give "Infinity" / "NaN" with *decpt 9999; zero gives "0" with *decpt 1.
char* Dtoa_Digits(const DtoaFormat* format, int exponent, const uint32_t* mantissa, int kind,
                  int mode, int ndigits, int* decpt, char** end);
void Dtoa_FreeDigits(char* digits);

// Lays the digits out as text (rules above), releases the digit string and returns the end of
// the text, or null when it does not fit in size bytes.
char* Dtoa_FormatDigits(char* buffer, char* digits, char* end, int decpt, bool negative, size_t size);

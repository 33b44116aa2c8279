// Number-to-text formatting: digit generation and layout (see the header for the two steps).
//
// The digits come from the standard library's correctly rounded conversion: std::to_chars in
// scientific form gives the shortest round-trip digits without a precision, and exactly rounded
// digits (ties to even) with one. Both write "d[.ddd]e<sign><exp>", from which the digit string
// and the point position are read back. Nothing here allocates except the public Dtoa_Digits,
// whose caller owns the digit string it returns.
#include "Files/Code/Code_Dtoa.h"

#include "Platform/MemoryManager.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

const DtoaFormat g_DtoaDoubleFormat = {53, -1074, 971, 1, 0, 14};

namespace {

// A double has at most 767 significant decimal digits; more requested digits would all be zeros,
// which the digit string drops anyway.
constexpr int kMaxDigits = 800;
constexpr int kSpecialDecpt = 9999;

// Digits of a finite positive double into out (kMaxDigits + 32 bytes), trailing zeros dropped.
// Returns the digit count; *decpt receives the point position.
int GenerateDigits(double value, int mode, int ndigits, char* out, int* decpt)
{
    char text[kMaxDigits + 40];
    std::to_chars_result r;
    if (mode == DTOA_MODE_SHORTEST || ndigits <= 0) {
        r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    } else {
        if (ndigits > kMaxDigits) ndigits = kMaxDigits;
        r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, ndigits - 1);
    }
    const char* p = text;
    const char* stop = r.ptr;
    int n = 0;
    for (; p < stop && *p != 'e'; ++p)
        if (*p != '.') out[n++] = *p;
    int exponent = 0;
    if (p < stop) std::from_chars(p + 1 + (p[1] == '+'), stop, exponent);
    while (n > 1 && out[n - 1] == '0') --n;
    out[n] = '\0';
    *decpt = exponent + 1;
    return n;
}

size_t DecimalWidth(unsigned v)
{
    size_t w = 1;
    while (v >= 10) { v /= 10; ++w; }
    return w;
}

// The layout rules; returns the terminating NUL or null when the text does not fit.
char* LayOut(char* buffer, const char* digits, size_t n, int decpt, bool negative, size_t size)
{
    if (size < n + 6) return nullptr;
    char* out = buffer;
    if (decpt == kSpecialDecpt) {   // "Infinity" / "NaN" from the generator
        size_t need = size_t(negative) + n + 1;
        if (need > size) return nullptr;
        if (negative) *out++ = '-';
        std::memcpy(out, digits, n);
        out[n] = '\0';
        return out + n;
    }
    const long e = decpt;
    if (e < -5 || e > long(n) + 20) {
        const long x = e - 1;
        const unsigned ax = unsigned(x < 0 ? -x : x);
        size_t need = size_t(negative) + n + (n > 1 ? 1 : 0) + 2 + DecimalWidth(ax) + 1;
        if (need > size) return nullptr;
        if (negative) *out++ = '-';
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, n - 1);
            out += n - 1;
        }
        *out++ = 'e';
        *out++ = x < 0 ? '-' : '+';
        out = std::to_chars(out, buffer + size, ax).ptr;
        *out = '\0';
        return out;
    }
    if (e > 0) {
        const size_t ue = size_t(e);
        size_t need = size_t(negative) + (ue > n ? ue : n) + (ue < n ? 1 : 0) + 1;
        if (need > size) return nullptr;
        if (negative) *out++ = '-';
        if (ue >= n) {
            std::memcpy(out, digits, n);
            out += n;
            std::memset(out, '0', ue - n);
            out += ue - n;
        } else {
            std::memcpy(out, digits, ue);
            out += ue;
            *out++ = '.';
            std::memcpy(out, digits + ue, n - ue);
            out += n - ue;
        }
        *out = '\0';
        return out;
    }
    const size_t zeros = size_t(-e);
    size_t need = size_t(negative) + 2 + zeros + n + 1;
    if (need > size) return nullptr;
    if (negative) *out++ = '-';
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', zeros);
    out += zeros;
    std::memcpy(out, digits, n);
    out += n;
    *out = '\0';
    return out;
}

char* CopyText(char* buffer, const char* text, size_t size)
{
    size_t n = std::strlen(text);
    if (n + 1 > size) return nullptr;
    std::memcpy(buffer, text, n + 1);
    return buffer + n;
}

} // namespace

char* Double_FormatShortest(char* buffer, const double* value, int ndigits, size_t size)
{
    if (!buffer || !value) return nullptr;
    if (ndigits < 0) ndigits = 0;
    if (size < size_t(ndigits) + 10) return nullptr;

    const uint64_t bits = std::bit_cast<uint64_t>(*value);
    const bool negative = (bits >> 63) != 0;
    const uint32_t biased = uint32_t(bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);

    if (biased == 0x7FF) {
        if (fraction != 0) return CopyText(buffer, "NaN", size);
        return CopyText(buffer, negative ? "-Infinity" : "Infinity", size);
    }
    if ((bits << 1) == 0) return CopyText(buffer, negative ? "-0" : "0", size);

    char digits[kMaxDigits + 32];
    int decpt = 0;
    const int mode = ndigits == 0 ? DTOA_MODE_SHORTEST : DTOA_MODE_PRECISION;
    const int n = GenerateDigits(std::fabs(*value), mode, ndigits, digits, &decpt);
    return LayOut(buffer, digits, size_t(n), decpt, negative, size);
}

char* Dtoa_Digits(const DtoaFormat* format, int exponent, const uint32_t* mantissa, int kind,
                  int mode, int ndigits, int* decpt, char** end)
{
    if (!format || !decpt || !end) return nullptr;
    // The generator serves the IEEE double format, the only one the runtime describes.
    if (format->nbits != 53 || format->emin != -1074 || format->emax != 971) return nullptr;
    if (mode != DTOA_MODE_SHORTEST && mode != DTOA_MODE_PRECISION) return nullptr;

    char local[kMaxDigits + 32];
    const char* text = local;
    int n = 0;
    switch (kind & 7) {
    case DTOA_ZERO: text = "0"; n = 1; *decpt = 1; break;
    case DTOA_INFINITE: text = "Infinity"; n = 8; *decpt = kSpecialDecpt; break;
    case DTOA_NAN: text = "NaN"; n = 3; *decpt = kSpecialDecpt; break;
    case DTOA_NORMAL:
    case DTOA_DENORMAL: {
        if (!mantissa) return nullptr;
        const uint64_t m = uint64_t(mantissa[0]) | (uint64_t(mantissa[1]) << 32);
        if (m == 0 || m >> 53) return nullptr;
        if (exponent < format->emin || exponent > format->emax) return nullptr;
        const double value = std::ldexp(double(m), exponent);   // exact: m has at most 53 bits
        if (!std::isfinite(value) || value == 0.0) return nullptr;
        n = GenerateDigits(value, mode, mode == DTOA_MODE_SHORTEST ? 0 : ndigits, local, decpt);
        break;
    }
    default: return nullptr;
    }
    char* digits = static_cast<char*>(MemoryManager::Alloc(uint64_t(n) + 1, __FILE__, __LINE__, false));
    if (!digits) return nullptr;
    std::memcpy(digits, text, size_t(n));
    digits[n] = '\0';
    *end = digits + n;
    return digits;
}

void Dtoa_FreeDigits(char* digits)
{
    MemoryManager::Free(digits);
}

char* Dtoa_FormatDigits(char* buffer, char* digits, char* end, int decpt, bool negative, size_t size)
{
    if (!digits) return nullptr;
    char* result = nullptr;
    if (buffer && end >= digits) result = LayOut(buffer, digits, size_t(end - digits), decpt, negative, size);
    Dtoa_FreeDigits(digits);
    return result;
}

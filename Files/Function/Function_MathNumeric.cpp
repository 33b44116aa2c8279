// Numeric, geometry and conversion built-ins, and the section of the "Math.." group that
// registers them with the string built-ins (abs .. angle_difference).
//
// Precision is part of the behaviour: functions that read floats (arcsin's argument and the
// geometry functions) compute in single precision with single-precision constants, and their
// result is widened only when stored. The comparison epsilon (g_CompareEpsilon) both snaps tiny
// trigonometric results to zero and widens the domain of the arc sine and arc cosine.
#include "Files/Function/Function_MathNumeric.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_String.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.1415927f;

#define NUMERIC_BUILTIN(name)                                                                                     \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* argv)

inline double Snap(double r) { return std::fabs(r) < g_CompareEpsilon ? 0.0 : r; }

// One-argument functions of a number: the built-in applies f to KKGR of argument 0.
template <double (*F)(double)>
NUMERIC_BUILTIN(F_Unary)
{
    ArgList<1> args(argc, argv);
    Result_SetReal(result, F(KKGR(args, 0)));
}

template <double (*F)(double, double)>
NUMERIC_BUILTIN(F_Binary)
{
    ArgList<2> args(argc, argv);
    Result_SetReal(result, F(KKGR(args, 0), KKGR(args, 1)));
}

// ---- Rounding, powers, logarithms -------------------------------------------------------------

double Abs(double x) { return std::fabs(x); }

// Nearest integer, ties to even (the processor's round-to-nearest), through a 64-bit integer:
// NaN, the infinities and values outside the 64-bit range give 0.
double Round(double x)
{
    const double r = std::nearbyint(x);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0.0;
    return double(int64_t(r));
}

double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Sign(double x) { return x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0; }   // NaN: -1
double Frac(double x) { return x - std::trunc(x); }
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log10(x); }
double Logn(double n, double x) { return std::log(x) / std::log(n); }
double Power(double x, double y) { return std::pow(x, y); }
double DegToRad(double x) { return x * kPi / 180.0; }
double RadToDeg(double x) { return x * 180.0 / kPi; }

NUMERIC_BUILTIN(F_Sqrt)
{
    ArgList<1> args(argc, argv);
    const double x = KKGR(args, 0);
    Result_SetReal(result, 0);
    if (std::isnan(x)) RaiseRuntimeError("Cannot apply sqrt to NaN");
    else if (x < 0) RaiseRuntimeError("Cannot apply sqrt to negative number.");
    else Result_SetReal(result, std::sqrt(x));
}

// ---- Trigonometry -----------------------------------------------------------------------------

double Sin(double x) { return Snap(std::sin(x)); }
double Cos(double x) { return Snap(std::cos(x)); }
double Tan(double x) { return Snap(std::tan(x)); }
double Arctan(double x) { return Snap(std::atan(x)); }
double Arctan2(double y, double x) { return Snap(std::atan2(y, x)); }
double DSin(double x) { return Snap(std::sin(x * kPi / 180.0)); }
double DCos(double x) { return Snap(std::cos(x * kPi / 180.0)); }
double DTan(double x) { return Snap(std::tan(x * kPi / 180.0)); }
double DArctan(double x) { return Snap(std::atan(x) * 180.0 / kPi); }
double DArctan2(double y, double x) { return Snap(std::atan2(y, x) * 180.0 / kPi); }

// Arc sine and arc cosine: the domain is [-1, 1] widened by the epsilon; inside it the argument
// is clamped to [-1, 1]. Outside, the error is raised and the result stays 0.
void ArcFunction(RValue& result, double x, bool sine, bool degrees)
{
    Result_SetReal(result, 0);
    const double e = g_CompareEpsilon;
    if (x < -1.0 - e || x > 1.0 + e) {
        RaiseRuntimeError(sine ? "Error in function arcsin()." : "Error in function arccos().");
        return;
    }
    x = std::clamp(x, -1.0, 1.0);
    double r = sine ? std::asin(x) : std::acos(x);
    if (degrees) r = r * 180.0 / kPi;
    Result_SetReal(result, Snap(r));
}

NUMERIC_BUILTIN(F_Arcsin)
{
    ArgList<1> args(argc, argv);
    ArcFunction(result, double(KKGF(args, 0)), true, false);
}

NUMERIC_BUILTIN(F_Arccos)
{
    ArgList<1> args(argc, argv);
    ArcFunction(result, KKGR(args, 0), false, false);
}

NUMERIC_BUILTIN(F_DArcsin)
{
    ArgList<1> args(argc, argv);
    ArcFunction(result, KKGR(args, 0), true, true);
}

NUMERIC_BUILTIN(F_DArccos)
{
    ArgList<1> args(argc, argv);
    ArcFunction(result, KKGR(args, 0), false, true);
}

// ---- Aggregates -------------------------------------------------------------------------------

// min and max: the result is the winning argument itself, in its own kind; the first of equal
// values wins and a NaN first argument is never replaced.
void Extreme(RValue& result, int argc, RValue* argv, bool wantMax)
{
    if (argc < 1) {
        Result_SetReal(result, 0);
        return;
    }
    RValue_Assign(&result, &argv[0]);
    double best = KKGR(argv, 0);
    for (int i = 1; i < argc; ++i) {
        const double c = KKGR(argv, i);
        if (wantMax ? best < c : best > c) {
            RValue_Assign(&result, &argv[i]);
            best = c;
        }
    }
}

NUMERIC_BUILTIN(F_Min) { Extreme(result, argc, argv, false); }
NUMERIC_BUILTIN(F_Max) { Extreme(result, argc, argv, true); }

NUMERIC_BUILTIN(F_Mean)
{
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += KKGR(argv, i);
    Result_SetReal(result, argc > 0 ? sum / argc : 0.0);
}

NUMERIC_BUILTIN(F_Median)
{
    if (argc < 1) {
        Result_SetReal(result, 0);
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) values[size_t(i)] = KKGR(argv, i);
    // NaN sorts after every number, so the order stays a strict weak order.
    std::sort(values.begin(), values.end(),
              [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    Result_SetReal(result, values[size_t(argc / 2)]);
}

NUMERIC_BUILTIN(F_Choose)
{
    if (argc < 1) {
        Result_SetReal(result, 0);
        return;
    }
    const float drawn = float(Random_Int(argc));
    const int k = std::min(int(drawn), argc - 1);
    RValue_Assign(&result, &argv[k]);
}

NUMERIC_BUILTIN(F_Clamp)
{
    ArgList<3> args(argc, argv);
    const double x = KKGR(args, 0), low = KKGR(args, 1), high = KKGR(args, 2);
    const double m = low > x ? low : x;
    Result_SetReal(result, high < m ? high : m);
}

NUMERIC_BUILTIN(F_Lerp)
{
    ArgList<3> args(argc, argv);
    const double a = KKGR(args, 0), b = KKGR(args, 1), t = KKGR(args, 2);
    Result_SetReal(result, t * (b - a) + a);
}

// ---- Conversions ------------------------------------------------------------------------------

NUMERIC_BUILTIN(F_Real)
{
    ArgList<1> args(argc, argv);
    const RValue* v = &args[0];
    Result_SetReal(result, RValue_GetKind(v) == RVK_NUMBER ? v->real : RValue_ToReal(v));
}

NUMERIC_BUILTIN(F_Bool)
{
    ArgList<1> args(argc, argv);
    Result_SetBool(result, RValue_ToBool(&args[0]));
}

NUMERIC_BUILTIN(F_Int64)
{
    ArgList<1> args(argc, argv);
    const int64_t v = RValue_ToInt64(&args[0]);
    RValue_FreeIfRef(&result);
    result.i64 = v;
    result.flags = 0;
    result.kind = RVK_INT64;
}

NUMERIC_BUILTIN(F_Ptr)
{
    ArgList<1> args(argc, argv);
    void* p = RValue_ToPointer(&args[0]);
    RValue_FreeIfRef(&result);
    result.ptr = p;
    result.flags = 0;
    result.kind = RVK_PTR;
}

void SetStdText(RValue& result, const std::string& text) { RValue_SetStringBytes(&result, text.data(), text.size()); }

// string (value) gives the value's text form; string (format, values...) with a string format
// and at least one value formats the placeholders. No argument gives "".
NUMERIC_BUILTIN(F_String)
{
    if (argc < 1) {
        RValue_SetStringBytes(&result, "", 0);
        return;
    }
    if (argv[0].kind == RVK_STRING && argc >= 2) {
        std::vector<const char*> texts(static_cast<size_t>(argc - 1));
        for (int i = 1; i < argc; ++i) texts[size_t(i - 1)] = KKGS(argv, i);
        SetStdText(result, String_FormatArgs(argv[0].AsString(), texts.data(), argc - 1));
        return;
    }
    TextCursor cursor;
    TextCursor_Init(&cursor, 256);
    RValue_AppendText(&cursor, &argv[0]);
    RValue_SetStringBytes(&result, cursor.m_start, size_t(TextCursor_Length(&cursor)));
    TextCursor_Free(&cursor);
}

// string_format (value, total, decimals): fixed-point with `decimals` places, right-aligned in a
// field of total + decimals + 1 characters (total without decimals). The text is built whole.
NUMERIC_BUILTIN(F_StringFormat)
{
    ArgList<3> args(argc, argv);
    const RValue* v = &args[0];
    if (v->kind == RVK_STRING) {
        const char* t = v->AsString();
        RValue_SetStringBytes(&result, t ? t : "", t ? size_t(v->str->Length()) : 0);
        return;
    }
    const double x = KKGR(args, 0);
    // The text is at least total + decimals long: both are counts a script passes.
    if (!Limits_CheckSize(std::max(Limits_ArgNumber(args, 1), 0.0) + std::max(Limits_ArgNumber(args, 2), 0.0), 1)) return;
    const int64_t total = std::max<int32_t>(KKGI32(args, 1), 0);
    const int64_t decimals = std::max<int32_t>(KKGI32(args, 2), 0);
    const int64_t width = std::min<int64_t>(decimals > 0 ? total + decimals + 1 : total, CS_LENGTH_MASK);

    const int n = std::snprintf(nullptr, 0, "%.*f", int(decimals), x);
    if (n < 0) {   // beyond what the C library can print: nothing to show
        RValue_SetStringBytes(&result, "", 0);
        return;
    }
    const size_t pad = width > n ? size_t(width - n) : 0;
    std::string text(pad, ' ');
    text.resize(pad + size_t(n) + 1);
    std::snprintf(text.data() + pad, size_t(n) + 1, "%.*f", int(decimals), x);
    text.resize(pad + size_t(n));
    SetStdText(result, text);
}

// ---- Geometry (single precision) --------------------------------------------------------------

NUMERIC_BUILTIN(F_PointDistance)
{
    ArgList<4> args(argc, argv);
    const float x1 = KKGF(args, 0), y1 = KKGF(args, 1), x2 = KKGF(args, 2), y2 = KKGF(args, 3);
    const float dx = x2 - x1, dy = y2 - y1;
    Result_SetReal(result, double(std::sqrt(dy * dy + dx * dx)));
}

NUMERIC_BUILTIN(F_PointDistance3D)
{
    ArgList<6> args(argc, argv);
    const float x1 = KKGF(args, 0), y1 = KKGF(args, 1), z1 = KKGF(args, 2);
    const float x2 = KKGF(args, 3), y2 = KKGF(args, 4), z2 = KKGF(args, 5);
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    Result_SetReal(result, double(std::sqrt(dy * dy + dx * dx + dz * dz)));
}

// Degrees counter-clockwise on a screen whose y axis points down.
NUMERIC_BUILTIN(F_PointDirection)
{
    ArgList<4> args(argc, argv);
    const float x1 = KKGF(args, 0), y1 = KKGF(args, 1), x2 = KKGF(args, 2), y2 = KKGF(args, 3);
    const float dx = x2 - x1, dy = y2 - y1;
    float d;
    if (dx == 0.0f) {
        d = dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
    } else {
        const float a = std::atan2(dy, dx) * 180.0f / kPiF;
        d = a <= 0.0f ? -a : 360.0f - a;
    }
    Result_SetReal(result, double(d));
}

// A product within 0.0001 above an integer's magnitude gives that integer (truncation noise of
// the float cosine); anything else is returned as computed.
float SnapToWhole(float v)
{
    const float whole = std::trunc(v);
    return std::fabs(v - whole) < 0.0001f ? whole : v;
}

NUMERIC_BUILTIN(F_LengthdirX)
{
    ArgList<2> args(argc, argv);
    const float length = KKGF(args, 0), direction = KKGF(args, 1);
    const float angle = direction * kPiF / 180.0f;
    Result_SetReal(result, double(SnapToWhole(length * std::cos(angle))));
}

NUMERIC_BUILTIN(F_LengthdirY)
{
    ArgList<2> args(argc, argv);
    const float length = KKGF(args, 0), direction = KKGF(args, 1);
    const float angle = direction * kPiF / 180.0f;
    Result_SetReal(result, double(SnapToWhole(-(length * std::sin(angle)))));
}

NUMERIC_BUILTIN(F_DotProduct)
{
    ArgList<4> args(argc, argv);
    const double x1 = KKGR(args, 0), y1 = KKGR(args, 1), x2 = KKGR(args, 2), y2 = KKGR(args, 3);
    Result_SetReal(result, x1 * x2 + y1 * y2);
}

NUMERIC_BUILTIN(F_DotProduct3D)
{
    ArgList<6> args(argc, argv);
    const double x1 = KKGR(args, 0), y1 = KKGR(args, 1), z1 = KKGR(args, 2);
    const double x2 = KKGR(args, 3), y2 = KKGR(args, 4), z2 = KKGR(args, 5);
    Result_SetReal(result, (x1 * x2 + y1 * y2) + z1 * z2);
}

// No check for a zero length: the quotient is then NaN or infinite, as computed.
NUMERIC_BUILTIN(F_DotProductNormalised)
{
    ArgList<4> args(argc, argv);
    const float x1 = KKGF(args, 0), y1 = KKGF(args, 1), x2 = KKGF(args, 2), y2 = KKGF(args, 3);
    const float d = (x1 * x2 + y1 * y2) / (std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1));
    Result_SetReal(result, double(d));
}

NUMERIC_BUILTIN(F_DotProduct3DNormalised)
{
    ArgList<6> args(argc, argv);
    const float x1 = KKGF(args, 0), y1 = KKGF(args, 1), z1 = KKGF(args, 2);
    const float x2 = KKGF(args, 3), y2 = KKGF(args, 4), z2 = KKGF(args, 5);
    const float dot = (x1 * x2 + y1 * y2) + z1 * z2;
    const float d = dot / (std::sqrt(x2 * x2 + y2 * y2 + z2 * z2) * std::sqrt(x1 * x1 + y1 * y1 + z1 * z1));
    Result_SetReal(result, double(d));
}

// In [-180, 180): fmod keeps the sign of its first argument, so 540 lifts every difference above 0.
NUMERIC_BUILTIN(F_AngleDifference)
{
    ArgList<2> args(argc, argv);
    const float a = KKGF(args, 0), b = KKGF(args, 1);
    Result_SetReal(result, double(std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f));
}

// Values outside [0, 1) and NaN are ignored; 0 becomes 1e-11, so equality never needs exact bits.
NUMERIC_BUILTIN(F_MathSetEpsilon)
{
    ArgList<1> args(argc, argv);
    double e = KKGR(args, 0);
    if (std::isnan(e) || e < 0 || e >= 1) return;
    if (e == 0) e = 0.00000000001;
    g_CompareEpsilon = e;
}

NUMERIC_BUILTIN(F_MathGetEpsilon) { Result_SetReal(result, g_CompareEpsilon); }

// ---- Registration -----------------------------------------------------------------------------

// abs .. lerp, then the conversions; table order, -1: any number of arguments.
const BuiltinRow kNumbers[] = {
    {"abs", F_Unary<Abs>, 1},
    {"round", F_Unary<Round>, 1},
    {"floor", F_Unary<Floor>, 1},
    {"ceil", F_Unary<Ceil>, 1},
    {"sign", F_Unary<Sign>, 1},
    {"frac", F_Unary<Frac>, 1},
    {"sqrt", F_Sqrt, 1},
    {"sqr", F_Unary<Sqr>, 1},
    {"exp", F_Unary<Exp>, 1},
    {"ln", F_Unary<Ln>, 1},
    {"log2", F_Unary<Log2>, 1},
    {"log10", F_Unary<Log10>, 1},
    {"sin", F_Unary<Sin>, 1},
    {"cos", F_Unary<Cos>, 1},
    {"tan", F_Unary<Tan>, 1},
    {"arcsin", F_Arcsin, 1},
    {"arccos", F_Arccos, 1},
    {"arctan", F_Unary<Arctan>, 1},
    {"arctan2", F_Binary<Arctan2>, 2},
    {"dsin", F_Unary<DSin>, 1},
    {"dcos", F_Unary<DCos>, 1},
    {"dtan", F_Unary<DTan>, 1},
    {"darcsin", F_DArcsin, 1},
    {"darccos", F_DArccos, 1},
    {"darctan", F_Unary<DArctan>, 1},
    {"darctan2", F_Binary<DArctan2>, 2},
    {"degtorad", F_Unary<DegToRad>, 1},
    {"radtodeg", F_Unary<RadToDeg>, 1},
    {"power", F_Binary<Power>, 2},
    {"logn", F_Binary<Logn>, 2},
    {"min", F_Min, -1},
    {"max", F_Max, -1},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"choose", F_Choose, -1},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
    {"real", F_Real, 1},
    {"bool", F_Bool, 1},
    {"string", F_String, -1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
    {"string_format", F_StringFormat, 3},
};

// After the string built-ins: geometry and the epsilon. Names registered twice share an entry.
const BuiltinRow kGeometry[] = {
    {"point_distance", F_PointDistance, 4},
    {"point_direction", F_PointDirection, 4},
    {"lengthdir_x", F_LengthdirX, 2},
    {"lengthdir_y", F_LengthdirY, 2},
    {"point_distance_3d", F_PointDistance3D, 6},
    {"dot_product", F_DotProduct, 4},
    {"dot_product_normalised", F_DotProductNormalised, 4},
    {"dot_product_normalized", F_DotProductNormalised, 4},
    {"dot_product_3d", F_DotProduct3D, 6},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6},
    {"dot_product_3d_normalized", F_DotProduct3DNormalised, 6},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
    {"angle_difference", F_AngleDifference, 2},
};

// A placeholder "{i}" at p (i without leading zeros, below count): its index, and *end past it.
int PlaceholderAt(const char* p, int count, const char** end)
{
    if (p[0] != '{' || p[1] < '0' || p[1] > '9') return -1;
    if (p[1] == '0' && p[2] != '}') return -1;   // "{0}" is the only index that starts with 0
    int64_t index = 0;
    const char* q = p + 1;
    for (; *q >= '0' && *q <= '9'; ++q) {
        index = index * 10 + (*q - '0');
        if (index >= count) return -1;
    }
    if (*q != '}') return -1;
    *end = q + 1;
    return int(index);
}

// The characters a failed placeholder test steps over: one, by its lead byte, never past the end.
const char* StepChar(const char* p)
{
    const unsigned char b = uint8_t(*p);
    const int n = b < 0x80 ? 1 : (b & 0xF8) == 0xF0 ? 4 : (b & 0x20) ? 3 : 2;
    for (int i = 0; i < n && *p; ++i) ++p;
    return p;
}

} // namespace

double Math_DegToRad(double x) { return DegToRad(x); }

std::string String_FormatArgs(const char* format, const char* const* texts, int count)
{
    if (!format) return std::string();
    if (count <= 0) return std::string(format);
    std::string out;
    const char* copied = format;
    const char* scan = format;
    while (scan && *scan) {
        const char* end = nullptr;
        const int j = PlaceholderAt(scan, count, &end);
        if (j >= 0) {
            out.append(copied, size_t(scan - copied));
            out.append(texts[j] ? texts[j] : "");
            scan = copied = end;
        } else {
            scan = StepChar(scan);
        }
        scan = std::strchr(scan, '{');
    }
    out.append(copied);
    return out;
}

NUMERIC_BUILTIN(F_StringExt)
{
    if (argc < 1 || argv[0].kind != RVK_STRING) {
        RaiseRuntimeError("string_ext :: argument 0 is not a string");
        return;
    }
    if (argc < 2 || argv[1].kind != RVK_ARRAY) {
        RaiseRuntimeError("string_ext :: argument 1 is not an array");
        return;
    }
    std::vector<const char*> texts;
    StringHolds holds;
    if (RefDynamicArrayOfRValue* a = argv[1].arr) {
        for (int i = 0; i < a->Length(); ++i) {
            holds.Hold(a->ElementAt(i));
            texts.push_back(KKGS(a->ElementAt(i), 0));
        }
    }
    SetStdText(result, String_FormatArgs(argv[0].AsString(), texts.data(), int(texts.size())));
}

void MathGroup_RegisterNumbersStringsGeometry()
{
    BuiltinRows_Add(kNumbers);
    String_RegisterBuiltins();
    BuiltinRows_Add(kGeometry);
}

// The operator family of the interpreter: arithmetic, bitwise, unary, conversion and compare.
//
// Every operator reads its operands by the kind of the values in their slots (a typed slot keeps
// its type as its kind), so one handler serves typed and untyped code. The typed mode keeps
// 32-bit and 64-bit integers at their width (wrapping, never trapping) and doubles as doubles;
// the script-object modes (the word's mode field) go through the object semantics' conversions.
// Errors use the handlers' own wordings ("DoAdd :: Execution Error", "DoDiv :: Divide by zero").
#include "Files/Code/VM_Internal.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Memory.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_StringParse.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Opcodes.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vm {

// ---- Operand resolution of the arithmetic family ---------------------------------------------------
enum Cls : uint8_t { C_D, C_I, C_L, C_S };

// An operand after its kind has been read. `cls` says which fields count: `d` for C_D, `l` for C_I
// and C_L, `s` with `len` for C_S. The text is borrowed from the slot's string record, so the slot
// must keep its reference until the result has been built; DoBinary drops both slots last for that
// reason.
struct Operand {
    Cls cls;
    double d;
    int64_t l;
    const char* s;
    int32_t len;
};

// A string slot may have no record, or a record with no text; both read as the empty text here, so
// callers can pass the result straight to a parser or a %s. CompareTyped looks at the raw pointers
// instead where it must tell a missing text from an empty one.
static const char* StrText(const RValue* v) { return v->str && v->str->m_text ? v->str->m_text : ""; }
static int32_t StrLen(const RValue* v) { return v->str ? v->str->Length() : 0; }

// The kind of a variable operand picks the operation's type; strings stay strings for add and
// mul and are converted to numbers for the others. side 1 is the right (top) operand.
static Operand Resolve(const RValue* v, uint32_t op, int side)
{
    const char* h = kVMOpcodes[op].handler;
    const bool mul = op == VMOP_MUL;
    Operand o{C_D, 0, 0, nullptr, 0};
    switch (Kind(v)) {
    // A bool keeps its value in `real` as 1.0 or 0.0, just as a number does, so it needs no class
    // of its own: true + 2 is added as 1.0 + 2.0 and gives the number 3.
    case RVK_NUMBER:
    case RVK_BOOL: o.d = v->real; return o;
    case RVK_INT32: o.cls = C_I; o.l = v->i32; return o;
    case RVK_INT64: o.cls = C_L; o.l = v->i64; return o;
    case RVK_STRING:
        // Add joins two strings and mul repeats one, so for these the text must survive
        // resolution. Which pairings are allowed is left to Typed, which knows both sides.
        if (op == VMOP_ADD || mul) {
            o.cls = C_S;
            o.s = StrText(v);
            o.len = StrLen(v);
            return o;
        } else {
            bool failed = false;
            o.d = String_ToReal(StrText(v), true, &failed);
            if (failed) {
                // The side number goes into the message just for a right operand of div and rem;
                // other failures share the wording without it.
                if ((op == VMOP_DIV || op == VMOP_REM) && side == 1)
                    VM_RaiseError("%s :1: Execution Engine - Cannot operate on string type", h);
                VM_RaiseError("%s :: Execution Engine - Cannot operate on string type", h);
            }
            return o;
        }
    // None of the cases from here on breaks or returns: VM_RaiseError does not come back, which
    // ExecError's noreturn also depends on. Mul has shorter texts that name neither the handler
    // nor the side.
    case RVK_ARRAY:
        if (mul) VM_RaiseError("illegal array use");
        VM_RaiseError("%s :%d: illegal array use", h, side);
    case RVK_PTR:
        if (mul) VM_RaiseError("illegal pointer use");
        VM_RaiseError("%s :%d: illegal pointer use", h, side);
    case RVK_UNDEFINED:
        if (mul) VM_RaiseError("undefined value");
        VM_RaiseError("%s :%d: undefined value", h, side);
    default:
        if (mul) VM_RaiseError("Variable is malformed");
        VM_RaiseError("%s :%d: Malformed variable", h, side);
    }
}

// Widens an integer operand to double, so an int64 beyond 2^53 in size may be rounded. A C_S
// operand has no number to give; Typed deals with strings before it calls this.
static double AsD(const Operand& o) { return o.cls == C_D ? o.d : double(o.l); }

[[noreturn]] static void ExecError(uint32_t op)
{
    if (op == VMOP_SUB) VM_RaiseError("DoSub:: Execution Error");
    VM_RaiseError("%s :: Execution Error", kVMOpcodes[op].handler);
}

// Joins two texts by their given lengths into one new block, with a byte more for the terminator.
// The block is handed to CountedString_Adopt and not freed here. `out` is overwritten without a
// release, so it must hold no reference on entry.
static void MakeString(RValue* out, const char* a, int32_t la, const char* b, int32_t lb)
{
    const size_t n = size_t(la) + size_t(lb);
    auto* text = static_cast<char*>(MemAlloc(n + 1));
    if (la) std::memcpy(text, a, size_t(la));
    if (lb) std::memcpy(text + la, b, size_t(lb));
    text[n] = 0;
    out->str = CountedString_Adopt(text, n);
    out->flags = 0;
    out->kind = RVK_STRING;
}

static void Repeat(RValue* out, int64_t count, const char* s, int32_t len)
{
    // A negative count or an empty text gives the empty string. Clearing the count for an empty
    // text also keeps the copy loop from turning `count` times over nothing. For 3 * "ab", n is 6
    // and the copies land at offsets 0, 2 and 4.
    if (count < 0 || len == 0) count = 0;
    if (count > 0 && uint64_t(count) * uint64_t(len) > 0x7FFFFFF0ull) VM_RaiseError("DoMul :: Execution Error");
    const size_t n = size_t(count) * size_t(len);
    auto* text = static_cast<char*>(MemAlloc(n + 1));
    for (int64_t i = 0; i < count; ++i) std::memcpy(text + size_t(i) * size_t(len), s, size_t(len));
    text[n] = 0;
    out->str = CountedString_Adopt(text, n);
    out->flags = 0;
    out->kind = RVK_STRING;
}

static int64_t TruncL(double d) { return Real_TruncToInt64(d); }

// 32-bit and 64-bit integer arithmetic, wrapping (the most negative value divided by -1 wraps).
static int64_t IntOp(uint32_t op, int64_t a, int64_t b, bool wide, uint32_t word)
{
    // Brings a 64-bit result back to the operation's width. The narrow form keeps the low 32 bits
    // and extends their sign: 2147483647 + 1 becomes 0x80000000, which is read back as
    // -2147483648.
    auto wrap = [wide](uint64_t v) -> int64_t { return wide ? int64_t(v) : int64_t(int32_t(uint32_t(v))); };
    // Add, sub and mul run on unsigned copies because signed overflow is undefined in C++, while
    // unsigned arithmetic wraps and yields the same low bits.
    const uint64_t ua = uint64_t(a), ub = uint64_t(b);
    switch (op) {
    case VMOP_ADD: return wrap(ua + ub);
    case VMOP_SUB: return wrap(ua - ub);
    case VMOP_MUL: return wrap(ua * ub);
    case VMOP_DIV:
    case VMOP_REM:
        // Div and rem share one body: on integers both give the quotient cut toward zero, so 7 rem
        // 2 is 3. The remainder is VMOP_MOD's.
        if (b == 0) VM_RaiseError("%s :: Divide by zero", kVMOpcodes[op].handler);
        // The most negative value has no positive counterpart, so dividing it by -1 overflows and
        // can trap the processor. Negating it unsigned wraps back to the same value instead.
        if (b == -1) return wrap(0 - ua);
        return wrap(uint64_t(a / b));
    case VMOP_MOD:
        if (b == 0) VM_RaiseError("DoMod :: Divide by zero");
        // Any integer modulo -1 is 0. Answering here avoids the hardware division, which overflows
        // for the most negative value even when just the remainder is wanted.
        if (b == -1) return 0;
        return wrap(uint64_t(a % b));
    case VMOP_AND: return wrap(ua & ub);
    case VMOP_OR: return wrap(ua | ub);
    case VMOP_XOR: return wrap(ua ^ ub);
    // Shift counts are masked to the width, since C++ leaves a shift by the full width or more
    // undefined. At 32 bits, 1 shifted left by 33 uses a count of 1 and gives 2.
    case VMOP_SHL: return wide ? int64_t(ua << (b & 63)) : wrap(uint64_t(uint32_t(ua) << (b & 31)));
    case VMOP_SHR: {
        int64_t r = wide ? (a >> (b & 63)) : int64_t(int32_t(a) >> (b & 31));
        if (word & 0x8000) r &= wide ? 0x7FFFFFFFFFFFFFFFll : 0x7FFFFFFFll;
        return r;
    }
    default: return 0;
    }
}

// The typed mode (mode 0): resolved pair -> result value.
static void Typed(uint32_t op, const DInst* d, const Operand& L, const Operand& R, RValue* out)
{
    // t1 belongs to the right operand and t2 to the left. Resolve gives a bool the same class as a
    // number, so the instruction's types are what tell boolean logic from bit arithmetic here:
    // true and true typed as bools gives a bool, while the same values typed otherwise give the
    // number 1.
    const bool bb = d->t1 == VMT_BOOL && d->t2 == VMT_BOOL;
    if (bb && (op == VMOP_AND || op == VMOP_OR || op == VMOP_XOR)) {
        const bool a = L.d != 0, b = R.d != 0;
        SetBoolV(out, op == VMOP_AND ? (a && b) : op == VMOP_OR ? (a || b) : (a != b));
        return;
    }
    if (bb && (op == VMOP_SHL || op == VMOP_SHR)) ExecError(op);
    // Only add and mul can arrive with a C_S operand, since Resolve has turned strings into
    // numbers for the other operations. The pairs handled below are string + string, number or
    // integer + string, and number or integer * string; the rest, such as string + number, end in
    // ExecError.
    if (L.cls == C_S || R.cls == C_S) {
        if (op == VMOP_ADD) {
            if (L.cls == C_S && R.cls == C_S) return MakeString(out, L.s, L.len, R.s, R.len);
            if (L.cls == C_D && R.cls == C_S) {
                bool failed = false;
                const double v = String_ToReal(R.s, true, &failed);
                // The text's number is cut to a 32-bit integer before the addition, while the left
                // side keeps its fraction: 1.5 + "2.7" is 1.5 + 2, so 3.5.
                return SetNum(out, L.d + double(Real_TruncToInt32(v)));
            }
            if ((L.cls == C_I || L.cls == C_L) && R.cls == C_S) {
                bool failed = false;
                const int64_t v = String_ToInt64(R.s, false, &failed);
                if (failed) RaiseRuntimeError("unable to convert string \"%s\" to int64", R.s);
                // The left integer sets the width. An int32 takes just the low 32 bits of the
                // parsed value and the sum wraps at 32 bits; an int64 adds the whole value.
                if (L.cls == C_I) return SetI32(out, int32_t(IntOp(VMOP_ADD, L.l, int64_t(Int64_Low32(v)), false, 0)));
                return SetI64(out, IntOp(VMOP_ADD, L.l, v, true, 0));
            }
        }
        if (op == VMOP_MUL && R.cls == C_S && L.cls != C_S)
            return Repeat(out, L.cls == C_D ? TruncL(L.d) : L.l, R.s, R.len);
        ExecError(op);
    }
    // One double operand is enough to move the operation to doubles, with the result usually a
    // number. Div then follows IEEE rules, so 1.0 / 0 gives infinity, whereas the integer division
    // in IntOp raises an error.
    if (L.cls == C_D || R.cls == C_D) {
        const double a = AsD(L), b = AsD(R);
        switch (op) {
        case VMOP_ADD: return SetNum(out, a + b);
        case VMOP_SUB: return SetNum(out, a - b);
        case VMOP_MUL: return SetNum(out, a * b);
        case VMOP_DIV: return SetNum(out, a / b);
        case VMOP_REM: {
            // Rem on doubles first cuts both operands to integers and then divides: 7.9 rem 2.5 is
            // 7 / 2, giving 3.
            const int64_t x = TruncL(a);
            const int64_t y = (L.cls == C_I && R.cls == C_D) ? int64_t(Real_TruncToInt32(b)) : TruncL(b);
            // A double divisor is tested after its fraction is cut, so 0.5 counts as zero and
            // raises the error, just as 0 does.
            if (R.cls == C_D ? Real_TruncToInt32(std::fabs(b)) == 0 : y == 0) VM_RaiseError("DoRem :: Divide by zero");
            const int64_t q = (y == -1) ? int64_t(0 - uint64_t(x)) : x / y;
            // At this point one operand is a double, so an int64 on the right means a double on
            // the left. That order returns an int64, while an int64 on the left with a double on
            // the right returns a number.
            if (L.cls == C_L || R.cls == C_L) {
                if (L.cls == C_L && R.cls == C_D) return SetNum(out, double(q));
                return SetI64(out, q);
            }
            return SetNum(out, double(q));
        }
        case VMOP_MOD:
            // A divisor this close to zero raises the error instead of letting fmod return NaN.
            // Otherwise the result takes the sign of the dividend: -7.0 mod 3 is -1.
            if (std::fabs(b) < 1e-10) VM_RaiseError("DoMod :: Divide by zero");
            return SetNum(out, std::fmod(a, b));
        case VMOP_AND:
        case VMOP_OR:
        case VMOP_XOR: {
            // Bit operations with a double operand work on 64-bit integers, and the result goes
            // back to a double, so one beyond 2^53 in size may be rounded.
            const int64_t x = L.cls == C_D ? TruncL(L.d) : L.l, y = R.cls == C_D ? TruncL(R.d) : R.l;
            return SetNum(out, double(IntOp(op, x, y, true, 0)));
        }
        case VMOP_SHL:
        case VMOP_SHR: {
            const int64_t x = L.cls == C_D ? TruncL(L.d) : L.l, y = R.cls == C_D ? TruncL(R.d) : R.l;
            // An int32 shifted by a double count stays at 32 bits; the other pairings use 64.
            // Shifting left by 33.0 therefore gives 2 for the int32 1, but 8589934592 for the
            // double 1.0.
            const bool wide = !(L.cls == C_I && R.cls == C_D);
            return SetNum(out, double(IntOp(op, x, y, wide, d->word)));
        }
        default: ExecError(op);
        }
    }
    // Both operands are integers here, and one int64 widens the operation: 2147483647 + 1 wraps to
    // -2147483648 between two int32s, but gives 2147483648 when either is an int64.
    const bool wide = L.cls == C_L || R.cls == C_L;
    const int64_t r = IntOp(op, L.l, R.l, wide, d->word);
    if (wide) SetI64(out, r);
    else SetI32(out, int32_t(r));
}

// The script-object modes (mode field not 0): values through the object semantics' conversions.
static void ScriptMode(uint32_t op, const DInst* d, RValue* l, RValue* r, RValue* out)
{
    // Indexed by the opcode's distance from mul, so the empty entries for rem, neg and not must
    // stay to keep the later symbols in place: shl is 19 - 8 = 11, the "<<".
    static const char* const kSym[] = {"*", "/", "", "%", "+", "-", "&", "|", "^", "", "", "<<", ">>"};
    const char* sym = kSym[op - VMOP_MUL];
    const uint32_t mode = VM_Mode(d->word);
    if (Kind(l) == RVK_UNSET || Kind(r) == RVK_UNSET) {
        char text[96];
        const bool left = Kind(l) == RVK_UNSET;
        if (op == VMOP_MUL) std::snprintf(text, sizeof text, "could not find lhs variable on multiply");
        else if (op == VMOP_DIV) std::snprintf(text, sizeof text, "could not find lhs variable on div");
        else if (op == VMOP_MOD) std::snprintf(text, sizeof text, "could not find lhs variable on mod");
        else if (op == VMOP_ADD && mode == 1)
            std::snprintf(text, sizeof text, "could not find variable %s '+' operator", left ? "before" : "after");
        else std::snprintf(text, sizeof text, "could not find variable %s '%s'", left ? "before" : "after", sym);
        Exception_ThrowReferenceError(text);
        // Control goes on after the throw is recorded: DoBinary still drops both operands and
        // stores `out`, so it needs a complete value.
        SetUndef(out);
        return;
    }
    // Mode 1 is the script-object add. Both sides become primitives first; if either is then a
    // string the two are joined as text, otherwise they are added as numbers. So 5 + "1" gives
    // "51", and 5 + true gives 6.
    if (op == VMOP_ADD && mode == 1) {
        RValue pl, pr;
        pl.kind = pr.kind = RVK_UNDEFINED;
        if (F_JS_ToPrimitive(&pl, l, 0) != 0) RaiseRuntimeError("Could not convert left-hand-side of add operator to a primitive");
        if (F_JS_ToPrimitive(&pr, r, 0) != 0) RaiseRuntimeError("Could not convert right-hand-side of add operator to a primitive");
        if (Kind(&pl) == RVK_STRING || Kind(&pr) == RVK_STRING) {
            RValue sl, sr;
            sl.kind = sr.kind = RVK_UNDEFINED;
            JS_ToString(&sl, &pl);
            JS_ToString(&sr, &pr);
            MakeString(out, RValue_StringOrEmpty(&sl), int32_t(std::strlen(RValue_StringOrEmpty(&sl))), RValue_StringOrEmpty(&sr),
                       int32_t(std::strlen(RValue_StringOrEmpty(&sr))));
            // MakeString has copied both texts by now, so the temporary strings can be released.
            // The same goes for the primitives once their strings or numbers have been made.
            RValue_FreeIfRef(&sl);
            RValue_FreeIfRef(&sr);
        } else {
            RValue nl, nr;
            nl.kind = nr.kind = RVK_UNDEFINED;
            if (JS_ToNumber(&nl, &pl, false) != 0) RaiseRuntimeError("Could not convert left-hand-side of add operator to a number");
            if (JS_ToNumber(&nr, &pr, false) != 0) RaiseRuntimeError("Could not convert right-hand-side of add operator to a number");
            SetNum(out, nl.real + nr.real);
        }
        RValue_FreeIfRef(&pl);
        RValue_FreeIfRef(&pr);
        return;
    }
    const bool bitwise = op == VMOP_AND || op == VMOP_OR || op == VMOP_XOR || op == VMOP_SHL || op == VMOP_SHR;
    RValue a, b;
    a.kind = b.kind = RVK_UNDEFINED;
    if (bitwise) {
        // Bit 15 of the word asks for the unsigned right shift, which reads the left side as a
        // uint32. For -1 shifted by 28 that is 4294967295 >> 28 = 15, where the signed form gives
        // -1.
        const bool unsignedShift = op == VMOP_SHR && (d->word & 0x8000);
        const int fl = unsignedShift ? JS_ToUint32(&a, l) : JS_ToInt32(&a, l);
        const int fr = (op == VMOP_SHR) ? JS_ToUint32(&b, r) : JS_ToInt32(&b, r);
        if (fl != 0) RaiseRuntimeError("%s - could not convert lhs expr to a number", kVMOpcodes[op].handler);
        if (fr != 0) RaiseRuntimeError("%s - could not convert rhs expr to a number", kVMOpcodes[op].handler);
        // The conversions leave their 32-bit results as doubles in `real`. Going through int64
        // holds the signed and the unsigned range alike before each case narrows to the one it
        // needs.
        const int64_t x = int64_t(a.real), y = int64_t(b.real);
        double v = 0;
        switch (op) {
        case VMOP_AND: v = double(int32_t(x) & int32_t(y)); break;
        case VMOP_OR: v = double(int32_t(x) | int32_t(y)); break;
        case VMOP_XOR: v = double(int32_t(x) ^ int32_t(y)); break;
        case VMOP_SHL: v = double(int32_t(uint32_t(x) << (y & 31))); break;
        default: v = unsignedShift ? double(uint32_t(x) >> (y & 31)) : double(int32_t(x) >> (y & 31)); break;
        }
        return SetNum(out, v);
    }
    // Sub is named in words and the others by their quoted symbol: "of subtraction operator to a
    // number" against "of '*' operator to a number". Add has texts of its own; it gets this far in
    // a mode other than 1.
    const char* what = op == VMOP_SUB ? "subtraction operator" : nullptr;
    char lmsg[128], rmsg[128];
    if (op == VMOP_ADD) {
        std::snprintf(lmsg, sizeof lmsg, "Could not convert left-hand-side of add operator to a number # 2");
        std::snprintf(rmsg, sizeof rmsg, "Could not convert right-hand-side of add operator to a number # 2");
    } else {
        std::snprintf(lmsg, sizeof lmsg, "Could not convert left-hand-side of %s%s%s to a number", what ? "" : "'", what ? what : sym,
                      what ? "" : "' operator");
        std::snprintf(rmsg, sizeof rmsg, "Could not convert right-hand-side of %s%s%s to a number", what ? "" : "'", what ? what : sym,
                      what ? "" : "' operator");
    }
    if (JS_ToNumber(&a, l, false) != 0) RaiseRuntimeError("%s", lmsg);
    if (JS_ToNumber(&b, r, false) != 0) RaiseRuntimeError("%s", rmsg);
    const double x = a.real, y = b.real;
    double v = 0;
    switch (op) {
    case VMOP_ADD: v = x + y; break;
    case VMOP_SUB: v = x - y; break;
    case VMOP_MUL: v = x * y; break;
    case VMOP_DIV: v = x / y; break;
    default:
        // The modulo's special cases are spelled out before fmod runs: NaN on either side, an
        // infinite dividend or a zero divisor gives NaN, and a finite dividend with an infinite
        // divisor comes back unchanged, so 5 % infinity is 5.
        if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0) v = NAN;
        else if (std::isinf(y) || x == 0) v = x;
        else v = std::fmod(x, y);
        break;
    }
    SetNum(out, v);
}

// Two operands on top (right at sp[0], left at sp[1]) -> one result at sp[1].
RValue* DoBinary(const DInst* d, RValue* sp)
{
    const uint32_t op = uint32_t(d->a);
    RValue* r = sp;
    RValue* l = sp + 1;
    // The result is built apart from the stack because both operands must stay readable, and their
    // texts alive, until it is complete.
    RValue out;
    out.kind = RVK_UNDEFINED;
    // Rem has no script-object form, so it takes the typed path whatever its mode field says. This
    // also lets ScriptMode treat its last case as mod.
    if (VM_Mode(d->word) != 0 && op != VMOP_REM) {
        ScriptMode(op, d, l, r, &out);
    } else {
        // The right operand is resolved first, so when both are unusable the error names side 1.
        const Operand R = Resolve(r, op, 1);
        const Operand L = Resolve(l, op, 2);
        Typed(op, d, L, R, &out);
    }
    // Both slots are released before the result goes in, because Raw overwrites without releasing.
    // The reference in `out` moves to the left slot and is not freed here; the right slot, now
    // above the new top, is left undefined.
    Drop(r);
    Drop(l);
    Raw(l, out);
    return l;
}

// ---- Unary members and conversion ------------------------------------------------------------------

void DoNeg(const DInst* d, RValue* v)
{
    // Mode 1 negates the converted number, and mode 2 just converts it, as a unary plus does.
    // Other modes fall through to the typed form below, which works by the value's kind.
    const uint32_t mode = VM_Mode(d->word);
    if (mode == 1 || mode == 2) {
        if (Kind(v) == RVK_UNSET) {
            Exception_ThrowReferenceError(mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
            return;
        }
        RValue n;
        n.kind = RVK_UNDEFINED;
        if (JS_ToNumber(&n, v, false) != 0) RaiseRuntimeError("Unary - could not convert expr to a number");
        // The old value is released after the conversion has read it and before SetNum, which
        // overwrites the slot without a release.
        Drop(v);
        SetNum(v, mode == 1 ? -n.real : n.real);
        return;
    }
    switch (Kind(v)) {
    case RVK_NUMBER:
    case RVK_BOOL: v->real = -v->real; return;
    // Negated as unsigned so that -2147483648, which has no positive counterpart in 32 bits, wraps
    // to itself. The int64 case below works the same way.
    case RVK_INT32: v->i32 = int32_t(0u - uint32_t(v->i32)); return;
    case RVK_INT64: v->i64 = int64_t(0 - uint64_t(v->i64)); return;
    case RVK_STRING: {
        bool failed = false;
        const double x = String_ToReal(StrText(v), true, &failed);
        if (failed) VM_RaiseError("DoNeg :: Execution Engine - Cannot operate on string type");
        Drop(v);
        SetNum(v, -x);
        return;
    }
    case RVK_ARRAY: VM_RaiseError("DoNeg :1: illegal array use");
    case RVK_PTR: VM_RaiseError("DoNeg :1: illegal pointer use");
    case RVK_UNDEFINED: VM_RaiseError("DoNeg :1: undefined value");
    default: VM_RaiseError("DoNeg :1: Malformed variable");
    }
}

void DoNot(const DInst* d, RValue* v)
{
    // Mode 1 is the logical not, giving a bool by the script truth rules. Mode 2 is the bitwise
    // not of a 32-bit integer, giving a number: 5 becomes -6.
    const uint32_t mode = VM_Mode(d->word);
    if (mode == 1 || mode == 2) {
        if (Kind(v) == RVK_UNSET) {
            Exception_ThrowReferenceError(mode == 1 ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not");
            return;
        }
        if (mode == 1) {
            const bool b = JS_ToBoolean(v);
            Drop(v);
            SetBoolV(v, !b);
            return;
        }
        RValue n;
        n.kind = RVK_UNDEFINED;
        if (JS_ToInt32(&n, v) != 0) RaiseRuntimeError("Unary ~ could not convert expr to a number");
        Drop(v);
        SetNum(v, double(~int32_t(n.real)));
        return;
    }
    // A bool value is flipped only when the instruction itself is typed bool. Reached through an
    // untyped instruction it falls through to the number case and has its bits inverted: true is
    // 1, and ~1 is -2.
    const bool typedBool = d->t1 == VMT_BOOL;
    switch (Kind(v)) {
    case RVK_BOOL:
        if (typedBool) { v->real = v->real == 0 ? 1.0 : 0.0; return; }
        [[fallthrough]];
    case RVK_NUMBER: v->real = double(~TruncL(v->real)); return;
    case RVK_INT32: v->i32 = ~v->i32; return;
    case RVK_INT64: v->i64 = ~v->i64; return;
    case RVK_STRING: {
        bool failed = false;
        const double x = String_ToReal(StrText(v), true, &failed);
        Drop(v);
        SetNum(v, double(~TruncL(x)));
        return;
    }
    case RVK_ARRAY: VM_RaiseError("DoNot :: illegal array use");
    default: VM_RaiseError("DoNot :: Malformed variable");
    }
}

static void FormatTo(RValue* v, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes formatted text into a slot without releasing what was there, so the slot must not hold a
// counted string or array. DoConv calls it just for numeric sources, and 64 bytes hold the longest
// of those, a signed 64-bit integer in decimal.
static void FormatTo(RValue* v, const char* format, ...)
{
    char text[64];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    RValue_InitString(v, text);
}

// conv: the source is the value's kind (the first type tells floats and typed bools apart), the
// destination the second type.
void DoConv(const DInst* d, RValue* v)
{
    const uint32_t mode = VM_Mode(d->word);
    // Bit 0 of the mode asks for a bool and bit 1 for a number. Bit 0 is tested first, so a mode
    // with both set gives a bool.
    if (mode & 1) {
        if (Kind(v) == RVK_UNSET) {
            Exception_ThrowReferenceError("could not find lhs variable on conv");
            return;
        }
        const bool b = JS_ToBoolean(v);
        Drop(v);
        SetBoolV(v, b);
        return;
    }
    if (mode & 2) {
        RValue n;
        n.kind = RVK_UNDEFINED;
        if (JS_ToNumber(&n, v, false) != 0) RaiseRuntimeError("DoConv - could not convert expr to a number");
        Drop(v);
        SetNum(v, n.real);
        return;
    }
    const uint32_t dst = d->t2;
    char src;
    switch (Kind(v)) {
    case RVK_NUMBER: src = d->t1 == VMT_FLOAT ? 'f' : 'd'; break;
    // A bool value whose instruction does not say bool is treated as a number: converted to a
    // string it prints "1", while under the bool type it prints "true".
    case RVK_BOOL: src = d->t1 == VMT_BOOL ? 'b' : 'd'; break;
    case RVK_STRING: src = 's'; break;
    case RVK_INT32:
    case RVK_REF: src = 'i'; break;
    case RVK_INT64:
    case RVK_PTR:
    case RVK_OBJECT: src = 'l'; break;
    case RVK_UNDEFINED:
    case RVK_NULL:
        if (dst != VMT_BOOL) VM_RaiseError("DoConv :1: illegal undefined/null use");
        SetBoolV(v, v->i32 != 0);
        return;
    case RVK_ARRAY: VM_RaiseError("DoConv :1: illegal array use");
    case RVK_UNSET: VM_RaiseError("DoConv :1: Could not find variable");
    default: VM_RaiseError("DoConv :1: Malformed variable");
    }
    const double real = (src == 'd' || src == 'f' || src == 'b') ? v->real : 0;
    const int64_t whole = src == 'i' ? int64_t(v->i32) : src == 'l' ? v->i64 : 0;
    switch (dst) {
    case VMT_DOUBLE:
    case VMT_FLOAT:
    case VMT_VAR: {
        if (src == 's') {
            bool failed = false;
            // This return must come before the parse and the Drop, or the slot would lose the
            // string it is meant to keep.
            if (dst == VMT_VAR) return;   // a string stays a string value
            const double x = String_ToReal(StrText(v), true, &failed);
            Drop(v);
            return SetNum(v, dst == VMT_FLOAT ? double(float(x)) : x);
        }
        // 64-bit integers and typed bools keep their kind as variables. An int32 has no such line
        // and becomes a number, so 7 turns into 7.0.
        if (src == 'l' && dst == VMT_VAR) return SetI64(v, whole);
        if (src == 'b' && dst == VMT_VAR) return SetBoolV(v, real != 0);
        double x = (src == 'i' || src == 'l') ? double(whole) : real;
        if (src == 'f' && dst == VMT_DOUBLE) x = double(Real_TruncToInt32(x));
        // Rounding through a 32-bit float gives the stored double a float's precision: 0.1 becomes
        // about 0.10000000149.
        if (dst == VMT_FLOAT) x = double(float(x));
        return SetNum(v, x);
    }
    case VMT_INT:
    case VMT_LONG: {
        int64_t x;
        if (src == 's') {
            bool failed = false;
            x = String_ToInt64(StrText(v), false, &failed);
            // The error is raised before the Drop because its message still reads the text.
            if (failed) RaiseRuntimeError("unable to convert string \"%s\" to int64", StrText(v));
            Drop(v);
        } else {
            x = (src == 'i' || src == 'l') ? whole : TruncL(real);
        }
        // An int32 destination keeps the low 32 bits of the 64-bit value, so 4294967297 becomes 1.
        return dst == VMT_INT ? SetI32(v, Int64_Low32(x)) : SetI64(v, x);
    }
    case VMT_BOOL: {
        bool b;
        if (src == 's') {
            bool failed = false;
            b = String_ToBool(StrText(v), true, &failed);
            Drop(v);
        } else if (src == 'b') {
            b = real != 0;
        } else if (src == 'i' || src == 'l') {
            // Integers are true when above zero, so -1 is false. Doubles below use a threshold of
            // 0.5 instead: 0.5 is false and 0.6 is true.
            b = whole > 0;
        } else {
            b = real > 0.5;
        }
        return SetBoolV(v, b);
    }
    case VMT_STRING:
        switch (src) {
        case 'd':
        case 'f': return FormatTo(v, "%g", real);
        case 'i': return FormatTo(v, "%d", int32_t(whole));
        case 'l': return FormatTo(v, "%lld", (long long)whole);
        case 'b': return FormatTo(v, "%s", real != 0 ? "true" : "false");
        default: return;
        }
    default: VM_RaiseError("DoConv :: Execution Error");
    }
}

// ---- Compare -------------------------------------------------------------------------------------

enum CmpCls : uint8_t { K_D, K_I, K_L, K_B, K_S, K_R, K_A, K_U };

// Sorts a value into a comparison class, from which CompareTyped picks the rule for the pair.
// `type` is the instruction's type for that side and matters for bools: one not typed as bool
// compares as a double. `side` goes into the error text.
static CmpCls CmpClass(const RValue* v, uint8_t type, int side)
{
    switch (Kind(v)) {
    case RVK_NUMBER: return type == VMT_FLOAT ? K_D : K_D;
    case RVK_BOOL: return type == VMT_BOOL ? K_B : K_D;
    case RVK_STRING: return K_S;
    case RVK_INT32:
    case RVK_REF: return K_I;
    case RVK_INT64: return K_L;
    case RVK_PTR:
    case RVK_OBJECT: return K_R;
    case RVK_ARRAY: return K_A;
    case RVK_UNDEFINED: return K_U;
    default: VM_RaiseError("DoSet :%d: Malformed variable", side);
    }
}


// Turns the sign of an exact difference into the answer, for kinds 1-6 in the order lt, le, eq,
// ne, ge, gt. Unlike Decide it uses no epsilon, so it serves string order and references.
static bool DecideInt(int kind, int64_t c)
{
    switch (kind) {
    case 1: return c < 0;
    case 2: return c <= 0;
    case 3: return c == 0;
    case 4: return c != 0;
    case 5: return c >= 0;
    case 6: return c > 0;
    default: return false;
    }
}

static double Whole(const RValue* v, CmpCls c) { return c == K_I ? double(v->i32) : c == K_L ? double(v->i64) : v->real; }
static int64_t WholeL(const RValue* v, CmpCls c) { return c == K_I ? int64_t(v->i32) : c == K_L ? v->i64 : int64_t(v->real); }

static bool CompareTyped(int kind, const RValue* l, const RValue* r, const DInst* d)
{
    const CmpCls cl = CmpClass(l, d->t2, 2), cr = CmpClass(r, d->t1, 1);
    // Arrays may be tested for equality but not ordered. The one exception is an array on the left
    // against undefined, which passes this check for the ordering kinds and reaches the last line,
    // where it is false.
    if ((cl == K_A || cr == K_A) && kind != 3 && kind != 4 && !(cl == K_A && cr == K_U)) VM_RaiseError("illegal array use");
    // The ordering kinds. They ask the string parsers to report a bad text, while eq and ne pass
    // false and settle a failed parse themselves: the values are unequal.
    const bool report = kind == 1 || kind == 2 || kind == 5 || kind == 6;
    auto numeric = [](CmpCls c) { return c == K_D || c == K_I || c == K_L || c == K_B; };
    if (numeric(cl) && numeric(cr)) {
        if (cl == K_D && cr == K_D) {
            double diff = l->real - r->real;
            // Infinities of the same sign subtract to NaN but must count as equal, hence 0. Two
            // NaNs get a difference beyond a positive epsilon, so they are unequal and the left
            // counts as greater. With a NaN on one side the difference stays NaN, and Decide
            // answers false to every kind, ne included.
            if (std::isnan(diff)) {
                if (std::isinf(l->real) && std::isinf(r->real)) diff = 0;
                else if (std::isnan(l->real) && std::isnan(r->real)) diff = 2 * g_CompareEpsilon;
            }
            return Decide(kind, diff);
        }
        if (cl == K_D || cr == K_D) {
            double diff = Whole(l, cl) - Whole(r, cr);
            // Against a typed bool the fraction of the difference is dropped, so true equals 1.5:
            // 1 - 1.5 is -0.5, which is cut to 0.
            if (cl == K_B || cr == K_B) diff = double(Real_TruncToInt32(diff));
            return Decide(kind, diff);
        }
        const int64_t diff = int64_t(uint64_t(WholeL(l, cl)) - uint64_t(WholeL(r, cr)));
        return Decide(kind, double(diff));
    }
    if (cl == K_S && cr == K_S) {
        // A missing text equals the empty text and is greater than any other, on either side.
        const char* a = l->str ? l->str->m_text : nullptr;
        const char* b = r->str ? r->str->m_text : nullptr;
        int c;
        // Texts that differ in their first byte (most do) are ordered by it, as strcmp would.
        if (a && b) c = a == b ? 0 : *a != *b ? int(uint8_t(*a)) - int(uint8_t(*b)) : std::strcmp(a, b);
        else if (a) c = *a ? -1 : 0;
        else c = b && *b ? 1 : 0;
        return DecideInt(kind, c);
    }
    // A string against a number is parsed as the other side's class, and the difference is kept as
    // left minus right whichever side holds the text. For "2.5" against the number 3 it is -0.5,
    // so lt is true.
    if ((cl == K_S) != (cr == K_S) && (numeric(cl) || numeric(cr))) {
        const RValue* s = cl == K_S ? r : l;   // the other operand
        const RValue* text = cl == K_S ? l : r;
        const CmpCls c = cl == K_S ? cr : cl;
        bool failed = false;
        double diff;
        if (c == K_D) {
            const double x = String_ToReal(StrText(text), report, &failed);
            diff = cl == K_S ? x - s->real : s->real - x;
            if (std::isnan(diff) && std::isinf(x) && std::isinf(s->real)) diff = 0;
        } else if (c == K_B) {
            const double x = String_ToBool(StrText(text), report, &failed) ? 1 : 0;
            diff = cl == K_S ? x - s->real : s->real - x;
        } else {
            const int64_t x = String_ToInt64(StrText(text), report, &failed);
            const int64_t y = WholeL(s, c);
            diff = double(cl == K_S ? int64_t(uint64_t(x) - uint64_t(y)) : int64_t(uint64_t(y) - uint64_t(x)));
        }
        if (failed && kind == 3) return false;
        if (failed && kind == 4) return true;
        return Decide(kind, diff);
    }
    // References are compared by their payload, so equality means the same object or array, not
    // the same contents.
    if ((cl == K_R || cl == K_A) && (cr == K_R || cr == K_A)) {
        const int64_t c = int64_t(uint64_t(l->i64) - uint64_t(r->i64));
        return DecideInt(kind, c);
    }
    // Undefined equals itself, so eq, le and ge hold. The pairs left after this, such as undefined
    // against 5, have no common ground: ne is true and the other kinds are false.
    if (cl == K_U && cr == K_U) return DecideInt(kind, 0);
    return kind == 4;
}

static bool CompareScript(int kind, RValue* l, RValue* r)
{
    RValue res;
    res.kind = RVK_UNDEFINED;
    // Throws for an unset operand, testing the left one first, and returns true so that the caller
    // stops. The comparison then counts as false, and DoSet still clears the operands and stores a
    // bool.
    auto missing = [&](const char* before, const char* after) {
        if (Kind(l) == RVK_UNSET) { Exception_ThrowReferenceError(before); return true; }
        if (Kind(r) == RVK_UNSET) { Exception_ThrowReferenceError(after); return true; }
        return false;
    };
    switch (kind) {
    case 7: case 8: case 9: case 10: {
        if (missing("could not find lhs variable on assignment", "could not find lhs variable on assignment")) return false;
        // Four orderings from one less-than: jlt is l < r, jgt is r < l, jle is not r < l, jge is
        // not l < r. The last argument tells JS_LessThan whether the first one passed is the left
        // operand. For 3 jle 5 it tests 5 < 3, gets false, and the answer is true.
        const bool leftFirst = kind == 7 || kind == 10;
        JS_LessThan(&res, leftFirst ? l : r, leftFirst ? r : l, leftFirst);
        // An undefined outcome means the two cannot be ordered, as with NaN. It must be caught
        // before the negation below, which would otherwise make jle and jge true.
        if (Kind(&res) == RVK_UNDEFINED) return false;
        const bool one = RValue_ToReal(&res) == 1;
        return (kind == 7 || kind == 8) ? one : !one;
    }
    case 11: {
        if (missing("could not find variable before 'in'", "could not find variable after 'in'")) return false;
        if (Kind(r) != RVK_OBJECT || !r->obj) {
            RaiseRuntimeError("right-hand side of in operator must be an object");
            return false;
        }
        RValue name;
        name.kind = RVK_UNDEFINED;
        if (JS_ToString(&name, l) != 0) {
            RaiseRuntimeError("could not convert left-hand side of in operator to a string");
            return false;
        }
        RValue found;
        // Starts as unset so that a property that exists but holds undefined can be told from a
        // missing one: the first counts as found, the second does not.
        found.kind = RVK_UNSET;
        JS_GetProperty(r->obj, &found, RValue_StringOrEmpty(&name));
        const bool set = Kind(&found) != RVK_UNSET;
        RValue_FreeIfRef(&found);
        RValue_FreeIfRef(&name);
        return set;
    }
    case 12: case 13:
        if (missing("could not find variable before comparison", "could not find variable after comparison")) return false;
        JS_AbstractEquals(&res, l, r);
        // One call serves both kinds: the equality result is compared with whether equality was
        // asked for, which inverts it for lne. Kinds 14 and 15 do the same with strict equality.
        return (RValue_ToReal(&res) == 1) == (kind == 12);
    case 14: case 15:
        if (missing("could not find variable before '==='/'!=='", "could not find variable after '==='/'!=='")) return false;
        return JS_StrictEquals(l, r) == (kind == 14);
    default:
        VM_RaiseError("DoSet :: Execution Error");
    }
}

RValue* DoSet(const DInst* d, RValue* sp)
{
    RValue* r = sp;
    RValue* l = sp + 1;
    const int kind = d->a;
    // Kinds 1-6 compare by the typed rules and the rest by the script-object ones, where a kind
    // outside 7-15, such as 0, raises the execution error.
    const bool b = (kind >= 1 && kind <= 6) ? CompareTyped(kind, l, r, d) : CompareScript(kind, l, r);
    // The operands are released after the comparison, which reads their texts in place. The bool
    // replaces the left operand, so the stack shrinks by one slot.
    Drop(r);
    Drop(l);
    SetBoolV(l, b);
    return l;
}

} // namespace vm

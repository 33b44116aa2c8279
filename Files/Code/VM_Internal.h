// The interpreter's decoded form of a code entry, shared by the pre-decoder (VM_Decode.cpp) and
// the loop (VM_Exec.cpp). Not part of the interpreter's public face.
#pragma once

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_Variable.h"

#include <cmath>
#include <cstring>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class CCode;
struct CountedString;

namespace vm {

struct DInst;
struct Program;

// Counts the releases of decoded code (every buffer's end: a code entry freed with its script, a
// data file unloaded, an expression's code done). A call site's cache is valid only while the
// count is the one it was filled under, so it never names code that has gone or been replaced.
extern uint64_t g_codeGeneration;

// A call instruction's cache of the bytecode it called last: the callee found without walking
// script -> code -> buffer -> decoded form, with what its call record needs of the code entry.
// A call.v has kCallSiteWays of them side by side (its instruction points at the first), so a
// site that calls the same-named method of a few kinds of struct finds each callee again; the
// first holds the callee entered last.
struct CallSite {
    const void* key = nullptr;   // call.v: the method's script; call.i: the script of the index
    Program* prog = nullptr;     // (prog and code in the order of a call record's)
    CCode* code = nullptr;
    uint64_t generation = 0;     // g_codeGeneration when filled (0: never)
    int32_t declared = 0;        // the code's declared argument count, at least 0
    int32_t nlocals = 0;
    int32_t need = 0;            // slots the frame takes below the arguments, margin included
    bool constructor = false;
    bool rare = false;           // a constructor, or fewer arguments passed than declared
    const DInst* first = nullptr;   // the program's first instruction
};
constexpr int kCallSiteWays = 4;

// Internal operations: one per opcode plus the shapes the pre-decoder gives a direct path.
enum Op : uint16_t {
    OP_END,           // past the last instruction: the running code has ended
    OP_BAD,           // an instruction the pre-decoder refused; raises its reason (a = reason index)
    OP_PUSH_CONST,    // k holds the value (number, int32, int64, bool)
    OP_PUSH_STRING,   // k.s: a string record the program holds
    OP_PUSH_UNDEF,
    OP_PUSH_LOCAL,    // a = local slot; no index
    OP_PUSH_ARG,      // a = argument number; no index
    OP_PUSH_VAR,      // general variable push (a = reference, b = scope from the word)
    OP_PUSH_LOCALOP,  // push.l: a = local slot (-1: the code has no such local)
    OP_PUSH_GLOBALOP, // push.g: a = variable id
    OP_PUSH_BUILTIN,  // push.b: a = built-in variable index
    OP_POP_LOCAL,     // a = local slot; no index, value of any type
    OP_POP_VAR,       // general store
    OP_POP_SWAP,      // pop.e rotation: a = items rotated under, b = items dropped afterwards
    OP_DUP,
    OP_CONV,
    OP_BINARY,        // a = the opcode (mul .. shr)
    OP_NEG,
    OP_NOT,
    OP_SET,
    OP_B,             // a = target index
    OP_BT,
    OP_BF,
    OP_CALL_BUILTIN,  // a = function index, b = argument count
    OP_CALL_SCRIPT,   // a = script index, b = argument count
    OP_CALL_INDIRECT, // call.i of 499999: the script id is the top slot
    OP_CALL_EXT,      // a = extension function index
    OP_CALL_VALUE,    // call.v: b = argument count
    OP_NEW,           // call.i @@NewPFLObject@@ (a = its index, b = argument count, at least 1)
    OP_TRY_HOOK,      // the internal built-ins of try blocks, recognised by their function index
    OP_TRY_UNHOOK,
    OP_FINISH_CATCH,
    OP_FINISH_FINALLY,
    OP_PUSHENV,       // a = index of the matching popenv
    OP_POPENV,        // a = index of the body's first instruction
    OP_POPENV_BREAK,
    OP_RET,
    OP_EXIT,
    OP_POPZ,
    OP_EXTENDED,      // break sub-kinds: b = the sub-kind
    // Fused heads: the first instruction of a common sequence runs the whole sequence when its
    // operands are plain numbers, else it runs as itself (`orig`); the instructions after it stay
    // intact, so a branch into the middle of a sequence runs them one by one.
    OP_FUSED_BIN,     // local|arg, local|arg|constant, add|sub|mul|div [, pop to a local]
    OP_FUSED_CMP,     // local|arg, local|arg|constant, set (kinds 1-6), bt|bf
    // The same heads with the first operand a local (_L) or an argument (_A) and the second a
    // local or a constant: the shapes of most loops and calls, each with a handler of its own.
    OP_FUSED_BIN_L,
    OP_FUSED_BIN_A,
    OP_FUSED_CMP_L,
    OP_FUSED_CMP_A,
    OP_BREAK,         // an armed breakpoint: the instruction it replaces waits in Program::held
    OP_RET_VALUE,     // ret with a value (takes one slot): the common return, with a handler of its own
    OP_FUSED_BIN_LS,  // OP_FUSED_BIN_L whose result is stored to a local (FST_LOCAL): a loop's step
    OP_FUSED_BIN_RET, // a head of its own: add|sub|mul|div (`fused`: FusedBinOp) followed by ret with a value
    OP_FUSED_CALL_VALUE,   // push of a local|arg (src0, a), call.v: the method called without being pushed
    OP_FUSED_BIN_LSB, // OP_FUSED_BIN_LS followed by b: a loop's last step, which also takes the branch
    OP_FUSED_PUSH_RET,     // push of a local|arg (src0, a), ret with a value: the value goes straight to the caller
    OP_PUSH_MEMBER,   // push.v self.NAME | stacktop.NAME, no index (b = the scope): a struct's member by its cache
    OP_POP_MEMBER,    // pop.v.T self.NAME | stacktop.NAME, no index (b = the scope), likewise
    OP_PUSH_SELF,     // call.i @@This@@ 0 (a = its index): self as an object value, the built-in not called
    OP_PUSH_ELEM,     // push.v local.NAME[] | arg.argumentN[] | self.NAME[] (b = the scope; a = the local
                      // slot or argument number): an element of an array held there
    OP_POP_ELEM,      // pop.v.T of the same forms, likewise
    OP_FUSED_SELF_CALL,    // OP_PUSH_SELF, push.v self.NAME (OP_PUSH_MEMBER), call.v: self.NAME(...) called
                           // without pushing self or the method
    // Pairs and triples whose first operand is already on the stack or in a local (a struct's):
    OP_FUSED_LOCAL_MEMBER,     // push of a local or argument (a, src0), push.v stacktop.NAME: the member of the struct it holds
    OP_FUSED_LOCAL_MEMBER_POP, // push of a local or argument (a, src0), pop.v.T stacktop.NAME: the top stored to that member
    OP_FUSED_ACC,     // local|arg|constant (src0), add|sub|mul|div (`fused`) on the top [, pop to a local (`store`)]
    OP_FUSED_TEST,    // local|arg (src0), bt|bf
    OP_FUSED_CMP_TOP, // local|arg|constant (src0), set (kinds 1-6), bt|bf: the top against the operand
    OP_FUSED_SET_BRANCH,   // set (kinds 1-6; a is its kind) with both operands on the stack, bt|bf
    OP_FUSED_CONST_STORE,  // push of a constant, pop to a local
    OP_FUSED_BIN_POP,      // add|sub|mul|div (`fused`) of the two top slots, pop to a local
    OP_FUSED_UNDEF_TEST,   // local|arg|self's member (src0), push.u, set eq|ne, bt|bf: a value compared with undefined
                           // (`fused` bit 1: the branch is taken when it is undefined, bit 0: when it is not)
    // add|sub|mul|div of the two top slots that no sequence took (a = the opcode, as OP_BINARY):
    // each with a handler of its own for two numbers, the rest is OP_BINARY's.
    OP_ADD,           // (the four in this order: a range of them is tested)
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_FUSED_CMP_LA,  // OP_FUSED_CMP of a local against an argument (a loop's bound passed in)
    OP_CALL_SQRT,     // OP_CALL_BUILTIN of sqrt with one argument: a number's root taken in place
    OP_FUSED_BIN_C,   // OP_FUSED_BIN of a constant and a local|constant (`2 * x`)
    OP_FUSED_BIN_LE,  // OP_FUSED_BIN_L whose result is the index of the pop to an element after it (`t[k - 1] = v`)
    OP_FUSED_BIN_LS_C,     // OP_FUSED_BIN_LS, OP_FUSED_BIN_LSB and OP_FUSED_CMP_L whose second operand is a constant
                           // (theirs is then a local)
    OP_FUSED_BIN_LSB_C,
    OP_FUSED_CMP_L_C,
    OP_FUSED_BIN_MEMBER,   // add|sub|mul|div (`fused`) of the two top slots stored to a member: of the struct
                           // a local or an argument holds (src0; its push and pop.v.T stacktop.NAME follow),
                           // or of self (FS_MEMBER; pop.v.T self.NAME follows)
    OP_FUSED_CMP_M,   // OP_FUSED_CMP of self's member (FS_MEMBER) against a local or a constant (kept as a number
                      // in the head's constant, as _L_C keeps it)
    OP_FUSED_MEMBER_LOCAL,  // OP_FUSED_LOCAL_MEMBER followed by an untyped pop to a local (`x = h.next`): the member
                            // read straight into that local
    OP_FUSED_VALUE_CALL,   // push of the -1 that names self as this [conv to a value], push of a local|arg (src0, a),
                           // call.v (b: the span): the method called with the caller's self, nothing pushed
    OP_FUSED_BIN_A_RET,    // OP_FUSED_BIN_A with a constant second whose result is returned (FST_RETURN)
    // OP_FUSED_BIN_LSB (step by a local) and OP_FUSED_BIN_LSB_C (by a constant) whose b lands on the
    // test of the local they store: OP_FUSED_CMP_L_C (_TEST_C), OP_FUSED_CMP_L (_TEST_L) or
    // OP_FUSED_CMP_LA (_TEST_A), which they run too (the decoder chooses; see FUSED_LOOP_BODY)
    OP_FUSED_LSB_TEST_C,
    OP_FUSED_LSB_TEST_L,
    OP_FUSED_LSB_TEST_A,
    OP_FUSED_LSB_C_TEST_C,
    OP_FUSED_LSB_C_TEST_L,
    OP_FUSED_LSB_C_TEST_A,
    OP_COUNT
};

// A loop's step then its b, with or without the test the b lands on.
inline bool IsLoopStep(uint16_t op)
{
    return op == OP_FUSED_BIN_LSB || op == OP_FUSED_BIN_LSB_C || (op >= OP_FUSED_LSB_TEST_C && op <= OP_FUSED_LSB_C_TEST_A);
}
inline bool IsFusedOp(uint16_t op)
{
    return op == OP_FUSED_BIN || op == OP_FUSED_CMP || (op >= OP_FUSED_BIN_L && op <= OP_FUSED_CMP_A) || op == OP_FUSED_BIN_LS ||
           op == OP_FUSED_BIN_RET || op == OP_FUSED_CALL_VALUE || op == OP_FUSED_BIN_LSB || op == OP_FUSED_PUSH_RET ||
           op == OP_FUSED_SELF_CALL || (op >= OP_FUSED_LOCAL_MEMBER && op <= OP_FUSED_UNDEF_TEST) || op == OP_FUSED_CMP_LA ||
           op == OP_FUSED_BIN_C || (op >= OP_FUSED_BIN_LE && op <= OP_FUSED_BIN_MEMBER) || op == OP_FUSED_CMP_M ||
           op == OP_FUSED_MEMBER_LOCAL || op == OP_FUSED_VALUE_CALL || op == OP_FUSED_BIN_A_RET || IsLoopStep(op);
}
inline bool IsFusedCmp(uint16_t op)
{
    return op == OP_FUSED_CMP || op == OP_FUSED_CMP_L || op == OP_FUSED_CMP_A || op == OP_FUSED_CMP_LA || op == OP_FUSED_CMP_L_C ||
           op == OP_FUSED_CMP_M;
}

// One way of a member instruction's cache (the fields of DInst's first way, in the same sense):
// structs of layout `own` keep the member at `ownAt`, or lack it (kPlaceAbsent) and find it in a
// prototype of layout `proto` at `protoAt`. `own` 0: the way is empty.
struct MemberWay {
    uint16_t own, proto;
    uint8_t ownAt, protoAt;
};
constexpr int kMemberWays = 3;

struct DInst {
    uint16_t op;
    uint8_t t1, t2;     // first and second type of the word
    uint32_t word;
    int32_t a, b;       // by op (see above)
    int32_t pops;       // slots the instruction needs on the stack (checked before it runs)
    int32_t pushes;     // slots it may add (checked before it runs)
    union {
        double d;
        int64_t l;
        int32_t i;
        CountedString* s;
        uint32_t ref;   // variable reference of push and pop
        const DInst* target;   // b, bt, bf: the instruction at a (its program's code never moves)
        CallSite* site;        // call.v and call.i of a script: the cache of the last callee
    } k;
    RValue constant;    // OP_PUSH_CONST's value
    int32_t offset;     // byte offset of the instruction in its code entry
    uint16_t orig;      // a fused head: its own operation
    uint8_t src0, src1; // a fused head: where its two operands come from (FusedSource)
    uint8_t store;      // a fused add|sub|mul|div: FusedStore, where the result goes
    uint8_t fused;      // a fused head: FusedBinOp, or the FusedOutcome bits on which its branch is taken
    // OP_PUSH_MEMBER and OP_POP_MEMBER (and the member instruction of a fused pair): the layout of
    // the struct the member was found in last and its place there (a MemberPlace), and when
    // structs of that layout lack it, the layout of the prototype that held it and its place in
    // that. Structs made by one constructor share a layout: one compare finds the member again.
    // 0 (never a layout) until filled. A pop's protoLayout is instead the layout of the structs it
    // saw lack the member, to which its store adds it.
    uint16_t ownLayout, protoLayout;
    uint8_t ownAt, protoAt;
    // The member cache's further ways: a site that meets structs of a few layouts (a method called
    // on structs of several constructors, the nodes of a tree of several kinds) keeps a place for
    // each, looked at when the first way's layout is not the struct's. `nextWay` is the way a new
    // layout takes next, in turn; past kMemberWays layouts the site keeps looking members up.
    MemberWay ways[kMemberWays - 1];
    uint8_t nextWay;
};

enum FusedBinOp : uint8_t { FB_ADD, FB_SUB, FB_MUL, FB_DIV };
// The result of a fused add|sub|mul|div is pushed, stored to the local of the fourth instruction
// (pop), or returned by it (ret with a value); OP_FUSED_BIN alone also stores it to the member of
// self the fourth names (pop.v.T self.NAME).
enum FusedStore : uint8_t { FST_PUSH, FST_LOCAL, FST_RETURN, FST_MEMBER };
// A comparison's outcome as bits: the difference is below -epsilon (1), above epsilon (2), both
// (3, a negative epsilon) or neither (0). Bit n of a mask is set when outcome n decides true.
// Both compares at once on SSE2 (e < -diff is diff < -e exactly, negation being exact): one packed
// compare and its sign mask in place of two compares and their combination.
inline unsigned FusedOutcome(double diff, double e)
{
#if defined(__SSE2__)
    const __m128d both = _mm_cmplt_pd(_mm_set1_pd(e), _mm_set_pd(diff, -diff));   // lane 0: e < -diff, lane 1: e < diff
    return unsigned(_mm_movemask_pd(both));
#else
    return unsigned(diff < -e) | unsigned(diff > e) << 1;
#endif
}
inline uint8_t ComparisonMask(int kind)   // kinds 1-6: lt le eq ne ge gt, as Decide
{
    static constexpr uint8_t kMasks[7] = {0, 0b1010, 0b0011, 0b0001, 0b1110, 0b0101, 0b1100};
    return kind >= 1 && kind <= 6 ? kMasks[kind] : 0;
}

// FS_MEMBER: push.v self.NAME, read through that instruction's member cache (operators and comparisons only).
enum FusedSource : uint8_t { FS_LOCAL, FS_ARG, FS_CONST, FS_MEMBER };

struct Program {
    std::vector<DInst> code;            // one per instruction, then OP_END
    std::vector<int32_t> map;           // byte offset / 4 -> instruction index, -1 inside operands
    std::vector<int32_t> localIds;      // variable id of each local slot
    std::vector<std::string> reasons;   // texts of OP_BAD
    std::vector<CountedString*> strings;
    std::vector<CallSite> sites;        // one per call.v and call.i of a script (never resized)
    const uint8_t* bytes = nullptr;     // the code this was decoded from
    int32_t size = 0;
    int refs = 0;                       // buffers that hold it
    // Armed breakpoints: instruction index -> the decoded instruction the break replaced. A fused
    // head whose sequence covers a breakpoint is held here too, run as itself while it is armed.
    std::unordered_map<int32_t, DInst> held;

    int32_t IndexOf(int64_t offset) const   // -1 when no instruction starts there
    {
        if (offset == size) return int32_t(code.size()) - 1;
        if (offset < 0 || offset > size || (offset & 3)) return -1;
        return map[size_t(offset / 4)];
    }
};

// ---- Slots shared by the loop and the operators ---------------------------------------------------
// Stack slots below the stack pointer hold garbage: they are written raw, never assigned.
// A slot is written and read as two 8-byte halves, payload and tag (flags and kind together): a
// load the processor can forward from one earlier store of the same size. A 16-byte copy of a slot
// just written by halves, or a tag read whole after flags and kind were stored apart, waits for
// the stores to reach the cache instead (a store-forwarding stall on every call and return).
inline uint64_t TagOf(const RValue* v)
{
    uint64_t t;
    std::memcpy(&t, reinterpret_cast<const char*>(v) + 8, 8);
    return t;
}
inline void SetTag(RValue* v, uint64_t tag) { std::memcpy(reinterpret_cast<char*>(v) + 8, &tag, 8); }
constexpr uint64_t Tag(uint32_t kind) { return uint64_t(kind) << 32; }   // flags 0
inline void Raw(RValue* dst, const RValue& src)
{
    uint64_t payload;
    std::memcpy(&payload, &src, 8);
    uint64_t tag = TagOf(&src);
    asm("" : "+r"(payload), "+r"(tag));   // kept as two 8-byte moves, not merged into one 16-byte copy
    std::memcpy(static_cast<void*>(dst), &payload, 8);
    SetTag(dst, tag);
}
inline void SetUndef(RValue* v) { v->i64 = 0; SetTag(v, Tag(RVK_UNDEFINED)); }
inline void SetNum(RValue* v, double d) { v->real = d; SetTag(v, Tag(RVK_NUMBER)); }
inline void SetBoolV(RValue* v, bool b) { v->real = b ? 1.0 : 0.0; SetTag(v, Tag(RVK_BOOL)); }
inline void SetI32(RValue* v, int32_t i) { v->i64 = 0; v->i32 = i; SetTag(v, Tag(RVK_INT32)); }
inline void SetI64(RValue* v, int64_t l) { v->i64 = l; SetTag(v, Tag(RVK_INT64)); }
// RValue_Copy with the tag copied whole. An object's copy runs the write barrier only while
// the owner stack has an entry: with none the barrier has no owner and does nothing.
inline void CopySlot(RValue* dst, const RValue* src)
{
    const uint64_t tag = TagOf(src);
    if (RValue_IsCounted(src->kind) && (g_GCOwnerDepth || RValue_GetKind(src) != RVK_OBJECT)) RValue_CopyRef(dst, src);
    else dst->i64 = src->i64;
    SetTag(dst, tag);
}
// Releases a slot's reference and leaves it undefined (invariant 3).
inline void Drop(RValue* v)
{
    RValue_FreeIfRef(v);
    SetUndef(v);
}
// Releases the slots from `from` (one that holds a reference) up to `to`: the part of DropRange
// kept out of line.
void DropCountedRange(RValue* from, RValue* to);
// The kinds whose release does something: a string's and an array's reference. An object belongs
// to the collector and its release does nothing, so a frame of objects is left as it is.
constexpr uint32_t kReleasedKinds = (1u << RVK_STRING) | (1u << RVK_ARRAY);
inline void DropRange(RValue* from, RValue* to)
{
    for (RValue* p = from; p < to; ++p)
        if (__builtin_expect(((kReleasedKinds >> (p->kind & 31)) & 1) != 0, 0)) {
            DropCountedRange(p, to);
            return;
        }
}

inline uint32_t Kind(const RValue* v) { return RValue_GetKind(v); }

// A typed comparison's decision on the difference left - right, with the comparison epsilon.
inline __attribute__((always_inline)) bool Decide(int kind, double diff)
{
    const double e = g_CompareEpsilon;
    if (std::isnan(diff)) return false;
    switch (kind) {
    case 1: return diff < -e;
    case 2: return diff <= e;
    case 3: return diff >= -e && diff <= e;
    case 4: return !(diff >= -e && diff <= e);
    case 5: return diff >= -e;
    case 6: return diff > e;
    default: return false;
    }
}

// The operator family (VM_Operators.cpp); each works on the slots at sp and returns the new top.
RValue* DoBinary(const DInst* d, RValue* sp);   // mul .. shr: two operands -> one result
void DoNeg(const DInst* d, RValue* v);          // in place
void DoNot(const DInst* d, RValue* v);
void DoConv(const DInst* d, RValue* v);
RValue* DoSet(const DInst* d, RValue* sp);      // compare: two operands -> one bool

// Decodes a buffer (cached by code address); never fails: refused instructions become OP_BAD.
// A word that holds an armed breakpoint is decoded from the word the breakpoint saved, and the
// breakpoint is armed in the decoded form.
Program* Decode(const uint8_t* bytes, int32_t size);
// Mirrors a breakpoint into the decoded form of the code that holds `address` (when decoded).
void ArmDecoded(const uint32_t* address);
void DisarmDecoded(const uint32_t* address);
// The word a breakpoint at `address` saved; false when no breakpoint is there.
bool SavedWord(const uint32_t* address, uint32_t* word);
void Release(Program* program);
int32_t LocalSlotOf(const Program* program, int32_t id);   // -1 when the code has no such local

// Function indices of the try built-ins, looked up once per built-in table.
struct TryBuiltins {
    int hook = -1, unhook = -1, finishCatch = -1, finishFinally = -1;
    int thisObject = -1;   // "@@This@@", which self.m() calls before every method call of self
    int newObject = -1;    // "@@NewPFLObject@@", `new`
};
const TryBuiltins& TryBuiltinIndices();

// The ids of the built-ins `argument` and `argument0` (-1 when absent): looked up again whenever
// the variable names are numbered anew (the next game's data file).
struct ArgumentIds {
    int32_t argument = -1, argument0 = -1;
};
inline const ArgumentIds& BuiltInArgumentIds()
{
    static ArgumentIds ids;
    static uint32_t numbering = 0;
    if (numbering != g_VariableIdNumbering) {
        numbering = g_VariableIdNumbering;
        ids = {Variable_BuiltIn_Find("argument"), Variable_BuiltIn_Find("argument0")};
    }
    return ids;
}

} // namespace vm

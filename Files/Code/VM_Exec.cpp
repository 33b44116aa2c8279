// The bytecode interpreter.
//
// VM_ExecCode is the one way from native code into bytecode. It takes slots on the process-wide
// value stack, runs the code entry's decoded form (VM_Decode.cpp) in a direct-threaded loop and
// hands back the value left on the stack. Calls from bytecode to bytecode scripts never re-enter
// VM_ExecCode: they push a call record and switch the loop to the callee; returns switch back.
// A built-in that runs script code re-enters VM_ExecCode, which starts a new activation below
// the current stack top.
//
// The value stack. One block of kStackSlots 16-byte slots, growing downward, made on first use.
// Every slot holds a whole RValue: typed instructions keep their kind in the slot (a pushed int
// is an int32 value, a pushed bool a bool), so every handler reads its operands by kind, and a
// damaged instruction can never reinterpret a slot's bits as a pointer. A call's area is, from
// high to low addresses: its argument slots, its local slots (one per distinct local variable
// the code names; locals live here, not in a struct, so a call allocates nothing), then its
// operand stack. Invariants:
//   1. Every slot between the stack pointer and the top of the block holds a valid value, and
//      every counted reference in such a slot is owned by the slot.
//   2. Before an instruction runs the loop checks that it has the slots it takes (against the
//      running call's operand base) and room for the slots it adds; the decoder computed both.
//   3. A handler that may raise keeps invariant 1 for the slots it has consumed: it sets them to
//      undefined before anything can throw, so the unwinder may release whatever lies between
//      the last synchronised stack pointer and the catching position.
//
// Calls: g_calls holds one record per bytecode call in progress, over all activations; an
// activation (Act) remembers where its calls, try records and with records begin.
//
// Exceptions: runtime errors and script throws travel as C++ KKPFLException. The loop runs inside
// a try block; when an exception arrives, the innermost try record of this activation (hooked by
// "@@try_hook@@") catches it: nested calls above the record are returned from (their slots
// released), the stack is cut back to the record's position, the thrown value is pushed and the
// loop resumes at the catch offset, or at the finally offset when there is no catch. Each record
// catches once at its catch and once at its finally, so an exception raised inside the handler
// code goes outward. With no record in this activation the exception leaves VM_ExecCode, after
// its calls have been unwound, and the next outer activation (or native catch) sees it.
//
// With blocks keep their iteration on a side stack (g_withs), gathered by the instance
// iteration of compiled code (WithIterator_Begin); popenv steps it, and unwinding or returning
// past a with block frees its gathered list.
//
// The debug loop. The loop is built twice: Run<false> dispatches with no check at all, Run<true>
// first asks the debugger (DebugBeforeInstruction) before every instruction: the link's service
// during long scripts, stepping by source line and call depth, and the IDE's pause request. An
// activation runs the debug loop while a debug server exists; a plain loop that reaches an armed
// breakpoint hands the rest of its activation to the debug loop. A breakpoint (OP_BREAK in the
// decoded form) or a stop disarms every breakpoint, holds the game in the debugger's paused
// loop, runs the instruction in its place once and arms the breakpoints again before the next.
#include "Files/Code/VM_Exec.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_ConsoleTrace.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Memory.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_StringParse.h"
#include "Files/Code/Code_VarMap.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_WriteGuard.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Internal.h"
#include "Files/Code/VM_Opcodes.h"
#include "Files/Data/Data_Binding.h"
#include "Files/Data/Data_File.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_InstanceIds.h"
#include "Files/Code/Code_Profiler.h"
#include "Files/Code/Code_RunState.h"
#include "Files/Code/Code_With.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"
#include "Platform/Timing.h"
#include "Compat/Host/Host.h"
#include "Compat/System/System.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <bit>
#include <cstring>
#include <vector>

using namespace vm;

bool g_VMSuspendBreakpoints = false;
bool g_ScriptTrace = false;

__attribute__((noinline)) void vm::DropCountedRange(RValue* from, RValue* to)
{
    for (RValue* p = from; p < to; ++p) RValue_FreeIfRef(p);
}

namespace {

// Branches taken by every loop share one counter; once in 4096 the window's messages are drained,
// so a long loop keeps the window answering.
uint32_t g_branchCount = 0;
constexpr uint32_t kBranchesPerDrain = 4096;   // a power of two
void (*g_messagePump)() = nullptr;
void PumpMessages()
{
    if (g_messagePump) g_messagePump();
}

constexpr int kStackSlots = 1 << 20;     // 16 MB of value stack, touched only as far as it is used
constexpr int kStackMargin = 64;         // slots kept free below the lowest call
// Nested bytecode calls over all activations: as many as the value stack could hold with one slot
// each, so that the value stack alone limits the depth. The table is touched only as far as used.
constexpr int kMaxCalls = kStackSlots;

// One cache line. The slot where the caller receives the return value is the last argument's (the
// slot just below the arguments when none was passed: call.v's this): args + nargs - 1, which the
// arguments a frame adds below the passed ones leave where it was.
struct alignas(64) Call {
    Program* prog;
    CCode* code;
    const DInst* ret;          // the caller's next instruction (null for an activation's entry)
    RValue* args;              // first argument slot (argument 0); arguments ascend from here
    RValue* locals;            // local slots, just below the arguments; also the empty operand stack
    KKObjectBase* self;
    KKObjectBase* other;
    int32_t nargs;
    bool constructor;          // its self's prototype before the call waits in g_savedPrototypes
    bool profiled;             // a profiler scope was opened for this call
    bool makes;                // a `new`'s constructor: its caller receives its self, not what it returns
    bool blocks;               // it made try or with records (which may still be on their stacks)
};
static_assert(sizeof(Call) == 64, "a call record fills one cache line");
inline RValue* ResultSlot(const Call* c) { return c->args + c->nargs - 1; }
// Whether `c` is its activation's first call (no bytecode caller to return to). Asked of the
// return address, which a return loads anyway.
inline bool IsEntry(const Call* c) { return c->ret == nullptr; }

struct TryRec {
    int call;                  // index of the call that hooked it
    RValue* sp;                // the stack position above the hook's arguments
    int32_t catchIndex, finallyIndex;   // instruction indices, -1 none (cleared once used)
    KKObjectBase* self;
    KKObjectBase* other;
    int withDepth;
};

struct WithRec {
    WithIterator it;           // targets and cursor of the gathering
    int call;
};

struct Act {
    Act* outer;
    uintptr_t native;          // the native stack position where the activation began
    RValue* sp;                // synchronised before anything that may throw
    const DInst* ip;
    int firstCall;
    int tryBase, withBase;
    bool debug;                // runs the debug loop
    bool toDebug;              // the plain loop stopped at a breakpoint: go on in the debug loop
};

RValue* g_stackMem = nullptr;
RValue* g_stackLow = nullptr;     // lowest slot a call may use
Call* g_calls = nullptr;          // kMaxCalls records, made with the value stack
// By call record: the prototype a constructor's self had before the call, put back when it ends
// (grown as deep as constructor calls go).
std::vector<KKObjectBase*> g_savedPrototypes;
int g_callCount = 0;
std::vector<TryRec> g_tries;
std::vector<WithRec*> g_withs;
Act* g_act = nullptr;

// The try and with records of call `call` and of the calls inside it are the ones on top: each
// record names the call that made it, and a call that ends drops its own.
inline bool HasTriesOf(int call) { return !g_tries.empty() && g_tries.back().call >= call; }
inline bool HasWithsOf(int call) { return !g_withs.empty() && g_withs.back()->call >= call; }
// Marks call `call` as one whose end drops try or with records: a call that made none leaves
// without looking at either stack.
inline void NoteBlocksOf(int call) { g_calls[call].blocks = true; }
RValue g_exceptionValue;          // the value in flight, held
bool g_inFlight = false;

// Ends the running code when errors are only recorded.
struct VMAbort {};

// The collector's roots at a safe point: the value stack from the running activation's stack
// pointer up, the calls' self, other and saved prototypes, the try records' scopes and the value
// in flight.
void QueueInterpreterRoots()
{
    for (const RValue* p = g_act->sp; p < g_stackMem + kStackSlots; ++p) RValue_QueueForMark(p);
    for (int i = 0; i < g_callCount; ++i) {
        GC_QueueObject(g_calls[i].self, false);
        GC_QueueObject(g_calls[i].other, false);
        if (g_calls[i].constructor) GC_QueueObject(g_savedPrototypes[size_t(i)], false);
    }
    for (const TryRec& t : g_tries) {
        GC_QueueObject(t.self, false);
        GC_QueueObject(t.other, false);
    }
    if (g_inFlight) RValue_QueueForMark(&g_exceptionValue);
}

// A safe point of the running code (its stack pointer synchronised): the collector may run when
// the allocation budget is spent. Only in an activation no built-in runs below (a built-in may
// hold values in its own frame) and outside with blocks (their gathered targets).
__attribute__((noinline)) void CollectorSafePoint(Act& A, RValue* sp)
{
    A.sp = sp;
    if (!A.outer && g_withs.empty()) GC_SafePoint(QueueInterpreterRoots);
}


const char* CodeName(const Call* c) { return c && c->code && c->code->m_pName ? c->code->m_pName : "<unknown>"; }

void EnsureStack()
{
    if (g_stackMem) return;
    g_stackMem = static_cast<RValue*>(std::calloc(size_t(kStackSlots), sizeof(RValue)));
    if (!g_stackMem) {
        std::fprintf(stderr, "Unable to allocate the interpreter's value stack\n");
        std::exit(1);
    }
    g_stackLow = g_stackMem + kStackMargin;
    // One record more, so that the table can start on a cache line (never freed, like the stack).
    void* calls = std::calloc(size_t(kMaxCalls) + 1, sizeof(Call));
    if (!calls) {
        std::fprintf(stderr, "Unable to allocate the interpreter's call table\n");
        std::exit(1);
    }
    g_calls = reinterpret_cast<Call*>((reinterpret_cast<uintptr_t>(calls) + alignof(Call) - 1) & ~uintptr_t(alignof(Call) - 1));
    g_tries.reserve(32);
    g_withs.reserve(16);
}

// The saved prototype of call record `index`, the table grown to reach it.
__attribute__((noinline)) KKObjectBase*& SavedPrototype(size_t index)
{
    if (index >= g_savedPrototypes.size()) g_savedPrototypes.resize(index + 64);
    return g_savedPrototypes[index];
}

// The value stack is used up: the game cannot go on. A box names the running code entry (with
// -headless the runtime error report does), and the process ends with exit code 1.
[[noreturn]] void StackOverflow(const Call* c)
{
    std::printf("Stack Overflow detected!!! exiting...\n");
    std::fflush(stdout);
    if (!Headless) {
        Host_MessageBox(Host_MainWindow(), CodeName(c), "Stack overflow...", 0);
    } else {
        char text[512];
        std::snprintf(text, sizeof text, "Stack overflow detected - %s", CodeName(c));
        ReportRuntimeError(text, true, true);
    }
    Run_ExitCode = 1;
    std::fflush(nullptr);
    std::_Exit(1);   // mid-call: nothing is unwound
}

// The native stack. Calls from bytecode to bytecode use the value stack alone, but a built-in
// that runs script code (script_execute, a method called by a built-in, an event an instance
// creation runs) starts one more activation on the thread's own stack. Each activation checks
// that the stack still has room for one more nesting of the deepest cost seen so far and for the
// overflow report; past that the game ends as when the value stack is used up, never with a
// fault. The cost of a nesting is measured, not assumed, so instrumented builds with their bigger
// frames are judged by their own frames.
#if defined(KK_ASAN)
constexpr uintptr_t kNativeReserve = uintptr_t(1) << 20;   // the report's own calls, instrumented
#else
constexpr uintptr_t kNativeReserve = uintptr_t(256) << 10;
#endif
constexpr uintptr_t kNativeLevelFloor = uintptr_t(16) << 10;   // before any nesting was measured

struct NativeStack {
    bool asked = false;
    uintptr_t floor = 0;       // the lowest address plus the report's reserve; 0: unknown, no check
    uintptr_t level = kNativeLevelFloor;   // the largest cost of one nesting seen
};
thread_local NativeStack t_native;

__attribute__((noinline)) uintptr_t NativeStackFloor()
{
    if (!t_native.asked) {
        t_native.asked = true;
        uintptr_t low = 0, high = 0;
        if (System_CurrentThreadStack(&low, &high) && high > low) {
            const uintptr_t size = high - low;   // a small thread stack keeps most of itself usable
            t_native.floor = low + (kNativeReserve < size / 4 ? kNativeReserve : size / 4);
        }
    }
    return t_native.floor;
}

// True when an activation beginning at `here` inside `outer` leaves the stack too little room.
inline bool NativeStackShort(uintptr_t here, const Act* outer)
{
    const uintptr_t floor = __builtin_expect(t_native.asked, 1) ? t_native.floor : NativeStackFloor();
    if (!floor) return false;
    if (outer && outer->native > here) {
        const uintptr_t cost = outer->native - here;
        if (cost > t_native.level && cost < (uintptr_t(64) << 20)) t_native.level = cost;
    }
    return here < floor + 2 * t_native.level;
}

KKObjectBase* ObjOf(const RValue* v) { return Kind(v) == RVK_OBJECT ? v->obj : nullptr; }
// Whether a method has no members of its own and no bound self, in one test: an unbound method's
// bound-self slot is all zero (never set, or an object pointer once bound), so a zero payload with
// no member map is plain, and a non-object left there with a payload just takes the general call.
inline bool PlainMethod(const CScriptRef* m) { return (reinterpret_cast<uintptr_t>(m->m_varMap) | uint64_t(m->m_boundSelf.i64)) == 0; }
CInstance* AsInstance(KKObjectBase* o) { return reinterpret_cast<CInstance*>(o); }   // CInstance derives from KKObjectBase
KKObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KKObjectBase*>(i); }
bool IsInstance(const KKObjectBase* o) { return o && o->m_objectKind == OBJECT_KIND_INSTANCE; }

const char* TargetName(int32_t scope, KKObjectBase* self)
{
    if (scope == VMS_GLOBAL) return "global";
    if (scope == VMS_NOONE) return "noone";
    if (scope == VMS_ALL) return "all";
    if (scope == VMS_LOCAL) return "local";
    if (scope >= 0 && scope < 100000) return g_ErrorNames.object(scope);
    if (scope >= 100000) {
        KKObjectBase* i = InstanceIds_Find(scope);
        return i ? g_ErrorNames.objectOf(i) : "<unknown instance>";
    }
    if (IsInstance(self)) return g_ErrorNames.objectOf(self);
    return self && self->m_className ? self->m_className : "<unknown object>";
}

// A variable's name for messages; locals are named by their code entry's locals table.
const char* VarName(const Call* c, int32_t scope, int32_t id)
{
    if (scope == VMS_LOCAL && c && c->code && c->code->m_pName) {
        for (int32_t i = 0; i < Binding_LocalsCount(); ++i) {
            const LocalsNames* l = Binding_Locals(i);
            if (l && l->codeName && std::strcmp(l->codeName, c->code->m_pName) == 0)
                return id >= 0 && id < l->count && l->names[id] ? l->names[id] : "<unknown variable>";
        }
    }
    return Variable_GetSlotName(scope, id);
}

} // namespace

// ---- Errors ------------------------------------------------------------------------------------------

void VM_RaiseError(const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (Error_Recording()) {
        RaiseRuntimeErrorText(text);   // only sets the error flag
        throw VMAbort{};
    }
    RaiseRuntimeErrorText(text);       // throws once the variable registry exists
    std::fflush(nullptr);
    std::exit(-1);
}

namespace {

// ---- Calls and frames ------------------------------------------------------------------------------

inline Program* ProgramOf(CCode* code)
{
    VMBuffer* b = code ? code->m_pVM : nullptr;
    if (!b || !b->m_pBuffer || b->m_size <= 0) return nullptr;
    if (!b->m_pDecoded) b->m_pDecoded = reinterpret_cast<void**>(vm::Decode(b->m_pBuffer, b->m_size));
    return reinterpret_cast<Program*>(b->m_pDecoded);
}

// `declared`, `nlocals` and `constructor` of a call record are the code's (DeclaredArgs, the
// program's local count, IsConstructor), given by the caller or by a call site's cache.
inline int DeclaredArgs(const CCode* code) { return code->m_argCount > 0 ? code->m_argCount : 0; }
inline bool IsConstructor(const CCode* code) { return (uint32_t(code->m_flags) & 0x80000000u) != 0; }
// Pushes record `c` (the one above the innermost call) for `code` with at least its declared
// arguments; the caller has checked that the call fits (CallFits).
// `frame`, when given, receives the new frame's base (its locals), kept in a register by the caller
// rather than read back from the record just written.
inline __attribute__((always_inline)) Call* PushFrame(Call* c, Program* prog, CCode* code, int nlocals, bool constructor, RValue* args, int n,
                                                      KKObjectBase* self, KKObjectBase* other, const DInst* ret, RValue** frame = nullptr)
{
    // The record is written before the locals are cleared: the slots' stores may alias anything,
    // so what the record takes is stored while it is still in registers, not kept across them.
    RValue* locals = args - nlocals;
    if (frame) *frame = locals;
    ++g_callCount;   // c is g_calls[g_callCount]
    c->prog = prog;
    c->code = code;
    c->ret = ret;
    c->args = args;
    c->nargs = n;
    c->locals = locals;
    c->self = self;
    c->other = other;
    // The four flags in one store, so that the return's one load of them (HasRareEnd) is served
    // from it rather than waiting for three narrower stores to leave the core.
    const bool profiled = g_ProfilerActive;
    static_assert(std::endian::native == std::endian::little, "the flags' bytes in ascending order");
    const uint32_t flags = uint32_t(constructor) | uint32_t(profiled) << 8;   // constructor, profiled, makes, blocks
    std::memcpy(&c->constructor, &flags, 4);
    g_CurrentArrayOwner = self;
    for (int i = 0; i < nlocals; ++i) {
        locals[i].i64 = 0;
        SetTag(&locals[i], Tag(RVK_UNSET));
    }
    if (__builtin_expect(profiled, 0)) Profiler_Push(kProfileCode, code->m_index);
    if (__builtin_expect(constructor, 0)) {   // the saved prototype is read only for a constructor
        KKObjectBase*& saved = SavedPrototype(size_t(c - g_calls));
        saved = nullptr;
        if (self) {
            saved = self->m_prototype;
            self->m_prototype = code->GetStaticStruct();
        }
    }
    return c;
}
// PushFrame for a call given fewer arguments than the code declares: the missing ones are added
// undefined (the passed ones move down). Out of line, so that no call stays on the common path,
// across which the record's values would wait in spill slots.
__attribute__((noinline)) Call* PushPaddedCall(Call* c, Program* prog, CCode* code, int declared, int nlocals, bool constructor, RValue* args,
                                               int n, KKObjectBase* self, KKObjectBase* other, const DInst* ret)
{
    const int extra = declared - n;
    std::memmove(static_cast<void*>(args - extra), args, size_t(n) * sizeof(RValue));
    args -= extra;
    for (int i = n; i < declared; ++i) SetUndef(&args[i]);
    return PushFrame(c, prog, code, nlocals, constructor, args, declared, self, other, ret);
}
inline __attribute__((always_inline)) Call* PushCall(Call* c, Program* prog, CCode* code, int declared, int nlocals, bool constructor, RValue* args,
                                                     int n, KKObjectBase* self, KKObjectBase* other, const DInst* ret)
{
    if (__builtin_expect(declared > n, 0)) return PushPaddedCall(c, prog, code, declared, nlocals, constructor, args, n, self, other, ret);
    return PushFrame(c, prog, code, nlocals, constructor, args, n, self, other, ret);
}
// The slots a call's frame takes below its n arguments, with the margin kept free below it.
inline int FrameNeed(int declared, int nlocals, int n) { return (declared > n ? declared - n : 0) + nlocals + kStackMargin; }
// Whether a call with its arguments from `args` fits: a record left and room for its frame.
inline bool CallFits(int callCount, const RValue* args, int need) { return callCount < kMaxCalls && !(args - need < g_stackLow); }
// Enters `code` with its n arguments at args[0..n) (argument 0 lowest); the slots are taken over.
inline __attribute__((always_inline)) Call* EnterCall(Program* prog, CCode* code, RValue* args, int n, KKObjectBase* self, KKObjectBase* other,
                                                      const DInst* ret)
{
    const int declared = DeclaredArgs(code), nlocals = int(prog->localIds.size());
    if (!CallFits(g_callCount, args, FrameNeed(declared, nlocals, n))) StackOverflow(g_callCount ? &g_calls[g_callCount - 1] : nullptr);
    return PushCall(&g_calls[g_callCount], prog, code, declared, nlocals, IsConstructor(code), args, n, self, other, ret);
}
// PushCall for a call site whose callee is a constructor or pads its arguments (CallSite::rare).
__attribute__((noinline)) Call* PushRareCall(Call* c, const CallSite* site, RValue* args, int n, KKObjectBase* self, KKObjectBase* other,
                                             const DInst* ret)
{
    return PushCall(c, site->prog, site->code, site->declared, site->nlocals, site->constructor, args, n, self, other, ret);
}
// Pushes record `c` for the callee a call site's cache holds (valid: its generation is the current
// one). The site's argument count is fixed, so one flag tells the common push (no padding, no
// constructor) from the rest.
inline __attribute__((always_inline)) Call* PushCall(Call* c, const CallSite* site, RValue* args, int n, KKObjectBase* self, KKObjectBase* other,
                                                     const DInst* ret, RValue** frame)
{
    if (__builtin_expect(site->rare, 0)) {
        c = PushRareCall(c, site, args, n, self, other, ret);
        *frame = c->locals;
        return c;
    }
    return PushFrame(c, site->prog, site->code, site->nlocals, false, args, n, self, other, ret, frame);
}
// Fills a call site's cache with the callee just found through `key`.
inline void RememberCallee(CallSite* site, const void* key, CCode* code, Program* prog, int n)
{
    site->key = key;
    site->code = code;
    site->prog = prog;
    site->declared = DeclaredArgs(code);
    site->nlocals = int(prog->localIds.size());
    site->constructor = IsConstructor(code);
    site->rare = site->constructor || site->declared > n;
    site->first = &prog->code[0];
    site->need = FrameNeed(site->declared, site->nlocals, n);
    site->generation = g_codeGeneration;
}
// A call.v's entry for the method script `key`, when one holds it under the current generation.
// Each key is in one entry at most.
__attribute__((noinline)) const CallSite* CachedMethodBehind(const CallSite* site, const void* key)
{
    for (int w = 1; w < kCallSiteWays; ++w)
        if (site[w].key == key) return site[w].generation == g_codeGeneration ? &site[w] : nullptr;
    return nullptr;
}
inline __attribute__((always_inline)) const CallSite* CachedMethod(const CallSite* site, const void* key)
{
    if (__builtin_expect(site->key == key, 1)) return site->generation == g_codeGeneration ? site : nullptr;
    return CachedMethodBehind(site, key);
}
// Fills the front entry of a call.v's cache with the method just found through `key`; the others
// move back one, over the entry that held `key` before or else over the last.
inline void RememberMethod(CallSite* site, const void* key, CCode* code, Program* prog, int n)
{
    int w = 0;
    while (w < kCallSiteWays - 1 && site[w].key != key) ++w;
    for (; w > 0; --w) site[w] = site[w - 1];
    RememberCallee(site, key, code, prog, n);
}

// A method with members of its own may carry bound arguments, "[[BoundArgs]]" (an array-like
// object whose elements go in front of the passed ones, the first becoming argument 0), and a
// "length" larger than the passed count, which pads the missing trailing arguments with undefined.
// Both move the arguments down the stack; the caller's result slot stays where it was.
// Only methods with members of their own come here, so the names are looked up per call: an id
// kept across calls could name another member after the next data file renumbers them.
RValue* BindMethodArguments(Call* cur, KKObjectBase* method, RValue* args, int* count)
{
    const int32_t boundArgsId = Variable_FindSlot("[[BoundArgs]]");
    const int32_t lengthId = Variable_FindSlot("length");
    int n = *count;
    const RValue* bound = boundArgsId >= 0 ? method->FindVar(boundArgsId) : nullptr;
    if (bound && RValue_GetKind(bound) == RVK_OBJECT && bound->obj) {
        const KKObjectBase* store = JS_ElementStore(bound->obj);
        const int k = store ? store->m_slotCount : 0;
        if (k > 0) {
            if (args - k - kStackMargin < g_stackLow) StackOverflow(cur);
            args -= k;
            for (int i = k - 1; i >= 0; --i) {   // last first
                SetUndef(&args[i]);
                RValue_Copy(&args[i], &store->m_slots[i]);
            }
            n += k;
        }
    }
    const RValue* length = lengthId >= 0 ? method->FindVar(lengthId) : nullptr;
    const uint32_t lk = length ? RValue_GetKind(length) : RVK_UNSET;
    if (lk == RVK_NUMBER || lk == RVK_INT32 || lk == RVK_INT64) {
        const int want = RValue_ToInt32(length);
        if (want > n) {
            const int extra = want - n;
            if (args - extra - kStackMargin < g_stackLow) StackOverflow(cur);
            std::memmove(static_cast<void*>(args - extra), args, size_t(n) * sizeof(RValue));
            args -= extra;
            for (int i = n; i < want; ++i) SetUndef(&args[i]);
            n = want;
        }
    }
    *count = n;
    return args;
}

void PopWiths(int depth)
{
    while (int(g_withs.size()) > depth) {
        WithRec* w = g_withs.back();
        g_withs.pop_back();
        delete w;   // the iterator's destructor frees its gathered list
    }
}

// Drops the try and with records of call `index` and of the calls inside it.
__attribute__((noinline)) void DropBlocksOf(int index)
{
    while (HasTriesOf(index)) g_tries.pop_back();
    while (HasWithsOf(index)) {
        WithRec* w = g_withs.back();
        g_withs.pop_back();
        delete w;   // the iterator's destructor frees its gathered list
    }
}
// Whether a call record has a constructor's prototype to restore, a profiler scope to close, a
// made struct to give or try and with records to drop.
inline bool HasRareEnd(const Call* c)
{
    static_assert(offsetof(Call, profiled) == offsetof(Call, constructor) + 1 && offsetof(Call, makes) == offsetof(Call, constructor) + 2 &&
                      offsetof(Call, blocks) == offsetof(Call, constructor) + 3,
                  "one load tests all");
    uint32_t all;
    std::memcpy(&all, &c->constructor, 4);
    return all != 0;
}
// Leaves the innermost call `c` (g_calls[g_callCount - 1]): releases its operand stack (from sp),
// locals and arguments, drops its try and with records, restores what it changed. `ToCaller`:
// the call was made from bytecode, so the record below is its caller's. `Rare`: whether the record
// has a rare end (HasRareEnd), when the caller knows (-1: asked here). Gives the struct a `new`'s
// constructor made (for the caller to receive), else null.
template <bool ToCaller = false, int Rare = -1>
inline __attribute__((always_inline)) KKObjectBase* LeaveCall(Call* c, RValue* sp)
{
    DropRange(sp, c->args + c->nargs);
    KKObjectBase* made = nullptr;
    if (Rare == 1 || (Rare == -1 && __builtin_expect(HasRareEnd(c), 0))) {
        const int index = int(c - g_calls);
        if (c->blocks) DropBlocksOf(index);
        if (c->constructor && c->self) c->self->m_prototype = g_savedPrototypes[size_t(index)];
        if (c->profiled && g_ProfilerActive) Profiler_Pop();
        if (c->makes) made = c->self;
    }
    --g_callCount;   // c was g_calls[g_callCount - 1]
    if (ToCaller || c > g_calls) g_CurrentArrayOwner = c[-1].self;
    return made;
}
inline void LeaveCall(RValue* sp) { LeaveCall(&g_calls[g_callCount - 1], sp); }

// A built-in's run as error reports see it (on the stack trace, the current built-in), the array
// owner put back after it.
struct BuiltinScope {
    BuiltinFunction* savedBuiltin = CurrentBuiltin;
    KKObjectBase* savedOwner = g_CurrentArrayOwner;
    StackTraceFrame frame;
    explicit BuiltinScope(const BuiltinFunction* b) : frame{nullptr, b->name, -1}
    {
        StackTrace_Push(&frame);
        CurrentBuiltin = const_cast<BuiltinFunction*>(b);
    }
    ~BuiltinScope()
    {
        CurrentBuiltin = savedBuiltin;
        StackTrace_Pop(&frame);
        g_CurrentArrayOwner = savedOwner;
    }
    BuiltinScope(const BuiltinScope&) = delete;
    BuiltinScope& operator=(const BuiltinScope&) = delete;
};

// Calls a built-in with the n arguments at args[0..n); the result replaces them (pushed for n = 0).
RValue* CallBuiltin(Call* cur, int index, RValue* args, int n)
{
    const BuiltinFunction* b = BuiltinTable_Record(index);
    RValue result;
    SetUndef(&result);
    {
        BuiltinScope scope(b);
        const bool profiled = g_ProfilerActive;
        if (__builtin_expect(profiled, 0)) Profiler_Push(kProfileBuiltin, index);
        try {
            b->routine(result, AsInstance(cur->self), AsInstance(cur->other), n, args);
        } catch (...) {
            if (profiled) Profiler_PopIfActive();
            RValue_FreeIfRef(&result);
            throw;
        }
        if (profiled) Profiler_PopIfActive();
    }
    for (int i = 0; i < n; ++i) Drop(&args[i]);
    RValue* slot = n > 0 ? &args[n - 1] : args - 1;
    Raw(slot, result);
    return slot;
}

// The slot where a `new`'s caller receives the struct its constructor made, over what the
// constructor returned.
inline void GiveMade(RValue* slot, KKObjectBase* made)
{
    RValue_FreeIfRef(slot);
    slot->obj = made;
    SetTag(slot, Tag(RVK_OBJECT));
}

// The constructor frame a `new` enters, when BeginNew made one.
struct NewFrame {
    Program* prog = nullptr;
    CCode* code = nullptr;
    KKObjectBase* made = nullptr;
};

// `new` with its n arguments at args[0..n) (args[0] the constructor): the built-in's first half
// makes the struct and binds the constructor to it, named in error reports as the built-in is.
// A constructor of bytecode then runs as a call of this activation whose caller receives the
// struct (the frame BeginNew gives; args[0], a number, is released). Anything else (and all while
// the profiler counts built-ins or scripts are traced) runs as the built-in's call: the result
// replaces the arguments and *top is its slot.
__attribute__((noinline)) NewFrame BeginNew(Call* cur, int index, RValue* args, int n, RValue** top)
{
    const uint32_t k = Kind(&args[0]);
    if (g_ProfilerActive || g_ScriptTrace || !(k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64)) {
        *top = CallBuiltin(cur, index, args, n);
        return {};
    }
    RValue result;
    SetUndef(&result);
    NewFrame f;
    try {
        BuiltinScope scope(BuiltinTable_Record(index));
        CScriptRef* m = JS_BeginNew(result, args);
        CScript* script = m ? m->m_script : nullptr;
        Program* prog = script && !m->m_compiledFunction && !m->m_varMap ? ProgramOf(script->m_pCode) : nullptr;
        if (prog) {
            f.prog = prog;
            f.code = script->m_pCode;
            f.made = result.obj;
        } else if (m) {
            JS_CallNew(result.obj, AsInstance(cur->self), m, n - 1, args + 1);
        }
    } catch (...) {
        RValue_FreeIfRef(&result);
        throw;
    }
    if (f.prog) {
        SetUndef(&args[0]);   // a number: nothing to release
        return f;
    }
    for (int i = 0; i < n; ++i) Drop(&args[i]);
    RValue* slot = &args[n - 1];
    Raw(slot, result);
    *top = slot;
    return {};
}

// A compiled script or function called from bytecode: arguments by pointer.
RValue* CallCompiled(Call* cur, PFUNC_SCRIPT fn, KKObjectBase* self, RValue* args, int n, RValue* slotBase)
{
    RValue result;
    SetUndef(&result);
    std::vector<RValue*> pointers(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) pointers[size_t(i)] = &args[i];
    {
        ArrayOwnerScope owner(self);
        try {
            fn(AsInstance(self), AsInstance(cur->other), result, n, pointers.data());
        } catch (...) {
            RValue_FreeIfRef(&result);
            throw;
        }
    }
    for (int i = 0; i < n; ++i) Drop(&args[i]);
    RValue* slot = slotBase;
    Raw(slot, result);
    return slot;
}

// A call's this value that names the running self (-1), as the general call finds it: the self
// the call runs with is the caller's then.
inline bool NamesSelf(const RValue* v, uint32_t kind)
{
    return (kind == RVK_NUMBER && v->real == -1.0) || (kind == RVK_INT32 && v->i32 == -1);
}

// Whether pop `pop` stores a number to local `slot` by its fast path: no reference in the slot to
// release, no conversion to an int.
inline bool NumberStoresToLocal(const DInst* pop, const RValue* slot)
{
    return Kind(slot) != RVK_STRING && Kind(slot) != RVK_ARRAY && pop->t2 != VMT_INT;
}

// An operand the eq and ne of op_set compare by reference: an object or pointer, or undefined.
inline bool RefOrUndefined(const RValue* v)
{
    const uint32_t k = Kind(v);
    return k == RVK_OBJECT || k == RVK_PTR || k == RVK_UNDEFINED;
}

// ---- Members through the instruction's cache ------------------------------------------------------

// Where structs of an instruction's cached layout keep its member (DInst::ownAt, protoAt): a bucket
// of the member map below kPlaceInline, inline cell n as kPlaceInline + n; as the own place,
// kPlaceAbsent: structs of that layout lack the member, which their prototype may hold.
enum MemberPlace : uint8_t { kPlaceInline = 0x80, kPlaceAbsent = 0xFF };

// The cell at `place` in `o`, whose layout is the one the place was found in (so a bucket place
// means a map that holds the member there).
inline __attribute__((always_inline)) RValue* PlacedCell(KKObjectBase* o, uint8_t place)
{
    if (place >= kPlaceInline) return &o->m_inlineCells[place - kPlaceInline];
    return o->m_varMap->Slots()[place].value;
}

// A struct whose members the cache may reach: a plain struct with its members in its map.
inline bool CacheableStruct(const KKObjectBase* o) { return o->m_objectKind == OBJECT_KIND_STRUCT && !o->m_slots; }

// The cell of member `c` that an instance holds as its own variable, else null: a named variable
// (never a built-in one) in the instance's member map, where the general read and store find it
// first. Instances have no layouts, so the map is probed; what the cell holds is the caller's to
// judge, as for a struct's, and a variable the instance lacks is the general path's.
inline RValue* InstanceVariableCell(KKObjectBase* o, const DInst* c)
{
    const int32_t id = int32_t(c->k.ref & VMREF_ID_MASK);
    KKVarMap* m = o->m_varMap;
    if (o->m_objectKind != OBJECT_KIND_INSTANCE || o->m_slots || id <= kVariableBuiltinLimit || !m || !o->MayHaveMember(id)) return nullptr;
    KKVarMap::Slot* s = m->Find(id);   // as FindVar finds it
    return s ? s->value : nullptr;
}

// Looks member `id` up in the plain struct `o`: *cell is its own member's cell or null. True with
// *place set when the place can be remembered for o's layout, false when o has no layout or the
// bucket is past what a place names.
bool LookUpPlaced(KKObjectBase* o, int32_t id, RValue** cell, uint8_t* place)
{
    KKVarMap* m = o->m_varMap;
    KKVarMap::Slot* s = m && o->MayHaveMember(id) ? m->Find(id) : nullptr;
    *cell = s ? s->value : m ? nullptr : o->FindVar(id);   // no map: all members inline
    if (o->m_layout == kLayoutNone) return false;
    if (!*cell) {
        *place = kPlaceAbsent;
        return true;
    }
    if (o->IsInlineCell(*cell)) {
        *place = uint8_t(kPlaceInline + (*cell - o->m_inlineCells));
        return true;
    }
    const ptrdiff_t i = s - m->Slots();
    *place = uint8_t(i);
    return i < kPlaceInline;
}

// The first way as a MemberWay, and a MemberWay made the first way. A pop's protoLayout is the
// layout its store adds the member to (the pop remembers only members it found): a way of a
// member present leaves it as it is.
inline MemberWay FirstWay(const DInst* c) { return {c->ownLayout, c->protoLayout, c->ownAt, c->protoAt}; }
inline void SetFirstWay(DInst* c, const MemberWay& w)
{
    c->ownLayout = w.own;
    c->ownAt = w.ownAt;
    if (w.ownAt == kPlaceAbsent) {
        c->protoLayout = w.proto;
        c->protoAt = w.protoAt;
    }
}
// Members inherited from further up the chain than the first prototype (a method of a parent
// constructor's statics, reached through the child's) take both further ways as a pair:
//   ways[0] = {own, proto, kPlaceAbsent, kPlaceDeeper}: structs of layout own, whose prototype has
//             layout proto, lack the member, and so does that prototype;
//   ways[1] = {mid, holder, kPlaceDeeper, at}: the prototype's prototype has layout mid and lacks
//             it too (mid 0: there is no such middle one), and the next one up, of layout holder,
//             holds it at `at`.
// The check reads the live chain, so a prototype that goes, changes its links or its members is
// judged by what it is now. Chains longer than that keep the lookup. kPlaceDeeper is never a place.
constexpr uint8_t kPlaceDeeper = 0xFE;
inline bool DeepPair(const DInst* c) { return c->ways[0].protoAt == kPlaceDeeper; }

inline bool SameShape(const MemberWay& w, uint16_t own, uint16_t proto)
{
    if (w.ownAt == kPlaceDeeper) return false;   // the second half of a pair
    return w.own == own && (w.ownAt != kPlaceAbsent || (w.proto == proto && w.protoAt != kPlaceDeeper));
}

// The further way a new shape takes: the one whose turn it is, a pair given up whole.
inline MemberWay* NextWay(DInst* c)
{
    if (DeepPair(c)) {
        c->ways[0] = c->ways[1] = {};
        c->nextWay = 0;
    }
    MemberWay* w = &c->ways[c->nextWay];
    c->nextWay = uint8_t((c->nextWay + 1) % (kMemberWays - 1));
    return w;
}

// The inherited member's cell that c's pair names for a struct of layout `own` with first
// prototype `p`, else null.
inline RValue* PairCell(const DInst* c, uint16_t own, KKObjectBase* p)
{
    const MemberWay& head = c->ways[0];
    const MemberWay& rest = c->ways[1];
    if (!DeepPair(c) || head.own != own || !p || p->m_layout != head.proto) return nullptr;
    KKObjectBase* q = p->m_prototype;
    if (rest.own != 0) {
        if (!q || q->m_layout != rest.own) return nullptr;
        q = q->m_prototype;
    }
    return q && q->m_layout == rest.proto ? PlacedCell(q, rest.protoAt) : nullptr;
}

// The further way of c's cache for a struct of layout `own` whose prototype has layout `proto`
// (kLayoutNone when it has none), made the first: the first way goes where it was. Null when no
// further way names that shape (its layout's place, or its absence with that prototype's layout).
// The first way is always the shape met last, so a site that keeps to one shape finds it after one
// compare, and a site of a few shapes finds each in a further way without a lookup.
inline const MemberWay* PromoteWay(DInst* c, uint16_t own, uint16_t proto)
{
    for (MemberWay& w : c->ways)
        if (SameShape(w, own, proto)) {
            const MemberWay hit = w;
            w = FirstWay(c);
            SetFirstWay(c, hit);
            return &w;
        }
    return nullptr;
}

// Remembers the shape just looked up as the first way; the first way's shape, when another, goes
// to the further way whose turn it is (structs of one layout with prototypes of several layouts,
// as constructors that make the same members give, take a way each).
void RememberPlace(DInst* c, uint16_t own, uint8_t ownAt, uint16_t proto, uint8_t protoAt)
{
    const MemberWay now{own, proto, ownAt, protoAt};
    const MemberWay first = FirstWay(c);
    if (first.own != 0 && !SameShape(first, own, ownAt == kPlaceAbsent ? proto : kLayoutNone)) *NextWay(c) = first;
    SetFirstWay(c, now);
}

// The lookup behind OwnCell's compare and its further ways, which fills the instruction's cache.
__attribute__((noinline)) RValue* OwnCellLookUp(KKObjectBase* o, DInst* c)
{
    RValue* cell;
    uint8_t place;
    if (LookUpPlaced(o, int32_t(c->k.ref & VMREF_ID_MASK), &cell, &place) && cell) RememberPlace(c, o->m_layout, place, 0, 0);
    return cell;
}

// OwnCell when the first way is not o's: the further ways (a leaf: no registers to save), then the lookup.
__attribute__((noinline)) RValue* OwnCellMiss(KKObjectBase* o, DInst* c)
{
    if (!CacheableStruct(o)) return InstanceVariableCell(o, c);
    if (PromoteWay(c, o->m_layout, kLayoutNone) && c->ownAt != kPlaceAbsent) return PlacedCell(o, c->ownAt);
    return OwnCellLookUp(o, c);
}

// The cell of own member `d` of `o` when o is a plain struct that has it, else null: one compare
// of the layout when o's is the one the instruction remembers.
inline __attribute__((always_inline)) RValue* OwnCell(KKObjectBase* o, const DInst* d)
{
    if (__builtin_expect(o->m_layout == d->ownLayout && d->ownAt != kPlaceAbsent, 1)) return PlacedCell(o, d->ownAt);
    return OwnCellMiss(o, const_cast<DInst*>(d));   // the cache is the instruction's own
}

// A value the read of a member copies as it is: anything but an unset member, an array (whose read
// takes an owner) and an accessor (whose read calls its getter).
inline __attribute__((always_inline)) bool PlainMemberValue(const RValue* v)
{
    const uint32_t k = Kind(v);
    if (k == RVK_OBJECT) return !v->obj || v->obj->m_objectKind != OBJECT_KIND_PROPERTY;
    return k != RVK_UNSET && k != RVK_ARRAY;
}

// The lookup past a struct of layout `own` and its first prototype `p`, both without the member:
// the prototypes further up, whose chain c's further ways remember as a pair when it is short
// enough and each on it has a layout.
const RValue* InheritedLookUp(KKObjectBase* p, DInst* c, int32_t id, uint16_t own)
{
    uint16_t mid = 0;
    bool placed = true;
    int depth = 1;
    for (KKObjectBase* q = p->m_prototype; q && CacheableStruct(q); q = q->m_prototype, ++depth) {
        RValue* cell;
        uint8_t place;
        placed = LookUpPlaced(q, id, &cell, &place) && placed;
        if (cell) {
            if (placed && depth <= 2) {
                c->ways[0] = {own, p->m_layout, kPlaceAbsent, kPlaceDeeper};
                c->ways[1] = {mid, q->m_layout, kPlaceDeeper, place};
                c->nextWay = 0;
            }
            return cell;
        }
        if (depth == 1) mid = q->m_layout;
    }
    return nullptr;
}

// The lookup behind MemberCell: the inherited member the further ways name as a pair, the
// struct, then its prototypes, which fills the cache.
__attribute__((noinline)) const RValue* MemberCellLookUp(KKObjectBase* o, DInst* c)
{
    KKObjectBase* p = o->m_prototype;
    if (RValue* inherited = PairCell(c, o->m_layout, p)) return inherited;
    const int32_t id = int32_t(c->k.ref & VMREF_ID_MASK);
    RValue* cell;
    uint8_t place;
    const bool placed = LookUpPlaced(o, id, &cell, &place);
    if (cell) {
        if (placed) RememberPlace(c, o->m_layout, place, 0, 0);
        return cell;
    }
    if (!p || !CacheableStruct(p)) return nullptr;
    uint8_t protoPlace;
    const bool protoPlaced = LookUpPlaced(p, id, &cell, &protoPlace);
    if (cell && placed && protoPlaced) RememberPlace(c, o->m_layout, kPlaceAbsent, p->m_layout, protoPlace);
    if (!cell && placed && protoPlaced) return InheritedLookUp(p, c, id, o->m_layout);
    return cell;
}

// MemberCell when the first way is not the shape of `o`: the further ways, then the lookup.
__attribute__((noinline)) const RValue* MemberCellMiss(KKObjectBase* o, DInst* c)
{
    if (!CacheableStruct(o)) return InstanceVariableCell(o, c);
    KKObjectBase* p = o->m_prototype;
    if (PromoteWay(c, o->m_layout, p ? p->m_layout : kLayoutNone))
        return c->ownAt != kPlaceAbsent ? PlacedCell(o, c->ownAt) : PlacedCell(p, c->protoAt);
    return MemberCellLookUp(o, c);
}

// The cell of member `d` that push.v self.NAME or stacktop.NAME reads in `o` when o is a plain
// struct: its own member, or else its prototype's (a method or static of its constructor); null
// when neither has it or o is no plain struct. What the cell holds is the caller's to check.
inline __attribute__((always_inline)) const RValue* MemberCell(KKObjectBase* o, const DInst* d)
{
    if (!o) return nullptr;
    DInst* c = const_cast<DInst*>(d);   // the cache is the instruction's own
    if (__builtin_expect(o->m_layout != d->ownLayout, 0)) return MemberCellMiss(o, c);
    if (__builtin_expect(d->ownAt != kPlaceAbsent, 1)) return PlacedCell(o, d->ownAt);
    KKObjectBase* p = o->m_prototype;
    if (__builtin_expect(!p || p->m_layout != d->protoLayout, 0)) return MemberCellMiss(o, c);
    return PlacedCell(p, d->protoAt);
}

// The member read by push.v self.NAME or stacktop.NAME when `o` and the member allow the direct
// read (own member or the prototype's, e.g. a method of the constructor's statics), else null.
inline __attribute__((always_inline)) const RValue* MemberToRead(KKObjectBase* o, const DInst* d)
{
    const RValue* cell = MemberCell(o, d);
    return cell && PlainMemberValue(cell) ? cell : nullptr;
}

// The member of self that OP_FUSED_CMP_M compares, as MemberToRead finds it, with its commonest
// case first: a number in the inline cell the instruction remembers for self's layout.
inline __attribute__((always_inline)) const RValue* SelfMemberOperand(KKObjectBase* o, const DInst* d)
{
    const uint8_t inlineAt = uint8_t(d->ownAt - kPlaceInline);   // kPlaceAbsent and buckets: kInlineCells or more
    if (__builtin_expect(o && o->m_layout == d->ownLayout && inlineAt < KKObjectBase::kInlineCells, 1)) {
        const RValue* cell = &o->m_inlineCells[inlineAt];
        if (__builtin_expect(cell->kind == RVK_NUMBER, 1)) return cell;
    }
    return MemberToRead(o, d);
}

// Copies member `cell` to `dst` as the direct read does (PlainMemberValue, then CopySlot), with a
// value that needs neither a count nor a barrier (a number, a bool, undefined, a struct while no
// owner is active) copied after one test of its kind, and an array as the general read takes it. False, with nothing copied, when the general
// read must run.
// Kinds, as bits over the low five bits of the kind word, whose values a member read or store
// copies as they are: no count, no barrier, not unset.
constexpr uint32_t kUncountedKinds = ~(RVK_COUNTED_MASK | (1u << (RVK_UNSET & 31)));
inline bool UncountedKind(uint32_t kind) { return (kUncountedKinds >> (kind & 31)) & 1; }

inline __attribute__((always_inline)) bool CopyMember(RValue* dst, const RValue* cell)
{
    const uint32_t k = cell->kind;
    if (__builtin_expect(UncountedKind(k), 1)) {
        Raw(dst, *cell);
        return true;
    }
    if ((k & RVK_MASK) == RVK_OBJECT && !g_GCOwnerDepth) {
        if (cell->obj && cell->obj->m_objectKind == OBJECT_KIND_PROPERTY) return false;
        Raw(dst, *cell);
        return true;
    }
    if ((k & RVK_MASK) == RVK_ARRAY) {   // as the general read of a whole array: an owner if it has none, one more reference
        if (cell->arr) cell->arr->SetOwnerIfNone();
        CopySlot(dst, cell);
        return true;
    }
    if (!PlainMemberValue(cell)) return false;
    CopySlot(dst, cell);
    return true;
}

// The own member that pop.v.T self.NAME or stacktop.NAME may overwrite directly with `value`, else
// null: a plain struct, a member it has already that holds neither an array nor an accessor, a
// value that is no array. The write guard is the caller's to ask (MemberWriteRefused).
inline __attribute__((always_inline)) RValue* MemberToWrite(KKObjectBase* o, const DInst* d, const RValue* value)
{
    if (!o || d->t2 == VMT_INT || Kind(value) == RVK_ARRAY) return nullptr;
    RValue* cell = OwnCell(o, d);
    return cell && PlainMemberValue(cell) ? cell : nullptr;
}

// The own member that pop.v.T self.NAME or stacktop.NAME overwrites by a plain copy of `value`,
// found at the place the instruction remembers for o's layout: an uncounted value over an
// uncounted member, no write guard, no conversion. Null for anything else (MemberToWrite decides).
inline __attribute__((always_inline)) RValue* UncountedMemberToWrite(KKObjectBase* o, const DInst* d, const RValue* value)
{
    if (!o || g_VariableWriteGuard || d->t2 == VMT_INT || !UncountedKind(value->kind)) return nullptr;
    if (o->m_layout != d->ownLayout || d->ownAt == kPlaceAbsent) return nullptr;
    RValue* cell = PlacedCell(o, d->ownAt);
    return UncountedKind(cell->kind) ? cell : nullptr;
}

// The member a pop.v.T self.NAME or stacktop.NAME store of `value` adds to `o`, made in o's map,
// when o is a plain struct of the layout the instruction last saw lack the member (its protoLayout,
// which no read of a pop uses): a constructor's store of each member, without the general store's
// lookups. Null when the general store decides: a write guard, a conversion, an array or unset
// value, another layout, or an accessor of that name in o's prototypes (whose setter the store
// calls). The value is the caller's to move in (MoveToMember).
inline RValue* MemberToAdd(KKObjectBase* o, const DInst* d, const RValue* value)
{
    if (!o || o->m_layout != d->protoLayout || g_VariableWriteGuard || d->t2 == VMT_INT) return nullptr;
    const uint32_t k = Kind(value);
    if (k == RVK_ARRAY || k == RVK_UNSET) return nullptr;
    const int32_t id = int32_t(d->k.ref & VMREF_ID_MASK);
    for (KKObjectBase* p = o->m_prototype; p; p = p->m_prototype)
        if (const RValue* inherited = Variable_OwnSlot(p, id)) {
            if (RValue_IsProperty(inherited)) return nullptr;
            break;
        }
    return o->GetOwnVar(id);
}

// Before the general store of pop.v.T `d` into `o`: when o is a plain struct that lacks the member,
// its layout is the one MemberToAdd adds the member to next time.
inline void NoteMemberToAdd(KKObjectBase* o, DInst* d)
{
    if (o && o->m_layout != kLayoutNone && !o->FindVar(int32_t(d->k.ref & VMREF_ID_MASK))) d->protoLayout = o->m_layout;
}

// Whether the write guard refuses the direct store of `value` into member `d` of `o`: asked once,
// as the general store asks it first; a refused store leaves the member as it was (reported).
inline bool MemberWriteRefused(KKObjectBase* o, const DInst* d, const RValue* value)
{
    return __builtin_expect(g_VariableWriteGuard != nullptr, 0) && g_VariableWriteGuard(o, int32_t(d->k.ref & VMREF_ID_MASK), value);
}

// Moves the value into the member: the old value is released and the stack slot's reference goes
// with the value, so nothing is counted. An object stored runs the write barrier with the struct as
// its owner, as a store through the owner stack does.
inline void MoveToMember(KKObjectBase* o, RValue* cell, RValue* value)
{
    if (Kind(value) == RVK_OBJECT && value->obj) GC_WriteBarrier(o, value->obj);
    RValue_FreeIfRef(cell);
    Raw(cell, *value);
}

// The array value an element instruction indexes: a local, an argument, or an own member of a
// plain struct self found through the instruction's cache; null when the general path must run.
inline RValue* ElementHolder(Call* cur, RValue* bp, const DInst* d)
{
    if (d->b == VMS_LOCAL) return &bp[d->a];
    if (d->b == VMS_ARGUMENT) return d->a < cur->nargs ? &cur->args[d->a] : nullptr;
    KKObjectBase* self = cur->self;
    return self ? OwnCell(self, d) : nullptr;
}

// The element at the index in `index` of the array in `holder` when it may be read or overwritten
// directly: an array value, an index inside it, an element that is no accessor; for a write also
// an array this code's owner may write without a copy, which is not immutable. Else null.
inline RValue* DirectElement(RValue* holder, const RValue* index, bool write)
{
    if (!holder || Kind(holder) != RVK_ARRAY || !holder->arr) return nullptr;
    const uint32_t ik = Kind(index);
    if (ik != RVK_NUMBER && ik != RVK_INT32) return nullptr;
    RefDynamicArrayOfRValue* a = holder->arr;
    const int32_t i = RValue_ToInt32(index);
    if (i < 0 || i >= a->m_length) return nullptr;
    if (write && (a->IsImmutable() || (g_ArrayCopyOnWrite && a->m_owner != g_CurrentArrayOwner && a->m_refCount != 1))) return nullptr;
    RValue* e = &a->m_items[i];
    if (RValue_IsProperty(e) || (!write && Kind(e) == RVK_UNSET)) return nullptr;
    a->SetOwnerIfNone();
    return e;
}

// The array value that push.v | pop.v.T stacktop.NAME[] indexes (the index on top, the struct
// under it, taking `pops` slots in all): the struct's own member, found as ElementHolder finds
// self's. Null for any other form, which the general path takes.
inline RValue* StackMemberHolder(const DInst* d, RValue* sp, int32_t pops)
{
    constexpr uint32_t kForm = VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX | VMREF_FOR_WRITE;
    if ((d->k.ref & kForm) != VMREF_SCOPE_IN_WORD || d->b != VMS_STACK || d->pops != pops) return nullptr;
    KKObjectBase* o = ObjOf(sp + 1);
    return o ? OwnCell(o, d) : nullptr;
}

// push.v global.NAME and push.v global.NAME[] (the index on top) through the globals' object's
// member cell, as the member and element pushes read a struct's: the new top, or null when the
// general read decides (no globals yet, a global never set, which it may read as the built-in
// function of that name, an accessor, an index past the end).
__attribute__((noinline)) RValue* PushGlobal(const DInst* d, RValue* sp)
{
    constexpr uint32_t kForm = VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX | VMREF_FOR_WRITE;
    const uint32_t form = d->k.ref & kForm;
    KKObjectBase* g = g_pGlobal;
    if (!g || g->m_slotCount <= 0) return nullptr;   // the general read's condition for globals
    if (form == (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX)) {
        const RValue* cell = OwnCell(g, d);
        return cell && CopyMember(sp - 1, cell) ? sp - 1 : nullptr;
    }
    if (form != VMREF_SCOPE_IN_WORD || d->pops != 1) return nullptr;
    const RValue* e = DirectElement(OwnCell(g, d), sp, false);
    if (!e) return nullptr;
    g_ArrayLastContainer = nullptr;
    CopySlot(sp, e);   // the index's slot (a number) takes the element
    return sp;
}

// The number held by own member `d` (push.v or pop.v.T stacktop.NAME) of the struct in `holder`,
// found at the place the instruction remembers for the struct's layout: the common member of a
// struct in a local, read or overwritten by a plain copy (no count, accessor or barrier). Null for
// anything else, which the general member path takes (and which fills the cache).
inline __attribute__((always_inline)) RValue* OwnNumberCell(KKObjectBase* o, const DInst* d)
{
    if (__builtin_expect(!o || o->m_layout != d->ownLayout || d->ownAt == kPlaceAbsent, 0)) return nullptr;
    RValue* cell = PlacedCell(o, d->ownAt);
    return __builtin_expect(cell->kind == RVK_NUMBER, 1) ? cell : nullptr;
}
inline __attribute__((always_inline)) RValue* OwnNumberMember(const RValue* holder, const DInst* d)
{
    return TagOf(holder) == Tag(RVK_OBJECT) ? OwnNumberCell(holder->obj, d) : nullptr;
}

// The number member that pop.v.T `d` of `o` (self.NAME, or stacktop.NAME of a struct a local or
// an argument holds) overwrites by a plain copy of a number: its cached place, no write guard, no
// conversion. Null for anything else, which the pop itself decides.
inline __attribute__((always_inline)) RValue* NumberMemberToWrite(KKObjectBase* o, const DInst* d)
{
    if (__builtin_expect(g_VariableWriteGuard != nullptr || d->t2 == VMT_INT, 0)) return nullptr;
    return OwnNumberCell(o, d);
}

// The store of pop.v.T local.NAME[] | arg.argumentN[] in its commonest form, done when it applies:
// a value without a count (no barrier, not unset) over an element without one (nothing to release,
// no accessor), at a number index inside an array in the local or argument that this code may
// write in place. False when the general element store must decide.
inline __attribute__((always_inline)) bool PlainElementStore(const Call* cur, RValue* bp, const DInst* d, const RValue* index, const RValue* value)
{
    constexpr uint32_t kPlainStored = ~(RVK_COUNTED_MASK | (1u << (RVK_UNSET & 31)));
    if (index->kind != RVK_NUMBER || !((kPlainStored >> (value->kind & 31)) & 1) || d->b == VMS_SELF) return false;
    const RValue* holder = d->b == VMS_LOCAL ? &bp[d->a] : d->a < cur->nargs ? &cur->args[d->a] : nullptr;
    if (!holder || TagOf(holder) != Tag(RVK_ARRAY) || !holder->arr) return false;
    RefDynamicArrayOfRValue* a = holder->arr;
    const double at = index->real;
    if (!(at >= 0 && at < double(a->m_length))) return false;
    if (a->IsImmutable() || (g_ArrayCopyOnWrite && a->m_owner != g_CurrentArrayOwner && a->m_refCount != 1)) return false;
    RValue* e = &a->m_items[int32_t(at)];
    if (RValue_IsCounted(e->kind)) return false;
    a->SetOwnerIfNone();
    Raw(e, *value);
    return true;
}

// The local or the passed argument (src0) a fused head reads; null for an argument not passed.
inline __attribute__((always_inline)) RValue* LocalOrArg(const Call* cur, RValue* bp, const DInst* d)
{
    return d->src0 == vm::FS_LOCAL ? &bp[d->a] : d->a < cur->nargs ? &cur->args[d->a] : nullptr;
}

// `x = h.NAME` in one step (OP_FUSED_MEMBER_LOCAL), done when it is a
// plain copy: h, a local or an argument, holds a plain struct of the layout the member instruction
// remembers, the member is copied as it is (no count; a struct, no accessor, while no owner is
// active) and the local holds nothing to release and no accessor. False when the pair must decide.
inline __attribute__((always_inline)) bool MemberToLocal(const Call* cur, RValue* bp, const DInst* d)
{
    const RValue* h = LocalOrArg(cur, bp, d);
    if (__builtin_expect(!h || TagOf(h) != Tag(RVK_OBJECT) || g_GCOwnerDepth, 0)) return false;
    KKObjectBase* o = h->obj;
    const DInst* m = d + 1;
    if (__builtin_expect(!o || o->m_layout != m->ownLayout || m->ownAt == kPlaceAbsent, 0)) return false;
    const RValue* cell = PlacedCell(o, m->ownAt);
    const uint32_t k = cell->kind;
    if (!UncountedKind(k) && ((k & RVK_MASK) != RVK_OBJECT || (cell->obj && cell->obj->m_objectKind == OBJECT_KIND_PROPERTY))) return false;
    RValue* slot = &bp[d[2].a];   // the holder's own local (`x = x.next`) holds the plain struct o
    if (slot != h && __builtin_expect(((kReleasedKinds >> (slot->kind & 31)) & 1) != 0 || RValue_IsProperty(slot), 0)) return false;
    Raw(slot, *cell);
    return true;
}

// The struct the local or argument of a fused member head holds, else null.
inline KKObjectBase* FusedHolder(const Call* cur, RValue* bp, const DInst* d)
{
    if (d->src0 == vm::FS_LOCAL) return ObjOf(&bp[d->a]);
    return d->a < cur->nargs ? ObjOf(&cur->args[d->a]) : nullptr;
}

// ---- Variables -------------------------------------------------------------------------------------

int32_t ArgNumberFor(int32_t id, int32_t* index)
{
    const auto [argument, argument0] = BuiltInArgumentIds();
    if (argument >= 0 && id == argument) {
        const int32_t n = *index;
        *index = ARRAY_INDEX_NONE;
        return n;
    }
    if (argument0 >= 0 && id >= argument0 && id < argument0 + 16) return id - argument0;
    return INT32_MIN;
}

KKObjectBase* FirstOf(Call* cur, int32_t target)
{
    return Instance_FirstOfTarget(cur->self, cur->other, target);
}

RValue* LocalFor(Call* cur, const DInst* d, int32_t scopeFromStack, int32_t id)
{
    const int32_t slot = scopeFromStack ? vm::LocalSlotOf(cur->prog, id) : d->a;
    return slot >= 0 && slot < int32_t(cur->prog->localIds.size()) ? &cur->locals[slot] : nullptr;
}

// An index or a scope taken from its slot as an int32. A counted value there (a string index) is
// released, the slot left holding the number: the slot is overwritten or dropped raw after.
// An index from the stack that is a number but no 32-bit integer (NaN, an infinity, beyond the
// range) must turn neither into the "no index" marker (the whole value) nor into some other
// element: it is taken as -1, out of range for every array, and the error quotes it as given.
bool g_badIndexTaken = false;
double g_badIndexGiven = 0.0;

int32_t IndexOf(const RValue* slot)
{
    const uint32_t k = Kind(slot);
    if ((k == RVK_NUMBER || k == RVK_BOOL) && !(slot->real > -2147483649.0 && slot->real < 2147483648.0)) {
        g_badIndexTaken = true;
        g_badIndexGiven = slot->real;
        return -1;
    }
    return RValue_ToInt32(slot);
}

// The index an error names: the number given when it was no integer index.
const char* IndexText(int32_t index)
{
    static char digits[16];
    if (g_badIndexTaken && index == -1) return Limits_NumberText(g_badIndexGiven);
    snprintf(digits, sizeof digits, "%d", index);
    return digits;
}

// The slot's value, read as v, leaves the stack: a counted one is released now and the number stays.
int32_t Taken(RValue* slot, int32_t v)
{
    if (RValue_IsCounted(slot->kind)) {
        RValue_FreeIfRef(slot);
        SetNum(slot, double(v));
    }
    return v;
}

int32_t TakeIndex(RValue* slot) { return Taken(slot, IndexOf(slot)); }
int32_t TakeInt32(RValue* slot) { return Taken(slot, RValue_ToInt32(slot)); }

RValue* PushVar(Call* cur, const DInst* d, RValue* sp, RValue* bp)
{
    const uint32_t ref = d->k.ref;
    const int32_t id = int32_t(ref & VMREF_ID_MASK);
    const bool forWrite = (ref & VMREF_FOR_WRITE) != 0;
    const bool grow = (ref & VMREF_NO_INDEX) && forWrite;
    RValue* p = sp;
    int32_t index = ARRAY_INDEX_NONE;
    g_badIndexTaken = false;
    if (!(ref & VMREF_NO_INDEX) || forWrite) index = TakeIndex(p++);
    int32_t scope = d->b;
    const bool scopeFromStack = !(ref & VMREF_SCOPE_IN_WORD);
    if (scopeFromStack) {
        scope = TakeInt32(p++);
        if (ref & VMREF_SCOPE_REL) scope += 100000;
    }
    RValue* resultSlot;
    RValue* inst = nullptr;
    RValue* key = nullptr;
    if (scope == VMS_STACK) {
        if (p + 1 > bp) VM_RaiseError("Push :: Execution Error - value stack underflow");
        inst = p;
        resultSlot = p;
    } else if (scope == VMS_INDEXED) {
        if (p + 2 > bp) VM_RaiseError("Push :: Execution Error - value stack underflow");
        inst = p;
        key = p + 1;
        resultSlot = key;
    } else {
        resultSlot = p - 1;
    }
    RValue res;
    res.i64 = 0;
    res.flags = 0;
    res.kind = RVK_UNSET;
    g_VariableNotFound = false;
    g_ArrayIndexError.set = 0;
    bool ok = true;
    KKObjectBase* self = cur->self;
    switch (scope) {
    case VMS_SELF: ok = Variable_GetBySlot(self, id, index, &res, forWrite, grow); break;
    case VMS_OTHER: ok = Variable_GetBySlot(cur->other, id, index, &res, forWrite, grow); break;
    case VMS_GLOBAL: ok = Variable_Global_Get(id, index, &res, forWrite, grow); break;
    case VMS_BUILTIN:
        if (Variable_IsGlobalFlagged(id)) ok = Variable_Global_Get(id, index, &res, forWrite, grow);
        else if (id < g_BuiltinInstanceVariableCount || id > kVariableBuiltinLimit) ok = Variable_GetBySlot(self, id, index, &res, forWrite, grow);
        else ok = Variable_BuiltIn_Get(AsInstance(self), id, index, &res);
        break;
    case VMS_LOCAL:
    case VMS_LOCAL_OR_SELF: {
        RValue* local = LocalFor(cur, d, scopeFromStack || scope == VMS_LOCAL_OR_SELF, id);
        if (local && (scope == VMS_LOCAL || Kind(local) != RVK_UNSET)) ok = RValue_GetIndexed(&res, local, self, index, forWrite, grow);
        else if (scope == VMS_LOCAL_OR_SELF) ok = Variable_GetBySlot(self, id, index, &res, forWrite, grow);
        else g_VariableNotFound = true;
        break;
    }
    case VMS_STACK: {
        KKObjectBase* o = ObjOf(inst);
        const uint32_t k = Kind(inst);
        if (o || k == RVK_PTR) {
            ok = Variable_GetBySlot(o ? o : static_cast<KKObjectBase*>(inst->ptr), id, index, &res, forWrite, grow);
        } else if (k == RVK_UNDEFINED || k == RVK_UNSET) {
            if (k == RVK_UNSET) {
                char text[256];
                std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", "<unknown>", VarName(cur, scope, id), id,
                              index);
                Exception_ThrowReferenceError(text);
            } else if (!g_VMBadRefsIgnore) {   // with bad references ignored the read gives undefined
                RaiseRuntimeError("Variable %s.%s(%d, %d) cannot be resolved.", "undefined", VarName(cur, scope, id), id, index);
            }
            SetUndef(&res);
        } else {
            const int32_t t = RValue_ToInt32(inst);
            KKObjectBase* target = FirstOf(cur, t);
            if (!target) RaiseRuntimeError("Unable to find instance for object index %d", t);
            else ok = Variable_GetBySlot(target, id, index, &res, forWrite, grow);
        }
        break;
    }
    case VMS_INDEXED: {
        const uint32_t k = Kind(inst);
        if (k == RVK_ARRAY) {
            ok = RValue_GetIndexed(&res, inst, self, RValue_ToInt32(key), false, false);
        } else if (KKObjectBase* o = ObjOf(inst)) {
            if (o->m_className && std::strcmp(o->m_className, "Array") == 0) {
                JS_GetIndexedMember(inst, key, &res);
            } else {
                RValue name;
                name.kind = RVK_UNDEFINED;
                JS_ToString(&name, key);
                JS_GetValue(o, &res, RValue_StringOrEmpty(&name));
                RValue_FreeIfRef(&name);
            }
            if (Kind(&res) == RVK_UNSET) SetUndef(&res);
        } else if (k == RVK_UNDEFINED || k == RVK_UNSET) {
            if (k == RVK_UNSET) Exception_ThrowReferenceError("Variable <unknown>.<unknown>(-1, -1) cannot be resolved.");
            else RaiseRuntimeError("Variable %s.%s(%d, %d) cannot be resolved.", "undefined", "<indexed>", id, index);
            SetUndef(&res);
        } else {
            const int32_t t = RValue_ToInt32(inst);
            KKObjectBase* target = FirstOf(cur, t);
            if (!target) RaiseRuntimeError("Unable to get object for index %d\n", t);
            SetUndef(&res);
        }
        break;
    }
    case VMS_ARGSCOPE: {
        const int32_t n = id & 0xFF, level = (id >> 8) & 0xFF;
        if (level > 0) VM_RaiseError("Unable to find any instance for argument scope '%d / %d'", n, level);
        if (n < cur->nargs) RValue_Copy(&res, &cur->args[n]);
        else SetUndef(&res);
        break;
    }
    case VMS_ARGUMENT: {
        int32_t i = index;
        const int32_t n = ArgNumberFor(id, &i);
        if (n == INT32_MIN) break;
        if (n < 0 || n >= cur->nargs) SetUndef(&res);
        else ok = RValue_GetIndexed(&res, &cur->args[n], self, i, forWrite, grow);
        break;
    }
    case VMS_STATIC:
        if (cur->code) ok = Variable_GetBySlot(cur->code->GetStaticStruct(), id, index, &res, forWrite, grow);
        else g_VariableNotFound = true;
        break;
    case VMS_NOONE: g_VariableNotFound = true; break;
    case -11: case -12: case -14:
        VM_RaiseError("Push :: Execution Error - Variable references invalid object (%d).%s", scope, VarName(cur, scope, id));
    default: {
        if (scope < VMS_STATIC) VM_RaiseError("Push :: Execution Error - Variable references invalid object (%d).%s", scope, VarName(cur, scope, id));
        KKObjectBase* target = FirstOf(cur, scope);
        if (!target) VM_RaiseError("Unable to find any instance for object index '%d' name '%s'", scope, g_ErrorNames.object(scope));
        ok = Variable_GetBySlot(target, id, index, &res, forWrite, grow);
        break;
    }
    }
    if (!ok && g_ArrayIndexError.set) {
        RValue_FreeIfRef(&res);
        VM_RaiseError("Push :: Execution Error - Variable Index [%s] out of range [%d] - %d.%s(%d,%d)", IndexText(g_ArrayIndexError.index),
                      g_ArrayIndexError.length, scope, VarName(cur, scope, id), id, index);
    }
    if (Kind(&res) == RVK_UNSET)
        VM_RaiseError("Variable %s.%s(%d, %d) not set before reading it.", TargetName(scope, self), VarName(cur, scope, id), id,
                      index);
    if (!ok) {
        RValue_FreeIfRef(&res);
        VM_RaiseError("Push :: Execution Error - Variable Get %d.%s(%d, %d)", scope == VMS_SELF && IsInstance(self) ? g_WorldHooks.instanceId(self) : scope,
                      VarName(cur, scope, id), id, index);
    }
    if (inst) Drop(inst);
    if (key) Drop(key);
    Raw(resultSlot, res);
    return resultSlot;
}

// Converts the value to store by the second type (first type 2 turns integers into numbers).
void StoreValueOf(const DInst* d, RValue* v)
{
    switch (d->t2) {
    case VMT_DOUBLE:
    case VMT_VAR:
    case VMT_STRING:
    case VMT_BOOL: break;
    case VMT_INT:
        if (Kind(v) == RVK_INT32) SetNum(v, double(v->i32));
        break;
    case VMT_LONG:
        if (d->t1 == VMT_INT && Kind(v) == RVK_INT64) SetNum(v, double(v->i64));
        break;
    default: VM_RaiseError("Pop :: Execution Engine");
    }
}

RValue* PopVar(Call* cur, const DInst* d, RValue* sp, RValue* bp)
{
    const uint32_t ref = d->k.ref;
    const int32_t id = int32_t(ref & VMREF_ID_MASK);
    const bool deleting = d->t2 == VMT_DELETE, unsetting = d->t2 == VMT_UNDEF;
    RValue* p = sp;
    RValue* value = nullptr;
    RValue unsetValue;
    unsetValue.kind = RVK_UNSET;
    unsetValue.flags = 0;
    unsetValue.i64 = 0;
    if (d->t1 == VMT_INT && !deleting && !unsetting) value = p++;
    int32_t index = ARRAY_INDEX_NONE;
    g_badIndexTaken = false;
    if (!(ref & VMREF_NO_INDEX)) index = TakeIndex(p++);
    int32_t scope = d->b;
    const bool scopeFromStack = !(ref & VMREF_SCOPE_IN_WORD);
    if (scopeFromStack) {
        scope = TakeInt32(p++);
        if (ref & VMREF_SCOPE_REL) scope += 100000;
    }
    RValue* inst = nullptr;
    RValue* key = nullptr;
    if (scope == VMS_STACK || scope == VMS_INDEXED) {
        const int need = scope == VMS_STACK ? 1 : 2;
        if (p + need + (value || deleting || unsetting ? 0 : 1) > bp) VM_RaiseError("Pop :: Execution Error - value stack underflow");
        inst = p;
        if (scope == VMS_INDEXED) key = p + 1;
        p += need;
    }
    if (!value && !deleting && !unsetting) value = p++;
    if (unsetting) value = &unsetValue;
    if (value && value != &unsetValue) {
        StoreValueOf(d, value);
        if (d->t1 == VMT_INT && (ref & VMREF_FOR_WRITE)) value->flags &= ~2u;
    }
    RValue* end = p;
    KKObjectBase* self = cur->self;
    g_ArrayIndexError.set = 0;
    bool ok = true;
    RValue pushed;
    bool hasPushed = false;
    if (deleting && (scope == VMS_STACK || scope == VMS_INDEXED) && Kind(inst) == RVK_UNSET) {
        Exception_ThrowReferenceError("Cannot find variable to delete");
        return end;
    }
    switch (scope) {
    case VMS_SELF: if (value) ok = Variable_SetBySlot(self, id, index, value); break;
    case VMS_OTHER: if (value) ok = Variable_SetBySlot(cur->other, id, index, value); break;
    case VMS_GLOBAL: if (value) Variable_Global_Set(id, index, value); break;
    case VMS_BUILTIN:
        if (!value) break;
        if (Variable_IsGlobalFlagged(id)) Variable_Global_Set(id, index, value);
        else if (id < g_BuiltinInstanceVariableCount || id >= 10000) ok = Variable_SetBySlot(self, id, index, value);
        else if (const BuiltinVariable* b = Variable_BuiltIn_Record(id); b && b->setter) ok = b->setter(AsInstance(self), index, value);
        else RaiseRuntimeError("unable to set built in variable %s\n", Variable_BuiltIn_GetName(id));
        break;
    case VMS_LOCAL: {
        RValue* local = LocalFor(cur, d, scopeFromStack, id);
        if (deleting) {
            SetBoolV(&pushed, local && Kind(local) == RVK_UNDEFINED);
            hasPushed = true;
        } else if (local && value) {
            RValue_SetIndexed(local, value, self, index);
        } else if (!local) {
            VM_RaiseError("Pop :: Execution Error - Variable references invalid object (%d).%s", scope, VarName(cur, scope, id));
        }
        break;
    }
    case VMS_LOCAL_OR_SELF:
        if (!value) break;
        if (RValue* local = LocalFor(cur, d, true, id)) RValue_SetIndexed(local, value, self, index);
        else if (Variable_IsGlobalFlagged(id)) Variable_Global_Set(id, index, value);
        else ok = Variable_SetBySlot(self, id, index, value);
        break;
    case VMS_STACK: {
        if (!value) break;
        const uint32_t k = Kind(inst);
        if (KKObjectBase* o = ObjOf(inst)) ok = Variable_SetBySlot(o, id, index, value);
        else if (k == RVK_PTR) { if (inst->ptr) ok = Variable_SetBySlot(static_cast<KKObjectBase*>(inst->ptr), id, index, value); }
        else if (k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL || k == RVK_REF) {
            ok = g_WorldHooks.setOfTargets(RValue_ToInt32(inst), AsInstance(self), AsInstance(cur->other), id, index, value) && ok;
        } else if (!g_VMBadRefsIgnore) {   // with bad references ignored the store does nothing
            RaiseRuntimeError("Variable %s.%s(%d, %d) cannot be resolved.", TargetName(scope, self), VarName(cur, scope, id), id, index);
        }
        break;
    }
    case VMS_INDEXED: {
        const uint32_t k = Kind(inst);
        if (k == RVK_ARRAY) {
            if (value) RValue_SetIndexed(inst, value, self, RValue_ToInt32(key));
        } else if (KKObjectBase* o = ObjOf(inst)) {
            RValue name;
            name.kind = RVK_UNDEFINED;
            if (JS_ToString(&name, key) != 0) {
                RaiseRuntimeError("could not convert array-style access key to a string");
                break;
            }
            if (deleting) {
                SetUndef(&pushed);
                const bool done = JS_DeleteProperty(o, &pushed, RValue_StringOrEmpty(&name), false);
                RValue_FreeIfRef(&pushed);
                SetBoolV(&pushed, done);
                hasPushed = true;
            } else if (value) {
                JS_PutValue(o, value, RValue_StringOrEmpty(&name), false);
            }
            RValue_FreeIfRef(&name);
        } else {
            RaiseRuntimeError("Variable %s[%s](%d, %d) cannot be resolved.", TargetName(scope, self), VarName(cur, scope, id), id, index);
        }
        break;
    }
    case VMS_ARGSCOPE: {
        const int32_t n = id & 0xFF, level = (id >> 8) & 0xFF;
        if (deleting) { SetBoolV(&pushed, false); hasPushed = true; break; }
        if (level > 0) VM_RaiseError("Unable to find any instance for argument scope '%d / %d'", n, level);
        if (value && n < cur->nargs) RValue_Assign(&cur->args[n], value);
        break;
    }
    case VMS_ARGUMENT: {
        if (!value) break;
        int32_t i = index;
        const int32_t n = ArgNumberFor(id, &i);
        if (n < 0 || n >= cur->nargs) ok = false;
        else RValue_SetIndexed(&cur->args[n], value, self, i);
        break;
    }
    case VMS_STATIC:
        if (value && cur->code) ok = Variable_SetBySlot(cur->code->GetStaticStruct(), id, index, value);
        break;
    case VMS_ALL: case VMS_NOONE: case -11: case -12: case -14:
        VM_RaiseError("Pop :: Execution Error - Variable references invalid object (%d).%s", scope, VarName(cur, scope, id));
    default: {
        if (scope < VMS_STATIC)
            VM_RaiseError("Pop :: Execution Error - Variable references invalid object (%d).%s", scope, VarName(cur, scope, id));
        if (!value) break;
        ok = g_WorldHooks.setOfTargets(scope, AsInstance(self), AsInstance(cur->other), id, index, value) && ok;
        break;
    }
    }
    if (!ok) {
        if (g_ArrayIndexError.set)
            VM_RaiseError("Pop :: Execution Error - Variable Index [%s] out of range [%d] - %d.%s(%d,%d)", IndexText(g_ArrayIndexError.index),
                          g_ArrayIndexError.length, scope, VarName(cur, scope, id), id, index);
        VM_RaiseError("Pop :: Execution Error - Variable set failed %s - read only variable?", VarName(cur, scope, id));
    }
    if (value && value != &unsetValue) Drop(value);
    if (inst) Drop(inst);
    if (key) Drop(key);
    if (hasPushed) {
        Raw(end - 1, pushed);
        return end - 1;
    }
    return end;
}

// ---- With blocks -----------------------------------------------------------------------------------

// Begins a with block; false when the body is skipped (the record is kept so popenv ends it).
bool PushEnv(Call* cur, const DInst* d, RValue*& sp, RValue* bp)
{
    auto* w = new WithRec();
    w->call = g_callCount - 1;
    CInstance** self = reinterpret_cast<CInstance**>(&cur->self);
    CInstance** other = reinterpret_cast<CInstance**>(&cur->other);
    RValue target;
    int count;
    if (d->word & (1u << 23)) {   // struct form: the top value is the struct
        if (Kind(sp) != RVK_OBJECT) {
            Drop(sp++);
            delete w;
            VM_RaiseError("FOo");
        }
        Raw(&target, *sp);
        count = WithIterator_Begin(&w->it, self, other, &target);
        Drop(sp++);
    } else {
        const int32_t t = RValue_ToInt32(sp);
        Drop(sp++);
        if (t == VMS_GLOBAL || t == VMS_LOCAL) {
            delete w;
            VM_RaiseError(t == VMS_GLOBAL ? "Cannot use global in with statement" : "Cannot use local in with statement");
        }
        if (t == VMS_STACK) {
            if (sp + 1 > bp) {
                delete w;
                VM_RaiseError("DoPushEnv :: Execution Error - value stack underflow");
            }
            const uint32_t k = Kind(sp);
            if (k == RVK_UNDEFINED) {
                count = 0;
                w->it.savedSelf = *self;
                w->it.savedOther = *other;
            } else if (k == RVK_OBJECT || k == RVK_NUMBER || k == RVK_STRING || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL ||
                       k == RVK_REF) {
                RValue_Copy(&target, sp);
                try {
                    count = WithIterator_Begin(&w->it, self, other, &target);
                } catch (...) {
                    RValue_FreeIfRef(&target);
                    delete w;
                    throw;
                }
                RValue_FreeIfRef(&target);
            } else {
                w->it.savedSelf = *self;
                w->it.savedOther = *other;
                count = 0;
                RaiseRuntimeError("invalid with reference");
            }
            Drop(sp++);
        } else {
            SetNum(&target, double(t));
            if (t == VMS_OTHER || t == VMS_SELF || t == VMS_BUILTIN || t == VMS_ALL || t >= 0) {
                count = WithIterator_Begin(&w->it, self, other, &target);
            } else {
                w->it.savedSelf = *self;
                w->it.savedOther = *other;
                count = 0;
            }
        }
    }
    // Two targets run in gathering order, like the rest run in its reverse.
    if (count == 2 && w->it.targets && w->it.cursor == w->it.targets + 2) {
        CInstance* first = w->it.targets[1];
        w->it.targets[1] = *self;
        *self = first;
    }
    g_withs.push_back(w);
    NoteBlocksOf(w->call);
    return count > 0;
}

// Next target of the innermost with block; false when it has ended (self and other restored).
bool PopEnv(Call* cur, bool leave)
{
    if (!HasWithsOf(g_callCount - 1)) VM_RaiseError("DoPopEnv :: Execution Error - no with block is active");
    WithRec* w = g_withs.back();
    CInstance** self = reinterpret_cast<CInstance**>(&cur->self);
    CInstance** other = reinterpret_cast<CInstance**>(&cur->other);
    if (!leave && WithIterator_Next(&w->it, self)) return true;
    WithIterator_End(&w->it, self, other);
    g_withs.pop_back();
    delete w;
    return false;
}

// ---- Extended operations ---------------------------------------------------------------------------

RValue* Deref(RValue* v) { return Kind(v) == RVK_PTR && v->ptr ? static_cast<RValue*>(v->ptr) : v; }

RefDynamicArrayOfRValue* g_pendingOwner = nullptr;
RefDynamicArrayOfRValue* g_savedPendingOwner = nullptr;

RValue* Extended(Call* cur, const DInst* d, RValue* sp)
{
    switch (d->b) {
    case 0: return sp;   // a breakpoint with no debugger attached: nothing to stop for
    case -1: {
        const int32_t i = RValue_ToInt32(sp);
        if (i < 0) VM_RaiseError("Array index must be positive");
        if (i >= 32000) VM_RaiseError("Array index must be < %d", 32000);
        return sp;
    }
    case -2: {   // pushaf
        g_badIndexTaken = false;
        const int32_t i = IndexOf(sp);
        RValue* container = Deref(sp + 1);
        RValue res;
        res.kind = RVK_UNSET;
        g_ArrayIndexError.set = 0;
        const bool ok = RValue_GetIndexed(&res, container, cur->self, i, false, false);
        if (!ok) {
            RValue_FreeIfRef(&res);
            if (g_ArrayIndexError.set) VM_RaiseError("Variable Index [%s] out of range [%d]", IndexText(g_ArrayIndexError.index), g_ArrayIndexError.length);
            VM_RaiseError("Variable Index [%s] out of range [%d]", IndexText(i), RValue_ArrayLength(container));
        }
        Drop(sp);
        Drop(sp + 1);
        Raw(sp + 1, res);
        return sp + 1;
    }
    case -3: {   // popaf
        g_badIndexTaken = false;
        const int32_t i = IndexOf(sp);
        if (Kind(sp + 1) != RVK_PTR || !sp[1].ptr) VM_RaiseError("Array setup incorrect");
        RValue* target = static_cast<RValue*>(sp[1].ptr);
        g_ArrayIndexError.set = 0;
        if (g_pendingOwner) GC_PushOwner(g_pendingOwner);
        RValue_SetIndexed(target, sp + 2, cur->self, i);
        if (g_pendingOwner) GC_PopOwner(1);
        g_pendingOwner = nullptr;
        Drop(sp + 2);
        if (g_ArrayIndexError.set) VM_RaiseError("Variable Index [%s] out of range [%d]", IndexText(g_ArrayIndexError.index), g_ArrayIndexError.length);
        return sp + 3;
    }
    case -4: {   // pushac
        g_badIndexTaken = false;
        const int32_t i = IndexOf(sp);
        RValue* v = Deref(sp + 1);
        if (Kind(v) != RVK_ARRAY) VM_RaiseError("variable is not an array");
        if (!v->arr || i < 0) VM_RaiseError("Variable Index [%s] out of range [%d]", IndexText(i), v->arr ? v->arr->Length() : 0);
        RValue* element = RValue::GetArrayElementForWrite(v, i);
        if (!element) VM_RaiseError("Variable Index [%s] out of range [%d]", IndexText(i), v->arr->Length());
        if (Kind(element) != RVK_ARRAY) {
            RValue_FreeIfRef(element);
            RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
            a->m_owner = g_CurrentArrayOwner;
            element->kind = RVK_ARRAY;
            element->flags = 0;
            element->arr = a;
            GC_WriteBarrier(v->arr, a);
        }
        g_pendingOwner = v->arr;
        Drop(sp);
        Drop(sp + 1);
        sp[1].ptr = element;
        sp[1].flags = 0;
        sp[1].kind = RVK_PTR;
        return sp + 1;
    }
    case -5:
        g_CurrentArrayOwner = reinterpret_cast<KKObjectBase*>(intptr_t(RValue_ToInt32(sp)));
        Drop(sp);
        return sp + 1;
    case -6: {
        const int32_t marker = 99999;
        KKObjectBase* s = cur->code ? cur->code->GetStaticStruct() : nullptr;
        SetI32(sp - 1, s && s->FindVar(marker) ? 1 : 0);
        return sp - 1;
    }
    case -7: {
        if (cur->code) {
            RValue one;
            SetNum(&one, 1);
            Variable_SetBySlot(cur->code->GetStaticStruct(), 99999, ARRAY_INDEX_NONE, &one);
        }
        return sp;
    }
    case -8: g_savedPendingOwner = g_pendingOwner; return sp;
    case -9: g_pendingOwner = g_savedPendingOwner; g_savedPendingOwner = nullptr; return sp;
    case -10: {
        const bool nullish = Kind(sp) == RVK_UNDEFINED || (Kind(sp) == RVK_PTR && !sp->ptr);
        SetI32(sp - 1, nullish ? 1 : 0);
        return sp - 1;
    }
    default: VM_RaiseError("Unhandled break instruction %08x", uint32_t(d->b) & 0xFFFF);
    }
}

// ---- The debugger's stops ----------------------------------------------------------------------------

bool g_rearm = false;                 // arm the breakpoints again before the next instruction
int32_t g_instructionCounter = 0;     // instructions since the last look at the service time
constexpr int32_t kServiceEvery = 20000;
constexpr int64_t kServiceInterval = 500000;   // microseconds

uint32_t* WordAddress(const Call* cur, const DInst* ip)
{
    return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(cur->prog->bytes) + ip->offset);
}

// Holds the game: the instruction at ip has not run yet. Every breakpoint is disarmed (the
// decoded instruction at ip is the real one again) and armed again before the next instruction.
void Hold(bool stop)
{
    if (stop) Profiler_Pause(true);
    VM_DisarmBreakpoints();
    if (stop && g_DebugHooks.link->server) g_DebugHooks.pausedLoop();
    g_rearm = true;
}

// A breakpoint is reached: a condition the IDE sent decides, with second-generation data.
void BreakHit(Call* cur, const DInst* ip)
{
    bool stop = true;
    int32_t length = 0;
    const uint8_t* condition = nullptr;
    if (g_CurrentGeneration && VM_BreakpointCondition(WordAddress(cur, ip), &length, &condition) && condition) {
        RValue value = g_DebugHooks.evaluateCondition(condition, length);
        stop = g_DebugHooks.conditionPauses(value);
        RValue_FreeIfRef(&value);
    }
    Hold(stop);
    if (ip->op == OP_BREAK) VM_RaiseError("Unhandled break instruction %08x", 0);   // nothing held: cannot go on
}

// The line of instruction `offset` in a code entry, -1 without debug information.
int32_t LineOf(const CCode* code, int32_t offset)
{
    if (!code || !code->m_pVMDebugInfo || !code->m_pText || !*code->m_pText) return -1;
    return DebugInfo_GetLine(DebugInfo_FindEntry(code->m_pVMDebugInfo, offset), code->m_pText, nullptr);
}

// Before every instruction of the debug loop. The activation is synchronised (A.sp, A.ip).
__attribute__((noinline)) void DebugBeforeInstruction(Call* cur, const DInst* ip)
{
    if (g_VMTrace) Console_Trace("%s %d: %s\n", CodeName(cur), int(ip->offset), kVMOpcodes[VM_Opcode(ip->word)].handler);
    if (g_rearm) {
        g_rearm = false;
        if (!g_DebugHooks.link->restartPending) VM_ArmBreakpoints();
    }
    if (!g_DebugHooks.link->server) return;
    if (++g_instructionCounter > kServiceEvery) {
        g_instructionCounter = 0;
        if (Timing_Time() - g_DebugHooks.link->lastServiceTime > kServiceInterval) g_DebugHooks.tick();
        if (!g_DebugHooks.link->server) return;
    }
    bool stop = false;
    const int32_t kind = g_DebugHooks.link->stepKind;
    if (kind >= 0 && cur->code && cur->code->m_pText && *cur->code->m_pText) {
        const int32_t line = LineOf(cur->code, ip->offset);
        const bool otherCode = cur->code->m_pText != g_DebugHooks.link->stepCode;
        if (otherCode || line != g_DebugHooks.link->stepLine) {
            const int32_t depth = g_callCount;
            if (kind == 0) stop = true;
            else if (kind == 1) stop = g_DebugHooks.link->stepDepth >= depth;
            else stop = g_DebugHooks.link->stepDepth >= depth && otherCode;
        }
    }
    if (g_DebugHooks.link->pauseRequest) stop = true;
    if (!stop) return;
    g_DebugHooks.link->pauseRequest = false;
    g_DebugHooks.link->stepKind = -1;
    Hold(true);
}

RValue* DoDup(const DInst* d, RValue* sp)
{
    if (d->word & 0x8000) {
        const int a = d->a, b = d->b;
        if (d->t1 != VMT_INT && d->t1 != VMT_VAR) {
            RaiseRuntimeError("Argument type %d currently unhandled by DoDup swap mode", d->t1);
            return sp;
        }
        // The top a items move under the next b items, keeping their order.
        RValue tmp[2048 / sizeof(RValue)];
        if (a > int(sizeof tmp / sizeof tmp[0])) VM_RaiseError("DoDup :: Execution Error");
        std::memcpy(static_cast<void*>(tmp), sp, size_t(a) * sizeof(RValue));
        std::memmove(static_cast<void*>(sp), sp + a, size_t(b) * sizeof(RValue));
        std::memcpy(static_cast<void*>(sp + b), tmp, size_t(a) * sizeof(RValue));
        return sp;
    }
    const int n = d->a;
    RValue* to = sp - n;
    for (int i = 0; i < n; ++i) {
        if (d->t1 == VMT_STRING && Kind(&sp[i]) == RVK_STRING) RValue_InitString(&to[i], sp[i].str ? sp[i].str->m_text : nullptr);
        else CopySlot(&to[i], &sp[i]);
    }
    return to;
}

// ---- Exceptions ------------------------------------------------------------------------------------

// Resumes at the innermost try record of the activation; false when it has none.
bool Catch(Act& A, const RValue& thrown, const DInst*& ip, RValue*& sp)
{
    while (int(g_tries.size()) > A.tryBase) {
        TryRec& t = g_tries.back();
        const int32_t target = t.catchIndex >= 0 ? t.catchIndex : t.finallyIndex;
        if (target < 0) {
            g_tries.pop_back();
            continue;
        }
        if (t.catchIndex >= 0) t.catchIndex = -1;
        else t.finallyIndex = -1;
        RValue held;
        RValue_Copy(&held, &thrown);
        while (g_callCount - 1 > t.call) {
            LeaveCall(A.sp);
            A.sp = g_calls[g_callCount].args + g_calls[g_callCount].nargs;   // the caller's stack past the arguments
        }
        Call* c = &g_calls[g_callCount - 1];
        if (A.sp < t.sp) DropRange(A.sp, t.sp);
        PopWiths(t.withDepth);
        c->self = t.self;
        c->other = t.other;
        g_CurrentArrayOwner = c->self;
        sp = t.sp - 1;
        Raw(sp, held);
        RValue_Assign(&g_exceptionValue, &thrown);
        g_inFlight = true;
        ip = &c->prog->code[size_t(target)];
        if (t.catchIndex < 0 && t.finallyIndex < 0) g_tries.pop_back();
        return true;
    }
    return false;
}

int32_t IndexForOffset(const Program* prog, int32_t offset)
{
    if (offset == -1) return -1;
    const int32_t i = prog->IndexOf(offset);
    if (i < 0) VM_RaiseError("@@try_hook@@ :: offset %d is not an instruction", offset);
    return i;
}

// ---- Expressions in a held call -------------------------------------------------------------------

int g_shareLocalsWith = -1;   // the call whose locals the next activation's entry shares

// The locals of the held call that the expression names (by variable id) are copied into the
// expression's slots before it runs (in) and back after it ends (out), so it reads and changes
// them as the held code would.
void ShareLocals(Call& held, Call& expression, bool in)
{
    if (!held.prog || !expression.prog) return;
    for (size_t i = 0; i < expression.prog->localIds.size(); ++i) {
        const int32_t j = LocalSlotOf(held.prog, expression.prog->localIds[i]);
        if (j < 0) continue;
        if (in) RValue_Copy(&expression.locals[i], &held.locals[j]);
        else if (Kind(&expression.locals[i]) != RVK_UNSET) RValue_Assign(&held.locals[j], &expression.locals[i]);
    }
}

// ---- The loop --------------------------------------------------------------------------------------

// Both values as doubles, when each is a number or an int32 and they are not both int32 (two
// int32 keep 32-bit arithmetic, and take the general path).
inline bool Numbers(const RValue* l, const RValue* r, double* a, double* b)
{
    const uint32_t kl = l->kind, kr = r->kind;   // flags-free kind words: plain kinds only
    if (__builtin_expect(kl == RVK_NUMBER && kr == RVK_NUMBER, 1)) {
        *a = l->real;
        *b = r->real;
        return true;
    }
    if (kl == RVK_NUMBER && kr == RVK_INT32) {   // `i - 1`: the loops' common mix
        *a = l->real;
        *b = double(r->i32);
        return true;
    }
    if (kl == RVK_INT32 && kr == RVK_NUMBER) {
        *a = double(l->i32);
        *b = r->real;
        return true;
    }
    return false;
}

// A local's kind that holds nothing counted, tested for a number (the common case) first.
inline __attribute__((always_inline)) bool Uncounted(uint32_t kind) { return kind == RVK_NUMBER || !RValue_IsCounted(kind); }

// The second operand of a chained pair (see chain_acc) as Numbers takes it against a number.
inline __attribute__((always_inline)) bool ChainOperand(const RValue* y, double* r)
{
    if (__builtin_expect(y->kind == RVK_NUMBER, 1)) *r = y->real;
    else if (y->kind == RVK_INT32) *r = double(y->i32);
    else return false;
    return true;
}

// Numbers of `l` and `yn`, where `yn` is `r` or a copy of the constant `r` as a number: two numbers
// at once, else Numbers of `l` and `r` (an int32 constant against an int32 keeps the general path).
inline __attribute__((always_inline)) bool NumbersOr(const RValue* l, const RValue* yn, const RValue* r, double* a, double* b)
{
    static_assert(RVK_NUMBER == 0, "two numbers: both kind words zero");
    if (__builtin_expect((l->kind | yn->kind) == RVK_NUMBER, 1)) {
        *a = l->real;
        *b = yn->real;
        return true;
    }
    return Numbers(l, r, a, b);
}

// The value a fused head's operand instruction would push, or null when it would not push a set
// value (the head then runs as itself and reports what is wrong).
inline __attribute__((always_inline)) const RValue* FusedSource(const Call* cur, const RValue* locals, const DInst* d, uint8_t source)
{
    const RValue* v;
    if (source == vm::FS_LOCAL) v = &locals[d->a];
    else if (source == vm::FS_ARG) v = d->a < cur->nargs ? &cur->args[d->a] : nullptr;
    else if (source == vm::FS_CONST) v = &d->constant;
    else v = MemberToRead(cur->self, d);
    return v;
}

// Runs until the activation's entry call ends; returns the stack pointer then. The plain loop
// also returns (null, with A.toDebug set) at an armed breakpoint.
// Every handler ends in its own indirect jump (no tail merging): each jump then learns the
// handlers that follow its own, which is what keeps the dispatch predictable. Straight-line
// vectorising is off too: it packs the stack pointers into vector registers live across the
// dispatch, whose shared block then grows too large to be copied into each handler, and all
// handlers end in one jump.
#if defined(__GNUC__) && !defined(__clang__)
#define KK_OWN_DISPATCH __attribute__((optimize("no-crossjumping", "no-tree-slp-vectorize")))
#else
#define KK_OWN_DISPATCH
#endif
template <bool Debug>
KK_OWN_DISPATCH RValue* Run(Act& A)
{
    Call* cur = &g_calls[g_callCount - 1];
    const DInst* ip = A.ip;
    RValue* sp = A.sp;
    RValue* bp = cur->locals;   // the empty operand stack of the call, and its first local
    RValue* const low = g_stackLow;
    const Call* const lastCall = &g_calls[kMaxCalls - 1];   // no call can be made from it

    // Branches left before the next drain of the messages, counted down in a register (a branch
    // costs one decrement, no load of the global); `synced` is its value at the last
    // synchronisation, which adds the branches taken since to g_branchCount. Every call out of the
    // loop synchronises first, so the global is exact wherever it can be read, also by code called
    // from here. The countdown starts in the global's phase: the 4096th, 8192nd... branch drains.
    uint32_t untilDrain = kBranchesPerDrain - (g_branchCount & (kBranchesPerDrain - 1));
    uint32_t synced = untilDrain;
    // A number a fused sequence pushes, held here in place of the slot at sp - 1 while the pair
    // after it that takes the top runs on it (chain_acc); written to the slot when none does.
    double chainV = 0;

#define SYNC() (A.sp = sp, A.ip = ip, g_branchCount += synced - untilDrain, synced = untilDrain)
// Counts a branch; every 4096th drains the host's messages.
#define COUNT_BRANCH()                                                                                   \
    do {                                                                                                 \
        if (__builtin_expect(--untilDrain == 0, 0)) {                                                    \
            SYNC();                                                                                      \
            untilDrain = synced = kBranchesPerDrain;                                                     \
            PumpMessages();                                                                              \
            if (g_GCSafePointWanted) CollectorSafePoint(A, sp);                                          \
        }                                                                                                \
    } while (0)
#define DISPATCH()                                                                                       \
    do {                                                                                                 \
        if constexpr (Debug) {                                                                           \
            SYNC();                                                                                      \
            DebugBeforeInstruction(cur, ip);                                                             \
        }                                                                                                \
        goto* kLabels[ip->op];                                                                           \
    } while (0)
// Every handler first checks that the instruction has the slots it takes and room for the slots it
// adds (CHECK). The plain pushes of a constant, undefined, a local or an argument take none and add
// one, as does every fused head (the decoder fuses no other): their check is the room for one
// slot, since the operand stack never rises above its base.
#define CHECK()                                                                                          \
    do {                                                                                                 \
        if (__builtin_expect((bp - sp) < ip->pops || (sp - low) < ip->pushes, 0)) goto stack_fault;     \
    } while (0)
// The check of an instruction that takes `n` slots and adds none, for the operations whose every
// instruction takes that count (the pre-decoder gives them no other): CHECK with constants.
#define CHECK_TAKES(n)                                                                                   \
    do {                                                                                                 \
        if (__builtin_expect(sp + (n) > bp, 0)) goto stack_fault;                                        \
    } while (0)
#define CHECK_ONE_PUSH()                                                                                 \
    do {                                                                                                 \
        if (__builtin_expect(sp <= low, 0)) goto stack_fault;                                            \
    } while (0)
// Leaves the running call (its slots from `from` up are released) and goes on in the caller, whose
// result slot `slot` SET fills. RETURN_TO_CALLER_OR runs ELSE first where the caller goes on
// after a call without a rare end (ELSE may dispatch itself).
#define RETURN_TO_CALLER_OR(from, SET, ELSE)                                                             \
    do {                                                                                                 \
        const DInst* ret = cur->ret;                                                                     \
        RValue* slot = ResultSlot(cur);                                                                  \
        if (__builtin_expect(HasRareEnd(cur), 0)) {                                                      \
            KKObjectBase* const made = LeaveCall<true, 1>(cur, from);                                    \
            --cur; /* the caller's record, just below */                                                 \
            bp = cur->locals;                                                                            \
            SET;                                                                                         \
            if (made) GiveMade(slot, made);                                                              \
        } else {                                                                                         \
            LeaveCall<true, 0>(cur, from);                                                               \
            --cur;                                                                                       \
            bp = cur->locals;                                                                            \
            ELSE;                                                                                        \
            SET;                                                                                         \
        }                                                                                                \
        sp = slot;                                                                                       \
        ip = ret;                                                                                        \
        DISPATCH();                                                                                      \
    } while (0)
#define RETURN_TO_CALLER(from, SET) RETURN_TO_CALLER_OR(from, SET, (void)0)
// A number returned: when the caller's next instruction stores it to a local as that pop's own
// fast path would (`x = f()`), it goes there at once and the caller goes on past the pop. Not in
// the debug loop, which sees every dispatch; an armed breakpoint on the pop is no pop.
#define RETURN_NUMBER_TO_CALLER(from, v)                                                                 \
    RETURN_TO_CALLER_OR(from, SetNum(slot, v), do {                                                      \
        if (!Debug && ret->op == vm::OP_POP_LOCAL && NumberStoresToLocal(ret, &bp[ret->a])) {           \
            SetNum(&bp[ret->a], v);                                                                      \
            sp = slot + 1;                                                                               \
            ip = ret + 1;                                                                                \
            DISPATCH();                                                                                  \
        }                                                                                                \
    } while (0))
#define NEXT()  \
    do {        \
        ++ip;   \
        DISPATCH(); \
    } while (0)

    static void* const kLabels[] = {
        &&op_end, &&op_bad, &&op_push_const, &&op_push_string, &&op_push_undef, &&op_push_local, &&op_push_arg,
        &&op_push_var, &&op_push_localop, &&op_push_globalop, &&op_push_builtin, &&op_pop_local, &&op_pop_var,
        &&op_pop_swap, &&op_dup, &&op_conv, &&op_binary, &&op_neg, &&op_not, &&op_set, &&op_b, &&op_bt, &&op_bf,
        &&op_call_builtin, &&op_call_script, &&op_call_indirect, &&op_call_ext, &&op_call_value, &&op_new, &&op_try_hook,
        &&op_try_unhook, &&op_finish_catch, &&op_finish_finally, &&op_pushenv, &&op_popenv, &&op_popenv_break,
        &&op_ret, &&op_exit, &&op_popz, &&op_extended, &&op_fused_bin, &&op_fused_cmp, &&op_fused_bin_l,
        &&op_fused_bin_a, &&op_fused_cmp_l, &&op_fused_cmp_a, &&op_break, &&op_ret_value, &&op_fused_bin_ls, &&op_fused_bin_ret,
        &&op_fused_call_value, &&op_fused_bin_lsb, &&op_fused_push_ret, &&op_push_member, &&op_pop_member, &&op_push_self, &&op_push_elem, &&op_pop_elem,
        &&op_fused_self_call,
        &&op_fused_local_member, &&op_fused_local_member_pop, &&op_fused_acc, &&op_fused_test, &&op_fused_cmp_top, &&op_fused_set_branch,
        &&op_fused_const_store, &&op_fused_bin_pop, &&op_fused_undef_test,
        &&op_add, &&op_sub, &&op_mul, &&op_div, &&op_fused_cmp_la, &&op_call_sqrt, &&op_fused_bin_c,
        &&op_fused_bin_le, &&op_fused_bin_ls_c, &&op_fused_bin_lsb_c, &&op_fused_cmp_l_c,
        &&op_fused_bin_member, &&op_fused_cmp_m, &&op_fused_member_local, &&op_fused_value_call, &&op_fused_bin_a_ret,
        &&op_fused_lsb_test_c, &&op_fused_lsb_test_l, &&op_fused_lsb_test_a,
        &&op_fused_lsb_c_test_c, &&op_fused_lsb_c_test_l, &&op_fused_lsb_c_test_a,
    };
    static_assert(sizeof kLabels / sizeof kLabels[0] == vm::OP_COUNT, "one label per operation");

    DISPATCH();

stack_fault:
    SYNC();
    if ((bp - sp) < ip->pops) VM_RaiseError("%s :: Execution Error - value stack underflow", kVMOpcodes[VM_Opcode(ip->word)].handler);
    StackOverflow(cur);

op_bad:
    CHECK();
    SYNC();
    VM_RaiseError("%s", cur->prog->reasons[size_t(ip->a)].c_str());

op_push_const:
    CHECK_ONE_PUSH();
    --sp;
    Raw(sp, ip->constant);
    NEXT();

op_push_string:
    CHECK();
    --sp;
    CountedString_AddRef(ip->k.s);
    sp->str = ip->k.s;
    sp->flags = 0;
    sp->kind = RVK_STRING;
    NEXT();

op_push_undef:
    CHECK_ONE_PUSH();
    --sp;
    SetUndef(sp);
    NEXT();

op_push_local: {
    CHECK_ONE_PUSH();
    const RValue* v = &bp[ip->a];
    if (__builtin_expect(Kind(v) == RVK_UNSET, 0)) {
        SYNC();
        VM_RaiseError("Variable %s.%s(%d, %d) not set before reading it.", "local", VarName(cur, VMS_LOCAL, int32_t(ip->k.ref & VMREF_ID_MASK)),
                      int32_t(ip->k.ref & VMREF_ID_MASK), ARRAY_INDEX_NONE);
    }
    --sp;
    CopySlot(sp, v);
    if (Kind(sp) == RVK_ARRAY && sp->arr) sp->arr->SetOwnerIfNone();
    NEXT();
}

op_push_arg:
    CHECK_ONE_PUSH();
    --sp;
    if (ip->a < cur->nargs) CopySlot(sp, &cur->args[ip->a]);
    else SetUndef(sp);
    NEXT();

op_push_var:
    CHECK();
    if (const RValue* e = DirectElement(StackMemberHolder(ip, sp, 2), sp, false)) {
        g_ArrayLastContainer = nullptr;
        ++sp;   // the index (a number) goes; the struct's slot takes the element
        CopySlot(sp, e);
        NEXT();
    }
    if (ip->b == VMS_GLOBAL) {
        if (RValue* top = PushGlobal(ip, sp)) {
            sp = top;
            NEXT();
        }
    }
    SYNC();
    sp = PushVar(cur, ip, sp, bp);
    NEXT();

op_push_localop:
op_push_globalop: {
    CHECK();
    SYNC();
    RValue* v = nullptr;
    RValue res;
    res.kind = RVK_UNSET;
    if (ip->op == vm::OP_PUSH_LOCALOP) {
        v = ip->a < int32_t(cur->prog->localIds.size()) ? &cur->locals[ip->a] : nullptr;
        if (!v || Kind(v) == RVK_UNSET) VM_RaiseError("local variable %s(%d) not set before reading it.", VarName(cur, VMS_LOCAL, ip->b), ip->b);
        RValue_Copy(&res, v);
    } else {
        if (!Variable_Global_Get(ip->a, ARRAY_INDEX_NONE, &res, false, false) || Kind(&res) == RVK_UNSET) {
            RValue_FreeIfRef(&res);
            VM_RaiseError("global variable name '%s' index (%d) not set before reading it.", Variable_GetSlotName(VMS_GLOBAL, ip->a), ip->a);
        }
    }
    --sp;
    Raw(sp, res);
    NEXT();
}

op_push_builtin: {
    CHECK();
    SYNC();
    --sp;
    SetNum(sp, 0);
    if (ip->a >= Variable_BuiltIn_Count()) VM_RaiseError("DoPushBuiltin :: variable index is out of range %d max is %d", ip->a, Variable_BuiltIn_Count());
    A.sp = sp;
    RValue res;
    SetNum(&res, 0);
    Variable_BuiltIn_Get(nullptr, ip->a, ARRAY_INDEX_NONE, &res);
    Raw(sp, res);
    NEXT();
}

op_pop_local: {
    CHECK_TAKES(1);   // the value
    RValue* slot = &bp[ip->a];
    if (__builtin_expect(Kind(sp) == RVK_NUMBER && NumberStoresToLocal(ip, slot), 1)) {
        Raw(slot, *sp);
        ++sp;
        NEXT();
    }
    // Any other value but an array moves into the local: the slot's reference goes with it (an
    // object's copy would run the barrier against the top owner, so the move does). An accessor
    // held by the local is the general store's (its setter runs).
    if (Kind(sp) != RVK_ARRAY && Kind(sp) != RVK_UNSET && ip->t2 != VMT_INT && !RValue_IsProperty(slot)) {
        if (Kind(sp) == RVK_OBJECT && sp->obj && g_GCOwnerDepth) RValue_ReferenceObject(sp->obj);
        RValue_FreeIfRef(slot);
        Raw(slot, *sp);
        ++sp;
        NEXT();
    }
    SYNC();
    StoreValueOf(ip, sp);
    RValue_SetIndexed(slot, sp, cur->self, ARRAY_INDEX_NONE);
    Drop(sp);
    ++sp;
    NEXT();
}

op_pop_var:
    CHECK();
    // pop.v.T stacktop.NAME[] of a type stored as it is (as OP_POP_ELEM's): the value over the
    // element, the array the container of what it holds.
    if (ip->t1 == VMT_VAR && ip->t2 != VMT_FLOAT && ip->t2 != VMT_INT && ip->t2 <= VMT_STRING) {
        RValue* holder = StackMemberHolder(ip, sp, 3);
        RValue* value = sp + 2;
        if (RValue* e = holder && Kind(value) != RVK_ARRAY && Kind(value) != RVK_UNSET ? DirectElement(holder, sp, true) : nullptr) {
            if (Kind(value) == RVK_OBJECT && value->obj) GC_WriteBarrier(holder->arr, value->obj);
            RValue_FreeIfRef(e);
            Raw(e, *value);
            sp += 3;
            NEXT();
        }
    }
    SYNC();
    sp = PopVar(cur, ip, sp, bp);
    NEXT();

op_pop_swap: {
    CHECK();
    const int a = ip->a;
    if (a > 0) {
        RValue top;
        Raw(&top, *sp);
        std::memmove(static_cast<void*>(sp), sp + 1, size_t(a) * sizeof(RValue));
        Raw(sp + a, top);
    }
    for (int i = 0; i < ip->b; ++i) Drop(sp++);
    NEXT();
}

op_dup:
    CHECK();
    if (__builtin_expect(!(ip->word & 0x8000) && ip->a == 1 && ip->t1 != VMT_STRING, 1)) {   // dup.v 0: DoDup's copy of one slot
        --sp;
        CopySlot(sp, sp + 1);
        NEXT();
    }
    SYNC();
    sp = DoDup(ip, sp);
    NEXT();

op_conv:
    CHECK();
    if (Kind(sp) == RVK_INT32 && ip->t2 == VMT_VAR && VM_Mode(ip->word) == 0) {
        SetNum(sp, double(sp->i32));
        NEXT();
    }
    // A number made a double or a value stays the number it is (the -1 a call of a value passes as
    // its this, converted so); only a float's conversion to a double truncates.
    if (Kind(sp) == RVK_NUMBER && (ip->t2 == VMT_VAR || ip->t2 == VMT_DOUBLE) && ip->t1 != VMT_FLOAT && VM_Mode(ip->word) == 0) {
        SetTag(sp, Tag(RVK_NUMBER));
        NEXT();
    }
    SYNC();
    DoConv(ip, sp);
    NEXT();

op_binary: {
    CHECK();
    double l, r;
    if (__builtin_expect(Numbers(sp + 1, sp, &l, &r) && VM_Mode(ip->word) == 0, 1)) {
        switch (ip->a) {
        case VMOP_ADD: SetNum(sp + 1, l + r); ++sp; NEXT();
        case VMOP_SUB: SetNum(sp + 1, l - r); ++sp; NEXT();
        case VMOP_MUL: SetNum(sp + 1, l * r); ++sp; NEXT();
        case VMOP_DIV: SetNum(sp + 1, l / r); ++sp; NEXT();
        // As the typed operators give them with a number on either side: the operands truncated to
        // 64 bits, the result a number; mod by (nearly) zero raises on the general path.
        case VMOP_AND:
        case VMOP_OR:
        case VMOP_XOR:
            if (ip->t1 == VMT_BOOL && ip->t2 == VMT_BOOL) break;
            {
                const int64_t x = Real_TruncToInt64(l), y = Real_TruncToInt64(r);
                SetNum(sp + 1, double(ip->a == VMOP_AND ? (x & y) : ip->a == VMOP_OR ? (x | y) : (x ^ y)));
            }
            ++sp;
            NEXT();
        case VMOP_MOD:
            if (std::fabs(r) < 1e-10) break;
            SetNum(sp + 1, std::fmod(l, r));
            ++sp;
            NEXT();
        default: break;
        }
    }
}
    SYNC();
    sp = DoBinary(ip, sp);
    NEXT();

// add|sub|mul|div of two numbers (or a number and an int32) in place; any other operands, and a
// stack too short (checked again there), are OP_BINARY's. The instruction takes two slots.
#define ARITH(OPERATOR)                                                                                  \
    do {                                                                                                 \
        double l, r;                                                                                     \
        if (__builtin_expect(sp + 1 < bp && Numbers(sp + 1, sp, &l, &r), 1)) {                            \
            SetNum(sp + 1, l OPERATOR r);                                                                \
            ++sp;                                                                                        \
            NEXT();                                                                                      \
        }                                                                                                \
        goto op_binary;                                                                                  \
    } while (0)
op_add:
    ARITH(+);
op_sub:
    ARITH(-);
op_mul:
    ARITH(*);
op_div:
    ARITH(/);
#undef ARITH

op_neg:
    CHECK();
    SYNC();
    DoNeg(ip, sp);
    NEXT();

op_not:
    CHECK();
    SYNC();
    DoNot(ip, sp);
    NEXT();

op_set: {
    CHECK_TAKES(2);
    double l, r;
    if (__builtin_expect(Numbers(sp + 1, sp, &l, &r) && ip->a >= 1 && ip->a <= 6, 1)) {
        const double diff = l - r;
        if (!std::isnan(diff)) {
            ++sp;
            SetBoolV(sp, Decide(ip->a, diff));
            NEXT();
        }
    }
    // eq and ne of structs, pointers and undefined (a struct against undefined, most often): the
    // same references are equal, undefined equals only undefined. Neither side holds a count.
    if ((ip->a == 3 || ip->a == 4) && RefOrUndefined(sp) && RefOrUndefined(sp + 1)) {
        const bool lu = Kind(sp + 1) == RVK_UNDEFINED, ru = Kind(sp) == RVK_UNDEFINED;
        const bool equal = lu || ru ? lu == ru : sp[1].i64 == sp[0].i64;
        ++sp;
        SetBoolV(sp, equal == (ip->a == 3));
        NEXT();
    }
}
    SYNC();
    sp = DoSet(ip, sp);
    NEXT();

op_b:   // takes and adds no slot: nothing to check
    COUNT_BRANCH();
    ip = ip->k.target;
    DISPATCH();

op_bt:
op_bf: {
    CHECK_TAKES(1);
    COUNT_BRANCH();
    bool truth;
    const uint32_t k = Kind(sp);
    if (k == RVK_BOOL || k == RVK_NUMBER) truth = sp->real != 0;
    else if (k == RVK_INT32) truth = sp->i32 != 0;
    else {
        SYNC();
        truth = RValue_ToBool(sp);
        Drop(sp);
    }
    ++sp;
    if (truth == (ip->op == vm::OP_BT)) {
        ip = ip->k.target;
        DISPATCH();
    }
    NEXT();
}

// With the profiler on, the built-in is called, so that the profile counts it as before.
op_push_self:
    if (__builtin_expect(!g_ProfilerActive, 1)) {
        CHECK_ONE_PUSH();
        --sp;
        sp->obj = cur->self;
        SetTag(sp, Tag(RVK_OBJECT));
        NEXT();
    }
// The root of a number neither negative nor NaN, as the built-in gives it; anything else (and a
// profiled run) calls the built-in, which raises what is wrong.
op_call_sqrt:
    if (__builtin_expect(sp < bp && sp > low && !g_ProfilerActive && Kind(sp) == RVK_NUMBER && sp->real >= 0, 1)) {
        SetNum(sp, std::sqrt(sp->real));
        NEXT();
    }
op_call_builtin:
    CHECK();
    SYNC();
    sp = CallBuiltin(cur, ip->a, sp, ip->b);
    if (__builtin_expect(g_GCSafePointWanted, 0)) CollectorSafePoint(A, sp);
    NEXT();

// `new`: a constructor of bytecode is entered as a call (its arguments stay where they are, above
// the constructor's slot, which receives the struct); anything else has run as the built-in.
op_new: {
    CHECK();
    SYNC();
    RValue* top = sp;   // a copy: sp itself never has its address taken, so it stays in a register
    const NewFrame f = BeginNew(cur, ip->a, sp, ip->b, &top);
    sp = top;
    if (f.prog) {
        cur = EnterCall(f.prog, f.code, sp + 1, ip->b - 1, f.made, cur->self, ip + 1);
        cur->makes = true;
        sp = bp = cur->locals;
        ip = &f.prog->code[0];
        DISPATCH();
    }
    if (__builtin_expect(g_GCSafePointWanted, 0)) CollectorSafePoint(A, sp);
    NEXT();
}

// The direct calls below enter the callee a call site holds when it has a record left and room for
// its frame (a need that covers the slot of the result, the room the general check asks for); any
// other call takes the general path, which raises what is wrong in the same order.
op_call_script: {
    if (__builtin_expect((bp - sp) < ip->pops, 0)) goto stack_fault;
    const CallSite* site = ip->k.site;
    if (__builtin_expect(site->generation == g_codeGeneration && cur != lastCall && !(sp - site->need < low), 1)) {   // the script this call found before
        const int n = ip->b;
        RValue* frame;
        cur = PushCall(cur + 1, site, sp, n, cur->self, cur->other, ip + 1, &frame);
        sp = bp = frame;
        ip = site->first;
        DISPATCH();
    }
}
op_call_indirect: {
    CHECK();
    SYNC();
    int n = ip->b;
    int32_t index = ip->a;
    if (ip->op == vm::OP_CALL_INDIRECT) {
        const int32_t id = RValue_ToInt32(sp);
        Drop(sp);
        ++sp;
        n = n > 0 ? n - 1 : 0;
        index = id - kScriptFunctionBase;
        A.sp = sp;
    }
    CScript* script = Script_GetByIndex(index);
    if (!script) VM_RaiseError("call to non-existent script\n");
    if (__builtin_expect(g_ScriptTrace, 0)) g_ErrorConsole.Output("script call = %s\n", script->m_pName ? script->m_pName : "");
    CCode* code = script->m_pCode;
    RValue* slot = n > 0 ? sp + n - 1 : sp - 1;
    if (Program* prog = ProgramOf(code)) {
        if (ip->op == vm::OP_CALL_SCRIPT && !g_ScriptTrace) RememberCallee(ip->k.site, script, code, prog, n);
        cur = EnterCall(prog, code, sp, n, cur->self, cur->other, ip + 1);
        sp = bp = cur->locals;
        ip = &prog->code[0];
        DISPATCH();
    }
    PFUNC_SCRIPT fn = script->m_pCompiled ? reinterpret_cast<PFUNC_SCRIPT>(script->m_pCompiled->function)
                      : (code && code->m_pCompiled) ? reinterpret_cast<PFUNC_SCRIPT>(code->m_pCompiled->function) : nullptr;
    if (fn) {
        sp = CallCompiled(cur, fn, cur->self, sp, n, slot);
        NEXT();
    }
    for (int i = 0; i < n; ++i) Drop(&sp[i]);
    SetUndef(slot);
    sp = slot;
    NEXT();
}

op_call_ext: {
    CHECK();
    SYNC();
    const int n = ip->b;
    RValue result;
    SetUndef(&result);
    g_ExtensionFunctions.call(AsInstance(cur->self), AsInstance(cur->other), ip->a, n, sp, &result);
    for (int i = 0; i < n; ++i) Drop(&sp[i]);
    RValue* slot = n > 0 ? sp + n - 1 : sp - 1;
    Raw(slot, result);
    sp = slot;
    NEXT();
}

// The common call of a value: a method of the script call instruction `call` called before, with
// no members of its own (bound arguments, length) and no bound self, self given by an object, left
// undefined or named as self (-1, what a call of a function value passes), entered at once. Neither
// its slot nor the self's holds anything to release (objects belong to the collector). Any other
// call goes on past this.
#define CALL_METHOD_DIRECT(fn, thisSlot, args, call)                                                     \
    do {                                                                                                 \
        const uint32_t tk = Kind(thisSlot);                                                              \
        CALL_METHOD_ENTER(fn,                                                                            \
                          tk == RVK_UNDEFINED || tk == RVK_UNSET || (tk == RVK_OBJECT && (thisSlot)->obj) || \
                              NamesSelf(thisSlot, tk),                                                   \
                          tk == RVK_OBJECT ? (thisSlot)->obj : cur->self, args, call);                   \
    } while (0)
// The same with the this value judged by the caller: `thisOk` whether the direct call takes it,
// `thisSelf` the self it gives.
#define CALL_METHOD_ENTER(fn, thisOk, thisSelf, args, call)                                              \
    do {                                                                                                 \
        if (__builtin_expect(Kind(fn) == RVK_OBJECT && (fn)->obj && (fn)->obj->IsMethod(), 1)) {         \
            const auto* method = static_cast<const CScriptRef*>((fn)->obj);                              \
            const CallSite* site = CachedMethod((call)->k.site, method->m_script);                       \
            if (__builtin_expect(site && PlainMethod(method) && (thisOk) &&                                   \
                                     cur != lastCall && !((args) - site->need < low),                    \
                                 1)) {                                                                   \
                KKObjectBase* self = (thisSelf);                                                         \
                const int n = (call)->b;                                                                 \
                RValue* frame;                                                                           \
                cur = PushCall(cur + 1, site, args, n, self, cur->other, (call) + 1, &frame);          \
                sp = bp = frame;                                                                         \
                ip = site->first;                                                                        \
                DISPATCH();                                                                              \
            }                                                                                            \
        }                                                                                                \
    } while (0)

// The method pushed by the head is called without taking a slot: self and the arguments are on the
// stack already. Anything else runs the push and the call one by one.
op_fused_call_value: {
    const RValue* fn = LocalOrArg(cur, bp, ip);
    if (fn && !(sp + ip[1].b + 1 > bp)) CALL_METHOD_DIRECT(fn, sp, sp + 1, ip + 1);   // this and the arguments there
    goto* kLabels[ip->orig];
}

// self.NAME(...) with neither self nor the method pushed: the arguments are on the stack already.
// Whatever the direct call does not enter (and everything while the profiler counts the self
// built-in) runs the three instructions one by one.
op_fused_self_call: {
    KKObjectBase* const me = cur->self;
    if (__builtin_expect(!g_ProfilerActive && me && !(sp + ip[2].b > bp), 1)) {   // the arguments there
        if (const RValue* fn = MemberToRead(me, ip + 1)) CALL_METHOD_ENTER(fn, true, me, sp, ip + 2);   // this: self, an object
    }
    goto* kLabels[ip->orig];
}

// f(...) of a function value held in a local or an argument, with the caller's self as this:
// neither the this value nor the method is pushed, the arguments are on the stack already.
// Whatever the direct call does not enter runs the instructions one by one.
op_fused_value_call: {
    const DInst* const call = ip + ip->b - 1;
    const RValue* fn = LocalOrArg(cur, bp, ip);
    if (!fn) goto* kLabels[ip->orig];
    if (!(sp + call->b > bp)) CALL_METHOD_ENTER(fn, true, cur->self, sp, call);   // the arguments there
    goto* kLabels[ip->orig];
}

op_call_value: {
    if (__builtin_expect((bp - sp) < ip->pops, 0)) goto stack_fault;
    RValue* fnSlot = sp;
    RValue* thisSlot = sp + 1;
    RValue* args = sp + 2;
    CALL_METHOD_DIRECT(fnSlot, thisSlot, args, ip);
    CHECK();
    SYNC();
    int n = ip->b;
    RValue made;
    made.kind = RVK_UNDEFINED;
    const RValue* fn = fnSlot;
    const uint32_t fk = Kind(fnSlot);
    if (fk == RVK_NUMBER || fk == RVK_INT32 || fk == RVK_INT64 || fk == RVK_BOOL) {
        const int32_t i = RValue_ToInt32(fnSlot);
        if ((i >= 0 && i < BuiltinTable_Count()) || (i >= kScriptFunctionBase && Script_IsValid(i - kScriptFunctionBase))) {
            Method_CreateFromId(&made, i);
            fn = &made;
        } else {
            RaiseRuntimeError("attempting to call invalid function with script index %d", i);
        }
    }
    KKObjectBase* m = ObjOf(fn);
    if (!m || !m->IsMethod()) {
        if (Kind(fn) == RVK_UNSET) Exception_ThrowReferenceError("Invalid callv target");
        else if (!g_VMBadRefsIgnore) RaiseRuntimeError("Invalid callv target #2");
        Drop(fnSlot);
        sp = thisSlot;
        NEXT();
    }
    auto* method = static_cast<CScriptRef*>(m);
    KKObjectBase* self = ObjOf(&method->m_boundSelf);
    if (!self) {
        if (KKObjectBase* t = ObjOf(thisSlot)) self = t;
        else if (Kind(thisSlot) == RVK_PTR && thisSlot->ptr) self = static_cast<KKObjectBase*>(thisSlot->ptr);
        else {
            // Any other this value names an instance; an undefined one is a conversion error.
            self = FirstOf(cur, RValue_ToInt32(thisSlot));
            if (!self) {
                if (method->m_nativeEntry) RaiseRuntimeError("Unable to get object for index %d\n", RValue_ToInt32(thisSlot));
                self = cur->self;
            }
        }
    }
    // Objects are the collector's, which does not run inside a call: releasing the slots
    // leaves `method` alive.
    RValue_FreeIfRef(&made);
    Drop(fnSlot);
    Drop(thisSlot);
    RValue* slot = n > 0 ? args + n - 1 : thisSlot;
    if (__builtin_expect(method->m_varMap != nullptr, 0)) args = BindMethodArguments(cur, method, args, &n);
    A.sp = args;
    CCode* code = method->m_script ? method->m_script->m_pCode : nullptr;
    if (Program* prog = ProgramOf(code)) {
        RememberMethod(ip->k.site, method->m_script, code, prog, ip->b);
        cur = EnterCall(prog, code, args, n, self, cur->other, ip + 1);
        sp = bp = cur->locals;
        ip = &prog->code[0];
        DISPATCH();
    }
    {
        if (method->m_nativeEntry) {
            RValue result;
            SetUndef(&result);
            method->m_nativeEntry(result, self, cur->other, n, args);
            for (int i = 0; i < n; ++i) Drop(&args[i]);
            Raw(slot, result);
            sp = slot;
        } else if (method->m_compiledFunction) {
            sp = CallCompiled(cur, method->m_compiledFunction, self, args, n, slot);
        } else {
            RaiseRuntimeError("Invalid callv target #1");
            for (int i = 0; i < n; ++i) Drop(&args[i]);
            SetUndef(slot);
            sp = slot;
        }
    }
    NEXT();
}

op_try_hook: {
    CHECK();
    SYNC();
    const int32_t catchOffset = RValue_ToInt32(sp), finallyOffset = RValue_ToInt32(sp + 1);
    TryRec t;
    t.call = g_callCount - 1;
    t.sp = sp + 2;
    t.catchIndex = IndexForOffset(cur->prog, catchOffset);
    t.finallyIndex = IndexForOffset(cur->prog, finallyOffset);
    t.self = cur->self;
    t.other = cur->other;
    t.withDepth = int(g_withs.size());
    Drop(sp);
    Drop(sp + 1);
    g_tries.push_back(t);
    NoteBlocksOf(t.call);
    ++sp;
    SetUndef(sp);
    NEXT();
}

op_try_unhook:
    CHECK();
    if (HasTriesOf(g_callCount - 1)) {
        cur->self = g_tries.back().self;
        cur->other = g_tries.back().other;
        g_tries.pop_back();
    }
    for (int i = 0; i < ip->b; ++i) Drop(sp++);
    --sp;
    SetUndef(sp);
    NEXT();

op_finish_catch:
    CHECK();
    g_inFlight = false;
    for (int i = 0; i < ip->b; ++i) Drop(sp++);
    --sp;
    SetUndef(sp);
    NEXT();

op_finish_finally:
    CHECK();
    for (int i = 0; i < ip->b; ++i) Drop(sp++);
    --sp;
    SetUndef(sp);
    if (g_inFlight) {
        SYNC();
        RValue v;
        RValue_Copy(&v, &g_exceptionValue);
        KKPFLException e(v);
        RValue_FreeIfRef(&v);
        throw e;
    }
    NEXT();

op_pushenv: {
    CHECK();
    SYNC();
    RValue* top = sp;   // as in op_new
    const bool enters = PushEnv(cur, ip, top, bp);
    sp = top;
    if (!enters) {
        ip = &cur->prog->code[size_t(ip->a)];   // the matching popenv ends the block
        DISPATCH();
    }
    NEXT();
}

op_popenv:
    CHECK();
    SYNC();
    if (PopEnv(cur, false)) {
        ip = &cur->prog->code[size_t(ip->a)];
        DISPATCH();
    }
    NEXT();

op_popenv_break:
    CHECK();
    SYNC();
    PopEnv(cur, true);
    NEXT();

op_ret_value: {
    if (__builtin_expect(sp >= bp, 0)) goto stack_fault;   // takes one slot, adds none
    if (IsEntry(cur)) {
        SYNC();
        return sp;
    }
    RValue value;
    Raw(&value, *sp);   // moved out: nothing can raise before the slot is below the stack
    RETURN_TO_CALLER(sp + 1, Raw(slot, value));
}

op_ret:
op_exit:
op_end: {
    // No check: these take no slot and add none (the pre-decoder gives them no other counts), and
    // the stack pointer is always between the limit and the operand stack's base.
    if (IsEntry(cur)) {
        SYNC();
        return sp;   // the entry call ends: the caller takes the top value
    }
    RValue value;   // ret without a value and exit give undefined; the end of the code gives 0
    if (ip->op == vm::OP_END) SetNum(&value, 0);
    else SetUndef(&value);
    RETURN_TO_CALLER(sp, Raw(slot, value));
}

op_popz:   // takes one slot or none (the pre-decoder's counts) and adds none: only the slot taken is checked
    if (ip->pops == 1) {
        CHECK_TAKES(1);
        if (Kind(sp) == RVK_UNSET) {
            SYNC();
            Exception_ThrowReferenceError("DoPopNull : Could not find variable");
        }
        Drop(sp);
        ++sp;
    }
    NEXT();

op_extended:
    CHECK();
    SYNC();
    sp = Extended(cur, ip, sp);
    NEXT();

// A fused head runs its sequence when both operands are plain numbers, else it runs as itself.
// `yn` is `y`, or the head's copy of a constant `y` as a number (see NumbersOr).
#define FUSED_VALUE_OF(x, yn, y)                          \
    double v;                                             \
    do {                                                  \
        double l, r;                                      \
        if (!NumbersOr(x, yn, y, &l, &r)) goto* kLabels[ip->orig]; \
        if (__builtin_expect(ip->fused == vm::FB_ADD, 1)) v = l + r; \
        else if (ip->fused == vm::FB_SUB) v = l - r;      \
        else if (ip->fused == vm::FB_MUL) v = l * r;      \
        else v = l / r;                                   \
    } while (0)
#define FUSED_VALUE(x, y) FUSED_VALUE_OF(x, y, y)
// The result to the local of the fourth instruction (a pop), unless that holds a counted value,
// whose release the pop itself does.
#define FUSED_STORE_LOCAL()                               \
    do {                                                  \
        RValue* slot = &bp[ip[3].a];                      \
        if (__builtin_expect(Uncounted(slot->kind), 1)) { \
            SetNum(slot, v);                              \
            ip += 4;                                      \
            DISPATCH();                                   \
        }                                                 \
    } while (0)
// A number about to be pushed (chainV) goes to the pair at ip that takes the top, if it is one
// (chain_acc, chain_cmp); else the push keeps its own dispatch. Not in the debug loop, which sees
// every dispatch.
#define CHAIN_ON()                                                        \
    do {                                                                  \
        if (!Debug) {   /* not constexpr: the labels stay used */          \
            if (ip->op == vm::OP_FUSED_ACC) goto chain_acc;               \
            if (ip->op == vm::OP_FUSED_CMP_TOP) goto chain_cmp;           \
        }                                                                 \
    } while (0)
#define FUSED_PUSH()                                      \
    do {                                                  \
        ip += 3;                                          \
        chainV = v;                                       \
        CHAIN_ON();                                       \
        --sp;                                             \
        SetNum(sp, v);                                    \
        DISPATCH();                                       \
    } while (0)
#define FUSED_BIN_OF(x, yn, y)                            \
    do {                                                  \
        FUSED_VALUE_OF(x, yn, y);                         \
        if (ip->store == vm::FST_LOCAL) FUSED_STORE_LOCAL(); \
        else if (ip->store == vm::FST_RETURN && !IsEntry(cur)) RETURN_NUMBER_TO_CALLER(sp, v); \
        FUSED_PUSH();                                     \
    } while (0)
#define FUSED_BIN(x, y) FUSED_BIN_OF(x, y, y)
#define FUSED_CMP_OF(x, yn, y)                            \
    do {                                                  \
        double l, r;                                      \
        if (!NumbersOr(x, yn, y, &l, &r) || std::isnan(l - r)) goto* kLabels[ip->orig]; \
        COUNT_BRANCH(); /* the fused bt/bf is a branch too */ \
        if ((ip->fused >> vm::FusedOutcome(l - r, g_CompareEpsilon)) & 1) ip = ip[3].k.target; \
        else ip += 4;                                     \
        DISPATCH();                                       \
    } while (0)
#define FUSED_CMP(x, y) FUSED_CMP_OF(x, y, y)
// The second operand of the _L and _A heads: a local or a constant; FUSED_SECOND_NUM gives the
// head's copy of the constant as a number in place of the constant (the decoder makes it).
#define FUSED_SECOND() (ip->src1 == vm::FS_CONST ? &ip[1].constant : &bp[ip[1].a])
#define FUSED_SECOND_NUM() (ip->src1 == vm::FS_CONST ? &ip->constant : &bp[ip[1].a])

op_fused_bin: {
    CHECK_ONE_PUSH();
    const RValue* x = FusedSource(cur, bp, ip, ip->src0);
    const RValue* y = FusedSource(cur, bp, ip + 1, ip->src1);
    if (!x || !y) goto* kLabels[ip->orig];
    if (ip->store == vm::FST_MEMBER) {   // `self.x = self.x + self.dx`: to the pop's member when it holds a number
        FUSED_VALUE(x, y);
        if (RValue* cell = NumberMemberToWrite(cur->self, ip + 3)) {
            SetNum(cell, v);
            ip += 4;
            DISPATCH();
        }
        FUSED_PUSH();
    }
    FUSED_BIN(x, y);
}

op_fused_bin_c: {
    CHECK_ONE_PUSH();
    const RValue* x = &ip->constant;
    const RValue* y = FUSED_SECOND();
    FUSED_BIN(x, y);
}

op_fused_bin_l: {
    CHECK_ONE_PUSH();
    const RValue* x = &bp[ip->a];
    const RValue* y = FUSED_SECOND();
    const RValue* yn = FUSED_SECOND_NUM();
    FUSED_BIN_OF(x, yn, y);
}

// The bodies of the _LS, _LSB and CMP_L heads for a second operand `Y` (`YN`: see NumbersOr): each
// the handler of the head whose second operand is a local, and of its twin whose second operand is
// a constant (neither tests where it comes from).
#define FUSED_BIN_LS_BODY(Y, YN)                          \
    do {                                                  \
        CHECK_ONE_PUSH();                                 \
        const RValue* x = &bp[ip->a];                     \
        FUSED_VALUE_OF(x, YN, Y);                         \
        FUSED_STORE_LOCAL();                              \
        FUSED_PUSH();                                     \
    } while (0)
// A loop's step whose b lands on anything but the test of the local stored: no test to run.
#define FUSED_BIN_LSB_BODY(Y, YN) FUSED_LOOP_BODY(Y, YN, OP_END, false)
// A loop's way back that lands on the test of the local it has just stored (`i = i + 1` then
// `i < n`): the decoder gives such a step the op of the test's shape, TEST_OP, whose second operand
// BOUND reads as a number. The test then runs on the number in a register, as its handler would with
// its check already met; a bound that is not a number, a NaN, or a test that runs as itself while a
// breakpoint is armed (its op is not TEST_OP then) leaves the test to its own handler.
#define FUSED_LOOP_BODY(Y, YN, TEST_OP, BOUND)           \
    do {                                                  \
        CHECK_ONE_PUSH();                                 \
        const RValue* x = &bp[ip->a];                     \
        FUSED_VALUE_OF(x, YN, Y);                         \
        RValue* slot = &bp[ip[3].a];                      \
        if (__builtin_expect(Uncounted(slot->kind), 1)) { \
            SetNum(slot, v);                              \
            const DInst* const back = ip + 4; /* the b */ \
            ip = back->k.target;                          \
            double bound;                                 \
            /* The b and the test's bt|bf counted at once while no drain falls on either. */ \
            if (!Debug && ip->op == vm::TEST_OP && untilDrain > 2 && (BOUND) && !std::isnan(v - bound)) { \
                untilDrain -= 2;                          \
                if ((ip->fused >> vm::FusedOutcome(v - bound, g_CompareEpsilon)) & 1) ip = ip[3].k.target; \
                else ip += 4;                             \
                DISPATCH();                               \
            }                                             \
            ip = back;                                    \
            COUNT_BRANCH();                               \
            ip = ip->k.target;                            \
            DISPATCH();                                   \
        }                                                 \
        FUSED_PUSH();                                     \
    } while (0)
// The bounds of the three tests: the test's copy of its constant, a local, a passed argument.
#define LOOP_BOUND_C() (bound = ip->constant.real, true)
#define LOOP_BOUND_L() ChainOperand(&bp[ip[1].a], &bound)
#define LOOP_BOUND_A() (ip[1].a < cur->nargs && ChainOperand(&cur->args[ip[1].a], &bound))
#define FUSED_CMP_L_BODY(Y, YN)                           \
    do {                                                  \
        CHECK_ONE_PUSH();                                 \
        const RValue* x = &bp[ip->a];                     \
        FUSED_CMP_OF(x, YN, Y);                           \
    } while (0)

op_fused_bin_ls: {   // a loop's step: the _L head whose result goes to a local (a local second: a constant's is _C)
    const RValue* y = &bp[ip[1].a];
    FUSED_BIN_LS_BODY(y, y);
}
op_fused_bin_ls_c:
    FUSED_BIN_LS_BODY(&ip[1].constant, &ip->constant);

op_fused_bin_lsb: {   // the same, then the b after the pop (a loop's way back)
    const RValue* y = &bp[ip[1].a];
    FUSED_BIN_LSB_BODY(y, y);
}
op_fused_bin_lsb_c:
    FUSED_BIN_LSB_BODY(&ip[1].constant, &ip->constant);
op_fused_lsb_test_c: {   // OP_FUSED_BIN_LSB and its _C twin whose b lands on the test of the local stored
    const RValue* y = &bp[ip[1].a];
    FUSED_LOOP_BODY(y, y, OP_FUSED_CMP_L_C, LOOP_BOUND_C());
}
op_fused_lsb_test_l: {
    const RValue* y = &bp[ip[1].a];
    FUSED_LOOP_BODY(y, y, OP_FUSED_CMP_L, LOOP_BOUND_L());
}
op_fused_lsb_test_a: {
    const RValue* y = &bp[ip[1].a];
    FUSED_LOOP_BODY(y, y, OP_FUSED_CMP_LA, LOOP_BOUND_A());
}
op_fused_lsb_c_test_c:
    FUSED_LOOP_BODY(&ip[1].constant, &ip->constant, OP_FUSED_CMP_L_C, LOOP_BOUND_C());
op_fused_lsb_c_test_l:
    FUSED_LOOP_BODY(&ip[1].constant, &ip->constant, OP_FUSED_CMP_L, LOOP_BOUND_L());
op_fused_lsb_c_test_a:
    FUSED_LOOP_BODY(&ip[1].constant, &ip->constant, OP_FUSED_CMP_LA, LOOP_BOUND_A());

op_fused_bin_le: {   // the _L head whose result indexes the element store after it, the value below
    CHECK_ONE_PUSH();
    const RValue* x = &bp[ip->a];
    const RValue* y = FUSED_SECOND();
    const RValue* yn = FUSED_SECOND_NUM();
    FUSED_VALUE_OF(x, yn, y);
    if (__builtin_expect(sp < bp, 1)) {   // the store's value is there: the pop's own check
        RValue index;
        SetNum(&index, v);
        if (__builtin_expect(PlainElementStore(cur, bp, ip + 3, &index, sp), 1)) {
            ++sp;
            ip += 4;
            DISPATCH();
        }
    }
    FUSED_PUSH();   // the pop stores it, or raises what is wrong
}

op_fused_push_ret: {   // a plain value (nothing to count, set) returned to a caller in one step
    const RValue* v = LocalOrArg(cur, bp, ip);
    if (!v || IsEntry(cur) || sp <= low || RValue_IsCounted(v->kind) || Kind(v) == RVK_UNSET) goto* kLabels[ip->orig];
    RValue value;
    Raw(&value, *v);
    RETURN_TO_CALLER(sp, Raw(slot, value));
}

op_fused_bin_ret: {   // operands on the stack; the ret's own check is met: the binary leaves a slot
    CHECK_TAKES(2);   // the binary's
    if (IsEntry(cur)) goto* kLabels[ip->orig];
    FUSED_VALUE(sp + 1, sp);
    RETURN_NUMBER_TO_CALLER(sp + 2, v);
}

op_fused_bin_a: {
    CHECK_ONE_PUSH();
    if (ip->a >= cur->nargs) goto* kLabels[ip->orig];   // past the passed arguments: runs as itself
    const RValue* x = &cur->args[ip->a];
    const RValue* y = FUSED_SECOND();
    const RValue* yn = FUSED_SECOND_NUM();
    FUSED_BIN_OF(x, yn, y);
}

// `return argumentN op constant`: the result goes straight to the caller. An argument not passed or
// not a number, and the return of an activation's entry, run the instructions one by one.
op_fused_bin_a_ret: {
    if (__builtin_expect(ip->a >= cur->nargs || IsEntry(cur), 0)) goto* kLabels[ip->orig];
    const RValue* x = &cur->args[ip->a];
    FUSED_VALUE_OF(x, &ip->constant, &ip[1].constant);
    RETURN_NUMBER_TO_CALLER(sp, v);
}

op_fused_cmp: {
    CHECK_ONE_PUSH();
    const RValue* x = FusedSource(cur, bp, ip, ip->src0);
    const RValue* y = FusedSource(cur, bp, ip + 1, ip->src1);
    if (!x || !y) goto* kLabels[ip->orig];
    FUSED_CMP(x, y);
}

op_fused_cmp_l: {   // a local second: a constant's is _C
    const RValue* y = &bp[ip[1].a];
    FUSED_CMP_L_BODY(y, y);
}
op_fused_cmp_l_c:
    FUSED_CMP_L_BODY(&ip[1].constant, &ip->constant);

op_fused_cmp_m: {   // self's member against a local or a constant
    CHECK_ONE_PUSH();
    const RValue* x = SelfMemberOperand(cur->self, ip);
    if (!x) goto* kLabels[ip->orig];
    const RValue* y = FUSED_SECOND();
    const RValue* yn = FUSED_SECOND_NUM();
    FUSED_CMP_OF(x, yn, y);
}

op_fused_cmp_la: {
    CHECK_ONE_PUSH();
    if (ip[1].a >= cur->nargs) goto* kLabels[ip->orig];   // past the passed arguments: runs as itself
    const RValue* x = &bp[ip->a];
    const RValue* y = &cur->args[ip[1].a];
    FUSED_CMP(x, y);
}

op_fused_cmp_a: {
    CHECK_ONE_PUSH();
    if (ip->a >= cur->nargs) goto* kLabels[ip->orig];   // past the passed arguments: runs as itself
    const RValue* x = &cur->args[ip->a];
    const RValue* y = FUSED_SECOND();
    const RValue* yn = FUSED_SECOND_NUM();
    FUSED_CMP_OF(x, yn, y);
}
// The pairs below check the slots their own steps would have: a head that finds too few or too
// little room runs as itself, and its steps raise what is wrong.
op_fused_acc: {   // the top of the stack and a local, an argument or a constant; the result replaces the top
    if (__builtin_expect(sp >= bp || sp <= low, 0)) goto* kLabels[ip->orig];
    const RValue* y;
    if (__builtin_expect(ip->src0 == vm::FS_LOCAL, 1)) y = &bp[ip->a];   // the common operand: no null to test
    else if (!(y = FusedSource(cur, bp, ip, ip->src0))) goto* kLabels[ip->orig];
    FUSED_VALUE(sp, y);
    if (ip->store == vm::FST_LOCAL) {   // and stored to the local of the pop after it
        RValue* slot = &bp[ip[2].a];
        if (__builtin_expect(Uncounted(slot->kind), 1)) {
            SetNum(slot, v);
            ++sp;
            ip += 3;
            DISPATCH();
        }
    }
    ip += 2;
    chainV = v;
    ++sp;
    CHAIN_ON();
    --sp;
    SetNum(sp, v);
    DISPATCH();
}

// A fused sequence's number pushed (chainV, the slot at sp - 1 not yet written), before `ip`: a
// fused pair that takes the top and a local or a constant runs on it in a register, as its own
// handler would, and a pair that pushes again goes on to the next. A pair that cannot (an operand
// not a number, too little room) finds the slot written (chain_spill) and runs as itself.
chain_acc: {
    double r;
    if (!(ip->src0 == vm::FS_LOCAL || ip->src0 == vm::FS_CONST) || sp - 1 <= low ||
        !ChainOperand(ip->src0 == vm::FS_LOCAL ? &bp[ip->a] : &ip->constant, &r))
        goto chain_spill;
    if (__builtin_expect(ip->fused == vm::FB_ADD, 1)) chainV += r;
    else if (ip->fused == vm::FB_SUB) chainV -= r;
    else if (ip->fused == vm::FB_MUL) chainV *= r;
    else chainV /= r;
    if (ip->store == vm::FST_LOCAL) {
        RValue* slot = &bp[ip[2].a];
        if (__builtin_expect(Uncounted(slot->kind), 1)) {
            SetNum(slot, chainV);
            ip += 3;
            DISPATCH();
        }
    }
    ip += 2;   // a push: chained on, or pushed; a store to a counted local: the pop stores it
    if (ip[-2].store == vm::FST_PUSH) CHAIN_ON();
    --sp;
    SetNum(sp, chainV);
    DISPATCH();
}
chain_cmp: {
    double r;
    if (ip->src0 == vm::FS_ARG || ip->src0 == vm::FS_MEMBER || sp - 1 <= low ||
        !ChainOperand(ip->src0 == vm::FS_LOCAL ? &bp[ip->a] : &ip->constant, &r) || std::isnan(chainV - r))
        goto chain_spill;
    COUNT_BRANCH();
    if ((ip->fused >> vm::FusedOutcome(chainV - r, g_CompareEpsilon)) & 1) ip = ip[2].k.target;
    else ip += 3;
    DISPATCH();
}
chain_spill:
    --sp;
    SetNum(sp, chainV);
    DISPATCH();

op_fused_cmp_top: {   // the top of the stack against a local, an argument or a constant, then bt|bf
    if (__builtin_expect(sp >= bp || sp <= low, 0)) goto* kLabels[ip->orig];
    const RValue* y = FusedSource(cur, bp, ip, ip->src0);
    double l, r;
    if (!y || !Numbers(sp, y, &l, &r) || std::isnan(l - r)) goto* kLabels[ip->orig];
    ++sp;   // a number: nothing to release
    COUNT_BRANCH();
    if ((ip->fused >> vm::FusedOutcome(l - r, g_CompareEpsilon)) & 1) ip = ip[2].k.target;
    else ip += 3;
    DISPATCH();
}

op_fused_set_branch: {   // set of the two top slots, then bt|bf
    CHECK_TAKES(2);   // the set's
    double l, r;
    if (__builtin_expect(Numbers(sp + 1, sp, &l, &r) && !std::isnan(l - r), 1)) {
        sp += 2;
        COUNT_BRANCH();
        if ((ip->fused >> vm::FusedOutcome(l - r, g_CompareEpsilon)) & 1) ip = ip[1].k.target;
        else ip += 2;
        DISPATCH();
    }
    if ((ip->a == 3 || ip->a == 4) && RefOrUndefined(sp) && RefOrUndefined(sp + 1)) {   // as op_set: no counts held
        const bool lu = Kind(sp + 1) == RVK_UNDEFINED, ru = Kind(sp) == RVK_UNDEFINED;
        const bool equal = lu || ru ? lu == ru : sp[1].i64 == sp[0].i64;
        sp += 2;
        COUNT_BRANCH();
        if ((equal == (ip->a == 3)) == (ip[1].op == vm::OP_BT)) ip = ip[1].k.target;
        else ip += 2;
        DISPATCH();
    }
    goto* kLabels[ip->orig];
}

op_fused_const_store: {   // a constant to a local that holds nothing counted (a typed pop of an int converts: as itself)
    RValue* slot = &bp[ip[1].a];
    if (__builtin_expect(sp <= low || !Uncounted(slot->kind) || ip[1].t2 == VMT_INT, 0)) goto* kLabels[ip->orig];
    Raw(slot, ip->constant);
    ip += 2;
    DISPATCH();
}

op_fused_bin_pop: {   // the two top slots' add|sub|mul|div to a local that holds nothing counted
    CHECK_TAKES(2);   // the binary's
    FUSED_VALUE(sp + 1, sp);
    RValue* slot = &bp[ip[1].a];
    if (__builtin_expect(!Uncounted(slot->kind), 0)) goto* kLabels[ip->orig];
    SetNum(slot, v);
    sp += 2;
    ip += 2;
    DISPATCH();
}

op_fused_undef_test: {   // eq|ne of a reference or undefined against undefined, as op_set decides it, then bt|bf
    const RValue* x = sp - 1 > low ? FusedSource(cur, bp, ip, ip->src0) : nullptr;
    if (__builtin_expect(!x || !RefOrUndefined(x), 0)) goto* kLabels[ip->orig];
    const bool equal = Kind(x) == RVK_UNDEFINED;
    COUNT_BRANCH();
    if ((ip->fused >> equal) & 1) ip = ip[3].k.target;   // the decoder's outcome bits
    else ip += 4;
    DISPATCH();
}

op_fused_test: {   // a local or an argument tested by bt|bf as op_bt tests it
    const RValue* x = LocalOrArg(cur, bp, ip);
    if (__builtin_expect(!x || sp <= low, 0)) goto* kLabels[ip->orig];
    bool truth;
    const uint32_t k = Kind(x);
    if (k == RVK_BOOL || k == RVK_NUMBER) truth = x->real != 0;
    else if (k == RVK_INT32) truth = x->i32 != 0;
    else goto* kLabels[ip->orig];
    COUNT_BRANCH();
    if (truth == (ip[1].op == vm::OP_BT)) ip = ip[1].k.target;
    else ip += 2;
    DISPATCH();
}

// The two top slots' add|sub|mul|div stored straight to the member the pop after it names, when
// NumberMemberToWrite finds it; else the binary runs as itself and its store after it.
op_fused_bin_member: {
    CHECK_TAKES(2);   // the binary's
    const bool onSelf = ip->src0 == vm::FS_MEMBER;
    const DInst* pop = onSelf ? ip + 1 : ip + 2;
    RValue* cell = NumberMemberToWrite(onSelf ? cur->self : FusedHolder(cur, bp, ip + 1), pop);
    if (!cell) goto* kLabels[ip->orig];
    FUSED_VALUE(sp + 1, sp);
    SetNum(cell, v);
    sp += 2;
    ip = pop + 1;
    DISPATCH();
}

#undef FUSED_VALUE
#undef FUSED_VALUE_OF
#undef FUSED_BIN_OF
#undef FUSED_CMP_OF
#undef FUSED_SECOND_NUM
#undef FUSED_BIN_LS_BODY
#undef FUSED_BIN_LSB_BODY
#undef FUSED_LOOP_BODY
#undef LOOP_BOUND_C
#undef LOOP_BOUND_L
#undef LOOP_BOUND_A
#undef FUSED_CMP_L_BODY
#undef FUSED_STORE_LOCAL
#undef FUSED_PUSH
#undef FUSED_BIN
#undef FUSED_CMP
#undef FUSED_SECOND

// The element instructions take a fixed count of slots (the push its index and room for one,
// the pop the index and the value): their checks are constants, as CHECK would find them.
op_push_elem: {
    if (__builtin_expect(sp >= bp || sp <= low, 0)) goto stack_fault;
    if (const RValue* e = DirectElement(ElementHolder(cur, bp, ip), sp, false)) {
        g_ArrayLastContainer = nullptr;
        const uint16_t next = ip[1].op;
        const uint32_t k = Kind(e);
        if ((next == vm::OP_BF || next == vm::OP_BT) && (k == RVK_BOOL || k == RVK_NUMBER)) {
            // The bt|bf after it tests the element where it is, as it would test it pushed.
            const bool truth = e->real != 0;
            ++sp;   // the index's slot (a number) goes
            ++ip;
            COUNT_BRANCH();
            if (truth == (next == vm::OP_BT)) {
                ip = ip->k.target;
                DISPATCH();
            }
            NEXT();
        }
        CopySlot(sp, e);   // the index's slot (a number) takes the element
        NEXT();
    }
    SYNC();
    sp = PushVar(cur, ip, sp, bp);
    NEXT();
}

op_pop_elem: {
    if (__builtin_expect(sp + 1 >= bp, 0)) goto stack_fault;
    RValue* value = sp + 1;
    if (__builtin_expect(PlainElementStore(cur, bp, ip, sp, value), 1)) {
        sp += 2;
        NEXT();
    }
    if (Kind(value) != RVK_ARRAY && Kind(value) != RVK_UNSET) {
        RValue* holder = ElementHolder(cur, bp, ip);
        RValue* e = DirectElement(holder, sp, true);
        if (e) {
            // The array is the container of the stored value, as the owner stack makes it.
            if (Kind(value) == RVK_OBJECT && value->obj) GC_WriteBarrier(holder->arr, value->obj);
            RValue_FreeIfRef(e);
            Raw(e, *value);
            sp += 2;
            NEXT();
        }
    }
    SYNC();
    sp = PopVar(cur, ip, sp, bp);
    NEXT();
}

// The member instructions take a fixed count of slots by their form (self.NAME none, stacktop.NAME
// the struct; a pop also the value): their checks are constants, as CHECK would find them.
op_push_member: {
    const bool onSelf = ip->b == VMS_SELF;
    if (__builtin_expect(sp <= low || (!onSelf && sp >= bp), 0)) goto stack_fault;
    if (const RValue* v = MemberCell(onSelf ? cur->self : ObjOf(sp), ip)) {
        if (CopyMember(onSelf ? sp - 1 : sp, v)) {
            sp -= onSelf;
            NEXT();
        }
    }
    SYNC();
    sp = PushVar(cur, ip, sp, bp);
    NEXT();
}

op_pop_member: {
    const bool onSelf = ip->b == VMS_SELF;
    CHECK_TAKES(onSelf ? 1 : 2);
    KKObjectBase* o = onSelf ? cur->self : ObjOf(sp);
    RValue* value = onSelf ? sp : sp + 1;
    if (RValue* cell = UncountedMemberToWrite(o, ip, value)) {
        Raw(cell, *value);
        sp = value + 1;
        NEXT();
    }
    if (RValue* cell = MemberToAdd(o, ip, value)) {
        MoveToMember(o, cell, value);
        sp = value + 1;
        NEXT();
    }
    if (RValue* cell = MemberToWrite(o, ip, value)) {
        if (g_VariableWriteGuard) {
            SYNC();
            if (MemberWriteRefused(o, ip, value)) {   // the general store's outcome: the value is dropped
                Drop(value);
                sp = value + 1;
                NEXT();
            }
        }
        MoveToMember(o, cell, value);
        sp = value + 1;
        NEXT();
    }
    NoteMemberToAdd(o, const_cast<vm::DInst*>(ip));   // the cache is the instruction's own
    SYNC();
    sp = PopVar(cur, ip, sp, bp);
    NEXT();
}

// A member of the struct a local or an argument holds, read or written without pushing the
// struct; anything else runs the push of the holder and the member's instruction one by one. A
// member read whose next instruction pops to a local goes straight into the local (as that pop
// moves it: the local's old value is released) when no owner is active.
op_fused_local_member: {
    if (__builtin_expect(sp - 1 <= low, 0)) goto* kLabels[ip->orig];
    if (ip->src0 == vm::FS_LOCAL && ip[2].op != vm::OP_POP_LOCAL) {   // a number pushed: the first step of an operation
        if (const RValue* v = OwnNumberMember(&bp[ip->a], ip + 1)) {
            // The operator after it with a number on top (`dx * b.mass`): applied to the top at once.
            const uint16_t next = ip[2].op;
            if (next >= vm::OP_ADD && next <= vm::OP_DIV && sp < bp && sp->kind == RVK_NUMBER) {
                const double l = sp->real, r = v->real;
                SetNum(sp, next == vm::OP_ADD ? l + r : next == vm::OP_SUB ? l - r : next == vm::OP_MUL ? l * r : l / r);
                ip += 3;
                DISPATCH();
            }
            --sp;
            Raw(sp, *v);
            ip += 2;
            DISPATCH();
        }
    }
    if (const RValue* v = MemberCell(FusedHolder(cur, bp, ip), ip + 1)) {
        const DInst* pop = ip + 2;
        if (pop->op == vm::OP_POP_LOCAL && pop->t2 != VMT_INT && !g_GCOwnerDepth && !RValue_IsProperty(&bp[pop->a])) {
            RValue* slot = &bp[pop->a];
            RValue moved;
            if (CopyMember(&moved, v)) {
                RValue_FreeIfRef(slot);
                Raw(slot, moved);
                ip += 3;
                DISPATCH();
            }
        } else if (CopyMember(sp - 1, v)) {
            --sp;
            ip += 2;
            DISPATCH();
        }
    }
    goto* kLabels[ip->orig];
}

// `x = h.next`: the pair's member read goes straight into the local of the pop after it, else the
// pair runs as it would without that pop's head.
op_fused_member_local: {
    if (__builtin_expect(sp - 1 > low, 1) && __builtin_expect(MemberToLocal(cur, bp, ip), 1)) {
        ip += 3;
        DISPATCH();
    }
    goto* kLabels[vm::OP_FUSED_LOCAL_MEMBER];   // by dispatch: with a direct goto the compiler gave the pair worse code
}

op_fused_local_member_pop: {
    // A number over a number, with no write guard and no conversion: a copy.
    if (ip->src0 == vm::FS_LOCAL && sp < bp && sp > low && sp->kind == RVK_NUMBER && ip[1].t2 != VMT_INT && !g_VariableWriteGuard) {
        if (RValue* cell = OwnNumberMember(&bp[ip->a], ip + 1)) {
            Raw(cell, *sp);
            ++sp;
            ip += 2;
            DISPATCH();
        }
    }
    KKObjectBase* o = FusedHolder(cur, bp, ip);
    RValue* cell = sp < bp && sp > low ? MemberToWrite(o, ip + 1, sp) : nullptr;
    if (!cell) goto* kLabels[ip->orig];
    ++ip;   // the pop runs
    if (g_VariableWriteGuard) {
        SYNC();
        if (MemberWriteRefused(o, ip, sp)) {
            Drop(sp);
            ++sp;
            NEXT();
        }
    }
    MoveToMember(o, cell, sp);
    ++sp;
    NEXT();
}

op_break:
    CHECK();
    SYNC();
    if constexpr (!Debug) {
        A.toDebug = true;
        return nullptr;
    } else {
        BreakHit(cur, ip);
        // The instruction the breakpoint held runs now, before the breakpoints are armed again;
        // a fused head runs as itself, so a breakpoint inside its sequence is not run past.
        goto* kLabels[vm::IsFusedOp(ip->op) ? ip->orig : ip->op];   // its handler checks the stack
    }

#undef SYNC
#undef COUNT_BRANCH
#undef DISPATCH
#undef CHECK
#undef CHECK_ONE_PUSH
#undef CHECK_TAKES
#undef RETURN_TO_CALLER
#undef RETURN_TO_CALLER_OR
#undef RETURN_NUMBER_TO_CALLER
#undef CALL_METHOD_DIRECT
#undef CALL_METHOD_ENTER
#undef NEXT
}

// The trace's line for an activation's entry. The direct call.i path prints no "script call"
// line, so while the trace is on no call.i site is filled and the ones filled before are dropped
// (the trace is switched between activations).
__attribute__((noinline)) void TraceEntry(const CCode* code)
{
    if (code) g_ErrorConsole.Output("script = %s\n", code->m_pName ? code->m_pName : "");
    ++vm::g_codeGeneration;
}

} // namespace

// ---- Entry ---------------------------------------------------------------------------------------------

bool VM_ExecCode(CInstance* self, CInstance* other, CCode* code, RValue* result, RValue* args, int argc, int)
{
    if (__builtin_expect(g_ScriptTrace, 0)) TraceEntry(code);
    const int sharedCall = g_shareLocalsWith;   // an expression the debugger evaluates in a held call
    g_shareLocalsWith = -1;
    Program* prog = ProgramOf(code);
    if (!prog) return false;
    EnsureStack();
    if (argc < 0) argc = 0;
    RValue* top = g_act ? g_act->sp : g_stackMem + kStackSlots;
    const uintptr_t native = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (top - argc - kStackMargin < g_stackLow || NativeStackShort(native, g_act))
        StackOverflow(g_callCount ? &g_calls[g_callCount - 1] : nullptr);
    RValue* argSlots = top - argc;
    if (argc) std::memcpy(static_cast<void*>(argSlots), args, size_t(argc) * sizeof(RValue));   // moved, not copied

    Act A;
    A.outer = g_act;
    A.native = native;
    A.firstCall = g_callCount;
    A.tryBase = int(g_tries.size());
    A.withBase = int(g_withs.size());
    A.debug = g_DebugHooks.link->server != nullptr || g_VMTrace;
    A.toDebug = false;
    KKObjectBase* savedOwner = g_CurrentArrayOwner;
    Call* entry;
    try {
        entry = EnterCall(prog, code, argSlots, argc, AsObject(self), AsObject(other), nullptr);
    } catch (...) {
        if (argc) std::memcpy(static_cast<void*>(args), argSlots, size_t(argc) * sizeof(RValue));
        throw;
    }
    A.sp = entry->locals;
    A.ip = &prog->code[0];
    g_act = &A;
    if (sharedCall >= 0) ShareLocals(g_calls[sharedCall], *entry, true);

    // Moves the argument slots back to the caller (it owns them again) and releases the rest.
    auto finish = [&](RValue* sp) {
        while (g_callCount - 1 > A.firstCall) {
            LeaveCall(sp);
            sp = g_calls[g_callCount].args + g_calls[g_callCount].nargs;
        }
        Call* c = &g_calls[A.firstCall];
        if (sharedCall >= 0) ShareLocals(g_calls[sharedCall], *c, false);
        if (g_rearm && A.debug && !A.outer) {   // the held instruction ended the code
            g_rearm = false;
            if (!g_DebugHooks.link->restartPending) VM_ArmBreakpoints();
        }
        // The entry's arguments were shifted down when the code declares more than were given.
        RValue* first = c->args;
        if (argc) std::memcpy(static_cast<void*>(args), first, size_t(argc) * sizeof(RValue));
        for (int i = 0; i < argc; ++i) SetUndef(&first[i]);
        LeaveCall(sp);
        g_act = A.outer;
        g_CurrentArrayOwner = savedOwner;
        if (!A.outer) Console_FlushTrace();   // the code's trace is out when the code ends
    };

    for (;;) {
        try {
            RValue* sp = A.debug ? Run<true>(A) : Run<false>(A);
            if (A.toDebug) {
                A.toDebug = false;
                A.debug = true;
                continue;
            }
            Call* c = &g_calls[g_callCount - 1];
            if (sp < c->locals) {
                if (result) {
                    RValue_FreeIfRef(result);
                    Raw(result, *sp);
                    SetUndef(sp);
                }
            }
            finish(sp);
            return true;
        } catch (const KKPFLException& e) {
            const DInst* ip = nullptr;
            RValue* sp = nullptr;
            if (Catch(A, e.m_value, ip, sp)) {
                A.ip = ip;
                A.sp = sp;
                continue;
            }
            if (!A.outer && !Exception_IsExceptionStruct(&e.m_value)) {
                // No bytecode anywhere catches it: the value becomes the runtime error of an
                // unhandled exception, raised while its frame still runs so the report names it.
                RValue raised;
                raised.kind = RVK_UNSET;
                try {
                    Exception_RaiseNoHandler(e.m_value);
                } catch (const KKPFLException& error) {
                    RValue_Copy(&raised, &error.m_value);
                }
                finish(A.sp);
                if (RValue_GetKind(&raised) != RVK_UNSET) {
                    KKPFLException error(raised);
                    RValue_FreeIfRef(&raised);
                    throw error;
                }
                throw;
            }
            finish(A.sp);
            throw;
        } catch (const VMAbort&) {
            finish(A.sp);   // errors are only recorded: the running code ends
            return true;
        } catch (...) {
            finish(A.sp);
            throw;
        }
    }
}

int VM_ActiveDepth() { return g_callCount; }
int32_t VM_CurrentOffset() { return g_act && g_act->ip ? g_act->ip->offset : -1; }
CCode* VM_CurrentCode() { return g_callCount ? g_calls[g_callCount - 1].code : nullptr; }

void VM_SetMessagePump(void (*pump)()) { g_messagePump = pump; }
uint32_t VM_BranchCount() { return g_branchCount; }

int VM_CurrentLine() { return LineOf(VM_CurrentCode(), VM_CurrentOffset()); }

const char* VM_CurrentSourceLine()
{
    const CCode* code = VM_CurrentCode();
    if (!code) return "";
    // Without debug information (no table, no entry for the instruction or no source text) the
    // line's text is "<unknown source line>".
    const int32_t* entry = code->m_pVMDebugInfo ? DebugInfo_FindEntry(code->m_pVMDebugInfo, VM_CurrentOffset()) : nullptr;
    return DebugInfo_GetSourceLine(entry, code->m_pText && *code->m_pText ? code->m_pText : nullptr);
}

int VM_CallViews(VMCallView* out, int max)
{
    int n = 0;
    for (int i = g_callCount - 1; i >= 0 && n < max; --i, ++n) {
        const Call& c = g_calls[i];
        // A caller's next instruction is where its callee returns to.
        const DInst* next = i == g_callCount - 1 ? (g_act ? g_act->ip : nullptr) : g_calls[i + 1].ret;
        out[n] = VMCallView{c.code, next ? next->offset : -1, c.self, c.other, c.args, c.nargs, c.locals,
                            c.prog ? c.prog->localIds.data() : nullptr, c.prog ? int32_t(c.prog->localIds.size()) : 0};
    }
    return n;
}

// ---- Breakpoints -----------------------------------------------------------------------------------------

namespace {
struct CodeBreakpoint {
    uint32_t saved;
    uint32_t* address;    // null: a free entry
    int32_t conditionLength;
    const uint8_t* condition;
};
CodeBreakpoint g_breakpoints[kVMBreakpointCount];

CodeBreakpoint* FindBreakpoint(const uint32_t* address)
{
    for (CodeBreakpoint& b : g_breakpoints)
        if (b.address && b.address == address) return &b;
    return nullptr;
}

bool Armed(const CodeBreakpoint& b)
{
    uint32_t word;
    std::memcpy(&word, b.address, 4);
    return word == VM_BREAKPOINT_WORD;
}

// Puts one breakpoint's word back (and its decoded instruction), leaving the others as they are.
void DisarmOne(CodeBreakpoint& b)
{
    if (!Armed(b)) return;
    std::memcpy(b.address, &b.saved, 4);
    vm::DisarmDecoded(b.address);   // the whole decoded form of that code: the others go back in
    for (const CodeBreakpoint& o : g_breakpoints)
        if (o.address && &o != &b && Armed(o)) vm::ArmDecoded(o.address);
}
} // namespace

bool vm::SavedWord(const uint32_t* address, uint32_t* word)
{
    const CodeBreakpoint* b = FindBreakpoint(address);
    if (b && word) *word = b->saved;
    return b != nullptr;
}

bool VM_BreakpointCondition(const uint32_t* address, int32_t* length, const uint8_t** condition)
{
    const CodeBreakpoint* b = FindBreakpoint(address);
    if (!b) return false;
    *length = b->conditionLength;
    *condition = b->condition;
    return true;
}

void VM_AddBreakpoint(uint32_t* address, int32_t conditionLength, const uint8_t* condition)
{
    if (!address || FindBreakpoint(address)) return;
    for (CodeBreakpoint& b : g_breakpoints)
        if (!b.address) {
            std::memcpy(&b.saved, address, 4);
            b.address = address;
            b.conditionLength = conditionLength;
            b.condition = condition;
            return;
        }
}

// An armed entry puts its word back first: a freed entry could never restore it.
void VM_RemoveBreakpoint(uint32_t* address)
{
    if (CodeBreakpoint* b = FindBreakpoint(address)) {
        DisarmOne(*b);
        *b = CodeBreakpoint{};
    }
}

void VM_ClearBreakpoints()
{
    VM_DisarmBreakpoints();
    for (CodeBreakpoint& b : g_breakpoints) b = CodeBreakpoint{};
}

void VM_ArmBreakpoints()
{
    if (g_VMSuspendBreakpoints) return;
    for (CodeBreakpoint& b : g_breakpoints)
        if (b.address) {
            std::memcpy(b.address, &VM_BREAKPOINT_WORD, 4);
            vm::ArmDecoded(b.address);
        }
}

void VM_RearmBreakpointsAfterRestart()
{
    DebugLinkCore& link = *g_DebugHooks.link;
    if (!link.server || !link.restartPending) return;
    link.restartPending = false;
    VM_ArmBreakpoints();
}

void VM_DisarmBreakpoints()
{
    for (CodeBreakpoint& b : g_breakpoints)
        if (b.address) {
            std::memcpy(b.address, &b.saved, 4);
            vm::DisarmDecoded(b.address);
        }
}

int VM_BreakpointCount()
{
    int n = 0;
    for (const CodeBreakpoint& b : g_breakpoints) n += b.address ? 1 : 0;
    return n;
}

void VM_ShareLocalsWithHeldCall() { g_shareLocalsWith = g_callCount - 1; }

bool VM_IsInstructionStart(VMBuffer* buffer, int32_t offset)
{
    if (!buffer || !buffer->m_pBuffer || buffer->m_size <= 0) return false;
    if (!buffer->m_pDecoded) buffer->m_pDecoded = reinterpret_cast<void**>(vm::Decode(buffer->m_pBuffer, buffer->m_size));
    const Program* p = reinterpret_cast<const Program*>(buffer->m_pDecoded);
    return offset < p->size && p->IndexOf(offset) >= 0;
}

int32_t VM_LineOf(const CCode* code, int32_t offset) { return LineOf(code, offset); }

void VM_Init()
{
    VM_ClearBreakpoints();
    g_instructionCounter = 0;
    g_rearm = false;
    g_branchCount = 0;
}

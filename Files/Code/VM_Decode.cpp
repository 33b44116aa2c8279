// The pre-decoder: turns a code entry's instruction words into the interpreter's decoded form.
//
// Every buffer is walked once, with the one stepping rule of the bytecode (4 bytes, plus the
// operand size of the first type when bit 30 is set). Each instruction becomes a DInst that holds
// everything its execution needs: the internal operation, the constant or string it pushes, its
// branch target as an instruction index, and the number of stack slots it takes and may add, so
// the loop checks the stack once per instruction and never decodes a field again.
//
// Damaged code cannot make the loop read out of bounds: an operand that runs past the code, a
// branch that lands outside it or inside an operand, a string index outside the table, an
// unknown shape -- each becomes OP_BAD with its reason, raised as an execution error when (and
// only when) it is reached. The words themselves are read with memcpy, so unaligned or short
// buffers are safe too.
//
// Local variables live in value-stack slots, not in a struct: the decoder gives each distinct
// local variable id the code names a dense slot number.
//
// Buffers over the same code share one decoded form through the cache (keyed by code address),
// counted by the buffers that hold it.
//
// Breakpoints: the debugger patches the break word into the code itself; the decoded form mirrors
// every armed breakpoint as an OP_BREAK that keeps the instruction it replaced (Program::held), so
// code decoded before or after a breakpoint is armed stops all the same, and disarming puts the
// decoded instruction back as it was.
#include "Files/Code/VM_Internal.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Opcodes.h"
#include "Files/Data/Data_File.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace vm {

uint64_t g_codeGeneration = 1;

namespace {

const char* const* g_debugStrings = nullptr;
int g_debugStringCount = 0;

// Ordered by address, so the code that holds a breakpoint's address is found by one search.
std::map<const uint8_t*, Program*>& Cache()
{
    static std::map<const uint8_t*, Program*> cache;
    return cache;
}

// The decoded form whose code holds `address`, and the instruction index there (-1 when no
// instruction starts there).
Program* Holding(const uint32_t* address, int32_t* index)
{
    const auto* at = reinterpret_cast<const uint8_t*>(address);
    auto it = Cache().upper_bound(at);
    if (it == Cache().begin()) return nullptr;
    --it;
    Program* p = it->second;
    if (at >= p->bytes + p->size) return nullptr;
    *index = p->IndexOf(at - p->bytes);
    return *index >= 0 && *index < int32_t(p->code.size()) - 1 ? p : nullptr;
}

bool IsFused(const DInst& d) { return IsFusedOp(d.op); }

// The instructions a fused head at `head` runs in one go.
int32_t FusedSpan(const DInst& d)
{
    if (d.op == OP_FUSED_BIN_RET || d.op == OP_FUSED_CALL_VALUE || d.op == OP_FUSED_PUSH_RET) return 2;
    if (d.op == OP_FUSED_LOCAL_MEMBER || d.op == OP_FUSED_MEMBER_LOCAL) return 3;   // with the pop to a local or the operator that may follow
    if (d.op == OP_FUSED_LOCAL_MEMBER_POP || d.op == OP_FUSED_TEST || d.op == OP_FUSED_SET_BRANCH ||
        d.op == OP_FUSED_CONST_STORE || d.op == OP_FUSED_BIN_POP)
        return 2;
    if (d.op == OP_FUSED_BIN_MEMBER) return d.src0 == FS_MEMBER ? 2 : 3;
    if (d.op == OP_FUSED_ACC) return d.store == FST_LOCAL ? 3 : 2;
    if (d.op == OP_FUSED_CMP_TOP) return 3;
    if (IsLoopStep(d.op)) return 5;
    if (d.op == OP_FUSED_BIN_LE) return 4;
    if (d.op == OP_FUSED_SELF_CALL) return 3;
    if (d.op == OP_FUSED_VALUE_CALL) return d.b;
    if (d.op == OP_FUSED_UNDEF_TEST) return 4;
    return IsFusedCmp(d.op) ? 4 : d.store != FST_PUSH ? 4 : 3;
}
constexpr int32_t kLongestFusedSpan = 5;

void ArmAt(Program* p, int32_t index)
{
    if (p->code[size_t(index)].op == OP_BREAK) return;
    p->held.emplace(index, p->code[size_t(index)]);
    // A fused head whose sequence covers the breakpoint would run past it: it runs as itself.
    for (int32_t k = index - (kLongestFusedSpan - 1); k < index; ++k) {
        if (k < 0) continue;
        DInst& head = p->code[size_t(k)];
        if (IsFused(head) && k + FusedSpan(head) > index) {
            p->held.emplace(k, head);
            head.op = head.orig;
        }
    }
    DInst& d = p->code[size_t(index)];
    d.op = OP_BREAK;
    d.pops = 0;
    d.pushes = 0;
}

uint32_t ReadWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t SlotFor(Program* p, int32_t id)
{
    for (size_t i = 0; i < p->localIds.size(); ++i)
        if (p->localIds[i] == id) return int32_t(i);
    p->localIds.push_back(id);
    return int32_t(p->localIds.size()) - 1;
}

void Bad(Program* p, DInst* d, const std::string& reason)
{
    d->op = OP_BAD;
    d->a = int32_t(p->reasons.size());
    d->pops = 0;
    d->pushes = 0;
    p->reasons.push_back(reason);
}

void SetConst(DInst* d, uint32_t kind, double real, int64_t bits)
{
    d->op = OP_PUSH_CONST;
    d->constant.flags = 0;
    d->constant.kind = kind;
    if (kind == RVK_NUMBER || kind == RVK_BOOL) d->constant.real = real;
    else d->constant.i64 = bits;
    d->pushes = 1;
}

// Stack slots a variable reference takes (index, scope, the instance or container values).
int RefSlots(uint32_t ref, int32_t wordScope, bool push)
{
    int n = 0;
    const bool index = !(ref & VMREF_NO_INDEX) || (push && (ref & VMREF_FOR_WRITE));
    if (index) ++n;
    if (!(ref & VMREF_SCOPE_IN_WORD)) ++n;
    else if (wordScope == VMS_STACK) n += 1;
    else if (wordScope == VMS_INDEXED) n += 2;
    return n;
}

int32_t ArgumentId(int n)   // id of `argument` (n = -1) or of `argumentN`
{
    const ArgumentIds& ids = BuiltInArgumentIds();
    return n < 0 ? ids.argument : (ids.argument0 < 0 ? -1 : ids.argument0 + n);
}

// An element of an array in a local, an argument or a member of self, with the index on the stack:
// the element instructions (the push, or the pop that the caller has checked stores a plain value).
void DecodeElement(DInst* d, uint32_t ref, int32_t scope, int32_t id)
{
    if (!(ref & VMREF_SCOPE_IN_WORD) || (ref & VMREF_NO_INDEX) || (ref & VMREF_FOR_WRITE)) return;
    const bool push = d->op == OP_PUSH_VAR;
    if (scope == VMS_LOCAL && d->a >= 0) {
    } else if (scope == VMS_ARGUMENT && ArgumentId(0) >= 0 && id >= ArgumentId(0) && id < ArgumentId(0) + 16) {
        d->a = id - ArgumentId(0);
    } else if (scope != VMS_SELF) {
        return;
    }
    // The loop checks these two against constants: one slot taken and one added, or two taken.
    if (push ? d->pops != 1 || d->pushes != 1 : d->pops != 2 || d->pushes != 0) return;
    d->op = push ? OP_PUSH_ELEM : OP_POP_ELEM;
}

void DecodeVariable(Program* p, DInst* d, uint32_t ref, int32_t wordScope, bool push)
{
    d->k.ref = ref;
    const bool scopeInWord = (ref & VMREF_SCOPE_IN_WORD) != 0;
    int32_t scope = scopeInWord ? wordScope : 0;
    if (scopeInWord && (ref & VMREF_SCOPE_REL)) scope += 100000;
    d->b = scope;
    const int32_t id = int32_t(ref & VMREF_ID_MASK);
    d->pops = RefSlots(ref, scope, push);
    const bool plain = scopeInWord && (ref & VMREF_NO_INDEX) && !(ref & VMREF_FOR_WRITE);
    if (push) {
        d->pushes = 1;
        d->op = OP_PUSH_VAR;
        if (plain && scope == VMS_LOCAL) {
            d->op = OP_PUSH_LOCAL;
            d->a = SlotFor(p, id);
        } else if (plain && scope == VMS_ARGUMENT && id >= ArgumentId(0) && ArgumentId(0) >= 0 && id < ArgumentId(0) + 16) {
            d->op = OP_PUSH_ARG;
            d->a = id - ArgumentId(0);
        } else if (plain && (scope == VMS_SELF || scope == VMS_STACK)) {
            d->op = OP_PUSH_MEMBER;
        } else if (scopeInWord && (scope == VMS_LOCAL)) {
            d->a = SlotFor(p, id);
        }
        DecodeElement(d, ref, scope, id);
        return;
    }
    d->op = OP_POP_VAR;
    const bool valueless = d->t2 == VMT_DELETE || d->t2 == VMT_UNDEF;
    if (!valueless) d->pops += 1;
    if (d->t2 == VMT_DELETE) d->pushes = 1;
    if (scopeInWord && scope == VMS_LOCAL) {
        d->a = SlotFor(p, id);
        if (plain && !valueless && d->t1 == VMT_VAR && d->t2 != VMT_FLOAT && d->t2 <= VMT_STRING) d->op = OP_POP_LOCAL;
    } else if (plain && !valueless && (scope == VMS_SELF || scope == VMS_STACK) && d->t1 == VMT_VAR && d->t2 != VMT_FLOAT &&
               d->t2 <= VMT_STRING) {
        d->op = OP_POP_MEMBER;
    }
    if (!valueless && d->t1 == VMT_VAR && d->t2 != VMT_FLOAT && d->t2 != VMT_INT && d->t2 <= VMT_STRING) DecodeElement(d, ref, scope, id);
}

bool IsBinary(uint32_t op) { return (op >= VMOP_MUL && op <= VMOP_SUB) || (op >= VMOP_AND && op <= VMOP_XOR) || op == VMOP_SHL || op == VMOP_SHR; }

void DecodeOne(Program* p, DInst* d, uint32_t word, const uint8_t* operand, int32_t offset)
{
    const uint32_t op = VM_Opcode(word);
    const bool hasOperand = VM_HasOperand(word);
    d->word = word;
    d->t1 = uint8_t(VM_Type1(word));
    d->t2 = uint8_t(VM_Type2(word));
    d->offset = offset;
    d->a = d->b = d->pops = d->pushes = 0;
    d->k.l = 0;
    d->ownLayout = d->protoLayout = 0;
    d->ownAt = d->protoAt = 0;
    for (MemberWay& w : d->ways) w = {};
    d->nextWay = 0;
    d->constant.kind = RVK_UNDEFINED;
    const int32_t extra = VM_Extra(word);
    auto target = [&](int32_t* out) {
        const int64_t to = int64_t(offset) + 4 * int64_t(VM_BranchWords(word));
        *out = p->IndexOf(to);
        if (*out < 0) {
            char text[96];
            std::snprintf(text, sizeof text, "%s :: branch target %lld is not an instruction", kVMOpcodes[op].handler, (long long)to);
            Bad(p, d, text);
            return false;
        }
        return true;
    };
    switch (op) {
    case VMOP_PUSH: {
        if (!hasOperand) {
            if (d->t1 == VMT_EXTRA) SetConst(d, RVK_INT32, 0, extra);
            else if (d->t1 == VMT_VAR) DecodeVariable(p, d, VMREF_NO_INDEX | VMREF_SCOPE_IN_WORD | VMREF_ID_MASK, extra, true);
            else if (d->t1 == VMT_UNDEF) { d->op = OP_PUSH_UNDEF; d->pushes = 1; }
            else { d->op = OP_B; d->a = -1; }   // types that push nothing: the next instruction
            return;
        }
        double real;
        float f;
        int32_t i;
        int64_t l;
        switch (d->t1) {
        case VMT_DOUBLE: std::memcpy(&real, operand, 8); SetConst(d, RVK_NUMBER, real, 0); return;
        case VMT_FLOAT: std::memcpy(&f, operand, 4); SetConst(d, RVK_NUMBER, f, 0); return;
        case VMT_INT: std::memcpy(&i, operand, 4); SetConst(d, RVK_INT32, 0, i); return;
        case VMT_LONG: std::memcpy(&l, operand, 8); SetConst(d, RVK_INT64, 0, l); return;
        case VMT_BOOL: std::memcpy(&i, operand, 4); SetConst(d, RVK_BOOL, i != 0 ? 1.0 : 0.0, 0); return;
        case VMT_STRING: {
            std::memcpy(&i, operand, 4);
            const char* text = DataFile_String(i);
            if (!text) return Bad(p, d, "Push :: string index " + std::to_string(i) + " is outside the string table");
            d->op = OP_PUSH_STRING;
            d->k.s = CountedString_Create(text);
            p->strings.push_back(d->k.s);
            d->pushes = 1;
            return;
        }
        case VMT_VAR: DecodeVariable(p, d, ReadWord(operand), extra, true); return;
        case VMT_DSTRING: {
            std::memcpy(&i, operand, 4);
            if (i < 0 || i >= g_debugStringCount) return Bad(p, d, "Push :: debugger string " + std::to_string(i) + " does not exist");
            d->op = OP_PUSH_STRING;
            d->k.s = CountedString_Create(g_debugStrings[i] ? g_debugStrings[i] : "");
            p->strings.push_back(d->k.s);
            d->pushes = 1;
            return;
        }
        default: return Bad(p, d, "Push :: Execution Error - unsupported operand type");
        }
    }
    case VMOP_PUSHLOC:
    case VMOP_PUSHGLB:
    case VMOP_PUSHBLTN: {
        if (!hasOperand) return Bad(p, d, std::string(kVMOpcodes[op].handler) + " :: Execution Error - no variable operand");
        const int32_t id = int32_t(ReadWord(operand) & VMREF_ID_MASK);
        d->op = op == VMOP_PUSHLOC ? OP_PUSH_LOCALOP : op == VMOP_PUSHGLB ? OP_PUSH_GLOBALOP : OP_PUSH_BUILTIN;
        d->a = op == VMOP_PUSHLOC ? SlotFor(p, id) : id;
        d->b = id;
        d->pushes = 1;
        return;
    }
    case VMOP_PUSHI: SetConst(d, RVK_INT32, 0, extra); return;
    case VMOP_POP:
        if (d->t1 == VMT_EXTRA) {
            // Rotation: the top item moves under the next ones (distance in 4-byte units of the
            // second type's item), then the stack pointer moves by bits 8-15 in the same units.
            const int unit = d->t2 == VMT_VAR ? 4 : (d->t2 == VMT_DOUBLE || d->t2 == VMT_LONG || d->t2 == VMT_STRING) ? 2 : 1;
            const int distance = int8_t(word & 0xFF), move = int8_t((word >> 8) & 0xFF);
            if (distance < 0 || distance % unit || move % unit) return Bad(p, d, "Pop :: Execution Error - Instruction malformed");
            d->op = OP_POP_SWAP;
            d->a = distance / unit;
            d->b = move / unit;
            d->pops = d->a + 1 > d->b ? d->a + 1 : d->b;
            return;
        }
        if (d->t1 != VMT_INT && d->t1 != VMT_VAR) return Bad(p, d, "Pop :: Execution Error - Instruction malformed");
        if (!hasOperand) {
            DecodeVariable(p, d, VMREF_NO_INDEX | VMREF_SCOPE_IN_WORD | VMREF_ID_MASK, extra, false);
            return;
        }
        DecodeVariable(p, d, ReadWord(operand), extra, false);
        return;
    case VMOP_DUP: {
        if (d->t1 > VMT_STRING) { d->op = OP_B; d->a = -1; return; }
        d->op = OP_DUP;
        if (word & 0x8000) {
            d->a = int32_t(word & 0x7FF);
            d->b = int32_t((word >> 11) & 0xF);
            d->pops = d->a + d->b;
        } else {
            d->a = int32_t(word & 0x7FFF) + 1;
            d->pops = d->a;
            d->pushes = d->a;
        }
        return;
    }
    case VMOP_CONV: d->op = OP_CONV; d->pops = 1; return;
    case VMOP_NEG: d->op = OP_NEG; d->pops = 1; return;
    case VMOP_NOT: d->op = OP_NOT; d->pops = 1; return;
    case VMOP_SET: d->op = OP_SET; d->pops = 2; d->a = int32_t(VM_Mode(word)); return;
    case VMOP_B:
    case VMOP_BT:
    case VMOP_BF:
        if (!target(&d->a)) return;
        d->op = op == VMOP_B ? OP_B : op == VMOP_BT ? OP_BT : OP_BF;
        d->pops = op == VMOP_B ? 0 : 1;
        return;
    case VMOP_CALL: {
        const int32_t argc = int32_t(word & 0xFFFF);
        d->b = argc;
        d->pops = argc;
        d->pushes = 1;
        if (d->t1 == VMT_VAR) {
            d->op = OP_CALL_VALUE;
            d->pops = argc + 2;
            return;
        }
        if (d->t1 != VMT_INT || !hasOperand) return Bad(p, d, "DoCall :: Execution Engine type error");
        const int32_t id = int32_t(ReadWord(operand));
        const TryBuiltins& t = TryBuiltinIndices();
        if (id >= 0 && id < kScriptFunctionBase) {
            if (!BuiltinTable_Record(id)) return Bad(p, d, "DoCall :: function index " + std::to_string(id) + " names no built-in");
            d->a = id;
            d->op = id == t.hook ? OP_TRY_HOOK : id == t.unhook ? OP_TRY_UNHOOK : id == t.finishCatch ? OP_FINISH_CATCH
                  : id == t.finishFinally ? OP_FINISH_FINALLY : id == t.thisObject && argc == 0 ? OP_PUSH_SELF
                  : id == t.newObject && argc >= 1 ? OP_NEW : OP_CALL_BUILTIN;
        } else if (id == 499999) {
            d->op = OP_CALL_INDIRECT;
            d->pops = argc > 0 ? argc : 1;
        } else if (id >= kScriptFunctionBase && id < kExtensionFunctionBase) {
            d->op = OP_CALL_SCRIPT;
            d->a = id - kScriptFunctionBase;
        } else if (id > kExtensionFunctionBase) {
            d->op = OP_CALL_EXT;
            d->a = id - kExtensionFunctionBase;
        } else {
            return Bad(p, d, "DoCall :: function id " + std::to_string(id) + " names nothing");
        }
        return;
    }
    case VMOP_PUSHENV:
        if (!target(&d->a)) return;
        d->op = OP_PUSHENV;
        d->pops = 1;
        return;
    case VMOP_POPENV:
        if (d->t1 == 0 && d->t2 == VMT_EXTRA) { d->op = OP_POPENV_BREAK; return; }
        if (!target(&d->a)) return;
        d->op = OP_POPENV;
        return;
    case VMOP_RET:
        d->pops = ((word >> 16) & 0xFF) == 0x0F ? 0 : 1;
        d->op = d->pops ? OP_RET_VALUE : OP_RET;
        return;
    case VMOP_EXIT: d->op = OP_EXIT; return;
    case VMOP_BREAK:
        if ((word >> 24) == 0xFF) {
            d->op = OP_EXTENDED;
            d->b = extra;
            switch (extra) {
            case -1: d->pops = 1; break;
            case -2: case -4: d->pops = 2; break;
            case -3: d->pops = 3; break;
            case -5: d->pops = 1; break;
            case -6: d->pushes = 1; break;
            case -10: d->pops = 1; d->pushes = 1; break;
            default: break;
            }
            return;
        }
        [[fallthrough]];
    case VMOP_POPZ:
        d->op = OP_POPZ;
        d->pops = d->t1 <= VMT_STRING ? 1 : 0;
        return;
    default:
        if (IsBinary(op)) {
            d->op = OP_BINARY;
            d->a = int32_t(op);
            d->pops = 2;
            return;
        }
        return Bad(p, d, "unknown opcode");
    }
}

bool SourceOf(const DInst& d, uint8_t* source, bool constantAllowed, bool memberAllowed = false)
{
    if (d.op == OP_PUSH_LOCAL) *source = FS_LOCAL;
    else if (d.op == OP_PUSH_ARG) *source = FS_ARG;
    else if (constantAllowed && d.op == OP_PUSH_CONST && (d.constant.kind == RVK_NUMBER || d.constant.kind == RVK_INT32)) *source = FS_CONST;
    else if (memberAllowed && d.op == OP_PUSH_MEMBER && d.b == VMS_SELF) *source = FS_MEMBER;
    else return false;
    return true;
}

// The function index of the built-in sqrt (-1 when absent), looked up again when the table changes.
int32_t SqrtIndex()
{
    static int32_t index = -1;
    static int seenCount = -1;
    if (seenCount != BuiltinTable_Count()) {
        seenCount = BuiltinTable_Count();
        int found = -1;
        index = BuiltinTable_Find("sqrt", &found) ? found : -1;
    }
    return index;
}

// The number or int32 constant `c` as a number, into `copy`.
void NumberCopyOf(const RValue& c, RValue* copy)
{
    copy->real = c.kind == RVK_INT32 ? double(c.i32) : c.real;
    copy->flags = 0;
    copy->kind = RVK_NUMBER;
}

// The this value a call of a function value passes to name the caller's self.
bool NamesSelfConstant(const RValue& c) { return (c.kind == RVK_NUMBER && c.real == -1.0) || (c.kind == RVK_INT32 && c.i32 == -1); }

// A loop's step whose b lands on the fused test of the local it stores runs that test too: the
// step's op names the test's shape (see OP_FUSED_LSB_TEST_C).
void FuseLoopTests(Program* p)
{
    const size_t count = p->code.size() - 1;   // without OP_END
    for (size_t n = 0; n + 4 < count; ++n) {
        DInst& d = p->code[n];
        if (d.op != OP_FUSED_BIN_LSB && d.op != OP_FUSED_BIN_LSB_C) continue;
        const DInst& test = *p->code[n + 4].k.target;
        if (test.a != p->code[n + 3].a) continue;
        const bool c = d.op == OP_FUSED_BIN_LSB_C;
        if (test.op == OP_FUSED_CMP_L_C) d.op = c ? OP_FUSED_LSB_C_TEST_C : OP_FUSED_LSB_TEST_C;
        else if (test.op == OP_FUSED_CMP_L) d.op = c ? OP_FUSED_LSB_C_TEST_L : OP_FUSED_LSB_TEST_L;
        else if (test.op == OP_FUSED_CMP_LA) d.op = c ? OP_FUSED_LSB_C_TEST_A : OP_FUSED_LSB_TEST_A;
    }
}

// Marks the heads of the fused sequences (see OP_FUSED_BIN and OP_FUSED_CMP).
void Fuse(Program* p)
{
    const size_t count = p->code.size() - 1;   // without OP_END
    for (size_t n = 0; n + 2 < count; ++n) {
        DInst& d = p->code[n];
        uint8_t s0, s1;
        // A head takes no slot and adds one: the loop's check of a head relies on it.
        if (d.pops != 0 || d.pushes != 1 || !SourceOf(d, &s0, true, true) || !SourceOf(p->code[n + 1], &s1, true, true)) continue;
        const DInst& op = p->code[n + 2];
        const uint32_t bin = uint32_t(op.a);
        if (op.op == OP_BINARY && VM_Mode(op.word) == 0 && (bin == VMOP_ADD || bin == VMOP_SUB || bin == VMOP_MUL || bin == VMOP_DIV)) {
            d.orig = d.op;
            d.op = OP_FUSED_BIN;
            const uint16_t next = n + 3 < count ? p->code[n + 3].op : uint16_t(OP_END);
            d.store = next == OP_POP_LOCAL ? FST_LOCAL : next == OP_RET_VALUE ? FST_RETURN : FST_PUSH;
            if (next == OP_POP_MEMBER && p->code[n + 3].b == VMS_SELF) d.store = FST_MEMBER;
            d.fused = bin == VMOP_ADD ? FB_ADD : bin == VMOP_SUB ? FB_SUB : bin == VMOP_MUL ? FB_MUL : FB_DIV;
        } else if (op.op == OP_SET && op.a >= 1 && op.a <= 6 && n + 3 < count &&
                   (p->code[n + 3].op == OP_BT || p->code[n + 3].op == OP_BF)) {
            d.orig = d.op;
            d.op = OP_FUSED_CMP;
            const uint8_t mask = ComparisonMask(op.a);
            d.fused = p->code[n + 3].op == OP_BT ? mask : uint8_t(~mask & 0xF);
        } else {
            continue;
        }
        d.src0 = s0;
        d.src1 = s1;
        if ((s0 == FS_LOCAL || s0 == FS_ARG) && (s1 == FS_LOCAL || s1 == FS_CONST)) {
            const bool cmp = d.op == OP_FUSED_CMP;
            if (s0 == FS_LOCAL) d.op = cmp ? OP_FUSED_CMP_L : d.store == FST_LOCAL ? OP_FUSED_BIN_LS : OP_FUSED_BIN_L;
            else d.op = cmp ? OP_FUSED_CMP_A : OP_FUSED_BIN_A;
            if (d.op == OP_FUSED_BIN_LS && n + 4 < count && p->code[n + 4].op == OP_B) d.op = OP_FUSED_BIN_LSB;
            if (d.op == OP_FUSED_BIN_L && d.store == FST_PUSH && n + 3 < count && p->code[n + 3].op == OP_POP_ELEM &&
                (p->code[n + 3].b == VMS_LOCAL || p->code[n + 3].b == VMS_ARGUMENT))
                d.op = OP_FUSED_BIN_LE;
            // The head (a push of a local or an argument, which has no constant of its own) keeps
            // the constant as a number: against a number, an int32 constant counts as its double.
            if (s1 == FS_CONST) NumberCopyOf(p->code[n + 1].constant, &d.constant);
            if (s1 == FS_CONST && d.op == OP_FUSED_BIN_LS) d.op = OP_FUSED_BIN_LS_C;
            else if (s1 == FS_CONST && d.op == OP_FUSED_BIN_LSB) d.op = OP_FUSED_BIN_LSB_C;
            else if (s1 == FS_CONST && d.op == OP_FUSED_CMP_L) d.op = OP_FUSED_CMP_L_C;
            else if (s1 == FS_CONST && d.op == OP_FUSED_BIN_A && d.store == FST_RETURN) d.op = OP_FUSED_BIN_A_RET;
            if (d.store == FST_MEMBER) d.store = FST_PUSH;   // the store to self's member is OP_FUSED_BIN's alone
        } else if (s0 == FS_LOCAL && s1 == FS_ARG && d.op == OP_FUSED_CMP) {
            d.op = OP_FUSED_CMP_LA;
        } else if (s0 == FS_MEMBER && (s1 == FS_LOCAL || s1 == FS_CONST) && d.op == OP_FUSED_CMP) {
            d.op = OP_FUSED_CMP_M;   // `self.x > limit`
            if (s1 == FS_CONST) NumberCopyOf(p->code[n + 1].constant, &d.constant);
        } else if (s0 == FS_CONST && (s1 == FS_LOCAL || s1 == FS_CONST) && d.op == OP_FUSED_BIN) {
            d.op = OP_FUSED_BIN_C;
            if (d.store == FST_MEMBER) d.store = FST_PUSH;
        }
    }
    FuseLoopTests(p);
    // "return a + b": add|sub|mul|div followed by ret with a value, also as the third of a fused
    // sequence (reached when the sequence runs as itself).
    for (size_t n = 0; n + 1 < count; ++n) {
        DInst& d = p->code[n];
        const uint32_t bin = uint32_t(d.a);
        if (d.op != OP_BINARY || VM_Mode(d.word) != 0 || p->code[n + 1].op != OP_RET_VALUE ||
            !(bin == VMOP_ADD || bin == VMOP_SUB || bin == VMOP_MUL || bin == VMOP_DIV))
            continue;
        d.orig = d.op;
        d.op = OP_FUSED_BIN_RET;
        d.fused = bin == VMOP_ADD ? FB_ADD : bin == VMOP_SUB ? FB_SUB : bin == VMOP_MUL ? FB_MUL : FB_DIV;
    }
    // A local or an argument pushed and then called as a method value, or returned.
    for (size_t n = 0; n + 1 < count; ++n) {
        DInst& d = p->code[n];
        uint8_t s0;
        const uint16_t next = p->code[n + 1].op;
        if (d.pops != 0 || d.pushes != 1 || !SourceOf(d, &s0, false) || (next != OP_CALL_VALUE && next != OP_RET_VALUE)) continue;
        d.orig = d.op;
        d.op = next == OP_CALL_VALUE ? OP_FUSED_CALL_VALUE : OP_FUSED_PUSH_RET;
        d.src0 = s0;
    }
    // f(...) of a function value: the -1 that names the caller's self as this pushed (and made a
    // value: a number it stays), then the method pushed from a local or an argument and called.
    for (size_t n = 0; n + 2 < count; ++n) {
        DInst& d = p->code[n];
        if (d.op != OP_PUSH_CONST || !NamesSelfConstant(d.constant)) continue;
        const DInst& conv = p->code[n + 1];
        const bool converted = conv.op == OP_CONV && conv.t2 == VMT_VAR && conv.t1 != VMT_FLOAT && VM_Mode(conv.word) == 0;
        const size_t at = n + (converted ? 2 : 1);   // the method's push, fused with the call after it
        if (at + 1 >= count || p->code[at].op != OP_FUSED_CALL_VALUE) continue;
        d.orig = d.op;
        d.op = OP_FUSED_VALUE_CALL;
        d.src0 = p->code[at].src0;
        d.a = p->code[at].a;
        d.b = int32_t(at - n + 2);   // the span, to the call
    }
    // self.NAME(...): self pushed, its member pushed, and called.
    for (size_t n = 0; n + 2 < count; ++n) {
        DInst& d = p->code[n];
        const DInst& member = p->code[n + 1];
        if (d.op != OP_PUSH_SELF || member.op != OP_PUSH_MEMBER || member.b != VMS_SELF || p->code[n + 2].op != OP_CALL_VALUE) continue;
        d.orig = d.op;
        d.op = OP_FUSED_SELF_CALL;
    }
    // A local, an argument or a member of self compared with undefined (eq|ne) and branched on.
    for (size_t n = 0; n + 3 < count; ++n) {
        DInst& d = p->code[n];
        const DInst& set = p->code[n + 2];
        const uint16_t branch = p->code[n + 3].op;
        uint8_t s0;
        if (d.pops != 0 || d.pushes != 1 || !SourceOf(d, &s0, false, true) || p->code[n + 1].op != OP_PUSH_UNDEF || set.op != OP_SET ||
            (set.a != 3 && set.a != 4) || (branch != OP_BT && branch != OP_BF))
            continue;
        d.orig = d.op;
        d.op = OP_FUSED_UNDEF_TEST;
        d.src0 = s0;
        // Bit 1: the branch is taken when the value is undefined; bit 0: when it is not.
        const bool eq = set.a == 3, bt = branch == OP_BT;
        d.fused = uint8_t((eq == bt ? 2 : 0) | (eq != bt ? 1 : 0));
    }
    // Pairs whose first operand is the top of the stack or a struct a local holds, on the pushes
    // no sequence above has taken.
    for (size_t n = 0; n + 1 < count; ++n) {
        DInst& d = p->code[n];
        uint8_t s0;
        if (d.pops != 0 || d.pushes != 1 || !SourceOf(d, &s0, true, true)) continue;
        const DInst& next = p->code[n + 1];
        const uint16_t op = IsFused(next) ? next.orig : next.op;
        const uint32_t bin = uint32_t(next.a);
        uint16_t fused = OP_END;
        if ((s0 == FS_LOCAL || s0 == FS_ARG) && (op == OP_PUSH_MEMBER || op == OP_POP_MEMBER) && next.b == VMS_STACK) {
            fused = op == OP_PUSH_MEMBER ? OP_FUSED_LOCAL_MEMBER : OP_FUSED_LOCAL_MEMBER_POP;
            // `x = h.NAME`: the read goes straight into the local of an untyped pop after it.
            if (fused == OP_FUSED_LOCAL_MEMBER && n + 2 < count && p->code[n + 2].op == OP_POP_LOCAL && p->code[n + 2].t2 != VMT_INT)
                fused = OP_FUSED_MEMBER_LOCAL;
        } else if (op == OP_BINARY && VM_Mode(next.word) == 0 && (bin == VMOP_ADD || bin == VMOP_SUB || bin == VMOP_MUL || bin == VMOP_DIV)) {
            fused = OP_FUSED_ACC;
            d.fused = bin == VMOP_ADD ? FB_ADD : bin == VMOP_SUB ? FB_SUB : bin == VMOP_MUL ? FB_MUL : FB_DIV;
            d.store = n + 2 < count && p->code[n + 2].op == OP_POP_LOCAL ? FST_LOCAL : FST_PUSH;
        } else if ((s0 == FS_LOCAL || s0 == FS_ARG) && (op == OP_BT || op == OP_BF)) {
            fused = OP_FUSED_TEST;
        } else if (s0 == FS_CONST && op == OP_POP_LOCAL) {
            fused = OP_FUSED_CONST_STORE;
        } else if (op == OP_SET && next.a >= 1 && next.a <= 6 && n + 2 < count && (p->code[n + 2].op == OP_BT || p->code[n + 2].op == OP_BF)) {
            fused = OP_FUSED_CMP_TOP;
            const uint8_t mask = ComparisonMask(next.a);
            d.fused = p->code[n + 2].op == OP_BT ? mask : uint8_t(~mask & 0xF);
        } else {
            continue;
        }
        d.orig = d.op;
        d.op = fused;
        d.src0 = s0;
    }
    // A comparison of the two top slots followed by bt|bf; add|sub|mul|div of them followed by a pop
    // to a local.
    for (size_t n = 0; n + 1 < count; ++n) {
        DInst& d = p->code[n];
        const uint16_t next = p->code[n + 1].op;
        const uint32_t bin = uint32_t(d.a);
        if (d.op == OP_BINARY && VM_Mode(d.word) == 0 && next == OP_POP_LOCAL &&
            (bin == VMOP_ADD || bin == VMOP_SUB || bin == VMOP_MUL || bin == VMOP_DIV)) {
            d.orig = d.op;
            d.op = OP_FUSED_BIN_POP;
            d.fused = bin == VMOP_ADD ? FB_ADD : bin == VMOP_SUB ? FB_SUB : bin == VMOP_MUL ? FB_MUL : FB_DIV;
            continue;
        }
        // `s.x = s.x - d * m`, `self.x = ...`: the result stored to a member of a struct in a local or
        // an argument (whose push and pop are a fused pair already) or of self.
        const DInst& to = p->code[n + 1];
        const bool toHeld = next == OP_FUSED_LOCAL_MEMBER_POP, toSelf = next == OP_POP_MEMBER && to.b == VMS_SELF;
        if (d.op == OP_BINARY && VM_Mode(d.word) == 0 && (toHeld || toSelf) &&
            (bin == VMOP_ADD || bin == VMOP_SUB || bin == VMOP_MUL || bin == VMOP_DIV)) {
            d.orig = d.op;
            d.op = OP_FUSED_BIN_MEMBER;
            d.fused = bin == VMOP_ADD ? FB_ADD : bin == VMOP_SUB ? FB_SUB : bin == VMOP_MUL ? FB_MUL : FB_DIV;
            d.src0 = toSelf ? uint8_t(FS_MEMBER) : to.src0;
            continue;
        }
        if (d.op != OP_SET || d.a < 1 || d.a > 6 || (next != OP_BT && next != OP_BF)) continue;
        d.orig = d.op;
        d.op = OP_FUSED_SET_BRANCH;
        const uint8_t mask = ComparisonMask(d.a);
        d.fused = next == OP_BT ? mask : uint8_t(~mask & 0xF);
    }
    // The operators left standing: add|sub|mul|div get handlers of their own (the fused heads
    // above have seen them as OP_BINARY, and run them as that when they run as themselves).
    // sqrt of one argument likewise.
    const int32_t sqrt = SqrtIndex();
    for (size_t n = 0; n < count; ++n) {
        DInst& d = p->code[n];
        if (d.op == OP_CALL_BUILTIN && d.b == 1 && d.a == sqrt) d.op = OP_CALL_SQRT;
        if (d.op != OP_BINARY || VM_Mode(d.word) != 0) continue;
        if (d.a == VMOP_ADD) d.op = OP_ADD;
        else if (d.a == VMOP_SUB) d.op = OP_SUB;
        else if (d.a == VMOP_MUL) d.op = OP_MUL;
        else if (d.a == VMOP_DIV) d.op = OP_DIV;
    }
}

} // namespace

const TryBuiltins& TryBuiltinIndices()
{
    static TryBuiltins t;
    static int seenCount = -1;
    if (seenCount != BuiltinTable_Count()) {
        seenCount = BuiltinTable_Count();
        BuiltinTable_Find("@@try_hook@@", &t.hook);
        BuiltinTable_Find("@@try_unhook@@", &t.unhook);
        BuiltinTable_Find("@@finish_catch@@", &t.finishCatch);
        BuiltinTable_Find("@@finish_finally@@", &t.finishFinally);
        BuiltinTable_Find("@@This@@", &t.thisObject);
        BuiltinTable_Find("@@NewPFLObject@@", &t.newObject);
    }
    return t;
}

int32_t LocalSlotOf(const Program* program, int32_t id)
{
    for (size_t i = 0; i < program->localIds.size(); ++i)
        if (program->localIds[i] == id) return int32_t(i);
    return -1;
}

// An instruction word as the code holds it without breakpoints.
uint32_t CodeWord(const uint8_t* bytes, int32_t pc)
{
    uint32_t word = ReadWord(bytes + pc);
    uint32_t saved;
    if (word == VM_BREAKPOINT_WORD && SavedWord(reinterpret_cast<const uint32_t*>(bytes + pc), &saved)) word = saved;
    return word;
}

Program* Decode(const uint8_t* bytes, int32_t size)
{
    auto it = Cache().find(bytes);
    if (it != Cache().end() && it->second->size == size) {
        ++it->second->refs;
        return it->second;
    }
    auto* p = new Program();
    p->bytes = bytes;
    p->size = size < 0 ? 0 : size;
    p->map.assign(size_t(p->size / 4 + 1), -1);
    // First walk: where instructions start (branch targets need the whole map).
    std::vector<int32_t> starts;
    for (int32_t pc = 0; pc + 4 <= p->size;) {
        const uint32_t word = CodeWord(bytes, pc);
        p->map[size_t(pc / 4)] = int32_t(starts.size());
        starts.push_back(pc);
        pc += 4 + (VM_HasOperand(word) ? VM_OperandSize(VM_Type1(word)) : 0);
    }
    p->code.resize(starts.size() + 1);
    for (size_t n = 0; n < starts.size(); ++n) {
        const int32_t pc = starts[n];
        DInst* d = &p->code[n];
        const uint32_t word = CodeWord(bytes, pc);
        const int opsize = VM_HasOperand(word) ? VM_OperandSize(VM_Type1(word)) : 0;
        if (int64_t(pc) + 4 + opsize > p->size) {
            d->offset = pc;
            d->word = word;
            Bad(p, d, std::string(kVMOpcodes[VM_Opcode(word)].handler) + " :: the operand runs past the end of the code");
            continue;
        }
        DecodeOne(p, d, word, bytes + pc + 4, pc);
        if (d->op == OP_B && d->a == -1) d->a = int32_t(n) + 1;   // no-operation shapes
    }
    DInst& end = p->code.back();
    end = DInst{};
    end.op = OP_END;
    end.offset = p->size;
    for (DInst& d : p->code)
        if (d.op == OP_B || d.op == OP_BT || d.op == OP_BF) d.k.target = &p->code[size_t(d.a)];
    Fuse(p);
    // One entry for a call of a script (always the same callee), kCallSiteWays for a call.v.
    size_t calls = 0;
    for (const DInst& d : p->code) calls += d.op == OP_CALL_VALUE ? kCallSiteWays : d.op == OP_CALL_SCRIPT;
    p->sites.resize(calls);
    calls = 0;
    for (DInst& d : p->code)
        if (d.op == OP_CALL_VALUE || d.op == OP_CALL_SCRIPT) {
            d.k.site = &p->sites[calls];
            calls += d.op == OP_CALL_VALUE ? kCallSiteWays : 1;
        }
    p->refs = 1;
    Cache()[bytes] = p;
    for (size_t n = 0; n + 1 < p->code.size(); ++n)
        if (ReadWord(bytes + p->code[n].offset) == VM_BREAKPOINT_WORD && SavedWord(reinterpret_cast<const uint32_t*>(bytes + p->code[n].offset), nullptr))
            ArmAt(p, int32_t(n));
    return p;
}

void ArmDecoded(const uint32_t* address)
{
    int32_t index;
    if (Program* p = Holding(address, &index)) ArmAt(p, index);
}

void DisarmDecoded(const uint32_t* address)
{
    int32_t index;
    Program* p = Holding(address, &index);
    if (!p) return;
    for (auto& [at, d] : p->held) p->code[size_t(at)] = d;
    p->held.clear();
}

void Release(Program* program)
{
    ++g_codeGeneration;   // its buffer goes (and maybe its code entry and script): no call site may keep it
    if (!program || --program->refs > 0) return;
    auto it = Cache().find(program->bytes);
    if (it != Cache().end() && it->second == program) Cache().erase(it);
    for (CountedString* s : program->strings) CountedString_ReleaseRecord(s);
    delete program;
}

} // namespace vm

void VM_SetDebugStrings(const char* const* strings, int count)
{
    vm::g_debugStrings = strings;
    vm::g_debugStringCount = strings ? count : 0;
}

void VM_ReleaseDecoded(void** decoded, int32_t*) { vm::Release(reinterpret_cast<vm::Program*>(decoded)); }

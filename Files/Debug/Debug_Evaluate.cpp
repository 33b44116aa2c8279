// Expressions the IDE compiled, evaluated in the running game: watches and breakpoint conditions.
//
// The IDE compiles an expression into this runtime's bytecode itself and sends the code with the
// places the runtime must fill in: the variables and functions it names (by name, bound here to
// this game's ids), its string constants, and the string pushes that take them. Binding works on
// a private copy of the code; a listed place outside that copy is skipped, so a damaged request
// can never write past it. The bound code runs as an entry named "watch" through the interpreter
// with errors only recorded: a runtime error ends the expression at once and its value becomes
// the text "Unable to evaluate", while the game goes on as the expression left it.
//
// Self and other are those of the innermost running call while a script is held, else a spare
// evaluation instance made once (id 0, object 0, in no object list). The expression's local
// variables are its own: the interpreter keeps a call's locals in its stack slots by the code's
// own numbering, so the held script's locals are not visible to it.
#include "Files/Debug/Debug_Link.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStringPushWord = 0xC0070000u;   // push of an entry of the expression's strings
constexpr uint32_t kVariableIdMask = 0x07FFFFFFu;   // the low 27 bits of a variable operand
constexpr const char* kFailed = "Unable to evaluate";

struct CompiledExpression {
    std::string name;
    std::vector<uint8_t> code;
    struct VariableRef {
        uint32_t kind, offset;
    };
    struct VariableGroup {
        std::string name;
        std::vector<VariableRef> refs;
    };
    struct FunctionGroup {
        std::string name;
        std::vector<uint32_t> offsets;
    };
    std::vector<VariableGroup> variables;
    std::vector<FunctionGroup> functions;
    std::vector<std::string> strings;
    std::vector<uint32_t> pushes;
};

// Every count is bounded by what the request still holds, so a damaged count cannot make the
// reader allocate for entries that are not there.
bool ReadExpression(DebugReader& in, CompiledExpression* e)
{
    e->name = in.Text();
    e->code.clear();
    const uint32_t length = in.U32();
    if (!in.Has(length)) return false;
    e->code.assign(in.data + in.at, in.data + in.at + length);
    in.at += length;
    const uint32_t groups = in.U32();
    for (uint32_t g = 0; g < groups && in.Has(8); ++g) {
        CompiledExpression::VariableGroup group{in.Text(), {}};
        const uint32_t refs = in.U32();
        for (uint32_t r = 0; r < refs && in.Has(8); ++r) {
            const uint32_t kind = in.U32();
            group.refs.push_back({kind, in.U32()});
        }
        e->variables.push_back(std::move(group));
    }
    const uint32_t functions = in.U32();
    for (uint32_t f = 0; f < functions && in.Has(8); ++f) {
        CompiledExpression::FunctionGroup group{in.Text(), {}};
        const uint32_t refs = in.U32();
        for (uint32_t r = 0; r < refs && in.Has(4); ++r) group.offsets.push_back(in.U32());
        e->functions.push_back(std::move(group));
    }
    const uint32_t strings = in.U32();
    for (uint32_t s = 0; s < strings && in.Has(4); ++s) e->strings.push_back(in.Text());
    const uint32_t pushes = in.U32();
    for (uint32_t p = 0; p < pushes && in.Has(4); ++p) e->pushes.push_back(in.U32());
    return !in.bad;
}

void PutWord(std::vector<uint8_t>& code, int64_t at, uint32_t word)
{
    if (at < 0 || at + 4 > int64_t(code.size())) return;   // a place outside the code: skipped
    std::memcpy(code.data() + at, &word, 4);
}

uint32_t GetWord(const std::vector<uint8_t>& code, int64_t at)
{
    uint32_t word = 0;
    if (at >= 0 && at + 4 <= int64_t(code.size())) std::memcpy(&word, code.data() + at, 4);
    return word;
}

// Fills in the expression's places; function ids go `functionShift` bytes after their offsets.
void Bind(CompiledExpression& e, int functionShift)
{
    for (const CompiledExpression::VariableGroup& g : e.variables)
        for (const CompiledExpression::VariableRef& r : g.refs) {
            const int64_t at = int64_t(r.offset) + 4;
            const int32_t id = Variable_FindSlotByKind(g.name.c_str(), int(r.kind));
            PutWord(e.code, at, (GetWord(e.code, at) & ~kVariableIdMask) | (uint32_t(id) & kVariableIdMask));
        }
    for (const CompiledExpression::FunctionGroup& g : e.functions) {
        int id = -1;
        BuiltinTable_Find(g.name.c_str(), &id);
        for (uint32_t offset : g.offsets) PutWord(e.code, int64_t(offset) + functionShift, uint32_t(id));
    }
    for (uint32_t offset : e.pushes) PutWord(e.code, int64_t(offset) - 4, kStringPushWord);
}

CInstance* EvaluationInstance()
{
    if (!Debug_EvalInstance) {
        auto* instance = new CInstance(0, 0);
        GC_RegisterObject(instance);   // a root of every collection while it is held (Code_GC)
        Debug_EvalInstance = instance;
    }
    return Debug_EvalInstance;
}

// Runs the bound expression; the value it returns, or the failure text.
RValue Evaluate(const CompiledExpression& e)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    if (e.code.empty()) {
        RValue_InitString(&result, kFailed);
        return result;
    }
    result.kind = RVK_UNSET;
    const bool recording = Error_Recording(), dialogs = Error_ShowDialogs();
    Error_SetRecording(true);
    Error_SetShowDialogs(false);
    Error_ClearRecordedFlag();

    KKObjectBase* self = EvaluationInstance();
    KKObjectBase* other = self;
    VMCallView held;
    if (VM_CallViews(&held, 1) == 1) {
        if (held.self) self = held.self;
        if (held.other) other = held.other;
    }

    CCode code(-1, 0);   // outside the chain: not part of the game's code map
    code.m_pName = "watch";
    auto* vm = new VMBuffer();
    vm->m_size = int32_t(e.code.size());
    vm->m_pBuffer = static_cast<uint8_t*>(MemoryManager::Alloc(e.code.size(), __FILE__, __LINE__, false));
    vm->m_ownsBuffer = true;
    std::memcpy(vm->m_pBuffer, e.code.data(), e.code.size());
    code.m_pVM = vm;

    std::vector<const char*> strings;
    for (const std::string& s : e.strings) strings.push_back(s.c_str());
    VM_SetDebugStrings(strings.data(), int(strings.size()));

    const int32_t stepKind = g_DebugLink.stepKind;
    g_DebugLink.stepKind = -1;   // stepping never stops inside an expression
    bool failed = false;
    try {
        failed = !VM_ExecCode(reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other), &code, &result, nullptr, 0, 0);
    } catch (const KKPFLException&) {
        failed = true;   // a thrown value leaves the expression: it has no value
    }
    g_DebugLink.stepKind = stepKind;
    VM_SetDebugStrings(nullptr, 0);

    if (failed || Error_RecordedFlag()) {
        RValue_FreeIfRef(&result);
        RValue_InitString(&result, kFailed);
    }
    Error_ClearRecordedFlag();
    Error_SetRecording(recording);
    Error_SetShowDialogs(dialogs);
    return result;
}

} // namespace

void Debug_EvaluateWatches(DebugReader& in, DebugWriter& out)
{
    const uint32_t n = in.U32();
    const size_t count = out.Placeholder();
    uint32_t answered = 0;
    for (; answered < n && in.Has(4); ++answered) {   // a count beyond the request: those it holds
        const uint32_t id = in.U32();
        CompiledExpression e;
        const bool read = ReadExpression(in, &e);
        if (read) Bind(e, 0);
        RValue value = read ? Evaluate(e) : RValue();
        if (!read) RValue_InitString(&value, kFailed);
        out.U32(id);
        Debug_WriteValue(&value, out);
        RValue_FreeIfRef(&value);
    }
    out.Patch(count, answered);
}

RValue Debug_EvaluateCondition(const uint8_t* condition, int length)
{
    DebugReader in{condition, size_t(length > 0 ? length : 0), 0};
    CompiledExpression e;
    // An unreadable condition evaluates as empty code: the failure text. One return of a call, so
    // no copy of the value (a copy takes a reference that nothing would release).
    if (!condition || !ReadExpression(in, &e)) e.code.clear();
    else Bind(e, 4);
    return Evaluate(e);
}

bool Debug_ConditionPauses(const RValue& value)
{
    const uint32_t kind = RValue_GetKind(&value);
    if (kind == RVK_NUMBER || kind == RVK_BOOL) return value.real > 0.5;
    return kind == RVK_STRING && value.AsString() && std::strcmp(value.AsString(), kFailed) == 0;
}

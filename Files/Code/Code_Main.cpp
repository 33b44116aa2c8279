/*
 * Builds the table of code entries and runs them. Adding an entry constructs a CCode, which takes
 * its native function from the script link or its bytecode from the game data's code chunk, so
 * those sources have to be in place first. Running tries the entry as a compiled event, then goes
 * by its kind to a native script, the bytecode interpreter or a stored value. The table owns the
 * entries, while a separate chain links them for walking and is kept up to date by their
 * constructor and destructor.
 */
#include "Files/Code/Code_Main.h"

#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Files/Code/Code_Profiler.h"
#include "Platform/MemoryManager.h"

#include <cstring>

bool g_CompiledBuild = true;
bool g_CodeExecutionOn = true;
bool g_CodeErrorFlag = false;
RValue* g_ScriptArguments = nullptr;
int g_ScriptArgumentCount = 0;

namespace {

// Chain through m_pNext, newest entry first. It owns nothing; entries put themselves on and take
// themselves off.
CCode* g_chainHead = nullptr;
int g_chainCount = 0;

// Entries by position, as handed out by Code_Add. A position may hold null.
CCode** g_table = nullptr;
int32_t g_tableCount = 0;
int32_t g_tableCapacity = 0;

const char kEmptyText[] = "";

uint32_t ReadU32(const uint8_t* p)
{
    // Copied bytewise because offsets in the game data need not be aligned for a direct 32-bit
    // load.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// True when [offset, offset + bytes) lies inside the game data block.
bool InWad(int64_t offset, int64_t bytes)
{
    // The sum is formed in 64 bits, so an offset and size read as 32-bit words cannot wrap back
    // into range.
    return g_pWADBaseAddress && offset >= 0 && bytes >= 0 && offset + bytes <= g_WADSize;
}

int32_t CodeChunkCount()
{
    if (!g_pCodeChunk || !IsPointerInWad(g_pCodeChunk + 4)) return 0;
    const int64_t count = ReadU32(g_pCodeChunk);
    // The stored count is cut to the 4-byte offsets that fit before the end of the data: a count
    // of 1000 with 40 bytes left gives 10.
    const int64_t room = (g_pWADBaseAddress + g_WADSize - (g_pCodeChunk + 4)) / 4;
    return int32_t(count < room ? count : room);
}

// Reads entry `index` of the code chunk into the entry and its buffer (see the module comment of
// the loader for the layout). Offsets that leave the game data leave the entry without bytecode.
void ReadChunkEntry(CCode* code, int32_t index, uint32_t topBit)
{
    const int64_t entry = ReadU32(g_pCodeChunk + 4 + 4 * int64_t(index));
    const bool v15 = g_BytecodeVersion >= 15;
    if (!InWad(entry, v15 ? 20 : 12)) return;
    const uint8_t* e = g_pWADBaseAddress + entry;
    const uint32_t nameOffset = ReadU32(e);
    if (nameOffset && InWad(nameOffset, 1)) code->m_pName = reinterpret_cast<const char*>(g_pWADBaseAddress + nameOffset);
    const int64_t size = ReadU32(e + 4);
    const uint16_t locals = ReadU16(e + 8);
    const uint16_t argWord = ReadU16(e + 10);
    // From version 15 on, the bytecode lies elsewhere and is found by a signed distance from the
    // entry's own field at +12: entry 1000 with distance -200 starts at 812. Older entries carry
    // it inline after the name and size words.
    const int64_t start = v15 ? entry + 12 + int32_t(ReadU32(e + 12)) : entry + 8;
    if (InWad(start, size) && size <= INT32_MAX) {
        auto* vm = new VMBuffer();
        vm->m_size = int32_t(size);
        vm->m_numLocals = locals;
        vm->m_argWord = argWord;
        // Points straight into the game data, which therefore has to outlive the entry; m_owned is
        // not set, unlike for the line words below.
        vm->m_pBuffer = g_pWADBaseAddress + start;
        code->m_pVM = vm;
    }
    if (v15) {
        code->m_numLocals = locals;
        code->m_scriptOrOffset = int32_t(ReadU32(e + 16));
        code->m_argCount = argWord & 0x1FFF;
    }
    // The low 13 bits of the word are the argument count and the top 3 are flags: 0x6002 gives
    // count 2 and flags 3. The top bit of the index is kept as the sign bit of m_flags.
    code->m_flags = int32_t(argWord >> 13) | int32_t(topBit);
    // The debug side file's source text and line information, when it has them.
    if (const char* text = DebugInfo_SourceText(index)) code->m_pText = text;
    const uint8_t* words = nullptr;
    if (const int32_t n = DebugInfo_LineWords(index, &words); n > 0) {
        auto* lines = new VMBuffer();
        lines->m_size = 4 * n;
        lines->m_pBuffer = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(lines->m_size), __FILE__, __LINE__, false));
        lines->m_owned = true;
        std::memcpy(lines->m_pBuffer, words, size_t(lines->m_size));
        code->m_pVMDebugInfo = lines;
    }
}

} // namespace

// ---- CCode --------------------------------------------------------------------------------------------

CCode::CCode(int32_t index, uint8_t kind)
{
    // The top bit of the index is a mark and not part of the position: 0x80000005 becomes m_index
    // 5 with the mark set aside.
    const uint32_t topBit = uint32_t(index) & 0x80000000u;
    m_index = int32_t(uint32_t(index) & 0x7FFFFFFFu);
    if (g_CompiledBuild) {
        if (g_pScriptLink && m_index < g_pScriptLink->compiledScriptCount) {
            m_pCompiled = &g_pScriptLink->compiledScripts[m_index];
            m_pName = m_pCompiled->name;
            m_scriptOrOffset = (std::strncmp(m_pName, "pfl_Script", 10) == 0 ||
                                std::strncmp(m_pName, "pfl_GlobalScript", 16) == 0) ? 1 : 0;
        }
        // Set before the chunk is read, so that source text from the debug file can replace it.
        m_pText = kEmptyText;
        // An entry the link does not compile carries bytecode when the code chunk has it.
        if (!m_pCompiled && m_index < CodeChunkCount()) ReadChunkEntry(this, m_index, topBit);
    } else if (m_index < CodeChunkCount()) {
        ReadChunkEntry(this, m_index, topBit);
    } else {
        m_pText = kEmptyText;
    }
    m_pText2 = m_pText;
    // Stored one higher than passed in: kinds 0 and 1 become 1 and 2, which Code_Run executes, and
    // 2 becomes 3, which yields m_value.
    m_kind = int32_t(kind) + 1;
    // An index with the top bit set is negative here, so a marked entry stays off the chain and
    // out of its count.
    if (index >= 0) {
        m_pNext = g_chainHead;
        g_chainHead = this;
        ++g_chainCount;
    }
    (void)topBit;
}

CCode::~CCode()
{
    if (!m_unlinked) {
        // Walks the links themselves, so removing the head needs no special case. An entry that
        // was never chained is not found, and the count stays as it is.
        for (CCode** p = &g_chainHead; *p; p = &(*p)->m_pNext)
            if (*p == this) {
                *p = m_pNext;
                --g_chainCount;
                break;
            }
    }
    delete m_pVM;
    delete m_pVMDebugInfo;
    RValue_FreeIfRef(&m_value);
}

KKObjectBase* CCode::GetStaticStruct()
{
    // Created on first request; later calls return the same struct.
    if (!m_pStaticStruct) m_pStaticStruct = StaticStruct_Create();
    return m_pStaticStruct;
}

KKObjectBase* StaticStruct_Create()
{
    KKObjectBase* s = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    s->m_flags |= KKOF_EXTENSIBLE;
    s->m_prototype = nullptr;
    s->m_className = "[[Method]]";
    s->SetDefaultHooks();
    // The struct has no prototype, so toString is added to it directly, wrapped as an object value
    // around the native function.
    RValue fn;
    fn.kind = RVK_OBJECT;
    fn.flags = 0;
    fn.obj = new CScriptRef(&Struct_DefaultToString);
    s->AddValue("toString", &fn, KKMF_CONFIGURABLE | KKMF_WRITABLE);
    ObjectContainer_Add(s);
    return s;
}

VMBuffer::~VMBuffer()
{
    VM_ReleaseDecoded(m_pDecoded, m_pOffsetMap);
    // Bytecode buffers borrow game data and must not be freed here; copied line words are owned
    // and are.
    if (m_pBuffer && m_owned) MemoryManager::Free(m_pBuffer);
}

CCode* Code_ChainHead() { return g_chainHead; }
int Code_ChainCount() { return g_chainCount; }

// ---- The code table -----------------------------------------------------------------------------------

int Code_CompiledCount()
{
    if (g_CompiledBuild) return g_pScriptLink ? g_pScriptLink->compiledScriptCount : 0;
    return CodeChunkCount();
}

int Code_Add(int32_t index, uint8_t kind)
{
    if (g_tableCount + 1 > g_tableCapacity) {
        // Grows by half: 10 becomes 15. An empty table gets 0 from this, so it starts at the
        // number of compiled entries, or at 1 when there are none.
        int64_t capacity = (3 * int64_t(g_tableCapacity) + 1) / 2;
        if (capacity <= g_tableCount) capacity = Code_CompiledCount();
        if (capacity <= g_tableCount) capacity = g_tableCount + 1;   // never stall at a full table
        auto* grown = static_cast<CCode**>(MemoryManager::Realloc(g_table, uint64_t(capacity) * sizeof(CCode*),
                                                                 "Platform\\MemoryManager", 75));
        if (!grown) return 0;
        g_table = grown;
        g_tableCapacity = int32_t(capacity);
    }
    CCode* code = nullptr;
    // Index -1 still takes up a position, holding null, so later positions do not shift. Code_Get
    // then returns null for it, just as for a position out of range.
    if ((g_pCodeChunk || g_CompiledBuild) && index != -1) code = new CCode(index, kind);
    g_table[g_tableCount] = code;
    return g_tableCount++;
}

CCode* Code_Get(int position) { return position >= 0 && position < g_tableCount ? g_table[position] : nullptr; }
int Code_Count() { return g_tableCount; }

void Code_FreeTable()
{
    // Deleting an entry also takes it off the chain, and null positions are harmless. The reset
    // below lets Code_Add start again from an empty table.
    for (int32_t i = 0; i < g_tableCount; ++i) delete g_table[i];
    MemoryManager::Free(g_table);
    g_table = nullptr;
    g_tableCount = 0;
    g_tableCapacity = 0;
}

// ---- Running ------------------------------------------------------------------------------------------

bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int mode)
{
    // With execution switched off or no entry there is nothing to do, and this counts as success;
    // result is left untouched.
    if (!g_CodeExecutionOn || !code) return true;
    // Asks for an event function before opening the scope, so that an entry handled further down
    // is not recorded twice.
    if (__builtin_expect(g_ProfilerActive, 0) && Code_CompiledEventFunction(code)) {
        ProfilerCodeScope scope(code->m_index);   // a profiled run of the event's code entry
        return Code_RunCompiledEvent(self, other, code);
    }
    if (Code_RunCompiledEvent(self, other, code)) return true;
    // Reached only when the entry did not run as a compiled event, so such a run leaves the flag
    // as it was.
    g_CodeErrorFlag = false;
    if (code->m_kind == 1 || code->m_kind == 2) {
        if (code->m_pCompiled && code->m_pCompiled->function) {
            // The table keeps functions as void*, so the cast relies on the entry having the
            // PFUNC_SCRIPT form. It is called with no arguments, and result must not be null
            // because it is dereferenced.
            auto fn = reinterpret_cast<PFUNC_SCRIPT>(code->m_pCompiled->function);   // "pfl_Script..." entries
            if (__builtin_expect(g_ProfilerActive, 0)) {
                ProfilerCodeScope scope(code->m_index);
                fn(self, other, *result, 0, nullptr);
            } else {
                fn(self, other, *result, 0, nullptr);
            }
        } else if (code->m_pVM && code->m_pVM->m_size > 0) {
            // Unlike the native call, the interpreter receives the current global script
            // arguments. An entry with neither a function nor any bytecode does nothing and still
            // returns true.
            VM_ExecCode(self, other, code, result, g_ScriptArguments, g_ScriptArgumentCount, mode);
        }
    } else if (code->m_kind == 3) {
        RValue_Assign(result, &code->m_value);
    }
    return true;
}

bool Code_RunOrErrorString(CInstance* self, CInstance* other, CCode* code, RValue* result, int mode)
{
    return Code_Run(self, other, code, result, mode);
}

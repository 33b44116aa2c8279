// The game's code map for the IDE (command 2): which code entries exist, where each one's bytecode
// lies in memory, and how code belongs to objects, scripts, rooms, instances and timelines, with
// the names of the built-in functions and of the named variables.
//
// The IDE turns a breakpoint on a source line into one of these addresses (command 9), so every
// address is the bytecode's own address in this process, sent as u64; code that runs natively
// (the compiled application) has none and goes out as 0. Sections open with a four-letter tag
// written as a u32 value, so their bytes run in the opposite order on the wire.
#include "Files/Debug/Debug_Link.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Data/Data_File.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"

namespace {

constexpr uint32_t kTagVersion = 0x5645525F;     // "VER_"
constexpr uint32_t kTagCode = 0x434F4445;        // "CODE"
constexpr uint32_t kTagObjects = 0x4F424A5F;     // "OBJ_"
constexpr uint32_t kTagScripts = 0x53435254;     // "SCRT"
constexpr uint32_t kTagFunctions = 0x46554E43;   // "FUNC"
constexpr uint32_t kTagRooms = 0x43434F44;       // "CCOD"
constexpr uint32_t kTagTimelines = 0x544D4C4E;   // "TMLN"
constexpr uint32_t kDumpVersion = 17;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kEventTypes = 15;

uint64_t BytecodeAddress(const CCode* code)
{
    return code && code->m_pVM ? uint64_t(uintptr_t(code->m_pVM->m_pBuffer)) : 0;
}

// The bytecode of code entry `index`: a held entry's, else read from the code chunk once.
uint64_t BytecodeAddressOf(int32_t index)
{
    if (index < 0) return 0;
    for (CCode* c = Code_ChainHead(); c; c = c->m_pNext)
        if (c->m_index == index && c->m_pVM) return BytecodeAddress(c);
    CCode probe(index, 0);   // bytecode inside the game data stays where it is after the probe
    return BytecodeAddress(&probe);
}

void WriteObjects(DebugWriter& out)
{
    const size_t count = out.Placeholder();
    uint32_t n = 0;
    Object_ForEach([&](CObject* o) {
        out.U32(uint32_t(o->index));
        out.U32(o->flags);
        out.U32(uint32_t(o->spriteIndex));
        out.U32(uint32_t(o->maskIndex));
        out.U32(uint32_t(o->depth));
        out.U32(uint32_t(o->parentIndex));
        Debug_WriteString(out, o->Name());
        for (int type = 0; type < kEventTypes; ++type) {
            const size_t events = out.Placeholder();
            uint32_t k = 0;
            o->events.ForEach([&](int64_t key, CEvent* e) {
                if (Event_KeyType(key) != type) return;
                const CCode* code = e ? e->code : nullptr;
                out.U32(uint32_t(Event_KeySubtype(key)));
                out.U32(code ? uint32_t(code->m_index) : kNone);
                out.U64(BytecodeAddress(code));
                Debug_WriteString(out, code ? code->m_pName : nullptr);
                ++k;
            });
            out.Patch(events, k);
        }
        ++n;
    });
    out.Patch(count, n);
}

void WriteScripts(DebugWriter& out)
{
    const int scripts = Script_Count();
    out.U32(uint32_t(scripts));
    for (int i = 0; i < scripts; ++i) {
        const CScript* s = Script_GetByIndex(i);
        const CCode* code = s ? s->GetCode() : nullptr;
        if (code) {
            out.U32(uint32_t(s->m_hasText ? code->m_index : s->m_codeIndex) & 0x7FFFFFFFu);
            const uint64_t address = BytecodeAddress(code);
            out.U64(address);
            out.U64(address + uint64_t(code->m_pVM ? code->m_scriptOrOffset : 0));
        } else {
            out.U32(kNone);
        }
        Debug_WriteString(out, s ? s->m_pName : nullptr);
    }
}

void WriteFunctionNames(DebugWriter& out)
{
    const int functions = BuiltinTable_Count();
    out.U32(uint32_t(functions));
    for (int i = 0; i < functions; ++i) {
        const BuiltinFunction* f = BuiltinTable_Record(i);
        Debug_WriteString(out, f ? f->name : nullptr);
    }
    const size_t count = out.Placeholder();
    const int32_t names = Variable_SlotNameCount();
    uint32_t n = 0;
    for (int32_t i = 0; i < names; ++i) {
        const int32_t id = kVariableSlotBase + i;
        const char* name = Variable_GetSlotName(0, id);
        if (!name || !*name || std::strcmp(name, "<unknown variable>") == 0) continue;
        out.S32(id);
        Debug_WriteString(out, name);
        ++n;
    }
    out.Patch(count, n);
    g_DebugLink.idLimit = kVariableSlotBase + names;
}

void WriteRooms(DebugWriter& out)
{
    const int32_t rooms = Room_Number();
    out.U32(uint32_t(rooms));
    int32_t named = 0;   // instances with creation code so far, counted over all rooms
    for (int32_t r = 0; r < rooms; ++r) {
        const CRoom* room = Room_Data(r);
        Debug_WriteString(out, room && room->name && *room->name ? room->name : nullptr);
        if (room && room->creationCode >= 0) {
            out.U32(uint32_t(room->creationCode));
            out.U64(BytecodeAddressOf(room->creationCode));
        } else {
            out.U32(kNone);
        }
        const size_t count = out.Placeholder();
        uint32_t n = 0;
        if (room)
            for (const RoomInstanceRecord& record : room->instanceRecords) {
                if (record.id < 0 || record.creationCode < 0) continue;
                out.U32(uint32_t(record.creationCode));
                out.U64(BytecodeAddressOf(record.creationCode));
                Debug_WriteString(out, DebugInfo_InstanceName(named++));
                out.U32(uint32_t(record.id));
                ++n;
            }
        out.Patch(count, n);
    }
}

void WriteTimelines(DebugWriter& out)
{
    const int32_t timelines = TimeLine_Length();
    out.U32(uint32_t(timelines));
    for (int32_t t = 0; t < timelines; ++t) {
        const CTimeLine* timeline = TimeLine_Data(t);
        Debug_WriteString(out, timeline ? TimeLine_Name(t) : nullptr);
        const int32_t moments = timeline ? timeline->MomentCount() : 0;
        out.U32(uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const TimeLineEntry e = timeline->GetEvent(m);
            const CCode* code = nullptr;
            if (TimeLineEntry_IsScript(e)) {
                const CScript* s = Script_GetByIndex(TimeLineEntry_Script(e));
                code = s ? s->GetCode() : nullptr;
            } else if (const CEvent* event = TimeLineEntry_Event(e)) {
                code = event->code;
            }
            out.U32(uint32_t(timeline->GetTime(m)));
            out.U32(code ? uint32_t(code->m_index) : kNone);
            out.U64(BytecodeAddress(code));
        }
    }
}

} // namespace

void Debug_WriteGameInfo(DebugWriter& out)
{
    out.Header(2);
    out.U32(kTagVersion);
    out.U32(kDumpVersion);
    out.U32(0);   // the operating-system type the IDE knows this runner by
    out.U32(kTagCode);
    // The count is of the entries that follow: every code entry of the chain, scripts' and
    // events' included, which the code table alone does not hold. The IDE reads as many entries
    // as the count says, so the table's size would shift every section after this one.
    const size_t count = out.Placeholder();
    int named = 0;
    for (CCode* c = Code_ChainHead(); c; c = c->m_pNext, ++named) {
        out.U32(uint32_t(c->m_index));
        Debug_WriteString(out, c->m_pName);
    }
    out.Patch(count, uint32_t(named));
    out.U32(kTagObjects);
    WriteObjects(out);
    out.U32(kTagScripts);
    WriteScripts(out);
    out.U32(kTagFunctions);
    WriteFunctionNames(out);
    out.U32(kTagRooms);
    WriteRooms(out);
    out.U32(kTagTimelines);
    WriteTimelines(out);
    g_DebugConsole.Output("%d code buffers added (%d)\n", named, int(out.bytes.size()));
    out.PatchLength();
}

void Debug_SendGameInfo(kkSocket* client, DebugWriter& out)
{
    out.bytes.clear();
    Debug_WriteGameInfo(out);
    Debug_SendBytes(client, out.bytes.data(), int(out.bytes.size()));
}

// The ds_* built-ins.
//
// Every built-in takes the structure index first, validates it against the table of its kind
// ("Data structure with index does not exist.") and then calls the record (Support_Data_Structures).
// Map built-ins run under DsMutex, except the secure save and load forms; the others run on the
// main thread without it. A built-in called with fewer arguments than it reads reports the wrong
// count and does nothing, so no argument beyond argc is ever read.
#include "Files/Function/Function_Data_Structures.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Base64.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Function/Function_File.h"
#include "Files/IO/LoadSave.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Passed to the buffer writer by F_MapSecureSaveBuffer, whose image is read back up to the end of
// the buffer and so needs no terminator.
constexpr int eBuffer_Text = 13;         // buffer data type: text without a terminator
// F_MapCreate clamps to this value, which is itself still allowed.
constexpr int kMaxMapBuckets = 1 << 20;  // a bucket count asked of ds_map_create is kept below this

// Gives each built-in the common signature with result, argc and args in scope. The other macros
// and the helpers rely on those names, and the unused marks let a body ignore the ones it does not
// need.
#define DS_BUILTIN(name) void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)
// Must stand before the first read of an argument, and only in a function returning void, because
// it returns from the function it is written in. The name reported is that of the running
// built-in, so shared helpers such as MapAddNested still report the name the script called. The
// do/while wrapper makes it act as one statement.
#define DS_NEED(n)                                                                                        \
    do {                                                                                                  \
        if (argc < (n)) {                                                                                 \
            RaiseRuntimeError("%s() - wrong number of arguments", CurrentBuiltin ? CurrentBuiltin->name : "ds"); \
            return;                                                                                       \
        }                                                                                                 \
    } while (0)

void BadIndex() { RaiseRuntimeError("%s", g_DsBadIndexMessage); }

// A position or id argument: -1, which no structure has, for a number that is no index (NaN, an infinity,
// beyond 32 bits).
int Position(RValue* args, int i)
{
    int32_t position;
    Limits_ReadIndex(args, i, &position);
    return position;
}

// Raising the error does not leave the function, so callers get null and must stop themselves.
// That is why each use sits in an if or is followed by a null test. Since Position yields -1 for a
// number that is no index, NaN ends in the same error as an unknown index.
template <typename T>
T* Arg(DsTable<T>& table, RValue* args, int i)
{
    T* record = table.Get(Position(args, i));
    if (!record) BadIndex();
    return record;
}

// A copy for a script: the mark byte of the kind word cleared.
inline void SetUnmarked(RValue& r, const RValue* v)
{
    RValue_Assign(&r, v);
    // Only the script's copy loses the mark. The stored value keeps it, so the structure still
    // knows that the entry names a nested list or map.
    r.kind &= ~DS_MARK_BYTE;
}

// The read built-ins are registered with two arguments, so the optional third is looked at only
// when argc says it is there. Any number that reads as above zero turns the flag on.
inline bool LegacyFlag(int argc, RValue* args) { return argc > 2 && KKGI32(args, 2) > 0; }

// Destroys the record at an index below the table count; an empty slot is ignored.
template <typename T>
void DestroyIndex(DsTable<T>& table, int index)
{
    // The range is tested here instead of through Arg, because Arg would raise an error for an
    // empty slot as well. With a count of 3, index 3 raises, while index 1 that was destroyed
    // before passes without an error.
    if (index < 0 || index >= table.count) {
        BadIndex();
        return;
    }
    table.Destroy(index);
}

// ---- Common ----------------------------------------------------------------------------------

DS_BUILTIN(F_DsSetPrecision)
{
    DS_NEED(1);
    // The setting is made once for the comparison code and takes no structure index, so it is not
    // tied to one structure.
    DsCompare_SetPrecision(KKGR(args, 0));
}

DS_BUILTIN(F_DsExists)
{
    DS_NEED(2);
    // The second argument names the kind of structure. An index that is no number arrives as -1,
    // so the answer is 0 and no error is raised.
    Result_SetReal(result, DS_Exists(Position(args, 0), KKGI32(args, 1)) ? 1 : 0);
}

// ---- Stacks ----------------------------------------------------------------------------------

DS_BUILTIN(F_StackCreate) { Result_SetReal(result, g_DsStacks.Add(new CDS_Stack)); }
DS_BUILTIN(F_StackDestroy) { DS_NEED(1); DestroyIndex(g_DsStacks, Position(args, 0)); }
DS_BUILTIN(F_StackClear) { DS_NEED(1); if (auto* s = Arg(g_DsStacks, args, 0)) s->Clear(); }

DS_BUILTIN(F_StackCopy)
{
    DS_NEED(2);
    CDS_Stack* d = Arg(g_DsStacks, args, 0);
    // The destination is argument 0 and the source argument 1. The source is looked up only once
    // the destination is known to exist, so a call with two bad indices raises one error, not two.
    // The other copy built-ins follow the same pattern.
    CDS_Stack* s = d ? Arg(g_DsStacks, args, 1) : nullptr;
    if (s) d->Copy(s);
}

DS_BUILTIN(F_StackSize) { DS_NEED(1); if (auto* s = Arg(g_DsStacks, args, 0)) Result_SetReal(result, s->m_Count); }
DS_BUILTIN(F_StackEmpty) { DS_NEED(1); if (auto* s = Arg(g_DsStacks, args, 0)) Result_SetReal(result, s->m_Count == 0); }

DS_BUILTIN(F_StackPush)
{
    if (argc < 2) {
        BadIndex();
        return;
    }
    // All values after the index are pushed in argument order, so the last one given ends up on
    // top. The number of arguments is open, which the table marks with -1.
    if (auto* s = Arg(g_DsStacks, args, 0))
        for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}

DS_BUILTIN(F_StackPop) { DS_NEED(1); if (auto* s = Arg(g_DsStacks, args, 0)) s->Pop(&result); }

DS_BUILTIN(F_StackTop)
{
    DS_NEED(1);
    // A null from Top leaves the result as the caller set it. Pop, by contrast, is handed the
    // result and fills it itself.
    if (auto* s = Arg(g_DsStacks, args, 0))
        if (RValue* v = s->Top()) RValue_Assign(&result, v);
}

DS_BUILTIN(F_StackWrite) { DS_NEED(1); if (auto* s = Arg(g_DsStacks, args, 0)) s->Write(&result); }

DS_BUILTIN(F_StackRead)
{
    DS_NEED(2);
    // The text comes from argument 1, and the optional flag is worked out by LegacyFlag and passed
    // along to the reader.
    if (auto* s = Arg(g_DsStacks, args, 0)) s->Read(KKGS(args, 1), LegacyFlag(argc, args));
}

// ---- Queues ----------------------------------------------------------------------------------

DS_BUILTIN(F_QueueCreate) { Result_SetReal(result, g_DsQueues.Add(new CDS_Queue)); }
DS_BUILTIN(F_QueueDestroy) { DS_NEED(1); DestroyIndex(g_DsQueues, Position(args, 0)); }
DS_BUILTIN(F_QueueClear) { DS_NEED(1); if (auto* q = Arg(g_DsQueues, args, 0)) q->Clear(); }

DS_BUILTIN(F_QueueCopy)
{
    DS_NEED(2);
    CDS_Queue* d = Arg(g_DsQueues, args, 0);
    CDS_Queue* s = d ? Arg(g_DsQueues, args, 1) : nullptr;
    if (s) d->Copy(s);
}

DS_BUILTIN(F_QueueSize) { DS_NEED(1); if (auto* q = Arg(g_DsQueues, args, 0)) Result_SetReal(result, q->Size()); }
DS_BUILTIN(F_QueueEmpty) { DS_NEED(1); if (auto* q = Arg(g_DsQueues, args, 0)) Result_SetReal(result, q->IsEmpty()); }

DS_BUILTIN(F_QueueEnqueue)
{
    if (argc < 2) return;
    // Each value after the index is added on its own, first to last, so one call with three values
    // equals three calls with one value each.
    if (auto* q = Arg(g_DsQueues, args, 0))
        for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

DS_BUILTIN(F_QueueDequeue) { DS_NEED(1); if (auto* q = Arg(g_DsQueues, args, 0)) q->Dequeue(&result); }

DS_BUILTIN(F_QueueHead)
{
    DS_NEED(1);
    if (auto* q = Arg(g_DsQueues, args, 0))
        if (RValue* v = q->Head()) RValue_Assign(&result, v);
}

DS_BUILTIN(F_QueueTail)
{
    DS_NEED(1);
    if (auto* q = Arg(g_DsQueues, args, 0))
        if (RValue* v = q->Tail()) RValue_Assign(&result, v);
}

DS_BUILTIN(F_QueueWrite) { DS_NEED(1); if (auto* q = Arg(g_DsQueues, args, 0)) q->Write(&result); }

DS_BUILTIN(F_QueueRead)
{
    DS_NEED(2);
    if (auto* q = Arg(g_DsQueues, args, 0)) q->Read(KKGS(args, 1), LegacyFlag(argc, args));
}

// ---- Lists -----------------------------------------------------------------------------------

DS_BUILTIN(F_ListCreate) { Result_SetReal(result, DsList_CreateIndex()); }

DS_BUILTIN(F_ListDestroy) { DS_NEED(1); DestroyIndex(g_DsLists, Position(args, 0)); }
DS_BUILTIN(F_ListClear) { DS_NEED(1); if (auto* l = Arg(g_DsLists, args, 0)) l->Clear(); }

DS_BUILTIN(F_ListCopy)
{
    DS_NEED(2);
    CDS_List* d = Arg(g_DsLists, args, 0);
    CDS_List* s = d ? Arg(g_DsLists, args, 1) : nullptr;
    if (s) d->Copy(s);
}

DS_BUILTIN(F_ListSize) { DS_NEED(1); if (auto* l = Arg(g_DsLists, args, 0)) Result_SetReal(result, l->m_Size); }
DS_BUILTIN(F_ListEmpty) { DS_NEED(1); if (auto* l = Arg(g_DsLists, args, 0)) Result_SetReal(result, l->IsEmpty()); }

DS_BUILTIN(F_ListAdd)
{
    if (argc < 2) {
        BadIndex();
        return;
    }
    if (auto* l = Arg(g_DsLists, args, 0))
        for (int i = 1; i < argc; ++i) l->Add(&args[i]);
}

// Position turns a number that cannot be an index into -1 before the list sees it, so NaN cannot
// be truncated into some valid slot.
DS_BUILTIN(F_ListInsert) { DS_NEED(3); if (auto* l = Arg(g_DsLists, args, 0)) l->Insert(Position(args, 1), &args[2]); }
DS_BUILTIN(F_ListReplace) { DS_NEED(3); if (auto* l = Arg(g_DsLists, args, 0)) l->Replace(Position(args, 1), &args[2]); }
DS_BUILTIN(F_ListDelete) { DS_NEED(2); if (auto* l = Arg(g_DsLists, args, 0)) l->Delete(Position(args, 1)); }
DS_BUILTIN(F_ListFindIndex) { DS_NEED(2); if (auto* l = Arg(g_DsLists, args, 0)) Result_SetReal(result, l->FindIndex(&args[1])); }

DS_BUILTIN(F_ListFindValue)
{
    // The value goes back through SetUnmarked, so a nested list's entry reads as its plain index.
    // A position without an entry leaves the result untouched.
    DS_NEED(2);
    if (auto* l = Arg(g_DsLists, args, 0))
        if (RValue* v = l->GetValue(Position(args, 1))) SetUnmarked(result, v);
}

// Tests the mark on the stored entry itself, because the copies handed to scripts have lost it. A
// position without an entry leaves the result unset instead of answering false.
void ListIsMarked(RValue& result, int argc, RValue* args, uint32_t mark)
{
    DS_NEED(2);
    if (auto* l = Arg(g_DsLists, args, 0))
        if (RValue* v = l->GetValue(Position(args, 1))) Result_SetBool(result, (v->kind & mark) != 0);
}

DS_BUILTIN(F_ListIsMap) { ListIsMarked(result, argc, args, DS_MARK_MAP); }
DS_BUILTIN(F_ListIsList) { ListIsMarked(result, argc, args, DS_MARK_LIST); }

void ListMark(RValue& result, int argc, RValue* args, uint32_t mark)
{
    DS_NEED(2);
    CDS_List* l = Arg(g_DsLists, args, 0);
    if (!l) return;
    RValue* v = l->GetValue(Position(args, 1));
    if (!v) {
        // Minus one reports that there is no entry at this position; nothing has been marked.
        Result_SetReal(result, -1);
        return;
    }
    // The mark is set in place on the stored entry, and the value is not checked to name a live
    // structure. Marks are added, not swapped, so an earlier mark stays set beside the new one.
    v->kind |= mark;
    SetUnmarked(result, v);
}

DS_BUILTIN(F_ListMarkAsList) { ListMark(result, argc, args, DS_MARK_LIST); }
DS_BUILTIN(F_ListMarkAsMap) { ListMark(result, argc, args, DS_MARK_MAP); }
// The second argument is read as a boolean and passed to the list as the sort direction.
DS_BUILTIN(F_ListSort) { DS_NEED(2); if (auto* l = Arg(g_DsLists, args, 0)) l->Sort(KKGB(args, 1)); }
DS_BUILTIN(F_ListShuffle) { DS_NEED(1); if (auto* l = Arg(g_DsLists, args, 0)) l->Shuffle(); }
DS_BUILTIN(F_ListWrite) { DS_NEED(1); if (auto* l = Arg(g_DsLists, args, 0)) l->Write(&result); }

DS_BUILTIN(F_ListRead)
{
    DS_NEED(2);
    CDS_List* l = Arg(g_DsLists, args, 0);
    if (!l) return;
    // The text is tested first, so a missing string leaves the list unchanged.
    if (const char* text = KKGS(args, 1)) l->Read(text, LegacyFlag(argc, args));
}

DS_BUILTIN(F_ListSet)
{
    DS_NEED(3);
    // Kept only for the console line below; the lookup reads the argument again by itself.
    const int index = KKGI32(args, 0);
    CDS_List* l = Arg(g_DsLists, args, 0);
    if (!l) return;
    const int position = Position(args, 1);
    // A negative position is printed to the console and the call ends without an error.
    // F_ListSetPost raises an error in the same case.
    if (position < 0) {
        g_DebugConsole.Output("LIST %d index is negative (%s)\n", index, Limits_NumberText(Limits_ArgNumber(args, 1)));
        return;
    }
    // The size is checked before the list grows, so a huge position is refused before memory is
    // asked for. With 3 entries, position 9 asks for room for 10. The sum is made in double
    // because the largest 32-bit position plus one would overflow an int.
    if (position >= l->m_Size && !Limits_CheckSize(double(position) + 1, sizeof(RValue))) return;   // grows to position + 1
    l->Set(position, &args[2], nullptr);
}

DS_BUILTIN(F_ListSetPost)
{
    DS_NEED(3);
    CDS_List* l = Arg(g_DsLists, args, 0);
    if (!l) return;
    const int position = Position(args, 1);
    // Position also gives -1 for a number that is no index, so the message prints the argument as
    // the script gave it instead of the converted value.
    if (position < 0) return RaiseRuntimeError("DS_LIST index is negative (%s)\n", Limits_NumberText(Limits_ArgNumber(args, 1)));
    if (position >= l->m_Size && !Limits_CheckSize(double(position) + 1, sizeof(RValue))) return;
    // The result is handed to Set, which fills it. F_ListSet passes null there, as it has nothing
    // to return.
    l->Set(position, &args[2], &result);
}

DS_BUILTIN(F_ListSetPre)
{
    DS_NEED(3);
    CDS_List* l = Arg(g_DsLists, args, 0);
    if (!l) return;
    const int position = KKGI32(args, 1);
    l->Set(position, &args[2], nullptr);
    // The result is the value just written, taken from the argument, so it does not depend on
    // reading the list again. A negative position leaves it unset.
    if (position >= 0) RValue_Assign(&result, &args[2]);
}

// ---- Maps ------------------------------------------------------------------------------------

CDS_Map* MapArg(RValue* args, int i) { return Arg(g_DsMaps, args, i); }

DS_BUILTIN(F_MapCreate)
{
    int buckets = 256;
    // Only a call with exactly one argument chooses the bucket count; otherwise it is 256. The
    // request is forced into range, so 0 becomes 1 and 5000000 becomes 1048576.
    if (argc == 1) buckets = std::min(std::max(KKGI32(args, 0), 1), kMaxMapBuckets);
    // The lock is taken before the map is added, because the table of maps is shared state too,
    // not just the maps in it.
    DsMutexLock lock;
    Result_SetReal(result, g_DsMaps.Add(new CDS_Map(buckets)));
}

DS_BUILTIN(F_MapDestroy)
{
    DS_NEED(1);
    // The index check, and with it the error for a bad index, is left to the called routine.
    // DestroyIndex is not used for maps.
    DsMap_DestroyIndex(Position(args, 0));
}

DS_BUILTIN(F_MapClear) { DS_NEED(1); DsMutexLock lock; if (auto* m = MapArg(args, 0)) m->Clear(); }

DS_BUILTIN(F_MapCopy)
{
    DS_NEED(2);
    // One lock covers both lookups and the copy, so no other holder of the mutex can destroy or
    // change either map between the steps.
    DsMutexLock lock;
    CDS_Map* d = MapArg(args, 0);
    CDS_Map* s = d ? MapArg(args, 1) : nullptr;
    if (s) d->Copy(s);
}

DS_BUILTIN(F_MapSize) { DS_NEED(1); DsMutexLock lock; if (auto* m = MapArg(args, 0)) Result_SetReal(result, m->Size()); }
DS_BUILTIN(F_MapEmpty) { DS_NEED(1); DsMutexLock lock; if (auto* m = MapArg(args, 0)) Result_SetReal(result, m->IsEmpty()); }
// The result is what Add reports. F_MapSet stores through Set instead and gives the script no
// result.
DS_BUILTIN(F_MapAdd) { DS_NEED(3); DsMutexLock lock; if (auto* m = MapArg(args, 0)) Result_SetReal(result, m->Add(&args[1], &args[2])); }
DS_BUILTIN(F_MapSet) { DS_NEED(3); DsMutexLock lock; if (auto* m = MapArg(args, 0)) m->Set(&args[1], &args[2], nullptr); }

DS_BUILTIN(F_MapSetPre)
{
    DS_NEED(3);
    // The result is the new value and is set before the map is looked up, so the script gets it
    // even when the index is bad and nothing is stored.
    RValue_Assign(&result, &args[2]);
    DsMutexLock lock;
    if (auto* m = MapArg(args, 0)) m->Set(&args[1], &args[2], nullptr);
}

// Here Set receives the result and fills it, whereas F_MapSetPre fills its result from the
// argument.
DS_BUILTIN(F_MapSetPost) { DS_NEED(3); DsMutexLock lock; if (auto* m = MapArg(args, 0)) m->Set(&args[1], &args[2], &result); }

// The value of an adder of nested structures: a plain number naming a live structure.
bool PlainLiveIndex(const RValue* v, bool map)
{
    // The whole kind word is compared, so a value that still carries a mark is refused along with
    // strings and arrays. A fraction is cut off: 2.7 names structure 2. The caller must hold the
    // mutex, as the table of maps is read here.
    if (v->kind != RVK_NUMBER) return false;
    const int i = Real_TruncToInt32(v->real);
    return map ? g_DsMaps.Get(i) != nullptr : g_DsLists.Get(i) != nullptr;
}

void MapAddNested(RValue& result, int argc, RValue* args, bool map)
{
    // The map flag picks both the table that the value is checked against and the mark it is
    // stored with, so the two always agree.
    DS_NEED(3);
    DsMutexLock lock;
    CDS_Map* m = MapArg(args, 0);
    if (!m) return;
    if (!PlainLiveIndex(&args[2], map)) {
        RaiseRuntimeError(map ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    // The mark goes on a local copy, so the script's own argument keeps its plain kind.
    // PlainLiveIndex has shown the value to be a plain number, so the copy holds no reference that
    // would need releasing.
    RValue v = args[2];
    v.kind |= map ? DS_MARK_MAP : DS_MARK_LIST;
    Result_SetReal(result, m->Add(&args[1], &v));
}

DS_BUILTIN(F_MapAddList) { MapAddNested(result, argc, args, false); }
DS_BUILTIN(F_MapAddMap) { MapAddNested(result, argc, args, true); }
DS_BUILTIN(F_MapReplace) { DS_NEED(3); DsMutexLock lock; if (auto* m = MapArg(args, 0)) Result_SetReal(result, m->Replace(&args[1], &args[2])); }

void MapReplaceNested(RValue& result, int argc, RValue* args, bool map)
{
    DS_NEED(3);
    DsMutexLock lock;
    CDS_Map* m = MapArg(args, 0);
    if (!m) return;
    const int nested = KKGI32(args, 2);
    // A map may not become a value inside itself. The two indices are compared after conversion to
    // integers, so 3 and 3.5 count as the same map if both convert to 3.
    if (map && nested == KKGI32(args, 0)) {
        RaiseRuntimeError("Unable to use same map for replace");
        return;
    }
    // The nested structure must exist at the time of the call. A later destruction is not noticed
    // here.
    if (map ? !g_DsMaps.Get(nested) : !g_DsLists.Get(nested)) {
        RaiseRuntimeError(map ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    RValue v = args[2];
    // The top four bits of the kind word are cleared before the new mark goes in, so whatever they
    // held does not remain beside it.
    v.kind = (v.kind & 0x0FFFFFFFu) | (map ? DS_MARK_MAP : DS_MARK_LIST);
    Result_SetReal(result, m->Replace(&args[1], &v));
}

DS_BUILTIN(F_MapReplaceList) { MapReplaceNested(result, argc, args, false); }
DS_BUILTIN(F_MapReplaceMap) { MapReplaceNested(result, argc, args, true); }
DS_BUILTIN(F_MapDelete) { DS_NEED(2); DsMutexLock lock; if (auto* m = MapArg(args, 0)) m->Delete(&args[1]); }
// Answers a missing key with a result instead of an error; only a bad map index raises.
DS_BUILTIN(F_MapExists) { DS_NEED(2); DsMutexLock lock; if (auto* m = MapArg(args, 0)) Result_SetReal(result, m->Contains(&args[1])); }

DS_BUILTIN(F_MapFindValue)
{
    DS_NEED(2);
    DsMutexLock lock;
    if (auto* m = MapArg(args, 0))
        if (CDS_MapEntry* e = m->Find(&args[1])) SetUnmarked(result, &e->m_Value);
}

// Shared by the four key walks. A null entry means there is no such key, for example past either
// end, and leaves the result unset. The caller must still hold the lock, because the entry lives
// in the map.
void MapKey(RValue& result, CDS_MapEntry* e)
{
    if (e) SetUnmarked(result, &e->m_Key);
}

DS_BUILTIN(F_MapFindFirst) { DS_NEED(1); DsMutexLock lock; if (auto* m = MapArg(args, 0)) MapKey(result, m->FindFirst()); }
DS_BUILTIN(F_MapFindLast) { DS_NEED(1); DsMutexLock lock; if (auto* m = MapArg(args, 0)) MapKey(result, m->FindLast()); }
// The walk keeps no cursor. The script passes the key it stands on, and the entry is found from
// that key on each call.
DS_BUILTIN(F_MapFindNext) { DS_NEED(2); DsMutexLock lock; if (auto* m = MapArg(args, 0)) MapKey(result, m->FindNext(&args[1])); }
DS_BUILTIN(F_MapFindPrevious) { DS_NEED(2); DsMutexLock lock; if (auto* m = MapArg(args, 0)) MapKey(result, m->FindPrevious(&args[1])); }

void MapIsMarked(RValue& result, int argc, RValue* args, uint32_t mark)
{
    DS_NEED(2);
    DsMutexLock lock;
    // Keys are not looked at for marks, only the value stored under the key. A missing key leaves
    // the result unset, so it can be told apart from false.
    if (auto* m = MapArg(args, 0))
        if (CDS_MapEntry* e = m->Find(&args[1])) Result_SetBool(result, (e->m_Value.kind & mark) != 0);
}

DS_BUILTIN(F_MapIsList) { MapIsMarked(result, argc, args, DS_MARK_LIST); }
DS_BUILTIN(F_MapIsMap) { MapIsMarked(result, argc, args, DS_MARK_MAP); }

void MapToArray(RValue& result, int argc, RValue* args, bool keys)
{
    DS_NEED(1);
    DsMutexLock lock;
    CDS_Map* m = MapArg(args, 0);
    if (!m) return;
    if (argc >= 2) {
        // The array argument is optional, but when it is given it must be a real array. It is
        // checked before the result is touched, so a wrong kind leaves no half-made result.
        if (RValue_GetKind(&args[1]) != RVK_ARRAY || !args[1].arr) {
            RaiseRuntimeError("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        // The given array becomes the result, and the entries are appended to it below.
        RValue_Assign(&result, &args[1]);
    }
    // With no entries there is nothing to append: an array that was passed in comes back as it
    // was, and without one no array is created.
    if (m->IsEmpty()) return;
    RefDynamicArrayOfRValue* a = RValue_GetKind(&result) == RVK_ARRAY ? result.arr : nullptr;
    if (!a) {
        // What the result held is released first, because its fields are then overwritten directly
        // and a reference in them would be lost.
        RValue_FreeIfRef(&result);
        a = RefDynamicArrayOfRValue::Create();
        result.flags = 0;
        result.kind = RVK_ARRAY;
        result.arr = a;
    }
    int next = a->Length();
    // The array grows once to its final length, then the slots are filled in order. An array of 2
    // and a map of 3 entries gives length 5, and the entries land in slots 2, 3 and 4. What the
    // array held before keeps its place.
    a->Grow(next + m->Size());
    // Both built-ins visit the map the same way, so with the map unchanged between two calls the
    // arrays of keys and values line up by position.
    m->ForEach([&](CDS_MapEntry* e) {
        RValue* slot = a->ElementAt(next++);
        RValue_Assign(slot, keys ? &e->m_Key : &e->m_Value);
        // The mark byte is for the structures' own use, so it is removed from the copy as in
        // SetUnmarked. The map's entry keeps its mark.
        slot->kind &= ~DS_MARK_BYTE;
    });
}

DS_BUILTIN(F_MapKeysToArray) { MapToArray(result, argc, args, true); }
DS_BUILTIN(F_MapValuesToArray) { MapToArray(result, argc, args, false); }
DS_BUILTIN(F_MapWrite) { DS_NEED(1); DsMutexLock lock; if (auto* m = MapArg(args, 0)) m->Write(&result); }

DS_BUILTIN(F_MapRead)
{
    DS_NEED(2);
    DsMutexLock lock;
    // The text is read straight into the map while the lock is held, so other holders of the mutex
    // do not meet it half filled.
    if (auto* m = MapArg(args, 0)) m->Read(KKGS(args, 1));
}

// ---- Secure map saves ------------------------------------------------------------------------

// The key and the Base64 text of the map's JSON text with its terminating zero.
std::string SecureImage(int mapIndex)
{
    char key[kDsMachineKeyLength + 1];
    DsSecure_BuildMachineKey(key);
    char* json = nullptr;
    Json_MapToText(mapIndex, &json);
    // When no text was produced, an empty JSON object stands in, so the image still holds a
    // payload that can be parsed.
    const char* text = json ? json : "{ }";
    const size_t length = std::strlen(text);
    // Base64 turns 3 bytes into 4 characters, rounded up to whole groups, plus a terminator. For
    // the 3 characters of the empty object, 4 bytes are encoded with the zero, the room is 16 / 3
    // + 4 = 9, and that fits the 8 characters and their zero.
    const size_t room = (4 * (length + 1)) / 3 + 4;
    std::string encoded(room, '\0');
    base64_encode(text, length + 1, encoded.data(), room);
    MemoryManager::Free(json);
    // Appending through c_str stops at the encoder's terminating zero, so the unused tail of the
    // buffer does not get into the image.
    return std::string(key, kDsMachineKeyLength) + encoded.c_str();
}

// The map of a secure image's payload (after the key), or -1.
int SecureLoad(const char* payload, size_t length)
{
    // The payload is a slice of a file or buffer and need not end in a zero, so it is copied into
    // a string that does.
    std::string text(payload, length);
    // The decoded text is about three quarters of the encoded length, with a little spare: 8
    // characters give room for 10 bytes, of which 4 are used in the case of the empty object.
    const size_t room = length * 3 / 4 + 4;
    std::string decoded(room, '\0');
    base64_decode(text.c_str(), room, reinterpret_cast<uint8_t*>(decoded.data()), true);
    return Json_TextToMap(decoded.c_str(), -1);
}

DS_BUILTIN(F_MapSecureSave)
{
    DS_NEED(2);
    Result_SetReal(result, 0);
    const int index = KKGI32(args, 0);
    const char* name = KKGS(args, 1);
    // The image is built before the name is looked at, but an empty or missing name writes
    // nothing.
    const std::string image = SecureImage(index);
    if (name && *name) LoadSave_WriteSaveFile(name, image.data(), uint32_t(image.size()));
}

DS_BUILTIN(F_MapSecureLoad)
{
    DS_NEED(1);
    // The result starts as -1, which no map has, so each early return below already reports that
    // nothing was loaded.
    Result_SetReal(result, -1);
    const char* name = KKGS(args, 0);
    if (!name || !*name) return;
    uint32_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name, &size);
    if (!data) return;
    const char* text = reinterpret_cast<const char*>(data);
    // The key must match before any of the payload is parsed. The check also refuses data shorter
    // than the key, and so the unsigned subtraction on the next line cannot wrap around.
    if (DsSecure_CheckMachineKey(text, int(size)))
        Result_SetReal(result, SecureLoad(text + kDsMachineKeyLength, size - kDsMachineKeyLength));
    // The file data is freed whether or not the key matched. SecureLoad works on its own copy, so
    // nothing still points into the data here.
    MemoryManager::Free(data);
}

DS_BUILTIN(F_MapSecureSaveBuffer)
{
    DS_NEED(2);
    const std::string image = SecureImage(KKGI32(args, 0));
    RValue text;
    // The buffer writer takes a script value, so the image is wrapped in a temporary string, which
    // must be released after the write.
    RValue_InitString(&text, image.c_str());
    Result_SetReal(result, Buffer_WriteTypedByIndex(KKGI32(args, 1), eBuffer_Text, text));
    RValue_FreeIfRef(&text);
}

DS_BUILTIN(F_MapSecureLoadBuffer)
{
    DS_NEED(1);
    Result_SetReal(result, -1);
    IBuffer* buffer = Buffer_Get(KKGI32(args, 0));
    if (!buffer) return;
    // No room for a terminator is needed, because the key is compared by length and not treated as
    // a string.
    char key[kDsMachineKeyLength];
    // The key is read from the buffer's current position, so the script has to place the buffer at
    // the start of the image first. A short read means no complete key and leaves the result at
    // -1.
    if (buffer->Read(key, 1, kDsMachineKeyLength) != kDsMachineKeyLength) return;
    if (!DsSecure_CheckMachineKey(key, kDsMachineKeyLength)) return;
    std::string rest(1 << 16, '\0');
    std::string payload;
    // Reading goes on until the buffer gives nothing more, in pieces of up to 65536 bytes. A
    // payload of 100000 bytes arrives as 65536, then 34464, and the next read ends the loop. Data
    // that follows the image in the buffer would be taken as part of it.
    for (int n; (n = buffer->Read(rest.data(), 1, int(rest.size()))) > 0;) payload.append(rest.data(), size_t(n));
    Result_SetReal(result, SecureLoad(payload.data(), payload.size()));
}

// ---- Priority queues -------------------------------------------------------------------------

CDS_Priority* PriArg(RValue* args, int i) { return Arg(g_DsPriorities, args, i); }

DS_BUILTIN(F_PriCreate) { Result_SetReal(result, g_DsPriorities.Add(new CDS_Priority)); }
DS_BUILTIN(F_PriDestroy) { DS_NEED(1); DestroyIndex(g_DsPriorities, Position(args, 0)); }
DS_BUILTIN(F_PriClear) { DS_NEED(1); if (auto* p = PriArg(args, 0)) p->Clear(); }

DS_BUILTIN(F_PriCopy)
{
    DS_NEED(2);
    CDS_Priority* d = PriArg(args, 0);
    // Argument 0 receives and argument 1 is copied from, with at most one index error for each
    // call.
    CDS_Priority* s = d ? PriArg(args, 1) : nullptr;
    if (s) d->Copy(s);
}

DS_BUILTIN(F_PriSize) { DS_NEED(1); if (auto* p = PriArg(args, 0)) Result_SetReal(result, p->m_Count); }
DS_BUILTIN(F_PriEmpty) { DS_NEED(1); if (auto* p = PriArg(args, 0)) Result_SetReal(result, p->m_Count == 0); }
DS_BUILTIN(F_PriAdd) { DS_NEED(3); if (auto* p = PriArg(args, 0)) p->Add(&args[1], &args[2]); }
DS_BUILTIN(F_PriChange) { DS_NEED(3); if (auto* p = PriArg(args, 0)) p->ChangePriority(&args[1], &args[2]); }

DS_BUILTIN(F_PriFindPriority)
{
    DS_NEED(2);
    // Null means that the value has no entry in the queue, and the result is then left alone.
    if (auto* p = PriArg(args, 0))
        if (RValue* v = p->FindPriority(&args[1])) RValue_Assign(&result, v);
}

DS_BUILTIN(F_PriDeleteValue) { DS_NEED(2); if (auto* p = PriArg(args, 0)) p->DeleteValue(&args[1]); }
// Takes the entry out and hands it over through the result, whereas F_PriFindMin copies it and
// leaves the queue as it is.
DS_BUILTIN(F_PriDeleteMin) { DS_NEED(1); if (auto* p = PriArg(args, 0)) p->DeleteMin(&result); }
DS_BUILTIN(F_PriDeleteMax) { DS_NEED(1); if (auto* p = PriArg(args, 0)) p->DeleteMax(&result); }

DS_BUILTIN(F_PriFindMin)
{
    DS_NEED(1);
    if (auto* p = PriArg(args, 0))
        if (RValue* v = p->FindMin()) RValue_Assign(&result, v);
}

DS_BUILTIN(F_PriFindMax)
{
    DS_NEED(1);
    if (auto* p = PriArg(args, 0))
        if (RValue* v = p->FindMax()) RValue_Assign(&result, v);
}

DS_BUILTIN(F_PriWrite) { DS_NEED(1); if (auto* p = PriArg(args, 0)) p->Write(&result); }

DS_BUILTIN(F_PriRead)
{
    DS_NEED(2);
    // The optional flag is read as a boolean here, not through LegacyFlag, and again only when
    // argc shows that it was passed.
    if (auto* p = PriArg(args, 0)) p->Read(KKGS(args, 1), argc > 2 && KKGB(args, 2));
}

// ---- Grids -----------------------------------------------------------------------------------

CDS_Grid* GridArg(RValue* args, int i) { return Arg(g_DsGrids, args, i); }

// The cells of a width x height grid, both counts as the script gave them, checked before any is made.
bool GridFits(RValue* args, int at)
{
    // The product is made in double, so 70000 by 70000 is seen as 4900000000 cells instead of
    // overflowing an int. Negative counts are raised to 0 first; otherwise -3 by -4 would pass as
    // 12 cells.
    return Limits_CheckSize(std::max(Limits_ArgNumber(args, at), 0.0) * std::max(Limits_ArgNumber(args, at + 1), 0.0), sizeof(RValue));
}

DS_BUILTIN(F_GridCreate)
{
    DS_NEED(2);
    // If the size is refused, no grid is created and the result stays as the caller set it, so no
    // index is given out.
    if (GridFits(args, 0)) Result_SetReal(result, DsGrid_Create(KKGI32(args, 0), KKGI32(args, 1)));
}
DS_BUILTIN(F_GridDestroy) { DS_NEED(1); DestroyIndex(g_DsGrids, Position(args, 0)); }

DS_BUILTIN(F_GridCopy)
{
    DS_NEED(2);
    CDS_Grid* d = GridArg(args, 0);
    CDS_Grid* s = d ? GridArg(args, 1) : nullptr;
    if (s) d->Copy(s);
}

DS_BUILTIN(F_GridResize)
{
    DS_NEED(3);
    // The grid is looked up before the new size is checked, so a bad index is reported first. A
    // refused size leaves the grid with its old cells.
    if (auto* g = GridArg(args, 0); g && GridFits(args, 1)) g->ResizeKeep(KKGI32(args, 1), KKGI32(args, 2));
}
DS_BUILTIN(F_GridWidth) { DS_NEED(1); if (auto* g = GridArg(args, 0)) Result_SetReal(result, g->m_Width); }
DS_BUILTIN(F_GridHeight) { DS_NEED(1); if (auto* g = GridArg(args, 0)) Result_SetReal(result, g->m_Height); }
DS_BUILTIN(F_GridClear) { DS_NEED(2); if (auto* g = GridArg(args, 0)) g->Clear(&args[1]); }

// A cell for reading: out of range prints the grid's bounds line.
RValue* CheckedCell(CDS_Grid* g, int index, int x, int y)
{
    // The bounds are tested before Cell is called, and callers must test for null. The index
    // parameter serves only the message.
    if (g->InBounds(x, y)) return g->Cell(x, y);
    g_DebugConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y, g->m_Width, g->m_Height);
    return nullptr;
}

DS_BUILTIN(F_GridGet)
{
    DS_NEED(3);
    if (auto* g = GridArg(args, 0))
        if (RValue* c = CheckedCell(g, KKGI32(args, 0), Position(args, 1), Position(args, 2))) RValue_Assign(&result, c);
}

DS_BUILTIN(F_GridSet)
{
    DS_NEED(4);
    if (auto* g = GridArg(args, 0)) g->CellOpChecked(KKGI32(args, 0), CDS_Grid::OP_SET, Position(args, 1), Position(args, 2), &args[3]);
}

// The unchecked accessors of release mode report nothing, but still refuse what lies outside.
DS_BUILTIN(F_GridGetUnchecked)
{
    DS_NEED(3);
    // The table is asked directly instead of through Arg, so a missing grid raises no error. The
    // result is then just left untouched.
    CDS_Grid* g = g_DsGrids.Get(Position(args, 0));
    const int x = KKGI32(args, 1), y = KKGI32(args, 2);
    if (g && g->InBounds(x, y)) RValue_Assign(&result, g->Cell(x, y));
}

DS_BUILTIN(F_GridSetUnchecked)
{
    DS_NEED(4);
    CDS_Grid* g = g_DsGrids.Get(Position(args, 0));
    const int x = KKGI32(args, 1), y = KKGI32(args, 2);
    // The bounds test stays in front of Cell, so a write outside the grid is dropped without a
    // message.
    if (g && g->InBounds(x, y)) g->CellOp(CDS_Grid::OP_SET, g->Cell(x, y), &args[3]);
}

DS_BUILTIN(F_GridSetPre)
{
    DS_NEED(4);
    CDS_Grid* g = GridArg(args, 0);
    if (!g) return;
    const int x = KKGI32(args, 1), y = KKGI32(args, 2);
    if (!CheckedCell(g, KKGI32(args, 0), x, y)) return;
    // The result is the new value. It is set only after the cell has been found, so a write
    // outside the grid returns nothing.
    RValue_Assign(&result, &args[3]);
    g->CellOp(CDS_Grid::OP_SET, g->Cell(x, y), &args[3]);
}

DS_BUILTIN(F_GridSetPost)
{
    DS_NEED(4);
    CDS_Grid* g = GridArg(args, 0);
    if (!g) return;
    const int x = KKGI32(args, 1), y = KKGI32(args, 2);
    RValue* c = CheckedCell(g, KKGI32(args, 0), x, y);
    if (!c) return;
    // The old value must be copied out before the write, because CellOp changes the same cell.
    // With 3 in the cell and 8 written, this form returns 3 and F_GridSetPre returns 8.
    RValue_Assign(&result, c);
    g->CellOp(CDS_Grid::OP_SET, c, &args[3]);
}

// Adding and multiplying differ only in the operation code. The helper has no result parameter, so
// these built-ins give the script nothing back.
void GridCellOp(int argc, RValue* args, int op)
{
    DS_NEED(4);
    if (auto* g = GridArg(args, 0)) g->CellOpChecked(KKGI32(args, 0), op, KKGI32(args, 1), KKGI32(args, 2), &args[3]);
}

DS_BUILTIN(F_GridAdd) { GridCellOp(argc, args, CDS_Grid::OP_ADD); }
DS_BUILTIN(F_GridMultiply) { GridCellOp(argc, args, CDS_Grid::OP_MULTIPLY); }

void GridRegion(int argc, RValue* args, int op)
{
    DS_NEED(6);
    // Arguments 1 to 4 are the region's integer coordinates and argument 5 is the operand, which
    // is why six arguments are required.
    if (auto* g = GridArg(args, 0)) g->RegionOp(op, KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4), &args[5]);
}

DS_BUILTIN(F_GridSetRegion) { GridRegion(argc, args, CDS_Grid::OP_SET); }
DS_BUILTIN(F_GridAddRegion) { GridRegion(argc, args, CDS_Grid::OP_ADD); }
DS_BUILTIN(F_GridMultiplyRegion) { GridRegion(argc, args, CDS_Grid::OP_MULTIPLY); }

void GridDisk(int argc, RValue* args, int op)
{
    DS_NEED(5);
    // Centre and radius are read as reals, so a disk may lie between cells and have a fractional
    // radius, unlike the integer coordinates of a region.
    if (auto* g = GridArg(args, 0)) g->DiskOp(op, KKGR(args, 1), KKGR(args, 2), KKGR(args, 3), &args[4]);
}

DS_BUILTIN(F_GridSetDisk) { GridDisk(argc, args, CDS_Grid::OP_SET); }
DS_BUILTIN(F_GridAddDisk) { GridDisk(argc, args, CDS_Grid::OP_ADD); }
DS_BUILTIN(F_GridMultiplyDisk) { GridDisk(argc, args, CDS_Grid::OP_MULTIPLY); }

void GridGridRegion(int argc, RValue* args, int op)
{
    DS_NEED(8);
    CDS_Grid* g = GridArg(args, 0);
    CDS_Grid* s = g ? GridArg(args, 1) : nullptr;
    // Argument 0 is the grid being changed and argument 1 the grid that supplies the operands. No
    // operand value is passed as in GridRegion; the last six arguments are coordinates.
    if (s) g->GridRegionOp(op, s, KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4), KKGI32(args, 5), KKGI32(args, 6), KKGI32(args, 7));
}

DS_BUILTIN(F_GridSetGridRegion) { GridGridRegion(argc, args, CDS_Grid::OP_SET); }
DS_BUILTIN(F_GridAddGridRegion) { GridGridRegion(argc, args, CDS_Grid::OP_ADD); }
DS_BUILTIN(F_GridMultiplyGridRegion) { GridGridRegion(argc, args, CDS_Grid::OP_MULTIPLY); }

// Produces a complete built-in around one grid method, which must take the result pointer and four
// integers. The method writes the result itself, so a bad grid index leaves it untouched.
#define GRID_REGION_QUERY(name, method)                                                                    \
    DS_BUILTIN(name)                                                                                       \
    {                                                                                                      \
        DS_NEED(5);                                                                                        \
        if (auto* g = GridArg(args, 0)) g->method(&result, KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4)); \
    }
// Works like the region form, but passes three reals for the disk, so one argument fewer is
// required.
#define GRID_DISK_QUERY(name, method)                                                                      \
    DS_BUILTIN(name)                                                                                       \
    {                                                                                                      \
        DS_NEED(4);                                                                                        \
        if (auto* g = GridArg(args, 0)) g->method(&result, KKGR(args, 1), KKGR(args, 2), KKGR(args, 3));   \
    }
// The searches also need the value to look for, passed by address as the last argument.
#define GRID_REGION_SEARCH(name, method)                                                                   \
    DS_BUILTIN(name)                                                                                       \
    {                                                                                                      \
        DS_NEED(6);                                                                                        \
        if (auto* g = GridArg(args, 0)) g->method(&result, KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4), &args[5]); \
    }
// The disk takes up arguments 1 to 3, so the value searched for is argument 4 here and not 5.
#define GRID_DISK_SEARCH(name, method)                                                                     \
    DS_BUILTIN(name)                                                                                       \
    {                                                                                                      \
        DS_NEED(5);                                                                                        \
        if (auto* g = GridArg(args, 0)) g->method(&result, KKGR(args, 1), KKGR(args, 2), KKGR(args, 3), &args[4]); \
    }

// Each line expands to a whole function. A new query of this kind needs a line here and a row in
// the table below; the count in that row should equal the number that the macro's DS_NEED asks
// for.
GRID_REGION_QUERY(F_GridGetSum, GetSum)
GRID_REGION_QUERY(F_GridGetMax, GetMax)
GRID_REGION_QUERY(F_GridGetMin, GetMin)
GRID_REGION_QUERY(F_GridGetMean, GetMean)
GRID_DISK_QUERY(F_GridGetDiskSum, GetDiskSum)
GRID_DISK_QUERY(F_GridGetDiskMax, GetDiskMax)
GRID_DISK_QUERY(F_GridGetDiskMin, GetDiskMin)
GRID_DISK_QUERY(F_GridGetDiskMean, GetDiskMean)
GRID_REGION_SEARCH(F_GridValueExists, ValueExists)
GRID_REGION_SEARCH(F_GridValueX, ValueX)
GRID_REGION_SEARCH(F_GridValueY, ValueY)
GRID_DISK_SEARCH(F_GridValueDiskExists, ValueDiskExists)
GRID_DISK_SEARCH(F_GridValueDiskX, ValueDiskX)
GRID_DISK_SEARCH(F_GridValueDiskY, ValueDiskY)

DS_BUILTIN(F_GridSort) { DS_NEED(3); if (auto* g = GridArg(args, 0)) g->Sort(KKGI32(args, 1), KKGB(args, 2) ? 1 : -1); }
DS_BUILTIN(F_GridShuffle) { DS_NEED(1); if (auto* g = GridArg(args, 0)) g->Shuffle(); }
DS_BUILTIN(F_GridWrite) { DS_NEED(1); if (auto* g = GridArg(args, 0)) g->Write(&result); }

DS_BUILTIN(F_GridRead)
{
    DS_NEED(2);
    // As with the other read built-ins, the third argument is optional and the table lists only
    // two.
    if (auto* g = GridArg(args, 0)) g->Read(KKGS(args, 1), LegacyFlag(argc, args));
}

// ---- Registration table: name, routine, registered argument count, in registration order ------
const BuiltinRow kDsBuiltins[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
    {"ds_stack_create", F_StackCreate, 0},
    {"ds_stack_destroy", F_StackDestroy, 1},
    {"ds_stack_clear", F_StackClear, 1},
    {"ds_stack_copy", F_StackCopy, 2},
    {"ds_stack_size", F_StackSize, 1},
    {"ds_stack_empty", F_StackEmpty, 1},
    {"ds_stack_push", F_StackPush, -1},
    {"ds_stack_pop", F_StackPop, 1},
    {"ds_stack_top", F_StackTop, 1},
    {"ds_stack_write", F_StackWrite, 1},
    {"ds_stack_read", F_StackRead, 2},
    {"ds_queue_create", F_QueueCreate, 0},
    {"ds_queue_destroy", F_QueueDestroy, 1},
    {"ds_queue_clear", F_QueueClear, 1},
    {"ds_queue_copy", F_QueueCopy, 2},
    {"ds_queue_size", F_QueueSize, 1},
    {"ds_queue_empty", F_QueueEmpty, 1},
    {"ds_queue_enqueue", F_QueueEnqueue, -1},
    {"ds_queue_dequeue", F_QueueDequeue, 1},
    {"ds_queue_head", F_QueueHead, 1},
    {"ds_queue_tail", F_QueueTail, 1},
    {"ds_queue_write", F_QueueWrite, 1},
    {"ds_queue_read", F_QueueRead, 2},
    {"ds_list_create", F_ListCreate, 0},
    {"ds_list_destroy", F_ListDestroy, 1},
    {"ds_list_clear", F_ListClear, 1},
    {"ds_list_copy", F_ListCopy, 2},
    {"ds_list_size", F_ListSize, 1},
    {"ds_list_empty", F_ListEmpty, 1},
    {"ds_list_add", F_ListAdd, -1},
    {"ds_list_insert", F_ListInsert, 3},
    {"ds_list_replace", F_ListReplace, 3},
    {"ds_list_delete", F_ListDelete, 2},
    {"ds_list_find_index", F_ListFindIndex, 2},
    {"ds_list_find_value", F_ListFindValue, 2},
    {"ds_list_is_map", F_ListIsMap, 2},
    {"ds_list_is_list", F_ListIsList, 2},
    {"ds_list_mark_as_list", F_ListMarkAsList, 2},
    {"ds_list_mark_as_map", F_ListMarkAsMap, 2},
    {"ds_list_sort", F_ListSort, 2},
    {"ds_list_shuffle", F_ListShuffle, 1},
    {"ds_list_write", F_ListWrite, 1},
    {"ds_list_read", F_ListRead, 2},
    {"ds_list_set", F_ListSet, 3},
    {"ds_list_set_post", F_ListSetPost, 3},
    {"ds_list_set_pre", F_ListSetPre, 3},
    {"ds_map_create", F_MapCreate, 0},
    {"ds_map_destroy", F_MapDestroy, 1},
    {"ds_map_clear", F_MapClear, 1},
    {"ds_map_copy", F_MapCopy, 2},
    {"ds_map_size", F_MapSize, 1},
    {"ds_map_empty", F_MapEmpty, 1},
    {"ds_map_add", F_MapAdd, 3},
    {"ds_map_set", F_MapSet, 3},
    {"ds_map_set_pre", F_MapSetPre, 3},
    {"ds_map_set_post", F_MapSetPost, 3},
    {"ds_map_add_list", F_MapAddList, 3},
    {"ds_map_add_map", F_MapAddMap, 3},
    {"ds_map_replace", F_MapReplace, 3},
    {"ds_map_replace_list", F_MapReplaceList, 3},
    {"ds_map_replace_map", F_MapReplaceMap, 3},
    {"ds_map_delete", F_MapDelete, 2},
    {"ds_map_exists", F_MapExists, 2},
    {"ds_map_keys_to_array", F_MapKeysToArray, -1},
    {"ds_map_values_to_array", F_MapValuesToArray, -1},
    {"ds_map_find_value", F_MapFindValue, 2},
    {"ds_map_is_map", F_MapIsMap, 2},
    {"ds_map_is_list", F_MapIsList, 2},
    {"ds_map_find_previous", F_MapFindPrevious, 2},
    {"ds_map_find_next", F_MapFindNext, 2},
    {"ds_map_find_first", F_MapFindFirst, 1},
    {"ds_map_find_last", F_MapFindLast, 1},
    {"ds_map_write", F_MapWrite, 1},
    {"ds_map_read", F_MapRead, 2},
    {"ds_map_secure_save", F_MapSecureSave, 2},
    {"ds_map_secure_load", F_MapSecureLoad, 1},
    {"ds_map_secure_load_buffer", F_MapSecureLoadBuffer, 1},
    {"ds_map_secure_save_buffer", F_MapSecureSaveBuffer, 2},
    {"ds_priority_create", F_PriCreate, 0},
    {"ds_priority_destroy", F_PriDestroy, 1},
    {"ds_priority_clear", F_PriClear, 1},
    {"ds_priority_copy", F_PriCopy, 2},
    {"ds_priority_size", F_PriSize, 1},
    {"ds_priority_empty", F_PriEmpty, 1},
    {"ds_priority_add", F_PriAdd, 3},
    {"ds_priority_change_priority", F_PriChange, 3},
    {"ds_priority_find_priority", F_PriFindPriority, 2},
    {"ds_priority_delete_value", F_PriDeleteValue, 2},
    {"ds_priority_delete_min", F_PriDeleteMin, 1},
    {"ds_priority_find_min", F_PriFindMin, 1},
    {"ds_priority_delete_max", F_PriDeleteMax, 1},
    {"ds_priority_find_max", F_PriFindMax, 1},
    {"ds_priority_write", F_PriWrite, 1},
    {"ds_priority_read", F_PriRead, 2},
    {"ds_grid_create", F_GridCreate, 2},
    {"ds_grid_destroy", F_GridDestroy, 1},
    {"ds_grid_copy", F_GridCopy, 2},
    {"ds_grid_resize", F_GridResize, 3},
    {"ds_grid_width", F_GridWidth, 1},
    {"ds_grid_height", F_GridHeight, 1},
    {"ds_grid_clear", F_GridClear, 2},
    {"ds_grid_set", F_GridSet, 4},
    {"ds_grid_set_pre", F_GridSetPre, 4},
    {"ds_grid_set_post", F_GridSetPost, 4},
    {"ds_grid_add", F_GridAdd, 4},
    {"ds_grid_multiply", F_GridMultiply, 4},
    {"ds_grid_set_region", F_GridSetRegion, 6},
    {"ds_grid_add_region", F_GridAddRegion, 6},
    {"ds_grid_multiply_region", F_GridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_GridSetDisk, 5},
    {"ds_grid_add_disk", F_GridAddDisk, 5},
    {"ds_grid_multiply_disk", F_GridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_GridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_GridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_GridMultiplyGridRegion, 8},
    {"ds_grid_get", F_GridGet, 3},
    {"ds_grid_get_sum", F_GridGetSum, 5},
    {"ds_grid_get_max", F_GridGetMax, 5},
    {"ds_grid_get_min", F_GridGetMin, 5},
    {"ds_grid_get_mean", F_GridGetMean, 5},
    {"ds_grid_get_disk_sum", F_GridGetDiskSum, 4},
    {"ds_grid_get_disk_max", F_GridGetDiskMax, 4},
    {"ds_grid_get_disk_min", F_GridGetDiskMin, 4},
    {"ds_grid_get_disk_mean", F_GridGetDiskMean, 4},
    {"ds_grid_value_exists", F_GridValueExists, 6},
    {"ds_grid_value_x", F_GridValueX, 6},
    {"ds_grid_value_y", F_GridValueY, 6},
    {"ds_grid_value_disk_exists", F_GridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_GridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_GridValueDiskY, 5},
    {"ds_grid_sort", F_GridSort, 3},
    {"ds_grid_shuffle", F_GridShuffle, 1},
    {"ds_grid_write", F_GridWrite, 1},
    {"ds_grid_read", F_GridRead, 2},
};

} // namespace

void InitFunctions_DS()
{
    // The rows name the checked ds_grid_get and ds_grid_set. DsGrid_SelectAccessors replaces those
    // entries by name, so the rows have to be added before it is called.
    BuiltinRows_Add(kDsBuiltins);
}

// ---- Entry points ------------------------------------------------------------------------------

void DsGrid_SelectAccessors(bool boundsChecked)
{
    // The choice is kept in a global as well as in the table, so code that does not go through the
    // two built-ins can follow it. Both directions are handled, so the checks can be switched back
    // on later.
    g_DsGridChecks = boundsChecked;
    BuiltinTable_Replace("ds_grid_get", boundsChecked ? F_GridGet : F_GridGetUnchecked);
    BuiltinTable_Replace("ds_grid_set", boundsChecked ? F_GridSet : F_GridSetUnchecked);
}

CDS_Priority** DsPriority_GetTable(int* count)
{
    // The count is optional, but a caller that walks the slots needs it as the limit. The pointer
    // is the table's own array and not a copy, so changes made through it reach the live
    // structures. The queue and stack forms work alike.
    if (count) *count = g_DsPriorities.count;
    return g_DsPriorities.slots;
}

CDS_Queue** DsQueue_GetTable(int* count)
{
    if (count) *count = g_DsQueues.count;
    return g_DsQueues.slots;
}

CDS_Stack** DsStack_GetTable(int* count)
{
    if (count) *count = g_DsStacks.count;
    return g_DsStacks.slots;
}

// ---- Machine key -------------------------------------------------------------------------------
//
// The machine identifier is the system's machine id (or "NOT SUPPORTED"). One of its characters,
// chosen by the sum of all of them, is mixed with a constant; the key interleaves the words of
// the SHA-1 of that text and of the text reversed, 16 hex digits per word pair.

namespace {
std::string MachineIdentifier()
{
    std::string id;
    // The second path is tried only when the first is missing, unreadable or blank after trimming.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (FILE* f = std::fopen(path, "rb")) {
            char line[256] = {};
            // At most 255 characters of the first line are used, and the line ending is trimmed
            // below so that it does not become part of the key.
            if (std::fgets(line, sizeof line, f)) id = line;
            std::fclose(f);
        }
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
        if (!id.empty()) return id;
    }
    // The fallback also guarantees that the identifier is never empty, which
    // DsSecure_BuildMachineKey needs because it divides by its length.
    return "NOT SUPPORTED";
}

void DigestWords(const std::string& text, uint32_t words[5])
{
    uint8_t d[20];
    SHA1_Digest(text.data(), text.size(), d);
    // The bytes are joined most significant first, whatever the processor's byte order, so 01 02
    // 03 04 becomes 0x01020304 and prints in the same order as the digest.
    for (int i = 0; i < 5; ++i) words[i] = uint32_t(d[4 * i]) << 24 | uint32_t(d[4 * i + 1]) << 16 | uint32_t(d[4 * i + 2]) << 8 | d[4 * i + 3];
}
} // namespace

void DsSecure_BuildMachineKey(char out[kDsMachineKeyLength + 1])
{
    std::string id = MachineIdentifier();
    unsigned sum = 0;
    // Taking the characters as unsigned keeps bytes above 127 from lowering the sum, so the index
    // chosen below does not depend on whether char is signed.
    for (unsigned char c : id) sum += c;
    // For the fallback text the sum is 983 and the length 13, so character 8 is changed, the O
    // with code 0x4F, which becomes 0x12. Any change to this step changes the key, and images
    // saved before would no longer load.
    id[sum % id.size()] = char(uint8_t(id[sum % id.size()]) ^ 0x5D);
    uint32_t a[5], b[5];
    DigestWords(id, a);
    DigestWords(std::string(id.rbegin(), id.rend()), b);
    // Each piece is 16 digits and a zero, and the next piece overwrites that zero. The last one
    // starts at offset 64 and puts its zero at offset 80, so the buffer must hold 81 characters.
    for (int i = 0; i < 5; ++i) std::snprintf(out + 16 * i, 17, "%08x%08x", a[i], b[i]);
    out[kDsMachineKeyLength] = 0;
}

bool DsSecure_CheckMachineKey(const char* data, int length)
{
    // The length is tested before the comparison, which reads a full key's worth of bytes.
    // Anything after the key is ignored, so a whole image can be passed in.
    if (!data || length < kDsMachineKeyLength) return false;
    char key[kDsMachineKeyLength + 1];
    // The key is built anew from this machine's identifier and not taken from the data, so an
    // image saved under a different identifier does not match.
    DsSecure_BuildMachineKey(key);
    bool same = true;
    // The key is compared in pieces of 8 characters. The comparison stands to the left of the old
    // result, so each piece is compared even after one has differed, and a single mismatch keeps
    // the answer false.
    for (int piece = 0; piece < kDsMachineKeyLength / 8; ++piece)
        same = std::memcmp(key + 8 * piece, data + 8 * piece, 8) == 0 && same;
    return same;
}

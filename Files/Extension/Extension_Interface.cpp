/*
 * Builds a fixed-order table of runtime entry points for native extension libraries and passes it
 * to a library's initialise export. The adapters in the unnamed namespace turn plain C arguments
 * into calls on the value, ds_map, buffer, file and HTTP modules. Extension_FillInterface stores
 * them by slot number and then lays over them the pointers recorded by Extension_ProvideEntry, so
 * an entry has to be provided before a table is filled to appear in it. Extension_HandInterface
 * fills a new table for the library it calls, while Extension_RegisterCallbacks passes four of the
 * same adapters directly.
 */
#include "Files/Extension/Extension_Interface.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Base64.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Data/Data_File.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Extension/Support_DLLM.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/Support_FileM.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"
#include "Files/Data/Data_MessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Slot 54 gives out the address of this word, so it needs static storage: a library may keep the
// pointer after the table itself is gone.
int32_t g_unusedWord = 0;

// The entries that take a format text format it into 1024 bytes (longer text is cut).
struct Formatted1024 {
    char text[1024];
};
// The text is returned by value, so no buffer is shared between threads or nested calls. vsnprintf
// ends the text within the 1024 bytes, which leaves room for 1023 characters. The list is used up
// here, and ending it stays with the caller.
Formatted1024 Format(const char* format, va_list args)
{
    Formatted1024 out;
    std::vsnprintf(out.text, sizeof out.text, format ? format : "", args);
    return out;
}

void E_ErrorLine(const char* format, ...)
{
    va_list a;
    va_start(a, format);
    const Formatted1024 line = Format(format, a);
    va_end(a);
    // The finished text goes through "%s" so that a percent sign inside it is not read as a format
    // again.
    g_ErrorConsole.Output("%s", line.text);
}

// Text of any length is kept whole by formatting twice: the first pass only measures, the second
// writes. The first pass uses up its argument list, which is why the second needs the copy made by
// va_copy.
void E_DebugText(const char* format, ...)
{
    va_list a, b;
    va_start(a, format);
    va_copy(b, a);
    const int n = std::vsnprintf(nullptr, 0, format, a);
    va_end(a);
    // A negative result from the measuring pass counts as length zero, and the extra byte is for
    // the terminator: "abc" measures 3 and gets 4 bytes.
    std::string text(size_t(n > 0 ? n : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, b);
    va_end(b);
    g_DebugConsole.Output("%s", text.c_str());
}

void E_MessageBox(const char* text) { ShowMessageBox(text); }

void E_RuntimeError(const char* format, ...)
{
    va_list a;
    va_start(a, format);
    const Formatted1024 message = Format(format, a);
    va_end(a);
    RaiseRuntimeErrorText(message.text);
}

// Blocks come from the runtime's MemoryManager, so a library has to give them back through E_Free
// and not through the free of its own C runtime.
void* E_Alloc(size_t size) { return MemoryManager::Alloc(size, "Files\\Extension\\Extension_Interface", 1, false); }
void* E_Realloc(void* p, size_t size) { return MemoryManager::Realloc(p, size, "Files\\Extension\\Extension_Interface", 1); }
void E_Free(void* p) { MemoryManager::Free(p); }
// The length includes the terminator, so "abc" copies 4 bytes. Null gives null; otherwise the
// caller owns the copy and releases it with E_Free.
char* E_Strdup(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(E_Alloc(n));
    std::memcpy(copy, text, n);
    return copy;
}

bool E_ArgBool(RValue* args, int i) { return KKGB(args, i); }
// The value is read as a double and then narrowed, so whole numbers above 2^24 can change:
// 16777217 becomes 16777216.
float E_ArgFloat(RValue* args, int i) { return float(KKGR(args, i)); }
double E_ArgReal(RValue* args, int i) { return KKGR(args, i); }
int32_t E_ArgInt32(RValue* args, int i) { return KKGI32(args, i); }
// Reading 64 bits first keeps the upper half of the unsigned range, which a signed 32-bit read
// could not hold. The cast keeps the low 32 bits, so -1 becomes 4294967295.
uint32_t E_ArgUInt32(RValue* args, int i) { return uint32_t(KKGI64(args, i)); }
int64_t E_ArgInt64(RValue* args, int i) { return KKGI64(args, i); }
void* E_ArgPtr(RValue* args, int i) { return KKGPtr(args, i); }
intptr_t E_ArgPtrOrReal(RValue* args, int i) { return KKGPtrOrReal(args, i); }
const char* E_ArgText(RValue* args, int i) { return KKGS(args, i); }

// The value readers treat a single value as an argument array of one and read index 0, so they
// convert by the same rules as the argument readers above.
bool E_ValueBool(RValue* v) { return KKGB(v, 0); }
double E_ValueReal(RValue* v) { return KKGR(v, 0); }
intptr_t E_ValuePtrOrReal(RValue* v) { return KKGPtrOrReal(v, 0); }
int64_t E_ValueInt64(RValue* v) { return KKGI64(v, 0); }
int32_t E_ValueInt32(RValue* v) { return KKGI32(v, 0); }
void E_Assign(RValue* dst, RValue* src) { RValue_Assign(dst, src); }
uint32_t E_Kind(RValue* v) { return RValue_GetKind(v); }
// Marking the value undefined after the release keeps a later release or assignment from acting on
// the reference that was just given up.
int E_Release(RValue* v)
{
    RValue_FreeIfRef(v);
    v->kind = RVK_UNDEFINED;
    return 0;
}
void E_SetString(RValue* v, const char* text) { RValue_SetString(v, text ? text : ""); }
// The old value is released before the array replaces it. The array is created with length 0 and
// grows by one append per number, so a count of zero or less leaves it empty.
void E_NumberArray(RValue* v, int count, const double* numbers)
{
    RValue_FreeIfRef(v);
    RValue_CreateArrayOfReals(v, 0);
    for (int i = 0; i < count; ++i) v->arr->Append(RValue(numbers[i]));
}

// The prefixed script name is tried before the plain one. The table also holds other callables, so
// an id counts only from kScriptFunctionBase up to but not including kExtensionFunctionBase; a
// name found outside that range gives -1, like an unknown name.
int E_ScriptId(const char* name)
{
    int id = -1;
    if (BuiltinTable_Find((std::string("pfl_Script_") + name).c_str(), &id) && id >= kScriptFunctionBase && id < kExtensionFunctionBase) return id;
    if (BuiltinTable_Find(name, &id) && id >= kScriptFunctionBase && id < kExtensionFunctionBase) return id;
    return -1;
}
// Unlike E_ScriptId, this applies no range test, so it reports whatever kind of callable the table
// holds under the name.
bool E_CallableId(const char* name, int* id) { return BuiltinTable_Find(name, id); }

int64_t E_Time() { return Timing_Time(); }
void E_Sleep(int64_t micros, bool precise) { Timing_Sleep(micros, precise); }
// The mutex is recursive: the thread that holds it may take it again, and must release it once per
// take. The name argument is ignored. The handle is an untyped pointer, so only E_LockDestroy,
// which restores the type, can delete it properly.
void* E_LockCreate(const char*) { return new std::recursive_mutex; }
void E_LockDestroy(void* lock) { delete static_cast<std::recursive_mutex*>(lock); }
// This waits until the lock is free and has no timeout, so the result is true whenever it returns.
bool E_LockTake(void* lock)
{
    static_cast<std::recursive_mutex*>(lock)->lock();
    return true;
}
void E_LockRelease(void* lock) { static_cast<std::recursive_mutex*>(lock)->unlock(); }

void E_PostMap(int map, int subtype) { AsyncEvent_PostMap(map, subtype); }
// Each triple is a key, a number and a text, and a text that is not null wins over the number.
// With n = 2, ("id", 5.0, null) and ("name", 0.0, "abc") store the number 5 and the text "abc".
// The number must be passed as a double, because va_arg does not convert an int.
int E_CreateMapPairs(int n, ...)
{
    // The triples are re-read here: a variadic list cannot be forwarded to another variadic call.
    const int map = DsMap_CreateWithPairs(0);
    va_list a;
    va_start(a, n);
    for (int i = 0; i < n; ++i) {
        // All three parts are read in every round, even the one that goes unused, since skipping
        // one would shift every later read.
        const char* key = va_arg(a, const char*);
        const double real = va_arg(a, double);
        const char* text = va_arg(a, const char*);
        if (text) DsMap_AddStringLocked(map, key, text);
        else DsMap_AddRealChecked(map, key, real);
    }
    va_end(a);
    return map;
}
bool E_MapAddReal(int map, const char* key, double value) { return DsMap_AddRealChecked(map, key, value); }
bool E_MapAddText(int map, const char* key, const char* value) { return DsMap_AddStringLocked(map, key, value); }
bool E_MapAddInt64(int map, const char* key, int64_t value) { return DsMap_AddInt64Locked(map, key, value); }
bool E_MapAddBool(int map, const char* key, bool value) { return DsMap_AddBoolChecked(map, key, value); }
void E_MapDestroy(int map) { DsMap_DestroyIndex(map); }
void E_MapAddList(int map, const char* key, int list) { DsMap_AddListLocked(map, key, list); }
void E_ListAddMap(int list, int map) { DsList_AddMapLocked(list, map); }
void E_MapClear(int map) { DsMap_ClearLocked(map); }
void E_ListClear(int list) { DsList_ClearLocked(list); }
int E_ListCreate() { return DsList_CreateIndex(); }
void E_ListAddInt64(int list, int64_t value) { DsList_AddInt64(list, value); }

// Buffers: the used bytes out and the raw object. The copy holds this table's own lock: the
// buffer module keeps no lock of its own yet.
std::mutex g_bufferLock;
// Copies the used bytes, not the whole capacity, into a block that the caller owns and releases
// with E_Free. An empty buffer succeeds with null and size 0. An unknown index returns false and
// leaves both outputs untouched, so the result has to be tested before they are read.
bool E_BufferCopyOut(int index, void** out, int* size)
{
    std::lock_guard<std::mutex> hold(g_bufferLock);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    *out = nullptr;
    *size = 0;
    if (b->m_usedSize > 0) {
        *out = E_Alloc(size_t(b->m_usedSize));
        std::memcpy(*out, b->m_data, size_t(b->m_usedSize));
        *size = b->m_usedSize;
    }
    return true;
}
// An unknown buffer, null data or a negative size gives -1 before anything is written. A size of
// zero is passed on, and from there the result is whatever Buffer_CopyInto returns.
int E_BufferCopyIn(int index, int offset, const void* data, int size, bool grow, bool wrap)
{
    std::lock_guard<std::mutex> hold(g_bufferLock);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr || data == nullptr || size < 0) return -1;
    return Buffer_CopyInto(b, static_cast<const uint8_t*>(data), size, 0, size, offset, grow, wrap, false);
}
int E_BufferCreate(int size, int type, int alignment) { return Buffer_Create(size, type, alignment); }
// This gives out the buffer object itself, without a copy and without taking g_bufferLock. An
// index with no buffer gives null, which E_BufferTell and E_BufferData accept, answering 0 and
// null.
IBuffer* E_BufferObject(int index) { return Buffer_Get(index); }
int E_BufferTell(IBuffer* b) { return b ? b->m_position : 0; }
void* E_BufferData(IBuffer* b) { return b ? b->m_data : nullptr; }

// The file sandbox's allow-lists.
const char* E_AllowAdd(FileAllowList* list, const char* path, bool prefix)
{
    // A path that is already covered is not added again, so repeated calls do not lengthen the
    // list. The test follows the kind of request: a prefix request looks for a covering prefix,
    // the other for the path itself. Returning the path serves as the non-null sign of success
    // that the four wrappers below turn into true.
    if (prefix ? FileAllowList_MatchesPrefix(list, path) : FileAllowList_Contains(list, path)) return path;
    return FileAllowList_Add(list, path, prefix);
}
bool E_AllowReadPrefix(const char* path) { return E_AllowAdd(&g_FileReadAllowList, path, true) != nullptr; }
bool E_AllowReadPath(const char* path) { return E_AllowAdd(&g_FileReadAllowList, path, false) != nullptr; }
bool E_AllowWritePrefix(const char* path) { return E_AllowAdd(&g_FileWriteAllowList, path, true) != nullptr; }
bool E_AllowWritePath(const char* path) { return E_AllowAdd(&g_FileWriteAllowList, path, false) != nullptr; }
bool E_ReadPrefixCovers(const char* path) { return FileAllowList_MatchesPrefix(&g_FileReadAllowList, path); }
bool E_WriteAdmits(const char* path) { return FileAllowList_Contains(&g_FileWriteAllowList, path); }
// This one goes straight to the list without the test for an existing entry, and passes back the
// list's own pointer instead of a bool.
const char* E_ReadAllowAdd(const char* path, bool prefix) { return FileAllowList_Add(&g_FileReadAllowList, path, prefix); }

// Struct members: the cell of a name, and the names in member-map slot order.
RValue* E_StructMember(RValue* s, const char* name)
{
    // The kind is tested before obj is read, since obj has a meaning only when the value is a
    // struct. Other kinds and a null object give null.
    return RValue_GetKind(s) == RVK_OBJECT && s->obj ? s->obj->FindVarSlotByName(name) : nullptr;
}
// On entry count holds the room in names, on return the number stored, while the result is the
// map's full member count. A struct of 5 members with room for 3 stores 3 names, sets count to 3
// and returns 5. A null count means no room, so names is not touched and the call only asks for
// the size.
int E_StructNames(RValue* s, const char** names, int* count)
{
    const int room = count ? *count : 0;
    int stored = 0;
    KKObjectBase* o = RValue_GetKind(s) == RVK_OBJECT ? s->obj : nullptr;
    if (o == nullptr || o->MemberMap() == nullptr) {
        if (count) *count = 0;
        return 0;
    }
    const auto* slots = o->MemberMap()->Slots();
    // The walk covers the capacity and not the member count, because used slots lie scattered
    // among empty ones; a slot is in use when its hash is above 0.
    for (int i = 0; i < o->MemberMap()->Capacity(); ++i)
        if (slots[i].hash > 0 && stored < room) names[stored++] = Variable_GetSlotName(0, slots[i].key);
    if (count) *count = stored;
    return o->MemberMap()->Count();
}
// The result points into args, so it lives no longer than they do. The error text counts arguments
// from 1, so i = 0 is reported as argument 1, and it says "extension" when no built-in is current.
RValue* E_ArgStruct(RValue* args, int i)
{
    if (RValue_GetKind(&args[i]) == RVK_OBJECT) return &args[i];
    RaiseRuntimeError("%s argument %d incorrect type (%s) expecting a struct (object)", CurrentBuiltin ? CurrentBuiltin->name : "extension",
                      i + 1, RValue_KindName(&args[i]));
    return nullptr;
}
void E_MapAddValue(int map, const char* key, RValue* value)
{
    // The mutex is held over both the lookup and the add, so another thread that takes it cannot
    // remove the map in between. An unknown map is ignored, and a null key is stored as the empty
    // text.
    DsMutexLock hold;
    if (CDS_Map* m = DsMap_Get(map)) {
        RValue k;
        RValue_InitString(&k, key ? key : "");
        m->Add(&k, value);
        RValue_Free(&k);
    }
}

bool E_BundleExists(const char* path) { return LoadSave_BundleFileExists(path); }
// Success needs both a zero status and a text that is not empty. The status is tested first, so
// out is read only after the mapping reported success; E_MapSave works the same way.
bool E_MapBundle(char* out, int size, const char* path) { return LoadSave_MapBundlePath(out, size_t(size), path) == 0 && out[0] != 0; }
bool E_SaveExists(const char* path) { return LoadSave_SaveFileExists(path); }
bool E_MapSave(char* out, int size, const char* path) { return LoadSave_MapSavePath(out, size_t(size), path) == 0 && out[0] != 0; }
bool E_Base64(const void* source, int length, char* out, int size)
{
    // Every started group of three bytes becomes four characters, and the test asks for one more
    // group of four as room for the terminator. For 10 bytes needed is 4: a size of 20 passes (20
    // / 4 - 1 = 4), while 19 is refused (4 - 1 = 3).
    const int needed = (length + 2) / 3;
    if (size / 4 - 1 < needed) return false;
    base64_encode(source, size_t(length), out, size_t(size));
    return true;
}

const char* E_KindName(RValue* v) { return RValue_KindName(v); }

void E_StructNew(RValue* v)
{
    RValue_FreeIfRef(v);
    RValue_NewStruct(v);
    Struct_InitPlainObject(v);
}
// The struct writers here read obj without testing the kind, so the value must already be a
// struct, such as one made by E_StructNew.
void E_StructBool(RValue* s, const char* name, bool b) { s->obj->AddBool(name, b, 0); }
void E_StructReal(RValue* s, const char* name, double d) { s->obj->AddReal(name, d, 0); }
// The integer is stored as a real. A double holds every 32-bit integer exactly, so nothing is
// lost; 64-bit values go through E_StructInt64 instead.
void E_StructInt(RValue* s, const char* name, int32_t i) { s->obj->AddReal(name, double(i), 0); }
void E_StructValue(RValue* s, const char* name, RValue* v) { s->obj->AddValue(name, v, 0); }
void E_StructText(RValue* s, const char* name, const char* t) { s->obj->AddString(name, t ? t : "", 0); }
void E_StructInt64(RValue* s, const char* name, int64_t i) { s->obj->AddInt64(name, i, 0); }
const char* E_SaveFolder() { return LoadSave_GetSaveFolder(); }
void E_OptionValue(RValue* r, const char* ext, const char* option) { Extension_GetOptionValue(r, ext, option); }
const char* E_OptionText(const char* ext, const char* option)
{
    // The text lives until the next call, as the library reads it at once.
    static thread_local std::string text;
    // Being thread_local, the text is replaced only by a later call on the same thread.
    text = Extension_GetOptionString(ext, option);
    return text.c_str();
}
double E_OptionReal(const char* ext, const char* option) { return Extension_GetOptionReal(ext, option); }
bool E_HeaderFlag() { return (g_GameHeader.infoFlags & 0x10000u) != 0; }
// The -1 separates a value that is not an array from an empty array, which gives 0.
int E_ArrayLength(RValue* v) { return RValue_GetKind(v) == RVK_ARRAY && v->arr ? v->arr->Length() : -1; }

// Values: the ds_map hash of a value, and element store and read (ARRAY_INDEX_NONE, 0x80000000,
// names the whole value).
int E_HashKey(RValue* v) { return CDS_Map::HashKey(v); }
void E_SetElement(RValue* target, RValue* source, KKObjectBase* owner, int index) { RValue_SetIndexed(target, source, owner, index); }
bool E_GetElement(RValue* result, RValue* source, KKObjectBase* object, int index, bool forWrite, bool grow)
{
    return RValue_GetIndexed(result, source, object, index, forWrite, grow);
}

// Asynchronous HTTP: the transfers run on the transport's workers and finish through the request
// list like the script built-ins' requests.
void E_HttpGet(const char* url, const char*, TAsyncComplete completion, TAsyncFree cleanUp, void* user)
{
    // The second text parameter belongs to the entry's signature but is not used. The user pointer
    // is not read here; it travels on with the two callbacks.
    LoadSave_HttpGet(url, completion, cleanUp, user);
}
void E_HttpPost(const char* url, const char* text, TAsyncComplete completion, TAsyncFree cleanUp, void* user)
{
    LoadSave_HttpPost(url, text, completion, cleanUp, user);
}
void E_HttpRequest(const char* url, const char* method, const char* headers, const void* body, TAsyncComplete completion,
                   TAsyncFree cleanUp, void* user, int bodyLength)
{
    // The body comes with its own length, so it is not treated as terminated text here and may
    // contain zero bytes.
    LoadSave_HttpRequest(url, method, headers, static_cast<const uint8_t*>(body), completion, cleanUp, user, bodyLength, false);
}

void E_PostMapAndBuffer(int map, int buffer, int subtype) { AsyncEvent_PostMapAndBuffer(map, buffer, subtype); }

bool E_IsDirectory(const char* path) { return path != nullptr && File_IsDirectory(path); }

// Turns a function of any signature into a plain slot pointer. The signature is lost in the cast,
// so changing an adapter's parameters or return type breaks libraries without any compile error.
template <typename F>
void* P(F f) { return reinterpret_cast<void*>(f); }

// Null means that nothing was provided for the slot, and Extension_FillInterface then leaves its
// own entry in place.
void* g_ProvidedEntries[KK_RUNNER_INTERFACE_ENTRIES] = {};

} // namespace

// A slot outside the table is ignored, and a null entry withdraws an earlier one. Only tables
// filled afterwards see the change; a library that copied its table before keeps the old pointer.
void Extension_ProvideEntry(int slot, void* entry)
{
    if (slot >= 0 && slot < KK_RUNNER_INTERFACE_ENTRIES) g_ProvidedEntries[slot] = entry;
}

void Extension_ResetProvidedEntries()
{
    for (void*& e : g_ProvidedEntries) e = nullptr;
}

// Libraries find entries by position alone, so a slot number must not change once in use. The
// table is zeroed first, which leaves 31 and 36 to 38 null unless they are provided.
void Extension_FillInterface(KKRunnerInterface* t)
{
    std::memset(t, 0, sizeof *t);
    void** e = t->entries;
    e[0] = P(E_ErrorLine);      e[1] = P(E_DebugText);     e[2] = P(E_MessageBox);    e[3] = P(E_RuntimeError);
    e[4] = P(E_Alloc);          e[5] = P(E_Realloc);       e[6] = P(E_Free);          e[7] = P(E_Strdup);
    e[8] = P(E_ArgBool);        e[9] = P(E_ArgFloat);      e[10] = P(E_ArgReal);      e[11] = P(E_ArgInt32);
    e[12] = P(E_ArgUInt32);     e[13] = P(E_ArgInt64);     e[14] = P(E_ArgPtr);       e[15] = P(E_ArgPtrOrReal);
    e[16] = P(E_ArgText);       e[17] = P(E_ValueBool);    e[18] = P(E_ValueReal);    e[19] = P(E_ValuePtrOrReal);
    e[20] = P(E_ValueInt64);    e[21] = P(E_ValueInt32);   e[22] = P(E_HashKey);      e[23] = P(E_SetElement);
    e[24] = P(E_GetElement);
    e[25] = P(E_Assign);        e[26] = P(E_Kind);         e[27] = P(E_Release);      e[28] = P(E_SetString);
    e[29] = P(E_NumberArray);   e[30] = P(E_ScriptId);     e[32] = P(E_CallableId);   e[33] = P(E_HttpGet);
    e[34] = P(E_HttpPost);      e[35] = P(E_HttpRequest);
    e[46] = P(E_PostMapAndBuffer); e[52] = P(E_BufferCopyIn); e[84] = P(E_IsDirectory);
    e[39] = P(E_Time);          e[40] = P(E_Sleep);        e[41] = P(E_LockCreate);   e[42] = P(E_LockDestroy);
    e[43] = P(E_LockTake);      e[44] = P(E_LockRelease);  e[45] = P(E_PostMap);      e[47] = P(E_CreateMapPairs);
    e[48] = P(E_MapAddReal);    e[49] = P(E_MapAddText);   e[50] = P(E_MapAddInt64);
    // These two slots hold addresses of data, not of functions, so a library reads through them
    // and must not call them.
    e[54] = &g_unusedWord;      e[55] = AsyncRequest_CounterAddress();
    e[61] = P(E_BundleExists);  e[62] = P(E_MapBundle);    e[63] = P(E_SaveExists);   e[64] = P(E_MapSave);
    e[65] = P(E_Base64);        e[71] = P(E_KindName);
    e[75] = P(E_StructNew);     e[76] = P(E_StructBool);   e[77] = P(E_StructReal);   e[78] = P(E_StructInt);
    e[79] = P(E_StructValue);   e[80] = P(E_StructText);   e[88] = P(E_SaveFolder);   e[89] = P(E_StructInt);
    e[90] = P(E_StructInt64);   e[94] = P(E_OptionValue);  e[95] = P(E_OptionText);   e[96] = P(E_OptionReal);
    e[97] = P(E_HeaderFlag);    e[98] = P(E_ArrayLength);
    e[50] = P(E_MapAddInt64);   e[51] = P(E_BufferCopyOut); e[53] = P(E_BufferCreate); e[56] = P(E_ListCreate);
    e[57] = P(E_MapAddList);    e[58] = P(E_ListAddMap);   e[59] = P(E_MapClear);     e[60] = P(E_ListClear);
    e[66] = P(E_ListAddInt64);  e[67] = P(E_AllowReadPrefix); e[68] = P(E_AllowReadPath); e[69] = P(E_AllowWritePrefix);
    e[70] = P(E_AllowWritePath); e[72] = P(E_MapAddBool);  e[73] = P(E_MapAddValue);  e[74] = P(E_MapDestroy);
    e[81] = P(E_ReadPrefixCovers); e[82] = P(E_WriteAdmits); e[83] = P(E_ReadAllowAdd);
    e[85] = P(E_BufferObject);  e[86] = P(E_BufferTell);   e[87] = P(E_BufferData);   e[91] = P(E_StructMember);
    e[92] = P(E_StructNames);   e[93] = P(E_ArgStruct);
    // The provided entries come last, so they can replace an adapter stored above as well as fill
    // a gap.
    for (int i = 0; i < KK_RUNNER_INTERFACE_ENTRIES; ++i)
        if (g_ProvidedEntries[i]) e[i] = g_ProvidedEntries[i];
}

void Extension_HandInterface(const char* libraryFile)
{
    // The decorated names differ in the return type they encode: void, bool and double. The plain
    // name, tried last, matches an export with C linkage.
    static const char* const kExports[] = {
        "?KKExtensionInitialise@@YAXPEBUKKRunnerInterface@@_K@Z", "?KKExtensionInitialise@@YA_NPEBUKKRunnerInterface@@_K@Z",
        "?KKExtensionInitialise@@YANPEBUKKRunnerInterface@@_K@Z", "KKExtensionInitialise"};
    for (const char* name : kExports) {
        const int index = DLL_Define(libraryFile, name, 0, 0, nullptr, false);
        const DLL_RFunction* f = DLL_Get(index);
        // A name without a usable entry moves on to the next form. The first one that binds is
        // called and ends the search, so one call here runs at most one initialise export.
        if (f == nullptr || f->entry == nullptr) continue;
        KKRunnerInterface table;
        Extension_FillInterface(&table);
        // All forms are called as if they returned void, so a bool or double result is dropped.
        reinterpret_cast<void (*)(const KKRunnerInterface*, uint64_t)>(f->entry)(&table, KK_RUNNER_INTERFACE_SIZE);
        return;
    }
}

void Extension_RegisterCallbacks(void* entry)
{
    // These are the same adapters that fill slots 45, 47, 48 and 49. The entry is called without a
    // null test, so the caller has to pass a resolved export, and the order of the four pointers
    // is fixed by that export.
    reinterpret_cast<void (*)(void*, void*, void*, void*)>(entry)(P(E_PostMap), P(E_CreateMapPairs), P(E_MapAddReal), P(E_MapAddText));
}

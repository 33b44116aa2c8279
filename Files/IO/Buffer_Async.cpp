// Asynchronous buffer save and load.
//
// A script queues files with buffer_save_async / buffer_load_async, alone or between
// buffer_async_group_begin and buffer_async_group_end (the group name is the folder). The calls
// collect entries in a pending state; starting a request moves them into one request record on
// the asynchronous request list:
//   no group --begin--> group open --save/load calls--> entries pending --end--> request
//   (outside a group every call starts its own request at once)
// The list's pump calls AsyncSaveLoad_Process in the next asynchronous step: every file is
// written (atomically, through the save-area writer) or read on the main thread, then the
// completion posts the "Save-Load" event {"id", "status", "error"}. Save entries hold a copy of
// the bytes taken at the call, so later changes to the buffer never reach the file; load
// entries hold a reference on their buffer so that buffer_delete refuses it until completion.
#include "Files/IO/Buffer_Async.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/IO/Buffer_Files.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/Support_FileM.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Entries collected since the last request started. A non-null name means a group is open, even
// when the name is empty. At most one of the two lists is filled, because each built-in refuses to
// queue while the other list has entries.
struct BufferAsyncGroup {
    char* name = nullptr;                   // open group, or null
    AsyncSaveLoadEntry* saves = nullptr;
    AsyncSaveLoadEntry* loads = nullptr;
} g_group;

// Values of buffer_async_group_option; kept for the platforms that read them.
struct GroupOptions {
    std::string subtitle, ps4TitleId, ps4Fingerprint, ps5TitleId, ps5Fingerprint, slotTitle;
    bool showDialog = false;
    int savePadIndex = 0, saveSlotSize = 0, vitaOutOfSpaceMsg = 0, accountIndex = -1, psCreateBackup = 0;
    bool ps5NoSpaceDialog = false, ps5RetrySaveWhenNoSpace = false;
} g_options;

// Pass releaseBuffers as true for entries that will never reach AsyncSaveLoad_Complete, whose load
// references must be given back here. The request's destructor passes false, because the
// completion has already dropped them and a second decrement would take away another holder's
// reference.
void FreeEntries(AsyncSaveLoadEntry* e, bool releaseBuffers)
{
    while (e) {
        // Read before the entry is freed, since the link lives inside it.
        AsyncSaveLoadEntry* next = e->next;
        if (releaseBuffers)
            if (IBuffer* b = Buffer_Get(e->bufferIndex)) b->m_refCount = std::max(b->m_refCount - 1, 0);
        MemoryManager::Free(e->fileName);
        MemoryManager::Free(e->data);
        MemoryManager::Free(e);
        e = next;
    }
}

// The name is duplicated because the entry outlives the script call that supplied it. A
// bufferIndex of -1 stays in save entries, which work from copied bytes and refer to no buffer.
AsyncSaveLoadEntry* NewEntry(const char* fileName)
{
    auto* e = static_cast<AsyncSaveLoadEntry*>(MemoryManager::Alloc(sizeof(AsyncSaveLoadEntry), __FILE__, __LINE__, true));
    e->bufferIndex = -1;
    e->fileName = kk_strdup(fileName ? fileName : "");
    return e;
}

int CountEntries(const AsyncSaveLoadEntry* e)
{
    int n = 0;
    for (; e; e = e->next) ++n;
    return n;
}

// "C:/a.bin" and "/a.bin" count as absolute; "C:a.bin" and "saves/a.bin" do not, so JoinPath puts
// the folder in front of them.
bool IsAbsolute(const char* p)
{
    const size_t n = std::strlen(p);
    if (n > 2 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) return true;
    if (p[0] == '\\' || p[0] == '/') return true;
    return std::strncmp(p, "\\\\?\\", 4) == 0;
}

// Folder "slot1" and name "a.bin" give "slot1/a.bin". An absolute name, or a null or empty folder,
// leaves the name as it is.
std::string JoinPath(const char* folder, const char* name)
{
    if (IsAbsolute(name) || !folder || !folder[0]) return name;
    return std::string(folder) + "/" + name;
}

// The save area wins over the bundle, so a saved file replaces a shipped one of the same name. The
// caller frees the returned block with MemoryManager::Free; null means neither place had the file.
uint8_t* ReadEither(const char* path, uint32_t* length)
{
    uint8_t* data = LoadSave_ReadSaveFile(path, length);
    return data ? data : LoadSave_ReadBundleFile(path, length);
}


// Callers must return at once on false, since the error has already been raised.
bool Args(const char* name, int argc, int expected)
{
    if (argc == expected) return true;
    RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

} // namespace

// ---- The request -----------------------------------------------------------------------------

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncSaveLoadEntry* entries, const char* groupName, bool isSave,
                                                         bool fromGroup)
    : HTTP_REQ_CONTEXT(nullptr, 0, AsyncSaveLoad_Complete, nullptr, nullptr, false), m_pEntries(entries),
      m_pGroupName(kk_strdup(groupName ? groupName : "")), m_isSave(isSave), m_fromGroup(fromGroup)
{
    // The base constructor has already linked the record but takes no update function, so it is
    // set here. Until the pump calls it the state is Running, and nothing is completed.
    m_pUpdate = AsyncSaveLoad_Process;
}

// The request owns the entries and its copy of the group name. Buffer references are not touched
// here, as releasing them is the work of AsyncSaveLoad_Complete.
ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT()
{
    FreeEntries(m_pEntries, false);
    MemoryManager::Free(m_pGroupName);
}

// Only entries still pending are dropped; requests already started belong to the asynchronous
// request list and are emptied by AsyncRequests_Clear.
void BufferAsync_Reset()
{
    FreeEntries(g_group.saves, true);
    FreeEntries(g_group.loads, true);
    MemoryManager::Free(g_group.name);
    g_group = BufferAsyncGroup{};
    g_options = GroupOptions{};
}

// Takes ownership of the entries whatever the outcome: they go into the request, or are freed when
// the group is refused. Returns the request id, or -1 on refusal.
int AsyncSaveLoad_Start(bool isSave, AsyncSaveLoadEntry* entries, const char* groupName, bool fromGroup)
{
    // Cleared first, so that neither the refusal below nor the request leaves the pending state
    // pointing at entries it no longer owns. The callers pass the list by value, so it is not
    // lost.
    g_group.saves = nullptr;
    g_group.loads = nullptr;
    if (!isSave) {
        const int count = CountEntries(entries);
        int inBundle = 0;
        // A load of one file may come from the bundle. With two or more, the first bundle file
        // found ends the search and refuses the whole group, so the count printed below is 0 or 1.
        if (count > 1)
            for (const AsyncSaveLoadEntry* e = entries; e && !inBundle; e = e->next) {
                g_DebugConsole.Output("LOAD: checking file %s\n", e->fileName);
                if (LoadSave_BundleFileExists(e->fileName)) inBundle = 1;
            }
        g_DebugConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", count, inBundle);
        if (inBundle) {
            // Freed before the error is raised, because control may not come back from it.
            // Releasing the references lets the script delete those buffers again.
            FreeEntries(entries, true);
            RaiseRuntimeError("Do not mix buffer loads from bundle and savedata in one group.");
            return -1;
        }
    }
    // The pointer is not stored here: the base constructor links the record into the list, and the
    // pump deletes it after completion.
    auto* request = new ASYNC_SAVE_LOAD_REQ_CONTEXT(entries, groupName, isSave, fromGroup);
    return request->m_id;
}

// Called by the pump as the record's update function, with HttpMutex held, so the file work blocks
// the frame and any producer that needs the list. One failed file sets m_status to 0 and the
// remaining files are still processed.
void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* base)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (r->m_state == 7) return;
    if (r->m_isSave) {
        char folder[1024];
        // When the group name cannot be mapped the folder becomes empty, and JoinPath then passes
        // the bare file names on.
        if (LoadSave_MapSavePath(folder, sizeof folder, r->m_pGroupName) != 0) folder[0] = 0;
        for (AsyncSaveLoadEntry* e = r->m_pEntries; e; e = e->next) {
            const std::string path = JoinPath(folder, e->fileName);
            static const uint8_t kNothing = 0;
            // An entry without bytes still writes an empty file; kNothing gives the writer a valid
            // address to go with the length of 0.
            if (!LoadSave_WriteSaveFile(path.c_str(), e->data ? e->data : &kNothing, uint32_t(std::max(e->size, 0))))
                r->m_status = 0;
        }
    } else {
        for (AsyncSaveLoadEntry* e = r->m_pEntries; e; e = e->next) {
            const std::string path = JoinPath(r->m_pGroupName, e->fileName);
            uint32_t length = 0;
            uint8_t* data = ReadEither(path.c_str(), &length);
            // For group "slot1" and file "a.bin" the search order is slot1/a.bin in the save area,
            // slot1/a.bin in the bundle, then a.bin in each of the two.
            if (!data) data = ReadEither(e->fileName, &length);
            if (!data) {
                r->m_status = 0;
                continue;
            }
            IBuffer* b = Buffer_Get(e->bufferIndex);
            if (b && length > 0 && length <= uint32_t(kBuffer_MaxSize))
                Buffer_CopyInto(b, data, int(length), 0, e->size, e->offset, true, false, false);
            MemoryManager::Free(data);
        }
    }
    // The same value as kAsyncState_Finished. The pump checks the state right after this function
    // returns and goes on to the completion.
    r->m_state = 7;
}

// Gives back the reference that buffer_load_async took for each load entry, including entries
// whose file failed, and then builds the event's map. Save entries hold no reference.
int AsyncSaveLoad_Complete(HTTP_REQ_CONTEXT* base, void*, int* asyncMap)
{
    // The cast also selects the right m_status: the derived field starts at 1 and hides the base's
    // HTTP status, which starts at 200.
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (!r->m_isSave)
        for (AsyncSaveLoadEntry* e = r->m_pEntries; e; e = e->next) {
            if (e->bufferIndex < 0 || e->bufferIndex >= Buffer_TableLength()) {
                g_DebugConsole.Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", e->bufferIndex);
                continue;
            }
            IBuffer* b = Buffer_Get(e->bufferIndex);
            if (!b) {
                g_DebugConsole.Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", e->bufferIndex);
                continue;
            }
            // Clamped at 0 so that an unbalanced release cannot leave a negative count behind for
            // later holders.
            if (--b->m_refCount < 0) {
                g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
                b->m_refCount = 0;
            }
        }
    *asyncMap = DsMap_CreateWithPairs(3, "id", double(r->m_id), static_cast<const char*>(nullptr), "status",
                                      double(r->m_status), static_cast<const char*>(nullptr), "error", double(r->m_error),
                                      static_cast<const char*>(nullptr));
    // At 72 this is above the pump's limit of 60, so the event is dispatched and the map is
    // destroyed after it.
    return kAsyncSaveLoadSubtype;
}

// ---- Built-ins -------------------------------------------------------------------------------

KK_BUFFER_BUILTIN(buffer_save_async)
{
    // Stays -1 on an error and also when the call only queues into an open group; there the
    // request id comes from buffer_async_group_end.
    Result_SetReal(result, -1);
    if (!Args("buffer_save_async", argc, 4)) return;
    if (g_group.loads) return RaiseRuntimeError("mixing async save and loads in the same group");
    IBuffer* b = Buffer_GetValidated(KKGI32(args, 0));
    if (!b) return;
    const int used = b->m_usedSize;
    const int offset = std::clamp(KKGI32(args, 2), 0, std::max(used, 0));
    int count = KKGI32(args, 3);
    // With 10 bytes used and offset 4, a count of 20 or -1 becomes 6. An offset of 15 was clamped
    // to 10 above, which leaves 0 bytes. The sum is made in 64 bits so that a huge count cannot
    // overflow it.
    if (count < 0 || int64_t(offset) + count > used) count = used - offset;
    AsyncSaveLoadEntry* e = NewEntry(KKGS(args, 1));
    if (count > 0) {
        e->data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(count), __FILE__, __LINE__, true));
        std::memcpy(e->data, b->m_data + offset, size_t(count));
    }
    e->size = count;
    e->offset = offset;
    // Entries are put in front, so a group's files are processed in the reverse of the order they
    // were queued.
    e->next = g_group.saves;
    g_group.saves = e;
    if (g_group.name) return;
    Result_SetReal(result, AsyncSaveLoad_Start(true, g_group.saves, "default", false));
}

KK_BUFFER_BUILTIN(buffer_load_async)
{
    Result_SetReal(result, -1);
    if (!Args("buffer_load_async", argc, 4)) return;
    if (g_group.saves) return RaiseRuntimeError("mixing async save and loads in the same group");
    const int index = KKGI32(args, 0);
    IBuffer* b = Buffer_GetValidated(index);
    if (!b) return;
    // Taken only after validation, and balanced exactly once: by AsyncSaveLoad_Complete, or by
    // FreeEntries when the entry never becomes a request.
    ++b->m_refCount;
    AsyncSaveLoadEntry* e = NewEntry(KKGS(args, 1));
    e->bufferIndex = index;
    // Offset and size are stored unchecked, because the length of the file is unknown until
    // AsyncSaveLoad_Process reads it.
    e->offset = KKGI32(args, 2);
    e->size = KKGI32(args, 3);
    e->next = g_group.loads;
    g_group.loads = e;
    if (g_group.name) return;
    Result_SetReal(result, AsyncSaveLoad_Start(false, g_group.loads, "default", false));
}

KK_BUFFER_BUILTIN(buffer_async_group_begin)
{
    if (!Args("buffer_async_group_begin", argc, 1)) return;
    if (g_group.name) return RaiseRuntimeError("only one buffer group at a time");
    const char* name = KKGS(args, 0);
    if (!name) name = "";
    // The name becomes a single folder level in the path, so separators are refused. An empty name
    // is accepted and still opens a group.
    if (std::strpbrk(name, " \t\r\n\\/"))
        return RaiseRuntimeError("Group name should not contain whitespace or slash characters.");
    g_group.name = kk_strdup(name);
}

KK_BUFFER_BUILTIN(buffer_async_group_end)
{
    Result_SetReal(result, -1);
    if (!Args("buffer_async_group_end", argc, 0)) return;
    if (!g_group.name) return RaiseRuntimeError("no matching buffer_group_begin");
    bool isSave;
    AsyncSaveLoadEntry* entries;
    // The order of these tests does not matter, since the two lists are never filled together.
    if (g_group.loads) {
        isSave = false;
        entries = g_group.loads;
    } else if (g_group.saves) {
        isSave = true;
        entries = g_group.saves;
    } else {
        return RaiseRuntimeError("no content in group to save");
    }
    // The group closes whatever the start gives, even when it raises.
    char* name = g_group.name;
    // Closed before the start, so buffer_async_group_begin works again even after a refused load
    // group.
    g_group.name = nullptr;
    // The account index applies to one group only; the other options keep their values for the
    // next one.
    g_options.accountIndex = -1;
    // The destructor frees the name on a normal return and when an error unwinds the call. The
    // request has its own copy by then.
    struct FreeName {
        char* p;
        ~FreeName() { MemoryManager::Free(p); }
    } hold{name};
    Result_SetReal(result, AsyncSaveLoad_Start(isSave, entries, name, true));
}

KK_BUFFER_BUILTIN(buffer_async_group_option)
{
    Result_SetReal(result, 0);
    if (!Args("buffer_async_group_option", argc, 2)) return;
    const char* option = KKGS(args, 0);
    if (!option) return;
    // Reads the second argument only when a text option asks for it, so numeric options are not
    // fetched as strings.
    auto text = [&]() -> std::string { const char* t = KKGS(args, 1); return t ? t : ""; };
    struct TextOption {
        const char* name;
        std::string* value;
    };
    const TextOption texts[] = {
        {"subtitle", &g_options.subtitle},          {"ps4_titleid", &g_options.ps4TitleId},
        {"ps4_fingerprint", &g_options.ps4Fingerprint}, {"ps5_titleid", &g_options.ps5TitleId},
        {"ps5_fingerprint", &g_options.ps5Fingerprint}, {"slottitle", &g_options.slotTitle},
    };
    for (const TextOption& t : texts)
        if (std::strcmp(option, t.name) == 0) {
            *t.value = text();
            Result_SetReal(result, 1);
            return;
        }
    struct IntOption {
        const char* name;
        int* value;
    };
    const IntOption ints[] = {
        {"savepadindex", &g_options.savePadIndex}, {"saveslotsize", &g_options.saveSlotSize},
        {"vita_outofspace_msg", &g_options.vitaOutOfSpaceMsg}, {"accountindex", &g_options.accountIndex},
        {"ps_create_backup", &g_options.psCreateBackup},
    };
    // Unlike the text options and "showdialog", these leave the result at 0 although the value is
    // stored.
    for (const IntOption& o : ints)
        if (std::strcmp(option, o.name) == 0) {
            *o.value = KKGI32(args, 1);
            return;
        }
    if (std::strcmp(option, "showdialog") == 0) {
        g_options.showDialog = KKGB(args, 1);
        Result_SetReal(result, 1);
    } else if (std::strcmp(option, "temprloc") == 0) {
        // Only a folder inside the temporary folder may be opened for writing: any other path
        // would let a script switch the save-area sandbox off for that whole tree.
        const std::string path = text();
        char* temp = File_GetTempDirectory();
        if (LoadSave_PathInsideFolder(path.c_str(), temp)) FileAllowList_Add(&g_FileWriteAllowList, path.c_str(), true);
        else if (!path.empty()) g_ErrorConsole.Output("temprloc '%s' is not inside the temporary folder; ignored\n", path.c_str());
        MemoryManager::Free(temp);
    } else if (std::strcmp(option, "ps5_nospace_dialog") == 0) {
        g_options.ps5NoSpaceDialog = KKGI32(args, 1) != 0;
    } else if (std::strcmp(option, "ps5_retrysavewhennospace") == 0) {
        g_options.ps5RetrySaveWhenNoSpace = KKGI32(args, 1) != 0;
    } else {
        g_DebugConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    }
}

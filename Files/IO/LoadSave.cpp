// Save-area mapping.
//
// Every path a script names is mapped to one of two roots: the bundle (read only) and the save
// area (all writes). A script path is first made absolute against the current directory, with '\'
// and '/' both taken as separators and "." and ".." resolved lexically (".." at "/" stays there).
// Invariants:
//   1. Map(Map(p)) == Map(p): membership of a root is tested before any rule that re-roots a
//      path, so a mapped path is never mapped again (also when the save area lies inside the
//      current directory, as it does when the program runs from the home folder).
//   2. A mapped path never leaves its root: the root tests run on the resolved path, so no "..",
//      however placed, reaches outside; anything outside both roots is refused unless the sandbox
//      is off or the path is on an allow-list.
//   3. Prefixes are compared per path component, never per byte: "/g/FooBar" is not inside "/g/Foo".
//   4. A write never follows a symbolic link inside the save area to a place outside it, nor a
//      read a link inside the bundle to a place outside the bundle.
//   5. A mapping that does not fit the caller's buffer is refused, never cut.
//
// The first rule that holds decides:
//   read mapping                                   write mapping
//   inside the bundle         -> unchanged          inside the save area      -> unchanged
//   inside the save area      -> refused            inside the current folder -> save area + rest
//   inside the current folder -> bundle + rest      inside working_directory  -> save area + rest
//   inside working_directory  -> bundle + rest      inside the bundle         -> save area + rest
//   otherwise refused; unchanged when the sandbox is off or the allow-list holds the path
// Mapping reads only fixed state and takes no lock; it may run on job-worker threads.
#include "Files/IO/LoadSave.h"

#include "Compat/FileSystem/FileSystem.h"
#include "Files/Code/Code_Console.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/IO/Support_FileM.h"
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_JobPool.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

FileAllowList g_FileReadAllowList;
FileAllowList g_FileWriteAllowList;

namespace {

// Absolute form of `path` against `cwd`: '/' separators, no ".", "..", or repeated separators;
// one trailing '/' when the input ended with a separator.
std::string Path_MakeFull(std::string_view path, std::string_view cwd)
{
    std::string full;
    full.reserve(cwd.size() + path.size() + 2);
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    if (!absolute) {
        full.assign(cwd);
        while (!full.empty() && full.back() == '/') full.pop_back();
    }
    size_t i = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            size_t cut = full.rfind('/');
            full.resize(cut == std::string::npos ? 0 : cut);
        } else if (!part.empty() && part != ".") {
            full += '/';
            full.append(part);
        }
        i = j + 1;
    }
    const bool trailing = !path.empty() && (path.back() == '/' || path.back() == '\\');
    if (full.empty() || trailing) full += '/';
    return full;
}

// A root stored with its trailing '/'; `full` is inside when it equals the root (with or without
// that '/') or continues it after a separator. `rest` receives the part after the root.
bool Path_Inside(std::string_view full, std::string_view root, std::string_view* rest)
{
    if (root.empty()) return false;
    std::string_view bare = root.size() > 1 ? root.substr(0, root.size() - 1) : root;
    if (full == bare || full == root) {
        if (rest) *rest = std::string_view();
        return true;
    }
    if (full.size() > root.size() && full.compare(0, root.size(), root) == 0) {
        if (rest) *rest = full.substr(root.size());
        return true;
    }
    return false;
}

std::string AsFolder(const char* folder, std::string_view cwd)
{
    if (!folder || !*folder) return std::string();
    std::string f = Path_MakeFull(folder, cwd);
    if (f.back() != '/') f += '/';
    return f;
}

struct MappingState {
    std::mutex hostFolders;        // taken while the folders come from the host's
    bool foldersSet = false;
    std::string bundle;            // normalised, trailing '/'
    std::string save;              // normalised, trailing '/'
    std::string workingDirectory;  // normalised, trailing '/'; empty = unset
    bool sandboxOff = false;
};
MappingState g_state;

void EnsureFolders()
{
    if (g_state.foldersSet) return;
    std::lock_guard<std::mutex> lock(g_state.hostFolders);
    if (g_state.foldersSet) return;
    const std::string cwd = FS_GetCurrentDirectory();
    std::string bundle = AsFolder(GetBundlePrePend(), cwd), save = AsFolder(GetSavePrePend(), cwd);
    if (bundle != g_state.bundle) g_state.bundle = std::move(bundle);
    if (save != g_state.save) g_state.save = std::move(save);
    // Before the game data names the game the host knows no save area yet: the folders are asked
    // for again, so the game's save area holds once it is known.
    g_state.foldersSet = !g_state.save.empty();
}

bool Deliver(char* out, size_t capacity, const std::string& mapped)
{
    if (mapped.size() + 1 > capacity) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, mapped.c_str(), mapped.size() + 1);
    return true;
}

// Invariant 4: the deepest part of `mapped` that exists must resolve inside `area` (the save area
// for writes, the bundle for reads).
bool TargetStaysInside(const std::string& mapped, const std::string& area)
{
    if (area.empty() || area == "/") return true;   // no root, or the whole tree
    const std::string root = area.substr(0, area.size() - 1);
    std::string probe = mapped;
    while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    while (probe.size() > root.size() && FS_GetKindNoFollow(probe.c_str()) == FS_Kind::None) {
        const size_t slash = probe.rfind('/');
        if (slash == std::string::npos) return false;   // not a path below the root at all
        probe.resize(slash);
    }
    if (probe.size() <= root.size()) return true;   // nothing below the root exists yet
    std::string real, realRoot;
    if (!FS_RealPath(probe.c_str(), real) || !FS_RealPath(root.c_str(), realRoot)) return false;
    if (realRoot.back() != '/') realRoot += '/';
    return Path_Inside(real, realRoot, nullptr);
}

void LogRefusal(const char* full)
{
    g_ErrorConsole.Output("Error! not allowing file operation with filename '%s'.\n", full);
}

} // namespace

// --- allow-lists ---------------------------------------------------------------------------------

const char* FileAllowList_Add(FileAllowList* list, const char* path, bool prefix)
{
    if (!list || !path || !*path) return nullptr;
    const std::string full = Path_MakeFull(path, FS_GetCurrentDirectory());
    auto* entry = static_cast<FileAllowListEntry*>(
        MemoryManager::Alloc(sizeof(FileAllowListEntry), __FILE__, __LINE__, true));
    entry->m_pPath = static_cast<char*>(MemoryManager::Alloc(full.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(entry->m_pPath, full.c_str(), full.size() + 1);
    entry->m_prefix = prefix ? 1 : 0;
    entry->m_pNext = __atomic_load_n(&list->m_pHead, __ATOMIC_ACQUIRE);
    // Readers on other threads see either the old head or the complete new entry.
    __atomic_store_n(&list->m_pHead, entry, __ATOMIC_RELEASE);
    return entry->m_pPath;
}

static bool PrefixEntryMatches(const FileAllowListEntry* e, std::string_view path)
{
    std::string root(e->m_pPath);
    if (root.back() != '/') root += '/';
    return Path_Inside(path, root, nullptr);
}

bool FileAllowList_Contains(const FileAllowList* list, const char* path)
{
    if (!list || !path) return false;
    for (auto* e = __atomic_load_n(&list->m_pHead, __ATOMIC_ACQUIRE); e; e = e->m_pNext) {
        if (e->m_prefix ? PrefixEntryMatches(e, path) : std::strcmp(e->m_pPath, path) == 0) return true;
    }
    return false;
}

bool FileAllowList_MatchesPrefix(const FileAllowList* list, const char* path)
{
    if (!list || !path) return false;
    for (auto* e = __atomic_load_n(&list->m_pHead, __ATOMIC_ACQUIRE); e; e = e->m_pNext) {
        if (e->m_prefix && PrefixEntryMatches(e, path)) return true;
    }
    return false;
}

bool LoadSave_PathInsideFolder(const char* path, const char* folder)
{
    if (!path || !*path || !folder || !*folder) return false;
    const std::string cwd = FS_GetCurrentDirectory();
    return Path_Inside(Path_MakeFull(path, cwd), AsFolder(folder, cwd), nullptr);
}

// --- inputs --------------------------------------------------------------------------------------

void LoadSave_SetFolders(const char* bundleFolder, const char* saveFolder)
{
    const std::string cwd = FS_GetCurrentDirectory();
    g_state.bundle = AsFolder(bundleFolder, cwd);
    g_state.save = AsFolder(saveFolder, cwd);
    g_state.foldersSet = true;
}

const char* LoadSave_GetBundleFolder()
{
    EnsureFolders();
    return g_state.bundle.c_str();
}

const char* LoadSave_GetSaveFolder()
{
    EnsureFolders();
    return g_state.save.c_str();
}

void LoadSave_SetWorkingDirectory(const char* folder)
{
    g_state.workingDirectory = AsFolder(folder, FS_GetCurrentDirectory());
}

void LoadSave_SetSandboxOff(bool off) { g_state.sandboxOff = off; }

void LoadSave_Reset()
{
    std::lock_guard<std::mutex> lock(g_state.hostFolders);
    g_state.foldersSet = false;
    g_state.bundle.clear();
    g_state.save.clear();
    g_state.workingDirectory.clear();
    g_state.sandboxOff = false;
}

// --- mapping -------------------------------------------------------------------------------------

int LoadSave_MapBundlePath(char* out, size_t capacity, const char* path)
{
    if (!out || capacity == 0) return -1;
    out[0] = 0;
    if (!path || !*path) return -1;
    EnsureFolders();
    const std::string cwd = FS_GetCurrentDirectory();
    const std::string full = Path_MakeFull(path, cwd);
    const std::string cwdRoot = AsFolder(cwd.c_str(), cwd);
    const std::string& bundle = g_state.bundle;
    std::string_view rest;
    std::string mapped;
    if (Path_Inside(full, bundle, nullptr)) {
        mapped = full;
    } else if (!Path_Inside(full, g_state.save, nullptr) &&
               (Path_Inside(full, cwdRoot, &rest) || Path_Inside(full, g_state.workingDirectory, &rest))) {
        mapped = bundle;
        mapped.append(rest);
    } else if (g_state.sandboxOff || FileAllowList_Contains(&g_FileReadAllowList, full.c_str())) {
        return Deliver(out, capacity, full) ? 0 : -1;
    } else {
        return 0;   // refused, silently
    }
    // A link out of the bundle is refused, silently, unless the sandbox is off or the user chose
    // the path.
    if (!TargetStaysInside(mapped, bundle) && !g_state.sandboxOff &&
        !FileAllowList_Contains(&g_FileReadAllowList, full.c_str()))
        return 0;
    return Deliver(out, capacity, mapped) ? 0 : -1;
}

int LoadSave_MapSavePath(char* out, size_t capacity, const char* path)
{
    if (!out || capacity == 0) return -1;
    out[0] = 0;
    if (!path || !*path) return -1;
    EnsureFolders();
    if (g_state.save.empty()) return -1;   // no save area before the game names it
    const std::string cwd = FS_GetCurrentDirectory();
    const std::string full = Path_MakeFull(path, cwd);
    const std::string cwdRoot = AsFolder(cwd.c_str(), cwd);
    const std::string& save = g_state.save;
    const bool listed = FileAllowList_Contains(&g_FileWriteAllowList, full.c_str());
    std::string_view rest;
    std::string mapped;
    bool inArea = true;
    if (Path_Inside(full, save, nullptr)) {
        mapped = full;
    } else if (Path_Inside(full, cwdRoot, &rest) || Path_Inside(full, g_state.workingDirectory, &rest) ||
               Path_Inside(full, g_state.bundle, &rest)) {
        mapped = save;
        mapped.append(rest);
    } else {
        inArea = false;
    }
    if (inArea) {
        if (!TargetStaysInside(mapped, save)) {
            LogRefusal(full.c_str());
            return 0;
        }
        if (listed && mapped != full)
            g_ErrorConsole.Output("Warning! Save location - redirected to: '%s'\n", mapped.c_str());
    } else if (g_state.sandboxOff || listed) {
        mapped = full;
    } else {
        LogRefusal(full.c_str());
        return 0;
    }
    if (!Deliver(out, capacity, mapped)) {
        LogRefusal(full.c_str());
        return -1;
    }
    return 0;
}

// --- whole files ---------------------------------------------------------------------------------

uint8_t* LoadSave_ReadFile(const char* mappedPath, uint32_t* sizeOut)
{
    return FS_ReadWholeFile(mappedPath, sizeOut);
}

uint8_t* LoadSave_ReadBundleFile(const char* path, uint32_t* sizeOut)
{
    char mapped[LOADSAVE_MAX_PATH];
    if (LoadSave_MapBundlePath(mapped, sizeof mapped, path) != 0 || !mapped[0]) return nullptr;
    return LoadSave_ReadFile(mapped, sizeOut);
}

uint8_t* LoadSave_ReadSaveFile(const char* path, uint32_t* sizeOut)
{
    char mapped[LOADSAVE_MAX_PATH];
    if (LoadSave_MapSavePath(mapped, sizeof mapped, path) != 0 || !mapped[0]) return nullptr;
    return LoadSave_ReadFile(mapped, sizeOut);
}

void LoadSave_ReportWriteFailure(const std::string& mapped, const std::string& why)
{
    g_ErrorConsole.Output("Error! could not write file '%s': %s\n", mapped.c_str(), why.c_str());
}

bool LoadSave_OpenSaveWriter(const char* path, FS_AtomicWriter& writer, std::string* mapped)
{
    char target[LOADSAVE_MAX_PATH];
    if (LoadSave_MapSavePath(target, sizeof target, path) != 0 || !target[0]) return false;
    File_CreateDirectoriesForPath(target);
    *mapped = target;
    std::string error;
    if (writer.Open(target, &error)) return true;
    LoadSave_ReportWriteFailure(*mapped, error);
    return false;
}

bool LoadSave_WriteSaveFile(const char* path, const void* data, uint32_t length)
{
    FS_AtomicWriter writer;
    std::string mapped, error;
    if (!LoadSave_OpenSaveWriter(path, writer, &mapped)) return false;
    if (writer.Write(data, length, &error) && writer.Commit(&error)) return true;
    LoadSave_ReportWriteFailure(mapped, error);
    return false;
}

namespace {
struct ReadTask {
    char* path;
    TReadCompletion completion;
    uint64_t userValue;
};

void ReadTaskRun(void* argument)
{
    auto* task = static_cast<ReadTask*>(argument);
    uint32_t size = 0;
    uint8_t* block = task->path[0] ? LoadSave_ReadFile(task->path, &size) : nullptr;
    task->completion(block, block ? size : 0, task->userValue);
    MemoryManager::Free(task->path);
    MemoryManager::Free(task);
}
} // namespace

bool LoadSave_ReadBundleFileAsync(const char* path, TReadCompletion completion, uint64_t userValue)
{
    if (!path || !completion || !g_pJobManager) return false;
    char mapped[LOADSAVE_MAX_PATH];
    LoadSave_MapBundlePath(mapped, sizeof mapped, path);
    auto* task = static_cast<ReadTask*>(MemoryManager::Alloc(sizeof(ReadTask), __FILE__, __LINE__, true));
    const size_t length = std::strlen(mapped);
    task->path = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(task->path, mapped, length + 1);
    task->completion = completion;
    task->userValue = userValue;
    if (g_pJobManager->AddJob(ReadTaskRun, nullptr, task) >= 0) return true;
    MemoryManager::Free(task->path);
    MemoryManager::Free(task);
    return false;
}

bool LoadSave_DeleteSaveFile(const char* path)
{
    char mapped[LOADSAVE_MAX_PATH];
    if (LoadSave_MapSavePath(mapped, sizeof mapped, path) != 0 || !mapped[0]) return false;
    return FS_RemoveFile(mapped);
}

bool LoadSave_SaveFileExists(const char* path)
{
    char mapped[LOADSAVE_MAX_PATH];
    if (LoadSave_MapSavePath(mapped, sizeof mapped, path) != 0 || !mapped[0]) return false;
    return File_ExistsUTF8(mapped);
}

bool LoadSave_BundleFileExists(const char* path)
{
    char mapped[LOADSAVE_MAX_PATH];
    if (LoadSave_MapBundlePath(mapped, sizeof mapped, path) != 0 || !mapped[0]) return false;
    return File_ExistsUTF8(mapped);
}

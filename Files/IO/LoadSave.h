// File-system layer of the runtime: the two file areas, path mapping and whole-file access.
//
// Every path a script or a loader names is mapped before it reaches the operating system:
//   - the bundle area (the folder of the game file) is read, never written;
//   - the save area ($XDG_DATA_HOME/<game name>/) receives every write.
// Script paths may use '\' or '/' as separators; mapped paths are absolute and use '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FS_AtomicWriter;

// --- allow-lists ---------------------------------------------------------------------------------
// Paths the user picked in file dialogs (exact entries) or that extensions registered (exact or
// prefix entries). The sandbox lets them through. Newest entry first; entries are never removed.
struct FileAllowListEntry {
    FileAllowListEntry* m_pNext;    // older entry
    char* m_pPath;                  // own copy, UTF-8, normalised
    uint8_t m_prefix;               // 1: matches every path inside it; 0: only the identical path
};
struct FileAllowList {
    FileAllowListEntry* m_pHead = nullptr;
};
extern FileAllowList g_FileReadAllowList;     // open-file dialogs, extension read entries
extern FileAllowList g_FileWriteAllowList;    // save-file dialogs, extension write entries

const char* FileAllowList_Add(FileAllowList* list, const char* path, bool prefix);  // the stored copy
bool FileAllowList_Contains(const FileAllowList* list, const char* path);      // exact or prefix match
bool FileAllowList_MatchesPrefix(const FileAllowList* list, const char* path); // prefix entries only
// True when `path`, made absolute and resolved, is `folder` or lies below it (whole components).
bool LoadSave_PathInsideFolder(const char* path, const char* folder);

// --- the inputs of every mapping (fixed while a game runs) ---------------------------------------------
// Folders are absolute; they are stored normalised with a trailing '/'. Until they are set the
// host's GetBundlePrePend / GetSavePrePend give them.
void LoadSave_SetFolders(const char* bundleFolder, const char* saveFolder);
const char* LoadSave_GetBundleFolder();
const char* LoadSave_GetSaveFolder();
void LoadSave_SetWorkingDirectory(const char* folder);  // `working_directory`; null or "" = unset
void LoadSave_SetSandboxOff(bool off);                  // option flag bit 28
// Every input above back to unset, once the game and its background loads are gone: the next
// game of the restart loop takes its folders from the host again.
void LoadSave_Reset();

// --- path mapping --------------------------------------------------------------------------------
// Both write the mapped path into `out` (capacity bytes, NUL included). A refused path yields an
// empty output. Result -1 for a null or empty path and for a mapping that does not fit `out`
// (output empty), else 0. Map(Map(p)) == Map(p).
enum { LOADSAVE_MAX_PATH = 2048 };
int LoadSave_MapBundlePath(char* out, size_t capacity, const char* path);   // for reading
int LoadSave_MapSavePath(char* out, size_t capacity, const char* path);     // for writing

// --- whole files ---------------------------------------------------------------------------------
// Blocks come from MemoryManager, hold one zero byte after the data, and belong to the caller.
uint8_t* LoadSave_ReadFile(const char* mappedPath, uint32_t* sizeOut);   // no mapping
uint8_t* LoadSave_ReadBundleFile(const char* path, uint32_t* sizeOut);
uint8_t* LoadSave_ReadSaveFile(const char* path, uint32_t* sizeOut);
// Maps into the save area, creates the folders and replaces the file as a whole: on failure the
// previous file stays as it was and the reason goes to the error console.
bool LoadSave_WriteSaveFile(const char* path, const void* data, uint32_t length);
// The same for a file written in pieces: maps the path, creates the folders and opens the writer
// on the mapped path (the caller writes and commits it, reporting a failure with the next call).
// False, with the failure reported, when the path is refused or the file cannot be started.
bool LoadSave_OpenSaveWriter(const char* path, FS_AtomicWriter& writer, std::string* mapped);
void LoadSave_ReportWriteFailure(const std::string& mapped, const std::string& why);
bool LoadSave_DeleteSaveFile(const char* path);
// Maps the path for the bundle on the caller's thread and reads the file on a job worker, which
// then calls completion(block or null, size, userValue); the block belongs to the completion.
// False for a null path or completion, or when no worker takes the job.
using TReadCompletion = void (*)(uint8_t* block, uint32_t size, uint64_t userValue);
bool LoadSave_ReadBundleFileAsync(const char* path, TReadCompletion completion, uint64_t userValue);
bool LoadSave_SaveFileExists(const char* path);     // a regular file, mapped for writing
bool LoadSave_BundleFileExists(const char* path);   // a regular file, mapped for reading

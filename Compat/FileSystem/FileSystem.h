// POSIX file-system layer.
//
// The one place outside which no code calls stat, mkdir, opendir, rename or fsync. Every path is
// UTF-8 text with '/' separators (Linux file names are byte strings, so UTF-8 passes through as
// is). Functions report failure by their result and never raise; callers decide what to log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class FS_Kind : uint8_t {
    None,         // nothing there (or it cannot be examined)
    Regular,      // a regular file
    Directory,    // a directory
    Symlink,      // a symbolic link (only reported by the no-follow query)
    Other,        // device, pipe, socket
};

// --- queries -------------------------------------------------------------------------------------
FS_Kind FS_GetKind(const char* path);              // follows symbolic links
FS_Kind FS_GetKindNoFollow(const char* path);      // reports a link itself as Symlink
bool    FS_RealPath(const char* path, std::string& out);  // every link resolved; false when absent
std::string FS_GetCurrentDirectory();              // absolute, no trailing '/' (except "/"); "" on error
bool    FS_GetEnv(const char* name, std::string& out);    // false when unset
std::string FS_UserDataDirectory();                // $XDG_DATA_HOME, else ~/.local/share (no trailing '/')
std::string FS_ExecutableDirectory();              // folder of the running program (no trailing '/')
// `name` as one path component that stays in the folder it is put in: '/' and '\\' become '_',
// and "." and ".." become "_" and "__". An empty name stays empty (no component at all).
std::string FS_SafeComponent(const char* name);

// --- process -------------------------------------------------------------------------------------
// Once at start-up: a write past the file-size limit (ulimit -f) fails with EFBIG, as a full disk
// fails, instead of ending the program with SIGXFSZ.
void FS_InitProcess();

// --- files ---------------------------------------------------------------------------------------
FILE* FS_Open(const char* path, const char* mode); // stdio open; a directory never opens
// Opens an existing regular file for binary reading without ever waiting on it: a pipe, device or
// socket is refused without being read (opening a pipe with no writer would block). Null when it
// does not open; `kind` (when given) then says what is there (Regular: it exists but would not open).
FILE* FS_OpenRegularForReading(const char* path, FS_Kind* kind);
// Reads a regular file whole into a block from the runtime allocator with one zero byte after the
// data. Null when it does not open, is not a regular file, or is 4 GiB or larger.
uint8_t* FS_ReadWholeFile(const char* path, uint32_t* sizeOut);
// Replaces `path` by `data` so that a reader sees either the old file or the complete new one:
// the bytes go to a temporary file in the same folder, are flushed to disk, and the temporary is
// renamed over the target. On failure (a full disk, the file-size limit) the old file is
// untouched, the temporary removed, and `error` (when given) receives the reason.
// The temporary is "." + name + ".kktmp." + six letters or digits (the name cut short when the
// whole would not fit one path component), held under an exclusive lock while it is written.
bool FS_WriteFileAtomic(const char* path, const void* data, size_t length, std::string* error);

// The same replacement for a file written in pieces (bytes that arrive as they are produced, such
// as an inflating archive entry): Open makes the temporary, Write appends, Commit flushes it and
// renames it over the target. Until Commit succeeds the target is untouched; Abandon, a failed
// step or the destructor removes the temporary. Each failing step fills `error` with the reason.
class FS_AtomicWriter {
public:
    FS_AtomicWriter() = default;
    FS_AtomicWriter(const FS_AtomicWriter&) = delete;
    FS_AtomicWriter& operator=(const FS_AtomicWriter&) = delete;
    ~FS_AtomicWriter() { Abandon(); }
    bool Open(const char* path, std::string* error);
    bool Write(const void* data, size_t length, std::string* error);
    bool Commit(std::string* error);
    void Abandon();

private:
    bool Fail(const char* what, std::string* error);
    int m_fd = -1;
    std::string m_path, m_temp, m_dir;
};
// True when `name` (one path component) has the form of FS_WriteFileAtomic's temporaries.
bool FS_IsAtomicTemporary(const char* name);
// Removes the temporaries of FS_WriteFileAtomic that a killed run left anywhere under `folder`
// (links are not followed); one that a live writer holds is kept. The number removed.
int FS_RemoveStaleTemporaries(const char* folder);
bool FS_RemoveFile(const char* path);              // unlink; a directory is never removed
bool FS_Rename(const char* from, const char* to);
bool FS_MakeWritable(const char* path);            // adds the owner's write permission
bool FS_IsReadOnly(const char* path);              // the owner lacks write permission (links not followed)

// --- directories ---------------------------------------------------------------------------------
bool FS_MakeDirectory(const char* path);           // one level; true when it exists as a directory after
bool FS_RemoveDirectory(const char* path);         // an empty directory

// Walks the entries of one directory ("." and ".." skipped). Kinds are reported without following
// links, so a link to a directory comes back as Symlink.
struct FS_DirIterator {
    void* handle = nullptr;
    std::string path;
};
bool FS_OpenDirectory(FS_DirIterator& it, const char* path);
bool FS_NextEntry(FS_DirIterator& it, std::string& name, FS_Kind& kind);   // false at the end
void FS_CloseDirectory(FS_DirIterator& it);

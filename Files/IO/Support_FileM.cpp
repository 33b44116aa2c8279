// Plain file operations on already mapped UTF-8 paths, over the POSIX layer.
#include "Files/IO/Support_FileM.h"

#include "Compat/FileSystem/FileSystem.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>

namespace {

char* CopyText(const std::string& s)
{
    auto* text = static_cast<char*>(MemoryManager::Alloc(s.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(text, s.c_str(), s.size() + 1);
    return text;
}

std::string g_tempDirectory;   // the owning copy behind `temp_directory`

} // namespace

FILE* File_OpenUTF8(const char* path, const char* mode) { return FS_Open(path, mode); }

bool File_ExistsUTF8(const char* path) { return FS_GetKind(path) == FS_Kind::Regular; }

bool File_IsDirectory(const char* path) { return FS_GetKind(path) == FS_Kind::Directory; }

bool File_IsRegularFile(const char* path) { return FS_GetKind(path) == FS_Kind::Regular; }

bool File_CreateDirectory(const char* path) { return FS_MakeDirectory(path); }

// Creates every missing level from the top down. Only absolute chains are created (a mapped path
// always is one); "/" itself always exists.
bool File_CreateDirectoryTree(const char* path)
{
    if (!path || !*path) return false;
    std::string dir(path);
    for (char& c : dir)
        if (c == '\\') c = '/';
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir[0] != '/') return false;
    if (dir.size() == 1 || File_IsDirectory(dir.c_str())) return true;
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
        dir[slash] = 0;
        const bool ok = FS_MakeDirectory(dir.c_str());
        dir[slash] = '/';
        if (!ok) return false;
    }
    return FS_MakeDirectory(dir.c_str());
}

void File_CreateDirectoriesForPath(const char* filePath)
{
    if (!filePath) return;
    const char* cut = std::strrchr(filePath, '\\');
    if (!cut) cut = std::strrchr(filePath, '/');
    if (!cut || cut == filePath) return;
    File_CreateDirectoryTree(std::string(filePath, cut - filePath).c_str());
}

// Deletes the contents first, then the folder. A symbolic link is removed as a link: the walk
// never follows one out of the tree. The first failure stops the walk.
bool File_DeleteDirectoryTree(const char* path)
{
    if (!path || !*path || FS_GetKindNoFollow(path) != FS_Kind::Directory) return false;
    FS_MakeWritable(path);   // entries of a read-only folder cannot be removed otherwise
    FS_DirIterator it;
    if (!FS_OpenDirectory(it, path)) return false;
    std::string name;
    FS_Kind kind;
    bool ok = true;
    while (ok && FS_NextEntry(it, name, kind)) {
        std::string child = std::string(path);
        if (child.back() != '/') child += '/';
        child += name;
        ok = kind == FS_Kind::Directory ? File_DeleteDirectoryTree(child.c_str())
                                        : FS_RemoveFile(child.c_str());
    }
    FS_CloseDirectory(it);
    return ok && FS_RemoveDirectory(path);
}

int File_Rename(const char* oldPath, const char* newPath) { return FS_Rename(oldPath, newPath) ? 0 : -1; }

char* File_GetCurrentDirectory() { return CopyText(FS_GetCurrentDirectory()); }

const char* File_InitTempDirectory()
{
    std::string dir;
    if (!FS_GetEnv("TMPDIR", dir) || dir.empty())
        if (!FS_GetEnv("TMP", dir) || dir.empty())
            if (!FS_GetEnv("TEMP", dir) || dir.empty()) dir = "/tmp";
    g_tempDirectory = dir;
    return g_tempDirectory.c_str();
}

char* File_GetTempDirectory() { return CopyText(g_tempDirectory); }

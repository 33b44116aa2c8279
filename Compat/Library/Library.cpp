/*
 * Opens shared objects with the dynamic loader, finds symbols in them and closes them, and
 * inspects the file behind a path so that a failed load can be explained.
 */
#include "Compat/Library/Library.h"

#include <cstdio>

#include <dlfcn.h>
#include <sys/stat.h>

LibraryModule Library_Load(const char* path, std::string* error)
{
    if (path == nullptr || *path == '\0') {
        if (error) *error = "no path";
        return nullptr;
    }
    // RTLD_LOCAL: a library's symbols serve its own lookups only, so two extensions exporting
    // the same name never bind to each other.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error) {
        // dlerror gives the latest loader failure and clears it, so it is read once, straight
        // after dlopen.
        const char* why = dlerror();
        *error = why ? why : "";
    }
    return static_cast<LibraryModule>(handle);
}

void* Library_FindSymbol(LibraryModule module, const char* name)
{
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

void Library_Free(LibraryModule module)
{
    if (module != nullptr) dlclose(module);
}

LibraryFileState Library_FileState(const char* path, long long* size)
{
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0) return LibraryFileState::Missing;
    // Opening a directory for reading can succeed, so this test has to come before the fopen.
    if (S_ISDIR(st.st_mode)) return LibraryFileState::Directory;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return LibraryFileState::Unreadable;
    std::fclose(f);
    if (size) *size = static_cast<long long>(st.st_size);
    return LibraryFileState::Regular;
}

int Library_ReadFileBytes(const char* path, long long offset, void* out, int count)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) return 0;
    int got = 0;
    // A range running past the end gives a short count: 64 bytes asked at offset 100 of a 120-byte
    // file return 20.
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) got = static_cast<int>(std::fread(out, 1, size_t(count), f));
    std::fclose(f);
    return got;
}

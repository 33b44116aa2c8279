// Native libraries loaded at run time (shared objects through the dynamic loader), in place of
// the platform's module loading. Handles are opaque; a null handle is a failed load.
#pragma once

#include <string>

struct LibraryModuleRecord;
using LibraryModule = LibraryModuleRecord*;

// Loads the library at this path (a path with a '/', never searched for). Null on failure, with
// the loader's reason in *error when given.
LibraryModule Library_Load(const char* path, std::string* error);
void* Library_FindSymbol(LibraryModule module, const char* name);   // null when not exported
void Library_Free(LibraryModule module);

// What a file holds, for explaining a failed load.
enum class LibraryFileState { Missing, Directory, Unreadable, Regular };
LibraryFileState Library_FileState(const char* path, long long* size);
// Reads up to `count` bytes at `offset`; the number of bytes read (0 on any failure).
int Library_ReadFileBytes(const char* path, long long offset, void* out, int count);

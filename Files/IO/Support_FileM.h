// Plain file operations on UTF-8 paths, without sandbox mapping (callers map first).
#pragma once

#include <cstdio>

FILE* File_OpenUTF8(const char* path, const char* mode);  // stdio stream or null; never a directory
bool File_ExistsUTF8(const char* path);                   // an existing regular file
bool File_IsDirectory(const char* path);                  // an existing directory
bool File_IsRegularFile(const char* path);                // exists, neither directory nor device
bool File_CreateDirectory(const char* path);              // one level
bool File_CreateDirectoryTree(const char* path);          // every missing level, top down
void File_CreateDirectoriesForPath(const char* filePath); // the folders of a file path
bool File_DeleteDirectoryTree(const char* path);          // contents, then the folder; links not followed
int  File_Rename(const char* oldPath, const char* newPath);   // 0 on success
char* File_GetCurrentDirectory();                         // new text (MemoryManager)
const char* File_InitTempDirectory();                     // once at start; the stored value
char* File_GetTempDirectory();                            // new copy of `temp_directory`

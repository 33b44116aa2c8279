// Minimal stand-in for the save-area file layer's path services, to be replaced by the file-system layer.
#pragma once

#include <cstddef>

int LoadSave_MapSavePath(char* output, size_t capacity, const char* path);   // 0, or -1 and ""
void File_CreateDirectoriesForPath(const char* path);                        // the folders of a file path

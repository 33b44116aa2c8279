// Minimal stand-in for the save-area file layer's path services, to be replaced by the file-system layer.
#include "Files/Graphics/LoadSave.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

int LoadSave_MapSavePath(char* output, size_t capacity, const char* path)
{
    if (!output || capacity == 0) return -1;
    output[0] = '\0';
    if (!path || !*path || std::strlen(path) >= capacity) return -1;
    std::strcpy(output, path);
    return 0;
}

void File_CreateDirectoriesForPath(const char* path)
{
    if (!path) return;
    std::string folder(path);
    size_t cut = folder.find_last_of('\\');
    if (cut == std::string::npos) cut = folder.find_last_of('/');
    if (cut == std::string::npos) return;
    folder.resize(cut);
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
}

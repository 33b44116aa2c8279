// Minimal stand-in for the host module's bundle and save prefixes, to be replaced by Win32/PlayforgeM.
#include "Files/IO/PlayforgeM.h"

#include "Compat/FileSystem/FileSystem.h"

#include <string>

const char* GetBundlePrePend()
{
    static const std::string prefix = FS_ExecutableDirectory() + "/";
    return prefix.c_str();
}

const char* GetSavePrePend()
{
    static const std::string prefix = FS_UserDataDirectory() + "/Map Creator Tool/";
    return prefix.c_str();
}

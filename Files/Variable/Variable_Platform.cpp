// The host platform's built-in variables (os_type, os_device, os_version, os_browser,
// browser_width), followed by the rollback layer's (after every other global built-in).
#include "Files/Variable/Variable_Platform.h"

#include "Files/Function/Function_OS.h"
#include "Files/Variable/Variable_Shape.h"
#include "Files/Variable/Variable_Tables.h"

#include <filesystem>
#include <system_error>

namespace {

// The value is a template argument, so each instance is a plain function whose address fits a
// row's getter column.
template <int Value>
bool GetConstant(CInstance*, int, RValue* result) { return VarShape::SetNumber(result, Value); }
bool GetOsDevice(CInstance*, int, RValue* result) { return VarShape::SetNumber(result, OS_GetDeviceType()); }
bool GetOsVersion(CInstance*, int, RValue* result) { return VarShape::SetNumber(result, OS_GetVersion()); }
bool GetBrowserWidth(CInstance*, int, RValue* result) { return VarShape::SetNumber(result, OS_GetBrowserWidth()); }

// Ids follow row order, so inserting or moving a row shifts the ids after it, the later-registered
// rollback variables included. The null setters make all five read-only.
const BuiltinVariableRow kPlatformRows[] = {
    {"os_type", GetConstant<0>, nullptr},
    {"os_device", GetOsDevice, nullptr},
    {"os_version", GetOsVersion, nullptr},
    {"os_browser", GetConstant<-1>, nullptr},
    {"browser_width", GetBrowserWidth, nullptr},
};

} // namespace

std::string GetExecutablePath()
{
    std::error_code error;
    // On Linux this link names the running program's file; passing error makes a failed read set
    // it instead of throwing.
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

void Variable_BuiltIn_RegisterPlatform()
{
    // The count comes from the array itself, so a new row needs no change here.
    Variable_RegisterRows(kPlatformRows, std::size(kPlatformRows));
}

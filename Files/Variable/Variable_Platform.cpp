// Minimal stand-in for the host platform's and the rollback layer's built-in variables, to be
// replaced by their registrations: the names in their order (after every other global built-in),
// read-only, with the values of a desktop game outside any multiplayer session.
#include "Files/Variable/Variable_Platform.h"

#include "Files/Variable/Variable_Shape.h"
#include "Files/Variable/Variable_Tables.h"

#include <filesystem>
#include <system_error>

namespace {

template <int Value>
bool GetConstant(CInstance*, int, RValue* result) { return VarShape::SetNumber(result, Value); }

const BuiltinVariableRow kPlatformRows[] = {
    {"os_type", GetConstant<0>, nullptr},
    {"os_device", GetConstant<0>, nullptr},
    {"os_version", GetConstant<0>, nullptr},
    {"os_browser", GetConstant<-1>, nullptr},
    {"browser_width", GetConstant<0>, nullptr},
    {"rollback_current_frame", GetConstant<0>, nullptr},
    {"rollback_confirmed_frame", GetConstant<0>, nullptr},
    {"rollback_event_id", GetConstant<-1>, nullptr},
    {"rollback_event_param", GetConstant<-1>, nullptr},
    {"rollback_game_running", GetConstant<0>, nullptr},
};

} // namespace

std::string GetExecutablePath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

void Variable_BuiltIn_RegisterPlatform() { Variable_RegisterRows(kPlatformRows, std::size(kPlatformRows)); }

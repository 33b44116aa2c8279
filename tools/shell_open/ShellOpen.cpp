// The shell-open extension library.
//
// Exports execute_shell_simple_raw (path, parameters, verb, show), the function the editor calls
// at the end of an export to show the export folder. The verb "open" (or an empty verb) hands the
// path to the desktop's opener as one argument of its argument vector: no shell sees the path,
// so its spaces, quotes or '$(...)' are only characters of a file name. The parameters and the
// show command have no meaning for the opener and are ignored; other verbs are refused. A path
// (one that starts with '/') reaches the opener with each run of slashes made one, as the file
// system reads it: callers join a folder that ends in '/' and a name with another '/'.
//
// Result: 42 when the opener was started (a value above 32, as shell-open callers expect of
// success), 2 when it could not be (the opener is missing), 0 for a refused call.
#include "Compat/System/System.h"

#include <cstring>
#include <string>

namespace {
std::string TidyPath(const char* path)
{
    std::string out;
    for (const char* p = path; *p; ++p)
        if (*p != '/' || out.empty() || out.back() != '/') out.push_back(*p);
    return out;
}
} // namespace

extern "C" __attribute__((visibility("default"))) double execute_shell_simple_raw(const char* path, const char* parameters,
                                                                                  const char* verb, double show)
{
    (void)parameters;
    (void)show;
    if (path == nullptr || *path == '\0') return 0;
    if (verb != nullptr && *verb != '\0' && std::strcmp(verb, "open") != 0) return 0;
    return System_OpenInDesktop(path[0] == '/' ? TidyPath(path).c_str() : path) ? 42 : 2;
}

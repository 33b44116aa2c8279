// The host platform's built-in variables and the executable's path.
#pragma once

#include <string>

std::string GetExecutablePath();        // absolute path of the running program; "" when unknown

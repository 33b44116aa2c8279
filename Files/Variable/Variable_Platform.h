// The host platform's built-in variables (with the rollback layer's, until it registers its own)
// and the executable's path.
#pragma once

#include <string>

std::string GetExecutablePath();        // absolute path of the running program; "" when unknown

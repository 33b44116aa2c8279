// Minimal stand-in for the host platform's and the rollback layer's built-in variables and the
// executable's path, to be replaced by the registrations and the host services of those modules.
#pragma once

#include <string>

std::string GetExecutablePath();        // absolute path of the running program; "" when unknown

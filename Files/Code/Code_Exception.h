// Script exceptions thrown by the error report.
#pragma once

#include <string>
#include <vector>

// True once the game's variable registry exists: from then on runtime errors are thrown.
bool Variable_RegistryExists();

// Builds the exception struct {message, longMessage, script, line, stacktrace} and throws it.
[[noreturn]] void Exception_ThrowRuntimeError(const char* message, const char* longMessage,
                                              const char* script, int line,
                                              const std::vector<std::string>& stack);

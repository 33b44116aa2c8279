// Services of the built-in global variables beyond their registration.
#pragma once

#include <string>

// Sets the working directory from the game file's path, once: the path up to and including its
// last '/' (else its last '\'; neither: empty), then writes it between two rules of 73 '#' to the
// loader's trace console.
void Variable_BuiltIn_InitWorkingDirectory(const char* gameFilePath);
const char* Variable_WorkingDirectory();
// Back to not set, at shutdown: the next game of the restart loop sets it from its own file.
void Variable_ResetWorkingDirectory();

// A directory as the directory variables give it: a trailing '\' added unless it ends in '/' or '\'.
std::string Variable_DirectoryString(const char* text);

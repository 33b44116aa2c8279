// Shared shape of the file group's built-ins (Function_File*.cpp).
#pragma once

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"

#define FILE_BUILTIN(name)                                                                          \
    void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,               \
                  [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// Raises "<name>() - wrong number of arguments" unless exactly `count` arguments came.
bool File_ArgCount(int argc, int count);

// The string argument's text, or null for a value that is not a string (or a string without text).
const char* File_StringOrNull(RValue* args, int index);

// Registration rows of the families, in the group's order (Function_File.cpp adds them).
#define FILE_ROW(name, count) {#name, F_##name, count}

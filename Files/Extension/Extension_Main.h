// Extension packages: the EXTN chunk's packages turned into records, every declared function of
// every native library bound (DLL_Define) and each library handed the runner interface table,
// the init and final functions run at game start and end, and the option queries.
//
// Identifier space: extension function n is called from scripts by id 500000 + n (its declared
// id). Lookup by name tries scripts first, then Extension_FindFunction, then the built-ins.
// Packages whose folder is "KukuGames" bind no library (their functions are the runtime's own)
// but still run their init and final functions and answer option queries.
#pragma once

#include <cstdint>
#include <string>

#include "Files/Data/Data_Block.h"

struct RValue;
class CInstance;
class CExtensionPackage;

// The EXTN chunk loader of the data-file pre-scan: reads the packages and binds them.
bool Extension_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool Extension_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
void Extension_BindLibraries();
// Game start and end: every file's init (or final) function, each run on an instance of its own
// that `newScratch` makes (the world's, Instance_CreateScratch); false after the first that fails.
bool Extension_Initialize(CInstance* (*newScratch)());
bool Extension_Finalize(CInstance* (*newScratch)());
void Extension_Free();

int Extension_PackageCount();
CExtensionPackage* Extension_Package(int index);   // null for an empty slot or outside
int Extension_MaxId();

// Lookups and calls used by the script link and the compiled code.
int Extension_FindFunction(const char* name);      // the declared id, or -1
int Extension_FindByName(const char* name);        // package index, or -1
// The table entry of extension function n: kind 0 a function of a native library (with its
// record index), -1 a function nothing can call (a script file's). False when there is no such
// function. Only kind 0 is ever called.
bool Extension_GetFunction(int index, int* kind, int* externalIndex);
void Extension_CallExternal(CInstance* self, CInstance* other, int externalIndex, int argc, RValue* args, RValue* result);
bool Extension_CallByIndex(CInstance* self, CInstance* other, int index, int argc, RValue* args, RValue* result);

// Options.
int Extension_GetOptionCount(int index);           // -1 for a bad index
void Extension_GetOptionNames(int index, RValue* result);
void Extension_GetOptions(int index, RValue* result);
void Extension_DecodeOption(int index, const char* optionName, RValue* result);
void Extension_GetOptionValue(RValue* result, const char* extensionName, const char* optionName);
double Extension_GetOptionReal(const char* extensionName, const char* optionName);
std::string Extension_GetOptionString(const char* extensionName, const char* optionName);

// The pre-graphics library of options.ini: the first candidate of the '|'-separated list that
// exists in the install folder is loaded and its export called with the argument.
void Extension_PreGraphicsInit(const char* fileList, const char* exportName, const char* argument);
// Start-up, before the graphics device exists: loads the pre-graphics library of every
// options.ini section that names one ("PreGraphicsInitialisation" with the section's argument).
// The lists are taken: a later options.ini adds its own.
void Extension_PreGraphicsInitFromOptions();


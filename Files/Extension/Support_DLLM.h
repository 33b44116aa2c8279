// Native library calls.
//
// A bound function is one DLL_RFunction record; its index in the record table is the handle that
// external_define returns and extension packages keep. A typed call converts each script value to
// a double or a text pointer (at most 16 arguments; more than 4 only when all are numbers) and
// calls the export with exactly those parameter types; an export found under the built-in-shape
// name is called with the script values themselves.
//
// Libraries are loaded only from the game's install folder (the bundle area): a library in the
// writable save area is never loaded, so nothing a game or a download writes can become code.
// When a named file fails to load, architecture-suffixed siblings are tried, and the file is
// inspected once to explain the failure.
#pragma once

#include <cstdint>
#include <string>

#include "Compat/Library/Library.h"

struct RValue;
class CInstance;

struct DLL_RFunction {
    std::string libraryPath;        // the resolved path the library was loaded from
    LibraryModule module = nullptr; // null after the library was freed
    std::string functionName;       // the export asked for
    void* entry = nullptr;
    int32_t lookupKind = 0;         // 0 plain name, 1 decorated "_%s@%d", 2 built-in shape
    int32_t argCount = 0;
    int32_t argKinds[16] = {};      // 1 text, 0 number
    int32_t returnsText = 0;
};

int DLL_Define(const char* libraryPath, const char* functionName, int callConvention, int argCount,
               const int* argKinds, bool returnsText);
// Resolves and loads; the resolved path goes to *resolved. Null on failure (reported).
LibraryModule DLL_Load(const char* libraryPath, const char* functionName, bool searchLoaded, std::string* resolved);
void* DLL_FindProc(LibraryModule module, const char* libraryPath, const char* functionName, int32_t* lookupKind,
                   int argCount, const int* argKinds);
void DLL_Call(CInstance* self, CInstance* other, int index, int argc, RValue* args, RValue* result);
void DLL_Free(const char* libraryPath);
// The game's end: every library it loaded is freed as often as it was loaded, and the records go,
// so the next game's handles count from 0 and its libraries start from their own state.
void DLL_FreeAll();
std::string DLL_InspectFile(const char* path);
const char* DLL_MachineName(int machine);
int DLL_InitFromFile(const char* libraryPath, const char* exportName, const char* argument);
const DLL_RFunction* DLL_Get(int index);
int DLL_Count();

extern bool g_DllCallsDisabled;     // "-ext": typed calls call nothing

// Script built-ins (registered by the misc group).
void F_ExternalDefine(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalFree(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

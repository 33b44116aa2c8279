/*
 * Binds exports of native libraries and calls them with script values. DLL_Define has DLL_Load map
 * the name into the install folder and load the library, DLL_FindProc look up the export, and then
 * stores the result as a record whose index is the script's handle. DLL_Call turns that index back
 * into the record, splits the arguments into doubles and texts and calls the entry through a
 * pointer of the matching type. The record table and the list of loads are shared state: a handle
 * means something only until DLL_FreeAll empties both, so that call belongs after the last
 * DLL_Call.
 */
#include "Files/Extension/Support_DLLM.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Extension/Extension_Interface.h"
#include "Files/IO/LoadSave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

bool g_DllCallsDisabled = false;

namespace {

// Indices are handles, so a record is never removed on its own; freeing a library just nulls its
// module. The records are held by pointer, so one returned by DLL_Get stays where it is when the
// vector grows, until DLL_FreeAll.
std::vector<std::unique_ptr<DLL_RFunction>> g_records;
// Every load of a library (a record's, or a start-up call's that keeps no record), each freed once.
std::vector<LibraryModule> g_loads;
// The path that failed last and what inspection said about it, so that a library with many
// functions is not read again for each of them.
std::string g_lastInspected;
std::string g_lastExplanation;
// The machine number a library's header must carry to match the game: 0x8664, which
// DLL_MachineName calls x64/AMD64.
constexpr int kOwnMachine = 0x8664;

using BuiltinShape = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- typed calls ---------------------------------------------------------------------------------
// Up to four parameters, each a double or a text pointer: the parameter list is built one argument
// at a time, so every one of the 2 + 4 + 8 + 16 shapes (times two result types) is a real call
// through a pointer of exactly that type.
template <typename R, typename... A>
R CallMixed(void* f, const int32_t* kinds, const double* numbers, const char* const* texts, int n, A... a)
{
    // The number of arguments placed so far. Kinds {0, 1} with n = 2 go from no arguments to
    // (double), then to (double, const char*), where i equals n and the call is made.
    constexpr int i = int(sizeof...(A));
    // The limit must be known at compile time, because without it the template would instantiate
    // itself without end. It is also why DLL_Define accepts texts only with up to four parameters.
    if constexpr (i >= 4) {
        return reinterpret_cast<R (*)(A...)>(f)(a...);
    } else {
        if (i == n) return reinterpret_cast<R (*)(A...)>(f)(a...);
        if (kinds[i] == 1) return CallMixed<R>(f, kinds, numbers, texts, n, a..., texts[i]);
        return CallMixed<R>(f, kinds, numbers, texts, n, a..., numbers[i]);
    }
}

// Turns an index into a type, so that an index pack of five expands to five double parameters.
template <size_t>
using Double = double;   // one double parameter per index

template <typename R, size_t... I>
R CallNumbers(void* f, const double* numbers, std::index_sequence<I...>)
{
    return reinterpret_cast<R (*)(Double<I>...)>(f)(numbers[I]...);
}

template <typename R>
R CallAllNumbers(void* f, const double* n, int count)
{
    // The parameter count is part of the function pointer's type, so a run-time count has to pick
    // one of these fixed calls. CallTyped sends counts up to 4 elsewhere and DLL_Define refuses 17
    // and more, which leaves 16 for the default.
    switch (count) {
    case 5: return CallNumbers<R>(f, n, std::make_index_sequence<5>());
    case 6: return CallNumbers<R>(f, n, std::make_index_sequence<6>());
    case 7: return CallNumbers<R>(f, n, std::make_index_sequence<7>());
    case 8: return CallNumbers<R>(f, n, std::make_index_sequence<8>());
    case 9: return CallNumbers<R>(f, n, std::make_index_sequence<9>());
    case 10: return CallNumbers<R>(f, n, std::make_index_sequence<10>());
    case 11: return CallNumbers<R>(f, n, std::make_index_sequence<11>());
    case 12: return CallNumbers<R>(f, n, std::make_index_sequence<12>());
    case 13: return CallNumbers<R>(f, n, std::make_index_sequence<13>());
    case 14: return CallNumbers<R>(f, n, std::make_index_sequence<14>());
    case 15: return CallNumbers<R>(f, n, std::make_index_sequence<15>());
    default: return CallNumbers<R>(f, n, std::make_index_sequence<16>());
    }
}

template <typename R>
R CallTyped(const DLL_RFunction& f, const double* numbers, const char* const* texts)
{
    // With more than four parameters the kinds are not looked at: DLL_Define has already refused a
    // text among them.
    if (f.argCount <= 4) return CallMixed<R>(f.entry, f.argKinds, numbers, texts, f.argCount);
    return CallAllNumbers<R>(f.entry, numbers, f.argCount);
}

// ---- loading -------------------------------------------------------------------------------------
std::string Directory(const std::string& path)
{
    // The slash stays on the result, so DLL_Load can cut the file name off by length and append a
    // sibling's name directly: "a/b/c.dll" gives "a/b/", and a bare name gives "".
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path under the install folder; "" when the name leads outside it.
std::string MapIntoBundle(const char* name)
{
    char mapped[1024] = {};
    if (LoadSave_MapBundlePath(mapped, sizeof mapped, name) != 0) return "";
    std::string out = mapped;
    const char* bundle = LoadSave_GetBundleFolder();
    // A missing bundle folder counts as outside too. DLL_Load does not hand an empty path to the
    // loader but reports the failure itself.
    if (bundle == nullptr || out.compare(0, std::strlen(bundle), bundle) != 0) return "";
    return out;
}

// Pads with zeros to the given width: Hex(0x50, 4) is "0050". The buffer limits the width to 15
// digits.
std::string Hex(unsigned value, int digits)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*x", digits, value);
    return b;
}

} // namespace

const char* DLL_MachineName(int machine)
{
    // The names serve the mismatch message alone; what counts as a match is decided by number in
    // DLL_InspectFile.
    static const struct { int type; const char* name; } kMachines[] = {
        {1, "TARGET_HOST"}, {0x14C, "x86/I386"}, {0x162, "R3000"}, {0x166, "R4000"}, {0x168, "R10000"},
        {0x169, "WCEMIPSV2"}, {0x184, "ALPHA"}, {0x1A2, "SH3"}, {0x1A3, "SH3DSP"}, {0x1A4, "SH3E"}, {0x1A6, "SH4"},
        {0x1A8, "SH5"}, {0x1C0, "ARM"}, {0x1C2, "THUMB"}, {0x1C4, "ARMNT"}, {0x1D3, "AM33"}, {0x1F0, "POWERPC"},
        {0x1F1, "POWERPCFP"}, {0x200, "IA64"}, {0x266, "MIPS16"}, {0x284, "ALPHA64"}, {0x366, "MIPSFPU"},
        {0x466, "MIPSFPU16"}, {0x520, "TRICORE"}, {0xCEF, "CEF"}, {0xEBC, "EBC"}, {0x8664, "x64/AMD64"},
        {0x9041, "M32R"}, {0xAA64, "ARM64"}, {0xC0EE, "CEE"},
    };
    for (const auto& m : kMachines)
        if (m.type == machine) return m.name;
    return "Unknown";
}

// Walks the header in file order and returns the first thing that is wrong as a sentence for the
// log. An empty result means that nothing found here explains the failure, and DLL_Load then
// prints the loader's reason alone.
std::string DLL_InspectFile(const char* path)
{
    long long size = 0;
    switch (Library_FileState(path, &size)) {
    case LibraryFileState::Missing: return "File doesn't exist.";
    case LibraryFileState::Directory: return "Path points to a directory, not a file.";
    case LibraryFileState::Unreadable: return "Couldn't open the file for inspection.";
    case LibraryFileState::Regular: break;
    }
    if (size == 0) return "The file is empty.";
    // The four bytes at offset 60 are the last of the 64-byte DOS header, so a file must be longer
    // than that to hold anything behind it.
    if (size <= 64) return "The file is too small to be a valid DLL.";
    uint8_t head[4] = {};
    if (Library_ReadFileBytes(path, 0, head, 4) < 2) return "Couldn't check the PE signature for the file.";
    // Put together low byte first, so a file that begins with "MZ" (0x4D, 0x5A) gives 0x5A4D.
    const unsigned word = unsigned(head[0]) | unsigned(head[1]) << 8;
    if (word == 0x457F && head[2] == 'L' && head[3] == 'F') {
        // A shared object of this platform: the loader's own reason explains it better than any
        // header check.
        return "";
    }
    if (word != 0x5A4D) {
        const unsigned second = unsigned(head[2]) | unsigned(head[3]) << 8;
        std::string hint;
        // The same low-byte-first reading applies here: a file starting CE FA ED FE gives 0xFACE
        // and 0xFEED, and the one below starts CA FE BA BE.
        if ((word == 0xFACE || word == 0xFACF) && second == 0xFEED) hint = " Looks like a Mac binary (DyLib).";
        if (word == 0xFECA && second == 0xBEBA) hint = " Looks like a Mac binary (DyLib).";
        return "The file is not a valid DLL (expected a 0x5a4d signature, got 0x" + Hex(word, 4) + ")." + hint;
    }
    uint8_t offsetBytes[4];
    if (Library_ReadFileBytes(path, 60, offsetBytes, 4) != 4) return "Couldn't read the PE offset from the file.";
    const uint32_t offset = uint32_t(offsetBytes[0]) | uint32_t(offsetBytes[1]) << 8 | uint32_t(offsetBytes[2]) << 16 | uint32_t(offsetBytes[3]) << 24;
    uint8_t sig[6];
    // The offset comes from the file and can be any 32-bit value, so it is widened to 64 bits
    // before the addition; otherwise a large one could wrap and pass the size test.
    if (int64_t(offset) + 18 >= size || Library_ReadFileBytes(path, offset, sig, 4) != 4)
        return "The file is not a valid DLL (file size of " + std::to_string(size) + "B is too small to fit a PE header at reported offset " +
               std::to_string(offset) + ").";
    const uint32_t pe = uint32_t(sig[0]) | uint32_t(sig[1]) << 8 | uint32_t(sig[2]) << 16 | uint32_t(sig[3]) << 24;
    if (pe != 0x00004550)
        return "The file is not a valid DLL (expected PE header at offset " + std::to_string(offset) + " to start with 0x00004550, got 0x" +
               Hex(pe, 8) + ").";
    // The machine number follows the four signature bytes directly.
    uint8_t machineBytes[2];
    if (Library_ReadFileBytes(path, int64_t(offset) + 4, machineBytes, 2) != 2) return "Couldn't check the PE signature for the file.";
    const int machine = int(machineBytes[0]) | int(machineBytes[1]) << 8;
    if (machine == kOwnMachine) return "";
    // 332, 512, 34404 and 43620 are 0x14C, 0x200, 0x8664 and 0xAA64. Any other number may just as
    // well come from a damaged header, so the message says "possible".
    const bool known = machine == 332 || machine == 512 || machine == 34404 || machine == 43620;
    return std::string(known ? "Machine type" : "Possible machine type") + " mismatch - DLL is type " + std::to_string(machine) + " (" +
           DLL_MachineName(machine) + ")" + ", game is type " + std::to_string(kOwnMachine) + " (" + DLL_MachineName(kOwnMachine) + ").";
}

LibraryModule DLL_Load(const char* libraryPath, const char* functionName, bool searchLoaded, std::string* resolved)
{
    const std::string mapped = MapIntoBundle(libraryPath);
    // This is the path asked for, even when a sibling file is loaded further down. Records keep
    // it, so a later define with the same name finds the library already loaded.
    if (resolved) *resolved = mapped;
    if (searchLoaded) {
        // The newest record for the path decides. If its library was freed, the search ends and
        // the library is loaded afresh.
        for (auto it = g_records.rbegin(); it != g_records.rend(); ++it)
            if ((*it)->libraryPath == mapped) {
                if ((*it)->module) return (*it)->module;
                break;
            }
    }
    std::string error;
    LibraryModule module = mapped.empty() ? nullptr : Library_Load(mapped.c_str(), &error);
    if (module == nullptr && !mapped.empty()) {
        const std::string dir = Directory(mapped);
        const std::string file = mapped.substr(dir.size());
        // The stem ends at the first dot, so "ext.v2.dll" gives "ext" and the siblings tried are
        // "libext.dll", "ext_x64.dll" and so on to "ext.so".
        const size_t dot = file.find('.');
        if (dot != std::string::npos) {
            const std::string stem = file.substr(0, dot);
            static const char* const kFallbacks[] = {"lib%s.dll", "%s_x64.dll", "lib%s_x64.dll", "%s_arm.dll", "lib%s_arm.dll",
                                                     "%s_arm64.dll", "lib%s_arm64.dll", "lib%s.so", "%s.so"};
            for (const char* pattern : kFallbacks) {
                char name[1024];
                std::snprintf(name, sizeof name, pattern, stem.c_str());
                const std::string candidate = dir + name;
                if (Library_FileState(candidate.c_str(), nullptr) != LibraryFileState::Regular) continue;
                // The sibling's error is dropped, so the report below gives the reason for the
                // file that was asked for.
                std::string ignored;
                if ((module = Library_Load(candidate.c_str(), &ignored)) != nullptr) break;
            }
        }
    }
    if (module != nullptr) {
        // Each successful load is listed, even if the export is then not found and no record is
        // made; DLL_FreeAll can free it just the same.
        g_loads.push_back(module);
        return module;
    }
    // A path that fails repeatedly is inspected once, though the failure is logged for each
    // function. The empty path has nothing to inspect and gets the fixed sentence.
    if (mapped != g_lastInspected || g_lastInspected.empty()) {
        g_lastInspected = mapped;
        g_lastExplanation = mapped.empty() ? "Only libraries of the game's install folder are loaded." : DLL_InspectFile(mapped.c_str());
    }
    g_DebugConsole.Output("LoadLibraryW(\"%s\") for function \"%s\" failed with error code %d (\"%s\")%s%s\n",
                          mapped.empty() ? (libraryPath ? libraryPath : "") : mapped.c_str(), functionName ? functionName : "", 0,
                          error.empty() ? "?" : error.c_str(), g_lastExplanation.empty() ? "" : ". ", g_lastExplanation.c_str());
    return nullptr;
}

void* DLL_FindProc(LibraryModule module, const char* libraryPath, const char* functionName, int32_t* lookupKind, int argCount,
                   const int* argKinds)
{
    // Tries three spellings in turn and reports through lookupKind which one matched. DLL_Call
    // depends on that number, because kind 2 takes entirely different parameters.
    if (void* p = Library_FindSymbol(module, functionName)) {
        *lookupKind = 0;
        return p;
    }
    // The decorated form ends in the parameter size in bytes, 4 for a text and 8 for a number: "f"
    // with one text and one number is looked up as "_f@12".
    int bytes = 0;
    for (int i = 0; i < argCount && argKinds; ++i) bytes += argKinds[i] == 1 ? 4 : 8;
    char name[512];
    std::snprintf(name, sizeof name, "_%s@%d", functionName, bytes);
    if (void* p = Library_FindSymbol(module, name)) {
        *lookupKind = 1;
        return p;
    }
    // The decorated C++ name of a function with the parameters of BuiltinShape.
    std::snprintf(name, sizeof name, "?%s@@YAXAEAURValue@@PEAVCInstance@@1HPEAU1@@Z", functionName);
    if (void* p = Library_FindSymbol(module, name)) {
        *lookupKind = 2;
        return p;
    }
    if (argKinds != nullptr) {
        std::string kinds;
        for (int i = 0; i < argCount; ++i) kinds += (i ? ", " : "") + std::to_string(argKinds[i]);
        g_DebugConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", functionName, libraryPath, kinds.c_str());
    }
    return nullptr;
}

int DLL_Define(const char* libraryPath, const char* functionName, int, int argCount, const int* argKinds, bool returnsText)
{
    // The limit matches the 16 slots of the record's kinds and of DLL_Call's argument arrays.
    if (argCount >= 17) {
        g_ErrorConsole.Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", functionName, argCount);
        return -1;
    }
    if (argCount > 4)
        for (int i = 0; i < argCount; ++i)
            if (argKinds && argKinds[i] != 0) {
                g_ErrorConsole.Output("ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n", functionName);
                return -1;
            }
    std::string resolved;
    LibraryModule module = DLL_Load(libraryPath, functionName, true, &resolved);
    if (module == nullptr) return -1;
    int index = -1;
    // Binding the same export of the same library again reuses its record. Both callers then hold
    // one handle, and the signature given last applies to both.
    for (int i = int(g_records.size()) - 1; i >= 0; --i)
        if (g_records[size_t(i)]->libraryPath == resolved && g_records[size_t(i)]->functionName == functionName) {
            index = i;
            break;
        }
    if (index < 0) {
        auto record = std::make_unique<DLL_RFunction>();
        record->module = module;
        record->libraryPath = resolved;
        record->functionName = functionName;
        record->entry = DLL_FindProc(module, resolved.c_str(), functionName, &record->lookupKind, argCount, argKinds);
        // Nothing has been added to the table yet, so a missing export uses up no handle.
        if (record->entry == nullptr) return -1;
        g_records.push_back(std::move(record));
        index = int(g_records.size()) - 1;
    }
    DLL_RFunction& r = *g_records[size_t(index)];
    r.argCount = argCount;
    // All 16 slots are written, so no kind from an earlier, longer signature stays behind.
    for (int i = 0; i < 16; ++i) r.argKinds[i] = i < argCount && argKinds ? argKinds[i] : 0;
    r.returnsText = returnsText ? 1 : 0;
    // The name need only contain this text. It runs on each define, including one that reuses a
    // record.
    if (std::strstr(functionName, "RegisterCallbacks") != nullptr) Extension_RegisterCallbacks(r.entry);
    return index;
}

void DLL_Call(CInstance* self, CInstance* other, int index, int argc, RValue* args, RValue* result)
{
    // Set first, so each early return below leaves 0 as the result.
    Result_SetReal(*result, 0);
    if (index < 0 || index >= int(g_records.size())) return;
    const DLL_RFunction& f = *g_records[size_t(index)];
    if (f.module == nullptr || f.entry == nullptr) return;
    // Such an export gets the script values untouched, before the argument count and
    // g_DllCallsDisabled are looked at, so neither applies to it.
    if (f.lookupKind == 2) {
        reinterpret_cast<BuiltinShape>(f.entry)(*result, self, other, argc, args);
        return;
    }
    if (argc != f.argCount) return;
    // Each argument fills at most one of the two arrays, at its own position, and CallTyped reads
    // the one its declared kind names. A text passed for a number therefore arrives as 0, and a
    // number passed for a text as a null pointer.
    double numbers[16] = {};
    const char* texts[16] = {};
    for (int i = 0; i < argc && i < 16; ++i) {
        const uint32_t kind = RValue_GetKind(&args[i]);
        if (kind == RVK_NUMBER || kind == RVK_INT32 || kind == RVK_INT64 || kind == RVK_BOOL || kind == RVK_REF)
            numbers[i] = RValue_ToReal(&args[i]);
        if (kind == RVK_PTR) texts[i] = static_cast<const char*>(args[i].ptr);
        else if (kind == RVK_STRING) texts[i] = args[i].str && args[i].str->Length() > 0 ? args[i].str->m_text : nullptr;
    }
    if (g_DllCallsDisabled) return;
    if (f.returnsText) {
        const char* text = CallTyped<const char*>(f, numbers, texts);
        // A null return becomes an empty string, so the script receives a string either way.
        RValue_SetString(result, text ? text : "");
    } else {
        Result_SetReal(*result, CallTyped<double>(f, numbers, texts));
    }
}

void DLL_Free(const char* libraryPath)
{
    if (libraryPath == nullptr) return;
    bool freed = false;
    for (auto& r : g_records) {
        if (r->libraryPath != libraryPath || r->module == nullptr) continue;
        // Live records of one path share one module, so it is freed at the first of them and the
        // others are just marked.
        if (!freed) {
            // One list entry goes for one Library_Free. If the same handle is listed twice, the
            // other entry stays for DLL_FreeAll, which keeps loads and frees equal.
            const auto load = std::find(g_loads.begin(), g_loads.end(), r->module);
            if (load != g_loads.end()) g_loads.erase(load);
            Library_Free(r->module);
        }
        freed = true;
        r->module = nullptr;
    }
}

void DLL_FreeAll()
{
    // Newest first, so a library loaded later goes before those loaded ahead of it. Libraries that
    // DLL_Free released are no longer in the list.
    for (auto load = g_loads.rbegin(); load != g_loads.rend(); ++load) Library_Free(*load);
    g_loads.clear();
    g_records.clear();
    g_lastInspected.clear();
    g_lastExplanation.clear();
}

int DLL_InitFromFile(const char* libraryPath, const char* exportName, const char* argument)
{
    // Loads anew instead of searching the records, and makes none, so no handle exists for the
    // library. It stays loaded until DLL_FreeAll, as the call may have left something running in
    // it.
    std::string resolved;
    LibraryModule module = DLL_Load(libraryPath, exportName, false, &resolved);
    if (module == nullptr) return -1;
    const int kinds[1] = {1};
    int32_t lookup = 0;
    void* entry = DLL_FindProc(module, resolved.c_str(), exportName, &lookup, 1, kinds);
    if (entry == nullptr) return -1;
    reinterpret_cast<double (*)(const char*)>(entry)(argument);
    // 0 says that the export was called; the number it returned is ignored.
    return 0;
}

const DLL_RFunction* DLL_Get(int index) { return index >= 0 && index < int(g_records.size()) ? g_records[size_t(index)].get() : nullptr; }
int DLL_Count() { return int(g_records.size()); }

void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Result_SetReal(result, -1);
    // Five fixed arguments come first, then one kind per parameter: with 7 arguments, args[4] must
    // be 2. The test also keeps the count from being negative.
    if (argc < 5 || KKGI32(args, 4) != argc - 5) {
        RaiseRuntimeError("Wrong number of arguments to external_define()");
        return;
    }
    const int count = KKGI32(args, 4);
    if (count >= 17) {
        RaiseRuntimeError("DLL functions can have at most 16 arguments");
        return;
    }
    int kinds[16] = {};
    // Anything but 1 counts as a number here, but the test below looks at the raw value, so with
    // more than four parameters each kind must be exactly 0.
    for (int i = 0; i < count; ++i) kinds[i] = KKGI32(args, 5 + i) == 1 ? 1 : 0;
    if (count > 4)
        for (int i = 0; i < count; ++i)
            if (KKGI32(args, 5 + i) != 0) {
                RaiseRuntimeError("DLL functions with more than 4 arguments cannot have string arguments");
                return;
            }
    const int index = DLL_Define(KKGS(args, 0), KKGS(args, 1), KKGI32(args, 2), count, kinds, KKGI32(args, 3) == 1);
    Result_SetReal(result, index);
    if (index == -1) RaiseRuntimeError("Error defining an external function.");
}

void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int index = argc > 0 ? KKGI32(args, 0) : -1;
    // A negative handle answers -1, while one past the end of the table answers 0 from DLL_Call.
    if (index < 0) {
        Result_SetReal(result, -1);
        return;
    }
    // The handle is taken off the front, so the library's first parameter is args[1].
    DLL_Call(self, other, index, argc - 1, args + 1, &result);
}

void F_ExternalFree(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (const char* path = KKGS(args, 0)) DLL_Free(path);
}

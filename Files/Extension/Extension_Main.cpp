/*
 * Reads extension packages from a data block, binds their functions to native libraries and routes
 * calls to them by id. Extension_LoadChunk first parses the packages into g_packages and then has
 * Extension_BindLibraries fill the tables indexed by function id, which Extension_CallByIndex
 * looks up for a call. Extension_Initialize and Extension_Finalize walk the same packages and
 * depend on those tables, so they belong after the binding. Option values stay base64 text in the
 * packages and are decoded at each request. Extension_PreGraphicsInit works without packages, from
 * a list of candidate library files.
 */
#include "Files/Extension/Extension_Main.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Base64.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Extension/Extension_Class.h"
#include "Files/Extension/Extension_Interface.h"
#include "Files/Extension/Support_DLLM.h"
#include "Files/Data/Data_File.h"
#include "Files/Data/Data_Options.h"
#include "Files/IO/LoadSave.h"
#include "Files/Code/Script_Main.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<CExtensionPackage>> g_packages;   // null entries: empty slots
// The highest function id among the bound packages. After binding, each of the three tables below
// has g_maxId + 1 entries; before it they are empty although this is 0.
int g_maxId = 0;
std::vector<int> g_recordIndex;                 // per declared id: DLL record index, -1
std::vector<int> g_kind;                        // per declared id: 0 bound to a library, -1
// These pointers are borrowed from the packages, which own the functions, so they must not outlive
// g_packages.
std::vector<CExtensionFunction*> g_function;    // per declared id

const char* kRuntimeFolder = "KukuGames";

// The pointer starts as null, so a field that yields no text becomes an empty string, and callers
// cannot tell a missing text from an empty one.
std::string Text(const DataBlock& block, uint64_t at)
{
    const char* s = nullptr;
    block.StringField(at, &s);
    return s ? s : "";
}

// Only the part after the last dot counts, and case matters: "a.pfl" is a script file, "a.pfl.dll"
// and "a.PFL" are not. A name ending in a dot compares an empty piece and gives false.
bool IsScriptFile(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot + 1, 3, "pfl") == 0;
}

// Reads one entry list: count, then count offsets; false when it does not fit the block.
bool List(const DataBlock& block, uint32_t at, std::vector<uint32_t>* out)
{
    uint32_t count = 0;
    // The size is worked out in 64 bits and tested before the resize, so a damaged count cannot
    // cause a huge allocation. In 32 bits a count of 0x40000000 times 4 would wrap to 0 and pass.
    if (!block.U32(at, &count) || !block.Contains(uint64_t(at) + 4, uint64_t(count) * 4)) return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) block.U32(uint64_t(at) + 4 + uint64_t(i) * 4, &(*out)[i]);
    return true;
}

bool LoadFunction(const DataBlock& block, uint32_t at, CExtensionFunction* f)
{
    int32_t v = 0;
    f->name = Text(block, at);
    block.I32(at + 4, &f->id);
    block.I32(at + 8, &f->kind);
    block.I32(at + 12, &f->returnType);
    f->externalName = Text(block, at + 16);
    // The argument count is the last of the six fixed 4-byte fields, and its read is the one that
    // decides whether the entry fits. The argument types follow from offset 24.
    if (!block.I32(at + 20, &f->argCount)) return false;
    for (int i = 0; i < f->argCount && i < 16; ++i) {
        if (!block.I32(at + 24 + uint64_t(i) * 4, &v)) return false;
        f->SetArgType(i, v);
    }
    return true;
}

bool LoadFile(const DataBlock& block, uint32_t at, CExtensionFile* file)
{
    file->fileName = Text(block, at);
    file->finalName = Text(block, at + 4);
    file->initName = Text(block, at + 8);
    block.I32(at + 12, &file->kind);
    std::vector<uint32_t> functions;
    // The function list sits inside the file entry itself, starting at offset 16, whereas a
    // package entry holds offsets to its two lists.
    if (!List(block, at + 16, &functions)) return false;
    for (uint32_t f : functions) {
        // A zero offset is an error for a function, while for packages, files and options it only
        // marks an empty slot.
        if (f == 0) {
            Data_Complain("an extension function entry is missing");
            return false;
        }
        auto fn = std::make_unique<CExtensionFunction>();
        if (!LoadFunction(block, f, fn.get())) return false;
        file->functions.push_back(std::move(fn));
    }
    return true;
}

bool LoadPackage(const DataBlock& block, uint32_t at, CExtensionPackage* p)
{
    p->folderName = Text(block, at);
    p->name = Text(block, at + 4);
    p->thirdText = Text(block, at + 8);
    uint32_t filesAt = 0, optionsAt = 0;
    block.U32(at + 12, &filesAt);
    block.U32(at + 16, &optionsAt);
    std::vector<uint32_t> files, options;
    // Both offsets start as 0, so one that could not be read is handled like one that is missing.
    if (filesAt == 0 || optionsAt == 0 || !List(block, filesAt, &files) || !List(block, optionsAt, &options)) {
        Data_Complain("an extension package's file or option list is missing");
        return false;
    }
    for (uint32_t f : files) {
        std::unique_ptr<CExtensionFile> file;
        if (f != 0) {
            file = std::make_unique<CExtensionFile>();
            if (!LoadFile(block, f, file.get())) return false;
        }
        // A null is stored for an empty slot, so positions stay the same as in the data; code that
        // walks the files has to test for it.
        p->files.push_back(std::move(file));
    }
    for (uint32_t o : options) {
        std::unique_ptr<CExtensionOption> option;
        if (o != 0) {
            option = std::make_unique<CExtensionOption>();
            option->name = Text(block, o);
            option->value = Text(block, o + 4);
            block.I32(o + 8, &option->kind);
        }
        p->options.push_back(std::move(option));
    }
    return true;
}

// Packages whose folder name is kRuntimeFolder are left out of the binding, so their functions get
// no library record.
bool Bound(const CExtensionPackage* p) { return p != nullptr && p->folderName != kRuntimeFolder; }

// The first match in file order wins when a name occurs twice. The pointer belongs to the package
// and is valid until Extension_Free.
CExtensionFunction* FindInPackage(const CExtensionPackage* p, const std::string& name)
{
    for (const auto& file : p->files)
        if (file)
            for (const auto& f : file->functions)
                if (f->name == name) return f.get();
    return nullptr;
}

// Runs every file's init (or final) function; false after the first one that fails. A script of
// the name ("pfl_Script_" + name, or the name itself in a data file's own names) is run in place
// of a package function of the same name.
bool RunLifecycle(bool init, CInstance* (*newScratch)())
{
    for (const auto& p : g_packages) {
        if (!p) continue;
        for (const auto& file : p->files) {
            if (!file) continue;
            const std::string& name = init ? file->initName : file->finalName;
            if (name.empty()) continue;
            // Each file with a named function gets its own scratch instance, which serves as both
            // self and other for the call.
            CInstance* scratch = newScratch();
            if (const int script = Script_FindId(name.c_str()); script >= 0) {
                RValue result;
                result.kind = RVK_UNDEFINED;
                const bool ran = Script_Run(script, scratch, scratch, 0, &result, nullptr);
                RValue_FreeIfRef(&result);
                if (!ran) {
                    RaiseRuntimeErrorText(Error_LastMessage());
                    return false;
                }
                continue;
            }
            CExtensionFunction* f = FindInPackage(p.get(), name);
            if (f == nullptr) {
                RaiseRuntimeError(init ? "Could not locate initialization function %s" : "Could not locate finalization function %s", name.c_str());
                return false;
            }
            // A function that exists but was not bound to a library is passed over without an
            // error. The range test guards the table lookups, which rely on
            // Extension_BindLibraries having run.
            if (f->id >= 0 && f->id <= g_maxId && g_kind[size_t(f->id)] == 0) {
                RValue result;
                result.kind = RVK_UNDEFINED;
                DLL_Call(scratch, scratch, g_recordIndex[size_t(f->id)], 0, nullptr, &result);
                RValue_FreeIfRef(&result);
            }
        }
    }
    return true;
}

const CExtensionOption* FindOption(int index, const char* name)
{
    // An index of -1, which Extension_FindByName gives for an unknown name, yields a null package
    // here and so a null option.
    CExtensionPackage* p = Extension_Package(index);
    if (p == nullptr || name == nullptr) return nullptr;
    for (const auto& o : p->options)
        if (o && o->name == name) return o.get();
    return nullptr;
}

// The old content is released first, so the value must be valid on entry; callers with a fresh
// RValue set its kind to undefined beforehand.
void SetUndefined(RValue* r)
{
    RValue_FreeIfRef(r);
    r->kind = RVK_UNDEFINED;
}

} // namespace

// The previous packages are dropped before reading, and a package that fails to load clears those
// read before it, so a failed load leaves none behind.
bool Extension_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    Extension_Free();
    // The core calls ids 500000 + n through this table once packages are there.
    ExtensionFunctions_Register(ExtensionFunctions{Extension_FindFunction, Extension_CallByIndex});
    std::vector<uint32_t> packages;
    if (chunkLength < 4 || !List(block, uint32_t(chunkOffset), &packages)) {
        Data_Complain("the package list does not fit the chunk");
        return false;
    }
    for (uint32_t at : packages) {
        std::unique_ptr<CExtensionPackage> p;
        if (at != 0) {
            p = std::make_unique<CExtensionPackage>();
            if (!LoadPackage(block, at, p.get())) {
                Extension_Free();
                return false;
            }
        }
        g_packages.push_back(std::move(p));
    }
    return true;
}

// Two passes are needed: the first finds the highest id so that the tables can be sized, the
// second fills them. Ids 3 and 7 give tables of 8 entries, where the unused ones keep -1 or null.
void Extension_BindLibraries()
{
    g_maxId = 0;
    for (const auto& p : g_packages)
        if (Bound(p.get()))
            for (const auto& file : p->files)
                if (file)
                    for (const auto& f : file->functions) g_maxId = std::max(g_maxId, f->id);
    g_recordIndex.assign(size_t(g_maxId) + 1, -1);
    g_kind.assign(size_t(g_maxId) + 1, -1);
    g_function.assign(size_t(g_maxId) + 1, nullptr);
    for (const auto& p : g_packages) {
        if (!Bound(p.get())) continue;
        for (const auto& file : p->files) {
            // Script files have no library to bind, so their functions keep the -1 entries and
            // cannot be called by index.
            if (!file || IsScriptFile(file->fileName)) continue;
            for (const auto& f : file->functions) {
                f->package = p.get();
                if (f->id < 0) continue;
                g_function[size_t(f->id)] = f.get();
                int kinds[17] = {};
                for (int i = 0; i < 17; ++i) kinds[i] = f->ArgType(i) == 1 ? 1 : 0;
                const int count = f->argCount < 0 ? 0 : f->argCount;
                g_recordIndex[size_t(f->id)] = DLL_Define(file->fileName.c_str(), f->externalName.c_str(), 0, count, kinds, f->returnType == 1);
                // This is set whatever index DLL_Define returned, so 0 says that the id was
                // declared for a library, not that its export was found.
                g_kind[size_t(f->id)] = 0;
            }
            // The library gets its table after its functions are defined and before
            // Extension_Initialize, so its init function can already use the entries it kept.
            Extension_HandInterface(file->fileName.c_str());
        }
    }
}

bool Extension_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    if (!Extension_Load(block, chunkOffset, chunkLength)) return false;
    Extension_BindLibraries();
    return true;
}

bool Extension_Initialize(CInstance* (*newScratch)()) { return RunLifecycle(true, newScratch); }
bool Extension_Finalize(CInstance* (*newScratch)()) { return RunLifecycle(false, newScratch); }

// These are cleared together because g_function points into the packages and the table sizes
// follow from g_maxId.
void Extension_Free()
{
    g_packages.clear();
    g_maxId = 0;
    g_recordIndex.clear();
    g_kind.clear();
    g_function.clear();
}

int Extension_PackageCount() { return int(g_packages.size()); }
CExtensionPackage* Extension_Package(int index) { return index >= 0 && index < int(g_packages.size()) ? g_packages[size_t(index)].get() : nullptr; }
int Extension_MaxId() { return g_maxId; }

int Extension_FindFunction(const char* name)
{
    if (name == nullptr) return -1;
    for (const auto& p : g_packages) {
        if (!p) continue;
        CExtensionFunction* f = FindInPackage(p.get(), name);
        // A match with a negative id cannot be called, so the search goes on with the next
        // package.
        if (f != nullptr && f->id >= 0) return f->id;
    }
    return -1;
}

// The result is the position in g_packages with empty slots counted, so it can be passed straight
// to Extension_Package.
int Extension_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_packages.size(); ++i)
        if (g_packages[i] && g_packages[i]->name == name) return int(i);
    return -1;
}

bool Extension_GetFunction(int index, int* kind, int* externalIndex)
{
    // The size test is not redundant: before binding g_maxId is 0 while the tables are empty, so
    // index 0 would pass the first two tests. On false the outputs are left as they were.
    if (index < 0 || index > g_maxId || size_t(index) >= g_kind.size()) return false;
    *kind = g_kind[size_t(index)];
    *externalIndex = g_recordIndex[size_t(index)];
    return true;
}

void Extension_CallExternal(CInstance* self, CInstance* other, int externalIndex, int argc, RValue* args, RValue* result)
{
    DLL_Call(self, other, externalIndex, argc, args, result);
}

// The index given is a function id, while DLL_Call wants the record number, so it is translated
// first. False means that no library was called and the result is untouched.
bool Extension_CallByIndex(CInstance* self, CInstance* other, int index, int argc, RValue* args, RValue* result)
{
    int kind = -1, record = -1;
    if (!Extension_GetFunction(index, &kind, &record) || kind != 0) return false;
    DLL_Call(self, other, record, argc, args, result);
    return true;
}

// The count includes empty slots, which Extension_GetOptionNames skips, so it can be larger than
// that array. An unknown package gives -1, one without options 0.
int Extension_GetOptionCount(int index)
{
    CExtensionPackage* p = Extension_Package(index);
    return p ? int(p->options.size()) : -1;
}

void Extension_DecodeOption(int index, const char* optionName, RValue* result)
{
    SetUndefined(result);
    const CExtensionOption* o = FindOption(index, optionName);
    if (o == nullptr) return;
    // Four base64 characters hold three bytes, and a few spare bytes are added. The decoder may
    // fill all but the last byte, which stays 0 and ends the text: 8 characters give a buffer of
    // 10 with a limit of 9, for at most 6 decoded bytes.
    std::vector<uint8_t> decoded(o->value.size() * 3 / 4 + 4, 0);
    base64_decode(o->value.c_str(), decoded.size() - 1, decoded.data(), true);
    const char* text = reinterpret_cast<const char*>(decoded.data());
    // A bool is true only for exactly "True"; "true" gives false. Numbers pass through a float, so
    // "0.1" comes out as about 0.100000001, and text that is no number gives 0. Other kinds leave
    // the result undefined.
    switch (o->kind) {
    case 0: *result = RValue(std::strcmp(text, "True") == 0); break;
    case 1: *result = double(std::strtof(text, nullptr)); break;
    case 2: RValue_SetString(result, text); break;
    default: break;
    }
}

// An unknown package leaves the result undefined, while a package without options gives an empty
// struct.
void Extension_GetOptions(int index, RValue* result)
{
    SetUndefined(result);
    CExtensionPackage* p = Extension_Package(index);
    if (p == nullptr) return;
    RValue_NewStruct(result);
    Struct_InitPlainObject(result);
    for (const auto& o : p->options) {
        if (!o) continue;
        RValue v;
        v.kind = RVK_UNDEFINED;
        // The option is looked up again by name, so if two share a name, the first supplies the
        // value both times.
        Extension_DecodeOption(index, o->name.c_str(), &v);
        result->obj->AddValue(o->name.c_str(), &v, 0);
        RValue_FreeIfRef(&v);
    }
}

// The names follow the package's order with empty slots left out, so a position in this array can
// differ from the position in the option list.
void Extension_GetOptionNames(int index, RValue* result)
{
    SetUndefined(result);
    CExtensionPackage* p = Extension_Package(index);
    if (p == nullptr) return;
    RValue_CreateArrayOfReals(result, 0);
    for (const auto& o : p->options) {
        if (!o) continue;
        RValue name;
        RValue_InitString(&name, o->name.c_str());
        result->arr->Append(name);
        RValue_Free(&name);
    }
}

void Extension_GetOptionValue(RValue* result, const char* extensionName, const char* optionName)
{
    Extension_DecodeOption(Extension_FindByName(extensionName), optionName, result);
}

double Extension_GetOptionReal(const char* extensionName, const char* optionName)
{
    RValue v;
    v.kind = RVK_UNDEFINED;
    Extension_GetOptionValue(&v, extensionName, optionName);
    const uint32_t k = RValue_GetKind(&v);
    // Only number and bool options count. A text option gives 0.0 even when its text looks like a
    // number, and so does an unknown extension or option.
    const double d = k == RVK_NUMBER || k == RVK_BOOL ? v.real : 0.0;
    RValue_FreeIfRef(&v);
    return d;
}

std::string Extension_GetOptionString(const char* extensionName, const char* optionName)
{
    RValue v;
    v.kind = RVK_UNDEFINED;
    Extension_GetOptionValue(&v, extensionName, optionName);
    // The text a string argument would read: a number option gives its number's text.
    std::string out = KKGS(&v, 0);
    // The value is released only after its text was copied into out, because the pointer from KKGS
    // may lead into the value.
    RValue_FreeIfRef(&v);
    return out;
}

void Extension_PreGraphicsInit(const char* fileList, const char* exportName, const char* argument)
{
    const std::string list = fileList ? fileList : "";
    size_t start = 0;
    // The list is split at each bar and empty pieces are skipped. For "a|b" (size 3), start goes
    // from 0 to 2 and then to 4, which ends the loop. The first candidate found in the install
    // folder ends the search, whatever its start-up call reports.
    while (start <= list.size()) {
        const size_t bar = list.find('|', start);
        const std::string candidate = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        start = bar == std::string::npos ? list.size() + 1 : bar + 1;
        if (candidate.empty()) continue;
        // Native code comes only from the install folder: a candidate in the save area is not loaded.
        if (!LoadSave_BundleFileExists(candidate.c_str())) continue;
        DLL_InitFromFile(candidate.c_str(), exportName, argument ? argument : "");
        return;
    }
    g_ErrorConsole.Output("Failed to initialized extension, tried files: %s.\n", list.c_str());
}

void Extension_PreGraphicsInitFromOptions()
{
    std::vector<std::string> files, args;
    // Swapping takes the lists out of g_Options, so a second call finds them empty and does not
    // start the libraries again.
    files.swap(g_Options.preGraphicsInitFiles);
    args.swap(g_Options.preGraphicsInitArgs);
    // Arguments are paired with file lists by position, and a list without an argument gets an
    // empty text.
    for (size_t i = 0; i < files.size(); ++i)
        Extension_PreGraphicsInit(files[i].c_str(), "PreGraphicsInitialisation", i < args.size() ? args[i].c_str() : "");
}

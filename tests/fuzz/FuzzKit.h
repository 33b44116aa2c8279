// What the readers' libFuzzer targets share: seed writing, a scratch game tree, and built-in calls.
//
// Seeds are written by the target itself, with the runtime's own writers, when it starts with
// KK_FUZZ_SEEDS naming a folder: FUZZ_SEEDS(body) at file scope runs the body (which calls
// Fuzz_Seed for each seed) from LLVMFuzzerInitialize and ends the program. scripts/fuzz-readers.sh
// does so before each run, so no seed file is kept in the tree.
#pragma once

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_File.h"
#include "Files/IO/LoadSave.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fuzzkit {

inline std::string& SeedFolder()
{
    static std::string folder;
    return folder;
}

// Writes one seed file into the seed folder.
inline void Fuzz_Seed(const std::string& name, const void* bytes, size_t size)
{
    const std::string path = SeedFolder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write the seed %s\n", path.c_str());
        std::exit(1);
    }
}
inline void Fuzz_Seed(const std::string& name, const std::string& bytes) { Fuzz_Seed(name, bytes.data(), bytes.size()); }

// A private scratch tree, removed at exit: <root>/game is the bundle and the current directory,
// <root>/save the save area.
struct ScratchTree {
    std::string root;
    ScratchTree()
    {
        char tmpl[] = "/tmp/kk_fuzz_XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        root = made;
        mkdir((root + "/game").c_str(), 0755);
        mkdir((root + "/save").c_str(), 0755);
        if (chdir((root + "/game").c_str()) != 0) std::abort();
        LoadSave_SetFolders((root + "/game").c_str(), (root + "/save").c_str());
        LoadSave_SetWorkingDirectory((root + "/game/").c_str());
    }
    ~ScratchTree() { Remove(root); }
    std::string Path(const std::string& rel) const { return root + "/" + rel; }
    static void Remove(const std::string& path)
    {
        nftw(path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
    }
};

// The tree of the process, made on first use.
inline ScratchTree& Scratch()
{
    static ScratchTree tree;
    return tree;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Calls a built-in of the table as a script does; a runtime error it raises is the script's error,
// not a fault: it is caught here. The arguments are given up (each is a new value or a copy that
// holds its own reference); the result is the caller's (RValue_FreeIfRef).
inline RValue Fuzz_Call(const char* name, std::initializer_list<RValue> args)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    int id = -1;
    if (!BuiltinTable_Find(name, &id)) {
        std::fprintf(stderr, "no built-in %s\n", name);
        std::abort();
    }
    std::vector<RValue> lent(args.size());
    std::memcpy(static_cast<void*>(lent.data()), args.begin(), args.size() * sizeof(RValue));
    try {
        BuiltinTable_CallByIndex(id, result, nullptr, nullptr, int(lent.size()), lent.empty() ? nullptr : lent.data());
    } catch (const KKPFLException&) {
    }
    for (const RValue& a : args) RValue_FreeIfRef(const_cast<RValue*>(&a));
    return result;
}

// The input as the runs of bytes that successive reads of a connection give: its first byte is the
// length of each run (0: the rest in one run). `read` takes a run and returns false to stop.
template <class Read>
void Fuzz_Reads(const uint8_t* data, size_t size, Read&& read)
{
    if (size == 0) return;
    const size_t cut = data[0];
    ++data, --size;
    for (size_t at = 0; at < size;) {
        const size_t n = cut == 0 ? size - at : std::min(cut, size - at);
        if (!read(data + at, int(n))) return;
        at += n;
    }
}

// At the program's end the runtime goes back to its start through the resets the program entry
// runs between two games, so what a target's set-up took is given back (leak detection stays on).
inline void Fuzz_ShutdownAtExit()
{
    static const bool registered = [] {
        std::atexit([] {
            EndGame();
            Runner_EndIO();
            Runner_Shutdown();
            Run_ResetGlobals();
        });
        return true;
    }();
    (void)registered;
}

// The consoles silent, the variable registry and the file group of built-ins (INI, files, zip,
// JSON, HTTP) in the table, once.
inline void Fuzz_InitFileGroup()
{
    static const bool ready = [] {
        Console_SetSilent(true);
        Variable_BuiltIn_Init();
        InitFunctions_File();
        Fuzz_ShutdownAtExit();
        return true;
    }();
    (void)ready;
}

inline RValue Text(const void* bytes, size_t size)
{
    RValue v;
    v.kind = RVK_UNDEFINED;
    RValue_SetStringBytes(&v, static_cast<const char*>(bytes), size);
    return v;
}

} // namespace fuzzkit

// Seeds: see the header comment.
#define FUZZ_SEEDS(body)                                                  \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                    \
    {                                                                     \
        if (const char* folder = std::getenv("KK_FUZZ_SEEDS")) {          \
            fuzzkit::SeedFolder() = folder;                               \
            body();                                                       \
            std::exit(0);                                                 \
        }                                                                 \
        return 0;                                                         \
    }

// Calls of the resource built-ins by name, with the group registered and the error record clear.
#pragma once

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// An argument: a number, or a text when built with Text().
struct Arg {
    Arg(double d) : value(d) {}
    Arg(int i) : value(double(i)) {}
    explicit Arg(const RValue& v) : value(v) {}
    Arg(const Arg&) = default;              // the value's copy takes its own reference
    ~Arg() { RValue_FreeIfRef(&value); }
    RValue value;
};
inline Arg Text(const char* s)
{
    RValue v;
    RValue_InitString(&v, s);
    Arg a(v);
    RValue_FreeIfRef(&v);
    return a;
}

class ResourceBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitFunctions_Resource();
        Error_ClearLast();
    }
    void TearDown() override { RValue_FreeIfRef(&result); }

    // Calls the built-in with the arguments; `result` holds what it gave (undefined when unset).
    const RValue& Call(const char* name, std::initializer_list<Arg> args = {})
    {
        std::vector<RValue> a;
        a.reserve(args.size());                 // a regrowth would copy the values without releasing them
        for (const Arg& x : args) a.push_back(x.value);
        CallValues(name, a.data(), int(a.size()));
        for (RValue& v : a) RValue_FreeIfRef(&v);
        return result;
    }
    // The same with the first n values of an argument block.
    const RValue& CallValues(const char* name, RValue* args, int n)
    {
        int id = -1;
        EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
        RValue_FreeIfRef(&result);
        result.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(id, result, nullptr, nullptr, n, args);
        return result;
    }
    // The number the call gave; NaN for a result that is not a number.
    double Number(const char* name, std::initializer_list<Arg> args = {})
    {
        const RValue& r = Call(name, args);
        return RValue_GetKind(&r) == RVK_NUMBER ? r.real : __builtin_nan("");
    }
    // The text the call gave; "(not a string)" otherwise.
    std::string String(const char* name, std::initializer_list<Arg> args = {})
    {
        const RValue& r = Call(name, args);
        return RValue_GetKind(&r) == RVK_STRING ? std::string(r.AsString()) : "(not a string)";
    }
    static std::string LastError() { return Error_LastMessage(); }

    RValue result{0.0};
};

#include "Files/Background/Background_Main.h"
#include "Files/Data/Data_File.h"
#include "tests/Files/Data/ChunkWriter.h"

// A tileset (or plain background) of the BGND chunk: its image size and texture page come from a
// page entry; frames[t * frameCount + k] is frame k of tile t.
struct TilesetSpec {
    const char* name;
    int16_t width, height, texturePage;
    int32_t tileWidth, tileHeight, hsep, vsep, columns, frameCount, tileCount;
    uint64_t frameLengthMicroseconds;
    std::vector<uint32_t> frames;
};

// Loads the specs as the background table of a current-generation game; the writer must outlive
// the table (loaded tilesets read their frames in place).
inline void LoadTilesets(ChunkWriter& w, const std::vector<TilesetSpec>& specs)
{
    g_CurrentGeneration = true;
    const uint32_t chunk = w.Here();
    const uint32_t slots = w.EntryList(uint32_t(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i) {
        const TilesetSpec& s = specs[i];
        const uint32_t at = w.Here();
        w.PatchU32(slots + uint32_t(i) * 4, at);
        for (int n = 0; n < 5; ++n) w.U32(0);       // name, transparent, smooth, preload, page entry
        w.U32(2);                                   // tileset marker
        for (int32_t v : {s.tileWidth, s.tileHeight, s.hsep, s.vsep, s.columns, s.frameCount, s.tileCount}) w.I32(v);
        w.U32(0);
        w.U64(s.frameLengthMicroseconds);
        for (uint32_t f : s.frames) w.U32(f);
        const uint32_t entry = w.Here();
        for (int16_t f : {int16_t(0), int16_t(0), s.width, s.height, int16_t(0), int16_t(0), s.width, s.height, s.width,
                          s.height, s.texturePage})
            w.I16(f);
        w.PatchU32(at + 16, entry);
        w.PatchU32(at, w.Text(s.name));
    }
    const DataBlock block = w.Block();
    ASSERT_TRUE(Background_Load(block, chunk, w.Here() - chunk));
}

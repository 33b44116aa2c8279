// Helpers of the loader tests: builder-written files, loading them, finding their chunks.
#pragma once

#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "tools/datafile/Datafile_Builder.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A file with a bit of everything: the application's code, rooms, options, two languages, texture
// pages, and one bytecode entry whose words are bound by FUNC and VARI chains.
inline datafile::DataDesc KitDesc()
{
    datafile::DataDesc s;
    s.header.gameName = "Kit Game";
    s.header.displayName = "Kit";
    s.header.gameId = 77;
    s.header.lastInstanceId = 100500;
    s.header.lastTileId = 10000900;
    s.header.fps = 50;
    s.header.windowWidth = 640;
    s.header.windowHeight = 360;
    s.rooms = {{true, "rm_a"}, {false, ""}, {true, "rm_c"}};
    s.roomOrder = {2, 0};
    s.options.constants = {{"@@SleepMargin", "5"}, {"VersionMajor", "2"}, {"@@DrawColour", "16711680"}};
    s.languageKeys = {"hello", "bye"};
    s.languages = {{"English", "en", {"Hello", "Bye"}}, {"Deutsch", "de", {"Hallo", "Tschuess"}}};
    datafile::DataDesc_AddApplication(&s);
    // Entry "kit_code": words 0 and 2 call a function, words 1 and 3 name a variable (top bits kept).
    const uint32_t entry = uint32_t(s.code.size());
    s.code.push_back({"kit_code", {0xDEAD0000u, 0xA0000000u, 0xBEEF0000u, 0x50000000u}, 0, 0});
    s.functions.push_back({"ds_list_create", {{entry, 0}, {entry, 8}}});
    s.globalVariables = 1;
    s.instanceVariables = 4;
    s.variables.push_back({"kit_variable", -1, -1, {{entry, 4}, {entry, 12}}});
    s.locals.push_back({"kit_code", {"a", "b"}});
    s.pages.push_back({{}, 64, 32, 0});
    s.textureEntries.push_back({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    return s;
}

// Holds the bytes, pre-scans and loads them; false when either step failed.
inline bool LoadBytes(const std::vector<uint8_t>& bytes)
{
    static bool variablesReady = false;
    if (!variablesReady) Variable_BuiltIn_Init();
    variablesReady = true;
    DataFile_Hold(bytes.data(), bytes.size());
    return PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData();
}

// Offset of the data of the first chunk with the tag; 0 when there is none.
inline size_t ChunkData(const std::vector<uint8_t>& bytes, const char* tag)
{
    for (size_t at = 8; at + 8 <= bytes.size();) {
        uint32_t length;
        std::memcpy(&length, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], tag, 4) == 0) return at + 8;
        at += 8 + length;
    }
    return 0;
}

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

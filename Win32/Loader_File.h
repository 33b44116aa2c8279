// The data-file loader, part of start-up: finds and reads the game file, pre-scans it, hands every
// chunk to the module that reads it (the chunk handler table), and prepares and unloads the game.
// What it loads is kept in the data view (Files/Data/Data_File.h), which every module reads.
//
// States: no data -> RunnerLoadGame (block held) -> PreScanGameData (header switches, strings,
// variables bound, extensions loaded, built-ins registered) -> LoadGameData (every chunk handed to its loader) ->
// PrepareGame. A damaged file stops at the step that found the damage with a message naming the
// chunk, and LoadGameData reports "Failed to load the game".
#pragma once

#include "Files/Data/Data_File.h"

#include <cstdint>

struct DataChunkHandler {
    uint32_t tag;
    DataChunkLoader load;               // null: the tag is recognised and needs nothing here
    const char* owner;                  // who reads it, for the dump tool
};
const DataChunkHandler* DataFile_Handlers(int* count);
const DataChunkHandler* DataFile_Handler(uint32_t tag);   // null for an unrecognised tag

// The header chunk as the walk reads it (the pre-scan has taken its switches).
bool GEN8_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);

// Reads the game file whole, the options.ini beside it and the debug side file. Without a path the
// open-file dialog asks for one (not with -headless). False, with exit code 1, when there is no
// game: none chosen, or a file that cannot be read (its "Unable to find game!!: %s" box shown).
bool RunnerLoadGame(const char* gamePath);
bool PreScanGameData(uint8_t* data, uint64_t size);
bool ProcessChunks(uint8_t* data, uint64_t size);
bool LoadGameData();                    // ProcessChunks on the held block; "Failed to load the game"
bool PrepareGame();
void UnloadGameData();

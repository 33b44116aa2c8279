// The language table of the LANG chunk: text keys and, per language, a name, a region and one text
// per key. Every string stays in the game data block; only the arrays are allocated.
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>

struct LanguageRecord {
    const char* name;
    const char* region;
    const char** texts;                 // entry count texts, in key order (null: no text)
};

bool Language_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
void Language_Free();
int32_t Language_Count();
int32_t Language_EntryCount();
int32_t Language_Current();             // -1 without a table, 0 after a load
const char* Language_Key(int32_t entry);                  // null outside
const LanguageRecord* Language_Get(int32_t language);     // null outside
const char* Language_Text(int32_t language, int32_t entry);

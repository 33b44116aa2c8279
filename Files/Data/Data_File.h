// The game data file as the runtime holds it: the game data block (the file whole in memory), the
// header chunk's record, the container layout, the chunks no loader owns and the debug side file.
// The loader (Win32/Loader_File.h, at start-up) finds and reads the file and hands each chunk to
// its module; every other module only reads what is here.
//
// The file is an IFF-style container: "FORM", u32 length of the rest, then chunks {tag, u32
// length, data} back to back. Before any loader sees a chunk the container is laid out once
// (DataFile_Layout): every chunk header and length must lie inside the block, so a loader is only
// ever handed a range that exists. Each loader then checks its own offsets and counts through
// DataBlock; a loader that finds damage says why (Data_Complain) and the walk names the chunk.
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- The game data block (read by the code, script and resource modules) -----------------------
extern uint8_t* g_pWADBaseAddress;      // the game data block (null before loading)
extern int32_t g_WADSize;
extern uint8_t* g_pCodeChunk;           // data of the CODE chunk (entry list), or null
extern int32_t g_BytecodeVersion;       // header byte 1
extern int32_t g_GlobalInitCount;       // GLOB: code ids run by Script_Prepare
extern int32_t* g_GlobalInitCodes;

bool IsPointerInWad(const void* p);     // base <= p <= base + size
DataBlock DataFile_Block();             // the held block (empty before loading)

// ---- The header chunk ---------------------------------------------------------------------------
struct GameHeader {
    bool present = false;               // a header chunk was seen by the pre-scan
    uint8_t debuggerDisabled = 0;       // byte 0
    int32_t bytecodeVersion = 0;        // byte 1
    const char* fileName = nullptr;     // +4
    const char* configName = "Default"; // +8
    int32_t lastInstanceId = 0;         // +12
    int32_t lastTileId = 0;             // +16
    int32_t gameId = 0;                 // +20
    uint8_t guid[16] = {};              // +24, kept beside the game id
    const char* gameName = nullptr;     // +40: names the save area
    int32_t majorVersion = 0;           // +44: 2 or more switches the current generation on
    int32_t windowWidth = 800, windowHeight = 480;
    uint32_t infoFlags = 2;             // +68
    const char* displayName = nullptr;  // +100: null keeps "Made with Playforge"
    uint64_t kept104 = 0;
    uint64_t featureMask = ~0ull;       // +112; all bits before version 12
    uint32_t kept120 = 0, kept124 = 6502;
    double fps = 0;                     // after the room order (0: not in the file)
    bool bytecode15 = false;            // version 15 or more: newer FUNC, VARI and CODE layouts
    bool currentGeneration = false;     // major version 2 or more
};
extern GameHeader g_GameHeader;
// The current-generation switch (header major version 2 or more), which selects chunk layouts and
// behaviours throughout the runtime; on until a header says otherwise.
extern bool g_CurrentGeneration;

// Offsets of the room order (count, first index) in the header chunk by bytecode version.
void GameHeader_RoomOrderPlace(int32_t bytecodeVersion, uint32_t* countAt, uint32_t* firstAt);

// ---- Container -----------------------------------------------------------------------------------
// Tags compare as little-endian u32: DataTag("GEN8") == 0x384E4547.
constexpr uint32_t DataTag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 | uint32_t(uint8_t(t[3])) << 24;
}
std::string DataTag_Text(uint32_t tag);   // four characters, '?' for any byte that is not printable

struct DataChunk {
    uint32_t tag;
    uint64_t offset;                    // block offset of the chunk's data
    uint32_t length;
};
// Lays out the container: FORM, its length, every chunk inside the block. False with the reason.
bool DataFile_Layout(const DataBlock& block, std::vector<DataChunk>* chunks, std::string* error);
// The chunks of the held block (valid after a successful pre-scan).
const std::vector<DataChunk>& DataFile_Chunks();
const DataChunk* DataFile_FindChunk(uint32_t tag);   // first chunk with the tag, or null

// ---- Chunk readers ------------------------------------------------------------------------------
using DataChunkLoader = bool (*)(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);

// A loader that finds damage says why before returning false; the walk names the chunk.
void Data_Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reads the entry list at the start of a chunk and checks every non-empty entry with
// check(index, entry offset), which complains and returns false on damage. `what` names the list
// in the complaint when it does not fit the chunk.
template <class Check>
bool Data_CheckedEntryList(const DataBlock& block, uint64_t at, uint32_t length, const char* what, DataEntryList* list, Check check)
{
    if (!DataBlock_EntryList(block, at, length, list)) {
        Data_Complain("the %s does not fit the chunk", what);
        return false;
    }
    for (uint32_t i = 0; i < list->count; ++i)
        if (const uint32_t entry = list->At(block, i); entry && !check(i, entry)) return false;
    return true;
}
// The first failure of the last pre-scan or load, one line without the newline; "" when none.
const std::string& DataFile_Error();

// The game path: `-game` when given, else "data.win" beside the executable (path with '/' or '\').
std::string DataFile_GamePath(const char* gameOption, const char* executablePath);
// Holds a block read elsewhere (tests, the dump tool); the loader keeps its own copy.
void DataFile_Hold(const uint8_t* data, uint64_t size);

// The chunks no loader owns, read into the lists below.
bool GLOB_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool PFEN_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool FEAT_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool STRG_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);   // pre-scan

// Lists kept from chunks no loader owns.
const std::vector<int32_t>& DataFile_GameEndScripts();    // PFEN
const std::vector<const char*>& DataFile_Features();      // FEAT
int32_t DataFile_StringCount();                           // STRG
const char* DataFile_String(int32_t index);               // the text of constant `index`, or null

// ---- Debug side file (".kkdebug" beside the game file) -----------------------------------------
bool DebugInfo_Load(const uint8_t* data, uint64_t size);  // false when not a matching FORM file
const uint8_t* DebugInfo_FindCode(int32_t codeIndex);     // the code's debug record, or null
const uint8_t* DebugInfo_SourceRecord(int32_t codeIndex); // SCPT record of the code, or null
// The code's source text (NUL-terminated inside the side file), or null.
const char* DebugInfo_SourceText(int32_t codeIndex);
// The code's line information: the number of 32-bit words (whole {offset, position} pairs) at
// *words, 0 without any.
int32_t DebugInfo_LineWords(int32_t codeIndex, const uint8_t** words);
int32_t DebugInfo_InstanceCount();                        // INST count (0 without)
const char* DebugInfo_InstanceName(int32_t n);            // creation-code name of INST entry n, or null
DataBlock DebugInfo_Block();                              // the held side file (empty without)
void DebugInfo_Free();                                    // the line tables keyed by its texts stay

// ---- The loader's side (Win32/Loader_File.cpp) ------------------------------------------------
// Takes `data` (a MemoryManager block with one zero byte after it) as the held block.
void DataFile_TakeBlock(uint8_t* data, uint64_t size);
void DataFile_UseBlock(uint8_t* data, uint64_t size);    // the block in place, not owned
void DataFile_ResetScan();                               // no error, no chunk layout
bool DataFile_LayOutHeld(std::string* why);              // the held block's chunks (none on failure)
void DataFile_SetError(const char* text);                // kept unless an earlier one is
void Data_ClearComplaint();
const std::string& Data_Complaint();                     // the failing loader's reason, or ""
void DataFile_ClearLists();                              // GLOB, PFEN and FEAT
// Forgets everything the file gave: layout, lists, strings, header records; the block released.
void DataFile_Forget();

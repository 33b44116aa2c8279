// The game data file as the runtime reads it: the held block, the chunk layout, the chunks no
// loader owns, the header record and the debug side file. The loader (Win32/Loader_File.cpp)
// fills it; everything else only reads it.
#include "Files/Data/Data_File.h"
#include "Files/Data/Data_GameHeader.h"
#include "Platform/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Points into g_held, at g_read, or at memory owned by the caller of DataFile_UseBlock. SetBlock
// keeps it in step with g_WADSize and g_lastNul.
uint8_t* g_pWADBaseAddress = nullptr;
int32_t g_WADSize = 0;
uint8_t* g_pCodeChunk = nullptr;
int32_t g_BytecodeVersion = 17;
int32_t g_GlobalInitCount = 0;
int32_t* g_GlobalInitCodes = nullptr;
GameHeader g_GameHeader;
bool g_CurrentGeneration = true;

namespace {
std::vector<uint8_t> g_held;                    // the block, when copied in by DataFile_Hold
uint8_t* g_read = nullptr;                      // the block, when read by RunnerLoadGame (MemoryManager)
std::vector<DataChunk> g_chunks;                // layout of the pre-scanned block
std::string g_error;                            // first failure of the current step
std::string g_complaint;                        // reason given by the failing loader
std::vector<int32_t> g_globalInit;              // GLOB
std::vector<int32_t> g_gameEnd;                 // PFEN
std::vector<const char*> g_features;            // FEAT
uint64_t g_stringList = 0;                      // STRG: block offset of the offset list
int32_t g_stringCount = 0;

uint64_t g_lastNul = UINT64_MAX;                // offset of the block's last NUL (none: past the end)

// Built afresh on each call from the current globals. A view taken earlier must not be used once
// the block has been replaced or forgotten.
DataBlock HeldBlock() { return DataBlock{g_pWADBaseAddress, g_pWADBaseAddress ? uint64_t(g_WADSize) : 0, g_lastNul}; }

// Frees the storage but leaves g_pWADBaseAddress as it was, so a caller must set a new block
// straight after, or clear the address beforehand as DataFile_Forget does.
void ReleaseBlock()
{
    MemoryManager::Free(g_read);
    g_read = nullptr;
    g_held.clear();
    g_held.shrink_to_fit();
}

void SetBlock(uint8_t* data, uint64_t size)
{
    // The size has to fit an int32_t, since HeldBlock takes it back from g_WADSize.
    g_pWADBaseAddress = data;
    g_WADSize = int32_t(size);
    // Found from the end, usually within a few bytes: with it, a text's end check reads no text.
    const void* nul = data && size ? memrchr(data, 0, size_t(size)) : nullptr;
    g_lastNul = nul ? uint64_t(static_cast<const uint8_t*>(nul) - data) : UINT64_MAX;
}

// Reads a u32 count followed by that many 32-bit ids. The output is resized only after both
// checks, so a failure leaves the previous list untouched.
bool CodeIdList(const DataBlock& block, uint64_t at, uint32_t length, std::vector<int32_t>* out)
{
    uint32_t count;
    if (length < 4 || !block.U32(at, &count)) return Data_Complain("the count is missing"), false;
    // Dividing the length avoids a product that could wrap in 32 bits: a count of 0x40000001 times
    // 4 would come out as 4. A chunk of 12 bytes has room for (12 - 4) / 4 = 2 ids.
    if (count > (length - 4) / 4) return Data_Complain("%u code ids do not fit the chunk", count), false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) block.I32(at + 4 + 4 * uint64_t(i), &(*out)[i]);
    return true;
}

} // namespace

// ---- Chunks no loader owns -------------------------------------------------------------------------
bool GLOB_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    if (!CodeIdList(block, at, length, &g_globalInit)) return false;
    g_GlobalInitCount = int32_t(g_globalInit.size());
    // The raw pointer refers to the vector's own storage, so it must be set again whenever
    // g_globalInit changes; DataFile_ClearLists resets both together.
    g_GlobalInitCodes = g_globalInit.empty() ? nullptr : g_globalInit.data();
    return true;
}

bool PFEN_Load(const DataBlock& block, uint64_t at, uint32_t length) { return CodeIdList(block, at, length, &g_gameEnd); }

bool FEAT_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    DataEntryList list;
    if (!DataBlock_EntryList(block, at, length, &list)) return Data_Complain("the feature list does not fit the chunk"), false;
    // The list keeps pointers rather than copies of the texts, and is emptied before the first is
    // added. If a later feature is damaged, those before it remain in the list.
    g_features.clear();
    for (uint32_t i = 0; i < list.count; ++i) {
        const char* text;
        if (!block.StringField(list.offsetsAt + 4 * uint64_t(i), &text)) return Data_Complain("feature %u names no string", i), false;
        g_features.push_back(text);
    }
    return true;
}

// STRG: the entries are {u32 length, text, NUL}; every one must end inside the block.
bool STRG_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    DataEntryList list;
    const uint64_t bound = block.TextBound();   // the check writes nothing into the block
    const bool ok = Data_CheckedEntryList(block, at, length, "string list", &list, [&](uint32_t i, uint32_t entry) {
        // The 4 steps over the length word, in 64 bits so that it cannot wrap. A text starting
        // below the bound passes on the comparison alone; the rest are looked at by block.String.
        // Entries of 0 never get here, as Data_CheckedEntryList skips them.
        if (uint64_t(entry) + 4 < bound || block.String(uint64_t(entry) + 4)) return true;
        Data_Complain("string %u does not end inside the file", i);
        return false;
    });
    if (!ok) return false;
    // Stored only after every entry has passed, so a damaged chunk leaves the earlier list and
    // count in place.
    g_stringList = list.offsetsAt;
    g_stringCount = int32_t(list.count);
    return true;
}

bool IsPointerInWad(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    // The end is inclusive: a pointer just past the last byte counts as inside, so a true result
    // does not by itself mean that a byte of the block can be read there.
    return g_pWADBaseAddress && b >= g_pWADBaseAddress && b <= g_pWADBaseAddress + g_WADSize;
}

DataBlock DataFile_Block() { return HeldBlock(); }

void Data_Complain(const char* format, ...)
{
    // The first reason wins until Data_ClearComplaint, so a precise message from an inner check is
    // not replaced by a more general one from its caller. Texts longer than 511 characters are
    // cut.
    if (!g_complaint.empty()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_complaint = text;
}

const std::string& DataFile_Error() { return g_error; }

std::string DataTag_Text(uint32_t tag)
{
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        // Takes the lowest byte first: 0x384E4547 yields 0x47, 0x45, 0x4E, 0x38, which is "GEN8".
        // Bytes of 0x80 and above fail the range test whether char is signed or not.
        const char c = char(tag >> (8 * i));
        if (c >= 0x20 && c < 0x7F) s[size_t(i)] = c;
    }
    return s;
}

void GameHeader_RoomOrderPlace(int32_t v, uint32_t* countAt, uint32_t* firstAt)
{
    // Stays at 128 for versions 14 and up. The first index follows the u32 count directly, so
    // version 11 gives 112 and 116.
    uint32_t c = 128;
    if (v <= 7) c = 44;
    else if (v <= 9) c = 100;
    else if (v == 10) c = 104;
    else if (v == 11) c = 112;
    else if (v == 12) c = 120;
    else if (v == 13) c = 124;
    *countAt = c;
    *firstAt = c + 4;
}

// Fills the list as it walks, so after a failure it holds the chunks found up to the damage;
// DataFile_LayOutHeld empties it in that case.
bool DataFile_Layout(const DataBlock& block, std::vector<DataChunk>* chunks, std::string* error)
{
    chunks->clear();
    uint32_t form, formLength;
    if (!block.U32(0, &form) || !block.U32(4, &formLength) || (form != DataTag("FORM") && form != DataTag("MROF"))) {
        *error = "the file is not a game data file (no FORM container)";
        return false;
    }
    // The stored length leaves out the tag and the length word: a file of 1000 bytes must say 992.
    // The sum is made in 64 bits so that a length near 4 GiB cannot wrap.
    if (uint64_t(formLength) + 8 != block.size) {
        char text[160];
        std::snprintf(text, sizeof text, "the container says %llu bytes but the file has %llu",
                      (unsigned long long)formLength + 8, (unsigned long long)block.size);
        *error = text;
        return false;
    }
    uint64_t at = 8;
    while (at < block.size) {
        uint32_t tag, length;
        if (!block.U32(at, &tag) || !block.U32(at + 4, &length)) {
            *error = "the chunk header at offset " + std::to_string(at) + " runs past the end of the file";
            return false;
        }
        if (!block.Contains(at + 8, length)) {
            *error = "the " + DataTag_Text(tag) + " chunk at offset " + std::to_string(at) + " is " + std::to_string(length) +
                     " bytes long, past the end of the file";
            return false;
        }
        chunks->push_back(DataChunk{tag, at + 8, length});
        // Each step moves at least 8 bytes, so empty chunks cannot stall the loop, and the check
        // above keeps the position within the block. A chunk header at 8 with length 20 has its
        // data at 16, and the next header is at 36.
        at += 8 + uint64_t(length);
    }
    return true;
}

const std::vector<DataChunk>& DataFile_Chunks() { return g_chunks; }

const DataChunk* DataFile_FindChunk(uint32_t tag)
{
    // Empty chunks are passed over, so a tag with no data counts as missing unless a later chunk
    // of that tag has some. The result points into g_chunks and is valid until the layout changes.
    for (const DataChunk& c : g_chunks)
        if (c.tag == tag && c.length) return &c;
    return nullptr;
}

std::string DataFile_GamePath(const char* gameOption, const char* executablePath)
{
    if (gameOption && *gameOption) return gameOption;
    std::string exe = executablePath ? executablePath : "";
    // The slash is kept: "/opt/game/run" has its last one at index 9, so the first 10 characters
    // give "/opt/game/data.win". Without any slash the path is relative to the current directory.
    const size_t slash = exe.find_last_of("/\\");
    return slash == std::string::npos ? std::string("data.win") : exe.substr(0, slash + 1) + "data.win";
}

void DataFile_Hold(const uint8_t* data, uint64_t size)
{
    // The same address as the held block means nothing to do, and the size is not compared.
    if (data && g_pWADBaseAddress == data) return;
    // Copied before the old block is released, because the data may lie inside it.
    std::vector<uint8_t> copy(data, data + size);
    ReleaseBlock();
    g_held = std::move(copy);
    g_held.push_back(0);   // one zero byte after the data, never part of the block
    // The address is taken after push_back, which may move the vector's storage. The size passed
    // leaves out the extra zero byte.
    SetBlock(g_held.data(), size);
}

void DataFile_TakeBlock(uint8_t* data, uint64_t size)
{
    // Ownership passes to this module, and the memory later goes back through MemoryManager::Free.
    // The new block must not be the one already in g_read, which is freed here before the pointer
    // is stored.
    ReleaseBlock();
    g_read = data;   // kept as read (with its zero byte after the data): no copy
    SetBlock(data, size);
}

// Releases nothing: a block held earlier stays allocated until the next ReleaseBlock. The caller
// must keep the memory alive for as long as this block is in use.
void DataFile_UseBlock(uint8_t* data, uint64_t size) { SetBlock(data, size); }

void DataFile_ResetScan()
{
    g_error.clear();
    g_chunks.clear();
}

bool DataFile_LayOutHeld(std::string* why)
{
    if (DataFile_Layout(HeldBlock(), &g_chunks, why)) return true;
    g_chunks.clear();
    return false;
}

void DataFile_SetError(const char* text)
{
    // Keeps the first failure, so later errors that follow from it do not hide the cause.
    // DataFile_ResetScan makes room for a new one.
    if (g_error.empty()) g_error = text;
}

void Data_ClearComplaint() { g_complaint.clear(); }
const std::string& Data_Complaint() { return g_complaint; }

void DataFile_ClearLists()
{
    g_globalInit.clear();
    g_gameEnd.clear();
    g_features.clear();
    g_GlobalInitCount = 0;
    g_GlobalInitCodes = nullptr;
}

// Drops the lists, offsets and header records that refer to the block before the block itself is
// freed at the end. The error text, the complaint, g_BytecodeVersion and g_CurrentGeneration are
// left as they are.
void DataFile_Forget()
{
    g_chunks.clear();
    DataFile_ClearLists();
    g_pCodeChunk = nullptr;
    g_stringList = 0;
    g_stringCount = 0;
    g_pWADBaseAddress = nullptr;
    g_WADSize = 0;
    g_lastNul = UINT64_MAX;
    // The header records' texts point into the file; the next file fills them again.
    g_GameHeader = GameHeader{};
    GameHeaderInfo = GameHeaderInfoRecord{};
    GameOptions = GameOptionsRecord{};
    ReleaseBlock();
}

const std::vector<int32_t>& DataFile_GameEndScripts() { return g_gameEnd; }
const std::vector<const char*>& DataFile_Features() { return g_features; }
int32_t DataFile_StringCount() { return g_stringCount; }

const char* DataFile_String(int32_t index)
{
    const DataBlock block = HeldBlock();
    uint32_t entry;
    // The list holds u32 block offsets, so index 3 is read 12 bytes into it. An offset of 0 marks
    // a constant without text and gives null.
    if (index < 0 || index >= g_stringCount || !block.U32(g_stringList + 4 * uint64_t(index), &entry) || !entry) return nullptr;
    return block.String(uint64_t(entry) + 4);
}

// ---- Debug side file ---------------------------------------------------------------------------------
namespace {
// Positions are kept as offsets into bytes. Zero can stand for "none" because the container header
// and the first chunk header put the earliest chunk data at offset 16.
struct SideFile {
    std::vector<uint8_t> bytes;
    uint64_t dbgi = 0;              // offset of the DBGI data; 0 = none
    uint32_t firstCount = 0, secondCount = 0;
    uint64_t first = 0, second = 0; // offsets of the two lists
    uint64_t scpt = 0;
    uint32_t scptCount = 0;
    uint32_t instCount = 0;
    uint64_t inst = 0;
} g_side;

DataBlock SideBlock() { return DataBlock{g_side.bytes.data(), g_side.bytes.size()}; }
} // namespace

bool DebugInfo_Load(const uint8_t* data, uint64_t size)
{
    // The old side file goes first, so a failed load leaves none held. The data must therefore not
    // point into the side file being replaced.
    DebugInfo_Free();
    if (!data) return false;
    g_side.bytes.assign(data, data + size);
    const DataBlock b = SideBlock();
    std::vector<DataChunk> chunks;
    std::string why;
    if (!DataFile_Layout(b, &chunks, &why)) {
        DebugInfo_Free();
        return false;
    }
    // A chunk whose lists do not fit is skipped without failing the load; the lookups that need it
    // then find nothing. If a tag occurs twice, the later usable chunk wins.
    for (const DataChunk& c : chunks) {
        if (c.length == 0) continue;
        const uint64_t end = c.offset + c.length;
        if (c.tag == DataTag("DBGI")) {
            uint32_t n, m;
            if (!b.U32(c.offset, &n) || c.offset + 4 + 4 * uint64_t(n) + 4 > end) continue;
            // The data is a count n, n words, a count m, then m words. With the chunk data at 100
            // and n = 3, the first list starts at 104, m is at 116 and the second list starts at
            // 120.
            const uint64_t second = c.offset + 8 + 4 * uint64_t(n);
            if (!b.U32(second - 4, &m) || second + 4 * uint64_t(m) > end) continue;
            g_side.dbgi = c.offset;
            g_side.firstCount = n;
            g_side.first = c.offset + 4;
            g_side.secondCount = m;
            g_side.second = second;
        } else if (c.tag == DataTag("SCPT")) {
            uint32_t n;
            if (!b.U32(c.offset, &n) || c.offset + 4 + 4 * uint64_t(n) > end) continue;
            g_side.scpt = c.offset + 4;
            g_side.scptCount = n;
        } else if (c.tag == DataTag("INST")) {
            uint32_t n;
            if (!b.U32(c.offset, &n)) continue;
            g_side.instCount = n;
            g_side.inst = c.offset + 4;
        }
    }
    return true;
}

const uint8_t* DebugInfo_FindCode(int32_t codeIndex)
{
    const DataBlock b = SideBlock();
    if (!g_side.dbgi || codeIndex < 0 || uint32_t(codeIndex) >= g_side.firstCount) return nullptr;
    int32_t j;
    uint32_t record;
    // Two steps: the first list maps the code index to a position in the second, which holds the
    // record's offset. A negative position means no record. The reads need no check of their own
    // because DebugInfo_Load made sure that both lists fit their chunk.
    b.I32(g_side.first + 4 * uint64_t(codeIndex), &j);
    if (j < 0 || uint32_t(j) >= g_side.secondCount) return nullptr;
    b.U32(g_side.second + 4 * uint64_t(j), &record);
    return b.Contains(record, 4) ? b.base + record : nullptr;
}

const uint8_t* DebugInfo_SourceRecord(int32_t codeIndex)
{
    const DataBlock b = SideBlock();
    uint32_t record;
    if (!g_side.scpt || codeIndex < 0 || uint32_t(codeIndex) >= g_side.scptCount) return nullptr;
    // Unlike DBGI, this list is indexed directly by the code index and gives the record's offset
    // in one step.
    b.U32(g_side.scpt + 4 * uint64_t(codeIndex), &record);
    return b.Contains(record, 4) ? b.base + record : nullptr;
}

const char* DebugInfo_SourceText(int32_t codeIndex)
{
    const DataBlock b = SideBlock();
    const uint8_t* record = DebugInfo_SourceRecord(codeIndex);
    uint32_t text;
    // The first word of the record is the offset of the text. Requiring one byte there also keeps
    // the length of the search below from wrapping.
    if (!record || !b.U32(b.OffsetOf(record), &text) || !b.Contains(text, 1)) return nullptr;
    // The text must end inside the side file.
    if (!std::memchr(b.base + text, 0, size_t(b.size - text))) return nullptr;
    return reinterpret_cast<const char*>(b.base + text);
}

int32_t DebugInfo_LineWords(int32_t codeIndex, const uint8_t** words)
{
    const DataBlock b = SideBlock();
    const uint8_t* record = DebugInfo_FindCode(codeIndex);
    uint32_t count;
    if (!record || !b.U32(b.OffsetOf(record), &count) || !b.Contains(b.OffsetOf(record) + 4, 4 * uint64_t(count))) return 0;
    *words = record + 4;
    // Clearing the lowest bit drops a trailing half pair: a count of 7 gives 6 words, or three
    // pairs. When the record is missing or does not fit, *words is left unset, so callers must
    // look at the returned count first.
    return int32_t(count & ~1u);   // whole pairs
}

int32_t DebugInfo_InstanceCount() { return int32_t(g_side.instCount); }

const char* DebugInfo_InstanceName(int32_t n)
{
    const DataBlock b = SideBlock();
    uint32_t record;
    const char* name = nullptr;
    // An entry that cannot be read inside the side file gives null, just like an index out of
    // range.
    if (!g_side.inst || n < 0 || uint32_t(n) >= g_side.instCount || !b.U32(g_side.inst + 4 * uint64_t(n), &record)) return nullptr;
    return b.StringField(record, &name) ? name : nullptr;
}

DataBlock DebugInfo_Block() { return SideBlock(); }

void DebugInfo_Free() { g_side = SideFile{}; }

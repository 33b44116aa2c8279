// Shared text helpers of the runtime: paths, the environment, narrow copies of wide texts, the
// growable text buffer of the bytecode listing, and the CSV reader behind load_csv.
//
// Every text returned as "new" comes from MemoryManager and belongs to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

struct CDS_Grid;

// The path up to its last '\' or '/', that separator included when keepSeparator is set. A path
// without a separator, or a result that would be empty, gives a new empty text.
char* Path_GetDirectory(const char* path, bool keepSeparator);

char* GetEnvUTF8(const char* name);             // new copy of the variable's value; null when unset
char* WideToNarrow(const uint16_t* text);       // new text of the low byte of every 16-bit unit; null for null

// The smallest power of two not below n; n itself when it is one; 0 for 0 and for n above 2^31
// (no such 32-bit value exists).
uint32_t NextPowerOfTwo(uint32_t n);

// ---- Growable text buffer ------------------------------------------------------------------------
struct TextBuffer {
    char* m_pData;              // null until the first reserve
    int32_t m_Capacity;         // bytes of m_pData
    int32_t m_Length;           // bytes in use
};
// Grows the block so that extra more bytes fit: 3/2 of the capacity (of extra when empty), or
// (length + extra) x 3/2 when that is larger. False, with the buffer unchanged, when the size
// would pass 2^31 - 1 bytes or the allocation fails.
bool TextBuffer_Reserve(TextBuffer* buffer, int32_t extra);
void TextBuffer_Free(TextBuffer* buffer);

// ---- CSV -----------------------------------------------------------------------------------------
// Reads a CSV text (up to length bytes or the first NUL) into a new grid of (fields of the first
// line) x (non-empty lines) string cells; -1 for no text or a length of 0. Lines end at CR, LF or CR LF;
// quoted fields keep their commas; a doubled quote inside a field is one quote. Csv_LoadToGrid
// (Function_File.h) reads a file so.
int Csv_LoadTextToGrid(const char* text, size_t length);

// Stores a new string value in cell (column, row); nothing for a null grid or text or a cell
// outside the grid. The old value is released while the grid's proxy is the collector's owner.
void DsGrid_SetCellText(CDS_Grid* grid, int column, int row, const char* text);

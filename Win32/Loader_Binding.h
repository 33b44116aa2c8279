// The binding chunks: FUNC and VARI write function ids and variable ids into the instruction
// words that use them, CODE holds the bytecode (converted in place when it uses the older
// numbering), TPAG and TXTR turn texture pages into texture-table slots.
//
// Occurrence chains are file-supplied addresses, so every patch is checked: the word must be a
// 4-byte-aligned word inside the CODE chunk, and a chain may not patch more words than the chunk
// holds in total (a chain that loops would otherwise never end).
#pragma once

#include "Files/Data/Data_Binding.h"
#include "Files/Data/Data_Block.h"

#include <cstdint>

bool FUNC_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool VARI_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);   // pre-scan
// Checks the code entry list (names, bytecode inside the chunk) and converts older bytecode.
bool CODE_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool CODE_Check(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool TPAG_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool TXTR_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);

// The opcode of the newer numbering for an older one (bits 24-28 of a word of version < 15 code).
uint8_t Code_RemapOldOpcode(uint8_t oldOpcode);
// Bytes of the operand that follows an instruction whose type code (bits 16-19) is `type`.
int VM_OperandSize(int type);
// Rewrites one code entry's words [start, start + length) of older code into the newer numbering.
bool Code_ConvertOld(uint8_t* words, uint32_t length);

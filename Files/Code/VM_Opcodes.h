// The bytecode's tables: instruction word fields, type codes, opcodes, scope codes and the
// sub-kinds of the break instruction. The interpreter, its pre-decoder and the assembler
// (tools/assembler) all read these tables, so the three cannot drift apart.
//
// Instruction word:
//   bits  0-15  extra: immediate, scope code, argument count, dup counts, break sub-kind
//   bits  8-11  mode of the arithmetic and compare instructions (inside extra)
//   bits  0-22  branch offset in 4-byte words, signed (branch forms: b, bt, bf, pushenv, popenv)
//   bits 16-19  first type (the top of the stack), bits 20-23 second type (the slot below it)
//   bits 24-28  opcode
//   bit  29     branch form; bit 30 an operand follows; bit 31 one-type form
#pragma once

#include <cstdint>

// ---- Type codes ---------------------------------------------------------------------------------
enum VMType : uint8_t {
    VMT_DOUBLE = 0,    // ".d"  operand 8 bytes
    VMT_FLOAT = 1,     // ".f"  operand 4
    VMT_INT = 2,       // ".i"  operand 4
    VMT_LONG = 3,      // ".l"  operand 8
    VMT_BOOL = 4,      // ".b"  operand 4
    VMT_VAR = 5,       // ".v"  operand: a variable reference (4)
    VMT_STRING = 6,    // ".s"  operand: a string-table index (4)
    VMT_DSTRING = 7,   // ".ds" operand: a debugger string index (4)
    VMT_DELETE = 8,    // ".~"  second type of a pop that deletes
    VMT_UNDEF = 9,     // ".u"
    VMT_EXTRA = 15,    // ".e"  no typed operand
};

// Operand bytes that follow a word with bit 30 set, by its first type.
constexpr int VM_OperandSize(uint32_t type)
{
    return (type == VMT_DOUBLE || type == VMT_LONG) ? 8 : (type >= 1 && type <= 7) ? 4 : 0;
}

struct VMTypeRow {
    const char* suffix;   // as the assembler writes it, without the dot
};
// Indexed by type code; "" names no type.
constexpr VMTypeRow kVMTypes[16] = {
    {"d"}, {"f"}, {"i"}, {"l"}, {"b"}, {"v"}, {"s"}, {"ds"}, {"~"}, {"u"}, {""}, {""}, {""}, {""}, {""}, {"e"},
};

// ---- Opcodes ------------------------------------------------------------------------------------
enum VMOpcode : uint8_t {
    VMOP_PUSH = 0, VMOP_PUSHLOC = 1, VMOP_PUSHGLB = 2, VMOP_PUSHBLTN = 3, VMOP_PUSHI = 4, VMOP_POP = 5,
    VMOP_DUP = 6, VMOP_CONV = 7, VMOP_MUL = 8, VMOP_DIV = 9, VMOP_REM = 10, VMOP_MOD = 11, VMOP_ADD = 12,
    VMOP_SUB = 13, VMOP_AND = 14, VMOP_OR = 15, VMOP_XOR = 16, VMOP_NEG = 17, VMOP_NOT = 18, VMOP_SHL = 19,
    VMOP_SHR = 20, VMOP_SET = 21, VMOP_B = 22, VMOP_BT = 23, VMOP_BF = 24, VMOP_CALL = 25, VMOP_PUSHENV = 26,
    VMOP_POPENV = 27, VMOP_RET = 28, VMOP_EXIT = 29, VMOP_POPZ = 30, VMOP_BREAK = 31,
};

struct VMOpcodeRow {
    const char* mnemonic;   // the assembler's name (opcodes 1-4 get names of their own, so that
                            // they do not read as push with a type)
    const char* handler;    // the name in execution errors ("DoAdd :: Execution Error")
    uint8_t form;           // top byte of the usual form (bits 24-31)
};
// Indexed by opcode.
constexpr VMOpcodeRow kVMOpcodes[32] = {
    {"push", "Push", 0xC0},        {"pushloc", "DoPushLocal", 0xC1}, {"pushglb", "DoPushGlobal", 0xC2},
    {"pushbltn", "DoPushBuiltin", 0xC3}, {"pushi", "DoPushImmediate", 0x84}, {"pop", "Pop", 0x45},
    {"dup", "DoDup", 0x86},        {"conv", "DoConv", 0x07},        {"mul", "DoMul", 0x08},
    {"div", "DoDiv", 0x09},        {"rem", "DoRem", 0x0A},          {"mod", "DoMod", 0x0B},
    {"add", "DoAdd", 0x0C},        {"sub", "DoSub", 0x0D},          {"and", "DoAnd", 0x0E},
    {"or", "DoOr", 0x0F},          {"xor", "DoXor", 0x10},          {"neg", "DoNeg", 0x11},
    {"not", "DoNot", 0x12},        {"shl", "DoShl", 0x13},          {"shr", "DoShr", 0x14},
    {"set", "DoSet", 0x15},        {"b", "DoBranch", 0xB6},         {"bt", "DoBranchTrue", 0xB7},
    {"bf", "DoBranchFalse", 0xB8}, {"call", "DoCall", 0xD9},        {"pushenv", "DoPushEnv", 0xBA},
    {"popenv", "DoPopEnv", 0xBB},  {"ret", "DoRet", 0x9C},          {"exit", "DoExit", 0x9D},
    {"popz", "DoPopNull", 0x9E},   {"break", "DoPopNull", 0xFF},
};

constexpr uint32_t VM_Opcode(uint32_t word) { return (word >> 24) & 31; }
constexpr uint32_t VM_Type1(uint32_t word) { return (word >> 16) & 15; }
constexpr uint32_t VM_Type2(uint32_t word) { return (word >> 20) & 15; }
constexpr bool VM_HasOperand(uint32_t word) { return (word >> 30) & 1; }
constexpr int32_t VM_Extra(uint32_t word) { return int16_t(word & 0xFFFF); }
constexpr uint32_t VM_Mode(uint32_t word) { return (word >> 8) & 15; }
constexpr int32_t VM_BranchWords(uint32_t word) { return int32_t(word << 9) >> 9; }   // bits 0-22, signed

// ---- Comparison kinds of `set` (bits 8-11) ------------------------------------------------------
struct VMCompareRow {
    const char* name;
};
constexpr VMCompareRow kVMCompares[16] = {
    {""},    {"lt"}, {"le"}, {"eq"}, {"ne"}, {"ge"},  {"gt"},  {"jlt"},
    {"jgt"}, {"jle"}, {"jge"}, {"in"}, {"leq"}, {"lne"}, {"seq"}, {"sne"},
};

// ---- Variable reference (the operand of push.v and pop) -------------------------------------------
constexpr uint32_t VMREF_ID_MASK = 0x7FFFFFF;       // bits 0-26
constexpr uint32_t VMREF_FOR_WRITE = 1u << 28;      // reached to write an element
constexpr uint32_t VMREF_SCOPE_IN_WORD = 1u << 29;  // the scope is the word's bits 0-15
constexpr uint32_t VMREF_SCOPE_REL = 1u << 30;      // 100000 is added to the scope
constexpr uint32_t VMREF_NO_INDEX = 1u << 31;       // no array index on the stack

// ---- Scope codes --------------------------------------------------------------------------------
enum VMScope : int32_t {
    VMS_SELF = -1, VMS_OTHER = -2, VMS_ALL = -3, VMS_NOONE = -4, VMS_GLOBAL = -5, VMS_BUILTIN = -6,
    VMS_LOCAL = -7, VMS_LOCAL_OR_SELF = -8, VMS_STACK = -9, VMS_INDEXED = -10, VMS_ARGSCOPE = -13,
    VMS_ARGUMENT = -15, VMS_STATIC = -16,
};

struct VMScopeRow {
    int32_t code;
    const char* name;   // the assembler's name
};
constexpr VMScopeRow kVMScopes[] = {
    {VMS_SELF, "self"},     {VMS_OTHER, "other"},     {VMS_ALL, "all"},         {VMS_NOONE, "noone"},
    {VMS_GLOBAL, "global"}, {VMS_BUILTIN, "builtin"}, {VMS_LOCAL, "local"},     {VMS_LOCAL_OR_SELF, "localself"},
    {VMS_STACK, "stacktop"}, {VMS_INDEXED, "indexed"}, {VMS_ARGSCOPE, "argscope"}, {VMS_ARGUMENT, "arg"},
    {VMS_STATIC, "static"},
};

// ---- Break sub-kinds (bits 0-15 of a word whose form byte is 0xFF) ---------------------------------
struct VMBreakRow {
    int32_t code;
    const char* name;
};
constexpr VMBreakRow kVMBreaks[] = {
    {-1, "chkindex"},  {-2, "pushaf"},     {-3, "popaf"},    {-4, "pushac"},      {-5, "setowner"},
    {-6, "isstaticok"}, {-7, "setstatic"}, {-8, "savearef"}, {-9, "restorearef"}, {-10, "isnullish"},
};

constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;
constexpr uint32_t VM_STOP_WORD = 0xFF0F0000u;

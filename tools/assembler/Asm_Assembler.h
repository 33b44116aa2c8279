// The bytecode assembler: readable source in, the bytecode description the data-file builder
// takes into its CODE, SCPT, FUNC, VARI and STRG chunks out.
//
// Source, one statement a line; ';' or '#' starts a comment:
//   .script NAME          a code entry that is also script NAME (script n is called as 100000 + n)
//   .constructor NAME     the same for a constructor script (`new` makes structs with it)
//   .code NAME            a code entry without a script
//   .args N               the current entry's declared argument count
//   .local NAME ...       declares locals (they are also declared on first use)
//   LABEL:                a branch target; @LABEL as an operand is its byte offset in the entry
//   MNEMONIC[.T1[.T2]] OPERANDS
// Mnemonics are those of the opcode table (VM_Opcodes.h); type suffixes are d f i l b v s ds ~ u e,
// the first type first (for operators: the type of the right-hand operand, on top of the stack).
// Operands:
//   push.d 1.5 | push.i 7 | push.i @lbl | push.l 9 | push.b 1 | push.s "text" | push.e -3 | push.u
//   push.i NAME                      NAME a script of the file: its id, 100000 + its index
//   push.v REF / pop.T1.T2 REF      REF = SCOPE.NAME[ [] ][ :w ]: SCOPE a scope name (self, other,
//       all, noone, global, builtin, local, localself, stacktop, indexed, argscope, arg, static),
//       an object index or instance id, or ? (taken from the stack); [] takes an array index from
//       the stack; :w reaches the variable to write an element (bit 28). A bare scope (push.v
//       indexed) is the form without an operand.
//   pushloc NAME | pushglb NAME | pushbltn NAME | pushi N
//   pop.e.T DISTANCE MOVE            the rotation form (raw fields, 4-byte units)
//   dup.T N | dup.T swap A B         N + 1 items are duplicated; swap moves A items under B
//   OP.T1.T2 [EXTRA]                 mul div rem mod add sub and or xor shl shr; neg.T, not.T and
//                                    conv.T1.T2 likewise; EXTRA is the raw low 16 bits (mode)
//   set.T1.T2 CMP                    CMP: lt le eq ne ge gt jlt jgt jle jge in leq lne seq sne
//   b | bt | bf LABEL, pushenv [struct] LABEL, popenv LABEL | popenv break
//   call.i NAME ARGC                 NAME a script of the file, a built-in (bound by name) or an id
//   call.v ARGC, ret.T, exit.T, popz.T, break NAME (chkindex ... isnullish) or break N
#pragma once

#include "tools/datafile/Datafile_Builder.h"

#include <string>

namespace kkasm {

// False with "file:line: reason" when the source has an error. With lines, each instruction's
// line in the source is recorded and the source kept, for the builder's debug side file.
bool Assemble(const std::string& source, const std::string& fileName, datafile::BytecodeDesc* out, std::string* error,
              bool lines = false);

// The description as the builder manifest's "bytecode" value.
std::string ToJson(const datafile::BytecodeDesc& desc);

} // namespace kkasm

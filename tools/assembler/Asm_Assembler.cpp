// The bytecode assembler (syntax in the header).
//
// Two passes over the statements: the first splits lines into statements, opens entries and
// gives every label its byte offset (an instruction's size follows from its mnemonic, types and
// operand alone); the second encodes the words. Names the runtime binds at load stay names here:
// built-in functions become FUNC uses of the operand word, instance and global variables VARI
// uses (their operand's low 27 bits stay zero for the load-time chain), string constants STRG
// operands, script calls script uses. Locals are numbered per entry and written directly.
#include "tools/assembler/Asm_Assembler.h"

#include "Files/Code/VM_Opcodes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace kkasm {
namespace {

using datafile::BytecodeDesc;
using datafile::CodeWord;

// An instruction as the first pass leaves it: split and measured, not yet encoded. The entry is an
// index into Assembler::entries, and into the output's code list, which has the same order.
struct Statement {
    int line;
    size_t entry;
    std::string mnemonic;          // without the type suffixes
    // Encode writes a missing type as 0 but still has to know that it was missing, because bit 31
    // of the word depends on it. Hence -1 and not 0.
    int types[2] = {-1, -1};       // -1: not given
    // A quoted text keeps its quotes here, so it can be told from a bare name.
    std::vector<std::string> operands;
    uint32_t offset = 0;           // byte offset in its entry
};

struct Entry {
    std::string name;
    bool script = false;
    bool constructor = false;   // a script whose code index carries the constructor mark
    int args = 0;
    // Name to slot number. Numbers run from 0 without gaps in order of first appearance, which Run
    // relies on when it turns the map into a list.
    std::map<std::string, int> locals;
    // Name to byte offset. Labels belong to their entry, so two entries may use the same label.
    std::map<std::string, uint32_t> labels;
    // Bytes measured so far in the first pass, which is also the offset of the next instruction.
    uint32_t size = 0;
};

// The state of one assembly. Scan fills entries, statements and scripts; Encode then reads them
// and appends to out. An object serves one source, because nothing here is reset between runs.
struct Assembler {
    std::string file;
    std::string* error;
    std::vector<Entry> entries;
    std::vector<Statement> statements;
    std::map<std::string, int> scripts;   // name -> script index
    BytecodeDesc* out;
    // Positions in the lists of records, not pointers, since those lists grow and move while names
    // are added.
    std::map<std::string, size_t> functionAt, variableAt;
    // Used as sets: the value is a constant 0, and Run reads just the sizes.
    std::map<std::string, int> globals, instances;

    bool Fail(int line, const std::string& why)
    {
        *error = file + ":" + std::to_string(line) + ": " + why;
        return false;
    }

    // ---- Lexing ----------------------------------------------------------------------------------
    bool Split(const std::string& text, int line, std::vector<std::string>* tokens)
    {
        size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            // A comment sign inside quotes is not seen here, because the quote branch below
            // consumes its whole text first.
            if (c == ';' || c == '#') break;
            if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
                ++i;
                continue;
            }
            if (c == '"') {
                // Keeps the opening quote as the mark of a text token; Encode strips both quotes
                // later.
                std::string t = "\"";
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < text.size()) {
                        // Steps over the escaped character, so an escaped quote does not end the
                        // loop.
                        const char e = text[++i];
                        // Besides n, t and 0, an escaped character stands for itself, which covers
                        // the quote and the backslash.
                        t += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
                    } else {
                        t += text[i];
                    }
                }
                if (i >= text.size()) return Fail(line, "unterminated string");
                ++i;
                tokens->push_back(t + "\"");
                continue;
            }
            // A bare word runs up to a separator, comment sign or quote, which the outer loop then
            // handles. So ab"c" gives two tokens.
            size_t j = i;
            while (j < text.size() && !std::strchr(" \t,\r;#\"", text[j])) ++j;
            tokens->push_back(text.substr(i, j - i));
            i = j;
        }
        return true;
    }

    static int TypeCode(const std::string& s)
    {
        // Rows with an empty suffix are skipped, so a trailing dot cannot match a type by
        // accident.
        for (int t = 0; t < 16; ++t)
            if (kVMTypes[t].suffix[0] && s == kVMTypes[t].suffix) return t;
        return -1;
    }

    static bool Integer(const std::string& s, int64_t* v)
    {
        // strtoll would stop at once on an empty text, with end at its zero byte, and the test
        // below would take that for a number.
        if (s.empty()) return false;
        char* end = nullptr;
        *v = std::strtoll(s.c_str(), &end, 0);
        // The whole token must be consumed: 12x is refused. Base 0 also reads 0x10 as 16 and 010
        // as 8.
        return *end == 0;
    }

    static int OpcodeOf(const std::string& m)
    {
        for (int op = 0; op < 32; ++op)
            if (m == kVMOpcodes[op].mnemonic) return op;
        // A second spelling, accepted after the table has been searched.
        if (m == "ret") return VMOP_RET;
        return -1;
    }

    // ---- Pass 1 ----------------------------------------------------------------------------------
    uint32_t SizeOf(const Statement& s)
    {
        // Must agree with what Encode emits for each form, as labels are placed from these sizes
        // before any word exists. Run compares the two for each statement.
        const int op = OpcodeOf(s.mnemonic);
        const int t1 = s.types[0] < 0 ? 0 : s.types[0];
        switch (op) {
        case VMOP_PUSH:
            // The 16-bit value sits in the instruction word itself, and undefined has no value at
            // all.
            if (t1 == VMT_EXTRA || t1 == VMT_UNDEF) return 4;
            // A scope without a dot, as in self, fits in the word; a reference such as self.x
            // needs an operand word for the variable.
            if (t1 == VMT_VAR && s.operands.size() == 1 && s.operands[0].find('.') == std::string::npos) return 4;
            // A double, for example, takes one word plus two operand words, 12 bytes.
            return 4 + uint32_t(VM_OperandSize(uint32_t(t1)));
        case VMOP_POP:
            if (t1 == VMT_EXTRA) return 4;
            if (s.operands.size() == 1 && s.operands[0].find('.') == std::string::npos) return 4;
            return 8;
        case VMOP_PUSHLOC:
        case VMOP_PUSHGLB:
        case VMOP_PUSHBLTN: return 8;
        // With the variable type the word holds just a 16-bit number; the other form adds a word
        // for the function or script.
        case VMOP_CALL: return (s.types[0] == VMT_VAR) ? 4 : 8;
        default: return 4;
        }
    }

    bool Scan(const std::string& source)
    {
        std::istringstream in(source);
        std::string text;
        int line = 0;
        // Script names first, so calls may come before the script they name.
        std::vector<std::pair<int, std::vector<std::string>>> lines;
        while (std::getline(in, text)) {
            ++line;
            std::vector<std::string> tokens;
            if (!Split(text, line, &tokens)) return false;
            if (tokens.empty()) continue;
            // Both directives share one numbering from 0 in source order. A repeated name or a
            // wrong token count is passed over here and reported by the loop below, which knows
            // the line.
            if ((tokens[0] == ".script" || tokens[0] == ".constructor") && tokens.size() == 2 && !scripts.count(tokens[1])) {
                const int n = int(scripts.size());
                scripts[tokens[1]] = n;
            }
            lines.emplace_back(line, std::move(tokens));
        }
        for (auto& [ln, tokens] : lines) {
            // A copy, since erasing the label token below changes tokens[0].
            std::string head = tokens[0];
            if (head == ".script" || head == ".constructor" || head == ".code") {
                if (tokens.size() != 2) return Fail(ln, head + " takes one name");
                // Names must be unique across scripts and plain code alike, because scripts are
                // matched to their entries by name.
                for (const Entry& e : entries)
                    if (e.name == tokens[1]) return Fail(ln, "code entry \"" + tokens[1] + "\" is defined twice");
                Entry e;
                e.name = tokens[1];
                e.script = head != ".code";
                e.constructor = head == ".constructor";
                entries.push_back(e);
                continue;
            }
            if (entries.empty()) return Fail(ln, "a statement before the first .script or .code");
            // Stays valid for the rest of this turn: entries grows only in the branch above, which
            // ends the turn.
            Entry& e = entries.back();
            if (head == ".args") {
                int64_t n;
                if (tokens.size() != 2 || !Integer(tokens[1], &n) || n < 0 || n > 0x1FFF) return Fail(ln, ".args takes a count");
                e.args = int(n);
                continue;
            }
            if (head == ".local") {
                // Declaring locals fixes their numbers in the order listed. A name that is already
                // known keeps its number.
                for (size_t i = 1; i < tokens.size(); ++i) LocalId(e, tokens[i]);
                continue;
            }
            // A label may stand alone or before an instruction on the same line. The size test
            // leaves a lone colon to fail as an unknown instruction.
            if (head.size() > 1 && head.back() == ':') {
                const std::string label = head.substr(0, head.size() - 1);
                if (e.labels.count(label)) return Fail(ln, "label \"" + label + "\" is defined twice");
                // The label marks the next instruction: after one of 8 bytes and one of 4 it gets
                // 12. At the end of an entry it equals the entry's size.
                e.labels[label] = e.size;
                tokens.erase(tokens.begin());
                if (tokens.empty()) continue;
                head = tokens[0];
            }
            Statement s;
            s.line = ln;
            s.entry = entries.size() - 1;
            // Types are the dotted suffixes that name types; the rest is the mnemonic.
            std::string m = head;
            std::vector<int> types;
            // Peels suffixes from the right and inserts them at the front, so the types end up in
            // written order. The first suffix that names no type stops the loop and stays part of
            // the mnemonic, where the lookup below judges it.
            for (;;) {
                const size_t dot = m.rfind('.');
                if (dot == std::string::npos) break;
                const int t = TypeCode(m.substr(dot + 1));
                if (t < 0) break;
                types.insert(types.begin(), t);
                m = m.substr(0, dot);
            }
            if (OpcodeOf(m) < 0) return Fail(ln, "unknown instruction \"" + head + "\"");
            if (types.size() > 2) return Fail(ln, "at most two types");
            for (size_t i = 0; i < types.size(); ++i) s.types[i] = types[i];
            s.mnemonic = m;
            s.operands.assign(tokens.begin() + 1, tokens.end());
            // The offset is taken before the size grows, and SizeOf runs last because it reads the
            // mnemonic, types and operands set above.
            s.offset = e.size;
            e.size += SizeOf(s);
            statements.push_back(std::move(s));
        }
        return true;
    }

    static int LocalId(Entry& e, const std::string& name)
    {
        // Finds or adds, so a local need not be declared: its first use is enough.
        auto it = e.locals.find(name);
        if (it != e.locals.end()) return it->second;
        // Taken before the insertion, so the first local gets 0.
        const int id = int(e.locals.size());
        e.locals[name] = id;
        return id;
    }

    // ---- Pass 2 ----------------------------------------------------------------------------------
    void Use(std::map<std::string, size_t>& at, std::vector<datafile::VariableDesc>* list, const std::string& name, int kind, CodeWord w)
    {
        // One record for each name, whatever scopes it is used with. A first use through self and
        // a later one through global share a record, whose kind then turns to global.
        auto it = at.find(name);
        if (it == at.end()) {
            it = at.emplace(name, list->size()).first;
            list->push_back({name, kind, -1, {}});
        }
        // A name used as a global anywhere is a global's record: the loader keeps the data file's
        // global names (game saves find the globals by them).
        if (kind == VMS_GLOBAL) (*list)[it->second].kind = kind;
        (*list)[it->second].uses.push_back(w);
    }

    bool Label(const Statement& s, const std::string& name, int64_t* offset)
    {
        // Looks just in the statement's own entry, so a branch cannot leave it. Labels further
        // down resolve too, since the first pass has gathered them all.
        const Entry& e = entries[s.entry];
        auto it = e.labels.find(name);
        if (it == e.labels.end()) return Fail(s.line, "unknown label \"" + name + "\"");
        *offset = it->second;
        return true;
    }

    bool Number(const Statement& s, const std::string& t, int64_t* v)
    {
        // A label after @ stands for its byte offset from the start of the entry, not for a
        // distance as in a branch.
        if (!t.empty() && t[0] == '@') return Label(s, t.substr(1), v);
        if (!Integer(t, v)) return Fail(s.line, "\"" + t + "\" is not a number");
        return true;
    }

    bool Scope(const Statement& s, const std::string& t, int32_t* scope, bool* fromStack)
    {
        *fromStack = t == "?";
        // The scope is left untouched for "?", so callers must look at fromStack before using it.
        if (*fromStack) return true;
        for (const VMScopeRow& r : kVMScopes)
            if (t == r.name) {
                *scope = r.code;
                return true;
            }
        int64_t v;
        // The upper bound is the largest signed 16-bit value plus 100000, because Reference
        // subtracts 100000 from such ids before storing them.
        if (!Integer(t, &v) || v < -32768 || v > 32767 + 100000) return Fail(s.line, "unknown scope \"" + t + "\"");
        *scope = int32_t(v);
        return true;
    }

    // A variable reference: the operand word (id left to the binding) and the word's scope field.
    bool Reference(const Statement& s, const std::string& text, CodeWord operandAt, uint32_t* operand, uint32_t* extra)
    {
        std::string t = text;
        // Starts as a plain read without an index. The suffixes are taken off from the end, so the
        // full form is SCOPE.NAME[]:w, with :w last.
        uint32_t ref = VMREF_NO_INDEX;
        if (t.size() > 2 && t.compare(t.size() - 2, 2, ":w") == 0) {
            ref |= VMREF_FOR_WRITE;
            t.resize(t.size() - 2);
        }
        if (t.size() > 2 && t.compare(t.size() - 2, 2, "[]") == 0) {
            ref &= ~VMREF_NO_INDEX;
            t.resize(t.size() - 2);
        }
        // The first dot ends the scope; further dots would belong to the name.
        const size_t dot = t.find('.');
        if (dot == std::string::npos) return Fail(s.line, "a variable is written SCOPE.NAME");
        int32_t scope = 0;
        bool fromStack = false;
        if (!Scope(s, t.substr(0, dot), &scope, &fromStack)) return false;
        const std::string name = t.substr(dot + 1);
        if (name.empty()) return Fail(s.line, "a variable needs a name");
        if (!fromStack) {
            ref |= VMREF_SCOPE_IN_WORD;
            // For example 100005 is stored as 5 with the relative flag set.
            if (scope >= 100000) {   // an instance id: relative to 100000 in the word
                ref |= VMREF_SCOPE_REL;
                scope -= 100000;
            }
            *extra = uint32_t(scope) & 0xFFFF;
        }
        // A local scope adds the name when it is new, but local-or-self picks the local just when
        // the name is already known in this entry. Otherwise it goes on to the shared variable
        // records below.
        if (!fromStack && (scope == VMS_LOCAL || (scope == VMS_LOCAL_OR_SELF && entries[s.entry].locals.count(name)))) {
            ref |= uint32_t(LocalId(entries[s.entry], name));
        } else if (!fromStack && scope == VMS_ARGSCOPE) {
            int64_t v;
            if (!Integer(name, &v)) return Fail(s.line, "an argument scope variable is a number");
            ref |= uint32_t(v) & VMREF_ID_MASK;
        } else {
            // With the scope on the stack nothing is known about it while assembling, so the kind
            // is -1.
            const int kind = fromStack ? -1 : scope;
            Use(variableAt, &out->variables, name, kind, operandAt);
            // Names that are not global here count as instance variables, including those whose
            // scope comes from the stack.
            if (kind == VMS_GLOBAL) globals.emplace(name, 0);
            else instances.emplace(name, 0);
        }
        *operand = ref;
        return true;
    }

    bool Encode(const Statement& s)
    {
        const int op = OpcodeOf(s.mnemonic);
        Entry& e = entries[s.entry];
        // The reference holds because Run creates all code records before the first call.
        std::vector<uint32_t>& words = out->code[s.entry].words;
        const int t1 = s.types[0] < 0 ? 0 : s.types[0];
        const int t2 = s.types[1] < 0 ? 0 : s.types[1];
        uint32_t extra = 0;
        std::vector<uint32_t> operand;
        bool branch = false;
        int64_t target = 0;
        (void)target;
        const auto& o = s.operands;
        // The operand follows the 4-byte instruction word, so this is the place that a use or a
        // string refers to.
        const CodeWord operandAt{uint32_t(s.entry), s.offset + 4};
        auto need = [&](size_t n) { return o.size() == n ? true : Fail(s.line, s.mnemonic + " takes " + std::to_string(n) + " operand(s)"); };
        // Checks the range in 64 bits, then stores the low 32. A value of -1 becomes 0xFFFFFFFF,
        // so callers with a narrower field mask it.
        auto raw = [&](size_t i, int64_t lo, int64_t hi, uint32_t* into) {
            int64_t v = 0;
            if (!Number(s, o[i], &v)) return false;
            if (v < lo || v > hi) return Fail(s.line, "\"" + o[i] + "\" is out of range");
            *into = uint32_t(v);
            return true;
        };
        switch (op) {
        case VMOP_PUSH: {
            if (t1 == VMT_UNDEF) {
                if (!need(0)) return false;
                break;
            }
            if (!need(1)) return false;
            if (t1 == VMT_EXTRA) {
                // Takes both signed and unsigned spellings: -1 and 65535 give the same 0xFFFF.
                if (!raw(0, -32768, 65535, &extra)) return false;
                extra &= 0xFFFF;
                break;
            }
            if (t1 == VMT_VAR && o[0].find('.') == std::string::npos) {   // pushv: the scope alone
                int32_t scope = 0;
                bool fromStack = false;
                // Scope has already set its own message when it fails; the stack form is valid
                // elsewhere and needs one here.
                if (!Scope(s, o[0], &scope, &fromStack) || fromStack) return fromStack ? Fail(s.line, "pushv needs a scope") : false;
                extra = uint32_t(scope) & 0xFFFF;
                break;
            }
            if (t1 == VMT_DOUBLE || t1 == VMT_FLOAT) {
                char* end = nullptr;
                const double d = std::strtod(o[0].c_str(), &end);
                if (*end) return Fail(s.line, "\"" + o[0] + "\" is not a number");
                uint32_t w[2];
                if (t1 == VMT_FLOAT) {
                    const float f = float(d);
                    std::memcpy(w, &f, 4);
                    operand.push_back(w[0]);
                } else {
                    // The bytes are split in host order, so on a little-endian host the low half
                    // comes first.
                    std::memcpy(w, &d, 8);
                    operand = {w[0], w[1]};
                }
            } else if (t1 == VMT_INT && scripts.count(o[0])) {
                // Scripts are numbered from 100000: script 2 is pushed as 100002. The place is
                // also recorded in scriptUses.
                operand.push_back(uint32_t(100000 + scripts[o[0]]));
                out->scriptUses.push_back(operandAt);
            } else if (t1 == VMT_INT || t1 == VMT_BOOL) {
                uint32_t v;
                // The range joins signed and unsigned 32 bits, so -1 and 0xFFFFFFFF are both
                // accepted and give the same word.
                if (!raw(0, INT32_MIN, UINT32_MAX, &v)) return false;
                operand.push_back(v);
            } else if (t1 == VMT_LONG) {
                int64_t v = 0;
                if (!Number(s, o[0], &v)) return false;
                // Low word first: 0x100000002 becomes 2, then 1.
                operand = {uint32_t(uint64_t(v)), uint32_t(uint64_t(v) >> 32)};
            } else if (t1 == VMT_STRING) {
                if (o[0].size() < 2 || o[0][0] != '"') return Fail(s.line, "push.s takes a quoted text");
                // The text is stored without its quotes next to the operand's position, while the
                // word itself stays 0.
                out->strings.push_back({operandAt, o[0].substr(1, o[0].size() - 2)});
                operand.push_back(0);
            } else if (t1 == VMT_VAR) {
                uint32_t ref;
                if (!Reference(s, o[0], operandAt, &ref, &extra)) return false;
                operand.push_back(ref);
            } else {
                return Fail(s.line, "push cannot take that type");
            }
            break;
        }
        case VMOP_PUSHLOC:
        case VMOP_PUSHGLB:
        case VMOP_PUSHBLTN: {
            if (!need(1)) return false;
            if (op == VMOP_PUSHLOC) {
                // The local's number goes straight into the operand, so no use is recorded.
                operand.push_back(uint32_t(LocalId(e, o[0])));
            } else {
                Use(variableAt, &out->variables, o[0], op == VMOP_PUSHGLB ? VMS_GLOBAL : VMS_BUILTIN, operandAt);
                // Built-in names get a record through Use but add to neither of the two counts.
                if (op == VMOP_PUSHGLB) globals.emplace(o[0], 0);
                operand.push_back(0);
            }
            // Returns from here because the type field is fixed, whatever suffix was written,
            // while the common ending would take it from the statement. Bit 30 says that an
            // operand follows.
            return Emit(words, (uint32_t(op) << 24) | (1u << 31) | (1u << 30) | (uint32_t(VMT_VAR) << 16), operand);
        }
        case VMOP_PUSHI:
            if (!need(1) || !raw(0, -32768, 65535, &extra)) return false;
            extra &= 0xFFFF;
            return Emit(words, (uint32_t(op) << 24) | (1u << 31) | (uint32_t(VMT_INT) << 16) | extra, {});
        case VMOP_POP:
            if (t1 == VMT_EXTRA) {
                uint32_t distance, move;
                // Two signed bytes share the low half: distance 2 and move -1 give 0xFF02.
                if (!need(2) || !raw(0, -128, 127, &distance) || !raw(1, -128, 127, &move)) return false;
                extra = (distance & 0xFF) | ((move & 0xFF) << 8);
                break;
            }
            if (!need(1)) return false;
            if (o[0].find('.') == std::string::npos) {   // popv: the scope alone
                int32_t scope = 0;
                bool fromStack = false;
                if (!Scope(s, o[0], &scope, &fromStack) || fromStack) return fromStack ? Fail(s.line, "popv needs a scope") : false;
                extra = uint32_t(scope) & 0xFFFF;
                break;
            } else {
                uint32_t ref;
                if (!Reference(s, o[0], operandAt, &ref, &extra)) return false;
                operand.push_back(ref);
            }
            break;
        case VMOP_DUP:
            if (o.size() == 3 && o[0] == "swap") {
                // The first number fills bits 0 to 10 and the second bits 11 to 14, with bit 15
                // marking the form: swap 2 1 gives 0x8802. The plain form below stops at 0x7FFF
                // and so cannot set that bit.
                uint32_t a, b;
                if (!raw(1, 0, 0x7FF, &a) || !raw(2, 0, 15, &b)) return false;
                extra = 0x8000 | a | (b << 11);
            } else if (!need(1) || !raw(0, 0, 0x7FFF, &extra)) {
                return false;
            }
            break;
        case VMOP_SET: {
            if (!need(1)) return false;
            int kind = -1;
            // Row 0 is not matched by name; a number from 0 to 15 is tried afterwards.
            for (int k = 1; k < 16; ++k)
                if (o[0] == kVMCompares[k].name) kind = k;
            int64_t v;
            if (kind < 0 && Integer(o[0], &v) && v >= 0 && v < 16) kind = int(v);
            if (kind < 0) return Fail(s.line, "unknown comparison \"" + o[0] + "\"");
            // The comparison sits in the second byte, so 3 becomes 0x0300.
            extra = uint32_t(kind) << 8;
            break;
        }
        case VMOP_B:
        case VMOP_BT:
        case VMOP_BF:
        case VMOP_PUSHENV:
        case VMOP_POPENV: {
            branch = true;
            // A copy, because the operands are const and a leading "struct" is removed.
            std::vector<std::string> rest = o;
            uint32_t flags = 0;
            if (op == VMOP_POPENV && rest.size() == 1 && rest[0] == "break") {
                // Leaving the block early: first type 0, second type 15, no offset.
                return Emit(words, (uint32_t(op) << 24) | (1u << 29) | (0xF0u << 16), {});
            }
            if (op == VMOP_PUSHENV && !rest.empty() && rest[0] == "struct") {
                // Bit 23 lies just above the 23-bit distance, so the flag and the distance do not
                // overlap.
                flags = 1u << 23;
                rest.erase(rest.begin());
            }
            if (rest.size() != 1) return Fail(s.line, s.mnemonic + " takes a label");
            if (!Label(s, rest[0], &target)) return false;
            // Counted in words from the branch itself, not from the instruction after it. From
            // offset 20 back to 8 it is -3, stored in 23 bits as 0x7FFFFD.
            const int64_t words4 = (target - int64_t(s.offset)) / 4;
            return Emit(words, (uint32_t(op) << 24) | (1u << 31) | (1u << 29) | flags | (uint32_t(words4) & 0x7FFFFF), {});
        }
        case VMOP_CALL: {
            if (s.types[0] == VMT_VAR) {
                if (!need(1) || !raw(0, 0, 0xFFFF, &extra)) return false;
                return Emit(words, (uint32_t(op) << 24) | (1u << 31) | (uint32_t(VMT_VAR) << 16) | extra, {});
            }
            if (!need(2) || !raw(1, 0, 0xFFFF, &extra)) return false;
            int64_t id;
            // A number comes first, then a script, then a function name, so a script hides a
            // function of the same name.
            if (Integer(o[0], &id)) {
                operand.push_back(uint32_t(id));
            } else if (scripts.count(o[0])) {
                operand.push_back(uint32_t(100000 + scripts[o[0]]));
                out->scriptUses.push_back(operandAt);
            } else {
                // Kind 0 is a filler: Run copies just the name and the uses of these records.
                Use(functionAt, &functions, o[0], 0, operandAt);
                operand.push_back(0);
            }
            return Emit(words, (uint32_t(op) << 24) | (1u << 31) | (1u << 30) | (uint32_t(VMT_INT) << 16) | extra, operand);
        }
        case VMOP_BREAK: {
            if (!need(1)) return false;
            int32_t sub = 0;
            bool named = false;
            for (const VMBreakRow& r : kVMBreaks)
                if (o[0] == r.name) {
                    sub = r.code;
                    named = true;
                }
            if (!named) {
                uint32_t v;
                if (!raw(0, -32768, 32767, &v)) return false;
                sub = int32_t(v);
            }
            // Without suffixes the type byte is 0x0F. Otherwise the second type takes the high
            // four bits and the first the low four.
            const uint32_t types = s.types[0] < 0 ? 0x0F : (uint32_t(t2) << 4) | uint32_t(t1);
            // A type with an operand would need more than the 4 bytes that SizeOf gives this
            // instruction.
            if ((types & 15) != VMT_EXTRA && VM_OperandSize(types & 15)) return Fail(s.line, "break takes no operand type");
            return Emit(words, 0xFF000000u | (types << 16) | (uint32_t(sub) & 0xFFFF), {});
        }
        default:
            // The remaining instructions take no operand or one number that fits in the low 16
            // bits.
            if (o.size() == 1) {
                if (!raw(0, 0, 0xFFFF, &extra)) return false;
            } else if (!need(0)) {
                return false;
            }
            break;
        }
        // Opcode in bits 24 to 31, second type in 20 to 23, first type in 16 to 19, and the small
        // value below.
        uint32_t word = (uint32_t(op) << 24) | (uint32_t(t2) << 20) | (uint32_t(t1) << 16) | (extra & 0xFFFF);
        if (!operand.empty()) word |= 1u << 30;
        // Bit 31 marks a statement written without a second type.
        if (s.types[1] < 0 && !branch) word |= 1u << 31;
        return Emit(words, word, operand);
    }

    bool Emit(std::vector<uint32_t>& words, uint32_t word, const std::vector<uint32_t>& operand)
    {
        // The operand words must directly follow their instruction, since uses are recorded at its
        // offset plus 4. Returns true so that Encode can return the call itself.
        words.push_back(word);
        words.insert(words.end(), operand.begin(), operand.end());
        return true;
    }

    // Kept in the variables' record type so that Use can serve both lists; Run copies them out at
    // the end.
    std::vector<datafile::VariableDesc> functions;

    bool Run(const std::string& source)
    {
        if (!Scan(source)) return false;
        for (const Entry& e : entries) {
            if (e.script && scripts.count(e.name) == 0) return Fail(0, "internal: script " + e.name);
            // Added in entry order before any encoding, so an entry's index is also its index in
            // the output.
            out->code.push_back({e.name, {}, 0, uint16_t(e.args)});
        }
        // Script number to entry index, with -1 for a script that got no entry.
        std::vector<int> scriptEntry(scripts.size(), -1);
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].script) scriptEntry[size_t(scripts[entries[i].name])] = int(i);
        for (const auto& [name, index] : scripts)
            if (scriptEntry[size_t(index)] < 0) return Fail(0, "script \"" + name + "\" has no code");
        for (const Statement& s : statements) {
            const size_t before = out->code[s.entry].words.size() * 4;
            // Pairs the byte offset with the source line, one for each statement.
            if (withLines) out->code[s.entry].lines.emplace_back(uint32_t(s.offset), uint32_t(s.line));
            if (!Encode(s)) return false;
            // Guards the agreement of the two passes: if a size or an offset differed, the labels
            // after it would point to wrong places.
            if (out->code[s.entry].words.size() * 4 - before != SizeOf(s) || before != s.offset)
                return Fail(s.line, "the instruction's size does not match its form");
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            // Read after the encoding, because references may add locals that no .local line
            // named.
            out->code[i].locals = uint16_t(entries[i].locals.size());
            if (entries[i].locals.empty()) continue;
            datafile::LocalsDesc l{entries[i].name, std::vector<std::string>(entries[i].locals.size())};
            // The map runs in order of name; the number puts each name in its slot, and numbers
            // without gaps leave no slot empty.
            for (const auto& [name, id] : entries[i].locals) l.names[size_t(id)] = name;
            out->locals.push_back(std::move(l));
        }
        std::vector<std::pair<int, std::string>> ordered;
        for (const auto& [name, index] : scripts) ordered.emplace_back(index, name);
        // Sorts by script number, as the map is in order of name. The position in the output must
        // match the number that operands carry above 100000.
        std::sort(ordered.begin(), ordered.end());
        for (const auto& [index, name] : ordered) {
            const int entry = scriptEntry[size_t(index)];
            out->scripts.push_back({name, entry, entries[size_t(entry)].constructor});
        }
        for (const auto& f : functions) out->functions.push_back({f.name, f.uses});
        out->globalVariables = uint32_t(globals.size());
        out->instanceVariables = uint32_t(instances.size());
        if (withLines) out->source = source;
        return true;
    }
    bool withLines = false;
};

void JsonText(std::ostringstream& j, const std::string& t)
{
    j << '"';
    // As unsigned, bytes from 0x80 on are not taken for negative values below 0x20 and pass
    // through unchanged.
    for (unsigned char c : t) {
        if (c == '"' || c == '\\') j << '\\' << c;
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            j << buf;
        } else j << c;
    }
    j << '"';
}

// Writes a list of [entry, offset] pairs, or [] when there are no uses.
void JsonUses(std::ostringstream& j, const std::vector<CodeWord>& uses)
{
    j << '[';
    for (size_t i = 0; i < uses.size(); ++i) j << (i ? ", " : "") << '[' << uses[i].entry << ", " << uses[i].offset << ']';
    j << ']';
}

} // namespace

// Clears both results first. When it returns false, error holds the file, line and reason, and out
// may hold the part that was encoded before the failure.
bool Assemble(const std::string& source, const std::string& fileName, datafile::BytecodeDesc* out, std::string* error,
              bool lines)
{
    *out = datafile::BytecodeDesc{};
    error->clear();
    Assembler a;
    a.withLines = lines;
    a.file = fileName;
    a.error = error;
    a.out = out;
    return a.Run(source);
}

// Writes the sections in a fixed order, with words and offsets in decimal. Names, texts and the
// source go through JsonText, since they may hold quotes or control characters.
std::string ToJson(const datafile::BytecodeDesc& d)
{
    std::ostringstream j;
    j << "{\n  \"code\": [";
    for (size_t i = 0; i < d.code.size(); ++i) {
        const auto& c = d.code[i];
        j << (i ? ",\n" : "\n") << "    {\"name\": ";
        JsonText(j, c.name);
        j << ", \"locals\": " << c.locals << ", \"arguments\": " << c.arguments << ", \"words\": [";
        for (size_t k = 0; k < c.words.size(); ++k) j << (k ? ", " : "") << c.words[k];
        j << "]";
        // The optional keys "lines", "constructor" and "source" are left out when there is nothing
        // to say, so a run without line data gives neither lines nor source.
        if (!c.lines.empty()) {
            j << ", \"lines\": [";
            for (size_t k = 0; k < c.lines.size(); ++k) j << (k ? ", " : "") << '[' << c.lines[k].first << ", " << c.lines[k].second << ']';
            j << "]";
        }
        j << "}";
    }
    j << "],\n  \"locals\": [";
    for (size_t i = 0; i < d.locals.size(); ++i) {
        j << (i ? ", " : "") << "{\"code\": ";
        JsonText(j, d.locals[i].codeName);
        j << ", \"names\": [";
        for (size_t k = 0; k < d.locals[i].names.size(); ++k) {
            j << (k ? ", " : "");
            JsonText(j, d.locals[i].names[k]);
        }
        j << "]}";
    }
    j << "],\n  \"scripts\": [";
    for (size_t i = 0; i < d.scripts.size(); ++i) {
        j << (i ? ", " : "") << "{\"name\": ";
        JsonText(j, d.scripts[i].name);
        j << ", \"code\": " << d.scripts[i].code;
        if (d.scripts[i].constructor) j << ", \"constructor\": true";
        j << '}';
    }
    j << "],\n  \"functions\": [";
    for (size_t i = 0; i < d.functions.size(); ++i) {
        j << (i ? ",\n    " : "\n    ") << "{\"name\": ";
        JsonText(j, d.functions[i].name);
        j << ", \"uses\": ";
        JsonUses(j, d.functions[i].uses);
        j << '}';
    }
    j << "],\n  \"variables\": [";
    for (size_t i = 0; i < d.variables.size(); ++i) {
        j << (i ? ",\n    " : "\n    ") << "{\"name\": ";
        JsonText(j, d.variables[i].name);
        j << ", \"kind\": " << d.variables[i].kind << ", \"uses\": ";
        JsonUses(j, d.variables[i].uses);
        j << '}';
    }
    j << "],\n  \"strings\": [";
    // Each text is written with its entry and offset, the position of the operand word that Encode
    // left at 0.
    for (size_t i = 0; i < d.strings.size(); ++i) {
        j << (i ? ",\n    " : "\n    ") << "{\"entry\": " << d.strings[i].at.entry << ", \"offset\": " << d.strings[i].at.offset << ", \"text\": ";
        JsonText(j, d.strings[i].text);
        j << '}';
    }
    j << "],\n  \"script_uses\": ";
    JsonUses(j, d.scriptUses);
    j << ",\n  \"globals\": " << d.globalVariables << ",\n  \"instances\": " << d.instanceVariables;
    if (!d.source.empty()) {
        j << ",\n  \"source\": ";
        JsonText(j, d.source);
    }
    j << "\n}\n";
    return j.str();
}

} // namespace kkasm

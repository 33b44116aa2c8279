// The binding chunks FUNC, VARI, CODE, TPAG and TXTR (design note in the header).
#include "Win32/Loader_Binding.h"
#include "Platform/MemoryManager.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
// Counts from the file larger than this are taken as damage rather than allocated.
constexpr uint32_t kMaxVariableCount = 1u << 16;
constexpr int32_t kGlobalScope = -5;   // a variable record's instance kind for a global

// Writes into the block: the loader's block is writable, and binding patches words in place.
uint8_t* Writable(const DataBlock& block, uint64_t offset) { return const_cast<uint8_t*>(block.base) + offset; }

// The words an occurrence chain may patch: 4-byte-aligned words of the CODE chunk, and no more of
// them in total than the chunk holds.
struct ChainPatcher {
    const DataBlock& block;
    uint64_t begin = 0, end = 0;
    uint64_t budget = 0;

    explicit ChainPatcher(const DataBlock& b) : block(b)
    {
        if (const DataChunk* code = DataFile_FindChunk(DataTag("CODE"))) {
            begin = code->offset;
            end = code->offset + code->length;
            budget = code->length / 4;
        }
    }
    // The word at `at`, or null (with the complaint) when the chain may not patch it.
    uint8_t* Word(uint64_t at, const char* what, const char* name)
    {
        if (at % 4 != 0 || at < begin || at + 4 > end) {
            Data_Complain("the %s chain of \"%s\" reaches offset %llu, outside the code", what, name, (unsigned long long)at);
            return nullptr;
        }
        if (budget == 0) {
            Data_Complain("the %s chains patch more words than the code holds (at \"%s\")", what, name);
            return nullptr;
        }
        --budget;
        return Writable(block, at);
    }
};

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

[[gnu::noinline, gnu::cold]] bool NoName(const char* what, uint32_t index)
{
    Data_Complain("%s %u has no name inside the file", what, index);
    return false;
}

// In line in the entry walks, which read thousands of names; the complaint is out of line.
inline bool ReadName(const DataBlock& block, uint64_t field, const char** name, const char* what, uint32_t index)
{
    return (block.StringField(field, name) && *name) || NoName(what, index);
}

// A 12-byte record {name, occurrences, first} of FUNC (and of VARI before version 15).
struct ChainRecord {
    const char* name;
    uint32_t occurrences, first;
};
bool ReadChainRecord(const DataBlock& block, uint64_t r, const char* what, uint32_t index, ChainRecord* out)
{
    if (!ReadName(block, r, &out->name, what, index)) return false;
    block.U32(r + 4, &out->occurrences);
    block.U32(r + 8, &out->first);
    return true;
}

// The code-locals table after the FUNC records (version 15 and later).
bool LoadLocals(const DataBlock& block, uint64_t at, uint64_t end)
{
    Binding_Results().locals.clear();
    uint32_t count;
    if (at + 4 > end || !block.U32(at, &count)) return Data_Complain("the code-locals table is missing"), false;
    at += 4;
    if (count > (end - at) / 8) return Data_Complain("%u code-locals records do not fit the chunk", count), false;
    Binding_Results().locals.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n;
        if (at + 8 > end) return Data_Complain("code-locals record %u lies past the chunk", i), false;
        block.U32(at, &n);
        if (!ReadName(block, at + 4, &Binding_Results().locals[i].codeName, "code-locals record", i)) return false;
        at += 8;
        if (n > (end - at) / 8) return Data_Complain("the %u locals of record %u do not fit the chunk", n, i), false;
        for (uint32_t k = 0; k < n; ++k, at += 8) {
            const char* name;
            if (!ReadName(block, at + 4, &name, "local", k)) return false;
            Binding_Results().locals[i].names.push_back(name);
        }
    }
    for (BindingLocals& r : Binding_Results().locals) r.view = LocalsNames{r.codeName, int32_t(r.names.size()), r.names.data()};
    return true;
}

// Sign-extends the low `bits` bits.
int64_t SignExtend(uint32_t v, int bits)
{
    const uint32_t m = 1u << (bits - 1);
    v &= (1u << bits) - 1;
    return int64_t(int32_t((v ^ m) - m));
}
} // namespace

bool FUNC_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    const bool v15 = g_BytecodeVersion >= 15;
    const uint64_t end = at + length;
    uint64_t records = at;
    uint32_t count;
    if (v15) {
        if (length < 4) return Data_Complain("the record count is missing"), false;
        block.U32(at, &count);
        records = at + 4;
        if (count > (end - records) / 12) return Data_Complain("%u function records do not fit the chunk", count), false;
    } else {
        if (length % 12) return Data_Complain("the chunk length %u is not a multiple of 12", length), false;
        count = length / 12;
    }
    ChainPatcher patch(block);
    for (uint32_t i = 0; i < count; ++i) {
        ChainRecord rec;
        if (!ReadChainRecord(block, records + 12 * uint64_t(i), "function", i, &rec)) return false;
        const char* name = rec.name;
        int id = -1;
        if (!BuiltinTable_Find(name, &id)) {
            g_ErrorConsole.Output("Error on load\nUnable to find function %s\n", name);
            Data_Complain("it calls the unknown function \"%s\"", name);
            return false;
        }
        uint64_t a = rec.first;
        for (uint32_t k = 0; k < rec.occurrences; ++k) {
            uint8_t* word = patch.Word(v15 ? a : a + 4, "function", name);
            if (!word) return false;
            const uint32_t distance = Load32(word);
            Store32(word, uint32_t(id));
            a += distance;
        }
        ++Binding_Results().functionCount;
    }
    return v15 ? LoadLocals(block, records + 12 * uint64_t(count), end) : true;
}

bool VARI_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    const bool v15 = g_BytecodeVersion >= 15;
    Binding_Results().variableCount = 0;
    if (length < 32) {
        Variable_InitTables(0, 0);
        return true;
    }
    const uint64_t end = at + length;
    ChainPatcher patch(block);
    auto bind = [&](const char* name, int32_t id, uint32_t occurrences, uint32_t first) {
        uint64_t a = first;
        for (uint32_t k = 0; k < occurrences; ++k) {
            uint8_t* word = patch.Word(a + 4, "variable", name);
            if (!word) return false;
            const uint32_t old = Load32(word);
            Store32(word, (old & 0xF8000000u) | (uint32_t(id) & 0x7FFFFFFu));
            a = uint64_t(int64_t(a) + SignExtend(old, v15 ? 28 : 29));
        }
        ++Binding_Results().variableCount;
        return true;
    };
    if (v15) {
        uint32_t globals, instances, locals;
        block.U32(at, &globals);
        block.U32(at + 4, &instances);
        block.U32(at + 8, &locals);
        if (instances == 0) instances = 2;
        if (globals > kMaxVariableCount || instances > kMaxVariableCount || locals > kMaxVariableCount)
            return Data_Complain("the variable counts %u, %u, %u are implausible", globals, instances, locals), false;
        g_GlobalVariableCount = int32_t(globals);
        g_InstanceVariableCount = int32_t(instances);
        Variable_InitTables(int32_t(globals), int32_t((length - 12 + 19) / 20));
        // The globals' names, in record order, make the global-name list (a game save finds each
        // global by its name); entered after every record is bound, so that a name the list holds
        // still resolves to its variable id.
        std::vector<const char*> globalNames;
        uint32_t i = 0;
        // The records lie inside the chunk, which lies inside the block: their words are read unchecked.
        for (uint64_t r = at + 12; r + 20 <= end; r += 20, ++i) {
            const uint32_t nameAt = block.WordAt(r);
            if (nameAt == 0) break;
            const char* name;
            if (!block.StringAt(nameAt, &name) || !name) return NoName("variable", i);
            const int32_t kind = int32_t(block.WordAt(r + 4));
            const uint32_t occurrences = block.WordAt(r + 12), first = block.WordAt(r + 16);
            const int32_t bound = Variable_ResolveName(name);
            if (bound < 0) {
                g_ErrorConsole.Output("Error on load\nUnable to find variable %s\n", name);
                return Data_Complain("it uses the unknown variable \"%s\"", name), false;
            }
            if (!bind(name, bound, occurrences, first)) return false;
            if (kind == kGlobalScope) globalNames.push_back(name);
        }
        for (const char* name : globalNames) {
            const size_t n = std::strlen(name) + 1;
            char* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
            std::memcpy(copy, name, n);
            Variable_PutGlobalName(copy);   // the list owns its copy
        }
        return true;
    }
    if (length % 12) return Data_Complain("the chunk length %u is not a multiple of 12", length), false;
    for (uint32_t i = 0; i < length / 12; ++i) {
        ChainRecord rec;
        if (!ReadChainRecord(block, at + 12 * uint64_t(i), "variable", i, &rec)) return false;
        if (!bind(rec.name, Variable_FindOrAddLegacy(rec.name), rec.occurrences, rec.first)) return false;
    }
    return true;
}

// ---- CODE -----------------------------------------------------------------------------------------
namespace {
// Visits every entry's bytecode range after checking that the entry and its bytecode lie in the chunk.
// `writes`: visit writes into the block, which may change the byte TextBound relies on.
template <class Visit>
bool ForEachCode(const DataBlock& block, uint64_t at, uint32_t length, bool writes, Visit visit)
{
    const uint64_t bound = writes ? 0 : block.TextBound();
    const bool v15 = g_BytecodeVersion >= 15;
    const uint64_t end = at + length;
    DataEntryList list;
    if (!DataBlock_EntryList(block, at, length, &list)) return Data_Complain("the code list does not fit the chunk"), false;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t entry = list.At(block, i);
        if (!entry) continue;
        const uint64_t size = v15 ? 20 : 8;
        if (entry < at || uint64_t(entry) + size > end) return Data_Complain("code entry %u lies outside the chunk", i), false;
        const char* name;
        if (!block.StringWithin(block.WordAt(entry), bound, &name) || !name) return NoName("code entry", i);
        // The entry's words lie inside the chunk (checked above), which lies inside the block.
        const uint32_t bytes = block.WordAt(entry + 4);
        const int64_t start = v15 ? int64_t(entry) + 12 + int32_t(block.WordAt(entry + 12)) : int64_t(entry) + 8;
        if (bytes && (start < int64_t(at) || uint64_t(start) + bytes > end))
            return Data_Complain("the bytecode of code entry %u (\"%s\") lies outside the chunk", i, name), false;
        if (!visit(uint64_t(start), bytes, name)) return false;
    }
    Binding_Results().codeCount = int32_t(list.count);
    return true;
}
} // namespace

bool CODE_Check(const DataBlock& block, uint64_t at, uint32_t length)
{
    return ForEachCode(block, at, length, false, [](uint64_t, uint32_t, const char*) { return true; });
}

bool CODE_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    if (g_BytecodeVersion >= 15) return CODE_Check(block, at, length);
    return ForEachCode(block, at, length, true, [&](uint64_t start, uint32_t bytes, const char* name) {
        if (Code_ConvertOld(Writable(block, start), bytes)) return true;
        Data_Complain("an instruction of \"%s\" runs past its code", name);
        return false;
    });
}

uint8_t Code_RemapOldOpcode(uint8_t old)
{
    // Indexed by the old opcode (bits 24-28); the value is the newer opcode.
    static const uint8_t kRemap[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                       20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    return kRemap[old & 0x1F];
}

int VM_OperandSize(int type)
{
    if (type == 0 || type == 3) return 8;
    return type >= 1 && type <= 7 ? 4 : 0;
}

bool Code_ConvertOld(uint8_t* words, uint32_t length)
{
    uint32_t at = 0;
    while (at < length) {
        if (length - at < 4) return false;
        uint32_t w = Load32(words + at);
        const uint8_t top = uint8_t(w >> 24);
        const uint8_t n = Code_RemapOldOpcode(top & 0x1F);
        w = (uint32_t(n) << 24) | (w & 0xE0FFFFFFu);
        if (n == 0x15) w = (w & 0xFFFF00FFu) | (uint32_t(uint8_t(top - 0x10)) << 8);
        Store32(words + at, w);
        uint32_t step = 4;
        if (top & 0x40) step += uint32_t(VM_OperandSize(int((w >> 16) & 0xF)));
        if (step > length - at) return false;
        at += step;
    }
    return true;
}

// ---- Texture pages --------------------------------------------------------------------------------
bool TPAG_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    DataEntryList list;
    const bool ok = Data_CheckedEntryList(block, at, length, "entry list", &list, [&](uint32_t i, uint32_t entry) {
        if (block.Contains(entry, 22)) return true;
        Data_Complain("texture-page entry %u lies outside the file", i);
        return false;
    });
    if (!ok) return false;
    Binding_Results().tpagList = list.offsetsAt;
    Binding_Results().tpagCount = list.count;
    return true;
}

bool TXTR_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    DataEntryList list;
    const bool ok = Data_CheckedEntryList(block, at, length, "page list", &list, [&](uint32_t i, uint32_t entry) {
        uint32_t dataLength, dataAt;
        if (!block.Contains(entry, 28)) return Data_Complain("texture page %u lies outside the file", i), false;
        block.U32(entry + 8, &dataLength);
        block.U32(entry + 24, &dataAt);
        if (dataAt && !block.Contains(dataAt, dataLength)) return Data_Complain("the image of texture page %u lies outside the file", i), false;
        return true;
    });
    if (!ok) return false;
    // Page entries receive texture ids in their 16-bit page field: every id must fit it.
    if (int64_t(GR_Texture_Count()) + list.count > 0x7FFF)
        return Data_Complain("%u texture pages do not fit the 16-bit texture ids of the page entries", list.count), false;
    Binding_Results().pageTextures.assign(list.count, -1);
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t flags, count, dataLength, width, height, kept, dataAt;
        const uint32_t entry = list.At(block, i);
        if (!entry) continue;
        block.U32(entry, &flags);
        block.U32(entry + 4, &count);
        block.U32(entry + 8, &dataLength);
        block.U32(entry + 12, &width);
        block.U32(entry + 16, &height);
        block.U32(entry + 20, &kept);
        block.U32(entry + 24, &dataAt);
        const int id = GR_Texture_CreateFromPageData(dataAt ? block.base + dataAt : nullptr, dataAt ? dataLength : 0, (flags & 1) != 0);
        Binding_Results().pageTextures[i] = id;
        if (TextureEntry* t = GR_Texture_GetEntry(id)) {
            t->pageIndex = int32_t(i);
            if (!dataAt) {
                const int16_t w = int16_t(width), h = int16_t(height);
                t->width = t->textureWidth = w;
                t->height = t->textureHeight = h;
                t->texelWidth = w ? 1.0f / float(w) : 1.0f;
                t->texelHeight = h ? 1.0f / float(h) : 1.0f;
            }
        }
    }
    // Page numbers of the texture-page entries become texture ids.
    // Kept from load to load with the storage the registration hands back: thousands of entries.
    static std::vector<const TPageEntry*> fileEntries;
    fileEntries.clear();
    fileEntries.reserve(Binding_Results().tpagCount);
    // The slots were found inside the block by TPAG_Load; read checked all the same when they are not.
    const uint64_t slots = Binding_Results().tpagList;
    const uint32_t slotCount = Binding_Results().tpagCount;
    const bool slotsInside = block.Contains(slots, 4 * uint64_t(slotCount));
    const uint8_t* const base = block.base;
    const uint64_t size = block.size;
    for (uint32_t i = 0; i < slotCount; ++i) {
        uint32_t entry;
        if (slotsInside) std::memcpy(&entry, base + slots + 4 * uint64_t(i), 4);
        else block.U32(slots + 4 * uint64_t(i), &entry);
        if (entry && uint64_t(entry) + 22 <= size) fileEntries.push_back(reinterpret_cast<const TPageEntry*>(base + entry));   // its page field lies inside
    }
    // Then their page fields, in the same order, from values held in registers: the writes into
    // the block could alias anything held in memory.
    const int32_t* const ids = Binding_Results().pageTextures.data();
    const uint32_t pages = list.count;
    for (const TPageEntry* e : fileEntries) {
        uint8_t* const field = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(e)) + 20;
        int16_t number;
        std::memcpy(&number, field, 2);
        if (number < 0 || uint32_t(number) >= pages) {
            g_ErrorConsole.Output("what!!!!\n");
            continue;
        }
        const uint16_t id = uint16_t(ids[number]);
        std::memcpy(field, &id, 2);
    }
    GR_Texture_RegisterFilePageEntries(std::move(fileEntries));
    TextureGroup_ResolveTextureIds();
    TextureGroup_MarkTextures();
    return true;
}

// The font table (design note in the header).
#include "Files/Font/Font_Main.h"

#include "Files/Code/Code_Console.h"
#include "Files/Data/Data_Block.h"
#include "Files/Data/Data_File.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_FreeType.h"
#include "Files/Font/Font_SpriteFrames.h"
#include "Files/Support/Support_ResourceNames.h"
#include "Files/Code/Code_UTF8.h"

#include <memory>
#include <string>

namespace {
// Keeps the fonts in one table of slots, where a font is reached by its index. Font_Load fills the
// table from the data file, while the adding functions build a font first and let Append give it a
// slot only when it is valid. Lookups by index, Replace and Font_Delete go through SlotAt, so an
// emptied slot looks the same as an index out of range. Slots are not removed singly, since that
// would shift the indices already handed out; Clear drops them all at once.
struct Slot {
    std::unique_ptr<CFontPF> font;
    std::string name;
};
std::vector<Slot>& Table()
{
    // Allocated on first use and never deleted, so no font destructor runs during static
    // destruction at exit.
    static auto* table = new std::vector<Slot>;
    return *table;
}

Slot* SlotAt(int32_t index)
{
    std::vector<Slot>& t = Table();
    return index >= 0 && size_t(index) < t.size() && t[size_t(index)].font ? &t[size_t(index)] : nullptr;
}

void Clear() { std::vector<Slot>().swap(Table()); }

int32_t Append(std::unique_ptr<CFontPF> font)
{
    if (!font->IsValid()) return -1;
    // The size before the append is the new slot's index, and it also goes into the name.
    const int32_t index = int32_t(Table().size());
    Table().push_back({std::move(font), Resource_NewName("__newfont", index)});
    return index;
}

// The map of Font_AddSprite: first, first + 1, ... for each frame of the sprite.
std::vector<uint32_t> RangeMap(int32_t sprite, int32_t first)
{
    // Codes wrap at 16 bits: first 65535 gives 65535, 0, 1. When the sprite query fails the map
    // stays empty.
    std::vector<uint32_t> map;
    FontSpriteInfo info;
    if (FontSprite_Info(sprite, &info))
        for (int32_t k = 0; k < info.frameCount; ++k) map.push_back(uint32_t(first + k) & 0xFFFF);
    return map;
}
} // namespace

void Font_Init()
{
    FontFreeType_Init();
    Clear();
}

void Font_Reset()
{
    // Must come before Font_Init, whose Clear destroys the fonts.
    for (Slot& s : Table())
        if (s.font) s.font->ReleaseCacheTexture();
    Font_Init();
    FontFreeType_ResetSettings();
}

bool Font_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    // The previous fonts are gone even if the load then fails.
    Clear();
    DataEntryList list;
    if (!DataBlock_EntryList(block, chunkOffset, chunkLength, &list)) {
        Data_Complain("the font list does not fit the chunk");
        return false;
    }
    // Sized up front so that entry i lands in slot i, whatever the order of the calls.
    Table().resize(list.count);
    const DataChunkFault fault = DataBlock_ForEachNamedEntry(block, list, "a field or a glyph", [&](uint32_t i, uint32_t offset, const char* name) {
        auto font = std::make_unique<CFontPF>();
        if (!font->LoadFromChunk(block, offset, g_BytecodeVersion)) return false;
        Table()[i] = {std::move(font), name};
        return true;
    });
    if (fault.what) {
        Data_Complain("font %u: %s lies outside the file", fault.entry, fault.what);
        // One bad entry discards the fonts already read as well.
        Clear();
        return false;
    }
    return true;
}

int32_t Font_Count() { return int32_t(Table().size()); }
CFontPF* Font_GetByIndex(int32_t index)
{
    Slot* s = SlotAt(index);
    return s ? s->font.get() : nullptr;
}
bool Font_Exists(int32_t index) { return SlotAt(index) != nullptr; }
const char* Font_GetName(int32_t index)
{
    Slot* s = SlotAt(index);
    return s ? s->name.c_str() : "<undefined>";
}

int32_t Font_Find(const char* name)
{
    if (!name) return -1;
    // Emptied slots are skipped; otherwise an empty name would match them.
    for (size_t i = 0; i < Table().size(); ++i)
        if (Table()[i].font && Table()[i].name == name) return int32_t(i);
    return -1;
}

int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto font = std::make_unique<CFontPF>();
    font->CreateFreeType(fileName, size, bold, italic, first, last, g_FontAddAntialias);
    return Append(std::move(font));
}

std::vector<uint32_t> Font_DecodeMap(const char* map)
{
    std::vector<uint32_t> codes;
    // UTF8_GetChar moves p on. The mask folds high codes: U+1F600 becomes 0xF600.
    for (const char* p = map ? map : ""; *p;) codes.push_back(UTF8_GetChar(&p) & 0xFFFF);
    return codes;
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    auto font = std::make_unique<CFontPF>();
    font->CreateFromSprite(sprite, RangeMap(sprite, first), proportional, separation);
    return Append(std::move(font));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    auto font = std::make_unique<CFontPF>();
    font->CreateFromSprite(sprite, Font_DecodeMap(map), proportional, separation);
    return Append(std::move(font));
}

namespace {
bool Replace(int32_t index, int32_t sprite, const std::vector<uint32_t>& map, bool proportional, int32_t separation)
{
    Slot* s = SlotAt(index);
    if (!s) return false;
    auto font = std::make_unique<CFontPF>();
    font->CreateFromSprite(sprite, map, proportional, separation);
    if (!font->IsValid()) return false;
    // Destroys the old font, so pointers from Font_GetByIndex for this index go stale here.
    s->font = std::move(font);
    return true;
}
} // namespace

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    return Replace(index, sprite, RangeMap(sprite, first), proportional, separation);
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    return Replace(index, sprite, Font_DecodeMap(map), proportional, separation);
}

bool Font_Delete(int32_t index)
{
    Slot* s = SlotAt(index);
    if (!s) return false;
    // The slot itself stays, so Font_Count does not change.
    s->font.reset();
    std::string().swap(s->name);
    return true;
}

// The language table of the LANG chunk.
#include "Files/Data/Data_Language.h"

#include "Files/Data/Data_File.h"
#include "Platform/MemoryManager.h"

#include <vector>

namespace {
int32_t g_languageCount = 0, g_entryCount = 0, g_current = -1;
// The keys, then each language's texts: (languages + 1) * entries pointers in one block, filled
// whole by the load (so not cleared first).
const char** g_strings = nullptr;
std::vector<LanguageRecord> g_languages;
} // namespace

void Language_Free()
{
    g_languageCount = g_entryCount = 0;
    g_current = -1;
    MemoryManager::Free(g_strings);
    g_strings = nullptr;
    g_languages.clear();
}

bool Language_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    Language_Free();
    uint32_t languages, entries;
    if (length < 12 || !block.U32(at + 4, &languages) || !block.U32(at + 8, &entries))
        return Data_Complain("the chunk is %u bytes long", length), false;
    if (int32_t(languages) < 1 || int32_t(entries) < 1) return true;   // no table
    // Keys, then per language {name, region, texts}: (K + L * (K + 2)) words after the counts.
    const uint64_t words = uint64_t(entries) + uint64_t(languages) * (uint64_t(entries) + 2);
    if (words > (length - 12) / 4) return Data_Complain("%u languages of %u texts do not fit the chunk", languages, entries), false;
    // The table's words lie inside the block (the chunk does): they are read unchecked.
    if (!block.Contains(at + 12, words * 4)) return Data_Complain("the table lies outside the file"), false;
    const uint64_t count = (uint64_t(languages) + 1) * entries;
    g_strings = static_cast<const char**>(MemoryManager::Alloc(count * sizeof(const char*), __FILE__, __LINE__, false));
    if (!g_strings) return Data_Complain("no memory for %u languages of %u texts", languages, entries), false;
    const uint64_t bound = block.TextBound();   // the walk writes nothing into the block
    if (const uint32_t k = block.StringFieldsWithin(at + 12, entries, bound, g_strings); k < entries)
        return Language_Free(), Data_Complain("key %u names no string", k), false;
    g_languages.resize(languages);
    for (uint32_t i = 0; i < languages; ++i) {
        const uint64_t base = at + 12 + 4 * uint64_t(entries) + uint64_t(i) * (uint64_t(entries) + 2) * 4;
        LanguageRecord& r = g_languages[i];
        r.texts = g_strings + (uint64_t(i) + 1) * entries;
        if (!block.StringWithin(block.WordAt(base), bound, &r.name) || !block.StringWithin(block.WordAt(base + 4), bound, &r.region))
            return Language_Free(), Data_Complain("the name or region of language %u names no string", i), false;
        if (const uint32_t k = block.StringFieldsWithin(base + 8, entries, bound, r.texts); k < entries)
            return Language_Free(), Data_Complain("text %u of language %u names no string", k, i), false;
    }
    g_languageCount = int32_t(languages);
    g_entryCount = int32_t(entries);
    g_current = 0;
    return true;
}

int32_t Language_Count() { return g_languageCount; }
int32_t Language_EntryCount() { return g_entryCount; }
int32_t Language_Current() { return g_current; }
const char* Language_Key(int32_t entry) { return entry >= 0 && entry < g_entryCount ? g_strings[size_t(entry)] : nullptr; }
const LanguageRecord* Language_Get(int32_t language)
{
    return language >= 0 && language < g_languageCount ? &g_languages[size_t(language)] : nullptr;
}
const char* Language_Text(int32_t language, int32_t entry)
{
    const LanguageRecord* r = Language_Get(language);
    return r && entry >= 0 && entry < g_entryCount ? r->texts[entry] : nullptr;
}

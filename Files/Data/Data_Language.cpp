// The language table of the LANG chunk.
#include "Files/Data/Data_Language.h"

#include "Files/Data/Data_File.h"

#include <vector>

namespace {
int32_t g_languageCount = 0, g_entryCount = 0, g_current = -1;
std::vector<const char*> g_keys;
std::vector<LanguageRecord> g_languages;
std::vector<std::vector<const char*>> g_texts;   // per language, entry count texts
} // namespace

void Language_Free()
{
    g_languageCount = g_entryCount = 0;
    g_current = -1;
    g_keys.clear();
    g_languages.clear();
    g_texts.clear();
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
    std::vector<const char*> keys(entries);
    for (uint32_t k = 0; k < entries; ++k)
        if (!block.StringField(at + 12 + 4 * uint64_t(k), &keys[k])) return Data_Complain("key %u names no string", k), false;
    std::vector<std::vector<const char*>> texts(languages, std::vector<const char*>(entries));
    std::vector<LanguageRecord> records(languages);
    for (uint32_t i = 0; i < languages; ++i) {
        const uint64_t base = at + 12 + 4 * uint64_t(entries) + uint64_t(i) * (uint64_t(entries) + 2) * 4;
        if (!block.StringField(base, &records[i].name) || !block.StringField(base + 4, &records[i].region))
            return Data_Complain("the name or region of language %u names no string", i), false;
        for (uint32_t k = 0; k < entries; ++k)
            if (!block.StringField(base + 8 + 4 * uint64_t(k), &texts[i][k])) return Data_Complain("text %u of language %u names no string", k, i), false;
    }
    g_keys = std::move(keys);
    g_texts = std::move(texts);
    g_languages = std::move(records);
    for (uint32_t i = 0; i < languages; ++i) g_languages[i].texts = g_texts[i].data();
    g_languageCount = int32_t(languages);
    g_entryCount = int32_t(entries);
    g_current = 0;
    return true;
}

int32_t Language_Count() { return g_languageCount; }
int32_t Language_EntryCount() { return g_entryCount; }
int32_t Language_Current() { return g_current; }
const char* Language_Key(int32_t entry) { return entry >= 0 && entry < g_entryCount ? g_keys[size_t(entry)] : nullptr; }
const LanguageRecord* Language_Get(int32_t language)
{
    return language >= 0 && language < g_languageCount ? &g_languages[size_t(language)] : nullptr;
}
const char* Language_Text(int32_t language, int32_t entry)
{
    const LanguageRecord* r = Language_Get(language);
    return r && entry >= 0 && entry < g_entryCount ? r->texts[entry] : nullptr;
}

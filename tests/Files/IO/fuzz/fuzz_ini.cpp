// libFuzzer target of the INI parser: any bytes are parsed as a file's text, every section and key
// is looked up again by name, one key is changed and one deleted, and the whole is written back
// and parsed once more; the sanitizers report a read or write outside the records.
#include "Files/IO/IniFile.h"
#include "Platform/MemoryManager.h"
#include "tests/fuzz/FuzzKit.h"

#include <array>
#include <set>
#include <string>
#include <vector>

using namespace fuzzkit;

namespace {

// Seeds written by the INI layer itself: sections and keys of every kind of value it writes.
void WriteSeeds()
{
    const struct {
        const char* name;
        std::vector<std::array<const char*, 3>> writes;
    } files[] = {
        {"map", {{"Map", "Name", "Isle of Mist"}, {"Map", "Type", "10.000000"}, {"Map", "Ground0", "1"},
                 {"Map", "Banner_Name4799", "Port Royal"}, {"Map", "Banner_Name0", ""}}},
        {"sections", {{"A", "k", "v"}, {"B", "k", "\"quoted\""}, {"A", "k2", "x=y;z"}, {"", "empty", "section"}}},
    };
    for (const auto& file : files) {
        IniFile ini;
        ini.OpenFromString(nullptr);
        for (const auto& w : file.writes) ini.WriteValue(w[0], w[1], w[2]);
        uint32_t length = 0;
        char* text = ini.Serialise(&length);
        Fuzz_Seed(file.name, text, length);
        MemoryManager::Free(text);
    }
    Fuzz_Seed("hand", std::string("; comment\r\n[Map]\r\nName = \"x\" ; tail\r\n\r\n[Other]\nkey=\nkey=again\n=novalue\n[broken\nlast=1"));
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.ParseBytes(reinterpret_cast<const char*>(data), size);
    std::string first, key;
    std::set<std::string> seen;
    for (IniSection* s = ini.GetSections(); s; s = s->m_pNext) {
        const std::string name(s->m_pName, s->m_nameLength);
        // A name is found again by its text (a name holding a zero byte cannot be asked for); the
        // keys of a section shadowed by a newer one of its name are not.
        const bool named = name.find('\0') == std::string::npos && seen.insert(name).second;
        if (named && ini.FindSection(name.c_str()) != s) std::abort();
        for (IniKey* k = s->m_pKeys; k; k = k->m_pNext) {
            const std::string keyName(k->m_pName, k->m_nameLength);
            if (named && keyName.find('\0') == std::string::npos && !ini.FindKey(name.c_str(), keyName.c_str())) std::abort();
            if (first.empty()) first = name, key = keyName;
        }
    }
    ini.WriteValue(first.c_str(), "added", "value");
    if (!key.empty()) ini.DeleteKey(first.c_str(), key.c_str());
    uint32_t length = 0;
    char* text = ini.Serialise(&length);
    IniFile again;
    again.ParseBytes(text, length);
    MemoryManager::Free(text);
    return 0;
}

// Small game data blocks built in tests: GameDataKit lays bytes by hand, so the core's tests need
// no data-file builder.
#pragma once

#include "Files/Data/Data_File.h"
#include "Files/Code/Script_Main.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class GameDataKit {
public:
    // Offset of a NUL-terminated copy of the text.
    uint32_t Text(const std::string& text)
    {
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }
    uint32_t U32(uint32_t v)
    {
        const uint32_t at = uint32_t(bytes.size());
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return at;
    }
    void PatchU32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

    // Script chunk of {name, code index} entries; an empty name leaves the slot empty (offset 0).
    // Returns the chunk's offset.
    uint32_t Scripts(const std::vector<std::pair<std::string, int32_t>>& scripts)
    {
        std::vector<uint32_t> names;
        for (const auto& s : scripts) names.push_back(s.first.empty() ? 0 : Text(s.first));
        std::vector<uint32_t> entries;
        for (size_t i = 0; i < scripts.size(); ++i) {
            if (!names[i]) {
                entries.push_back(0);
                continue;
            }
            entries.push_back(U32(names[i]));
            U32(uint32_t(scripts[i].second));
        }
        const uint32_t chunk = U32(uint32_t(scripts.size()));
        for (uint32_t e : entries) U32(e);
        return chunk;
    }

    // Makes the bytes the loaded game data (the kit must outlive its use).
    uint8_t* Install()
    {
        bytes.reserve(bytes.size() + 16);
        g_pWADBaseAddress = bytes.data();
        g_WADSize = int32_t(bytes.size());
        return bytes.data();
    }

    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);   // offset 0 means "none"
};

// Installs a script table of the given names (code index = position; "" leaves the slot empty):
// a script chunk laid by the kit, held as the game data, and loaded.
inline void ScriptTable_Install(const std::vector<std::string>& names)
{
    std::vector<std::pair<std::string, int32_t>> scripts;
    for (size_t i = 0; i < names.size(); ++i) scripts.push_back({names[i], int32_t(i)});
    GameDataKit kit;
    const uint32_t chunk = kit.Scripts(scripts);
    DataFile_Hold(kit.bytes.data(), kit.bytes.size());
    Script_Load(g_pWADBaseAddress + chunk);
}

/*
 * Holds ten score rows in memory and converts them to and from a byte image for the save file.
 * Adding a score shifts lower rows down and raises a changed flag, which alone decides whether
 * saving writes. Loading decodes straight into the live rows, without sorting, so a truncated
 * image replaces only the first few.
 */
#include "Files/Run/Run_Score.h"

#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>

namespace {

struct Row {
    bool hasName = true;
    std::string name = "<nobody>";
    int32_t value = 0;
};
Row g_rows[10];
bool g_changed = false;

const char kFile[] = "hiscore.dat";
constexpr uint32_t kMagic = 0x43534948;   // "HISC"
constexpr int32_t kMaxName = 256;

void PutU32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

bool GetU32(const uint8_t* data, uint32_t size, uint32_t* at, uint32_t* v)
{
    // The position is tested first because the unsigned subtraction would wrap if it lay past the
    // end.
    if (*at > size || size - *at < 4) return false;
    *v = uint32_t(data[*at]) | uint32_t(data[*at + 1]) << 8 | uint32_t(data[*at + 2]) << 16 | uint32_t(data[*at + 3]) << 24;
    *at += 4;
    return true;
}

} // namespace

void HighScore_Clear()
{
    for (Row& r : g_rows) r = Row{};
}

void HighScore_Add(const char* name, int value)
{
    // Passing equal values keeps the earlier score ahead: adding 40 to 50, 40, 10 stops at index
    // 2. A 0 never enters a cleared table, whose rows all hold 0.
    int at = 0;
    while (at < 10 && g_rows[at].value >= value) ++at;
    if (at >= 10) return;
    for (int i = 9; i > at; --i) g_rows[i] = g_rows[i - 1];
    g_rows[at] = Row{true, name != nullptr ? name : "", value};
    g_changed = true;
}

const char* HighScore_GetName(int n) { return n >= 1 && n <= 10 ? g_rows[n - 1].name.c_str() : ""; }
int HighScore_GetValue(int n) { return n >= 1 && n <= 10 ? g_rows[n - 1].value : 0; }
bool HighScore_Changed() { return g_changed; }

std::vector<uint8_t> HighScore_Encode()
{
    std::vector<uint8_t> out;
    PutU32(&out, kMagic);
    // Holds the place of the total length, which is known only at the end and then written over
    // bytes 4 to 7.
    PutU32(&out, 0);
    for (const Row& r : g_rows) {
        if (!r.hasName || r.name.empty()) {
            // An entry without a name is stored as length 0 and value 0.
            PutU32(&out, 0);
            PutU32(&out, r.hasName ? uint32_t(r.value) : 0);
            continue;
        }
        // The header is 8 bytes and each entry ends on a multiple of 4, so padding by total size
        // equals padding by name length: 5 name bytes get 3 more, matching the decoder's rounding
        // to 8.
        PutU32(&out, uint32_t(r.name.size()));
        out.insert(out.end(), r.name.begin(), r.name.end());
        while (out.size() % 4 != 0) out.push_back(0xF0);
        PutU32(&out, uint32_t(r.value));
    }
    const uint32_t length = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[4 + size_t(i)] = uint8_t(length >> (8 * i));
    return out;
}

bool HighScore_Decode(const uint8_t* data, uint32_t size)
{
    uint32_t at = 0, magic = 0, length = 0;
    if (data == nullptr || !GetU32(data, size, &at, &magic) || magic != kMagic || !GetU32(data, size, &at, &length) || length > size)
        return false;
    for (Row& r : g_rows) {
        uint32_t n = 0, value = 0;
        if (!GetU32(data, size, &at, &n) || int32_t(n) > kMaxName || int32_t(n) < 0) break;
        // The name and its padding, then the value; a row cut short keeps its contents.
        const uint32_t padded = (n + 3) & ~3u;
        if (size - at < padded) break;
        const uint8_t* name = data + at;
        at += padded;
        if (!GetU32(data, size, &at, &value)) break;
        r.hasName = n != 0;
        r.name.assign(reinterpret_cast<const char*>(name), n);
        r.value = int32_t(value);
    }
    return true;
}

void HighScore_Init()
{
    uint32_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(kFile, &size);
    HighScore_Decode(data, size);
    MemoryManager::Free(data);
    // Whatever was read, the table now counts as unchanged until the next added score.
    g_changed = false;
}

void HighScore_Save()
{
    if (!g_changed) return;
    // Written whole through the save area's atomic write: a failed write keeps the old file.
    const std::vector<uint8_t> image = HighScore_Encode();
    LoadSave_WriteSaveFile(kFile, image.data(), uint32_t(image.size()));
    g_changed = false;
}

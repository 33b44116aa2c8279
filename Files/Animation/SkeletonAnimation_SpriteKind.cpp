// Skeleton sprites as the sprite record sees them: made from a SPRT block or a ".json" file by the
// readers installed here, drawn through the glue, freed with the sprite.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Kinds.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Connects skeleton animations to sprites: it builds a CSkeletonSprite from game data or from a
// file on disk and hangs it on the sprite. The two readers are handed to the sprite code through
// g_SpriteSkeletonReaders, so Skeleton_InstallSpriteReaders has to run before sprites are loaded
// through them. Skeletons from game data that fail to load are counted here and the last message
// is kept, so that one combined error can be raised after loading. The file reader does not touch
// this count; it reports failure through its return value.
int g_errorCount = 0;
std::string& g_lastError = *new std::string;
} // namespace

int Skeleton_ErrorCount() { return g_errorCount; }

// Raises one error for the whole load and does nothing when the count is zero. The count stays as
// it is, so a second call raises the same error again until Skeleton_ResetErrors runs.
void Skeleton_ReportLoadErrors()
{
    if (g_errorCount == 0) return;
    RaiseRuntimeError("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
                      g_errorCount, g_lastError.c_str());
}

void Skeleton_ResetErrors()
{
    g_errorCount = 0;
    g_lastError.clear();
}

bool SpriteSkeleton_LoadFromChunk(CSprite* sprite, const DataBlock& block, uint64_t at)
{
    uint32_t count = 0;
    // The count is held against the bytes left before the vector is sized from it, so a damaged
    // count cannot ask for a huge allocation. With a 100-byte block and at = 60, (100 - 64) / 4
    // allows at most 9 entries.
    if (!block.U32(at, &count) || count > (block.size - std::min(block.size, at + 4)) / 4) return false;
    at += 4;
    std::vector<TPageEntry*> entries(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        block.U32(at + 4 * uint64_t(i), &offset);
        if (offset && !block.Contains(offset, sizeof(TPageEntry))) return false;
        entries[i] = offset ? reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(block.base) + offset) : nullptr;
    }
    at += 4 * uint64_t(count);
    uint32_t version = 0, unused = 0, jsonLength = 0, atlasLength = 0;
    if (!block.U32(at, &version) || !block.U32(at + 4, &unused) || !block.U32(at + 8, &jsonLength) ||
        !block.U32(at + 12, &atlasLength))
        return false;
    at += 16;
    std::vector<int32_t> sizes;
    int pages = 0;
    if (version <= 1) {
        int32_t w = 0, h = 0;
        if (!block.I32(at, &w) || !block.I32(at + 4, &h)) return false;
        // Steps over three 4-byte fields although two are used; the third is skipped.
        at += 12;
        sizes = {w, h};
        pages = 1;
    } else if (version <= 3) {
        uint32_t n = 0;
        if (!block.U32(at, &n)) return false;
        at += 4;
        // In versions 2 and 3 the page sizes follow both texts, in 12-byte records whose first two
        // fields are width and height. With after = 1000, page 1 is read at 1012 and 1016.
        const uint64_t after = at + uint64_t(jsonLength) + atlasLength;
        if (n > (block.size - std::min(block.size, after)) / 12) return false;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t w = 0, h = 0;
            block.I32(after + 12 * uint64_t(i), &w);
            block.I32(after + 12 * uint64_t(i) + 4, &h);
            sizes.push_back(w), sizes.push_back(h);
        }
        pages = int(n);
    } else {
        sprite->frameCount = 2147483647;
        return true;   // other versions carry no skeleton this runtime reads
    }
    if (!block.Contains(at, uint64_t(jsonLength) + atlasLength)) return false;
    const char* text = reinterpret_cast<const char*>(block.base + at);
    auto* s = new CSkeletonSprite(text, jsonLength, atlasLength, entries.data(), int(count), sizes.data(), pages);
    sprite->skeleton = s;
    sprite->frameCount = 2147483647;
    // A skeleton that fails to load stays on the sprite and the function still returns true, so
    // the rest of the game data goes on loading. DrawFrame then draws nothing for it.
    if (!s->IsLoaded()) {
        char message[1024];
        std::snprintf(message, sizeof message, "Spine Error Detected: %s - %s\n", sprite->name ? sprite->name : "",
                      Skel_LastError());
        Skel_SetLastError(message);
        ++g_errorCount;
        g_lastError = message;
        const std::string bar = std::string(77, '!') + "\n";
        g_DebugConsole.Output("%s", bar.c_str());
        g_DebugConsole.Output("%s", bar.c_str());
        g_DebugConsole.Output("%s", message);
        g_DebugConsole.Output("%s", bar.c_str());
        g_DebugConsole.Output("%s", bar.c_str());
    }
    return true;
}

bool SpriteSkeleton_LoadFromFile(CSprite* sprite, const char* path)
{
    const size_t n = path ? std::strlen(path) : 0;
    // The length test comes first because path + n - 5 would point before the text for shorter
    // names. The extension matches in either case.
    if (n <= 4 || strcasecmp(path + n - 5, ".json") != 0) return false;
    auto* s = new CSkeletonSprite(path);
    int w = sprite->width, h = sprite->height;
    // The new skeleton is loaded and measured before the sprite is touched, so a failure leaves
    // the sprite as it was.
    if (!s->IsLoaded() || Skeleton_ComputeSize(s, &w, &h) == SKELETON_SIZE_OUT_OF_RANGE) {
        if (s->IsLoaded()) g_ErrorConsole.Output("Error: %s\n", Skel_LastError());
        delete s;
        return false;
    }
    // Index and name are saved across Clear and put back, so the sprite keeps its identity while
    // its contents are replaced.
    const int32_t index = sprite->index;
    const char* name = sprite->name;
    sprite->Clear();
    sprite->index = index, sprite->name = name;
    sprite->skeleton = s;
    sprite->type = SPRITE_SKELETON;
    sprite->frameCount = 2147483647;
    sprite->width = w, sprite->height = h;
    return true;
}

void CSkeletonSprite::DrawFrame(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                float alpha)
{
    if (IsLoaded()) Draw(frame, x, y, xscale, yscale, angle, colour, alpha);
}

void Skeleton_InstallSpriteReaders() { g_SpriteSkeletonReaders = {SpriteSkeleton_LoadFromChunk, SpriteSkeleton_LoadFromFile}; }

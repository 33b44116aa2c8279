// Asset tags: sets of text tags carried by assets of any kind.
//
// The store keeps one interned copy of every tag text, so that tags are compared by identity,
// and one tag list per asset, keyed by Asset_Key (kind << 24 | index). Texts from the data file
// stay in the game data block; texts added at run time are owned copies. Both maps start at 128
// slots and double above 60 % load. The store is rebuilt by every TAGS chunk and lives until the
// next load; before any chunk (or after a damaged one) there is none and queries find no lists,
// and the first addition creates it.
//
// TAGS chunk, read by Tags_Load (all numbers little-endian, offsets from the block's first byte):
//   +0        u32 version, must be 1
//   +4        u32 tag count T
//   +8        T x u32 tag texts (offsets of NUL-terminated UTF-8 text)
//   +8 + 4T   u32 asset entry count E
//   +12 + 4T  E x u32 offsets of asset entries
//   asset entry: i32 asset key, u32 tag count n, n x u32 tag texts
// Each distinct tag text is named by one string offset; a text of an asset entry is interned by
// its content, so an entry's texts are the interned ones even when the file repeats a text.
#pragma once

#include "Files/Data/Data_Block.h"
#include "Files/Tags/Asset_Kinds.h"

#include <cstdint>
#include <vector>

struct TagList {
    std::vector<const char*> tags;          // interned texts, each once
};

class TagManager {
public:
    // Replaces the store with the chunk's. A version other than 1 writes "unknown TAGS_VERSION:%d
    // expected:%d\n" to the debug console and leaves the store empty; a damaged chunk writes one
    // line to the error console and leaves no store. Both return false.
    static bool Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
    static void Reset();                    // no store (and no owned texts)

    // Replaces each text by its interned one, compacting them to the front; returns how many
    // resolved. Empty texts are dropped; an unknown text is copied and interned with `create`,
    // dropped without.
    static int InternTags(const char** texts, int count, bool create);

    // Mutators: false for a negative index.
    static bool AddTags(int32_t index, int32_t kind, const char* const* texts, int count);   // true: one appended
    static bool RemoveTags(int32_t index, int32_t kind, const char* const* texts, int count); // true: one removed
    static bool ClearTags(int32_t index, int32_t kind);                                      // false: no list

    // every: each given text is a known tag in the list (true for none given); otherwise: some
    // given known text is in the list. False for an asset without a list.
    static bool AssetHasTags(int32_t index, int32_t kind, const char* const* texts, int count, bool every);
    static const TagList* GetTagsOfAsset(int32_t index, int32_t kind);   // null without a list
    static int32_t AssetCount();            // assets with a tag list (0 without a store)
    static int32_t TagCount();              // interned tag texts (0 without a store)

    // The names (Asset_GetName; nameless assets skipped) or indices of the assets whose lists hold
    // any of the given texts, each asset once, in map order; ids are filtered to `kind` unless it
    // is -1. False (and nothing written) when no given text is a known tag.
    static bool GetAssetsWithTags(const char* const* texts, int count, std::vector<const char*>* names);
    static bool GetAssetIdsWithTags(const char* const* texts, int32_t kind, int count, std::vector<int32_t>* ids);
};

// The TAGS chunk reader (TagManager::Load).
bool Tags_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);

// The index Asset_FindByName finds for the name (a script's id for a script), -1 when none.
int32_t Asset_GetIndex(const char* name);

// The asset-tag store (design and chunk layout in the header).
#include "Files/Tags/Tags_Manager.h"

#include "Files/Code/Code_Console.h"
#include "Files/Tags/Asset_Lookup.h"
#include "Platform/CRobinHoodMap.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kTagsVersion = 1;
constexpr int kInitialCapacity = 128;

// Called by the map for a value it drops, such as the old list when Load inserts a repeated key;
// without it that list would leak.
void DeleteList(int32_t*, TagList** list) { delete *list; }

// The whole state of the tag store. The interned map holds pointers only, into the data block or
// into owned, so both must outlive its entries. The tag lists hold those same pointers.
struct Store {
    bool exists = false;
    CRobinHoodMap<const char*, const char*> interned;   // text -> its interned text
    CRobinHoodMap<int32_t, TagList*> lists{};           // asset key -> its tags
    std::vector<std::unique_ptr<char[]>> owned;         // texts added at run time
    // The lists are ours; the map frees only its slots.
    ~Store() { lists.ForEach([](int32_t, TagList* list) { delete list; }); }
};
Store g_Store;

// Starts an empty store and discards whatever was there, so callers that want to keep existing
// tags must test exists first.
void Create()
{
    TagManager::Reset();
    g_Store.interned.Init(kInitialCapacity);
    g_Store.lists.Init(kInitialCapacity);
    g_Store.lists.SetDeleteCallback(DeleteList);
    g_Store.exists = true;
}

// Null without a store, for a negative index or for an asset never tagged. The index test matters
// because Asset_Key keeps only 24 bits: -1 would otherwise turn into index 16777215.
TagList* ListOf(int32_t index, int32_t kind)
{
    if (!g_Store.exists || index < 0) return nullptr;
    TagList** list = g_Store.lists.FindElement(Asset_Key(index, kind));
    return list ? *list : nullptr;
}

// Compares pointers and not characters, so the tag must be an interned text; an equal text at
// another address is not found.
bool Contains(const TagList& list, const char* tag)
{
    return std::find(list.tags.begin(), list.tags.end(), tag) != list.tags.end();
}

// The interned forms of the given texts (a copy: the callers' arrays stay as they were).
std::vector<const char*> Interned(const char* const* texts, int count, bool create)
{
    // A negative count is treated as 0, which keeps the range valid.
    std::vector<const char*> out(texts, texts + std::max(count, 0));
    // InternTags moves the resolved texts to the front, and the resize cuts off what remains
    // behind them.
    out.resize(size_t(TagManager::InternTags(out.data(), int(out.size()), create)));
    return out;
}

// Reports the damage, drops everything loaded so far so that no half-read store remains, and
// returns false for Load to pass on.
bool Damaged(const char* what)
{
    Console_ErrorPrintf("TAGS chunk is damaged: %s lies outside the chunk\n", what);
    TagManager::Reset();
    return false;
}

} // namespace

// Order matters here. The lists are deleted while the map can still be walked, since the map frees
// only its slots, and the interned map is emptied before the owned texts its keys point into.
void TagManager::Reset()
{
    g_Store.lists.ForEach([](int32_t, TagList* list) { delete list; });
    g_Store.lists.FreeElements();
    g_Store.interned.FreeElements();
    g_Store.owned.clear();
    g_Store.exists = false;
}

// Replaces the store, then reads version, tag texts and asset entries in file order. Texts are not
// copied, so the data block must stay alive as long as the store does.
bool TagManager::Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    Create();
    if (!block.Contains(chunkOffset, chunkLength)) return Damaged("the chunk");
    const uint64_t end = chunkOffset + chunkLength;
    // A u32 inside the chunk.
    auto read = [&](uint64_t at, uint32_t* v) { return at + 4 <= end && block.U32(at, v); };

    uint32_t version;
    if (!read(chunkOffset, &version)) return Damaged("the version");
    // The fresh store is kept, empty but existing, so tags can still be added at run time.
    if (version != kTagsVersion) {
        g_DebugConsole.Output("unknown TAGS_VERSION:%d expected:%d\n", int(version), int(kTagsVersion));
        return false;
    }
    uint32_t tagCount;
    // The read proves that chunkOffset + 8 does not pass end, so the subtraction cannot wrap. The
    // count is widened to 64 bits because a large one times 4 would overflow 32.
    if (!read(chunkOffset + 4, &tagCount) || uint64_t(tagCount) * 4 > end - (chunkOffset + 8))
        return Damaged("the tag list");
    for (uint32_t i = 0; i < tagCount; ++i) {
        uint32_t offset = 0;
        read(chunkOffset + 8 + uint64_t(i) * 4, &offset);
        const char* text = block.String(offset);
        if (!text) return Damaged("a tag text");
        // The first address seen for a text becomes its identity; a later copy of the same text is
        // not inserted.
        if (!g_Store.interned.FindElement(text)) g_Store.interned.Insert(text, text);
    }

    // The asset list follows the tag offsets directly: with 3 tags its count is at chunkOffset + 8
    // + 12 = chunkOffset + 20.
    const uint64_t assetsAt = chunkOffset + 8 + uint64_t(tagCount) * 4;
    uint32_t assetCount;
    if (!read(assetsAt, &assetCount) || uint64_t(assetCount) * 4 > end - (assetsAt + 4))
        return Damaged("the asset list");
    for (uint32_t i = 0; i < assetCount; ++i) {
        uint32_t entry = 0, key, n;
        read(assetsAt + 4 + uint64_t(i) * 4, &entry);
        // The whole entry is checked before anything is allocated, so n cannot ask for more room
        // than the data block could fill.
        if (!block.U32(entry, &key) || !block.U32(uint64_t(entry) + 4, &n) ||
            !block.Contains(uint64_t(entry) + 8, uint64_t(n) * 4))
            return Damaged("an asset entry");
        auto* list = new TagList;
        list->tags.reserve(n);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t offset = 0;
            block.U32(uint64_t(entry) + 8 + uint64_t(k) * 4, &offset);
            const char* text = block.String(offset);
            if (!text) {
                // The list is not in the map yet, so Reset would not find it and it has to be
                // deleted here.
                delete list;
                return Damaged("a tag text of an asset entry");
            }
            const char** known = g_Store.interned.FindElement(text);
            if (!known) g_Store.interned.Insert(text, text);
            // Uses the address already interned when there is one; storing this entry's own
            // pointer would make Contains miss it later.
            const char* tag = known ? *known : text;
            if (!Contains(*list, tag)) list->tags.push_back(tag);
        }
        g_Store.lists.Insert(int32_t(key), list);   // a repeated key replaces (and frees) the earlier list
    }
    return true;
}

// Works in place: resolved never runs ahead of i, so no unread text is overwritten. With "a" and
// "b" known, {"a", "", "x", "b"} becomes {"a", "b"} and returns 2 without create; with create, "x"
// is kept too and the result is 3.
int TagManager::InternTags(const char** texts, int count, bool create)
{
    int resolved = 0;
    for (int i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (!text || !*text) continue;
        const char** known = g_Store.exists ? g_Store.interned.FindElement(text) : nullptr;
        const char* tag = known ? *known : nullptr;
        if (!tag && create) {
            // Create empties the store, which loses nothing here because none exists.
            if (!g_Store.exists) Create();
            const size_t n = std::strlen(text) + 1;
            // The copy is needed because the caller's text may not last as long as the store. When
            // owned grows it moves the smart pointers and not the characters, so interned
            // addresses stay valid.
            g_Store.owned.emplace_back(new char[n]);
            tag = static_cast<const char*>(std::memcpy(g_Store.owned.back().get(), text, n));
            g_Store.interned.Insert(tag, tag);
        }
        if (tag) texts[resolved++] = tag;
    }
    return resolved;
}

// Gives the asset a list on first use, then appends the tags it lacks. With {a} stored, adding a
// and b gives {a, b} and true; repeating the call gives false. The list is created even if no text
// resolves, and AssetCount then counts it.
bool TagManager::AddTags(int32_t index, int32_t kind, const char* const* texts, int count)
{
    if (index < 0) return false;
    // The store must exist before the list goes in: if InternTags created it later, the Create
    // there would wipe the new list.
    if (!g_Store.exists) Create();
    const int32_t key = Asset_Key(index, kind);
    TagList** slot = g_Store.lists.FindElement(key);
    TagList* list = slot ? *slot : nullptr;
    if (!list) {
        list = new TagList;
        g_Store.lists.Insert(key, list);
    }
    const std::vector<const char*> tags = Interned(texts, count, true);
    list->tags.reserve(list->tags.size() + tags.size());
    bool added = false;
    for (const char* tag : tags) {
        if (Contains(*list, tag)) continue;
        list->tags.push_back(tag);
        added = true;
    }
    return added;
}

// Texts are looked up without create, since a tag unknown to the store cannot be in a list. The
// order of tags is not kept: removing a from {a, b, c} leaves {c, b}. An emptied list stays in the
// map.
bool TagManager::RemoveTags(int32_t index, int32_t kind, const char* const* texts, int count)
{
    TagList* list = ListOf(index, kind);
    if (!list) return false;
    bool removed = false;
    for (const char* tag : Interned(texts, count, false)) {
        auto it = std::find(list->tags.begin(), list->tags.end(), tag);
        if (it == list->tags.end()) continue;
        *it = list->tags.back();                // the last text takes the removed one's place
        list->tags.pop_back();
        removed = true;
    }
    return removed;
}

// Empties the list but keeps it, so the asset still counts in AssetCount and the interned texts
// remain known.
bool TagManager::ClearTags(int32_t index, int32_t kind)
{
    TagList* list = ListOf(index, kind);
    if (!list) return false;
    list->tags.clear();
    return true;
}

bool TagManager::AssetHasTags(int32_t index, int32_t kind, const char* const* texts, int count, bool every)
{
    const TagList* list = ListOf(index, kind);
    if (!list) return false;
    const std::vector<const char*> tags = Interned(texts, count, false);
    if (every) {
        // Interned drops unknown and empty texts, so fewer results than requested means one of
        // them cannot be in the list. With count 0 the test passes and all_of over nothing is
        // true, whereas any_of below gives false.
        if (int(tags.size()) < std::max(count, 0)) return false;   // some text is no known tag
        return std::all_of(tags.begin(), tags.end(), [list](const char* t) { return Contains(*list, t); });
    }
    return std::any_of(tags.begin(), tags.end(), [list](const char* t) { return Contains(*list, t); });
}

// Hands out the live list, still owned by the store: later additions and removals show in it, and
// a Reset or a new load makes the pointer invalid.
const TagList* TagManager::GetTagsOfAsset(int32_t index, int32_t kind) { return ListOf(index, kind); }
int32_t TagManager::AssetCount() { return g_Store.exists ? int32_t(g_Store.lists.Count()) : 0; }
int32_t TagManager::TagCount() { return g_Store.exists ? int32_t(g_Store.interned.Count()) : 0; }

namespace {

// Calls f(key) for every asset whose list holds one of the given texts; false when none is known.
template <typename F>
bool ForAssetsWithTags(const char* const* texts, int count, F f)
{
    if (!g_Store.exists) return false;
    const std::vector<const char*> tags = Interned(texts, count, false);
    if (tags.empty()) return false;
    g_Store.lists.ForEach([&](int32_t key, TagList* list) {
        // any_of stops at the first match, so an asset carrying several of the tags is still
        // reported once.
        if (std::any_of(tags.begin(), tags.end(), [list](const char* t) { return Contains(*list, t); })) f(key);
    });
    return true;
}

} // namespace

// Collects into a local vector first, so names is replaced only on success. True with no names is
// possible, when the tag is known but no asset carries it.
bool TagManager::GetAssetsWithTags(const char* const* texts, int count, std::vector<const char*>* names)
{
    std::vector<const char*> out;
    out.reserve(256);
    if (!ForAssetsWithTags(texts, count, [&](int32_t key) {
            // The key is split back into its parts: 16777221 is kind 1, index 5. Tags can be added
            // for an index that has no asset, and such an entry is left out here.
            if (const char* name = Asset_GetName(Asset_KeyIndex(key), Asset_KeyKind(key))) out.push_back(name);
        }))
        return false;
    *names = std::move(out);
    return true;
}

// Unlike the name query, this does not check that the asset exists; it returns the stored index as
// it is.
bool TagManager::GetAssetIdsWithTags(const char* const* texts, int32_t kind, int count, std::vector<int32_t>* ids)
{
    std::vector<int32_t> out;
    out.reserve(256);
    if (!ForAssetsWithTags(texts, count, [&](int32_t key) {
            if (kind == -1 || Asset_KeyKind(key) == kind) out.push_back(Asset_KeyIndex(key));
        }))
        return false;
    *ids = std::move(out);
    return true;
}

bool Tags_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    return TagManager::Load(block, chunkOffset, chunkLength);
}

int32_t Asset_GetIndex(const char* name)
{
    // Asset_FindByName needs somewhere to write the kind, which is discarded here, so the caller
    // cannot tell which table the index belongs to.
    int32_t kind = -1;
    return Asset_FindByName(name, &kind);
}

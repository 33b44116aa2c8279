// The asset-tag store: the TAGS chunk reader, tags attached, queried and removed, and the names
// and ids of tagged assets.
#include "Files/Tags/Tags_Manager.h"

#include "Files/Path/Path_Main.h"
#include "Files/Run/Room_Resource.h"
#include "tests/Files/Data/ChunkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// What WriteTags writes for one asset. The key already combines kind and index, as Asset_Key makes
// it, and the tags keep their order in the entry.
struct AssetSpec {
    int32_t key;
    std::vector<std::string> tags;
};

// Offsets of what WriteTags wrote, for damaging it.
struct Written {
    // The chunk starts with the version at +0 and the tag count at +4, followed by one text offset
    // per tag from +8, then the asset count and one entry offset per asset. The length covers just
    // this part, not the asset entries behind it.
    uint32_t chunk, length;
    std::map<std::string, uint32_t> texts;      // the string offset of each tag text
    // Where each asset entry starts, in the order of the specs. An entry has its key at +0, its
    // tag count at +4 and its text offsets from +8, and the tests reach these fields by adding
    // those numbers.
    std::vector<uint32_t> entries;
};

// Texts first, then the chunk, then the asset entries. An asset tag that is not among `tags` is
// written as a text of its own.
Written WriteTags(ChunkWriter& w, uint32_t version, const std::vector<std::string>& tags,
                  const std::vector<AssetSpec>& assets)
{
    Written out;
    for (const std::string& t : tags) out.texts[t] = w.Text(t);
    // Gives the offset of a tag text and writes the text on its first use, so equal tags share one
    // offset unless a test patches in another.
    auto textOf = [&](const std::string& t) {
        auto it = out.texts.find(t);
        return it != out.texts.end() ? it->second : (out.texts[t] = w.Text(t));
    };
    // All texts must be written before the chunk begins. A text first written later would land
    // between the fields of the chunk or of an entry.
    for (const AssetSpec& a : assets)
        for (const std::string& t : a.tags) textOf(t);
    out.chunk = w.Here();
    w.U32(version);
    w.U32(uint32_t(tags.size()));
    for (const std::string& t : tags) w.U32(out.texts[t]);
    // The entry offsets are not known yet, so the list is written with open slots, and the loop
    // below fills slot i at slots + i * 4.
    const uint32_t slots = w.EntryList(uint32_t(assets.size()));
    // The length has to be taken here, before the entries are appended to the same writer.
    out.length = w.Here() - out.chunk;
    for (size_t i = 0; i < assets.size(); ++i) {
        const uint32_t at = w.I32(assets[i].key);
        out.entries.push_back(at);
        w.PatchU32(slots + uint32_t(i) * 4, at);
        w.U32(uint32_t(assets[i].tags.size()));
        for (const std::string& t : assets[i].tags) w.U32(out.texts[t]);
    }
    return out;
}

// Copies the tags in stored order, so the result stays usable after the list changes. A missing
// list and an empty one both come out empty; a test that needs the difference asks GetTagsOfAsset
// itself.
std::vector<std::string> TagsOf(int32_t index, int32_t kind)
{
    std::vector<std::string> out;
    if (const TagList* list = TagManager::GetTagsOfAsset(index, kind))
        for (const char* t : list->tags) out.push_back(t);
    return out;
}

using Texts = std::vector<const char*>;

// The list comes in by value, so a call that rearranges the pointers would touch only this copy
// and not the table of the test.
bool Add(int32_t index, int32_t kind, Texts t) { return TagManager::AddTags(index, kind, t.data(), int(t.size())); }
bool Remove(int32_t index, int32_t kind, Texts t) { return TagManager::RemoveTags(index, kind, t.data(), int(t.size())); }
bool Has(int32_t index, int32_t kind, Texts t, bool every)
{
    return TagManager::AssetHasTags(index, kind, t.data(), int(t.size()), every);
}

class AssetTags : public ::testing::Test {
protected:
    // The tag store, the paths and the rooms are global state. Clearing all three lets each test
    // count on an empty store and on default names that start again at 0, such as "__newpath0".
    void TearDown() override
    {
        TagManager::Reset();
        Path_FreeAll();
        Room_Init();
    }
};

TEST(AssetKey, KindInTheTopByte)
{
    // The kind fills the top byte and the index the lower 24 bits. An index that is too large
    // loses its top byte: 0x1234567 is cut to 0x234567, and kind 5 above it gives 0x05234567.
    EXPECT_EQ(Asset_Key(5, kAssetKind_Sprite), 0x01000005);
    EXPECT_EQ(Asset_Key(0x1234567, kAssetKind_Path), 0x05234567);
    EXPECT_EQ(Asset_KeyIndex(0x0C00002A), 42);
    EXPECT_EQ(Asset_KeyKind(0x0C00002A), kAssetKind_AnimCurve);
}

TEST_F(AssetTags, LoadsTheChunkWithInternedTexts)
{
    ChunkWriter w;
    // The second asset's "enemy" is a copy of the text at another offset.
    const uint32_t copyOfEnemy = w.Text("enemy");
    const Written chunk = WriteTags(w, 1, {"enemy", "boss", "water"},
                                    {{Asset_Key(5, kAssetKind_Sprite), {"enemy", "boss"}},
                                     {Asset_Key(2, kAssetKind_Path), {"water", "enemy"}}});
    // Offset 12 skips the key, the tag count and the first text offset, 4 bytes each, and so hits
    // the second tag of the second asset. It now refers to the other copy of "enemy".
    w.PatchU32(chunk.entries[1] + 12, copyOfEnemy);
    const DataBlock block = w.Block();
    ASSERT_TRUE(Tags_Load(block, chunk.chunk, chunk.length));

    EXPECT_EQ(TagsOf(5, kAssetKind_Sprite), (std::vector<std::string>{"enemy", "boss"}));
    EXPECT_EQ(TagsOf(2, kAssetKind_Path), (std::vector<std::string>{"water", "enemy"}));
    EXPECT_TRUE(TagsOf(5, kAssetKind_Path).empty());

    // Both lists hold the one interned text, inside the block.
    const char* enemy = reinterpret_cast<const char*>(block.base + chunk.texts.at("enemy"));
    // These checks compare addresses, not characters. Although the second asset refers to the
    // copy, its list must hold the pointer of the text from the chunk's own tag list.
    EXPECT_EQ(TagManager::GetTagsOfAsset(5, kAssetKind_Sprite)->tags[0], enemy);
    EXPECT_EQ(TagManager::GetTagsOfAsset(2, kAssetKind_Path)->tags[1], enemy);
    const char* asked[] = {"enemy"};
    ASSERT_EQ(TagManager::InternTags(asked, 1, false), 1);
    EXPECT_EQ(asked[0], enemy);
}

TEST_F(AssetTags, UnknownVersionLoadsNothing)
{
    ChunkWriter w;
    // The chunk is well formed apart from version 2, so the version alone causes the refusal.
    const Written chunk = WriteTags(w, 2, {"a"}, {{Asset_Key(0, kAssetKind_Object), {"a"}}});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Tags_Load(w.Block(), chunk.chunk, chunk.length));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown TAGS_VERSION:2 expected:1\n");
    EXPECT_EQ(TagManager::GetTagsOfAsset(0, kAssetKind_Object), nullptr);
    EXPECT_FALSE(Has(0, kAssetKind_Object, {"a"}, false));
}

TEST_F(AssetTags, DamagedChunksAreRefused)
{
    // Each case damages one field of a chunk with one tag and one asset. There the tag count is at
    // +4, the tag's text offset at +8, the asset count at +12 and the asset's entry offset at +16.
    struct Case {
        const char* what;
        void (*damage)(ChunkWriter&, const Written&);
    } cases[] = {
        {"tag count past the chunk", [](ChunkWriter& w, const Written& c) { w.PatchU32(c.chunk + 4, 50); }},
        {"tag text past the block", [](ChunkWriter& w, const Written& c) { w.PatchU32(c.chunk + 8, w.Here() + 9); }},
        {"asset count past the chunk", [](ChunkWriter& w, const Written& c) { w.PatchU32(c.chunk + 12, 1000); }},
        {"asset entry past the block", [](ChunkWriter& w, const Written& c) { w.PatchU32(c.chunk + 16, w.Here()); }},
        {"asset tag count past the block",
         [](ChunkWriter& w, const Written& c) { w.PatchU32(c.entries[0] + 4, 0x20000000u); }},
        {"asset tag text past the block",
         [](ChunkWriter& w, const Written& c) { w.PatchU32(c.entries[0] + 8, 0xFFFFFFFFu); }},
        {"text without its end", [](ChunkWriter& w, const Written& c) {
             // The entry with its one tag is 12 bytes long, so the cut leaves nothing behind it.
             // The single 'x' then becomes the last byte of the block, and the tag points at it: a
             // text that starts inside the block but has no NUL before the end.
             w.Truncate(c.entries[0] + 12);
             w.Bytes().push_back('x');
             w.PatchU32(c.entries[0] + 8, w.Here() - 1);
         }},
    };
    for (const Case& c : cases) {
        // A new writer for each case, so the damage of one case never mixes with that of another.
        ChunkWriter w;
        const Written chunk = WriteTags(w, 1, {"a"}, {{Asset_Key(3, kAssetKind_Room), {"a"}}});
        c.damage(w, chunk);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Tags_Load(w.Block(), chunk.chunk, chunk.length)) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("TAGS chunk is damaged"), std::string::npos) << c.what << ": " << out;
        // The refusal must also leave the asset without a list, not just report the damage.
        EXPECT_EQ(TagManager::GetTagsOfAsset(3, kAssetKind_Room), nullptr) << c.what;
        TagManager::Reset();
    }
}

TEST_F(AssetTags, AddAndRemove)
{
    // Without a TAGS chunk the first addition creates the store.
    EXPECT_TRUE(Add(1, kAssetKind_Sprite, {"new", "new"}));
    // The same text given twice in one call is stored once. The call still answers true, because
    // something was added; repeating it adds nothing and answers false.
    EXPECT_EQ(TagsOf(1, kAssetKind_Sprite), (std::vector<std::string>{"new"}));
    EXPECT_FALSE(Add(1, kAssetKind_Sprite, {"new"}));
    // Empty and null texts are skipped, which leaves nothing to add.
    EXPECT_FALSE(Add(1, kAssetKind_Sprite, {"", nullptr}));
    EXPECT_FALSE(Add(-1, kAssetKind_Sprite, {"x"}));
    EXPECT_TRUE(TagsOf(-1, kAssetKind_Sprite).empty());

    struct Case {
        const char* remove;
        std::vector<std::string> left;
    } cases[] = {
        {"b", {"a", "c"}},
        {"a", {"c", "b"}},      // the last text takes the removed one's place
        {"c", {"a", "b"}},
    };
    for (const Case& c : cases) {
        // In the first round there is no list yet and the call answers false, so its result is not
        // checked. Later it empties the list left by the previous case, which fixes the order a,
        // b, c for the removal.
        TagManager::ClearTags(4, kAssetKind_Path);     // a fresh list each case
        ASSERT_TRUE(Add(4, kAssetKind_Path, {"a", "b", "c"}));
        EXPECT_TRUE(Remove(4, kAssetKind_Path, {c.remove})) << c.remove;
        EXPECT_EQ(TagsOf(4, kAssetKind_Path), c.left) << c.remove;
    }
    EXPECT_FALSE(Remove(4, kAssetKind_Path, {"nothing-like-it"}));
    // The last case removed "c" and left a and b. The text itself is still known to the store, so
    // this takes another path than the unknown text above.
    EXPECT_FALSE(Remove(4, kAssetKind_Path, {"c"}));         // known, but not in this list
    EXPECT_FALSE(Remove(9, kAssetKind_Path, {"a"}));         // no list
    EXPECT_FALSE(Remove(-4, kAssetKind_Path, {"a"}));

    EXPECT_TRUE(TagManager::ClearTags(4, kAssetKind_Path));
    EXPECT_TRUE(TagsOf(4, kAssetKind_Path).empty());
    // The pointer tells an emptied list from a missing one, which TagsOf cannot. Clearing asset 9,
    // which never had a list, answers false.
    EXPECT_NE(TagManager::GetTagsOfAsset(4, kAssetKind_Path), nullptr);   // an empty list stays
    EXPECT_FALSE(TagManager::ClearTags(9, kAssetKind_Path));
    EXPECT_FALSE(TagManager::ClearTags(-1, kAssetKind_Path));
}

TEST_F(AssetTags, HasEveryAndHasAny)
{
    ASSERT_TRUE(Add(0, kAssetKind_Object, {"a", "b"}));
    ASSERT_TRUE(Add(1, kAssetKind_Object, {"c"}));          // "c" is known but not on asset 0
    // One unknown text makes "every" false, but "any" can still be met by another text. With no
    // texts at all, "every" is true and "any" is false.
    struct Case {
        Texts texts;
        bool every, any;
    } cases[] = {
        {{"a"}, true, true},
        {{"a", "b"}, true, true},
        {{"a", "unknown"}, false, true},
        {{"a", "c"}, false, true},
        {{"c"}, false, false},
        {{"unknown"}, false, false},
        {{}, true, false},
    };
    for (const Case& c : cases) {
        // The case without texts has no first element to read, so its label is chosen separately.
        const std::string what = c.texts.empty() ? "<none>" : std::string(c.texts[0]) + "," + std::to_string(c.texts.size());
        EXPECT_EQ(Has(0, kAssetKind_Object, c.texts, true), c.every) << what;
        EXPECT_EQ(Has(0, kAssetKind_Object, c.texts, false), c.any) << what;
    }
    // An empty question is answered with true only where a list exists; asset 7 has none.
    EXPECT_FALSE(Has(7, kAssetKind_Object, {}, true));     // no list
    EXPECT_FALSE(Has(0, kAssetKind_Sprite, {"a"}, false));  // the same index of another kind
}

TEST_F(AssetTags, InterningCopiesRunTimeTexts)
{
    char buffer[] = "fresh";
    // Without permission to create, an unseen text is not stored, so none of the four counts.
    const char* texts[] = {"", buffer, nullptr, "unknown"};
    EXPECT_EQ(TagManager::InternTags(texts, 4, false), 0);

    const char* created[] = {"", buffer, nullptr};
    // Of the three entries only the buffer's text counts. The answer is the number of pointers now
    // valid at the front of the array; what lies behind them is not to be used.
    ASSERT_EQ(TagManager::InternTags(created, 3, true), 1);
    EXPECT_NE(created[0], buffer);                          // an owned copy, compacted to the front
    EXPECT_STREQ(created[0], "fresh");
    // If the store had kept the caller's pointer, its text would now read "Fresh" and the lookup
    // of "fresh" below would fail.
    buffer[0] = 'F';                                        // the caller's text may change afterwards
    const char* again[] = {"fresh"};
    ASSERT_EQ(TagManager::InternTags(again, 1, false), 1);
    EXPECT_EQ(again[0], created[0]);
}

TEST_F(AssetTags, AssetsWithTagsByNameAndId)
{
    const int32_t p0 = Path_Add(), p1 = Path_Add();
    const int32_t room = Room_Add();
    ASSERT_TRUE(Add(p0, kAssetKind_Path, {"land", "sea"}));
    ASSERT_TRUE(Add(p1, kAssetKind_Path, {"sea"}));
    ASSERT_TRUE(Add(room, kAssetKind_Room, {"land"}));
    ASSERT_TRUE(Add(40, kAssetKind_Path, {"land"}));        // no such path: no name

    std::vector<const char*> names;
    // An unknown tag does not spoil the query. The first path carries both known tags and is still
    // named once.
    const Texts both = {"land", "sea", "unknown"};
    ASSERT_TRUE(TagManager::GetAssetsWithTags(both.data(), int(both.size()), &names));
    // Both results are sorted before comparing, so the test does not depend on the order in which
    // the store walks its assets.
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"__newpath0", "__newpath1", "__newroom0"}));

    // Kind -1 takes assets of all kinds. The ids carry no kind, so a path and a room with the same
    // number both appear. Asset 40 is found here although it has no name, because ids come from
    // the tag store alone.
    struct Case {
        Texts texts;
        int32_t kind;
        std::vector<int32_t> ids;
    } cases[] = {
        {{"land"}, -1, {p0, room, 40}},
        {{"land"}, kAssetKind_Path, {p0, 40}},
        {{"land"}, kAssetKind_Room, {room}},
        {{"sea", "land"}, kAssetKind_Path, {p0, p1, 40}},
        {{"sea"}, kAssetKind_Sprite, {}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ids;
        ASSERT_TRUE(TagManager::GetAssetIdsWithTags(c.texts.data(), c.kind, int(c.texts.size()), &ids));
        std::sort(ids.begin(), ids.end());
        std::vector<int32_t> want = c.ids;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(ids, want) << c.texts[0] << " kind " << c.kind;
    }

    const Texts unknown = {"unknown", ""};
    // Both outputs are filled beforehand to show that a query without a known tag answers false
    // and leaves them as they were.
    names = {"kept"};
    std::vector<int32_t> ids = {7};
    EXPECT_FALSE(TagManager::GetAssetsWithTags(unknown.data(), int(unknown.size()), &names));
    EXPECT_FALSE(TagManager::GetAssetIdsWithTags(unknown.data(), -1, int(unknown.size()), &ids));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(ids, std::vector<int32_t>{7});
}

TEST_F(AssetTags, AssetIndexByName)
{
    // The first path takes "__newpath0", so the lookup has to tell two paths apart and cannot pass
    // by answering with the first.
    Path_Add();
    const int32_t path = Path_Add();
    const int32_t room = Room_Add();
    // Names are compared with their case, and a path and a room are found through the same call.
    // Unknown, empty and null names give -1.
    struct { const char* name; int32_t index; } cases[] = {
        {"__newpath1", path}, {"__newroom0", room}, {"__NEWPATH1", -1}, {"", -1}, {nullptr, -1},
    };
    for (auto c : cases) EXPECT_EQ(Asset_GetIndex(c.name), c.index) << (c.name ? c.name : "<null>");
}

} // namespace

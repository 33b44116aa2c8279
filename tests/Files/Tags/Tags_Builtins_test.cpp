// The asset-tag built-ins: assets by index and kind, tag lists as strings or arrays, their errors.
#include "Files/Tags/Tags_Builtins.h"

#include "Files/Code/Code_String.h"
#include "Files/Data/Data_File.h"
#include "Files/Tags/Tags_Manager.h"
#include "tests/Files/Graphics_API/WinMetro/MatrixTestKit.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

RValue Text(const char* text) {
    RValue v;
    v.kind = RVK_UNDEFINED;
    RValue_SetString(&v, text);
    return v;
}
// The given values each hold one reference (an initializer list holds them, not copies of them);
// the array takes its own and the given ones are released.
RValue Texts(std::initializer_list<RValue> items) {
    // Create gives the array its first reference, which passes to the returned value. An empty
    // list makes an array of length 0, which the queries below treat as a list with no tags.
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    for (const RValue& v : items) {
        a->Append(v);
        // Elements of an initializer list are const, so the cast is what allows their references
        // to be given up here.
        RValue_FreeIfRef(const_cast<RValue*>(&v));
    }
    RValue out;
    out.arr = a;
    out.flags = 0;
    out.kind = RVK_ARRAY;
    return out;
}
// Gives -1 for a result that is no array, so a check for length 0 passes only on a real, empty
// array.
int Length(const Call& c) { return RValue_GetKind(&c.result) == RVK_ARRAY ? c.result.arr->Length() : -1; }

class TagBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        int id;
        // SetUp runs before each test while the built-in table outlives them, so the registration
        // is done only if one of the names is still missing.
        if (!BuiltinTable_Find("asset_add_tags", &id)) Tags_RegisterBuiltins();
        datafile::DataDesc d;
        datafile::AssetTagsDesc t;
        // The loaded data tags asset 2 of kind 1 with "ui". The tests add their own tags to asset
        // 3 of the same kind, which keeps loaded and added tags apart.
        t.kind = 1;
        t.index = 2;
        t.tags = {"ui"};
        d.tags.push_back(t);
        file = datafile::DataFile_Build(d);
        DataBlock block{file.data(), file.size()};
        std::vector<DataChunk> chunks;
        std::string error;
        ASSERT_TRUE(DataFile_Layout(block, &chunks, &error));
        for (const DataChunk& c : chunks) {
            if (c.tag == DataTag("TAGS")) { ASSERT_TRUE(Tags_Load(block, c.offset, c.length)); }
        }
    }
    void TearDown() override { TagManager::Reset(); }
    // Loaded tag texts point into these bytes, so they have to stay in place until TearDown has
    // reset the store. A local in SetUp would leave those pointers dangling.
    std::vector<uint8_t> file;
};

}  // namespace

// The calls build on each other: the first one tags asset 3, the queries read that state, and the
// last ones take the tags away again.
TEST_F(TagBuiltins, ListsIndicesKindsAndQueries) {
    // An array of two tag strings with a number between them adds the two strings only.
    EXPECT_EQ(Call("asset_add_tags", {RValue(3.0), Texts({Text("enemy"), RValue(5.0), Text("boss")}), RValue(1.0)}).real(), 1);
    EXPECT_EQ(Length(Call("asset_get_tags", {RValue(3.0), RValue(1.0)})), 2);
    EXPECT_EQ(Call("asset_has_tags", {RValue(3.0), Texts({Text("enemy"), Text("boss")}), RValue(1.0)}).real(), 1);
    // An asset with a tag list has every tag of an empty list, but not any tag of it, so the two
    // questions differ here.
    EXPECT_EQ(Call("asset_has_tags", {RValue(3.0), Texts({}), RValue(1.0)}).real(), 1);
    EXPECT_EQ(Call("asset_has_any_tag", {RValue(3.0), Texts({}), RValue(1.0)}).real(), 0);
    EXPECT_EQ(Call("asset_has_any_tag", {RValue(3.0), Text("ui"), RValue(1.0)}).real(), 0);
    // Kind -1 searches all kinds: asset 2 matches through "ui" from the file and asset 3 through
    // "boss" added above. With kind 0 the next query finds nothing, since both assets are of kind
    // 1.
    EXPECT_EQ(Length(Call("tag_get_asset_ids", {Texts({Text("ui"), Text("boss")}), RValue(-1.0)})), 2);
    EXPECT_EQ(Length(Call("tag_get_asset_ids", {Text("boss"), RValue(0.0)})), 0);
    EXPECT_EQ(Call("asset_remove_tags", {RValue(3.0), Text("boss"), RValue(1.0)}).real(), 1);
    // "enemy" is still attached at this point. After the clearing the asset answers with an empty
    // array.
    EXPECT_EQ(Call("asset_clear_tags", {RValue(3.0), RValue(1.0)}).real(), 1);
    EXPECT_EQ(Length(Call("asset_get_tags", {RValue(3.0), RValue(1.0)})), 0);
}

TEST_F(TagBuiltins, ErrorsAndBadTagLists) {
    EXPECT_EQ(Call("asset_add_tags", {RValue(3.0), Text("x")}).error, "asset_add_tags() - asset type argument is required");
    EXPECT_EQ(Call("asset_has_tags", {RValue(3.0)}).error, "asset_has_tag() - wrong number of arguments");
    EXPECT_EQ(Call("asset_clear_tags", {RValue(3.0)}).error, "asset_clear_tags() - asset type argument is required");
    const Call bad("asset_get_tags", {});
    EXPECT_EQ(bad.error, "asset_get_tags() - wrong number of arguments");
    EXPECT_EQ(Length(bad), 0);   // every failure still answers an array
    // A number is neither a tag string nor an array, so nothing is added and the answer is 0.
    EXPECT_EQ(Call("asset_add_tags", {RValue(3.0), RValue(42.0), RValue(1.0)}).real(), 0);
    EXPECT_EQ(Call("tag_get_assets", {RValue(1.0), RValue(2.0)}).error, "tag_get_assets() - wrong number of arguments");
}

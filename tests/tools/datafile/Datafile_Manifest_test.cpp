// The builder: what every file it writes holds, and the manifest reader's errors.
#include "Files/Data/Data_File.h"
#include "Files/Extension/Extension_Class.h"
#include "Files/Extension/Extension_Main.h"
#include "Scripts/Scripts_App.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace datafile;

namespace {
// Copies the four bytes out, since fields are read at positions that need not be aligned in
// memory. The caller keeps at + 4 inside the vector.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
// Gives the position of the chunk's body, or 0 when the tag is not found. The body's length is the
// word just before it, at the result minus 4. The walk trusts the stored lengths, so it needs a
// file whose chunks follow each other without gaps.
size_t Chunk(const std::vector<uint8_t>& b, const char* tag)
{
    for (size_t at = 8; at + 8 <= b.size(); at += 8 + Word(b, at + 4))
        if (std::memcmp(&b[at], tag, 4) == 0) return at + 8;
    return 0;
}
} // namespace

TEST(DatafileBuilder, EveryFileHasTheOneHeaderVersion)
{
    // An empty description, so each value checked below is one the builder supplies by itself.
    const auto b = DataFile_Build(DataDesc{});
    // The length word at byte 4 counts what follows the first 8 bytes, hence the 8 added to reach
    // the whole size.
    ASSERT_EQ(Word(b, 4) + 8, b.size());
    const size_t h = Chunk(b, "GEN8");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(b[h + 1], 17);                                    // bytecode version
    // The version is two bytes, low one first: 3072 is 0x0C00, so b[h + 2] is 0 and b[h + 3] is
    // 12. The shift binds tighter than the or.
    EXPECT_EQ(b[h + 2] | b[h + 3] << 8, 3072);                  // header version
    EXPECT_EQ(Word(b, h + 44), 2u);                             // major version: current generation
    EXPECT_NE(Word(b, h + 40), 0u);                             // a game name
    // A string field holds a position counted from the start of the file, and the text there ends
    // with a zero byte, so it can be read in place as a C string.
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[Word(b, h + 40)]), "Game");
    uint64_t mask;
    std::memcpy(&mask, &b[h + 112], 8);
    EXPECT_EQ(mask, kFeatureMask);                              // explicit, not all bits
    const size_t o = Chunk(b, "OPTN");
    // The first word is read as signed: a set top bit makes it negative, which is what marks the
    // layout.
    EXPECT_LT(int32_t(Word(b, o)), 0);                          // the newer layout
    EXPECT_EQ(Word(b, o + 4), 2u);
    // Tested apart from the whole word below, so that putting bit 28 into kDefaultOptionFlags
    // itself would still fail here.
    EXPECT_EQ(Word(b, o + 8) & (1u << 28), 0u);                 // sandbox stays on
    EXPECT_EQ(Word(b, o + 8), kDefaultOptionFlags);
    // Every chunk starts on a 4-byte boundary, so the code's words are aligned.
    for (size_t at = 8; at < b.size(); at += 8 + Word(b, at + 4)) EXPECT_EQ(at % 4, 0u);
}

TEST(DatafileBuilder, ManifestDescribesTheFile)
{
    DataDesc desc;
    std::string error;
    // The path starts from the source directory given by the build, so the test does not depend on
    // the directory it is run from.
    ASSERT_TRUE(DataDesc_ReadManifest(std::string(KK_SOURCE_DIR) + "/tests/Files/Data/data/game.json", &desc, &error)) << error;
    EXPECT_EQ(desc.header.gameName, "Map Creator Tool");
    EXPECT_EQ(desc.header.windowWidth, 1024);
    EXPECT_FLOAT_EQ(desc.header.fps, 30);
    ASSERT_EQ(desc.rooms.size(), 3u);
    // An absent room keeps its place in the list, so the rooms after it keep their numbers. That
    // is why the order below can name rooms 2 and 0.
    EXPECT_FALSE(desc.rooms[1].present);
    EXPECT_EQ(desc.roomOrder, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(desc.options.windowColour, 255u);
    ASSERT_EQ(desc.options.constants.size(), 4u);
    EXPECT_EQ(desc.options.constants[3].second, "Deluxe");
    // at() throws on a missing index, which the test framework reports as a failure instead of
    // reading past the end.
    EXPECT_EQ(desc.languages.at(1).texts.at(0), "Hallo");
    ASSERT_EQ(desc.pages.size(), 2u);
    EXPECT_EQ(desc.pages[0].width, 4u);                         // from the PNG
    EXPECT_FALSE(desc.pages[0].image.empty());
    EXPECT_TRUE(desc.pages[1].image.empty());
    // This page has no image to measure, yet it still carries a size.
    EXPECT_EQ(desc.pages[1].height, 32u);
    EXPECT_EQ(desc.textureEntries.at(1).originalWidth, 16);
    EXPECT_EQ(desc.code.size(), size_t(kAppEntryCount));        // the application's entries
    EXPECT_FALSE(desc.scripts.empty());
    EXPECT_FALSE(desc.globalInit.empty());
}

TEST(DatafileBuilder, ManifestErrorsSayWhatIsWrong)
{
    // One faulty manifest and a fragment of the message it must produce.
    struct Case {
        const char* text;
        const char* error;
    };
    // Near misses are listed side by side, because each must get its own message: an event with no
    // type and one with an empty type, or a frames table with too few lists ([[0]] for two tiles)
    // and one with uneven lists ([0] and [1, 0]). Some skeleton rows also fix the order of checks:
    // s.json cannot be read in them either, yet the bad key, the "frames" clash and the missing
    // texture entry are what gets reported.
    const Case cases[] = {
        {"{", "the manifest is not valid JSON"},
        {"[]", "the manifest must be an object"},
        {R"({"header": {"game_nam": "x"}})", "unknown key \"game_nam\" in \"header\""},
        {R"({"header": {"game_name": ""}})", "the game name must not be empty"},
        {R"({"header": {"game_id": "7"}})", "\"game_id\" must be an integer"},
        {R"({"rooms": [1]})", "a room name must be a string"},
        {R"({"room_order": ["a"]})", "\"room_order\" holds room numbers"},
        {R"({"options": {"constants": [["a"]]}})", "each constant must be [name, value]"},
        {R"({"language": {"keys": ["k"], "languages": [{"name": "L", "texts": []}]}})", "language \"L\" needs one text per key"},
        {R"({"texture_pages": [{"image": "missing.png"}]})", "cannot read the image /nonexistent/missing.png"},
        {R"({"application": 1})", "\"application\" must be true or false"},
        {R"({"objects": [{"name": "a", "colour": 1}]})", "unknown key \"colour\" in an object type"},
        {R"({"objects": [{"name": "a", "parent": "b"}]})", "no object type is named \"b\""},
        {R"({"objects": [{"name": "a", "solid": 1}]})", "\"solid\" must be true or false"},
        {R"({"objects": [{"name": "a", "events": [{"code": 1}]}]})", "an event needs a \"type\""},
        {R"({"objects": [{"name": "a", "events": [{"type": "jump"}]}]})", "unknown event type \"jump\""},
        {R"({"objects": [{"name": "a", "events": [{"type": ""}]}]})", "unknown event type \"\""},
        {R"({"objects": [{"name": "a", "events": [{"type": -1}]}]})", "an event type must not be negative"},
        {R"({"objects": [{"name": "a", "events": [{"type": 4, "subtype": "z"}]}]})", "no object type is named \"z\""},
        {R"({"objects": [{"name": "a", "events": [{"type": 0, "code": "nothing"}]}]})", "no code entry is named \"nothing\""},
        {R"({"objects": [{"name": "a", "physics": {"vertices": [[1]]}}]})", "each physics vertex must be [x, y]"},
        {R"({"timelines": [{"name": "t", "moments": [{"time": 5}, {"time": 5}]}]})", "timeline \"t\" has two moments at 5"},
        {R"({"timelines": [{"name": "t", "moments": [{"code": 5}]}]})", "a moment of timeline \"t\" needs a \"time\""},
        {R"({"timelines": [{"name": "t", "moments": [{"time": "5"}]}]})", "\"time\" must be an integer"},
        {R"({"paths": [{"name": "p", "kind": "curved"}]})", "path \"p\": \"kind\" must be \"straight\" or \"smooth\""},
        {R"({"paths": [{"name": "p", "points": [[1, 2, 3, 4]]}]})", "each path point must be [x, y] or [x, y, speed]"},
        {R"({"backgrounds": [{"name": "b", "texture_entry": 0}]})", "background \"b\": there is no texture entry 0"},
        {R"({"backgrounds": [{"name": "b", "tileset": {"tile_count": 2, "frames": [[0]]}}]})",
         "background \"b\": \"frames\" needs one list of tile ids per tile, all of one length"},
        {R"({"backgrounds": [{"name": "b", "tileset": {"tile_count": 2, "frames": [[0], [1, 0]]}}]})",
         "background \"b\": \"frames\" needs one list of tile ids per tile"},
        {R"({"backgrounds": [{"name": "b", "tileset": {"tile_count": -1}}]})", "background \"b\": \"tile_count\" must not be negative"},
        {R"({"tags": [{"kind": "actor", "index": 0}]})", "unknown asset kind \"actor\""},
        {R"({"tags": [{"kind": "sprite", "tags": ["a"]}]})", "a tagged asset needs either \"asset\" or \"index\""},
        {R"({"tags": [{"kind": "sprite", "asset": "spr", "index": 1}]})", "a tagged asset needs either \"asset\" or \"index\""},
        {R"({"tags": [{"kind": "sprite", "asset": "spr"}]})", "assets of this kind are given by \"index\""},
        {R"({"tags": [{"kind": "room", "asset": "rm_none"}]})", "no room is named \"rm_none\""},
        {R"({"rooms": [null], "tags": [{"kind": "room", "asset": ""}]})", "no room is named \"\""},
        {R"({"tags": [{"kind": "sound", "index": -2}]})", "an asset index must not be negative"},
        {R"({"sprites": [{"name": "s", "skeleton": {"json": "s.json", "atlas": "s.atlas", "bones": []}}]})",
         "unknown key \"bones\" in a skeleton"},
        {R"({"sprites": [{"name": "s", "frames": [-1], "skeleton": {"json": "s.json", "atlas": "s.atlas"}}]})",
         "sprite \"s\": a skeleton sprite has no \"frames\" or \"masks\""},
        {R"({"sprites": [{"name": "s", "skeleton": {"json": "s.json", "atlas": "s.atlas", "pages": [0]}}]})",
         "sprite \"s\": there is no texture entry 0"},
        {R"({"sprites": [{"name": "s", "skeleton": {"json": "s.json"}}]})",
         "sprite \"s\": a skeleton needs its \"json\" and \"atlas\" files"},
        {R"({"sprites": [{"name": "s", "skeleton": {"json": "s.json", "atlas": "s.atlas"}}]})",
         "sprite \"s\": cannot read /nonexistent/s.json"},
    };
    for (const Case& c : cases) {
        DataDesc desc;
        std::string error;
        // File names in a manifest are taken relative to the second argument, so "missing.png"
        // turns up in the message as /nonexistent/missing.png.
        EXPECT_FALSE(DataDesc_ParseManifest(c.text, "/nonexistent", &desc, &error)) << c.text;
        // The search is for a fragment, so a row need not repeat the whole message.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(DatafileBuilder, ContainerHoldsTheChunksAsGiven)
{
    // The first chunk's tag is at 8, its length at 12 and its three bytes at 16 to 18. One filler
    // byte at 19 brings the next tag to 20.
    const auto b = DataFile_Container({{"DBGI", {1, 2, 3}}, {"INST", {}}});
    EXPECT_EQ(Word(b, 4) + 8, b.size());
    // The stored length stays 3 and leaves the filler out. Chunk would step from 8 to 19 here, so
    // this test reads fixed positions instead.
    EXPECT_EQ(Word(b, 12), 3u);
    EXPECT_EQ(b[18], 3);
    EXPECT_EQ(std::memcmp(&b[20], "INST", 4), 0);               // aligned after the odd chunk
}

TEST(DatafileBuilder, ManifestResourcesResolveNamesToNumbers)
{
    // Code entries of the application are named by their symbols.
    const std::string entry = App_Entries()[5].symbol;
    // The raw string is closed and opened again around entry to splice the symbol in. obj_child
    // names a parent that appears later, with a null slot between them, so names must be resolved
    // after the whole list is known and obj_parent must come out as number 2.
    const std::string text = R"({"application": true,
        "rooms": ["rm_a"],
        "objects": [{"name": "obj_child", "parent": "obj_parent",
                     "events": [{"type": "collision", "subtype": "obj_parent", "code": ")" + entry + R"("},
                                {"type": 7, "subtype": 12, "code": 3}, {"type": "precreate"}]},
                    null, {"name": "obj_parent"}],
        "timelines": [{"name": "tl", "moments": [{"time": 9, "code": 1}, {"time": -3, "code": 2}]}],
        "paths": [{"name": "p", "kind": "smooth", "points": [[1, 2], [3, 4, 5]]}],
        "texture_entries": [{"page": 0, "width": 4, "height": 4}],
        "backgrounds": [{"name": "ts", "texture_entry": 0, "tileset": {"tile_count": 2}}, null],
        "tags": [{"kind": "object", "asset": "obj_parent", "tags": ["t"]}, {"kind": "tileset", "asset": "ts", "tags": []},
                 {"kind": "timeline", "asset": "tl", "tags": ["t"]}, {"kind": "room", "asset": "rm_a", "tags": ["r"]}]})";
    DataDesc desc;
    std::string error;
    ASSERT_TRUE(DataDesc_ParseManifest(text, "", &desc, &error)) << error;
    ASSERT_EQ(desc.objects.size(), 3u);
    EXPECT_FALSE(desc.objects[1].present);
    EXPECT_EQ(desc.objects[0].parent, 2);                      // a later object type, by name
    ASSERT_EQ(desc.objects[0].events.size(), 3u);
    // "collision" becomes event type 4, and its subtype is the number of the object type it names.
    EXPECT_EQ(desc.objects[0].events[0].type, 4);
    EXPECT_EQ(desc.objects[0].events[0].subtype, 2);
    EXPECT_EQ(desc.objects[0].events[0].code, 5);              // the entry's position in the code table
    // With a plain number as the subtype nothing is looked up: 12 stays 12.
    EXPECT_EQ(desc.objects[0].events[1].subtype, 12);
    // "precreate" becomes type 14, and an event without "code" gets -1 as its entry.
    EXPECT_EQ(desc.objects[0].events[2].type, 14);
    EXPECT_EQ(desc.objects[0].events[2].code, -1);
    EXPECT_TRUE(desc.objects[0].visible);                      // the defaults
    EXPECT_FLOAT_EQ(desc.objects[0].physics.friction, 0.2f);
    EXPECT_EQ(desc.timelines[0].moments.size(), 2u);           // the writer sorts them
    EXPECT_TRUE(desc.paths[0].smooth);
    EXPECT_FALSE(desc.paths[0].closed);
    EXPECT_EQ(desc.paths[0].precision, 4u);
    // A point of two numbers takes the default speed of 100; the third number of [3, 4, 5]
    // replaces it with 5.
    EXPECT_FLOAT_EQ(desc.paths[0].points[0].speed, 100);
    EXPECT_FLOAT_EQ(desc.paths[0].points[1].speed, 5);
    EXPECT_TRUE(desc.backgrounds[0].hasTileset);
    // Leaving "frames" out of a tileset is accepted and gives an empty table, unlike a table of
    // the wrong shape.
    EXPECT_TRUE(desc.backgrounds[0].tileset.frames.empty());
    ASSERT_EQ(desc.tags.size(), 4u);
    // Pairs of kind and index in the order of the manifest: object type 2, then the tileset, the
    // timeline and the room, each number 0 of its own kind. The tileset's tag list is empty, but
    // its record is kept.
    const int32_t keys[][2] = {{0, 2}, {9, 0}, {8, 0}, {3, 0}};
    for (size_t i = 0; i < desc.tags.size(); ++i) {
        EXPECT_EQ(desc.tags[i].kind, keys[i][0]) << i;
        EXPECT_EQ(desc.tags[i].index, keys[i][1]) << i;
    }
}

TEST(DatafileBuilder, ResourceChunksAreWrittenOnlyWhenThereAreResources)
{
    const auto empty = DataFile_Build(DataDesc{});
    // Chunk returns 0 for an absent tag, so this proves that the whole chunk is left out, not
    // written with a count of zero.
    for (const char* tag : {"OBJT", "TMLN", "PATH", "BGND", "TAGS"}) EXPECT_EQ(Chunk(empty, tag), 0u) << tag;

    DataDesc desc;
    // Each pair is a time and a code entry. The description is filled in by hand because the
    // manifest reader refuses two moments at the same time, and the two at 20 are what show that
    // the sort is stable.
    desc.timelines.push_back({true, "tl", {{20, 2}, {10, 1}, {20, 3}, {-5, 0}}});
    desc.textureEntries.push_back({});
    desc.textureEntries.push_back({});
    // The 1 is the texture entry, the second of the two added above, so a mix-up with entry 0
    // would show.
    desc.backgrounds.push_back({true, "bg", false, false, false, 1, false, {}});
    const auto b = DataFile_Build(desc);
    // Moments sorted by time; equal times keep their order.
    const size_t tl = Word(b, Chunk(b, "TMLN") + 4);
    // The timeline record holds the moment count at 4, then one pair of words for each moment from
    // 8 on: its time and the position of its action list.
    ASSERT_EQ(Word(b, tl + 4), 4u);
    // With {20, 2} given before {20, 3}, codes 2 and 3 must keep that order at the end.
    const int32_t times[] = {-5, 10, 20, 20}, codes[] = {0, 1, 2, 3};
    for (uint32_t m = 0; m < 4; ++m) {
        EXPECT_EQ(int32_t(Word(b, tl + 8 + 8 * m)), times[m]) << m;
        // For m = 1 the time is at tl + 16 and the action list's position at tl + 20.
        const uint32_t actions = Word(b, tl + 12 + 8 * m);
        ASSERT_EQ(Word(b, actions), 1u);
        // The list is a count followed by positions, so two hops lead to the single action, whose
        // code entry is the word at 32.
        EXPECT_EQ(int32_t(Word(b, Word(b, actions + 4) + 32)), codes[m]) << m;
    }
    // The background names the second TPAG entry and has no tileset block (marker 1).
    const size_t bg = Word(b, Chunk(b, "BGND") + 4);
    // The TPAG body starts with its count, and the entry positions follow at 4 and 8, so the word
    // at 8 belongs to entry 1. The background stores that position in the file, not the entry's
    // number.
    EXPECT_EQ(Word(b, bg + 16), Word(b, Chunk(b, "TPAG") + 8));
    EXPECT_EQ(Word(b, bg + 20), 1u);
}

// Extension packages of the manifest, read back through the loader.
TEST(DatafileExtensions, PackagesFilesAndFunctionsLoadAsWritten)
{
    DataDesc desc;
    std::string error;
    // The null package, the function without "symbol" and "result", and the file without functions
    // each exercise a default of the reader.
    ASSERT_TRUE(DataDesc_ParseManifest(R"({"extensions": [null, {"name": "shell", "files": [
        {"file": "libshell.so", "init": "shell_init", "functions": [
          {"name": "open_raw", "id": 7, "symbol": "open_impl", "result": "string", "arguments": ["string", "real"]},
          {"name": "count", "id": 9}]},
        {"file": "empty.so"}]}]})", "", &desc, &error)) << error;
    const std::vector<uint8_t> bytes = DataFile_Build(desc);
    const size_t at = Chunk(bytes, "EXTN");
    ASSERT_NE(at, 0u);
    // The length word stands directly before the chunk's body, so at - 4 reads it.
    ASSERT_TRUE(Extension_Load(DataBlock{bytes.data(), bytes.size()}, at, Word(bytes, at - 4)));
    ASSERT_EQ(Extension_PackageCount(), 2);
    EXPECT_EQ(Extension_Package(0), nullptr) << "a null slot stays empty";
    const CExtensionPackage* p = Extension_Package(1);
    // Stops the test here on a null pointer, since p is followed on the next lines.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "shell");
    EXPECT_EQ(p->folderName, "shell") << "the folder defaults to the name";
    ASSERT_EQ(p->files.size(), 2u);
    EXPECT_TRUE(p->options.empty());
    const CExtensionFile& f = *p->files[0];
    EXPECT_EQ(f.fileName, "libshell.so");
    EXPECT_EQ(f.initName, "shell_init");
    EXPECT_EQ(f.finalName, "");
    ASSERT_EQ(f.functions.size(), 2u);
    const CExtensionFunction& open = *f.functions[0];
    EXPECT_EQ(open.name, "open_raw");
    EXPECT_EQ(open.externalName, "open_impl");
    EXPECT_EQ(open.id, 7);
    // Types come back as numbers: "string" is 1 and "real" is 2.
    EXPECT_EQ(open.returnType, 1);
    EXPECT_EQ(open.argCount, 2);
    EXPECT_EQ(open.ArgType(0), 1);
    EXPECT_EQ(open.ArgType(1), 2);
    const CExtensionFunction& count = *f.functions[1];
    EXPECT_EQ(count.externalName, "count") << "the symbol defaults to the name";
    // A function without "result" gets 2, the number of "real".
    EXPECT_EQ(count.returnType, 2);
    EXPECT_EQ(count.argCount, 0);
    EXPECT_TRUE(p->files[1]->functions.empty());
    // Ends the use of the loaded packages; p and the references taken from it must not be read
    // after this.
    Extension_Free();
}

TEST(DatafileExtensions, ManifestErrorsSayWhatIsWrong)
{
    // Each manifest is paired with a telling part of its message. The last row fails on a path
    // that cannot be read, the others on the shape of an extension.
    const struct {
        const char* manifest;
        const char* error;
    } rows[] = {
        {R"({"extensions": [{"name": "x", "files": [{"functions": [{"id": 1}]}]}]})", "needs a \"name\""},
        {R"({"extensions": [{"name": "x", "files": [{"functions": [{"name": "f", "result": "text"}]}]}]})", "\"result\" must be"},
        {R"({"extensions": [{"name": "x", "files": [{"functions": [{"name": "f", "arguments": [1]}]}]}]})", "must be a string"},
        {R"({"extensions": [{"name": "x", "files": [{"functions": [{"name": "f", "arguments":
            ["real","real","real","real","real","real","real","real","real","real","real","real","real","real","real","real","real"]}]}]}]})",
         "at most 16"},
        {R"({"extensions": [{"name": "x", "library": "y"}]})", "unknown key \"library\""},
        {R"({"asset_sprites": "/nonexistent"})", "cannot read"},
    };
    for (const auto& r : rows) {
        DataDesc desc;
        std::string error;
        EXPECT_FALSE(DataDesc_ParseManifest(r.manifest, "", &desc, &error)) << r.manifest;
        EXPECT_NE(error.find(r.error), std::string::npos) << r.manifest << " -> " << error;
    }
}

TEST(DatafileBuilder, ManifestShadersAndEffects)
{
    DataDesc d;
    std::string error;
    // The first shader names existing native programs; the second gives an error text in place of
    // its vertex program and has no pixel program at all.
    ASSERT_TRUE(DataDesc_ParseManifest(R"({"shaders": [
        {"name": "sh_tint", "vertex": "kk_default_vs", "pixel": "kk_tint_ps", "attributes": ["in_Position"]},
        {"name": "sh_broken", "vertex": {"error": "line 1: oops"}}],
        "effects": [{"name": "_filter_x", "definition": {"name": "_filter_x", "type": "filter"}}]})", "", &d, &error))
        << error;
    ASSERT_EQ(d.shaders.size(), 2u);
    EXPECT_FALSE(d.shaders[0].vertex.empty());
    EXPECT_FALSE(d.shaders[0].pixel.empty());
    // The error text is stored in the program's bytes. Building a string from the bare pointer
    // relies on a zero byte after the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.shaders[1].vertex.data())), "line 1: oops");
    EXPECT_TRUE(d.shaders[1].pixel.empty());
    ASSERT_EQ(d.effects.size(), 1u);
    // The manifest has a space after the colon and this text has none, so the definition is
    // written out anew in compact form, not copied.
    EXPECT_NE(d.effects[0].json.find("\"type\":\"filter\""), std::string::npos);
    const std::vector<uint8_t> file = DataFile_Build(d);
    const size_t shdr = Chunk(file, "SHDR");
    ASSERT_NE(shdr, 0u);
    // The chunk's first word is the number of shaders, and the one that holds an error counts too.
    EXPECT_EQ(Word(file, shdr), 2u);
    EXPECT_NE(Chunk(file, "FEDS"), 0u);

    // A second description, so the failing manifest cannot disturb the one checked above.
    DataDesc bad;
    EXPECT_FALSE(DataDesc_ParseManifest(R"({"shaders": [{"name": "s", "pixel": "no_such_ps"}]})", "", &bad, &error));
    EXPECT_NE(error.find("no native pixel program \"no_such_ps\""), std::string::npos) << error;
}

TEST(DatafileBuilder, ManifestGlslSourcesGoToProgramSlotsFiveAndSix)
{
    // Ends with a slash because the file names are appended to it directly.
    const std::string dir = ::testing::TempDir() + "kk_glsl_manifest/";
    // Succeeds when the directory is already there, and opening the two streams truncates old
    // files, so leftovers of an earlier run are overwritten.
    std::filesystem::create_directories(dir);
    const std::string vs = "attribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n";
    const std::string fs = "void main() { gl_FragColor = vec4(1.0); }\n";
    // Each stream is a temporary that flushes and closes at the end of its statement, so both
    // files are complete before the manifest is read.
    std::ofstream(dir + "v.vsh") << vs;
    std::ofstream(dir + "f.fsh") << fs;
    DataDesc d;
    std::string error;
    ASSERT_TRUE(DataDesc_ParseManifest(R"({"shaders": [{"name": "sh_gl", "glsl_vertex": "v.vsh", "glsl_fragment": "f.fsh"}]})",
                                       dir, &d, &error)) << error;
    ASSERT_EQ(d.shaders.size(), 1u);
    EXPECT_EQ(d.shaders[0].glslVertex, vs);
    EXPECT_EQ(d.shaders[0].glslFragment, fs);
    const std::vector<uint8_t> file = DataFile_Build(d);
    const size_t shdr = Chunk(file, "SHDR");
    ASSERT_NE(shdr, 0u);
    // The count comes first in the chunk, so the word at 4 is the position of the first shader's
    // record.
    const size_t entry = Word(file, shdr + 4);
    // Program slots 5 and 6 are the words at 24 and 28 of the record. Each holds the position of a
    // text in the file, and 0 would mean that there is none.
    const uint32_t slot5 = Word(file, entry + 24), slot6 = Word(file, entry + 28);
    ASSERT_NE(slot5, 0u);
    ASSERT_NE(slot6, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + slot5)), vs);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + slot6)), fs);

    DataDesc bad;
    EXPECT_FALSE(DataDesc_ParseManifest(R"({"shaders": [{"name": "s", "glsl_vertex": "missing.vsh"}]})", dir, &bad, &error));
    EXPECT_NE(error.find("cannot read the GLSL ES program"), std::string::npos) << error;
    // Must follow the second parse, which still takes dir as its base directory.
    std::filesystem::remove_all(dir);
}

TEST(DatafileBuilder, RoomViewsAreOnOnlyWhenTheRoomHasViews)
{
    // The JSON of one room, the switch it must end up with, and whether a warning is due.
    struct Case {
        const char* room;
        bool viewsEnabled;
        bool warned;
    };
    // A written "views_enabled" decides; without it, a list with at least one view turns views on.
    // A warning is due when they are on but no view is visible, either because there is none or
    // because each is hidden. The row with false and one view shows that the switch beats the list
    // and that nothing is warned about while views are off.
    const Case cases[] = {
        {R"({"name": "rm"})", false, false},
        {R"({"name": "rm", "views": []})", false, false},
        {R"({"name": "rm", "views_enabled": false})", false, false},
        {R"({"name": "rm", "views": [{"view": [0, 0, 320, 240], "port": [0, 0, 320, 240]}]})", true, false},
        {R"({"name": "rm", "views_enabled": false, "views": [{}]})", false, false},
        {R"({"name": "rm", "views_enabled": true})", true, true},
        {R"({"name": "rm", "views": [{"visible": false}]})", true, true},
    };
    for (const Case& c : cases) {
        DataDesc desc;
        std::string error;
        const std::string manifest = std::string(R"({"rooms": [)") + c.room + "]}";
        ASSERT_TRUE(DataDesc_ParseManifest(manifest, "/nonexistent", &desc, &error)) << c.room << " -> " << error;
        ASSERT_EQ(desc.rooms.size(), 1u);
        EXPECT_EQ(desc.rooms[0].viewsEnabled, c.viewsEnabled) << c.room;
        const std::vector<std::string> warnings = Rooms_Warnings(desc.rooms);
        // One room can give at most one warning here, so the count is checked exactly.
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.room;
        // EXPECT_EQ does not stop the test, so the empty check keeps warnings[0] from being read
        // when the count was wrong.
        if (c.warned && !warnings.empty()) EXPECT_NE(warnings[0].find("room \"rm\" has views enabled and no visible view"), std::string::npos);
    }
}

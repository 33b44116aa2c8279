// The builder: what every file it writes holds, and the manifest reader's errors.
#include "Files/Data/Data_File.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace datafile;

namespace {
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
size_t Chunk(const std::vector<uint8_t>& b, const char* tag)
{
    for (size_t at = 8; at + 8 <= b.size(); at += 8 + Word(b, at + 4))
        if (std::memcmp(&b[at], tag, 4) == 0) return at + 8;
    return 0;
}
} // namespace

TEST(DatafileBuilder, EveryFileHasTheOneHeaderVersion)
{
    const auto b = DataFile_Build(DataDesc{});
    ASSERT_EQ(Word(b, 4) + 8, b.size());
    const size_t h = Chunk(b, "GEN8");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(b[h + 1], 17);                                    // bytecode version
    EXPECT_EQ(b[h + 2] | b[h + 3] << 8, 3072);                  // header version
    EXPECT_EQ(Word(b, h + 44), 2u);                             // major version: current generation
    EXPECT_NE(Word(b, h + 40), 0u);                             // a game name
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[Word(b, h + 40)]), "Game");
    uint64_t mask;
    std::memcpy(&mask, &b[h + 112], 8);
    EXPECT_EQ(mask, kFeatureMask);                              // explicit, not all bits
    const size_t o = Chunk(b, "OPTN");
    EXPECT_LT(int32_t(Word(b, o)), 0);                          // the newer layout
    EXPECT_EQ(Word(b, o + 4), 2u);
    EXPECT_EQ(Word(b, o + 8) & (1u << 28), 0u);                 // sandbox stays on
    EXPECT_EQ(Word(b, o + 8), kDefaultOptionFlags);
    // Every chunk starts on a 4-byte boundary, so the code's words are aligned.
    for (size_t at = 8; at < b.size(); at += 8 + Word(b, at + 4)) EXPECT_EQ(at % 4, 0u);
}

TEST(DatafileBuilder, ManifestDescribesTheFile)
{
    DataDesc desc;
    std::string error;
    ASSERT_TRUE(DataDesc_ReadManifest(std::string(KK_SOURCE_DIR) + "/tests/Files/Data/data/game.json", &desc, &error)) << error;
    EXPECT_EQ(desc.header.gameName, "Map Creator Tool");
    EXPECT_EQ(desc.header.windowWidth, 1024);
    EXPECT_FLOAT_EQ(desc.header.fps, 30);
    ASSERT_EQ(desc.rooms.size(), 3u);
    EXPECT_FALSE(desc.rooms[1].present);
    EXPECT_EQ(desc.roomOrder, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(desc.options.windowColour, 255u);
    ASSERT_EQ(desc.options.constants.size(), 4u);
    EXPECT_EQ(desc.options.constants[3].second, "Deluxe");
    EXPECT_EQ(desc.languages.at(1).texts.at(0), "Hallo");
    ASSERT_EQ(desc.pages.size(), 2u);
    EXPECT_EQ(desc.pages[0].width, 4u);                         // from the PNG
    EXPECT_FALSE(desc.pages[0].image.empty());
    EXPECT_TRUE(desc.pages[1].image.empty());
    EXPECT_EQ(desc.pages[1].height, 32u);
    EXPECT_EQ(desc.textureEntries.at(1).originalWidth, 16);
    EXPECT_EQ(desc.code.size(), 67u);                           // the application's entries
    EXPECT_FALSE(desc.scripts.empty());
    EXPECT_FALSE(desc.globalInit.empty());
}

TEST(DatafileBuilder, ManifestErrorsSayWhatIsWrong)
{
    struct Case {
        const char* text;
        const char* error;
    };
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
    };
    for (const Case& c : cases) {
        DataDesc desc;
        std::string error;
        EXPECT_FALSE(DataDesc_ParseManifest(c.text, "/nonexistent", &desc, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(DatafileBuilder, ContainerHoldsTheChunksAsGiven)
{
    const auto b = DataFile_Container({{"DBGI", {1, 2, 3}}, {"INST", {}}});
    EXPECT_EQ(Word(b, 4) + 8, b.size());
    EXPECT_EQ(Word(b, 12), 3u);
    EXPECT_EQ(b[18], 3);
    EXPECT_EQ(std::memcmp(&b[20], "INST", 4), 0);               // aligned after the odd chunk
}

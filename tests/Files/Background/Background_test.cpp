// Backgrounds and tilesets: the BGND chunk reader, the table, and drawing through a texture-page
// entry or a texture of their own, read back from the software device.
#include "Files/Background/Background_Main.h"

#include "Files/Graphics/TBitmap.h"
#include "Files/Data/Data_File.h"
#include "tests/Files/Data/ChunkWriter.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fields stand in the order in which the writer puts them into a tileset block. frames is one
// flat table with frameCount numbers for each tile, so its length should be frameCount *
// tileCount; the writer emits whatever is there and does not check it.
struct TilesetSpec {
    int32_t tileWidth, tileHeight, hsep, vsep, columns, frameCount, tileCount;
    uint64_t frameLength;
    std::vector<uint32_t> frames;
};

// entry is written just when withEntry is set, and tileset just when marker is above 1, so a spec
// can leave either one empty.
struct BackgroundSpec {
    const char* name;               // null: empty slot
    uint32_t transparent, smooth, preload;
    bool withEntry;
    TPageEntry entry;
    uint32_t marker;
    TilesetSpec tileset;
};

// Offsets of what WriteBackgrounds wrote, for damaging it.
struct Written {
    // chunk is the position of the entry count, and length runs to the end of the last name
    // written.
    uint32_t chunk, length;
    // One position per slot, with 0 for an empty slot, so the index here is the background index.
    std::vector<uint32_t> entries;
};

// Lays out the count, the slot list, and then for each background its record, its optional page
// entry and its name. Name and page entry follow the record, so their offsets are written as 0
// first and patched once known. Record offsets used below: name 0, page entry 16, marker 20, tile
// width 24, frame count 44, tile count 48, frame table 64.
Written WriteBackgrounds(ChunkWriter& w, const std::vector<BackgroundSpec>& specs)
{
    Written out;
    out.chunk = w.Here();
    const uint32_t slots = w.EntryList(uint32_t(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i) {
        const BackgroundSpec& s = specs[i];
        // An empty slot gets no record and its place in the slot list is not patched. The 0 pushed
        // here keeps entries in step with the slot numbers.
        if (!s.name) {
            out.entries.push_back(0);
            continue;
        }
        const uint32_t at = w.Here();
        out.entries.push_back(at);
        w.PatchU32(slots + uint32_t(i) * 4, at);
        w.U32(0);                                   // name, patched below
        w.U32(s.transparent);
        w.U32(s.smooth);
        w.U32(s.preload);
        w.U32(0);                                   // page entry, patched below
        w.U32(s.marker);
        // A marker of 0 or 1 ends the record right here, which makes it 24 bytes long.
        if (s.marker > 1) {
            const TilesetSpec& t = s.tileset;
            for (int32_t v : {t.tileWidth, t.tileHeight, t.hsep, t.vsep, t.columns, t.frameCount, t.tileCount}) w.I32(v);
            w.U32(0xDEADBEEF);                      // not read
            w.U64(t.frameLength);
            // With kTileset this writes 6 numbers, two tiles of three frames, starting 64 bytes
            // into the record.
            for (uint32_t f : t.frames) w.U32(f);
        }
        if (s.withEntry) {
            const uint32_t e = w.Here();
            int16_t fields[11];
            // Copies the entry as eleven 16-bit fields, 22 bytes. This relies on TPageEntry
            // holding just those fields, in file order and without padding between them; a new or
            // moved field there would shift what is written.
            std::memcpy(fields, &s.entry, sizeof fields);
            for (int16_t f : fields) w.I16(f);
            // The page entry offset is the fifth 32-bit word of the record, 4 * 4 = 16 bytes in.
            w.PatchU32(at + 16, e);
        }
        w.PatchU32(at, w.Text(s.name));
    }
    // Taken after the names and page entries, so that everything a record points to lies inside
    // the chunk.
    out.length = w.Here() - out.chunk;
    return out;
}

// The 2 x 2 source size differs from the 48 x 32 full size on purpose: a width of 48 shows which
// of the two the background reports.
const TPageEntry kEntry{0, 0, 2, 2, 0, 0, 2, 2, 48, 32, 0};
// Tiles of 16 x 8, separators 2 and 1, 3 columns, 3 frames for each of 2 tiles. Tile 0 owns the
// frames 0, 0, 0 and tile 1 owns 3, 4, 5. Each number differs from its neighbour in most places,
// so swapped fields show up.
const TilesetSpec kTileset{16, 8, 2, 1, 3, 3, 2, 100000, {0, 0, 0, 3, 4, 5}};

// The background table is global, so it is emptied after each test; otherwise one test would see
// the backgrounds of the one before.
class BackgroundTable : public ::testing::Test {
protected:
    // Set afresh for each test because OlderGamesHaveNoTilesetBlock clears this global and does
    // not put it back.
    void SetUp() override { g_CurrentGeneration = true; }
    void TearDown() override { Background_Shutdown(); }
};

TEST_F(BackgroundTable, LoadsEntriesWithTheirTilesets)
{
    ChunkWriter w;
    // Three slots: one with page entry and tileset, one empty, one with neither. The empty one
    // sits in the middle to show that it still takes up an index.
    const Written chunk = WriteBackgrounds(w, {{"bg_sea", 1, 0, 1, true, kEntry, 2, kTileset},
                                               {nullptr, 0, 0, 0, false, {}, 0, {}},
                                               {"bg_plain", 0, 1, 0, false, {}, 1, {}}});
    ASSERT_TRUE(Background_Load(w.Block(), chunk.chunk, chunk.length));

    EXPECT_EQ(Background_Number(), 3);
    EXPECT_STREQ(Background_Name(0), "bg_sea");
    EXPECT_STREQ(Background_Name(1), "<undefined>");
    EXPECT_STREQ(Background_Name(7), "<undefined>");
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_EQ(Background_Data(-1), nullptr);
    EXPECT_EQ(Background_FindByName("bg_plain"), 2);
    // The lookup tells upper case from lower case.
    EXPECT_EQ(Background_FindByName("BG_PLAIN"), -1);

    const CBackground* sea = Background_Data(0);
    ASSERT_NE(sea, nullptr);
    EXPECT_TRUE(sea->GetTransparent());
    EXPECT_FALSE(sea->GetSmooth());
    EXPECT_TRUE(sea->GetPreload());
    EXPECT_EQ(sea->GetWidth(), 48);                 // the page entry's uncropped size
    EXPECT_EQ(sea->GetHeight(), 32);
    // An entry that came with the chunk is not the background's own, unlike the one
    // InitTexturePage makes in the bitmap test below.
    EXPECT_FALSE(sea->OwnsEntry());
    EXPECT_NE(sea->GetTexture().entry, nullptr);
    EXPECT_EQ(sea->GetTexture().textureId, -1);
    // The getters return different integer types, so the values are widened to int64_t to fit one
    // table. A frame is found at tile * frameCount + frame: tile 1, frame 2 is 1 * 3 + 2 = 5,
    // which holds 5. Frame 3 of tile 1 and frame 0 of tile 2 both fall outside the table and must
    // give 0.
    struct { const char* field; int64_t got, want; } fields[] = {
        {"tile width", sea->GetTileWidth(), 16},
        {"tile height", sea->GetTileHeight(), 8},
        {"horizontal separator", sea->GetTileHorizontalSeparator(), 2},
        {"vertical separator", sea->GetTileVerticalSeparator(), 1},
        {"columns", sea->GetTileColumns(), 3},
        {"frame count", sea->GetFrameCount(), 3},
        {"tile count", sea->GetTileCount(), 2},
        {"frame length", int64_t(sea->GetFrameLength()), 100000},
        {"tile 1 frame 0", sea->GetFrame(1, 0), 3},
        {"tile 1 frame 2", sea->GetFrame(1, 2), 5},
        {"frame past the row", sea->GetFrame(1, 3), 0},
        {"tile past the table", sea->GetFrame(2, 0), 0},
    };
    for (auto f : fields) EXPECT_EQ(f.got, f.want) << f.field;

    const CBackground* plain = Background_Data(2);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetWidth(), 0);                // no page entry: 0 x 0
    EXPECT_EQ(plain->GetHeight(), 0);
    EXPECT_EQ(plain->GetTexture().entry, nullptr);
    EXPECT_EQ(plain->GetTextureId(), -1);
    EXPECT_EQ(plain->GetTileWidth(), 0);            // marker 1: no tileset block
    EXPECT_EQ(plain->GetTileCount(), 0);
}

// The marker is 2 and a full tileset block follows it, yet with g_CurrentGeneration false the
// loader must pass over it and report zeros.
TEST_F(BackgroundTable, OlderGamesHaveNoTilesetBlock)
{
    // Must come before Background_Load, since the choice is made while the chunk is being read.
    g_CurrentGeneration = false;
    ChunkWriter w;
    const Written chunk = WriteBackgrounds(w, {{"bg", 0, 0, 0, false, {}, 2, kTileset}});
    ASSERT_TRUE(Background_Load(w.Block(), chunk.chunk, chunk.length));
    EXPECT_EQ(Background_Data(0)->GetTileWidth(), 0);
    EXPECT_EQ(Background_Data(0)->GetTileCount(), 0);
    EXPECT_EQ(Background_Data(0)->GetFrame(0, 0), 0u);
}

// Breaks a good chunk in one place at a time. Each load must fail, print its message and leave an
// empty table, even when a good table was loaded before.
TEST_F(BackgroundTable, DamagedChunksAreRefused)
{
    struct Case {
        const char* what;
        // The damage uses the record offsets from WriteBackgrounds. A page entry at 4 bytes before
        // the end has 4 of its 22 bytes. A tile count of 0x40000000 with 3 frames of 4 bytes needs
        // 0x300000000 bytes, which in 32 bits would come out as 0 and seem to fit. Cutting at
        // record offset 30 stops inside the tile height, which starts at 28.
        void (*damage)(ChunkWriter&, const Written&);
    } cases[] = {
        {"entry count past the chunk", [](ChunkWriter& w, const Written& c) { w.PatchU32(c.chunk, 99); }},
        {"entry offset past the block", [](ChunkWriter& w, const Written& c) { w.PatchU32(c.chunk + 4, w.Here()); }},
        {"name offset past the block", [](ChunkWriter& w, const Written& c) { w.PatchU32(c.entries[0], 0xFFFFFF00u); }},
        {"page entry past the block",
         [](ChunkWriter& w, const Written& c) { w.PatchU32(c.entries[0] + 16, w.Here() - 4); }},
        {"frame table past the block",
         [](ChunkWriter& w, const Written& c) { w.PatchU32(c.entries[0] + 48, 0x40000000u); }},
        {"negative frame count", [](ChunkWriter& w, const Written& c) { w.PatchU32(c.entries[0] + 44, 0xFFFFFFFFu); }},
        {"entry cut short", [](ChunkWriter& w, const Written& c) { w.Truncate(c.entries[0] + 30); }},
    };
    for (const Case& c : cases) {
        ChunkWriter good;
        // A table with one entry is loaded first; without it, the count of 0 at the end would hold
        // even if the failed load had touched nothing.
        const Written kept = WriteBackgrounds(good, {{"old", 0, 0, 0, false, {}, 0, {}}});
        ASSERT_TRUE(Background_Load(good.Block(), kept.chunk, kept.length));

        ChunkWriter w;
        // Has a page entry and a tileset, so that each kind of damage has something to hit.
        const Written chunk = WriteBackgrounds(w, {{"bg", 0, 0, 0, true, kEntry, 2, kTileset}});
        c.damage(w, chunk);
        // The loader reports damage on standard output, so capturing has to start before the load.
        testing::internal::CaptureStdout();
        // Truncation makes the block shorter than the chunk length noted earlier, so the length is
        // cut to what is left. The failure then comes from the record that ends early, not from a
        // chunk length beyond the block.
        EXPECT_FALSE(Background_Load(w.Block(), chunk.chunk, std::min(chunk.length, w.Here() - chunk.chunk))) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("BGND chunk is damaged"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(Background_Number(), 0) << c.what;
    }
}

constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b) { return ScreenRgba(r, g, b); }
constexpr uint32_t kBlack = Rgba(0, 0, 0);
// Four different reds, so that a pixel read back tells which image pixel it came from: 0 and 1 are
// the top row, 2 and 3 the bottom row.
const uint32_t kPixels[4] = {Rgba(10, 0, 0), Rgba(20, 0, 0), Rgba(30, 0, 0), Rgba(40, 0, 0)};   // 2 x 2

// Adds a headless 16 x 12 screen to the table fixture, so that draws can be read back and checked
// pixel by pixel.
class BackgroundDraw : public BackgroundTable {
protected:
    static constexpr int W = 16, H = 12;
    using Screen_ = HeadlessScreen<W, H>;
    void SetUp() override
    {
        BackgroundTable::SetUp();
        Screen_::Open();
    }
    // Runs in the reverse order of SetUp: the backgrounds go while the screen is still open.
    void TearDown() override
    {
        BackgroundTable::TearDown();
        Screen_::Close();
    }
    std::vector<uint32_t> Screen() { return Screen_::Read(); }
    // One screen row as the indices of kPixels (-1 black, -2 anything else).
    std::vector<int> Row(const std::vector<uint32_t>& s, int y, int from, int to)
    {
        std::vector<int> out;
        for (int x = from; x < to; ++x) {
            const uint32_t c = s[size_t(y) * W + size_t(x)];
            const auto* hit = std::find(std::begin(kPixels), std::end(kPixels), c);
            // The separate value -2 keeps a blended or tinted pixel from passing as untouched
            // black or as an image pixel.
            out.push_back(c == kBlack ? -1 : hit != std::end(kPixels) ? int(hit - kPixels) : -2);
        }
        return out;
    }
};

TEST_F(BackgroundDraw, ThroughTheTexturePageEntry)
{
    const int page = GR_Texture_CreateFromPixels(2, 2, kPixels, sizeof kPixels);
    ASSERT_GE(page, 0);
    // The entry takes in the whole 2 x 2 page, with its last field naming the texture just made;
    // the background has no texture of its own here.
    const TPageEntry entry{0, 0, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(page)};
    ChunkWriter w;
    const Written chunk = WriteBackgrounds(w, {{"bg", 0, 0, 0, true, entry, 1, {}}});
    ASSERT_TRUE(Background_Load(w.Block(), chunk.chunk, chunk.length));
    const CBackground* bg = Background_Data(0);
    EXPECT_EQ(bg->GetTextureId(), page);

    // Repeated across the row from x = 1: the copy at -1 covers pixel 0.
    ASSERT_TRUE(bg->DrawTiled(1, 0, 1, 1, true, false, 0, 0, W, H, 0xFFFFFF, 1));
    // The right column of the image at (3, 4).
    ASSERT_TRUE(bg->DrawPart(1, 0, 1, 2, 3, 4, 1, 1, 0xFFFFFF, 1));
    const std::vector<uint32_t> s = Screen();
    // With copies starting at x = 1, screen column x shows image column (x - 1) mod 2. Column 0
    // therefore shows image column 1, and column 1 shows image column 0.
    EXPECT_EQ(Row(s, 0, 0, 6), (std::vector<int>{1, 0, 1, 0, 1, 0}));
    // The repeat reaches the right edge: x = 14 gives (14 - 1) mod 2 = 1, which is pixel 3 in the
    // bottom row, and x = 15 gives pixel 2.
    EXPECT_EQ(Row(s, 1, 14, 16), (std::vector<int>{3, 2}));
    EXPECT_EQ(Row(s, 2, 0, 3), (std::vector<int>{-1, -1, -1}));     // not repeated down
    // The part is one pixel wide and two high, so just x = 3 changes: pixel 1 on row 4 and pixel 3
    // on row 5.
    EXPECT_EQ(Row(s, 4, 2, 5), (std::vector<int>{-1, 1, -1}));
    EXPECT_EQ(Row(s, 5, 2, 5), (std::vector<int>{-1, 3, -1}));
}

TEST_F(BackgroundDraw, FromABitmapThroughItsOwnTexture)
{
    auto* bitmap = new TBitmap;
    bitmap->SetWidth(2);
    bitmap->SetHeight(2);
    bitmap->SetFormat(kBitmap32);
    // Filled row by row through Lock, which gives the address of one row; each row is 2 pixels of
    // 4 bytes, hence the 8.
    for (int row = 0; row < 2; ++row) {
        void* data = nullptr;
        int stride = 0;
        bitmap->Lock(row, &data, &stride);
        ASSERT_NE(data, nullptr);
        std::memcpy(data, &kPixels[row * 2], 8);
        bitmap->Unlock();
    }
    CBackground bg;
    // The test hands the bitmap over here and does not delete it itself.
    bg.SetBitmap(bitmap);
    // Needs the bitmap set first, since the pixels of the texture come from it.
    bg.CreateTexture();
    ASSERT_GE(bg.GetTexture().textureId, 0);
    EXPECT_EQ(bg.GetTexture().entry, nullptr);
    // Draws the bottom row of the image at (6, 6), while there is a texture but still no page
    // entry.
    ASSERT_TRUE(bg.DrawGeneral(0, 1, 2, 1, 6, 6, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));

    bg.InitTexturePage();                           // an owned entry over the whole bitmap
    ASSERT_TRUE(bg.OwnsEntry());
    const TPageEntry* e = bg.GetTexture().entry;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sourceWidth, 2);
    EXPECT_EQ(e->boundingHeight, 2);
    // The entry made here names the background's own texture as its page, so a draw through the
    // entry reads the same pixels as the draw before it.
    EXPECT_EQ(e->texturePage, bg.GetTexture().textureId);
    // Draws the top row at (6, 8), two rows below the first draw, so that one read of the screen
    // can check both.
    ASSERT_TRUE(bg.DrawPart(0, 0, 2, 1, 6, 8, 1, 1, 0xFFFFFF, 1));

    const std::vector<uint32_t> s = Screen();
    EXPECT_EQ(Row(s, 6, 5, 9), (std::vector<int>{-1, 2, 3, -1}));
    EXPECT_EQ(Row(s, 8, 5, 9), (std::vector<int>{-1, 0, 1, -1}));

    bg.FreeTexture();
    EXPECT_EQ(bg.GetTexture().textureId, -1);
}

} // namespace

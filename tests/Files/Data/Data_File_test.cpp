// The container, the pre-scan, the chunk walk and the header chunk, on builder-written files.
#include "DataTestKit.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Data/Data_Binding.h"
#include "Files/Data/Data_Language.h"
#include "Files/Data/Data_Options.h"
#include "Files/IO/LoadSave.h"
#include "Compat/Host/Host.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Context.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Code/Script_Main.h"
#include "Scripts/Scripts_App.h"
#include "tests/Files/Code/GameDataKit.h"
#include "Platform/Timing.h"
#include "Win32/Loader_File.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using datafile::ChunkDesc;
using datafile::DataFile_Build;
using datafile::DataFile_Container;

TEST(DataFile, BuiltFilePassesPreScanAndWalkAndAppliesItsHeader)
{
    // The expected values come from KitDesc where it sets them, such as game id 77, 50 frames per
    // second and the 640 by 360 window. The others, such as the configuration name, are not set
    // there.
    const auto bytes = DataFile_Build(KitDesc());
    ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    EXPECT_EQ(DataFile_Error(), "");

    const GameHeader& h = g_GameHeader;
    EXPECT_EQ(h.bytecodeVersion, datafile::kBytecodeVersion);
    EXPECT_EQ(g_BytecodeVersion, 17);
    EXPECT_TRUE(h.bytecode15);
    EXPECT_TRUE(h.currentGeneration);
    EXPECT_STREQ(h.gameName, "Kit Game");
    EXPECT_STREQ(h.configName, "Default");
    EXPECT_EQ(h.gameId, 77);
    EXPECT_EQ(h.featureMask, datafile::kFeatureMask);
    EXPECT_EQ(h.kept124, 6502u);
    EXPECT_FLOAT_EQ(float(h.fps), 50.0f);
    EXPECT_DOUBLE_EQ(g_GameClock.GetFPS(), 50.0);
    // The host's record.
    EXPECT_TRUE(GameHeaderInfo.headerVersion2);
    EXPECT_STREQ(GameHeaderInfo.displayName, "Kit");
    EXPECT_EQ(GameHeaderInfo.windowWidth, 640);
    EXPECT_EQ(GameHeaderInfo.windowHeight, 360);
    EXPECT_EQ(GameHeaderInfo.windowFlags, 0x20u);
    // Room order, id counters, rooms.
    EXPECT_EQ(Room_OrderCount(), 2);
    // The kit's room order is {2, 0}: play starts in room 2, goes on to room 0 and ends there.
    // Room 1 is in no place of the order.
    EXPECT_EQ(Room_First(), 2);
    EXPECT_EQ(Room_Last(), 0);
    EXPECT_EQ(Room_Next(2), 0);
    EXPECT_EQ(Instance_LastId, 100500);
    EXPECT_EQ(Room_LastTileId(), 10000900);
    // The count takes in the empty slot 1, so room ids stay equal to their places in the file and
    // "rm_c" is still 2.
    EXPECT_EQ(Room_Number(), 3);
    EXPECT_STREQ(Room_Name(0), "rm_a");
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_STREQ(Room_Name(1), "<undefined>");
    EXPECT_EQ(Room_FindByName("rm_c"), 2);
    // The application's scripts and global initialisation; built-ins registered by the pre-scan.
    std::vector<std::string> scripts;
    // The two lists are numbered differently. A script's index counts just the script entries
    // before it, while a global initialiser is known by its place among all the application's
    // entries, which is also its code id.
    std::vector<int32_t> globalInit;
    for (int i = 0; i < kAppEntryCount; ++i) {
        if (App_Entries()[i].kind == AppEntryKind::Script) scripts.push_back(App_Entries()[i].script);
        if (App_Entries()[i].kind == AppEntryKind::GlobalInit) globalInit.push_back(i);
    }
    ASSERT_EQ(Script_Count(), int(scripts.size()));
    for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(Script_FindIndex(scripts[i].c_str()), int(i)) << scripts[i];
    ASSERT_EQ(g_GlobalInitCount, int(globalInit.size()));
    for (size_t i = 0; i < globalInit.size(); ++i) EXPECT_EQ(g_GlobalInitCodes[i], globalInit[i]);
    EXPECT_GT(BuiltinTable_Count(), 0);
    ASSERT_NE(g_pCodeChunk, nullptr);
    EXPECT_EQ(Binding_CodeCount(), kAppEntryCount + 1);   // the application's entries and the file's own
    // Every chunk the builder writes is recognised.
    for (const DataChunk& c : DataFile_Chunks()) EXPECT_NE(DataFile_Handler(c.tag), nullptr) << DataTag_Text(c.tag);
}

// The unload takes the room table with the file: the file's rooms (made together in one block),
// a room added at run time, and a file room replaced by a copy; the next load fills it afresh.
TEST(DataFile, UnloadingTheGameTakesItsRoomsAndTheNextLoadMakesThemAgain)
{
    const auto bytes = DataFile_Build(KitDesc());
    ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    ASSERT_EQ(Room_Number(), 3);
    // Slots 0 to 2 belong to the file, the empty one included, so the added room gets id 3.
    EXPECT_EQ(Room_Add(), 3);
    ASSERT_TRUE(Room_Assign(0, 2));
    UnloadGameData();
    EXPECT_EQ(Room_Number(), 0);
    EXPECT_EQ(Room_OrderCount(), 0);
    EXPECT_EQ(Room_Data(0), nullptr);

    ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    EXPECT_EQ(Room_Number(), 3);
    // Room_Assign had put a copy of room 2 in slot 0; the old name shows that the slot was filled
    // from the file again.
    EXPECT_STREQ(Room_Name(0), "rm_a");
    EXPECT_EQ(Room_FindByName("rm_c"), 2);
    ASSERT_NE(Room_Data(2), nullptr);
    EXPECT_STREQ(Room_Data(2)->name, "rm_c");
    UnloadGameData();
}

TEST(DataFile, TagsCompareAsLittleEndianWords)
{
    // The first character is the lowest byte: 'G' is 0x47 at the bottom of the word and '8' is
    // 0x38 at the top.
    EXPECT_EQ(DataTag("GEN8"), 0x384E4547u);
    EXPECT_EQ(DataTag_Text(0x384E4547u), "GEN8");
    EXPECT_EQ(DataTag_Text(0x0141420Au), "?BA?");   // bytes that are not printable
}

// A text ends inside the block when a NUL lies at or after its start. A known NUL answers without
// reading the text, only while that byte is still NUL; the answer is the scan's for every offset.
TEST(DataFile, TextEndsAreTheScansAnswerWithOrWithoutAKnownNul)
{
    std::vector<uint8_t> bytes = {4, 0, 0, 0, 'a', 'b', 0, 'c', 0, 'd', 'e', 'f'};   // NULs at 1-3, 6, 8
    // The plain answer to compare with. The size test comes first because an offset past the end
    // must not form a range for memchr.
    const auto scan = [&](uint64_t offset) {
        return offset < bytes.size() && std::memchr(bytes.data() + offset, 0, bytes.size() - offset) != nullptr;
    };
    // In turn: no known NUL, the last NUL, an earlier NUL, a byte that is not NUL, the block's
    // size, and an offset far outside. With 6 known, a text at 7 still ends at 8, so an offset
    // behind the known NUL needs the scan.
    for (const uint64_t nulAt : {UINT64_MAX, uint64_t(8), uint64_t(6), uint64_t(10), uint64_t(12), uint64_t(100)}) {
        for (const bool overwritten : {false, true}) {
            // With byte 8 overwritten the last NUL is at 6, so offsets 7 and up have no end any
            // more although nulAt still says 8.
            if (overwritten && nulAt < bytes.size()) bytes[nulAt] = 'x';   // the known NUL was written over
            const DataBlock block{bytes.data(), bytes.size(), nulAt};
            for (uint64_t offset = 0; offset <= bytes.size() + 1; ++offset) {
                const char* text = block.String(offset);
                EXPECT_EQ(text != nullptr, scan(offset)) << "NUL at " << nulAt << ", offset " << offset << (overwritten ? ", overwritten" : "");
                if (text) {
                    // Both sides are pointers, so this compares addresses: the text must be the
                    // block's own bytes and not a copy.
                    EXPECT_EQ(text, reinterpret_cast<const char*>(bytes.data() + offset));
                }
                // A walk's bound, taken once, gives the field reads the same answers.
                const char* within = "unset";
                const char* field = "unset";
                EXPECT_EQ(block.StringWithin(uint32_t(offset), block.TextBound(), &within), block.StringAt(uint32_t(offset), &field)) << offset;
                EXPECT_EQ(within, field) << "NUL at " << nulAt << ", offset " << offset << (overwritten ? ", overwritten" : "");
            }
            // Puts the byte back for the next round: index 10 held 'e', while 6 and 8 held NUL.
            if (nulAt < bytes.size()) bytes[nulAt] = nulAt == 10 ? 'e' : 0;
        }
    }
    // The held block knows its last NUL.
    auto file = DataFile_Build(KitDesc());
    ASSERT_TRUE(LoadBytes(file)) << DataFile_Error();
    const DataBlock held = DataFile_Block();
    // The index is checked before it is used. The loop below then shows that no later byte is NUL,
    // so this is the last one and not just any.
    ASSERT_LT(held.nulAt, held.size);
    EXPECT_EQ(held.base[held.nulAt], 0);
    for (uint64_t at = held.nulAt + 1; at < held.size; ++at) EXPECT_NE(held.base[at], 0) << at;
    UnloadGameData();
}

TEST(DataFile, RoomOrderPlaceFollowsTheBytecodeVersion)
{
    struct Case {
        int32_t version;
        uint32_t count, first;
    };
    // In each row the first room id lies four bytes after the count. The place moves as the header
    // grows between versions and is the same for 14 and 17.
    const Case cases[] = {{6, 44, 48}, {7, 44, 48}, {8, 100, 104}, {9, 100, 104}, {10, 104, 108},
                          {11, 112, 116}, {12, 120, 124}, {13, 124, 128}, {14, 128, 132}, {17, 128, 132}};
    for (const Case& c : cases) {
        uint32_t count, first;
        GameHeader_RoomOrderPlace(c.version, &count, &first);
        EXPECT_EQ(count, c.count) << c.version;
        EXPECT_EQ(first, c.first) << c.version;
    }
}

// A hand-made header chunk of bytecode version 14 with major version 1: the frame rate after the
// room order is not read.
TEST(DataFile, FrameRateIsReadOnlyForTheCurrentGeneration)
{
    const auto built = DataFile_Build(KitDesc());
    const size_t gen8 = ChunkData(built, "GEN8");
    // A chunk's length word lies four bytes before its data, so this copies exactly the header's
    // data and leaves out its tag and length.
    std::vector<uint8_t> header(built.begin() + long(gen8), built.begin() + long(gen8 + Get32(built, gen8 - 4)));
    header[1] = 14;
    Put32(header, 44, 1);
    // The strings the header names stay valid: they lie in the STRG chunk, copied along.
    const size_t strg = ChunkData(built, "STRG");
    // One DAFL chunk stands in for everything between the header and STRG. Its data starts 8 bytes
    // after the header's end, because its own tag and length take the place of the next chunk's,
    // and it stops 8 bytes before the STRG data to leave room for that chunk's head.
    const auto bytes = DataFile_Container({{"GEN8", header}, {"DAFL", std::vector<uint8_t>(built.begin() + long(gen8 + header.size() + 8), built.begin() + long(strg - 8))},
                                           {"STRG", std::vector<uint8_t>(built.begin() + long(strg), built.begin() + long(strg + Get32(built, strg - 4)))}});
    ASSERT_EQ(bytes.size(), strg + Get32(built, strg - 4));   // every offset is where it was
    // The clock is global and may still run at the 50 of an earlier load. From 0, a rate read by
    // mistake would show.
    g_GameClock.SetFPS(0);
    ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    EXPECT_FALSE(g_GameHeader.currentGeneration);
    EXPECT_FALSE(GameHeaderInfo.headerVersion2);
    EXPECT_EQ(g_GameHeader.fps, 0.0);
    EXPECT_EQ(g_GameClock.fixedFps, 0.0);
    // The room order itself is still read, at the place that belongs to version 14.
    EXPECT_EQ(Room_First(), 2);
}

TEST(DataFile, FormLengthOneShortIsRejectedByThePreScanAndLoadsNothing)
{
    auto bytes = DataFile_Build(KitDesc());
    // The container's length leaves out its own 8-byte head, so the right value is the size less
    // 8, and less 9 is one short.
    Put32(bytes, 4, uint32_t(bytes.size() - 9));
    testing::internal::CaptureStdout();
    DataFile_Hold(bytes.data(), bytes.size());
    EXPECT_FALSE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)));
    // LoadGameData is called here directly because LoadBytes would stop after the failed pre-scan.
    // It has to refuse the file by itself too.
    EXPECT_FALSE(LoadGameData());
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[128];
    std::snprintf(expected, sizeof expected, "Error attempting to load wad file with unexpected size %d szFORM %d\n",
                  int(bytes.size()), int(bytes.size() - 9));
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to load the game\n"), std::string::npos);
    // The message alone would not show that the load stopped in time; the empty room and script
    // tables do.
    EXPECT_EQ(Room_Number(), 0);
    EXPECT_EQ(Script_Count(), 0);
}

TEST(DataFile, UnknownChunkFailsTheLoadButTheOtherChunksStillLoad)
{
    auto desc = KitDesc();
    desc.extraChunks.push_back({"ZZZZ", {1, 2, 3, 4}});
    desc.extraChunks.push_back({"QQQQ", {}});   // empty: skipped whatever its tag
    const auto bytes = DataFile_Build(desc);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadBytes(bytes));
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[64];
    // The message gives the tag twice, as text and as a signed decimal number, so the expected
    // text is worked out from the same tag.
    std::snprintf(expected, sizeof expected, "unknown Chunk ZZZZ:%d\n", int32_t(DataTag("ZZZZ")));
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_EQ(out.find("QQQQ"), std::string::npos);
    EXPECT_NE(out.find("Failed to load the game\n"), std::string::npos);
    // Chunks after the unknown one were loaded.
    EXPECT_EQ(Binding_TexturePageCount(), 1);
    // The kit has two languages and one texture page; both counts are reached although the load as
    // a whole reports failure.
    EXPECT_EQ(Language_Count(), 2);
}

TEST(DataFile, EmptyChunkWithUnknownTagDoesNotFailTheLoad)
{
    // The test above fails because of ZZZZ whatever happens to QQQQ. Here the empty chunk is the
    // only odd one, so success shows that it is harmless.
    auto desc = KitDesc();
    desc.extraChunks.push_back({"QQQQ", {}});
    EXPECT_TRUE(LoadBytes(DataFile_Build(desc))) << DataFile_Error();
}

TEST(DataFile, OlderHeaderTagRegistersBuiltInsButFailsTheLoad)
{
    auto bytes = DataFile_Build(KitDesc());
    // The tag lies 8 bytes before the chunk's data. Overwriting it in place keeps the length and
    // every offset right, so the tag is the one thing that can make the load fail.
    std::memcpy(&bytes[ChunkData(bytes, "GEN8") - 8], "GEN7", 4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadBytes(bytes));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GT(BuiltinTable_Count(), 0);
    EXPECT_NE(out.find("unknown Chunk GEN7"), std::string::npos);
}

TEST(DataFile, BindingChunksBeforeTheHeaderAreRejected)
{
    // A count of 0 makes this a well-formed list, so what is refused is its place before the
    // header. As the first chunk it starts at offset 8, right after the container's head, which is
    // the offset in the message.
    std::vector<uint8_t> code(8, 0);   // an empty entry list
    const auto bytes = DataFile_Container({{"CODE", code}, {"GEN8", std::vector<uint8_t>(200, 0)}});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadBytes(bytes));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(DataFile_Error().find("The CODE chunk at offset 8 is damaged"), std::string::npos) << DataFile_Error();
}

// A FUNC chunk that comes before EXTN binds the extension's functions: the pre-scan has read the
// packages. The file is the builder's with FUNC's records moved into the room of the chunks between
// the header and EXTN (the rest filled with DAFL), so every other offset stays where it was.
TEST(DataFile, FunctionsBindToExtensionsReadByThePreScan)
{
    datafile::DataDesc desc = KitDesc();
    // The function is declared in the extension and then named in the function list with no uses,
    // so the test concerns finding its name and patches no bytecode.
    desc.extensions.push_back({true, "own", "KukuGames", {{"runtime", "", "", {{"ext_count", "count", 3, 2, {}}}}}});
    desc.functions.push_back({"ext_count", {}});
    auto bytes = DataFile_Build(desc);
    const size_t gen8 = ChunkData(bytes, "GEN8"), extn = ChunkData(bytes, "EXTN"), func = ChunkData(bytes, "FUNC");
    // The usable room runs from the end of the header's data to the head of EXTN, which is 8 bytes
    // before the EXTN data.
    const size_t roomAt = gen8 + Get32(bytes, gen8 - 4), room = extn - 8 - roomAt;
    const uint32_t funcLength = Get32(bytes, func - 4);
    // The 16 bytes are two chunk heads of 8: one for the moved FUNC and one for the DAFL chunk
    // behind it.
    ASSERT_GE(room, funcLength + 16u) << "the chunks between the header and EXTN are too small";
    // The records can be moved as they are because they name their strings and code by offsets
    // from the start of the file, and those targets stay in place.
    const std::vector<uint8_t> records(bytes.begin() + long(func), bytes.begin() + long(func + funcLength));
    // The old FUNC chunk is renamed, not cut out, so the file has one FUNC chunk and nothing
    // behind it shifts.
    std::memcpy(&bytes[func - 8], "DAFL", 4);
    std::vector<uint8_t> moved;
    auto chunkHead = [&](const char* tag, uint32_t length) {
        moved.insert(moved.end(), tag, tag + 4);
        for (int i = 0; i < 4; ++i) moved.push_back(uint8_t(length >> (8 * i)));
    };
    chunkHead("FUNC", funcLength);
    moved.insert(moved.end(), records.begin(), records.end());
    // The filler takes what is left after FUNC and its own head. With a room of 100 and 40 bytes
    // of records, 48 are written, the filler's length is 44, and 48 + 8 + 44 is 100 again.
    chunkHead("DAFL", uint32_t(room - moved.size() - 8));
    moved.resize(room, 0);
    std::copy(moved.begin(), moved.end(), bytes.begin() + long(roomAt));
    ASSERT_LT(ChunkData(bytes, "FUNC"), ChunkData(bytes, "EXTN"));

    testing::internal::CaptureStdout();
    const bool loaded = LoadBytes(bytes);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded) << DataFile_Error() << out;
    EXPECT_EQ(out.find("Unable to find function ext_count"), std::string::npos) << out;
    int id = -1;
    EXPECT_TRUE(BuiltinTable_Find("ext_count", &id));
    // This is 500000 plus the 3 given with the function in the extension above.
    EXPECT_EQ(id, 500003);
    UnloadGameData();
}

// ---- Damaged files -------------------------------------------------------------------------------
// Each mutation damages one field of a builder-written file; the load must fail with a message
// naming the chunk, never read or write outside the block (the sanitizer build checks that).
struct Mutation {
    const char* name;
    const char* chunk;                          // expected in the message
    // Edits a freshly built file in place; offsets are looked up when it runs, so a change to the
    // kit does not make them stale.
    std::function<void(std::vector<uint8_t>&)> apply;
};

TEST(DataFile, DamagedFilesAreRejectedWithTheChunkNamed)
{
    // Gives the start of the chunk's data: the length word is at minus 4 from there and the tag at
    // minus 8.
    const auto at = [](std::vector<uint8_t>& b, const char* tag) { return ChunkData(b, tag); };
    // Many wrong offsets lie just inside the file, such as size - 2, so that an entry begins in
    // the block and ends outside it; testing its start alone would let it through. Some counts are
    // chosen to wrap: 0x40000000 entries of 4 bytes come to 0 in 32-bit arithmetic and would seem
    // to fit the chunk.
    const Mutation mutations[] = {
        {"not a container", "FORM", [](auto& b) { std::memcpy(&b[0], "MORF", 4); }},
        {"chunk length past the end", "TXTR", [&](auto& b) { Put32(b, at(b, "TXTR") - 4, 0x7FFFFFF0u); }},
        {"header shorter than its fields", "GEN8", [&](auto& b) { Put32(b, at(b, "GEN8") + 128, 1000); }},
        {"header string outside", "GEN8", [&](auto& b) { Put32(b, at(b, "GEN8") + 40, uint32_t(b.size() + 10)); }},
        {"header string not terminated", "GEN8", [&](auto& b) {
             // With the file's last byte no longer NUL, a string that starts on it has a valid
             // start but no end inside the block.
             b.back() = 'x';
             Put32(b, at(b, "GEN8") + 40, uint32_t(b.size() - 1));
         }},
        {"string entry outside", "STRG", [&](auto& b) { Put32(b, at(b, "STRG") + 4, uint32_t(b.size() - 2)); }},
        {"string count past the chunk", "STRG", [&](auto& b) { Put32(b, at(b, "STRG"), 0x40000000u); }},
        {"options constant count", "OPTN", [&](auto& b) { Put32(b, at(b, "OPTN") + 60, 0x10000000u); }},
        {"options constant string", "OPTN", [&](auto& b) { Put32(b, at(b, "OPTN") + 68, 0xFFFFFFF0u); }},
        {"language count", "LANG", [&](auto& b) { Put32(b, at(b, "LANG") + 4, 0x0FFFFFFFu); }},
        {"language key string", "LANG", [&](auto& b) { Put32(b, at(b, "LANG") + 12, uint32_t(b.size())); }},
        {"language text string", "LANG", [&](auto& b) { Put32(b, at(b, "LANG") + 48, uint32_t(b.size())); }},   // the last text
        {"script count", "SCPT", [&](auto& b) { Put32(b, at(b, "SCPT"), 0x20000000u); }},
        {"script entry outside", "SCPT", [&](auto& b) { Put32(b, at(b, "SCPT") + 4, uint32_t(b.size() - 4)); }},
        {"global init count", "GLOB", [&](auto& b) { Put32(b, at(b, "GLOB"), 0xFFFFFFFFu); }},
        {"room count", "ROOM", [&](auto& b) { Put32(b, at(b, "ROOM"), 1000); }},
        {"room entry outside", "ROOM", [&](auto& b) { Put32(b, at(b, "ROOM") + 4, uint32_t(b.size() - 2)); }},
        {"room name outside", "ROOM", [&](auto& b) { Put32(b, Get32(b, at(b, "ROOM") + 4), 0x7FFFFFFFu); }},
        {"texture entry outside", "TPAG", [&](auto& b) { Put32(b, at(b, "TPAG") + 4, uint32_t(b.size() - 10)); }},
        {"code entry outside the chunk", "CODE", [&](auto& b) { Put32(b, at(b, "CODE") + 4, 8); }},
        {"bytecode outside the chunk", "CODE", [&](auto& b) {
             // The list is a count followed by that many offsets, so the word at 4 * count is the
             // last entry: with 5 entries it is at +20. In the kit that is "kit_code".
             const size_t last = Get32(b, at(b, "CODE") + 4 * Get32(b, at(b, "CODE")));
             // This field is the distance from itself to the bytecode, not an offset in the file,
             // so the value points a mebibyte further on.
             Put32(b, last + 12, 0x00100000u);
         }},
        {"function count", "FUNC", [&](auto& b) { Put32(b, at(b, "FUNC"), 0x01000000u); }},
        {"function name outside", "FUNC", [&](auto& b) { Put32(b, at(b, "FUNC") + 4, 0xFFFFFFFFu); }},
        {"function chain outside the code", "FUNC", [&](auto& b) { Put32(b, at(b, "FUNC") + 12, 16); }},
        {"function chain not aligned", "FUNC", [&](auto& b) { Put32(b, at(b, "FUNC") + 12, Get32(b, at(b, "FUNC") + 12) + 2); }},
        {"function chain that loops", "FUNC", [&](auto& b) {
             // The chain's words hold the distance to the next use, so the first use is found
             // through the record and then changed in the bytecode itself.
             const size_t first = Get32(b, at(b, "FUNC") + 12);
             Put32(b, first, 0);                  // distance 0: the chain stays on one word
             // With this many uses claimed, the walk would not reach its end in any reasonable
             // time; the load has to refuse the record instead of following it.
             Put32(b, at(b, "FUNC") + 8, 0xFFFFFFFFu);
         }},
        {"locals table past the chunk", "FUNC", [&](auto& b) { Put32(b, at(b, "FUNC") + 16, 0x00FFFFFFu); }},
        {"variable counts", "VARI", [&](auto& b) { Put32(b, at(b, "VARI"), 0xFFFFFFFFu); }},
        {"variable name outside", "VARI", [&](auto& b) { Put32(b, at(b, "VARI") + 12, uint32_t(b.size() + 100)); }},
        {"variable chain outside the code", "VARI", [&](auto& b) { Put32(b, at(b, "VARI") + 28, 0xFFFFFF00u); }},
        {"variable chain reaching before the code", "VARI", [&](auto& b) {
             // A variable's recorded address is that of the instruction, and the word that holds
             // the chain comes 4 bytes later. The top four bits are kept, so only the distance is
             // damaged.
             const size_t patched = Get32(b, at(b, "VARI") + 28) + 4;
             Put32(b, patched, (Get32(b, patched) & 0xF0000000u) | 0x08000000u);   // distance -2^27
         }},
        {"texture page data outside", "TXTR", [&](auto& b) {
             const size_t page = Get32(b, at(b, "TXTR") + 4);
             // The data starts two bytes before the end of the file while its length, set next, is
             // 100, so the start is valid and the range is not.
             Put32(b, page + 24, uint32_t(b.size() - 2));
             Put32(b, page + 8, 100);
         }},
    };
    for (const Mutation& m : mutations) {
        // A new file for each mutation keeps the damage from adding up, so the chunk named in the
        // message is the one damaged in this round.
        auto bytes = DataFile_Build(KitDesc());
        m.apply(bytes);
        testing::internal::CaptureStdout();
        const bool loaded = LoadBytes(bytes);
        const std::string out = testing::internal::GetCapturedStdout();
        // These are EXPECT checks, so one mutation that slips through does not hide the results of
        // those after it; m.name tells which it was.
        EXPECT_FALSE(loaded) << m.name;
        EXPECT_NE(DataFile_Error().find(m.chunk), std::string::npos) << m.name << ": " << DataFile_Error();
        EXPECT_NE(out.find(DataFile_Error()), std::string::npos) << m.name << ": the message is on the error console";
    }
}

// Truncated files whose container length was fixed to match: every cut must be rejected cleanly.
TEST(DataFile, TruncatedFilesAreRejected)
{
    const auto whole = DataFile_Build(KitDesc());
    // The first cut leaves one byte after the 8-byte head. The step is odd, so the cuts 9, 46, 83,
    // 120 fall on different alignments and land inside words as well as between them.
    for (size_t cut = 9; cut < whole.size(); cut += 37) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
        // With the length left as it was, the pre-scan's size check would turn down every cut.
        // Setting it to match makes the later checks find the missing data.
        Put32(bytes, 4, uint32_t(cut - 8));
        testing::internal::CaptureStdout();
        const bool loaded = LoadBytes(bytes);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(loaded) << cut;
        EXPECT_FALSE(DataFile_Error().empty()) << cut;
    }
}

// ---- Finding and reading the file ------------------------------------------------------------------
TEST(DataFile, GamePathComesFromTheOptionOrBesideTheExecutable)
{
    struct Case {
        const char* option;
        const char* exe;
        const char* path;
    };
    // An empty option counts as none. The folder of the executable ends at its last slash or
    // backslash, and a bare name with no folder gives a bare "data.win".
    const Case cases[] = {{"/games/x.win", "/opt/bin/runner", "/games/x.win"},
                          {nullptr, "/opt/bin/runner", "/opt/bin/data.win"},
                          {"", "C:\\games\\runner.exe", "C:\\games\\data.win"},
                          {nullptr, "runner", "data.win"}};
    for (const Case& c : cases) EXPECT_EQ(DataFile_GamePath(c.option, c.exe), c.path);
}

namespace {
// Makes an empty folder named after the running test, so tests do not meet each other's files. It
// deletes what an earlier run left there, so call it once in a test: a second call would remove
// the files already written.
std::string TempDir()
{
    // The test framework knows a current test only while one is running, so this cannot be used to
    // set up a global.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const auto dir = std::filesystem::temp_directory_path() / (std::string("kk_datafile_") + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}
// An ASSERT leaves just this function, not the test that called it: a failed write is recorded and
// the test goes on.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(datafile::DataFile_WriteBytes(path, bytes)); }
} // namespace

TEST(DataFile, RunnerLoadGameReadsTheFileItsOptionsAndItsDebugFile)
{
    const std::string dir = TempDir();
    WriteFile(dir + "/game.win", DataFile_Build(KitDesc()));
    // The 3 differs from the kit's own SleepMargin constant, which is 5, so the check below can
    // tell which of the two was used.
    const std::string ini = "[Windows]\nSleepMargin=3\n[DEFAULT]\nTrace=1\n";
    WriteFile(dir + "/options.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    // DBGI: 2 codes -> second-list indices {1, 5}; 2 records at offsets 8 and 12.
    std::vector<uint8_t> dbgi(28);
    // Seven words fill the 28 bytes. The indices count from 0 in a list of two records, so 1 is
    // the last valid one and 5 has no record.
    const uint32_t words[] = {2, 1, 5, 2, 8, 12, 0};
    std::memcpy(dbgi.data(), words, sizeof words);
    WriteFile(dir + "/game.kkdebug", DataFile_Container({{"DBGI", dbgi}, {"INST", {3, 0, 0, 0}}}));

    ASSERT_TRUE(RunnerLoadGame((dir + "/game.win").c_str()));
    EXPECT_EQ(g_Options.sleepMargin, 3);
    EXPECT_TRUE(g_Options.trace);
    // The INST data {3, 0, 0, 0} is one little-endian word of value 3.
    EXPECT_EQ(DebugInfo_InstanceCount(), 3);
    EXPECT_NE(DebugInfo_FindCode(0), nullptr);   // j = 1 -> record at 12
    EXPECT_EQ(DebugInfo_FindCode(1), nullptr);   // j = 5 is outside the second list
    // Index 2 is one past the last code and -1 is before the first; both give null instead of
    // reading outside the list.
    EXPECT_EQ(DebugInfo_FindCode(2), nullptr);
    EXPECT_EQ(DebugInfo_FindCode(-1), nullptr);
    // RunnerLoadGame brings the bytes into memory and reads the files beside them. Pre-scan and
    // load are steps of their own and must follow in this order.
    ASSERT_TRUE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)));
    EXPECT_TRUE(LoadGameData()) << DataFile_Error();
    EXPECT_STREQ(g_GameHeader.gameName, "Kit Game");
}

namespace {
// The loader's trace, kept while a test runs.
struct TraceConsole : tagIConsole {
    // Takes the loader's console over for as long as the object lives and keeps the previous one.
    // Nested objects must end in reverse order, or the wrong console is put back.
    TraceConsole() : saved(g_LoaderConsole) { g_LoaderConsole = this; }
    ~TraceConsole() override { g_LoaderConsole = saved; }
    void Output(const char* format, ...) override
    {
        char line[2048];
        va_list ap;
        va_start(ap, format);
        // A piece longer than the buffer is cut at 2047 characters; the text before and after it
        // is kept.
        std::vsnprintf(line, sizeof line, format, ap);
        va_end(ap);
        text += line;
    }
    tagIConsole* saved;
    std::string text;
};
} // namespace

TEST(DataFile, AGameFileMissingFromTheBundleIsReadFromTheSaveArea)
{
    const std::string dir = TempDir(), bundle = dir + "/bundle", save = dir + "/save";
    std::filesystem::create_directories(bundle);
    std::filesystem::create_directories(save);
    LoadSave_SetFolders((bundle + "/").c_str(), (save + "/").c_str());
    // The two files differ in the game name, so comparing the bytes held in memory tells which
    // area was read.
    datafile::DataDesc saved = KitDesc(), bundled = KitDesc();
    saved.header.gameName = "Saved Game";
    bundled.header.gameName = "Bundled Game";
    const std::vector<uint8_t> inSave = DataFile_Build(saved), inBundle = DataFile_Build(bundled);
    WriteFile(save + "/game.win", inSave);
    Headless = true;   // nothing is asked for
    // Copies the bytes in memory, so it has to be called before UnloadGameData.
    auto held = [] { return std::vector<uint8_t>(g_pWADBaseAddress, g_pWADBaseAddress + g_WADSize); };
    {
        TraceConsole trace;
        // The bundle's path is asked for although the file is in the save folder only; the loader
        // changes the folder and keeps the file name.
        ASSERT_TRUE(RunnerLoadGame((bundle + "/game.win").c_str()));
        EXPECT_NE(trace.text.find("not in bundle\nRunnerLoadGame() - " + save + "/game.win\n"), std::string::npos) << trace.text;
        EXPECT_NE(trace.text.find("Reading File " + save + "/game.win\n"), std::string::npos) << trace.text;
        EXPECT_EQ(held(), inSave);
        UnloadGameData();
    }
    {
        // In both areas the bundle's file is the game.
        WriteFile(bundle + "/game.win", inBundle);
        TraceConsole trace;
        ASSERT_TRUE(RunnerLoadGame((bundle + "/game.win").c_str()));
        EXPECT_EQ(trace.text.find("not in bundle"), std::string::npos) << trace.text;
        EXPECT_NE(trace.text.find("RunnerLoadGame() - " + bundle + "/game.win\n"), std::string::npos) << trace.text;
        EXPECT_EQ(held(), inBundle);
        UnloadGameData();
    }
    {
        // In neither: the report names the game as it was asked for.
        TraceConsole trace;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(RunnerLoadGame((bundle + "/other.win").c_str()));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(trace.text.find("not in bundle"), std::string::npos) << trace.text;
        EXPECT_NE(out.find("Unable to find game!!: " + bundle + "/other.win"), std::string::npos) << out;
        // The game before was unloaded, so a null base shows that the failed call left no bytes
        // behind.
        EXPECT_EQ(g_pWADBaseAddress, nullptr);
    }
    Headless = false;
    // The failed load above set the exit code; it is global, so it is put back for the tests that
    // follow.
    Run_ExitCode = 0;
}

TEST(DataFile, TheSaveAreaIsAskedForAgainUntilTheGameNamesIt)
{
    // Before a game is loaded the host knows no save area; a mapping made then must not keep it
    // unknown for the game's own saves.
    char mapped[LOADSAVE_MAX_PATH];
    // No game has named a save folder yet, so the mapping fails with -1. The same call must
    // succeed further down, which it could not if this first answer were remembered.
    EXPECT_EQ(LoadSave_MapSavePath(mapped, sizeof mapped, "score.txt"), -1);
    const std::string dir = TempDir();
    WriteFile(dir + "/game.win", DataFile_Build(KitDesc()));
    ASSERT_TRUE(RunnerLoadGame((dir + "/game.win").c_str()));
    // The pre-scan alone supplies the game name that the save folder needs; LoadGameData is not
    // called in this test.
    ASSERT_TRUE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)));
    ASSERT_STREQ(g_GameHeader.gameName, "Kit Game");
    ASSERT_EQ(LoadSave_MapSavePath(mapped, sizeof mapped, "score.txt"), 0);
    EXPECT_NE(std::string(mapped).find("/Kit Game/score.txt"), std::string::npos) << mapped;
}

TEST(DataFile, AFailedPrepareStepShowsItsMessageInABox)
{
    HostOptions host;
    // The headless host writes a message box to standard output, with the answer it gave, so the
    // test can read it and nothing waits for a click.
    host.kind = HostBackendKind::Headless;
    Host_Init(host);
    // A bytecode build whose script has no code to be bound to: the script step fails.
    g_CompiledBuild = false;
    // The code chunk is cleared because an earlier load may have left one, and the script could
    // then find code to be bound to.
    g_pCodeChunk = nullptr;
    ScriptTable_Install({"scr_unbound"});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PrepareGame());
    const std::string out = testing::internal::GetCapturedStdout();
    g_CompiledBuild = true;
    EXPECT_NE(out.find("Message box \"Made with Playforge\": Failed to compile the scripts. -> OK"), std::string::npos) << out;
    EXPECT_EQ(out.find("TimeLine_Prepare()"), std::string::npos) << out;   // the steps after it do not run
    EXPECT_EQ(out.find("Finished PrepareGame()"), std::string::npos) << out;
}

TEST(DataFile, DebugFileIsIgnoredWhenItsLengthDoesNotMatch)
{
    auto side = DataFile_Container({{"INST", {3, 0, 0, 0}}});
    Put32(side, 4, uint32_t(side.size()));   // 8 too many
    EXPECT_FALSE(DebugInfo_Load(side.data(), side.size()));
    // The INST data says 3, and so may an earlier test's debug file; 0 shows that neither was
    // kept.
    EXPECT_EQ(DebugInfo_InstanceCount(), 0);
}

TEST(DataFile, WithoutAGamePathTheFileIsAskedForAndAMissingOneIsReported)
{
    // The headless host answers the open-file dialog from its script: first a game, then Cancel.
    const std::string dir = TempDir();
    const std::vector<uint8_t> game = DataFile_Build(KitDesc());
    WriteFile(dir + "/picked.win", game);
    const std::string script = dir + "/answers.txt";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Host_Init is given its name. Its two answers are used in order, one
    // for each dialog opened below.
    std::ofstream(script) << "frame 0 answer \"" << dir << "/picked.win\"\nframe 0 answer cancel\n";
    HostOptions host;
    host.kind = HostBackendKind::Headless;
    host.inputScript = script;
    Host_Init(host);

    testing::internal::CaptureStdout();
    // An empty path is what brings up the dialog; the first answer picks the game file.
    EXPECT_TRUE(RunnerLoadGame(""));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Open file dialog"), std::string::npos) << out;
    ASSERT_NE(g_pWADBaseAddress, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(g_pWADBaseAddress, g_pWADBaseAddress + g_WADSize), game);
    // Unloading here gives the null check after the cancelled dialog its meaning: otherwise the
    // picked game would still be held.
    UnloadGameData();

    // Cancelled: exit code 1, nothing reported.
    Run_ExitCode = 0;
    // The exit code was set to 0 just before, so the 1 checked below comes from this call.
    // Cancelling is the user's choice, which is why it ends the run without a message.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RunnerLoadGame(""));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Open file dialog"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unable to find game!!"), std::string::npos) << out;
    EXPECT_EQ(g_pWADBaseAddress, nullptr);
    EXPECT_EQ(Run_ExitCode, 1);

    // A named file that does not exist is not asked for: its box says so.
    Run_ExitCode = 0;
    testing::internal::CaptureStdout();
    // A path was given, so the loader reports it with its full name and does not offer another
    // file.
    EXPECT_FALSE(RunnerLoadGame("/nonexistent/folder/data.win"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("file dialog"), std::string::npos) << out;
    EXPECT_NE(out.find("Message box \"Made with Playforge\": Unable to find game!!: /nonexistent/folder/data.win"), std::string::npos) << out;
    EXPECT_EQ(Run_ExitCode, 1);

    // Run with -headless, nothing is asked and nothing is said.
    Headless = true;
    // This flag is separate from the headless host, which did answer dialogs above. With the flag
    // set the loader neither asks nor reports, and the exit code is the only sign of the failure.
    Run_ExitCode = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RunnerLoadGame(""));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_EQ(Run_ExitCode, 1);
    Headless = false;
    Run_ExitCode = 0;
}

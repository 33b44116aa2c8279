// FUNC, VARI, CODE, TPAG and TXTR on builder-written files.
#include "DataTestKit.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Data/Data_Binding.h"
#include "Win32/Loader_Binding.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Win32/Loader_File.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// The words of the kit's bytecode entry ("kit_code", the last code entry) after loading.
std::vector<uint32_t> KitWords()
{
    const DataBlock b = DataFile_Block();
    const DataChunk* code = DataFile_FindChunk(DataTag("CODE"));
    uint32_t count, entry, length;
    int32_t relative;
    b.U32(code->offset, &count);
    b.U32(code->offset + 4 * uint64_t(count), &entry);
    b.U32(entry + 4, &length);
    b.I32(entry + 12, &relative);
    std::vector<uint32_t> words(length / 4);
    for (size_t i = 0; i < words.size(); ++i) b.U32(entry + 12 + relative + 4 * i, &words[i]);
    return words;
}
} // namespace

TEST(DataBinding, ChainsWriteFunctionAndVariableIdsIntoTheirWords)
{
    ASSERT_TRUE(LoadBytes(DataFile_Build(KitDesc()))) << DataFile_Error();
    int function = -1;
    ASSERT_TRUE(BuiltinTable_Find("ds_list_create", &function));
    const int32_t variable = Variable_FindSlot("kit_variable");
    ASSERT_GE(variable, kVariableSlotBase);
    const std::vector<uint32_t> words = KitWords();
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], uint32_t(function));
    EXPECT_EQ(words[2], uint32_t(function));
    // The variable words keep their top five bits and take the id in the low 27.
    EXPECT_EQ(words[1], 0xA0000000u | (uint32_t(variable) & 0x7FFFFFFu));
    EXPECT_EQ(words[3], 0x50000000u | (uint32_t(variable) & 0x7FFFFFFu));
    EXPECT_EQ(Binding_FunctionCount(), 1);
    EXPECT_EQ(Binding_VariableCount(), 1);
    EXPECT_EQ(g_GlobalVariableCount, 1);
    EXPECT_EQ(g_InstanceVariableCount, 4);
    ASSERT_EQ(Binding_LocalsCount(), 1);
    const LocalsNames* locals = Binding_Locals(0);
    EXPECT_STREQ(locals->codeName, "kit_code");
    ASSERT_EQ(locals->count, 2);
    EXPECT_STREQ(locals->names[1], "b");
}

TEST(DataBinding, UnknownFunctionStopsTheLoadWithItsName)
{
    auto desc = KitDesc();
    desc.functions[0].name = "no_such_function";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadBytes(DataFile_Build(desc)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error on load\nUnable to find function no_such_function\n"), std::string::npos) << out;
    EXPECT_NE(DataFile_Error().find("FUNC"), std::string::npos);
}

TEST(DataBinding, ShortVariableChunkLoadsNothing)
{
    auto desc = KitDesc();
    desc.variables.clear();   // a 12-byte chunk
    ASSERT_TRUE(LoadBytes(DataFile_Build(desc))) << DataFile_Error();
    EXPECT_EQ(Binding_VariableCount(), 0);
    EXPECT_EQ(KitWords()[1], 0xA0000000u);
}

TEST(DataBinding, OlderBytecodeIsRenumbered)
{
    struct Case {
        uint32_t word, expected;
    };
    const Case cases[] = {
        {0x13000000u, 0x15000300u},   // old compare 0x13: compare, kind 3
        {0x11001200u, 0x15000100u},   // old compare 0x11: kind 1, bits 8-15 replaced
        {0x16FF0000u, 0x15FF0600u},   // old compare 0x16: kind 6
        {0x17000000u, 0x16000000u},
        {0x01ABCDEFu, 0x05ABCDEFu},   // low 24 bits kept
        {0xA0000000u, 0xA0000000u},   // bits 29 and 31 kept, opcode 0 stays 0
        {0x1F00FFFFu, 0x1F00FFFFu},   // old popz
    };
    for (const Case& c : cases) {
        uint8_t word[4];
        std::memcpy(word, &c.word, 4);
        ASSERT_TRUE(Code_ConvertOld(word, 4));
        uint32_t got;
        std::memcpy(&got, word, 4);
        EXPECT_EQ(got, c.expected) << std::hex << c.word;
    }
}

TEST(DataBinding, OlderBytecodeStepsOverOperands)
{
    // push with an 8-byte operand (bit 30 set, type 0), then an old 0x17; the operand words must
    // not be renumbered.
    uint32_t words[4] = {0x40000000u | 0x03000000u, 0x13000000u, 0x13000000u, 0x17000000u};
    ASSERT_TRUE(Code_ConvertOld(reinterpret_cast<uint8_t*>(words), sizeof words));
    EXPECT_EQ(words[0], 0x47000000u);
    EXPECT_EQ(words[1], 0x13000000u);
    EXPECT_EQ(words[2], 0x13000000u);
    EXPECT_EQ(words[3], 0x16000000u);
    // An operand that runs past the code is damage.
    uint32_t cut[2] = {0x40000000u | 0x03000000u, 0};
    EXPECT_FALSE(Code_ConvertOld(reinterpret_cast<uint8_t*>(cut), sizeof cut));
}

TEST(DataBinding, OperandSizesFollowTheTypeTable)
{
    const int sizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int t = 0; t < 16; ++t) EXPECT_EQ(VM_OperandSize(t), sizes[t]) << t;
}

TEST(DataBinding, TexturePageEntriesGetTheirPagesTextureIds)
{
    auto desc = KitDesc();
    desc.pages.push_back({{}, 128, 16, 0});
    desc.textureEntries.push_back({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 1});
    desc.textureEntries.push_back({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 2});   // = the page count
    const auto bytes = DataFile_Build(desc);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("what!!!!\n"), std::string::npos);
    ASSERT_EQ(Binding_TexturePageCount(), 2);
    const DataBlock b = DataFile_Block();
    const uint64_t tpag = DataFile_FindChunk(DataTag("TPAG"))->offset;
    auto pageOf = [&](uint32_t i) {
        uint32_t entry;
        uint16_t page;
        b.U32(tpag + 4 + 4 * i, &entry);
        b.U16(entry + 20, &page);
        return int(int16_t(page));
    };
    EXPECT_EQ(pageOf(0), Binding_PageTexture(0) & 0xFFFF);
    EXPECT_EQ(pageOf(1), Binding_PageTexture(1) & 0xFFFF);
    EXPECT_EQ(pageOf(2), 2);   // out of range: left as it was
    // A page stored outside the file takes its size from the entry.
    const TextureEntry* t = GR_Texture_GetEntry(Binding_PageTexture(1));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 128);
    EXPECT_EQ(t->height, 16);
    EXPECT_FLOAT_EQ(t->texelWidth, 1.0f / 128);
    EXPECT_FLOAT_EQ(t->texelHeight, 1.0f / 16);
    EXPECT_EQ(t->pageIndex, 1);
}

// A hand-laid file of bytecode version 14: 12-byte FUNC and VARI records, the function chain
// patching the word after each address and the variable chain taking 29-bit distances.
TEST(DataBinding, OlderLayoutsBindTheirChains)
{
    std::vector<uint8_t> header(176, 0);
    header[1] = 14;
    header[44] = 2;
    std::vector<uint8_t> names(32, 0);
    std::memcpy(&names[0], "ds_list_create", 14);   // at 200
    std::memcpy(&names[15], "old_var", 7);          // at 215
    std::memcpy(&names[23], "old_code", 8);         // at 223
    auto words = [](std::initializer_list<uint32_t> w) {
        std::vector<uint8_t> b(4 * w.size());
        std::memcpy(b.data(), w.begin(), b.size());
        return b;
    };
    // CODE data at 240: one entry at 248 {name, 16 bytes}, bytecode at 256.
    const auto code = words({1, 248, 223, 16, 8, 0x80000008u, 0, 0x80000000u});
    const auto func = words({200, 2, 252});                                  // patches 256, 264
    const auto vari = words({215, 2, 256, 215, 0, 0, 215, 0, 0});            // patches 260, 268
    const auto bytes = datafile::DataFile_Container({{"GEN8", header}, {"DAFL", names}, {"CODE", code}, {"FUNC", func}, {"VARI", vari}});
    ASSERT_EQ(ChunkData(bytes, "CODE"), 240u);
    ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    int function = -1;
    ASSERT_TRUE(BuiltinTable_Find("ds_list_create", &function));
    const int32_t variable = Variable_FindOrAddLegacy("old_var");
    const DataBlock b = DataFile_Block();
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) b.U32(256 + 4 * uint64_t(i), &w[i]);
    EXPECT_EQ(w[0], uint32_t(function));
    EXPECT_EQ(w[1], 0x80000000u | (uint32_t(variable) & 0x7FFFFFFu));
    EXPECT_EQ(w[2], uint32_t(function));
    EXPECT_EQ(w[3], 0x80000000u | (uint32_t(variable) & 0x7FFFFFFu));
}

// The file's page entries are registered, and nothing else of its block is; after an unload and the
// load of another file, only the second file's entries are.
TEST(DataBinding, OnlyTheLoadedFilesPageEntriesAreRegistered)
{
    auto entriesOf = [] {
        const DataBlock b = DataFile_Block();
        const uint64_t tpag = DataFile_FindChunk(DataTag("TPAG"))->offset;
        uint32_t count = 0;
        b.U32(tpag, &count);
        std::vector<const uint8_t*> entries;
        for (uint32_t i = 0; i < count; ++i) entries.push_back(b.base + b.WordAt(tpag + 4 + 4 * uint64_t(i)));
        return entries;
    };
    auto first = KitDesc();
    first.pages.push_back({{}, 64, 64, 0});
    for (int i = 0; i < 5; ++i) first.textureEntries.push_back({uint16_t(i), 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
    ASSERT_TRUE(LoadBytes(DataFile_Build(first))) << DataFile_Error();
    const std::vector<const uint8_t*> old = entriesOf();
    const size_t kit = KitDesc().textureEntries.size();
    ASSERT_EQ(old.size(), kit + 5);
    for (const uint8_t* e : old) {
        EXPECT_TRUE(GR_Texture_IsPageEntry(e));
        EXPECT_FALSE(GR_Texture_IsPageEntry(e + 2));
    }
    UnloadGameData();
    for (const uint8_t* e : old) EXPECT_FALSE(GR_Texture_IsPageEntry(e));

    auto second = KitDesc();
    second.pages.push_back({{}, 64, 64, 0});
    second.textureEntries.push_back({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    ASSERT_TRUE(LoadBytes(DataFile_Build(second))) << DataFile_Error();
    const std::vector<const uint8_t*> now = entriesOf();
    ASSERT_EQ(now.size(), kit + 1);
    for (const uint8_t* e : now) EXPECT_TRUE(GR_Texture_IsPageEntry(e));
    for (const uint8_t* e : old) EXPECT_EQ(GR_Texture_IsPageEntry(e), std::find(now.begin(), now.end(), e) != now.end());
    UnloadGameData();
}

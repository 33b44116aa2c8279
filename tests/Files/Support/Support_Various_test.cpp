/*
 * Checks the free-standing text helpers, then the CSV reader that fills a grid. The helpers hand
 * back text that the caller must free, so most results pass through Take, which turns them into a
 * std::string for comparing. The CSV cases each load one text into a new grid, compare its cells
 * as a whole and destroy the grid by its index, so no grid is left for the next case. The growth
 * test runs on one buffer throughout, and its numbers depend on the order of the calls.
 */
#include "Files/Support/Support_Various.h"

#include "Files/Code/Code_String.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/Support/GridCells.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes over the text and frees it once its bytes are copied, so a result must not be used again
// after this call. A null fails the test but still gives a printable value, which keeps the
// comparison that follows from reading through null.
std::string Take(char* text)
{
    EXPECT_NE(text, nullptr);
    std::string s = text ? text : "<null>";
    MemoryManager::Free(text);
    return s;
}

TEST(TextHelpers, PathGetDirectory)
{
    const struct {
        const char* path;
        bool keep;
        const char* dir;
    } cases[] = {
        {"a/b\\c.txt", true, "a/b\\"},
        {"a\\b/c.txt", false, "a\\b"},       // the later separator, whichever kind
        {"c.txt", true, ""},
        {"c.txt", false, ""},
        {"/c.txt", true, "/"},
        {"/c.txt", false, ""},
        {"dir/", false, "dir"},
        {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Take(Path_GetDirectory(c.path, c.keep)), c.dir) << c.path;
    EXPECT_EQ(Take(Path_GetDirectory(nullptr, true)), "");
}

TEST(TextHelpers, NextPowerOfTwo)
{
    // A power of two gives itself and other values go up to the next one. Above 0x80000000 the
    // next power no longer fits in 32 bits, so the answer is 0, the same as for 0.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {4096, 4096}, {4097, 8192},
                                 {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(TextHelpers, EnvironmentAndWideTexts)
{
    setenv("KK_TEXT_SUPPORT_TEST", "caf\xC3\xA9", 1);
    EXPECT_EQ(Take(GetEnvUTF8("KK_TEXT_SUPPORT_TEST")), "caf\xC3\xA9");
    unsetenv("KK_TEXT_SUPPORT_TEST");
    EXPECT_EQ(GetEnvUTF8("KK_TEXT_SUPPORT_TEST"), nullptr);
    EXPECT_EQ(GetEnvUTF8(nullptr), nullptr);

    // Only the low byte of each unit is kept: 0x0142 becomes 0x42 and 0xFF41 becomes 0x41. The
    // expected literal is written in two pieces because the b would otherwise be read as another
    // hex digit of \x42.
    const uint16_t wide[] = {'a', 0x0142, 'b', 0xFF41, 0};
    EXPECT_EQ(Take(WideToNarrow(wide)), "a\x42" "b\x41");
    EXPECT_EQ(WideToNarrow(nullptr), nullptr);
}

TEST(TextHelpers, TextBufferGrowth)
{
    TextBuffer b{nullptr, 0, 0};
    ASSERT_TRUE(TextBuffer_Reserve(&b, 10));
    EXPECT_EQ(b.m_Capacity, 15);                 // 3/2 of extra when empty
    std::memcpy(b.m_pData, "0123456789abcde", 15);
    b.m_Length = 15;
    ASSERT_TRUE(TextBuffer_Reserve(&b, 1));
    EXPECT_EQ(b.m_Capacity, 22);                 // 3/2 of the capacity
    ASSERT_TRUE(TextBuffer_Reserve(&b, 100));
    EXPECT_EQ(b.m_Capacity, 172);                // (15 + 100) x 3/2
    EXPECT_EQ(std::string(b.m_pData, 15), "0123456789abcde");
    // The length is set by hand, with no such block behind it, to reach the limit cheaply:
    // 0x7FFFFF00 + 0x1000 is 0x80000F00. It is safe only because the refused call leaves the
    // buffer alone.
    b.m_Length = 0x7FFFFF00;                     // past 2^31 - 1: refused, unchanged
    EXPECT_FALSE(TextBuffer_Reserve(&b, 0x1000));
    EXPECT_EQ(b.m_Capacity, 172);
    TextBuffer_Free(&b);
    EXPECT_EQ(b.m_pData, nullptr);
}

// ---- CSV -------------------------------------------------------------------------------------------

TEST(Csv, ParsingTable)
{
    const struct {
        const char* text;
        Grid cells;
        // Needed for the row with a NUL inside: strlen would stop after 2 characters, while the
        // given 7 lets the reader meet the NUL itself.
        size_t length = 0;   // 0: up to the first NUL
    } cases[] = {
        {"a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"\"x,y\",z\n", {{"x,y", "z"}}},                                   // quoted comma stays
        {"\"say \"\"hi\"\"\",b\n", {{"say \"hi\"", "b"}}},                 // doubled quotes give one
        {"a\"\"b,c\n", {{"a\"b", "c"}}},                                   // also outside quotes
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},                            // no final line break
        {"a,b\r\n\r\n\n1,2\r\r3,4\n\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},   // blank lines dropped
        {"a,b,c\n1\n", {{"a", "b", "c"}, {"1", "#", "#"}}},                // short rows keep their cells
        {"a,b\n1,2,3,4\n", {{"a", "b"}, {"1", "2"}}},                      // long rows are cut
        {"a,,\n", {{"a", "", ""}}},                                        // empty fields
        {"\"\",x\n", {{"", "x"}}},
        {"\"a,\"b\",c\n", {{"a,\"b", "c"}}},                               // quote not before a comma stays
        {"\"open,x\n", {{"open,x"}}},                                      // unclosed quote runs to the line end
        {"a\n\0b,c\n", {{"a"}}, 7},                                         // the text ends at a NUL
    };
    for (const auto& c : cases) {
        const size_t length = c.length ? c.length : std::strlen(c.text);
        const int index = Csv_LoadTextToGrid(c.text, length);
        ASSERT_GE(index, 0) << c.text;
        EXPECT_EQ(Cells(index), c.cells) << c.text;
        DsGrid_Destroy(index);
    }
}

TEST(Csv, EveryCellIsAString)
{
    const int index = Csv_LoadTextToGrid("1,2.5,-3\n", 9);
    CDS_Grid* g = DsGrid_Get(index);
    ASSERT_NE(g, nullptr);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(RValue_GetKind(&g->m_pCells[x]), RVK_STRING);
    EXPECT_STREQ(g->m_pCells[1].AsString(), "2.5");
}

TEST(Csv, SetCellTextIgnoresCellsOutsideTheGrid)
{
    // A cell that holds no string shows as "#" in Cells, so the final comparison also proves that
    // the null text and the writes outside the grid changed nothing.
    const int index = DsGrid_Create(2, 2);
    CDS_Grid* g = DsGrid_Get(index);
    DsGrid_SetCellText(g, 1, 1, "in");
    DsGrid_SetCellText(g, 2, 0, "out");
    DsGrid_SetCellText(g, -1, 0, "out");
    DsGrid_SetCellText(g, 0, 2, "out");
    DsGrid_SetCellText(g, 0, 0, nullptr);
    DsGrid_SetCellText(nullptr, 0, 0, "out");
    DsGrid_SetCellText(g, 1, 1, "replaced");   // the old string is released (leak-checked)
    EXPECT_EQ(Cells(index), (Grid{{"#", "#"}, {"#", "replaced"}}));
    DsGrid_Destroy(index);
}

} // namespace

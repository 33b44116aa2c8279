// Source lines of bytecode: the offset-to-position table of a code entry and the line table of its
// source text, with line markers.
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Table {
    VMBuffer buffer;
    std::vector<int32_t> words;
    explicit Table(std::vector<int32_t> pairs) : words(std::move(pairs))
    {
        buffer.m_size = int32_t(words.size() * 4);
        buffer.m_pBuffer = reinterpret_cast<uint8_t*>(words.data());
    }
    ~Table() { buffer.m_pBuffer = nullptr; }   // not the allocator's
};

TEST(VMDebugInfo, EntriesCoverTheOffsetsFromTheirOwnOnwards)
{
    Table t({0, 0, 20, 8, 32, 18});
    EXPECT_EQ(DebugInfo_FindEntry(nullptr, 4), nullptr);
    EXPECT_EQ(DebugInfo_FindEntry(&t.buffer, 0), &t.words[0]);
    EXPECT_EQ(DebugInfo_FindEntry(&t.buffer, 19), &t.words[0]);
    EXPECT_EQ(DebugInfo_FindEntry(&t.buffer, 20), &t.words[2]);
    EXPECT_EQ(DebugInfo_FindEntry(&t.buffer, 1000), &t.words[4]);
    Table late({8, 0});
    EXPECT_EQ(DebugInfo_FindEntry(&late.buffer, 4), nullptr);   // the first entry is already beyond
}

TEST(VMDebugInfo, LinesAndLineMarkers)
{
    struct Case {
        const char* text;
        int32_t position;
        int32_t line;
        const char* file;
        const char* lineText;
    };
    // Positions count code points: the two-byte "é" is one.
    const Case cases[] = {
        {"no newline at all", 0, 1, "", "no newline at all"},
        {"no newline at all", 12, 1, "", "no newline at all"},
        {"a\nb\nc", 2, 2, "", "b"},
        {"a\nb\nc", 4, 3, "", "c"},
        {"\xC3\xA9t\xC3\xA9\nsecond", 4, 2, "", "second"},
        // One character, then a marker: that line is line 10 of the named file, the next 11.
        {"first\nx#line scripts/a.gml 10\nnext", 7, 10, "scripts/a.gml", "x#line scripts/a.gml 10"},
        {"first\nx#line scripts/a.gml 10\nnext", 31, 11, "scripts/a.gml", "next"},
        {"first\n#line b.gml 40\nnext", 22, 41, "b.gml", "next"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;   // a copy: the line tables are keyed by the text's address
        const int32_t entry[2] = {0, c.position};
        std::string file;
        EXPECT_EQ(DebugInfo_GetLine(entry, text.c_str(), &file), c.line) << c.text << " @" << c.position;
        EXPECT_EQ(file, c.file) << c.text;
        EXPECT_STREQ(DebugInfo_GetSourceLine(entry, text.c_str()), c.lineText) << c.text << " @" << c.position;
        DebugInfo_ResetLineTables();
    }
    EXPECT_EQ(DebugInfo_GetLine(nullptr, "x", nullptr), -1);
    EXPECT_STREQ(DebugInfo_GetSourceLine(nullptr, "x"), "<unknown source line>");
    const std::string longLine(400, 'q');
    const int32_t entry[2] = {0, 3};
    EXPECT_EQ(std::string(DebugInfo_GetSourceLine(entry, longLine.c_str())), std::string(255, 'q'));
    DebugInfo_ResetLineTables();
}

} // namespace

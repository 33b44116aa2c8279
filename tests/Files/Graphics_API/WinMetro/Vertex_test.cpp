// Script vertex formats, vertex buffers and their writers, drawn headlessly on the software device.
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Clears the last error before running the routine, so LastError() afterwards speaks for this one
// call and not for earlier ones. A routine that sets no result reads as 0.0, which a caller cannot
// tell from a real 0.
double Call(Routine f, std::vector<double> args)
{
    std::vector<RValue> a;
    for (double d : args) a.emplace_back(d);
    RValue result;
    result.kind = RVK_UNDEFINED;
    Error_ClearLast();
    f(result, nullptr, nullptr, int(a.size()), a.data());
    return RValue_GetKind(&result) == RVK_UNDEFINED ? 0.0 : RValue_ToReal(&result);
}
std::string LastError() { return Error_LastMessage(); }

// Begins a format, runs the adders and ends it.
int MakeFormat(std::vector<Routine> adders)
{
    // The format being built is global state, not a handle: begin opens it, the adders append to
    // it in call order, and end closes it and returns its id. The order of the adders therefore
    // decides the offsets inside a vertex.
    Call(F_vertex_format_begin, {});
    for (Routine r : adders) Call(r, {});
    return int(Call(F_vertex_format_end, {}));
}
int PositionColourFormat() { return MakeFormat({F_vertex_format_add_position, F_vertex_format_add_colour}); }

// A rectangle as two triangles of position, colour vertices.
void WriteRect(int vb, float x0, float y0, float x1, float y1, double colour)
{
    // The triangles share the diagonal from (x1, y0) to (x0, y1) and add six vertices. The buffer
    // must already be between vertex_begin and vertex_end with a position, colour format.
    const float xy[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& p : xy) {
        Call(F_vertex_position, {double(vb), p[0], p[1]});
        Call(F_vertex_colour, {double(vb), colour, 1.0});
    }
}

} // namespace

TEST(VertexFormats, LayoutIdsAndMisuse)
{
    const int id = MakeFormat({F_vertex_format_add_position, F_vertex_format_add_colour, F_vertex_format_add_textcoord});
    EXPECT_EQ(id, 16777216);   // the first format of the run
    const VertexFormat* f = VertexFormat_Get(id);
    ASSERT_NE(f, nullptr);
    // Two position floats take 8 bytes, the packed colour 4 and two texture floats 8, which gives
    // 20 bytes and the offsets 0, 8 and 12.
    EXPECT_EQ(f->m_byteSize, 20);
    ASSERT_EQ(f->m_elements.size(), 3u);
    EXPECT_EQ(f->m_elements[1].offset, 8);
    EXPECT_EQ(f->m_elements[2].offset, 12);
    // One bit per element in the order added: 1 | 2 | 4 for three elements.
    EXPECT_EQ(f->m_elementMask, 7u);
    EXPECT_EQ(f->m_usageMask, 2u | 4u | 16u);

    Call(F_vertex_format_end, {});
    EXPECT_EQ(LastError(), "vertex_format_end(): Can't end format, you haven't started one yet.");
    Call(F_vertex_format_add_normal, {});
    EXPECT_EQ(LastError(), "vertex_format_add_normal(): haven't started a new format.");

    Call(F_vertex_format_begin, {});
    // The refused second begin leaves the first format open, and the adders below go on filling
    // it.
    Call(F_vertex_format_begin, {});
    EXPECT_EQ(LastError(), "vertex_format_begin(): Can't start a new format, still creating another one.");
    Call(F_vertex_format_add_custom, {1, 5});   // blend weights travel as texture coordinates
    // Neither refused call below takes up an element: the first custom element and 31 colours
    // still fit exactly.
    Call(F_vertex_format_add_custom, {7, 1});
    EXPECT_EQ(LastError(), "vertex_format_add_custom(): illegal types");
    Call(F_vertex_format_add_custom, {1, 15});
    EXPECT_EQ(LastError(), "vertex_format_add_custom(): illegal usage");
    // One custom element plus 31 colours makes 32, the limit. Each element owns one bit of a
    // 32-bit mask, so element 31 has the top bit, 0x80000000, and a 33rd would have none.
    for (int i = 1; i < 32; ++i) Call(F_vertex_format_add_colour, {});
    EXPECT_EQ(LastError(), "");
    Call(F_vertex_format_add_colour, {});
    EXPECT_EQ(LastError(), "vertex_format_add_colour(): Too many elements");
    Call(F_vertex_format_add_custom, {1, 1});
    EXPECT_EQ(LastError(), "vertex_format_add_custom(): Too many elements");
    const int big = int(Call(F_vertex_format_end, {}));
    ASSERT_NE(VertexFormat_Get(big), nullptr);
    EXPECT_EQ(VertexFormat_Get(big)->m_numElements, 32);
    EXPECT_EQ(VertexFormat_Get(big)->m_elements[0].usage, VU_TEXCOORD);
    EXPECT_EQ(VertexFormat_Get(big)->m_elements[31].bit, 0x80000000u);

    Call(F_vertex_format_delete, {double(id)});
    EXPECT_EQ(VertexFormat_Get(id), nullptr);
    EXPECT_NE(VertexFormat_Get(big), nullptr);
    // Three formats were completed before this id was read: the first got 16777216, the 32-element
    // one the next number and this one the number after, although the first is already deleted.
    EXPECT_EQ(PositionColourFormat(), 16777216 + 2);   // ids are never reused
    Call(F_vertex_format_delete, {double(id)});        // a stale id does nothing
    VertexFormat_FreeAll();
}

TEST(VertexBuffers, TableWritersAndGrowth)
{
    // Ten bytes are asked for and 256 allocated.
    const int v0 = int(Call(F_vertex_create_buffer_ext, {10}));
    EXPECT_EQ(Call(F_vertex_get_buffer_size, {double(v0)}), 256);
    std::vector<int> made;
    for (int i = 0; i < 32; ++i) made.push_back(int(Call(F_vertex_create_buffer, {})));
    // v0 holds slot 0, so the 32 buffers made here take slots 1 to 32, the last being one past the
    // original table. This counts on no other vertex buffer being alive when the test starts.
    EXPECT_EQ(made.back(), 32);   // the table grew from 32 to 64 slots
    Call(F_vertex_delete_buffer, {5});
    EXPECT_EQ(VertexBuffer_Get(5), nullptr);
    // Unlike format ids, buffer slots are reused: the new buffer takes the freed slot 5 although
    // slots above 32 are free too.
    EXPECT_EQ(Call(F_vertex_create_buffer, {}), 5);
    // 70 lies beyond the 64 slots of the grown table, so this is the range check and not an empty
    // slot.
    Call(F_vertex_delete_buffer, {70});
    EXPECT_EQ(LastError(), "vertex_delete_buffer: Invalid vertex buffer specified");

    // 20-byte vertices in a 256-byte buffer: the 13th vertex grows it to 20 + 256 + 128 bytes.
    const int format = MakeFormat({F_vertex_format_add_position, F_vertex_format_add_colour, F_vertex_format_add_textcoord});
    Call(F_vertex_position, {double(v0), 1, 2});
    EXPECT_EQ(LastError(), "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    Call(F_vertex_begin, {double(v0), double(format)});
    // Twelve vertices use 240 of the 256 bytes. A thirteenth would end at 260.
    for (int i = 0; i < 12; ++i) {
        Call(F_vertex_position, {double(v0), double(i), 0});
        Call(F_vertex_colour, {double(v0), 0x123456, 1.5});
        Call(F_vertex_texcoord, {double(v0), 0.5, 0.25});
    }
    EXPECT_EQ(Call(F_vertex_get_buffer_size, {double(v0)}), 256);
    // Out of order: the colour lands at offset 8 all the same.
    Call(F_vertex_colour, {double(v0), 0xABCDEF, -0.2});
    // The buffer grew on the first element of the new vertex, before its position or texture
    // coordinate was written.
    EXPECT_EQ(Call(F_vertex_get_buffer_size, {double(v0)}), 404);
    // The second colour is refused and must not overwrite the first: the alpha checked further
    // down is 0 from the earlier call, not 255 from this one.
    Call(F_vertex_colour, {double(v0), 0xABCDEF, 1});
    EXPECT_EQ(LastError(), "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    Call(F_vertex_float3, {double(v0), 1, 2, 3});
    EXPECT_EQ(LastError(), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    // A refused end leaves both the builder and the half-written vertex open, which is why the two
    // missing elements can still be added and the next end succeeds.
    Call(F_vertex_end, {double(v0)});
    EXPECT_EQ(LastError(), "Must finish writing vertex before end.");
    Call(F_vertex_position, {double(v0), 7, 8});
    Call(F_vertex_texcoord, {double(v0), 0, 0});
    Call(F_vertex_end, {double(v0)});
    EXPECT_EQ(Call(F_vertex_get_number, {double(v0)}), 13);
    const VertexBuffer* vb = VertexBuffer_Get(v0);
    uint32_t word;
    // Copied out with memcpy because the data is a plain byte array. Offset 8 is the colour of
    // vertex 0; the last vertex starts at 12 * 20 = 240 and has its colour at 248. Alpha sits in
    // the top byte of the word.
    std::memcpy(&word, vb->m_pData + 8, 4);
    EXPECT_EQ(word, 0xFF123456u);   // alpha 1.5 clamps to 255
    std::memcpy(&word, vb->m_pData + 12 * 20 + 8, 4);
    EXPECT_EQ(word, 0x00ABCDEFu);   // alpha -0.2 clamps to 0
    float x;
    std::memcpy(&x, vb->m_pData + 12 * 20, 4);
    EXPECT_EQ(x, 7.0f);

    // From a data buffer: 50 used bytes of 24-byte vertices are two vertices in 256 bytes.
    const int f24 = MakeFormat({F_vertex_format_add_position_3d, F_vertex_format_add_colour, F_vertex_format_add_textcoord});
    const int data = Buffer_Create(64, eBuffer_Fixed, 1);
    // Set by hand since nothing was written to the buffer. 50 / 24 gives 2 whole vertices, and the
    // 2 bytes left over are ignored.
    Buffer_Get(data)->m_usedSize = 50;
    const int copy = int(Call(F_vertex_create_buffer_from_buffer, {double(data), double(f24)}));
    EXPECT_EQ(Call(F_vertex_get_number, {double(copy)}), 2);
    EXPECT_EQ(Call(F_vertex_get_buffer_size, {double(copy)}), 256);
    // Offset 8 plus 2 * 24 bytes ends at 56, past the 50 used bytes but inside the 64 allocated,
    // and the range is accepted. This variant allocates exactly 48 bytes, without the 256 seen
    // above.
    const int ranged = int(Call(F_vertex_create_buffer_from_buffer_ext, {double(data), double(f24), 8, 2}));
    EXPECT_EQ(Call(F_vertex_get_buffer_size, {double(ranged)}), 48);
    EXPECT_EQ(Call(F_vertex_get_number, {double(ranged)}), 2);
    // A count of zero vertices is a failure, not an empty buffer.
    EXPECT_EQ(Call(F_vertex_create_buffer_from_buffer_ext, {double(data), double(f24), 0, 0}), -1);
    EXPECT_EQ(LastError(), "vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    Call(F_vertex_create_buffer_from_buffer, {double(data), 99});
    EXPECT_EQ(LastError(), "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
}

TEST(VertexBuffers, ReleaseModeWritesTheSameVertices)
{
    InitFunctions_VertexBuffers();
    // Looks the routine up by its script name, as the release mode swaps entries in the built-in
    // table. Calling F_vertex_position directly would test the same function in both rounds.
    const auto routine = [](const char* name) {
        int id = -1;
        TRoutine r = nullptr;
        const char* found = nullptr;
        int argc = 0;
        EXPECT_TRUE(BuiltinTable_Find(name, &id));
        BuiltinTable_Get(id, &found, &r, &argc);
        return r;
    };
    const int format = PositionColourFormat();
    std::vector<std::vector<uint8_t>> bytes;
    for (bool validate : {true, false}) {
        VertexBuffer_SetReleaseMode(validate);
        // With true the table holds F_vertex_position itself, with false a different routine.
        EXPECT_EQ(routine("vertex_position") == F_vertex_position, validate);
        const int vb = int(Call(F_vertex_create_buffer_ext, {16}));
        Call(F_vertex_begin, {double(vb), double(format)});
        // 40 vertices of 12 bytes are 480 bytes in a buffer asked for at 16, so both sets of
        // writers also have to grow it.
        for (int i = 0; i < 40; ++i) {
            Call(routine("vertex_position"), {double(vb), double(i), -double(i)});
            Call(routine("vertex_color"), {double(vb), 0x0000FF, 0.5});
        }
        Call(F_vertex_end, {double(vb)});
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(Call(F_vertex_get_number, {double(vb)}), 40);
        const VertexBuffer* b = VertexBuffer_Get(vb);
        // Only the bytes up to the write position are compared; the spare space behind them is not
        // part of the result.
        bytes.emplace_back(b->m_pData, b->m_pData + b->m_writePos);
    }
    // The mode is global, so it is put back for the tests that follow.
    VertexBuffer_SetReleaseMode(true);
    EXPECT_EQ(bytes[0].size(), 40u * 12);
    EXPECT_EQ(bytes[0], bytes[1]);
}

namespace {
using Screen = HeadlessScreen<16, 12>;
constexpr uint32_t kRed = ScreenRgba(255, 0, 0), kGreen = ScreenRgba(0, 255, 0);

// Opens a fresh 16 by 12 screen for each test and closes it afterwards, so no pixels carry over
// from one test to the next.
class VertexDraw : public ::testing::Test {
protected:
    void SetUp() override { Screen::Open(); }
    void TearDown() override { Screen::Close(); }
};
} // namespace

TEST_F(VertexDraw, CustomFormatFrozenAndUnfrozenDrawTheReference)
{
    const int format = PositionColourFormat();
    const int loose = int(Call(F_vertex_create_buffer, {}));
    const int frozen = int(Call(F_vertex_create_buffer, {}));
    // A buffer that never saw vertex_begin is refused in the same way as one still being written.
    Call(F_vertex_submit, {double(frozen), 4, -1});
    EXPECT_EQ(LastError(), "vertex_submit: Must finish with vertex_end() before submitting.");
    Call(F_vertex_begin, {double(loose), double(format)});
    // Script colours keep red in the low byte, so 0x0000FF is expected as kRed.
    WriteRect(loose, 1, 1, 5, 4, 0x0000FF);
    Call(F_vertex_end, {double(loose)});
    Call(F_vertex_begin, {double(frozen), double(format)});
    WriteRect(frozen, 8, 2, 14, 10, 0x00FF00);
    Call(F_vertex_freeze, {double(frozen)});
    EXPECT_EQ(LastError(), "vertex_freeze: must end the vertex builder first");
    Call(F_vertex_end, {double(frozen)});
    // Freezing returns 0 on success and drops the buffer's own copy of the bytes, while the vertex
    // count stays. The writers have nothing left to write to and refuse the buffer from then on.
    EXPECT_EQ(Call(F_vertex_freeze, {double(frozen)}), 0);
    EXPECT_EQ(VertexBuffer_Get(frozen)->m_pData, nullptr);
    EXPECT_EQ(Call(F_vertex_get_number, {double(frozen)}), 6);
    Call(F_vertex_position, {double(frozen), 0, 0});
    EXPECT_EQ(LastError(), "VERTEX BUILDER: Illegal vertex buffer specified.");
    Call(F_vertex_submit, {double(frozen), 6, -1});
    EXPECT_EQ(LastError(), "vertex_submit: Primitive type error.");

    Call(F_vertex_submit, {double(loose), 4, -1});
    Call(F_vertex_submit, {double(frozen), 4, -1});
    EXPECT_EQ(LastError(), "");
    // Submitted vertices may still be waiting in the batch; without the flush the screen could be
    // read before they are drawn.
    VertexBuilder_Flush();
    const std::vector<uint32_t> s = Screen::Read();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            // Left and top edges are included, right and bottom ones are not: the rectangle from x
            // = 1 to 5 covers columns 1 to 4.
            const bool red = x >= 1 && x < 5 && y >= 1 && y < 4, green = x >= 8 && x < 14 && y >= 2 && y < 10;
            ASSERT_EQ(s[size_t(y) * 16 + x], red ? kRed : green ? kGreen : Screen::kBlack) << x << "," << y;
        }
    Call(F_vertex_delete_buffer, {double(frozen)});
    EXPECT_EQ(VertexBuffer_Get(frozen), nullptr);
}

TEST_F(VertexDraw, LargeListsGoInPiecesAndFormatsNeedPositionAndColour)
{
    const int f24 = MakeFormat({F_vertex_format_add_position_3d, F_vertex_format_add_colour, F_vertex_format_add_textcoord});
    const int vb = int(Call(F_vertex_create_buffer_ext, {20000 * 24}));
    VertexBuffer* b = VertexBuffer_Get(vb);
    // The fields are set directly instead of making 20000 rounds of writer calls. Count, write
    // position and format have to agree: 20000 * 24 bytes.
    b->m_numVerts = 20000;          // degenerate vertices at the origin: cheap to draw
    b->m_writePos = 20000 * 24;
    b->m_format = f24;
    std::vector<VertexBatchRecord> records;
    VertexBuilder_SetCapture(&records);
    // Two allocations of 16383 and 3617 vertices (whole triangles); the batch may draw them as one.
    const int before = VertexBuilder_Stats().allocations;
    Call(F_vertex_submit, {double(vb), 4, -1});
    // 16383 is 3 * 5461, so the cut falls between two triangles. The counter keeps running across
    // tests, hence the difference.
    EXPECT_EQ(VertexBuilder_Stats().allocations - before, 2);
    EXPECT_EQ(VertexBuilder_PendingCount(), 20000);
    VertexBuilder_Flush();
    int drawn = 0;
    // Summing the counts holds whether the batch draws one piece or two.
    for (const VertexBatchRecord& r : records) drawn += r.count;
    EXPECT_EQ(drawn, 20000);
    records.clear();
    Call(F_vertex_submit, {double(vb), 5, -1});   // strips cannot be split: nothing is drawn
    VertexBuilder_Flush();
    EXPECT_TRUE(records.empty());
    // The capture points at a local vector and has to be detached before that goes out of scope.
    VertexBuilder_SetCapture(nullptr);

    const int noColour = MakeFormat({F_vertex_format_add_position, F_vertex_format_add_textcoord});
    // Only the format is swapped; it is examined at submit, before any vertex would be read with
    // the new layout.
    b->m_format = noColour;
    Call(F_vertex_submit, {double(vb), 4, -1});
    EXPECT_EQ(LastError(), "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you "
                           "need position and colour)");
}

// The buffer built-ins on surfaces and vertex buffers: the pixels of a surface into a buffer and
// back through a real render target, and buffers made from a vertex buffer's vertices.
#include "Files/Graphics/Graphics_SurfaceBuffer.h"

#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"
#include "tests/Files/Buffer/BufferCallKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace buffer_kit;

namespace {

// A format of one four-byte element.
int FourByteFormat()
{
    Call(F_vertex_format_begin, {});
    Call(F_vertex_format_add_custom, {VT_FLOAT1, VU_POSITION});
    return int(CallN(F_vertex_format_end, {}));
}

} // namespace

TEST(BufferBuiltins, SurfacesAndVertexBuffers)
{
    ASSERT_TRUE(GR_D3D_Init(nullptr, 8, 8, 0));   // the pixels travel through a real render target
    const int surface = Surface_Create(2, 2, -1);
    ASSERT_GE(surface, 0);
    const int b = NewBuffer(16, eBuffer_Fixed);
    for (int i = 0; i < 16; ++i) Call(F_buffer_poke, {b, i, eBuffer_U8, i + 1});
    Call(F_buffer_set_surface, {b, surface, 0});
    const int grow = NewBuffer(0, eBuffer_Grow);
    Call(F_buffer_get_surface, {grow, surface, 0});
    EXPECT_EQ(CallN(F_buffer_tell, {grow}), 16);
    EXPECT_EQ(CallS(F_buffer_md5, {grow, 0, 16}), CallS(F_buffer_md5, {b, 0, 16}));
    Call(F_buffer_get_surface, {grow, 42, 0});
    EXPECT_EQ(LastError(), "surface does not exist 42");
    Surface_FromBuffer(surface, Buffer_Get(b), -4);   // a negative offset is refused
    Buffer_ResetSurfaceHooks();   // without drawing's copies no surface exists for the buffers
    Call(F_buffer_get_surface, {grow, surface, 0});
    EXPECT_EQ(LastError(), "surface does not exist " + std::to_string(surface));

    const int v = VertexBuffer_Create(12);
    VertexBuffer& vb = *VertexBuffer_Get(v);
    for (int i = 0; i < 12; ++i) vb.m_pData[i] = uint8_t(i + 1);
    vb.m_numVerts = 3;
    vb.m_format = FourByteFormat();
    const int whole = int(CallN(F_buffer_create_from_vertex_buffer, {v, eBuffer_Fixed, 1}));
    ASSERT_GE(whole, 0);
    EXPECT_EQ(CallN(F_buffer_get_size, {whole}), 12);
    EXPECT_EQ(CallN(F_buffer_tell, {whole}), 0);
    EXPECT_EQ(Buffer_Get(whole)->m_usedSize, 12);
    const int part = int(CallN(F_buffer_create_from_vertex_buffer_ext, {v, eBuffer_Grow, 1, 2, 5}));
    EXPECT_EQ(CallN(F_buffer_get_size, {part}), 4);   // cut to the vertices left
    EXPECT_EQ(CallN(F_buffer_peek, {part, 0, eBuffer_U8}), 9);
    Call(F_buffer_create_from_vertex_buffer_ext, {v, eBuffer_Grow, 1, 3, 1});
    EXPECT_EQ(LastError(), "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
    Call(F_buffer_copy_from_vertex_buffer, {v, 1, 1, grow, 20});
    EXPECT_EQ(CallN(F_buffer_get_size, {grow}), 24);
    EXPECT_EQ(CallN(F_buffer_peek, {grow, 20, eBuffer_U8}), 5);
    vb.m_frozen = true;
    Call(F_buffer_create_from_vertex_buffer, {v, eBuffer_Fixed, 1});
    EXPECT_EQ(LastError(), "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
    vb.m_frozen = false;
    vb.m_format = 99;
    Call(F_buffer_create_from_vertex_buffer, {v, eBuffer_Fixed, 1});
    EXPECT_EQ(LastError(), "buffer_create_from_vertex_buffer: vertex format is invalid.");
    Call(F_buffer_copy_from_vertex_buffer, {55, 0, 1, grow, 0});
    EXPECT_EQ(LastError(), "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
    GR_D3D_Shutdown();   // frees the surface with the device
}
